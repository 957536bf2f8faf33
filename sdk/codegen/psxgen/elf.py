"""Minimal reader for the little-endian ELF32 MIPS files the guest toolchain writes."""
import struct

SHF_ALLOC = 0x2
SHF_EXECINSTR = 0x4
SHT_PROGBITS = 1
SHT_SYMTAB = 2
SHT_NOBITS = 8
PT_LOAD = 1
STT_NOTYPE = 0
STT_FUNC = 2
STB_LOCAL = 0


class ElfError(Exception):
    pass


class Section:
    def __init__(self, name, type_, flags, addr, offset, size, link, data):
        self.name = name
        self.type = type_
        self.flags = flags
        self.addr = addr
        self.offset = offset
        self.size = size
        self.link = link
        self.data = data

    @property
    def is_code(self):
        return (self.flags & SHF_EXECINSTR) != 0 and (self.flags & SHF_ALLOC) != 0 \
            and self.type == SHT_PROGBITS and self.size > 0


class Segment:
    def __init__(self, type_, offset, vaddr, paddr, filesz, memsz, flags):
        self.type = type_
        self.offset = offset
        self.vaddr = vaddr
        self.paddr = paddr
        self.filesz = filesz
        self.memsz = memsz
        self.flags = flags


class Symbol:
    def __init__(self, name, value, size, info, shndx):
        self.name = name
        self.value = value
        self.size = size
        self.type = info & 0xF
        self.bind = info >> 4
        self.shndx = shndx


class Elf:
    def __init__(self, path):
        self.path = path
        with open(path, 'rb') as f:
            blob = f.read()
        self.blob = blob
        if len(blob) < 52 or blob[:4] != b'\x7fELF':
            raise ElfError(f'{path}: not an ELF file')
        if blob[4] != 1 or blob[5] != 1:
            raise ElfError(f'{path}: not a little-endian 32-bit ELF file')
        (self.type, self.machine, _, self.entry, phoff, shoff, _, _, phentsize, phnum,
         shentsize, shnum, shstrndx) = struct.unpack_from('<HHIIIIIHHHHHH', blob, 16)
        if self.machine != 8:
            raise ElfError(f'{path}: not a MIPS ELF file')
        self.segments = []
        for i in range(phnum):
            off = phoff + i * phentsize
            self._need(off, 32)
            p = struct.unpack_from('<IIIIIIII', blob, off)
            self.segments.append(Segment(p[0], p[1], p[2], p[3], p[4], p[5], p[6]))
        raw = []
        for i in range(shnum):
            off = shoff + i * shentsize
            self._need(off, 40)
            raw.append(struct.unpack_from('<IIIIIIIIII', blob, off))
        names = b''
        if raw and shstrndx < len(raw):
            s = raw[shstrndx]
            self._need(s[4], s[5])
            names = blob[s[4]:s[4] + s[5]]
        self.sections = []
        for s in raw:
            name = _cstr(names, s[0])
            data = b''
            if s[1] != SHT_NOBITS and s[5]:
                self._need(s[4], s[5])
                data = blob[s[4]:s[4] + s[5]]
            self.sections.append(Section(name, s[1], s[2], s[3], s[4], s[5], s[6], data))
        self.symbols = []
        for sec in self.sections:
            if sec.type != SHT_SYMTAB:
                continue
            strtab = self.sections[sec.link].data if sec.link < len(self.sections) else b''
            for off in range(0, len(sec.data) - 15, 16):
                name, value, size, info, _, shndx = struct.unpack_from('<IIIBBH', sec.data, off)
                self.symbols.append(Symbol(_cstr(strtab, name), value, size, info, shndx))

    def _need(self, off, size):
        if off < 0 or off + size > len(self.blob):
            raise ElfError(f'{self.path}: truncated (needs bytes {off:#x}..{off + size:#x})')

    def code_sections(self):
        return [s for s in self.sections if s.is_code]

    def data_sections(self):
        return [s for s in self.sections
                if (s.flags & SHF_ALLOC) and not (s.flags & SHF_EXECINSTR)
                and s.type == SHT_PROGBITS]

    def load_address(self, sec):
        """Load (physical) address of an allocated section, from its PT_LOAD segment."""
        for seg in self.segments:
            if seg.type == PT_LOAD and seg.offset <= sec.offset < seg.offset + max(seg.filesz, 1) \
                    and seg.vaddr <= sec.addr < seg.vaddr + max(seg.memsz, 1):
                return (seg.paddr + (sec.addr - seg.vaddr)) & 0xFFFFFFFF
        return sec.addr


def _cstr(table, off):
    if off >= len(table):
        return ''
    end = table.find(b'\0', off)
    if end < 0:
        end = len(table)
    return table[off:end].decode('ascii', 'replace')
