"""Building the game and BIOS units from their inputs, and writing their C files."""
import hashlib
import struct
import zlib

from . import elf as elfmod
from .emit_c import FunctionEmitter, hx
from .mips import GenError
from .translate import Region, Unit

GAME_INDEX_LO = 0x80012324
GAME_INDEX_HI = 0x8002F960               # inclusive
GAME_INDEX_ENTRIES = (GAME_INDEX_HI - GAME_INDEX_LO) // 4 + 1   # 30096
DISPATCH_TABLE_ROWS = 3990
BIOS_SIZE = 0x80000
ROM_BASE = 0x1FC00000
KERNEL_RAM_LO, KERNEL_RAM_HI, KERNEL_ROM_OFF = 0x500, 0x4BA0, 0x1E4D4
SHELL_RAM_LO, SHELL_RAM_HI, SHELL_ROM_OFF = 0x30000, 0x43D44, 0xA500
SHELL_ENTRY_PHYS = 0x30000

# The codegen host's configuration for this game.
CODEGEN_CONFIG = [
    ('display_name', 'Tanglemoor'),
    ('project_root_env', 'TANGLEMOORVESK_PROJECT_ROOT'),
    ('build_dir_env', 'TANGLEMOORVESK_BUILD_DIR'),
    ('force_setup_env', 'TANGLEMOORVESK_FORCE_SETUP'),
    ('cli_script', 'psxvesk/psxvesk_cli.py'),
    ('root_marker', 'game.toml'),
    ('config_file', 'game.toml'),
    ('game_dispatch', 'generated/SLUS_962.07_dispatch.c'),
    ('build_dir', 'build-release'),
    ('cmake_target', 'psx-runtime'),
    ('exe_basename', 'Tanglemoor_Rezovazovo'),
    ('rebuild_help', 'Uses your legal disc with the local psxvesk SDK to generate BIOS + game C, '
                     'then cmake --build. The product lives under build-release/; reopening this '
                     'setup exe forwards there.'),
    ('helper_rebuild_help', 'Uses your legal disc with the local psxvesk SDK to generate BIOS + '
                            'game C, then quits and rebuilds via a helper. Afterward, this setup '
                            'exe forwards to build-release/ (bios, mods, settings).'),
    ('generate_only_help', 'Uses your legal disc with the local psxvesk SDK to generate BIOS + '
                           'game C. Rebuild into build-release/, then relaunch this setup exe (it '
                           'forwards to the product build).'),
]


def c_string(text):
    out = []
    for ch in text:
        if ch in '\\"':
            out.append('\\' + ch)
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        else:
            out.extend('\\%03o' % b for b in ch.encode('utf-8'))
    return '"' + ''.join(out) + '"'


class Names:
    def __init__(self, unit, prefix, stem):
        self.unit = unit
        self.prefix = prefix
        self.stem = stem

    def function(self, f):
        if self.unit.kind == 'bios':
            return f'{self.prefix}{self.stem}_{self.unit.table_address(f.start):08X}'
        return f'{self.prefix}psx_game_{f.start:08X}'

    def cont(self, f, k):
        return f'{self.function(f)}_cont_{self.unit.table_address(k):08X}'

    def sym(self, name):
        return self.prefix + name


def _symbols(e):
    out = []
    for s in e.symbols:
        if s.shndx == 0 or s.shndx >= 0xFF00:
            continue
        if s.type == elfmod.STT_FUNC or (s.type == elfmod.STT_NOTYPE and s.bind != elfmod.STB_LOCAL
                                         and s.name):
            out.append((s.value, s.name, s.size, s.type == elfmod.STT_FUNC))
    return out


def _data_words(e):
    words = []
    for sec in e.data_sections():
        n = len(sec.data) // 4
        words.extend(struct.unpack('<%dI' % n, sec.data[:n * 4]))
    return words


def build_game(elf_path):
    e = elfmod.Elf(elf_path)
    regions = []
    for sec in e.code_sections():
        if sec.addr & 3 or sec.size & 3:
            raise GenError(f'{elf_path}: code section {sec.name} is not word aligned')
        regions.append(Region(sec.name, sec.addr, sec.data, lambda a: a & 0xFFFFFFFF))
    if not regions:
        raise GenError(f'{elf_path}: no code sections')
    unit = Unit('game', regions, _symbols(e), e.entry, _data_words(e))
    unit.discover()
    for f in unit.functions:
        for k in f.leaders:
            if not (GAME_INDEX_LO <= k <= GAME_INDEX_HI):
                raise GenError(f'{elf_path}: code at 0x{k:08X} lies outside the game text window '
                               f'0x{GAME_INDEX_LO:08X}..0x{GAME_INDEX_HI:08X}')
    return unit


def _rom_offset_for(phys_run, lma):
    """ROM offset of code that runs at phys_run, checked against the fixed copy windows."""
    expect = None
    if KERNEL_RAM_LO <= phys_run < KERNEL_RAM_HI:
        expect = KERNEL_ROM_OFF + (phys_run - KERNEL_RAM_LO)
    elif SHELL_RAM_LO <= phys_run < SHELL_RAM_HI:
        expect = SHELL_ROM_OFF + (phys_run - SHELL_RAM_LO)
    elif ROM_BASE <= phys_run < ROM_BASE + BIOS_SIZE:
        expect = phys_run - ROM_BASE
    lma_phys = lma & 0x1FFFFFFF
    if ROM_BASE <= lma_phys < ROM_BASE + BIOS_SIZE:
        off = lma_phys - ROM_BASE
        if expect is not None and off != expect:
            raise GenError(f'code run at 0x{phys_run:08X} is stored at ROM offset 0x{off:X}, '
                           f'not at 0x{expect:X} where the runtime copies it from')
        return off
    if expect is None:
        raise GenError(f'code run at 0x{phys_run:08X} lies in no BIOS window')
    return expect


def build_bios(image_path, elf_paths, restore_state_names):
    with open(image_path, 'rb') as fh:
        image = fh.read()
    if len(image) != BIOS_SIZE:
        raise GenError(f'{image_path}: a BIOS image is {BIOS_SIZE} bytes, this one is {len(image)}')
    regions, symbols, data, entry = [], [], [], None
    for path in elf_paths:
        e = elfmod.Elf(path)
        if entry is None:
            entry = e.entry
        for sec in e.code_sections():
            if sec.addr & 3 or sec.size & 3:
                raise GenError(f'{path}: code section {sec.name} is not word aligned')
            phys = sec.addr & 0x1FFFFFFF
            off = _rom_offset_for(phys, e.load_address(sec))
            if off + sec.size > BIOS_SIZE:
                raise GenError(f'{path}: section {sec.name} runs past the end of the image')
            rom = image[off:off + sec.size]
            if rom != sec.data:
                bad = next(i for i in range(sec.size) if rom[i] != sec.data[i])
                raise GenError(f'{path}: section {sec.name} differs from {image_path} at ROM '
                               f'offset 0x{off + bad:X}')
            regions.append(Region(sec.name, sec.addr, rom, lambda a: a & 0x1FFFFFFF))
        symbols.extend(_symbols(e))
        data.extend(_data_words(e))
    if not regions:
        raise GenError('the BIOS ELF files hold no code sections')
    unit = Unit('bios', regions, symbols, entry, data, restore_state_names)
    unit.discover()
    return unit, image


def emit_functions(unit, names, source_note):
    out = [f'/* Generated by psx_codegen.py from {source_note}. Do not edit. */',
           '#include "psx_generated_runtime.h"', '']
    for f in unit.functions:
        out.append(f'void {names.function(f)}(CPUState* ctx);')
    out.append('')
    for f in unit.functions:
        out.extend(FunctionEmitter(unit, names, f).emit())
        out.append('')
        if unit.kind == 'bios':
            for k in f.resume_points:
                out.append(f'void {names.cont(f, k)}(CPUState* ctx)')
                out.append('{')
                out.append(f'    ctx->pc = {hx(k | 0xA0000000)};')
                out.append(f'    {names.function(f)}(ctx);')
                out.append('}')
            if f.resume_points:
                out.append('')
    return '\n'.join(out) + '\n'


def emit_game_tables(unit, names, source_note):
    fns = unit.functions
    out = [f'/* Generated by psx_codegen.py from {source_note}. Do not edit. */',
           '#include "psx_generated_runtime.h"', '']
    for f in fns:
        out.append(f'void {names.function(f)}(CPUState* ctx);')
    out.append('')
    out.append(f'const PsxGameCodeRange {names.sym("k_psx_game_code_ranges")}[{len(fns)}] = {{')
    for f in fns:
        out.append(f'    {{{hx(f.start)}, {hx(f.translated_end - f.start)}}},')
    out.append('};')
    out.append(f'const uint32_t {names.sym("k_psx_game_code_range_count")} = {len(fns)}u;')
    out.append('')
    rows = []
    for i, f in enumerate(fns):
        for k in f.leaders:
            rows.append((k, 0 if k == f.start else k, i, f))
    rows.sort(key=lambda r: r[0])
    if len(rows) >= 0xFFFF:
        raise GenError(f'{len(rows)} game dispatch rows do not fit the 16-bit index')
    out.append(f'const PsxGameDispatchEntry {names.sym("k_psx_game_dispatch")}[{len(rows)}] = {{')
    for k, resume, i, f in rows:
        out.append(f'    {{{hx(k)}, {hx(resume)}, {i}u, 1u, {names.function(f)}}},')
    out.append('};')
    out.append(f'const uint32_t {names.sym("k_psx_game_dispatch_count")} = {len(rows)}u;')
    out.append('')
    index = [0] * GAME_INDEX_ENTRIES
    for n, (k, _, _, _) in enumerate(rows):
        index[(k - GAME_INDEX_LO) >> 2] = n + 1
    out.append(f'const uint16_t {names.sym("k_psx_game_dispatch_index")}[{GAME_INDEX_ENTRIES}] = {{')
    for i in range(0, GAME_INDEX_ENTRIES, 16):
        out.append('    ' + ', '.join(str(v) for v in index[i:i + 16]) + ',')
    out.append('};')
    out.append('')
    out.append(f'const CodegenHostConfig {names.sym("kCodegenConfig")} = {{')
    for field, value in CODEGEN_CONFIG:
        out.append(f'    {c_string(value)},  /* {field} */')
    out.append('};')
    out.append('')
    out.append('__attribute__((constructor)) static void psx_cps_mark_game_ctor(void)')
    out.append('{')
    out.append('    g_psx_cps_mode = 1;')
    out.append('}')
    return '\n'.join(out) + '\n'


def emit_bios_tables(unit, names, image, source_note, patch_ranges, define_cps):
    stem = names.stem
    out = [f'/* Generated by psx_codegen.py from {source_note}. Do not edit. */',
           '#include "psx_generated_runtime.h"', '']
    rows = []
    for f in unit.functions:
        out.append(f'void {names.function(f)}(CPUState* ctx);')
        rows.append((unit.table_address(f.start), names.function(f)))
        for k in f.resume_points:
            out.append(f'void {names.cont(f, k)}(CPUState* ctx);')
            rows.append((unit.table_address(k), names.cont(f, k)))
    out.append('')
    rows.sort()
    for a, b in zip(rows, rows[1:]):
        if a[0] == b[0]:
            raise GenError(f'two BIOS entries share the dispatch address 0x{a[0]:08X}')
    if len(rows) > DISPATCH_TABLE_ROWS:
        raise GenError(f'the BIOS has {len(rows)} entries; the dispatch table holds '
                       f'{DISPATCH_TABLE_ROWS}')
    pad = DISPATCH_TABLE_ROWS - len(rows)
    out.append(f'/* {len(rows)} entries, then {pad} rows above every normalised address. */')
    out.append(f'const PsxBiosDispatchEntry {names.sym("dispatch_table")}[{DISPATCH_TABLE_ROWS}] = {{')
    for addr, fn in rows:
        out.append(f'    {{{hx(addr)}, 0u, {fn}}},')
    for i in range(pad):
        out.append(f'    {{{hx(0xFFFFFFFF - (pad - 1 - i))}, 0u, 0}},')
    out.append('};')
    out.append(f'const uint32_t {names.sym("dispatch_table_entry_count")} = {len(rows)}u;')
    out.append('')
    # Every kernel entry (function start or resume entry) names the body it runs, so that
    # the dispatcher can check that body's RAM against the ROM before running it natively.
    bodies = sorted((k, f.start, f.translated_end) for f in unit.functions
                    if KERNEL_RAM_LO <= f.start < KERNEL_RAM_HI for k in f.leaders)
    bodies_name = names.sym(f'{stem}_psx_bios_kernel_bodies')
    out.append(f'const PsxBiosKernelBody {bodies_name}[{max(len(bodies), 1)}] = {{')
    for b in bodies or [(0, 0, 0)]:
        out.append(f'    {{{hx(b[0])}, {hx(b[1])}, {hx(b[2])}}},')
    out.append('};')
    ranges_name = names.sym(f'{stem}_psx_bios_kernel_patch_ranges')
    out.append(f'const PsxBiosKernelPatchRange {ranges_name}[{max(len(patch_ranges), 1)}] = {{')
    for lo, hi in patch_ranges or [(0, 0)]:
        out.append(f'    {{{hx(lo)}, {hx(hi)}}},')
    out.append('};')
    out.append('')
    words = struct.unpack('<%dI' % (len(image) // 4), image)
    image_name = names.sym(f'{stem}_psx_bios_image')
    out.append(f'PsxBiosImage {image_name} = {{')
    out.append(f'    {hx(KERNEL_RAM_LO)},  /* kbless_ram_lo */')
    out.append(f'    {hx(KERNEL_RAM_HI)},  /* kbless_ram_hi */')
    out.append(f'    {hx(KERNEL_ROM_OFF)},  /* kbless_rom_off */')
    out.append(f'    {hx(SHELL_ENTRY_PHYS)},  /* shell_entry_phys */')
    out.append('    0x00000000u,  /* deliver_event_ret */')
    out.append(f'    {hx(len(image))},  /* size */')
    out.append(f'    {hx(zlib.crc32(image))},  /* crc32 */')
    out.append(f'    {hx(sum(words))},  /* image_wordsum */')
    out.append(f'    "{hashlib.sha256(image).hexdigest()}",  /* sha256 */')
    out.append('    "OPENBIOS",  /* image_id */')
    out.append('    1u,  /* bundled */')
    out.append('};')
    out.append('')
    # The backend's entry points into the dispatcher; internal, so a runtime that defines its
    # own functions of these names cannot collide with them.
    dispatch = names.sym(f'{stem}_backend_dispatch')
    dispatch_call = names.sym(f'{stem}_backend_dispatch_call')
    out.append(f'static void {dispatch}(CPUState* ctx, uint32_t address)')
    out.append('{')
    out.append('    psx_dispatch_impl(ctx, address, 0);')
    out.append('}')
    out.append(f'static void {dispatch_call}(CPUState* ctx, uint32_t address, '
               f'uint32_t return_address)')
    out.append('{')
    out.append('    psx_dispatch_impl(ctx, address, return_address);')
    out.append('}')
    out.append('')
    out.append(f'PsxBiosBackend {names.sym(stem + "_psx_bios_backend")} = {{')
    out.append(f'    &{image_name}, {dispatch}, {dispatch_call},')
    out.append(f'    {bodies_name}, {len(bodies)}u,')
    out.append(f'    {ranges_name}, {len(patch_ranges)}u,')
    out.append('};')
    out.append('')
    if define_cps:
        out.append('int g_psx_cps_mode;')
    out.append('__attribute__((constructor)) static void psx_cps_mark_bios_ctor(void)')
    out.append('{')
    out.append('    g_psx_cps_mode = 1;')
    out.append('}')
    return '\n'.join(out) + '\n'
