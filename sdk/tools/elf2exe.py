#!/usr/bin/env python3
"""Writes a PS-X EXE from a static little-endian MIPS ELF.

The payload is every loadable byte from the lowest PT_LOAD address up to the end of the last
file-backed byte, padded to a 2048-byte multiple; BSS is what the segments reserve beyond their
file images. The stack top comes from the symbol __psx_stack_top (or --stack)."""
import argparse
import os
import struct
import sys

HEADER_SIZE = 0x800
MARKER = b"Sony Computer Entertainment Inc. for North America area"


def fail(msg):
    sys.stderr.write("elf2exe: " + msg + "\n")
    sys.exit(1)


def read_elf(data):
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        fail("not a 32-bit little-endian ELF")
    (e_type, e_machine, _, e_entry, e_phoff, e_shoff, _, _, e_phentsize, e_phnum,
     e_shentsize, e_shnum, e_shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", data, 16)
    if e_machine != 8:
        fail("not a MIPS ELF")
    segs = []
    for i in range(e_phnum):
        p_type, p_offset, p_vaddr, _, p_filesz, p_memsz, _, _ = struct.unpack_from(
            "<IIIIIIII", data, e_phoff + i * e_phentsize)
        if p_type == 1 and p_memsz:
            segs.append((p_vaddr, p_offset, p_filesz, p_memsz))
    syms = {}
    sections = [struct.unpack_from("<IIIIIIIIII", data, e_shoff + i * e_shentsize)
                for i in range(e_shnum)]
    for sh in sections:
        if sh[1] == 2:  # SHT_SYMTAB
            strtab = sections[sh[6]]
            for off in range(sh[4], sh[4] + sh[5], 16):
                st_name, st_value = struct.unpack_from("<II", data, off)
                end = data.index(b"\0", strtab[4] + st_name)
                syms[data[strtab[4] + st_name:end].decode()] = st_value
    return e_entry, segs, syms


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("elf")
    ap.add_argument("exe")
    ap.add_argument("--stack", type=lambda s: int(s, 0), default=None)
    args = ap.parse_args()
    try:
        data = open(args.elf, "rb").read()
    except OSError as e:
        fail("cannot read %s: %s" % (args.elf, e.strerror))
    try:
        entry, segs, syms = read_elf(data)
    except (struct.error, ValueError, IndexError):
        fail("truncated or malformed ELF: " + args.elf)
    if not segs:
        fail("no loadable segment")
    segs.sort()
    base = segs[0][0]
    if base & 3:
        fail("load address not word aligned")
    file_end = max(v + fs for v, _, fs, _ in segs if fs) if any(s[2] for s in segs) else base
    mem_end = max(v + ms for v, _, _, ms in segs)
    payload = bytearray(file_end - base)
    for vaddr, off, filesz, _ in segs:
        payload[vaddr - base:vaddr - base + filesz] = data[off:off + filesz]
    payload += bytes(-len(payload) % 2048)
    if (base & 0x7FFFFF) + len(payload) > 0x800000:
        fail("payload of %d bytes at 0x%08X does not fit in RAM" % (len(payload), base))
    if "__bss_start" in syms and "__bss_end" in syms:
        bss_addr, bss_size = syms["__bss_start"], syms["__bss_end"] - syms["__bss_start"]
    else:
        bss_addr, bss_size = file_end, mem_end - file_end
    if bss_size < 0:
        fail("__bss_end lies below __bss_start")
    if bss_size == 0:
        bss_addr = 0
    stack = args.stack if args.stack is not None else syms.get("__psx_stack_top", 0x801FFFF0)

    hdr = bytearray(HEADER_SIZE)
    hdr[0:8] = b"PS-X EXE"
    struct.pack_into("<IIIIIIIIII", hdr, 0x10,
                     entry, syms.get("_gp", 0), base, len(payload), 0, 0, bss_addr, bss_size,
                     stack, 0)
    struct.pack_into("<I", hdr, 0x38, stack)
    hdr[0x4C:0x4C + len(MARKER)] = MARKER
    with open(args.exe + ".tmp", "wb") as f:
        f.write(hdr + payload)
    os.replace(args.exe + ".tmp", args.exe)


if __name__ == "__main__":
    main()
