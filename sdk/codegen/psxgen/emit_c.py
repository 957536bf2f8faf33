"""C emission of translated functions: the six-step shape with continuation-style transfers."""
from . import mips
from .mips import TranslateError, op, rs, rt, rd, sa, funct, simm, imm


def R(n):
    return f'ctx->gpr[{n}]'


def hx(v):
    return f'0x{v & 0xFFFFFFFF:08X}u'


class FunctionEmitter:
    def __init__(self, unit, names, f):
        self.u = unit
        self.names = names
        self.f = f
        self.lines = []
        self.labels_used = set()
        self.exit_used = False
        self.leader_set = set(f.leaders)

    # ---- helpers ---------------------------------------------------------------------
    def out(self, text, depth=1):
        self.lines.append('    ' * depth + text)

    def pc(self, k):
        return self.u.run_address(k)

    def leave(self, d):
        self.exit_used = True
        self.out('goto exit_fn;', d)

    def goto_or_leave(self, target, d, local_ok=True):
        """Continue at a guest address: a local label, another row, or the dispatcher."""
        k = self.u.key(target)
        f = self.f
        if local_ok and f.start <= k < f.end and k in self.leader_set:
            self.labels_used.add(k)
            self.out(f'goto L_{k:08X};', d)
            return
        self.out(f'ctx->pc = {hx(target)};', d)
        if not self.u.is_row(k) and self.u.in_code(target):
            # Inside the translated text but not code the generator found.
            self.out(f'psx_unknown_dispatch(ctx, {hx(target)}, {hx(target & 0x1FFFFFFF)});', d)
        self.leave(d)

    def block_end(self, next_pc, d):
        self.out('psx_cyc_batch_flush();', d)
        self.out(f'psx_check_interrupts_at(ctx, {hx(next_pc)});', d)

    # ---- blocks ----------------------------------------------------------------------
    def build_blocks(self):
        u, f = self.u, self.f
        blocks = []
        for li, lead in enumerate(f.leaders):
            nxt = f.leaders[li + 1] if li + 1 < len(f.leaders) else f.end
            insns = []
            k = lead
            end = None
            while True:
                w = u.word(k)
                mips.check(self.pc(k), w)
                if mips.is_transfer(w):
                    ds = k + 4
                    wd = u.word(ds)
                    if wd is None:
                        raise TranslateError(self.pc(k), w, 'delay slot lies outside the code')
                    mips.check(self.pc(ds), wd)
                    if mips.is_transfer(wd):
                        raise TranslateError(self.pc(ds), wd, 'control transfer in a delay slot')
                    if op(wd) == 0 and funct(wd) in (12, 13):
                        raise TranslateError(self.pc(ds), wd, 'SYSCALL or BREAK in a delay slot')
                    insns.append((k, w))
                    insns.append((ds, wd))
                    f.translated_end = max(f.translated_end, ds + 4)
                    end = ('transfer', k)
                    break
                insns.append((k, w))
                k += 4
                if k >= nxt or self.ends_block(w):
                    end = ('fall', k)
                    break
            blocks.append((lead, insns, end))
        return blocks

    @staticmethod
    def ends_block(w):
        o = op(w)
        return (o == 0 and funct(w) in (12, 13)) or (o == 16 and rs(w) == 4 and rd(w) in (12, 13))

    def emit(self):
        u, f = self.u, self.f
        blocks = self.build_blocks()
        name = self.names.function(f)
        body_start = len(self.lines)
        for lead, insns, end in blocks:
            self.lines.append(f'L_{lead:08X}:')
            self.out(f'if (g_psx_precise_slice && psx_slice_block_impl(ctx, {hx(self.pc(lead))}, '
                     f'{len(insns)}u, 0)) {{')
            self.leave(2)
            self.out('}')
            if end[0] == 'transfer':
                for k, w in insns[:-2]:
                    self.insn(k, w, k == lead)
                self.transfer(end[1], insns[-2][1], insns[-1][1], end[1] == lead)
            else:
                for k, w in insns:
                    self.insn(k, w, k == lead)
                self.fall(end[1])
        body = self.lines[body_start:]
        head = [f'/* {f.label} */', f'void {name}(CPUState* ctx)', '{',
                '    g_psx_cyc_bb_defer++;']
        if u.kind == 'bios':
            head.append(f'    g_psx_last_fn_entry = {hx(u.table_address(f.start))};')
        resumes = f.resume_points
        if resumes:
            head.append('    if (ctx->pc != 0) {')
            head.append('        const uint32_t resume = ctx->pc;')
            head.append('        ctx->pc = 0;')
            sel = 'resume & 0x1FFFFFFFu' if u.kind == 'bios' else 'resume'
            head.append(f'        switch ({sel}) {{')
            for k in resumes:
                self.labels_used.add(k)
                head.append(f'        case {hx(k)}: goto L_{k:08X};')
            head.append('        default: break;')
            head.append('        }')
            head.append('    }')
        else:
            head.append('    ctx->pc = 0;')
        # Keep only the labels something jumps to (the resume switch or a branch).
        kept = []
        for line in body:
            if line.startswith('L_') and line.endswith(':'):
                if int(line[2:10], 16) not in self.labels_used:
                    continue
            kept.append(line)
        if u.kind == 'game':
            head.append(f'    g_psx_last_fn_entry = {hx(f.start)};')
        tail = []
        if self.exit_used:
            tail.append('exit_fn:')
        tail.append('    if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) {')
        tail.append('        psx_cyc_batch_flush();')
        tail.append('    }')
        tail.append('}')
        return head + kept + tail

    # ---- per instruction -------------------------------------------------------------
    def prelude(self, k, w, first):
        pc = self.pc(k)
        self.out(f'/* {pc:08X}: {w:08X}  {mips.mnemonic(w)} */')
        if first or (pc & 0xF) == 0:
            self.out(f'psx_icache_fetch(ctx, {hx(pc)});')
        o = op(w)
        if not (0x20 <= o <= 0x26):
            self.out(f'psx_cyc_step(ctx, 0x{mips.step_mask(w):08X}u);')

    def insn(self, k, w, first):
        self.prelude(k, w, first)
        pc = self.pc(k)
        o = op(w)
        s, t, d_ = rs(w), rt(w), rd(w)

        def setr(n, expr, depth=1):
            if n != 0:
                self.out(f'{R(n)} = {expr};', depth)

        if o == 0:
            fn = funct(w)
            sh = sa(w)
            if fn == 0:
                if w != 0:
                    setr(d_, f'{R(t)} << {sh}')
            elif fn == 2:
                setr(d_, f'{R(t)} >> {sh}')
            elif fn == 3:
                setr(d_, f'(uint32_t)((int32_t){R(t)} >> {sh})')
            elif fn == 4:
                setr(d_, f'{R(t)} << ({R(s)} & 31u)')
            elif fn == 6:
                setr(d_, f'{R(t)} >> ({R(s)} & 31u)')
            elif fn == 7:
                setr(d_, f'(uint32_t)((int32_t){R(t)} >> ({R(s)} & 31u))')
            elif fn == 12:
                self.out(f'ctx->pc = {hx(pc)};')
                self.out('if (psx_syscall(ctx) != 0) {')
                self.leave(2)
                self.out('}')
                self.out('ctx->pc = 0;')
            elif fn == 13:
                self.out(f'psx_break(ctx, 0x{(w >> 6) & 0xFFFFF:05X}u, {hx(pc)});')
                self.out('ctx->pc = 0;')
                self.leave(1)
            elif fn in (16, 18):
                self.out('psx_muldiv_stall(ctx);')
                setr(d_, 'ctx->hi' if fn == 16 else 'ctx->lo')
            elif fn == 17:
                self.out(f'ctx->hi = {R(s)};')
            elif fn == 19:
                self.out(f'ctx->lo = {R(s)};')
            elif fn == 24:
                self.out('{')
                self.out(f'const int64_t p = (int64_t)(int32_t){R(s)} * (int64_t)(int32_t){R(t)};', 2)
                self.out(f'const uint32_t x = {R(s)};', 2)
                self.out('ctx->lo = (uint32_t)(uint64_t)p;', 2)
                self.out('ctx->hi = (uint32_t)((uint64_t)p >> 32);', 2)
                self.out('psx_muldiv_set(ctx, psx_mult_latency_s(x));', 2)
                self.out('}')
            elif fn == 25:
                self.out('{')
                self.out(f'const uint64_t p = (uint64_t){R(s)} * (uint64_t){R(t)};', 2)
                self.out(f'const uint32_t x = {R(s)};', 2)
                self.out('ctx->lo = (uint32_t)p;', 2)
                self.out('ctx->hi = (uint32_t)(p >> 32);', 2)
                self.out('psx_muldiv_set(ctx, psx_mult_latency_u(x));', 2)
                self.out('}')
            elif fn == 26:
                self.out(f'psx_gen_div(ctx, {R(s)}, {R(t)});')
                self.out('psx_muldiv_set(ctx, 37u);')
            elif fn == 27:
                self.out(f'psx_gen_divu(ctx, {R(s)}, {R(t)});')
                self.out('psx_muldiv_set(ctx, 37u);')
            elif fn in (32, 34):
                sign = '+' if fn == 32 else '-'
                ovf = '~(a ^ b) & (a ^ r)' if fn == 32 else '(a ^ b) & (a ^ r)'
                self.out('{')
                self.out(f'const uint32_t a = {R(s)}, b = {R(t)}, r = a {sign} b;', 2)
                self.out(f'if (({ovf}) & 0x80000000u) {{', 2)
                self.out(f'ctx->pc = {hx(pc)};', 3)
                self.out('psx_arith_overflow(ctx);', 3)
                self.leave(3)
                self.out('}', 2)
                setr(d_, 'r', 2)
                self.out('}')
            else:
                expr = {
                    33: f'{R(s)} + {R(t)}', 35: f'{R(s)} - {R(t)}', 36: f'{R(s)} & {R(t)}',
                    37: f'{R(s)} | {R(t)}', 38: f'{R(s)} ^ {R(t)}', 39: f'~({R(s)} | {R(t)})',
                    42: f'(uint32_t)((int32_t){R(s)} < (int32_t){R(t)})',
                    43: f'(uint32_t)({R(s)} < {R(t)})',
                }[fn]
                setr(d_, expr)
            return
        if o == 8:
            self.out('{')
            self.out(f'const uint32_t a = {R(s)}, b = {hx(simm(w))}, r = a + b;', 2)
            self.out('if ((~(a ^ b) & (a ^ r)) & 0x80000000u) {', 2)
            self.out(f'ctx->pc = {hx(pc)};', 3)
            self.out('psx_arith_overflow(ctx);', 3)
            self.leave(3)
            self.out('}', 2)
            setr(t, 'r', 2)
            self.out('}')
            return
        if 9 <= o <= 15:
            expr = {
                9: f'{R(s)} + {hx(simm(w))}',
                10: f'(uint32_t)((int32_t){R(s)} < (int32_t){simm(w)})',
                11: f'(uint32_t)({R(s)} < {hx(simm(w))})',
                12: f'{R(s)} & 0x{imm(w):04X}u', 13: f'{R(s)} | 0x{imm(w):04X}u',
                14: f'{R(s)} ^ 0x{imm(w):04X}u', 15: hx(imm(w) << 16),
            }[o]
            setr(t, expr)
            return
        if o == 16:
            r_ = rs(w)
            if r_ in (0, 2):
                setr(t, f'ctx->cop0[{d_}]')
                self.out(f'ctx->pending_load_target = {t};')
                self.out('ctx->pending_load_latency = 0;')
            elif r_ in (4, 6):
                if d_ == 13:
                    self.out(f'ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | ({R(t)} & 0x300u);')
                else:
                    self.out(f'ctx->cop0[{d_}] = {R(t)};')
            else:  # RFE
                self.out('ctx->cop0[12] = (ctx->cop0[12] & ~0x3Fu) | ((ctx->cop0[12] >> 2) & 0xFu);')
                self.out('psx_rfe_mark_escape();')
            return
        if o == 18:
            r_ = rs(w)
            if r_ in (0, 2):
                self.out(f'psx_gte_read(ctx, {t}u);')
                reader = 'gte_read_data' if r_ == 0 else 'gte_read_ctrl'
                if t:
                    self.out(f'{R(t)} = {reader}(ctx, {d_}u);')
                else:
                    self.out(f'(void){reader}(ctx, {d_}u);')
            elif r_ in (4, 6):
                self.out('psx_gte_stall(ctx);')
                writer = 'gte_write_data' if r_ == 4 else 'gte_write_ctrl'
                self.out(f'{writer}(ctx, {d_}u, {R(t)});')
            else:
                self.out(f'gte_execute(ctx, 0x{w & 0x1FFFFFF:07X}u);')
            return
        addr = f'{R(s)} + {hx(simm(w))}'
        if 0x20 <= o <= 0x26:
            mask = f'0x{1 << s:08X}u'
            self.out('{')
            self.out(f'const uint32_t addr = {addr};', 2)
            if o in (0x21, 0x23, 0x25):
                self.unaligned_check('1u' if o != 0x23 else '3u', pc, 2)
            call = {
                0x20: f'(uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(ctx, addr, {t}u, {mask})',
                0x24: f'(uint32_t)psx_cyc_load_byte(ctx, addr, {t}u, {mask})',
                0x21: f'(uint32_t)(int32_t)(int16_t)psx_cyc_load_half(ctx, addr, {t}u, {mask})',
                0x25: f'(uint32_t)psx_cyc_load_half(ctx, addr, {t}u, {mask})',
                0x23: f'psx_cyc_load_word(ctx, addr, {t}u, {mask})',
                0x22: f'psx_cyc_load_word(ctx, addr & ~3u, {t}u, {mask})',
                0x26: f'psx_cyc_load_word(ctx, addr & ~3u, {t}u, {mask})',
            }[o]
            if o in (0x22, 0x26):
                merge = 'psx_gen_lwl' if o == 0x22 else 'psx_gen_lwr'
                self.out(f'const uint32_t m = {call};', 2)
                setr(t, f'{merge}({R(t)}, m, addr)', 2)
            elif t:
                self.out(f'{R(t)} = {call};', 2)
            else:
                self.out(f'(void){call};', 2)
            self.out('}')
            return
        if o in (0x28, 0x29, 0x2A, 0x2B, 0x2E):
            self.out('{')
            self.out(f'const uint32_t addr = {addr};', 2)
            if o in (0x29, 0x2B):
                self.unaligned_check('1u' if o == 0x29 else '3u', pc, 2)
            self.out(f'g_debug_last_store_pc = {hx(pc)};', 2)
            if o == 0x28:
                self.out(f'ctx->write_byte(addr, {R(t)} & 0xFFu);', 2)
            elif o == 0x29:
                self.out(f'ctx->write_half(addr, {R(t)} & 0xFFFFu);', 2)
            elif o == 0x2B:
                self.out(f'ctx->write_word(addr, {R(t)});', 2)
            else:
                merge = 'psx_gen_swl' if o == 0x2A else 'psx_gen_swr'
                self.out('const uint32_t aligned = addr & ~3u;', 2)
                self.out(f'ctx->write_word(aligned, {merge}(ctx->read_word(aligned), {R(t)}, addr));', 2)
            self.out('}')
            return
        if o == 0x32:
            self.out('psx_gte_stall(ctx);')
            self.out(f'gte_write_data(ctx, {t}u, psx_cyc_lwc2_read(ctx, {addr}));')
            return
        if o == 0x3A:
            self.out('{')
            self.out(f'const uint32_t addr = {addr};', 2)
            self.out('psx_gte_stall(ctx);', 2)
            self.out(f'g_debug_last_store_pc = {hx(pc)};', 2)
            self.out(f'ctx->write_word(addr, gte_read_data(ctx, {t}u));', 2)
            self.out(f'gte_precision_store_word(addr, {t}u);', 2)
            self.out('}')
            return
        raise TranslateError(pc, w, 'no translation')  # mips.check lets nothing else through

    def unaligned_check(self, mask, pc, d):
        self.out(f'if (addr & {mask}) {{', d)
        self.out(f'psx_unaligned_access(ctx, addr, {hx(pc)});', d + 1)
        self.leave(d + 1)
        self.out('}', d)

    # ---- transfers -------------------------------------------------------------------
    def transfer(self, k, w, wd, first):
        pc = self.pc(k)
        self.prelude(k, w, first)
        o = op(w)
        self.out('{')
        if mips.is_jump(w):
            if o in (2, 3):
                target = mips.jump_target(pc, w)
                if o == 3:
                    self.out(f'{R(31)} = {hx(pc + 8)};', 2)
                self.delay(k + 4, wd)
                self.block_end(target, 2)
                self.goto_or_leave(target, 2, local_ok=False)
            else:
                self.out(f'const uint32_t target = {R(rs(w))};', 2)
                if funct(w) == 9 and rd(w):
                    self.out(f'{R(rd(w))} = {hx(pc + 8)};', 2)
                self.delay(k + 4, wd)
                self.block_end_expr('target', 2)
                self.out('ctx->pc = target;', 2)
                if self.f.restore_state and funct(w) == 8 and rs(w) == 31:
                    self.out('psx_restore_state_escape();', 2)
                self.leave(2)
            self.out('}')
            return
        target = mips.branch_target(pc, w)
        s, t = rs(w), rt(w)
        if o == 4:
            cond = f'{R(s)} == {R(t)}'
        elif o == 5:
            cond = f'{R(s)} != {R(t)}'
        elif o == 6:
            cond = f'(int32_t){R(s)} <= 0'
        elif o == 7:
            cond = f'(int32_t){R(s)} > 0'
        else:
            cond = f'(int32_t){R(s)} < 0' if t in (0, 16) else f'(int32_t){R(s)} >= 0'
        link = o == 1 and t in (16, 17)
        # B and BAL (BEQ r,r / BGEZ(AL) zero) always branch: no path for "not taken".
        always = (o == 4 and s == t) or (o == 1 and t in (1, 17) and s == 0)
        if not always:
            self.out(f'const int taken = {cond};', 2)
        if link:
            self.out(f'{R(31)} = {hx(pc + 8)};', 2)
        self.delay(k + 4, wd)
        if always:
            self.block_end(target, 2)
            self.goto_or_leave(target, 2, local_ok=not link)
            self.out('}')
            return
        self.out(f'const uint32_t next = taken ? {hx(target)} : {hx(pc + 8)};', 2)
        self.block_end_expr('next', 2)
        self.out('if (taken) {', 2)
        self.goto_or_leave(target, 3, local_ok=not link)
        self.out('}', 2)
        self.fall_to(pc + 8, 2)
        self.out('}')

    def block_end_expr(self, expr, d):
        self.out('psx_cyc_batch_flush();', d)
        self.out(f'psx_check_interrupts_at(ctx, {expr});', d)

    def delay(self, k, w):
        lines_before = len(self.lines)
        self.insn(k, w, False)
        # Indent the delay slot inside the transfer's braces.
        for i in range(lines_before, len(self.lines)):
            self.lines[i] = '    ' + self.lines[i]

    def fall(self, k):
        """Block end without a transfer: continue at the next block or leave the function."""
        pc = self.pc_any(k)
        self.block_end(pc, 1)
        self.fall_to(pc, 1)

    def fall_to(self, pc, d):
        k = self.u.key(pc)
        f = self.f
        if f.start <= k < f.end:
            self.labels_used.add(k)
            self.out(f'goto L_{k:08X};', d)
            return
        nxt = self.u.function_at(k)
        if self.u.kind == 'game' and nxt is not None and nxt.start == k:
            # Falls into the next function: run it directly while its text is unmodified.
            self.out(f'if (psx_game_text_native_ok({hx(pc)})) {{', d)
            self.out('ctx->pc = 0;', d + 1)
            self.out(f'{self.names.function(nxt)}(ctx);', d + 1)
            self.out('} else {', d)
            self.out(f'ctx->pc = {hx(pc)};', d + 1)
            self.out('}', d)
            self.leave(d)
            return
        self.goto_or_leave(pc, d, local_ok=False)

    def pc_any(self, k):
        """Run address of a key address in or just past this function's region."""
        r = self.f.region
        return (r.vaddr + (k - r.lo)) & 0xFFFFFFFF
