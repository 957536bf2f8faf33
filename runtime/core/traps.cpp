// Traps and fatal guest faults: SYSCALL, BREAK, overflow and address errors, transfers to
// addresses without code (with trampoline recognition), and the bail ledger.
#include "runtime/core/traps.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/diag.h"
#include "debug/fatal.h"
#include "frontend/frontend_services.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"

extern "C" {
// Read only when the exception sentinel arrives outside an exception. Nothing here clears it, so
// every later such arrival resumes at the same pc until the interpreter publishes 0 again.
uint32_t g_psx_async_rfe_resume_pc = 0;
// Incremented before the resume-pc check, so the count also includes arrivals that go on to the
// trampoline and fatal checks because no resume pc is set.
uint64_t g_traps_sentinel_arrivals = 0;
}

namespace {

enum : uint32_t { kRegSp = 29, kRegRa = 31 };

// PSX_FAIL_FAST_UNKNOWN_DISPATCH, read once: on unless its first character is "0".
int s_fail_fast = -1;

// A value of -1 means the variable has not been read yet; psx_traps_reload_env sets it back to -1
// to force a fresh read. An unset variable gives 1. A value such as "0" or "0x" gives 0, while "1"
// or "no" gives 1.
bool fail_fast() {
  if (s_fail_fast < 0) {
    const char* v = getenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    s_fail_fast = (v && v[0] == '0') ? 0 : 1;
  }
  return s_fail_fast != 0;
}

// One slot per distinct (function_address, target) pair. sp, ra and frame come from the first
// record of that pair; count is the total number of records.
struct BailSlot {
  uint32_t function_address;
  uint32_t target;
  uint32_t sp;
  uint32_t ra;
  uint64_t count;
  uint32_t frame;
  uint8_t used;
};
// Open-addressed table; every index is masked with 0x3FF, which fits the 1024 slots.
BailSlot s_bail_ledger[PSX_BAIL_LEDGER_SLOTS];
// Counts filled slots only; a record that finds no free slot within its probe window is not
// counted.
uint32_t s_bail_distinct;
PsxBailFirst s_bail_first;
PsxRaTripwire s_ra_tripwire;

// Truncates the frame counter to 32 bits for the latched records and ledger slots.
uint32_t frame32() { return (uint32_t)s_frame_count; }

// Appends to a fixed buffer, never past its end (the report is cut instead).
struct Report {
  // len never counts the terminator and stays below cap, so buf is always terminated.
  char* buf;
  size_t cap;
  size_t len;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (len + 1 >= cap) return;
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the length it wanted to write. On truncation len is pinned to cap-1; for
    // example, cap 16, len 10 and n 20 give len 15, and the next add returns at once.
    const int n = vsnprintf(buf + len, cap - len, fmt, ap);
    va_end(ap);
    if (n > 0) len = (size_t)n < cap - len ? len + (size_t)n : cap - 1;
  }
};

// Scans RAM word by word and stops after 16 matches. Hits are reported at their KSEG0 address,
// 0x80000000 plus the offset.
void scan_ram(Report& r, uint32_t value) {
  r.add("\n  RAM scan for 0x%08X:\n", value);
  int found = 0;
  const uint32_t size = g_psx_ram_size;
  // The off+4 <= size test keeps the last read inside RAM even when the size is not a multiple of
  // 4.
  for (uint32_t off = 0; off + 4u <= size && found < 16; off += 4u) {
    uint32_t w;
    memcpy(&w, g_psx_ram + off, 4);  // little-endian storage on a little-endian host
    if (w == value) {
      r.add("    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
      ++found;
    }
  }
  if (found == 0) r.add("    (not found in live PSX RAM)\n");
}

// Builds the report in a 16 KiB static buffer: registers, the dispatch history, then RAM scans. It
// prints the report to stderr and halts through trap_crash.
[[noreturn]] void misaligned_target(CPUState* ctx, uint32_t a, uint32_t physical) {
  static char text[16384];
  Report r{text, sizeof text, 0};
  const uint32_t aligned = a & ~3u;
  r.add("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
        "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n"
        "  $v0:          0x%08X\n  $a0:          0x%08X\n  $a1:          0x%08X\n"
        "  $a2:          0x%08X\n  $a3:          0x%08X\n  COP0_EPC:     0x%08X\n"
        "  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
        a, aligned, physical, ctx->pc, ctx->gpr[31], ctx->gpr[25], ctx->gpr[2], ctx->gpr[4],
        ctx->gpr[5], ctx->gpr[6], ctx->gpr[7], ctx->cop0[PSX_COP0_EPC], ctx->cop0[PSX_COP0_SR],
        ctx->cop0[PSX_COP0_CAUSE]);
  const unsigned long long seq = crash_trace_dispatch_seq_get();
  const uint32_t* ring = (const uint32_t*)crash_trace_dispatch_ring_get();
  const uint32_t entries = crash_trace_dispatch_ring_entries();
  // The tail is printed only when the ring size is a power of two, so masking with entries-1 wraps
  // correctly. The tail holds min(seq, 32, entries) entries. For example, seq 100 with 64 entries
  // prints sequences 68 to 99, oldest first, at ring indexes s & 63.
  uint32_t tail = 0;
  if (ring && entries != 0 && (entries & (entries - 1u)) == 0)
    tail = seq < 32u ? (uint32_t)seq : 32u;
  if (tail > entries) tail = entries;
  r.add("\n  dispatch_tail (last %d of %llu):\n", (int)tail, seq);
  for (uint32_t i = 0; i < tail; i++) {
    const uint64_t s = seq - tail + i;
    r.add("    [%3d] 0x%08X\n", (int)i, ring[s & (entries - 1u)]);
  }
  scan_ram(r, a);
  // The second scan runs only when clearing the low two bits changed the address.
  if (aligned != a) scan_ram(r, aligned);
  fputs(text, stderr);
  trap_crash(text);
}

// Trampolines: J, JR rs, LUI/ORI or LUI/ADDIU then JR or a jump table, ADDIU then JR.
// Delay slots are not executed, except the ADDIU of an ADDIU/JR pair.
bool recognise_trampoline(CPUState* ctx, uint32_t a) {
  // On success it sets ctx->pc to the destination and returns true. On failure it returns false
  // with pc and every register untouched.
  const uint32_t w0 = ctx->read_word(a);
  const uint32_t op0 = w0 >> 26;
  // Mask 0xFC00003F keeps the opcode and funct fields; SPECIAL with funct 8 is JR, and rs must
  // match reg.
  auto is_jr = [](uint32_t w, uint32_t reg) {
    return (w & 0xFC00003Fu) == 8u && ((w >> 21) & 31u) == reg;
  };
  // J: the 26-bit field shifted left 2, under the top nibble of a. Example: a 0x80012340 and w0
  // 0x08004000 give 0x80010000.
  if (op0 == 0x02u) {
    ctx->pc = ((w0 << 2) & 0x0FFFFFFFu) | (a & 0xF0000000u);
    return true;
  }
  if ((w0 & 0xFC00003Fu) == 8u) {
    ctx->pc = ctx->gpr[(w0 >> 21) & 31u];
    return true;
  }
  // The mask also requires rs to be 0, so only a real LUI matches.
  if ((w0 & 0xFFE00000u) == 0x3C000000u) {  // LUI X
    const uint32_t x = (w0 >> 16) & 31u;
    const uint32_t w1 = ctx->read_word(a + 4u);
    const uint32_t op1 = w1 >> 26;
    if ((op1 != 0x0Du && op1 != 0x09u) || ((w1 >> 21) & 31u) != x || ((w1 >> 16) & 31u) != x)
      return false;
    const uint32_t hi = w0 << 16;
    // ORI zero-extends and ADDIU sign-extends. With LUI 0x8001 and immediate 0xFFF0, ORI gives
    // 0x8001FFF0 and ADDIU gives 0x8000FFF0.
    const uint32_t c = op1 == 0x0Du ? (hi | (w1 & 0xFFFFu)) : hi + (uint32_t)(int32_t)(int16_t)w1;
    const uint32_t w2 = ctx->read_word(a + 8u);
    if (is_jr(w2, x)) {
      ctx->pc = c;
      return true;
    }
    // Jump table: SLL t,i,2; ADD(U) X,X,t; LW X,off(X); JR X (or NOP, JR X).
    if ((w2 & 0xFFE007FFu) != 0x00000080u) return false;
    const uint32_t t = (w2 >> 11) & 31u;
    const uint32_t i = (w2 >> 16) & 31u;
    const uint32_t w3 = ctx->read_word(a + 12u);
    const uint32_t fn3 = w3 & 0x7FFu;
    // fn3 keeps the shift amount and funct together, so only ADD (0x20) or ADDU (0x21) with shift
    // amount 0 and x = x + t passes.
    if ((w3 >> 26) != 0 || (fn3 != 0x20u && fn3 != 0x21u) || ((w3 >> 21) & 31u) != x ||
        ((w3 >> 16) & 31u) != t || ((w3 >> 11) & 31u) != x)
      return false;
    const uint32_t w4 = ctx->read_word(a + 16u);
    // Opcode 0x23 is LW, which must load x from base x.
    if ((w4 >> 26) != 0x23u || ((w4 >> 21) & 31u) != x || ((w4 >> 16) & 31u) != x) return false;
    uint32_t w5 = ctx->read_word(a + 20u);
    // Allows one NOP between the load and the JR.
    if (w5 == 0) w5 = ctx->read_word(a + 24u);
    if (!is_jr(w5, x)) return false;
    // The load's own offset is honoured, so the entry read is the one the code would read.
    const uint32_t entry = c + 4u * ctx->gpr[i] + (uint32_t)(int32_t)(int16_t)w4;
    ctx->pc = ctx->read_word(entry);
    return true;
  }
  if ((w0 & 0xFFE00000u) == 0x24000000u) {  // ADDIU X, zero, imm
    const uint32_t x = (w0 >> 16) & 31u;
    const uint32_t w1 = ctx->read_word(a + 4u);
    if (!is_jr(w1, x)) return false;
    // With rs 0, ADDIU X then JR X lands on the sign-extended immediate itself.
    ctx->pc = (uint32_t)(int32_t)(int16_t)w0;
    const uint32_t w2 = ctx->read_word(a + 8u);
    // The JR's delay slot is applied only when it is ADDIU y, zero, imm; a write to r0 is dropped.
    if ((w2 & 0xFFE00000u) == 0x24000000u) {
      const uint32_t y = (w2 >> 16) & 31u;
      if (y != 0) ctx->gpr[y] = (uint32_t)(int32_t)(int16_t)w2;
    }
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

void trap_crash(const char* text) {
  if (!text) text = "(no reason)";
  if (FILE* f = fopen("psx_crash.txt", "w")) {
    fprintf(f, "%s\n", text);
    fclose(f);
  }
  psx_fatal_halt(text);
}

int psx_syscall(CPUState* ctx) {
  uint32_t* sr = &ctx->cop0[PSX_COP0_SR];
  // a0 selects the call. Calls 1 to 3 are handled on the host; any other value enters the guest
  // exception vector.
  switch (ctx->gpr[4]) {
    case 1:  // EnterCriticalSection
      // v0 receives the previous SR bit 0 before that bit is cleared.
      ctx->gpr[2] = *sr & 1u;
      *sr &= ~1u;
      g_pc0_reason = 3;
      ctx->pc = 0;
      return 0;
    case 2:  // ExitCriticalSection
      *sr |= 0x401u;
      g_pc0_reason = 3;
      ctx->pc = 0;
      return 0;
    case 3:  // ChangeThread
      return psx_sched_change_thread(ctx);
    default:
      break;
  }
  // A zero word at the RAM vector means no handler is installed, so any other syscall halts.
  if (ctx->read_word(0x80000080u) == 0) {
    char msg[96];
    snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", ctx->gpr[4], ctx->pc);
    trap_crash(msg);
  }
  uint32_t* cause = &ctx->cop0[PSX_COP0_CAUSE];
  *cause = (*cause & ~0x7Cu) | 0x20u;
  ctx->cop0[PSX_COP0_EPC] = ctx->pc;
  *sr = ((*sr << 2) & 0x3Fu) | (*sr & ~0x3Fu);
  // SR bit 22 selects the ROM vector over the RAM one.
  psx_dispatch(ctx, (*sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u);
  return 1;
}

void psx_break(CPUState*, uint32_t code, uint32_t pc) {
  char msg[64];
  snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
  trap_crash(msg);
}

void psx_arith_overflow(CPUState* ctx) {
  char msg[48];
  snprintf(msg, sizeof msg, "OVERFLOW @ PC=0x%08X", ctx->pc);
  trap_crash(msg);
}

void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc) {
  char text[1024];
  Report r{text, sizeof text, 0};
  r.add("ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
        "  Callback table at 0x800DFEE0:",
        address, pc, ctx->gpr[31], ctx->gpr[2], ctx->gpr[4], ctx->gpr[25], 1);
  // Appends eleven words starting at 0x800DFEE0; the 1024-byte buffer cuts the report if it
  // overflows.
  for (int i = 0; i < 11; i++) r.add(" [%d]=0x%08X", i, ctx->read_word(0x800DFEE0u + 4u * i));
  r.add("\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", ctx->read_word(0x800DFF0Cu),
        ctx->gpr[16], ctx->gpr[17], ctx->gpr[18]);
  trap_crash(text);
}

// The checks run in a fixed order: sentinel, zero target, physical 0xE10, misaligned target,
// trampoline. Only transfers that pass all of them are recorded.
void psx_unknown_dispatch(CPUState* ctx, uint32_t a, uint32_t physical) {
  if (a == PSX_EXCEPTION_SENTINEL) {
    if (psx_get_in_exception()) {
      ctx->pc = 0;
      psx_exception_longjmp();
      return;
    }
    ++g_traps_sentinel_arrivals;
    // If no resume pc is set, the sentinel falls through to the remaining checks like any other
    // address.
    if (g_psx_async_rfe_resume_pc != 0) {
      ctx->pc = g_psx_async_rfe_resume_pc;
      return;
    }
  } else if (a == 0) {
    g_pc0_reason = 4;
    ctx->pc = 0;
    return;
  }
  // Returns with pc 0 without setting g_pc0_reason or recording anything.
  if (physical == 0xE10u) {
    ctx->pc = 0;
    return;
  }
  // Does not return; misaligned targets are never matched as trampolines.
  if (a & 3u) misaligned_target(ctx, a, physical);
  if (recognise_trampoline(ctx, a)) return;

  psx_unknown_dispatch_record(a, physical, ctx->gpr[31], ctx->gpr[4], ctx->gpr[5]);
  if (fail_fast()) {
    psx_crash_trace_dump("fail_fast_unknown_dispatch");
    char msg[512];
    snprintf(msg, sizeof msg,
             "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X "
             "\xE2\x80\x94 see psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS "
             "ROM, seed it \xE2\x80\x94 recompiler/seeds/ \xE2\x80\x94 and regen; "
             "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
             a, physical, ctx->gpr[31], ctx->gpr[4], ctx->gpr[5]);
    trap_crash(msg);
  }
  // Survive path: the transfer is already recorded and the caller sees pc 0 with reason 4.
  g_pc0_reason = 4;
  ctx->pc = 0;
}

void psx_traps_reload_env(void) { s_fail_fast = -1; }

// ---- Bail ledger ----

void psx_bail_record(uint32_t function_address, uint32_t sp, uint32_t target, uint32_t ra) {
  // Only the first record after a reset is latched.
  if (!s_bail_first.latched) {
    s_bail_first = PsxBailFirst{function_address, target, sp, ra, frame32(),
                                (uint8_t)(psx_get_in_exception() != 0), 1};
  }
  // Hashes the pair into 0 to 1023 and then probes up to 16 consecutive slots. Example:
  // function_address 1 and target 0 give home 433.
  const uint32_t home = ((function_address * 433u) ^ (target * 567u)) & 0x3FFu;
  for (uint32_t k = 0; k < 16; k++) {
    BailSlot& s = s_bail_ledger[(home + k) & 0x3FFu];
    if (s.used && s.function_address == function_address && s.target == target) {
      ++s.count;
      return;
    }
    if (!s.used) {
      s = BailSlot{function_address, target, sp, ra, 1, frame32(), 1};
      ++s_bail_distinct;
      return;
    }
  }
  // When all 16 probed slots hold other pairs, the count is added to the home slot's existing
  // pair.
  ++s_bail_ledger[home].count;
}

void psx_bail_ledger_top(uint32_t* function_address, uint32_t* target, uint32_t* sp,
                         uint32_t* ra, uint64_t* count, uint32_t* distinct) {
  const BailSlot* best = nullptr;
  for (const BailSlot& s : s_bail_ledger)
    if (s.used && (!best || s.count > best->count)) best = &s;
  const BailSlot none{};
  if (!best) best = &none;
  if (function_address) *function_address = best->function_address;
  if (target) *target = best->target;
  if (sp) *sp = best->sp;
  if (ra) *ra = best->ra;
  if (count) *count = best->count;
  if (distinct) *distinct = s_bail_distinct;
}

void psx_bail_first_get(PsxBailFirst* out) {
  if (out) *out = s_bail_first;
}

void psx_bail_ledger_reset(void) {
  memset(s_bail_ledger, 0, sizeof s_bail_ledger);
  s_bail_distinct = 0;
  // Clearing the latch lets the next record latch again; the RA tripwire is left as it is.
  s_bail_first = PsxBailFirst{};
}

// ---- RA tripwire ----

void psx_ra_tripwire(CPUState* ctx, uint32_t previous_ra, uint32_t pc, uint32_t site) {
  // Latches only on a transition of ra to exactly 1; once latched it never updates, since nothing
  // here clears it.
  if (s_ra_tripwire.latched || !ctx || ctx->gpr[kRegRa] != 1u || previous_ra == 1u) return;
  s_ra_tripwire = PsxRaTripwire{site, pc, previous_ra, frame32(), ctx->gpr[kRegSp],
                                (uint8_t)(psx_get_in_exception() != 0), 1};
}

void psx_ra_tripwire_get(PsxRaTripwire* out) {
  if (out) *out = s_ra_tripwire;
}

uint32_t traps_parity_rw(CPUState* ctx, uint32_t address) { return ctx->read_word(address); }

}  // extern "C"
