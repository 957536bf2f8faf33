"""Function discovery and translation of guest code into continuation-style C."""
import bisect
import struct

from . import mips
from .mips import GenError, op, rs, rt, rd, funct, simm, imm

SHELL_LO, SHELL_HI = 0x30000, 0x43D44          # shell RAM window (ROM image at 0x1FC0A500)
SHELL_TO_ROM = 0x1FBDA500


class Region:
    """Contiguous guest code, addressed by its run address."""

    def __init__(self, name, vaddr, data, key):
        self.name = name
        self.vaddr = vaddr
        n = len(data) // 4
        self.words = struct.unpack('<%dI' % n, data[:n * 4])
        self.lo = key(vaddr)
        self.hi = self.lo + 4 * n


class Function:
    def __init__(self, unit, region, start, end, label):
        self.unit = unit
        self.region = region
        self.start = start        # key address of the entry
        self.end = end            # key address after the last instruction it owns
        self.label = label        # symbol name it came from, for comments
        self.leaders = []         # sorted key addresses of block starts (start first)
        self.restore_state = False
        self.translated_end = end  # includes a delay slot that lies past `end`

    @property
    def resume_points(self):
        return self.leaders[1:]


class Unit:
    """One translated program: the game or the BIOS."""

    def __init__(self, kind, regions, symbols, entry, data_words, restore_state_names=()):
        self.kind = kind
        self.regions = sorted(regions, key=lambda r: r.lo)
        self._los = [r.lo for r in self.regions]
        for a, b in zip(self.regions, self.regions[1:]):
            if b.lo < a.hi:
                raise GenError(f'code region {b.name} overlaps {a.name}')
        self.symbols = symbols            # list of (address, name, size, is_func)
        self.entry = entry
        self.data_words = data_words      # words of initialised data, scanned for code pointers
        self.restore_state_names = set(restore_state_names)
        self.functions = []
        self._fn_starts = []
        self._rows = set()

    # Addresses are compared physically in the BIOS (code runs from KSEG0, KSEG1 and RAM
    # copies); the game's rows hold the exact KSEG0 address.
    def key(self, addr):
        return addr & 0x1FFFFFFF if self.kind == 'bios' else addr & 0xFFFFFFFF

    def table_address(self, k):
        if self.kind == 'bios' and SHELL_LO <= k < SHELL_HI:
            return k + SHELL_TO_ROM
        return k

    def region_of(self, k):
        i = bisect.bisect_right(self._los, k) - 1
        if i >= 0 and k < self.regions[i].hi:
            return self.regions[i]
        return None

    def word(self, k):
        r = self.region_of(k)
        if r is None or k & 3:
            return None
        return r.words[(k - r.lo) >> 2]

    def run_address(self, k):
        r = self.region_of(k)
        return (r.vaddr + (k - r.lo)) & 0xFFFFFFFF

    def in_code(self, addr):
        k = self.key(addr)
        return (k & 3) == 0 and self.region_of(k) is not None

    def function_at(self, k):
        i = bisect.bisect_right(self._fn_starts, k) - 1
        if i >= 0:
            f = self.functions[i]
            if f.start <= k < f.end:
                return f
        return None

    def is_row(self, k):
        return k in self._rows

    # ---- discovery ---------------------------------------------------------------------
    def discover(self):
        starts = {}
        sizes = {}
        for addr, name, size, is_func in sorted(self.symbols):
            k = self.key(addr)
            if not self.in_code(addr):
                continue
            if k not in starts or is_func:
                starts[k] = name
                sizes[k] = (size + 3) & ~3 if is_func else 0
        if self.entry is not None and self.in_code(self.entry):
            starts.setdefault(self.key(self.entry), 'entry')
        leaders = set()
        for r in self.regions:
            lui = {}
            for i, w in enumerate(r.words):
                k = r.lo + 4 * i
                pc = (r.vaddr + 4 * i) & 0xFFFFFFFF
                o = op(w)
                if o == 3 or (o == 1 and rt(w) in (16, 17)):
                    t = mips.jump_target(pc, w) if o == 3 else mips.branch_target(pc, w)
                    if self.in_code(t):
                        starts.setdefault(self.key(t), None)
                elif o == 2 or mips.is_branch(w):
                    t = mips.jump_target(pc, w) if o == 2 else mips.branch_target(pc, w)
                    if self.in_code(t):
                        leaders.add(self.key(t))
                if mips.is_transfer(w):
                    leaders.add(k + 8)
                elif o == 0 and funct(w) in (12, 13):
                    leaders.add(k + 4)
                elif o == 16 and rs(w) == 4 and rd(w) in (12, 13):
                    leaders.add(k + 4)
                # Code addresses built by LUI + ADDIU/ORI are reachable by register jumps.
                if o == 15:
                    lui[rt(w)] = (imm(w) << 16, i)
                elif o in (9, 13) and rs(w) in lui and i - lui[rs(w)][1] <= 8:
                    hi = lui[rs(w)][0]
                    v = (hi + simm(w)) & 0xFFFFFFFF if o == 9 else hi | imm(w)
                    if self.in_code(v):
                        leaders.add(self.key(v))
        for v in self.data_words:
            if self.in_code(v):
                leaders.add(self.key(v))

        ordered = sorted(starts)
        for r in self.regions:
            inside = [k for k in ordered if r.lo <= k < r.hi]
            for j, k in enumerate(inside):
                end = inside[j + 1] if j + 1 < len(inside) else r.hi
                if sizes.get(k):
                    end = min(end, k + sizes[k])
                name = starts[k] or f'sub_{k:08X}'
                f = Function(self, r, k, end, name)
                f.restore_state = name in self.restore_state_names
                self.functions.append(f)
        self.functions.sort(key=lambda f: f.start)
        self._fn_starts = [f.start for f in self.functions]
        for f in self.functions:
            own = sorted(k for k in leaders if f.start < k < f.end)
            f.leaders = [f.start] + own
            self._rows.add(f.start)
            self._rows.update(own)
        missing = self.restore_state_names - {f.label for f in self.functions}
        if missing:
            raise GenError('restore-state function not found: ' +
                                 ', '.join(sorted(missing)))
