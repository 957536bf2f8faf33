// Fake runtime for the generated test programs (see codegen_fake_runtime.h). The timing
// functions follow the load-delay, cycle, cache and multiply rules at guest cycle scale 1,
// with no devices: a charge only adds to the batch, a flush folds it into the counter.
#include "codegen_fake_runtime.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace codegen_fake {

Record g;
uint8_t g_ram[kRamSize];
// Instruction cache tags, one per word: each entry holds the full pc of the cached word, so an
// entry that is not word-aligned never matches a fetch.
static uint32_t s_icache[1024];

// RAM mirrors every 2 MiB: masking to the low 21 bits drops segment bits such as 0x80000000 and
// 0xA0000000.
static uint32_t ram_off(uint32_t addr) { return addr & (kRamSize - 1); }

uint32_t ram_word(uint32_t addr) {
  uint32_t v;
  // Word accesses round down to a 4-byte boundary.
  std::memcpy(&v, g_ram + (ram_off(addr) & ~3u), 4);
  return v;
}

void set_ram_word(uint32_t addr, uint32_t value) {
  std::memcpy(g_ram + (ram_off(addr) & ~3u), &value, 4);
}

static uint32_t read_word(uint32_t a) { return ram_word(a); }
static uint32_t read_half(uint32_t a) {
  return uint32_t(g_ram[ram_off(a)]) | uint32_t(g_ram[ram_off(a + 1)]) << 8;
}
static uint32_t read_byte(uint32_t a) { return g_ram[ram_off(a)]; }
static void write_word(uint32_t a, uint32_t v) { set_ram_word(a, v); }
static void write_half(uint32_t a, uint32_t v) {
  g_ram[ram_off(a)] = uint8_t(v);
  g_ram[ram_off(a + 1)] = uint8_t(v >> 8);
}
static void write_byte(uint32_t a, uint32_t v) { g_ram[ram_off(a)] = uint8_t(v); }

void reset(CPUState* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  // 32 marks "no load pending" in the scoreboard.
  ctx->pending_load_target = 32;
  ctx->read_word = read_word;
  ctx->write_word = write_word;
  ctx->read_half = read_half;
  ctx->write_half = write_half;
  ctx->read_byte = read_byte;
  ctx->write_byte = write_byte;
  std::memset(g_ram, 0, sizeof g_ram);
  g = Record{};
  // Tag 1 is not word-aligned, so every first fetch misses.
  for (auto& e : s_icache) e = 1;
  g_psx_cyc_bb_defer = 0;
}

bool load_elf(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  auto u32 = [&](size_t o) {
    return uint32_t(b.at(o)) | uint32_t(b.at(o + 1)) << 8 | uint32_t(b.at(o + 2)) << 16 |
           uint32_t(b.at(o + 3)) << 24;
  };
  if (b.size() < 52) return false;
  const uint32_t phoff = u32(28);
  const uint32_t phentsize = b.at(42) | b.at(43) << 8, phnum = b.at(44) | b.at(45) << 8;
  for (uint32_t i = 0; i < phnum; i++) {
    const size_t p = phoff + size_t(i) * phentsize;
    if (u32(p) != 1) continue;  // PT_LOAD
    const uint32_t off = u32(p + 4), vaddr = u32(p + 8), filesz = u32(p + 16);
    // A segment whose file bytes run past the end fails the load. Bytes past filesz are not
    // written, so they keep the zeroes that reset left.
    if (off + size_t(filesz) > b.size()) return false;
    for (uint32_t k = 0; k < filesz; k++) g_ram[ram_off(vaddr + k)] = b[off + k];
  }
  return true;
}

const PsxGameDispatchEntry* find_row(const GameTables& t, uint32_t a) {
  // Addresses below the table's base wrap to a large unsigned offset and fail the range check,
  // just as addresses past its end do.
  const uint32_t off = (a & 0x1FFFFFFFu) - 0x12324u;
  if ((a & 3u) || off > 0x1D63Cu) return nullptr;
  // The index holds 1-based row numbers, with 0 meaning no row. The final compare rejects a slot
  // whose row belongs to another address.
  const uint16_t k = t.index[off >> 2];
  if (k == 0 || k > t.row_count) return nullptr;
  const PsxGameDispatchEntry* row = &t.rows[k - 1];
  return row->address == a ? row : nullptr;
}

uint32_t run(CPUState* ctx, const GameTables& t, uint32_t entry, uint32_t exit,
             int max_dispatches) {
  g.game = &t;
  // Setting ra = exit makes the entry function's return land on exit, which ends the loop.
  ctx->gpr[31] = exit;
  if (ctx->gpr[29] == 0) ctx->gpr[29] = 0x801FFF00u;
  uint32_t a = entry;
  for (int n = 0; n < max_dispatches && a != exit && !g.fatal; n++) {
    const PsxGameDispatchEntry* row = find_row(t, a);
    if (!row) return a;
    // Each generated function starts at its row's resume point and leaves the next guest address
    // in ctx->pc.
    ctx->pc = row->resume;
    row->fn(ctx);
    a = ctx->pc;
  }
  return a;
}

// Includes the batch not yet flushed, so the total is correct between flushes.
uint64_t total_cycles() { return g.cycles + g.batch; }

static void charge(uint32_t n) { g.batch += n; }

static void flush() {
  g.cycles += g.batch;
  g.batch = 0;
}

static void commit(CPUState* ctx, int load_rt) {
  uint32_t t = ctx->pending_load_target;
  // When the new load writes the same register as the pending one, the older load is redirected to
  // slot 0 (r0), so its shadow is dropped.
  if (load_rt >= 0 && t == uint32_t(load_rt)) t = 0;
  ctx->load_countdown[t] = uint8_t(ctx->pending_load_latency);
  ctx->last_load_target = uint8_t(t);
  // With t = 32 the OR adds nothing, so no shadow is started.
  ctx->load_overlap_reg = uint8_t(ctx->load_overlap_reg | (t & 0x1F));
  ctx->pending_load_target = 32;
}

static void step(CPUState* ctx, uint32_t regmask, int load_rt) {
  // An instruction issued while the current load's countdown is nonzero hides under it and costs
  // nothing; otherwise it costs one cycle. Reading a register (regmask bits 1..31) clears that
  // register's countdown, ending its shadow.
  uint8_t& c = ctx->load_countdown[ctx->load_overlap_reg];
  if (c > 0)
    c--;
  else
    charge(1);
  for (int n = 1; n < 32; n++)
    if (regmask & (1u << n)) ctx->load_countdown[n] = 0;
  commit(ctx, load_rt);
}

static void ram_load_timing(CPUState* ctx, uint32_t rt, uint32_t regmask) {
  step(ctx, regmask, int(rt));
  // A new load ends the previous shadow. It costs 7 when the step just taken had no pending load
  // and 5 otherwise. Its own result becomes pending with latency 5 and is committed at the next
  // step.
  ctx->load_countdown[ctx->load_overlap_reg] = 0;
  ctx->load_overlap_reg = 0;
  ctx->pending_load_latency = 5;
  charge(ctx->last_load_target == 32 ? 7 : 5);
  ctx->pending_load_target = uint8_t(rt);
}

}  // namespace codegen_fake

using namespace codegen_fake;

extern "C" {

int g_psx_cyc_bb_defer;
uint32_t g_psx_last_fn_entry;
int32_t g_psx_precise_slice;
uint32_t g_debug_last_store_pc;
// Weak, so a definition elsewhere in the link takes precedence.
__attribute__((weak)) int g_psx_cps_mode;

void psx_cyc_batch_flush(void) { flush(); }
void psx_cyc_charge(uint32_t n) { charge(n); }
void psx_cyc_step(CPUState* ctx, uint32_t regmask) { step(ctx, regmask, -1); }

int psx_check_interrupts_at(CPUState*, uint32_t pc) {
  g.check_pcs.push_back(pc);
  return 0;
}

void psx_icache_fetch(CPUState* ctx, uint32_t pc) {
  uint32_t& e = s_icache[(pc >> 2) & 0x3FF];
  // Hit: the tag equals pc.
  if (e == pc) return;
  ctx->load_countdown[ctx->load_overlap_reg] = 0;
  ctx->load_overlap_reg = 0;
  // Addresses from 0xA0000000 up are uncached: the fetch costs 4 and nothing is filled.
  if (pc >= 0xA0000000u) {
    charge(4);
    return;
  }
  const uint32_t line = pc & ~0xFu, w = (pc >> 2) & 3u;
  const uint32_t base = (line >> 2) & 0x3FF;
  // Fills the whole 16-byte line and sets bit 1 in the tags of the words before the fetched one,
  // so those words miss later. A miss at word w costs 7 - w. Example: pc 0x80010008 gives w = 2,
  // words 0 and 1 stay invalid, and the fetch costs 5.
  for (uint32_t i = 0; i < 4; i++) s_icache[base + i] = line | (i << 2) | (i >= w ? 0 : 2);
  charge(7 - w);
}

int32_t psx_slice_block_impl(CPUState*, uint32_t, uint32_t, int32_t) { return 0; }

uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask) {
  ram_load_timing(ctx, rt, regmask);
  return ram_word(addr);
}
uint16_t psx_cyc_load_half(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask) {
  ram_load_timing(ctx, rt, regmask);
  return uint16_t(read_half(addr));
}
uint8_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask) {
  ram_load_timing(ctx, rt, regmask);
  return uint8_t(read_byte(addr));
}
uint32_t psx_cyc_lwc2_read(CPUState*, uint32_t addr) { return ram_word(addr); }

void psx_muldiv_set(CPUState* ctx, uint32_t latency) {
  flush();
  // Flushing first makes g.cycles the current time, which the ready cycle is measured from.
  ctx->muldiv_ready_cycle = g.cycles + latency;
}

void psx_muldiv_stall(CPUState* ctx) {
  flush();
  const uint64_t now = g.cycles;
  if (now >= ctx->muldiv_ready_cycle) return;
  // A result due on the very next cycle costs no wait.
  if (ctx->muldiv_ready_cycle == now + 1) {
    ctx->muldiv_ready_cycle = now;
    return;
  }
  // Otherwise the wait of c cycles is added straight to the counter and also runs down the current
  // load shadow by c.
  const uint64_t c = ctx->muldiv_ready_cycle - now;
  uint8_t& cd = ctx->load_countdown[ctx->load_overlap_reg];
  cd = c >= cd ? 0 : uint8_t(cd - c);
  g.cycles += c;
}

static uint32_t mult_latency(uint32_t x) {
  // OR-ing 0x400 caps the leading-zero count at 21. For example, 100 gives 21 zeros and latency 7,
  // while values of 2^20 and up give at most 11 zeros and latency 14.
  const int lz = __builtin_clz(x | 0x400u);
  return lz <= 11 ? 14u : lz <= 20 ? 10u : 7u;
}
uint32_t psx_mult_latency_s(uint32_t x) {
  // Negative multipliers are ones-complemented, so -1 costs the same as 0 and -100 the same as 99.
  return mult_latency(x ^ uint32_t(int32_t(x) >> 31));
}
uint32_t psx_mult_latency_u(uint32_t x) { return mult_latency(x); }

void psx_gte_read(CPUState* ctx, uint32_t rt) {
  // A GTE move-from makes its target register pending with latency 0.
  ctx->pending_load_latency = 0;
  ctx->pending_load_target = uint8_t(rt);
}
void psx_gte_stall(CPUState*) {}
// Register indices of 32 and above read as 0, and writes to them are dropped.
uint32_t gte_read_data(CPUState* ctx, uint32_t i) { return i < 32 ? ctx->gte_data[i] : 0; }
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t i) { return i < 32 ? ctx->gte_ctrl[i] : 0; }
void gte_write_data(CPUState* ctx, uint32_t i, uint32_t v) {
  if (i < 32) ctx->gte_data[i] = v;
}
void gte_write_ctrl(CPUState* ctx, uint32_t i, uint32_t v) {
  if (i < 32) ctx->gte_ctrl[i] = v;
}
void gte_execute(CPUState*, uint32_t) {}
void gte_precision_store_word(uint32_t, uint32_t) {}

int psx_game_text_native_ok(uint32_t address) {
  g.native_ok_calls++;
  if (!g.game) return 0;
  const PsxGameDispatchEntry* row = find_row(*g.game, address);
  // Every call is counted. With no run yet (g.game null) it answers 0; otherwise it is true only
  // for an exact row with a nonzero range_count.
  return row && row->range_count != 0;
}

int psx_syscall(CPUState* ctx) {
  g.syscalls++;
  g.syscall_pc = ctx->pc;
  // Records the trapping pc for the tests, then clears pc.
  ctx->pc = 0;
  return 0;
}
// Each trap bumps g.fatal, which stops run's loop once the current function returns.
void psx_break(CPUState*, uint32_t, uint32_t) { g.fatal++; }
void psx_arith_overflow(CPUState* ctx) {
  g.fatal++;
  g.overflows++;
  g.overflow_pc = ctx->pc;
}
void psx_unaligned_access(CPUState*, uint32_t address, uint32_t pc) {
  g.fatal++;
  g.unaligned_hits++;
  g.unaligned_addr = address;
  g.unaligned_pc = pc;
}
void psx_unknown_dispatch(CPUState* ctx, uint32_t address, uint32_t) {
  g.unknown_dispatches++;
  g.unknown_addr = address;
  ctx->pc = 0;
}
void psx_rfe_mark_escape(void) { g.rfe_marks++; }
void psx_restore_state_escape(void) { g.restore_escapes++; }
// Stubs for the rest of the runtime interface: slicing and dispatch return 0.
int psx_dispatch_impl(CPUState*, uint32_t, uint32_t) { return 0; }

}  // extern "C"
