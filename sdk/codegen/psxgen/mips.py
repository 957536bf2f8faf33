"""R3000 instruction fields and classification."""


class GenError(Exception):
    """An input the generator cannot use (bad file, inconsistent layout)."""


class TranslateError(GenError):
    def __init__(self, address, word, reason):
        super().__init__(f'cannot translate the instruction at 0x{address:08X} '
                         f'(word 0x{word:08X}): {reason}')
        self.address = address
        self.word = word


def op(w):
    return w >> 26


def rs(w):
    return (w >> 21) & 31


def rt(w):
    return (w >> 16) & 31


def rd(w):
    return (w >> 11) & 31


def sa(w):
    return (w >> 6) & 31


def funct(w):
    return w & 63


def imm(w):
    return w & 0xFFFF


def simm(w):
    v = w & 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


SPECIAL_NAMES = {
    0: 'sll', 2: 'srl', 3: 'sra', 4: 'sllv', 6: 'srlv', 7: 'srav', 8: 'jr', 9: 'jalr',
    12: 'syscall', 13: 'break', 16: 'mfhi', 17: 'mthi', 18: 'mflo', 19: 'mtlo',
    24: 'mult', 25: 'multu', 26: 'div', 27: 'divu', 32: 'add', 33: 'addu', 34: 'sub',
    35: 'subu', 36: 'and', 37: 'or', 38: 'xor', 39: 'nor', 42: 'slt', 43: 'sltu',
}
REGIMM_NAMES = {0: 'bltz', 1: 'bgez', 16: 'bltzal', 17: 'bgezal'}
PRIMARY_NAMES = {
    2: 'j', 3: 'jal', 4: 'beq', 5: 'bne', 6: 'blez', 7: 'bgtz', 8: 'addi', 9: 'addiu',
    10: 'slti', 11: 'sltiu', 12: 'andi', 13: 'ori', 14: 'xori', 15: 'lui', 16: 'cop0',
    18: 'cop2', 0x20: 'lb', 0x21: 'lh', 0x22: 'lwl', 0x23: 'lw', 0x24: 'lbu', 0x25: 'lhu',
    0x26: 'lwr', 0x28: 'sb', 0x29: 'sh', 0x2A: 'swl', 0x2B: 'sw', 0x2E: 'swr',
    0x32: 'lwc2', 0x3A: 'swc2',
}


def mnemonic(w):
    o = op(w)
    if o == 0:
        return 'nop' if w == 0 else SPECIAL_NAMES.get(funct(w), '?')
    if o == 1:
        return REGIMM_NAMES.get(rt(w), '?')
    if o == 16 or o == 18:
        r = rs(w)
        c = '0' if o == 16 else '2'
        if r >= 16:
            return 'rfe' if o == 16 and funct(w) == 16 else f'cop{c} cmd'
        return {0: f'mfc{c}', 2: f'cfc{c}', 4: f'mtc{c}', 6: f'ctc{c}'}.get(r, '?')
    return PRIMARY_NAMES.get(o, '?')


def is_jump(w):
    """J, JAL, JR, JALR: leave the function with the target in pc."""
    o = op(w)
    return o in (2, 3) or (o == 0 and funct(w) in (8, 9))


def is_branch(w):
    o = op(w)
    return o in (4, 5, 6, 7) or (o == 1 and rt(w) in REGIMM_NAMES)


def is_transfer(w):
    return is_jump(w) or is_branch(w)


def is_link(w):
    """Instructions that write a return address: the address after the delay slot resumes."""
    o = op(w)
    return o == 3 or (o == 0 and funct(w) == 9) or (o == 1 and rt(w) in (16, 17))


def branch_target(pc, w):
    return (pc + 4 + (simm(w) << 2)) & 0xFFFFFFFF


def jump_target(pc, w):
    return ((pc + 4) & 0xF0000000) | ((w & 0x03FFFFFF) << 2)


def check(pc, w):
    """Raises TranslateError for anything outside MIPS I integer, COP0 and COP2."""
    o = op(w)
    if o == 0:
        if funct(w) not in SPECIAL_NAMES:
            raise TranslateError(pc, w, f'unknown SPECIAL function code {funct(w)}')
    elif o == 1:
        if rt(w) not in REGIMM_NAMES:
            raise TranslateError(pc, w, f'unknown REGIMM rt {rt(w)}')
    elif o == 16:
        r = rs(w)
        if r >= 16:
            if funct(w) != 16:
                raise TranslateError(pc, w, 'COP0 operation other than RFE')
        elif r not in (0, 2, 4, 6):
            raise TranslateError(pc, w, f'unknown COP0 move rs {r}')
    elif o == 18:
        r = rs(w)
        if r < 16 and r not in (0, 2, 4, 6):
            raise TranslateError(pc, w, f'unknown COP2 move rs {r}')
    elif o not in PRIMARY_NAMES:
        raise TranslateError(pc, w, f'unsupported primary opcode 0x{o:02X}')


def step_mask(w):
    """Register mask of psx_cyc_step: registers named in the rs or rt field."""
    o = op(w)
    if o == 0:
        if funct(w) in (12, 13):
            return 0
        return (1 << rs(w)) | (1 << rt(w))
    if o == 1 or o in (6, 7):
        return 1 << rs(w)
    if o in (2, 3):
        return 0
    if o == 15:
        return 1 << rt(w)
    if o in (16, 18):
        return (1 << rt(w)) if rs(w) < 16 else 0
    if o in (0x32, 0x3A):
        return 1 << rs(w)
    return (1 << rs(w)) | (1 << rt(w))
