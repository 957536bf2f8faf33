// Guest address dispatch: the loop that follows the pc every step leaves, and the resolution
// of non-local returns (bails) across nested host calls.
#include "runtime/core/dispatch.h"

#include "debug/diag.h"
#include "debug/fntrace.h"
#include "frontend/frontend_services.h"
#include "mods/mod_runtime.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/code_tracking.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/core/generated_tables.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/icache.h"
#include "runtime/core/interp.h"
#include "runtime/core/memory.h"
#include "runtime/core/traps.h"

extern "C" {
int g_psx_dispatch_depth = 0;
int g_psx_call_bail = 0;
uint64_t g_psx_bail_first = 0;
uint64_t g_psx_bail_flattened = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_dispatch_static_hits = 0;
uint32_t g_debug_current_func_addr = 0;
}

namespace {

// Windows of the built-in BIOS image: the kernel code copied to RAM, and the shell that runs
// from RAM but is listed at its ROM address.
constexpr uint32_t kKernelRamLo = 0x500u;
constexpr uint32_t kKernelLen = 0x46A0u;
constexpr uint32_t kKernelRomLo = 0x1FC1E4D4u;
constexpr uint32_t kShellRamLo = 0x30000u;
constexpr uint32_t kShellLen = 0x13D44u;
constexpr uint32_t kShellRomLo = 0x1FC0A500u;
constexpr uint32_t kShellRamToRom = kShellRomLo - kShellRamLo;  // 0x1FBDA500
constexpr uint32_t kShellRomToKseg0 = 0x80000000u + kShellRamLo - kShellRomLo;  // 0x60425B00

inline bool in_shell_ram(uint32_t phys) { return phys - kShellRamLo < kShellLen; }

inline bool in_scratchpad(uint32_t a) { return a - 0x1F800000u < PSX_SCRATCHPAD_BYTES; }

inline void charge_insn(CPUState* ctx, uint32_t pc, uint32_t regmask) {
  psx_icache_fetch(ctx, pc);
  psx_cyc_step(ctx, regmask);
}

inline uint32_t sext16(uint32_t w) { return (uint32_t)(int32_t)(int16_t)(w & 0xFFFFu); }

// The A0/B0/C0 vector stubs: LUI t0; ADDIU t0,t0; JR t0; NOP or ADDIU t0,zero; JR t0; NOP.
bool run_vector_stub(CPUState* ctx, uint32_t a, uint32_t phys) {
  const uint32_t w0 = ctx->read_word(phys);
  const uint32_t w1 = ctx->read_word(phys + 4u);
  const uint32_t w2 = ctx->read_word(phys + 8u);
  const uint32_t w3 = ctx->read_word(phys + 12u);
  uint32_t target;
  if ((w0 & 0xFFFF0000u) == 0x3C080000u && (w1 >> 16) == 0x2508u && w2 == 0x01000008u &&
      w3 == 0) {
    target = (w0 << 16) + sext16(w1);
    charge_insn(ctx, a, 0x100u);
    charge_insn(ctx, a + 4u, 0x100u);
    charge_insn(ctx, a + 8u, 0x101u);
    charge_insn(ctx, a + 12u, 0x001u);
  } else if ((w0 & 0xFFFF0000u) == 0x24080000u && w1 == 0x01000008u && w2 == 0 && w3 == 0) {
    target = sext16(w0);
    charge_insn(ctx, a, 0x101u);
    charge_insn(ctx, a + 4u, 0x101u);
    charge_insn(ctx, a + 8u, 0x001u);
  } else {
    return false;
  }
  ctx->gpr[8] = target;
  ctx->pc = target;
  return true;
}

uint32_t normalise(uint32_t a) {
  uint32_t p = a & 0x1FFFFFFFu;
  if (p < 0x800000u) p &= g_psx_ram_mask;
  if (p - kKernelRomLo < kKernelLen) return p - kKernelRomLo + kKernelRamLo;
  if (in_shell_ram(p)) return p + kShellRamToRom;
  return p;
}

// Row of dispatch_table for the address, or null. Signed indices, so hi = mid - 1 cannot
// wrap below the first row.
const PsxBiosDispatchEntry* find_bios_row(uint32_t address) {
  int32_t lo = 0;
  int32_t hi = PSX_BIOS_DISPATCH_ROWS - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const uint32_t e = dispatch_table[mid].address;
    if (e == address) return &dispatch_table[mid];
    if (e < address) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

// Runs the compiled BIOS function for the normalised address; false for a miss (no row, or
// kernel code in RAM that no longer matches the ROM).
bool run_bios_row(CPUState* ctx, uint32_t a, uint32_t normalised) {
  const PsxBiosDispatchEntry* row = find_bios_row(normalised);
  if (!row || !row->fn) return false;
  uint32_t canonical = 0;
  if (normalised - kKernelRamLo < kKernelLen) {
    if (!psx_kernel_bless_dispatchable(normalised)) return false;
    canonical = normalised;
  } else if (normalised - kShellRomLo < kShellLen) {
    canonical = normalised + kShellRomToKseg0;
  } else if (normalised - 0x1FC00000u < PSX_BIOS_ROM_BYTES) {
    canonical = normalised | 0xA0000000u;
  }
  g_debug_current_func_addr = normalised;
  debug_server_trace_dispatch(normalised);
  if (canonical != 0 && (canonical >> 29) != (a >> 29))
    psx_segment_miss_record_kind(a, canonical, ctx->gpr[31], ctx->gpr[29],
                                 (uint32_t)s_frame_count, 1);
  row->fn(ctx);
  ++g_dispatch_static_hits;
  return true;
}

// Game and shell addresses whose RAM the interpreter side serves.
bool route_to_interpreter(uint32_t a, uint32_t phys) {
  const bool in_text = psx_game_address_in_text(a) != 0;
  if (in_shell_ram(phys) &&
      (fntrace_is_game_started() || (in_text && dirty_ram_text_native_ok(phys))))
    return true;
  return in_text && dirty_ram_is_dirty(phys);
}

// End of an activation: the top level gets its interrupt check at the return address.
void finish(CPUState* ctx, int outer, uint32_t ret) {
  ctx->pc = 0;
  --g_psx_dispatch_depth;
  if (outer != 0) return;
  psx_check_interrupts_at(ctx, ret);
  if (ctx->pc == ret) ctx->pc = 0;
}

}  // namespace

extern "C" {

void psx_dispatch(CPUState* ctx, uint32_t address) {
  if (psx_bios_active && psx_bios_active->dispatch) psx_bios_active->dispatch(ctx, address);
}

void psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t return_address) {
  if (psx_bios_active && psx_bios_active->dispatch_call)
    psx_bios_active->dispatch_call(ctx, address, return_address);
}

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_SENTINEL; }

int psx_dispatch_impl(CPUState* ctx, uint32_t address, uint32_t ret) {
  const int outer = g_psx_dispatch_depth;
  const uint32_t sp0 = ctx->gpr[29];
  ++g_psx_dispatch_depth;
  uint32_t a = address;
  for (;;) {
    fntrace_record(ctx, a);
    ctx->pc = 0;
    int handled = 0;
    const uint32_t phys = a & 0x1FFFFFFFu;
    if (g_psx_mod_guest_functions) handled = psx_mod_dispatch_guest_function(ctx, a);
    if (!handled && psx_bios_hle_hook && psx_bios_hle_hook(ctx, phys)) {
      ctx->pc = ctx->gpr[31];
      handled = 1;
    }
    if (!handled && (phys == 0xA0u || phys == 0xB0u || phys == 0xC0u))
      handled = run_vector_stub(ctx, a, phys);
    if (!handled && route_to_interpreter(a, phys)) handled = dirty_ram_dispatch(ctx, a, ret);
    const uint32_t normalised = normalise(a);
    if (!handled && !run_bios_row(ctx, a, normalised)) {
      if (!dirty_ram_dispatch(ctx, a, ret)) psx_unknown_dispatch(ctx, a, normalised);
    }
    psx_rfe_escape_check(ctx);

    const uint32_t pc = ctx->pc;
    if (g_psx_call_bail) {
      if (ret != 0 && pc == ret && ctx->gpr[29] == sp0) {
        g_psx_call_bail = 0;
        ++g_psx_bail_resolved;
        finish(ctx, outer, ret);
        return 0;
      }
      if (outer != 0) {
        --g_psx_dispatch_depth;
        return 0;
      }
      g_psx_call_bail = 0;
      ++g_psx_bail_flattened;
      a = pc;
      continue;
    }
    if (pc == 0) {
      if (ret == 0) {
        --g_psx_dispatch_depth;
        if (outer == 0) psx_check_interrupts(ctx);
        return 0;
      }
      if (ctx->gpr[29] == sp0 && ctx->gpr[31] == ret) {
        --g_psx_dispatch_depth;
        if (outer == 0) {
          psx_check_interrupts_at(ctx, ret);
          if (ctx->pc == ret) ctx->pc = 0;
        }
        return 0;
      }
      // The guest returned somewhere else: unwind to the top level, which continues there.
      g_psx_call_bail = 1;
      ++g_psx_bail_first;
      ctx->pc = ctx->gpr[31];
      if (outer != 0) {
        --g_psx_dispatch_depth;
        return 0;
      }
      g_psx_call_bail = 0;
      ++g_psx_bail_flattened;
      a = ctx->gpr[31];
      continue;
    }
    if (pc != ret) {
      a = pc;
      continue;
    }
    const uint32_t sp = ctx->gpr[29];
    if (sp == sp0 || (ctx->gpr[31] == ret && in_scratchpad(sp0) != in_scratchpad(sp))) {
      finish(ctx, outer, ret);
      return 0;
    }
    a = ret;  // the return address runs as a continuation of some other frame
  }
}

// ---- Debugger interpreter entry points (inert) ----

void interp_init(void) {}
int interp_step(CPUState*) { return 0; }
int interp_run(CPUState*, uint32_t) { return 0; }
int interp_hit_breakpoint(uint32_t) { return 0; }
int interp_break_add(uint32_t) { return -1; }
int interp_break_remove(uint32_t) { return 0; }
void interp_break_clear_all(void) {}
void interp_trace_enable(int) {}
int interp_trace_count(void) { return 0; }
int interp_trace_get(int, uint32_t*) { return 0; }

}  // extern "C"
