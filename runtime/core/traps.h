// Traps and fatal guest faults: the MIPS traps generated code cannot handle inline, transfers
// to addresses without code, the common fatal path ("psx_crash.txt"), and the bail ledger.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_BAIL_LEDGER_SLOTS 1024u

// Writes text and a newline to "psx_crash.txt" in the working directory (skipped when it
// cannot be opened), then halts through the program-wide fatal path.
__attribute__((noreturn)) void trap_crash(const char* text);

// SYSCALL; generated code stores the instruction's address in pc first. 0: continue after the
// instruction; non-zero: leave the function (pc holds where execution continues).
int psx_syscall(CPUState* ctx);
__attribute__((noreturn)) void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
__attribute__((noreturn)) void psx_arith_overflow(CPUState* ctx);
__attribute__((noreturn)) void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc);
// A transfer to an address nothing handles: recognised trampolines continue, the rest halts
// (or, with PSX_FAIL_FAST_UNKNOWN_DISPATCH=0, returns with pc 0).
void psx_unknown_dispatch(CPUState* ctx, uint32_t address, uint32_t physical);
// Re-reads PSX_FAIL_FAST_UNKNOWN_DISPATCH at the next unknown dispatch.
void psx_traps_reload_env(void);

// Resume PC of an asynchronous RFE, published by the interpreter; 0 = none.
extern uint32_t g_psx_async_rfe_resume_pc;
// Arrivals at the exception sentinel outside an exception.
extern uint64_t g_traps_sentinel_arrivals;

// ---- Bail ledger (diagnostic) ----
typedef struct PsxBailFirst {
  uint32_t function_address;
  uint32_t target;
  uint32_t sp;
  uint32_t ra;
  uint32_t frame;
  uint8_t in_exception;
  uint8_t latched;
} PsxBailFirst;

// Called by the dispatch trace each time a bail was flattened.
void psx_bail_record(uint32_t function_address, uint32_t sp, uint32_t target, uint32_t ra);
// The most frequent entry (the first of equal counts) and the number of distinct entries;
// null outputs are skipped. Outputs are 0 while the ledger is empty.
void psx_bail_ledger_top(uint32_t* function_address, uint32_t* target, uint32_t* sp,
                         uint32_t* ra, uint64_t* count, uint32_t* distinct);
void psx_bail_first_get(PsxBailFirst* out);
void psx_bail_ledger_reset(void);

// ---- RA tripwire (diagnostic; latched the first time ra becomes 1) ----
typedef struct PsxRaTripwire {
  uint32_t site;
  uint32_t pc;
  uint32_t previous_ra;
  uint32_t frame;
  uint32_t sp;
  uint8_t in_exception;
  uint8_t latched;
} PsxRaTripwire;
void psx_ra_tripwire(CPUState* ctx, uint32_t previous_ra, uint32_t pc, uint32_t site);
void psx_ra_tripwire_get(PsxRaTripwire* out);

// Word reader handed to the parity trace.
uint32_t traps_parity_rw(CPUState* ctx, uint32_t address);

#ifdef __cplusplus
}
#endif
