/* The runtime interface that generated code calls and the records of the generated tables.
   Included only by the code generator's output (C); the runtime's own headers declare the
   same names for its side. */
#ifndef PSX_GENERATED_RUNTIME_H
#define PSX_GENERATED_RUNTIME_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
/* The table records are the runtime's own, in every build. */
#include "runtime/core/generated_tables.h"

/* With the runtime's headers at hand (and PSX_GENERATED_OWN_DECLARATIONS not defined, as the
   generator's own tests define it), generated code includes them, so the compiler checks the
   declarations below against the runtime's. */
#if !defined(PSX_GENERATED_OWN_DECLARATIONS) && defined(__has_include)
#if __has_include("runtime/core/cycles.h")
#include "runtime/core/cycles.h"
#endif
#if __has_include("runtime/core/load_timing.h")
#include "runtime/core/load_timing.h"
#endif
#if __has_include("runtime/core/latency.h")
#include "runtime/core/latency.h"
#endif
#if __has_include("runtime/core/icache.h")
#include "runtime/core/icache.h"
#endif
#if __has_include("runtime/core/traps.h")
#include "runtime/core/traps.h"
#endif
#if __has_include("runtime/core/exceptions.h")
#include "runtime/core/exceptions.h"
#endif
#if __has_include("runtime/core/game_dispatch.h")
#include "runtime/core/game_dispatch.h"
#endif
#if __has_include("runtime/core/dispatch.h")
#include "runtime/core/dispatch.h"
#endif
#if __has_include("runtime/core/precise_slice.h")
#include "runtime/core/precise_slice.h"
#endif
#if __has_include("runtime/core/gte.h")
#include "runtime/core/gte.h"
#endif
#if __has_include("runtime/core/gte_enhance.h")
#include "runtime/core/gte_enhance.h"
#endif
#if __has_include("runtime/core/interp_exec.h")
#include "runtime/core/interp_exec.h"
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif


extern int g_psx_cps_mode;

/* ---- runtime state read or written by generated code ------------------------------------ */
extern int g_psx_cyc_bb_defer;
extern uint32_t g_psx_last_fn_entry;
extern int32_t g_psx_precise_slice;
extern uint32_t g_debug_last_store_pc;

/* ---- runtime calls ----------------------------------------------------------------------- */
void psx_cyc_batch_flush(void);
void psx_cyc_step(CPUState* ctx, uint32_t regmask);
void psx_cyc_charge(uint32_t n);
int psx_check_interrupts_at(CPUState* ctx, uint32_t pc);
void psx_icache_fetch(CPUState* ctx, uint32_t pc);
int32_t psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t instruction_count,
                             int32_t force);

uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask);
uint16_t psx_cyc_load_half(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask);
uint8_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask);
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr);

void psx_muldiv_set(CPUState* ctx, uint32_t latency);
void psx_muldiv_stall(CPUState* ctx);
uint32_t psx_mult_latency_s(uint32_t x);
uint32_t psx_mult_latency_u(uint32_t x);
void psx_gte_read(CPUState* ctx, uint32_t rt);
void psx_gte_stall(CPUState* ctx);

uint32_t gte_read_data(CPUState* ctx, uint32_t index);
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t index);
void gte_write_data(CPUState* ctx, uint32_t index, uint32_t value);
void gte_write_ctrl(CPUState* ctx, uint32_t index, uint32_t value);
void gte_execute(CPUState* ctx, uint32_t command);
void gte_precision_store_word(uint32_t address, uint32_t index);

int psx_game_text_native_ok(uint32_t address);
int psx_syscall(CPUState* ctx);
void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState* ctx);
void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc);
void psx_unknown_dispatch(CPUState* ctx, uint32_t address, uint32_t physical);
void psx_rfe_mark_escape(void);
void psx_restore_state_escape(void);
int psx_dispatch_impl(CPUState* ctx, uint32_t address, uint32_t return_address);

/* ---- small routines of the generated code ------------------------------------------------ */
/* Unaligned word accesses merge whole words, little-endian. */
static inline uint32_t psx_gen_lwl(uint32_t reg, uint32_t mem, uint32_t addr)
{
  const uint32_t k = addr & 3u;
  return (reg & (0x00FFFFFFu >> (k * 8u))) | (mem << ((3u - k) * 8u));
}

static inline uint32_t psx_gen_lwr(uint32_t reg, uint32_t mem, uint32_t addr)
{
  const uint32_t k = addr & 3u;
  return (reg & ~(0xFFFFFFFFu >> (k * 8u))) | (mem >> (k * 8u));
}

static inline uint32_t psx_gen_swl(uint32_t mem, uint32_t reg, uint32_t addr)
{
  const uint32_t k = addr & 3u;
  return (mem & ~(0xFFFFFFFFu >> ((3u - k) * 8u))) | (reg >> ((3u - k) * 8u));
}

static inline uint32_t psx_gen_swr(uint32_t mem, uint32_t reg, uint32_t addr)
{
  const uint32_t k = addr & 3u;
  return (mem & ~(0xFFFFFFFFu << (k * 8u))) | (reg << (k * 8u));
}

/* DIV and DIVU with the R3000's results for a zero divisor and for 0x80000000 / -1. */
static inline void psx_gen_div(CPUState* ctx, uint32_t n, uint32_t d)
{
  if (d == 0) {
    ctx->hi = n;
    ctx->lo = (n & 0x80000000u) ? 1u : 0xFFFFFFFFu;
  } else if (n == 0x80000000u && d == 0xFFFFFFFFu) {
    ctx->hi = 0;
    ctx->lo = 0x80000000u;
  } else {
    const int32_t sn = (int32_t)n, sd = (int32_t)d;
    ctx->lo = (uint32_t)(sn / sd);
    ctx->hi = (uint32_t)(sn % sd);
  }
}

static inline void psx_gen_divu(CPUState* ctx, uint32_t n, uint32_t d)
{
  if (d == 0) {
    ctx->hi = n;
    ctx->lo = 0xFFFFFFFFu;
  } else {
    ctx->lo = n / d;
    ctx->hi = n % d;
  }
}

#ifdef __cplusplus
}
#endif

#endif
