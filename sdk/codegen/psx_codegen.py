#!/usr/bin/env python3
"""Stand-in code generator: translates the BIOS image and the game's ELF into C sources.

  psx_codegen.py game --elf sample.elf --out-dir generated [--stem SAMPLE] [--prefix P]
  psx_codegen.py bios --image openbios.bin --elf bios.elf [--elf ...] --out-dir generated
                      [--stem OpenBIOS] [--restore-state NAME ...] [--kernel-patch-range LO:HI ...]

Each run writes <stem>_full.c (the functions) and <stem>_dispatch.c (the tables). Output is
complete or absent: the files are written to a temporary folder beside the output folder and
moved into place only after everything was translated.
"""
import argparse
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from psxgen import elf as elfmod  # noqa: E402
from psxgen import units  # noqa: E402
from psxgen.mips import GenError  # noqa: E402


def parse_range(text):
    try:
        lo, hi = (int(x, 0) for x in text.split(':'))
    except ValueError:
        raise argparse.ArgumentTypeError(f'expected LO:HI, got "{text}"')
    if hi <= lo:
        raise argparse.ArgumentTypeError(f'empty range "{text}"')
    return lo, hi


def main(argv):
    ap = argparse.ArgumentParser(prog='psx_codegen.py')
    sub = ap.add_subparsers(dest='mode', required=True)
    g = sub.add_parser('game', help='translate the game program')
    g.add_argument('--elf', required=True)
    g.add_argument('--stem', default='SAMPLE')
    b = sub.add_parser('bios', help='translate the BIOS image')
    b.add_argument('--image', required=True)
    b.add_argument('--elf', action='append', required=True)
    b.add_argument('--stem', default='OpenBIOS')
    b.add_argument('--restore-state', action='append', default=[],
                   help='function whose JR ra returns are kernel restore-state returns')
    b.add_argument('--kernel-patch-range', action='append', type=parse_range, default=[],
                   help='kernel bytes [LO, HI) the kernel patches at run time')
    for p in (g, b):
        p.add_argument('--out-dir', required=True)
        p.add_argument('--prefix', default='',
                       help='prefix for every exported symbol (test programs)')
    args = ap.parse_args(argv)

    try:
        files = generate(args)
        write_atomically(args.out_dir, files)
    except (GenError, elfmod.ElfError, OSError) as exc:
        print(f'psx_codegen: error: {exc}', file=sys.stderr)
        return 1
    except (struct.error, IndexError, ValueError, UnicodeError) as exc:
        print(f'psx_codegen: error: malformed input: {exc}', file=sys.stderr)
        return 1
    return 0


def generate(args):
    if args.mode == 'game':
        unit = units.build_game(args.elf)
        names = units.Names(unit, args.prefix, args.stem)
        note = os.path.basename(args.elf)
        # Functions first: translating them fixes each function's byte range for the tables.
        functions = units.emit_functions(unit, names, note)
        return {
            f'{args.stem}_full.c': functions,
            f'{args.stem}_dispatch.c': units.emit_game_tables(unit, names, note),
        }
    unit, image = units.build_bios(args.image, args.elf, args.restore_state)
    names = units.Names(unit, args.prefix, args.stem)
    note = ', '.join(os.path.basename(p) for p in [args.image] + args.elf)
    ranges = sorted(args.kernel_patch_range)
    functions = units.emit_functions(unit, names, note)
    return {
        f'{args.stem}_full.c': functions,
        f'{args.stem}_dispatch.c': units.emit_bios_tables(unit, names, image, note, ranges,
                                                         define_cps=not args.prefix),
    }


def write_atomically(out_dir, files):
    os.makedirs(out_dir, exist_ok=True)
    parent = os.path.dirname(os.path.abspath(out_dir))
    tmp = tempfile.mkdtemp(prefix='.psx_codegen-', dir=parent)
    try:
        for name in sorted(files):
            with open(os.path.join(tmp, name), 'w', encoding='ascii', newline='\n') as fh:
                fh.write(files[name])
        for name in sorted(files):
            dest = os.path.join(out_dir, name)
            # An unchanged file keeps its time stamp, so the build does not recompile it.
            if os.path.isfile(dest):
                with open(dest, 'r', encoding='ascii', errors='replace', newline='') as fh:
                    if fh.read() == files[name]:
                        continue
            os.replace(os.path.join(tmp, name), dest)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
