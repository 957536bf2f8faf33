// Interpreter dispatch, run loop and hand-over for code without valid generated code: code
// loaded or changed in RAM, diverged game text, the shell window after the game started and
// unblessed kernel code.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// What executes now.
enum {
  PSX_EXEC_GENERATED = 0,
  PSX_EXEC_INTERP = 1,
  PSX_EXEC_OVERLAY = 2,
  PSX_EXEC_GENERATED_FROM_INTERP = 3,
  PSX_EXEC_GP0 = 4,
};
extern int32_t g_exec_phase;
// 1 while the interpreter runs (saved and restored around each entry).
extern int32_t g_dirty_interp_active;
// Hand-overs from interpreted code into generated code now on the host stack.
extern int32_t g_mixed_depth;

// Pump sites published in g_cosim_dirty_pump_site while the interpreter checks interrupts.
enum {
  PSX_PUMP_TRANSFER = 1,
  PSX_PUMP_EXPECTED_RETURN = 2,
  PSX_PUMP_SEQUENTIAL_EXIT = 3,
  PSX_PUMP_GUARD = 4,
  PSX_PUMP_CALL_RETURN = 5,
  PSX_PUMP_AMBIENT = 6,
  PSX_PUMP_PRECISE_SLICE = 7,
};
// Resume pc and site of the interpreter's interrupt check in progress (0 = none); read by
// exception delivery.
extern uint32_t g_dirty_safe_resume_pc;
extern uint32_t g_cosim_dirty_pump_site;

#define PSX_INTERP_GUARD_STEPS 1000000u
#define PSX_INTERP_POLL_INSNS 4096u

// Span failure reasons.
enum {
  PSX_SPAN_PC_ZERO = 1,
  PSX_SPAN_LEFT = 2,
  PSX_SPAN_BAIL = 3,
  PSX_SPAN_BUDGET = 4,
  PSX_SPAN_NOT_INTERPRETABLE = 5,
  PSX_SPAN_REFUSED = 6,
  PSX_SPAN_CALLEE_ELSEWHERE = 7,
};
typedef struct DirtyRamSpanFailure {
  uint32_t reason;
  uint32_t pc;         // where it stopped
  uint32_t start;
  uint32_t end;
  uint32_t ra;         // return address at the stop
  uint32_t callee_pc;  // pc left by a callee
  uint64_t insns;      // instructions interpreted since the start
} DirtyRamSpanFailure;

// Statistics.
extern uint64_t g_dirty_ram_insns_run;  // every interpreted instruction, all paths
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_async_rfe_fire_count;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_sentinel_reach_traps;
extern uint64_t g_sentinel_reach_async;
extern uint64_t g_pczero_count;
extern uint64_t dirty_ram_irq_ambient_mark;
extern uint32_t dirty_ram_entry_poll_counter;
extern uint32_t dirty_ram_continue_pc;

// Interprets guest code at `address` until it leaves interpretable code, reaches return_pc
// (0 = none) or yields; 1 when it ran something (ctx->pc then holds where execution goes on,
// 0 meaning the caller's dispatch chain ends), 0 when the address is not interpretable.
int32_t dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t return_pc);
// Runs guest code from start until it reaches end, interpreting [start, end) and calling out
// through the dispatcher for calls that leave it; 1 on success, 0 with the failure recorded.
int32_t dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t end, uint64_t budget);
void dirty_ram_span_get(uint32_t* start, uint32_t* end);
void dirty_ram_span_set(uint32_t start, uint32_t end);
void dirty_ram_span_last_failure(DirtyRamSpanFailure* out);

// Boundary interrupt check at pc; 1 when the guest must not simply continue at pc.
int32_t dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, uint32_t site);
// Re-bases the interpreter's interrupt-poll bookkeeping (after a state load).
void dirty_ram_irq_ambient_resync_after_restore(void);
int32_t dirty_ram_interp_is_active(void);
int32_t psx_exec_phase(void);
// Maximum dispatch depth (PSX_RECURSION_LIMIT, read once; default 256, at least 32).
int32_t dirty_ram_recursion_limit_get(void);
// 1 when the word is an instruction of the interpreter's set.
int32_t dirty_ram_word_looks_decodable(uint32_t word);

// Hand-over to generated code: 0 when the generated code for target is not valid, else what
// the game dispatch returned.
int32_t interp_enter_compiled(CPUState* ctx, uint32_t target);
// After a call: 0 when the callee kept the contract (returned to ret with the caller's sp),
// 1 when a non-local return (bail) now propagates.
int32_t psx_call_contract(CPUState* ctx, uint32_t ret, uint32_t sp_at_call);
// Boundary check at the return address of a finished call; 0 with *next = ret to continue
// sequentially, 1 when an exception was entered or a bail is pending.
int32_t dirty_ram_finish_call_return(CPUState* ctx, uint32_t ret, uint32_t* next);
// A call that leaves interpretable code, made through the dispatcher.
int32_t dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t ret, uint32_t* next);
// A target in dirty RAM above 0xFFFF.
int32_t is_local_dirty_target(uint32_t target);
// The call hand-over of an interpreted JAL (is_jalr 0) or JALR at call_pc, after its delay
// slot: 0 with *next when execution continues sequentially at the return address, 1 when
// ctx->pc holds the next pc.
int32_t dirty_ram_call_handover(CPUState* ctx, uint32_t call_pc, uint32_t target, uint32_t ret,
                                int32_t is_jalr, uint32_t* next);

// Instruction-log marker (sequence, pc, target, frame, tag - 56), unless the log is frozen.
void dirty_ram_log_marker(uint32_t pc, uint32_t target, uint32_t tag);
extern int32_t g_insn_log_frozen;
extern uint32_t g_insn_freeze_addr;  // set by the debug server
extern uint32_t g_insn_freeze_nth;

// Entry profile, one entry per dispatched address.
#define PSX_INTERP_PC_TABLE_ENTRIES 262144u
typedef struct DirtyRamPcEntry {
  uint32_t pc;  // physical, 0 = free
  uint64_t entries;
  uint64_t insns;          // instructions run from fresh entries here
  uint64_t fresh_entries;  // entries that did not continue a stopped run
  uint32_t resident_crc;   // from the overlay loader
  uint32_t resident_aux;
  uint32_t last_fresh_ra;
} DirtyRamPcEntry;
const DirtyRamPcEntry* dirty_ram_pc_table_find(uint32_t address);

// Words at which the interpreter was entered, overall and per segment (KUSEG, KSEG0, KSEG1).
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536];
// Clears a RAM page's slice of the executed and entered word bitmaps and its executed-page
// bit (the page was written).
void dirty_ram_exec_clear_page(uint32_t page);
// Clears every executed and entered bitmap (machine reset).
void dirty_ram_exec_bitmaps_reset(void);

// First exit with pc 0.
typedef struct DirtyRamPcZero {
  int32_t latched;
  uint32_t entry;
  uint32_t ra;
  uint32_t in_exception;
  uint32_t async_rfe_pc;
  uint32_t safe_resume_pc;
} DirtyRamPcZero;
extern DirtyRamPcZero g_pczero_latched;

// Last abort seen by the run loop.
typedef struct DirtyRamLastUnsupported {
  uint32_t entry_pc;
  uint32_t entry_ra;
  uint32_t entry_sp;
  uint64_t insns_before;
  uint32_t pc;
  uint32_t word;
  const char* reason;
} DirtyRamLastUnsupported;
extern DirtyRamLastUnsupported g_dirty_ram_last_unsupported;

// Call/return watch of interpreted JALR calls whose calling pc lies in [lo, hi).
#define PSX_CALLRET_RING_ENTRIES 64u
typedef struct CallRetRecord {
  uint64_t cycle;
  uint32_t frame, call_pc, target, sp, ra, s0, s3;
  uint32_t outcome, end_pc, end_ra, end_sp, end_s0, end_s3, end_r2;
  uint32_t bail, rfe_escape_pending, escape_reason, in_exception;
  uint64_t static_hits_growth, blocks_growth, freeze_checks_growth;
  uint32_t func_addr;
  uint64_t static_hits_at_call, blocks_at_call, freeze_checks_at_call;
} CallRetRecord;
extern CallRetRecord g_callret_ring[PSX_CALLRET_RING_ENTRIES];
extern uint32_t g_callret_lo;
extern uint32_t g_callret_hi;
int32_t callret_armed(void);
int32_t callret_begin(CPUState* ctx, uint32_t call_pc, uint32_t target);
void callret_end(int32_t slot, CPUState* ctx, uint32_t outcome);

#ifdef __cplusplus
}
#endif
