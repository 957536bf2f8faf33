// Interrupt check point and exception delivery. The check point is the machine's one safe
// point: cycles are committed, devices serviced, the savestate/rewind/netplay polls run,
// deferred thread switches are taken and a pending interrupt becomes a guest exception.
// Delivery is a nested dispatch of the exception vector under a jump buffer of its own; the
// handler leaves it by RFE, a kernel restore-state return or a thread reload.
#pragma once
#include <setjmp.h>
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PsxFiber;

// ---- The check point ----
// The check point; its result carries no meaning.
int psx_check_interrupts(CPUState* ctx);
// Check with `pc` as the compiled resume PC (restored afterwards).
int psx_check_interrupts_at(CPUState* ctx, uint32_t pc);
// As psx_check_interrupts_at, skipped when the last check was at this cycle and PC.
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
// The last check happened at the current cycle and at pc (low 29 bits compared).
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
// Whether the next check would deliver (or run a deferred switch); no side effects.
int psx_interrupt_delivery_needed(CPUState* ctx);

// ---- Resume latches ----
// For a non-zero word-aligned pc: the last check PC and the compiled resume PC become pc.
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
// Both PCs 0, last check cycle none.
void psx_irq_clear_resume_latches(void);
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);  // UINT64_MAX = none

// ---- Leaving an exception level ----
// At RFE (generated code): inside an exception, marks the escape the dispatcher then takes.
void psx_rfe_mark_escape(void);
// After every dispatch step: takes a pending RFE escape by long jump to the exception level.
void psx_rfe_escape_check(CPUState* ctx);
// At the kernel's restore-state returns (generated code): leaves the level with 2.
void psx_restore_state_escape(void);
// Leaves the current exception level with 1; a fiber that does not own the level hands the
// jump to the owner. Returns only when no level exists (or after the hand-over resumes).
void psx_exception_longjmp(void);
// Called by a fiber that runs again: takes a jump another fiber handed over, when this
// fiber owns the level. Returns when there is none.
void psx_exception_take_pending_longjmp(void);

// Exception level state (read by the interpreter, the scheduler and diagnostics).
extern jmp_buf exception_jmpbuf;
extern uint64_t g_exc_setjmp_epoch;
extern struct PsxFiber* g_exception_owner_fiber;
extern int g_pending_exception_longjmp;
extern int g_rfe_escape_pending;
// 0 none, 1 RFE, 2 kernel restore-state or thread reload, 3 resumed through the sentinel.
extern uint32_t g_exc_escape_reason;
extern uint32_t g_exception_real_epc;

// Delivery states, as recorded in the event ring.
enum {
  PSX_EXC_STATE_IDLE = 0,
  PSX_EXC_STATE_DELIVERED = 256,
  PSX_EXC_STATE_NESTED = 513,
  PSX_EXC_STATE_HELD_OFF = 514,
  PSX_EXC_STATE_IEC_CLEAR = 515,
  PSX_EXC_STATE_NOT_ENABLED = 516,
};
uint16_t psx_exception_delivery_state(void);
// Exception nesting depth (0 outside any handler).
int psx_exception_depth(void);
// No delivery before this cycle (0 = none).
uint64_t psx_exception_holdoff_cycle(void);
// A deferred thread switch: 1 with its target and interrupted TCBs, 0 when none.
int psx_exception_deferred_switch(uint32_t* target, uint32_t* interrupted);

// ---- Accessors ----
uint64_t psx_exception_setjmp_epoch(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
uint64_t psx_exception_delivery_count(void);
// Deliveries refused because a handler was running.
uint64_t psx_exception_nested_refusals(void);

// Diagnostic counters of the check point and of delivery, read only.
typedef struct PsxInterruptCheckPathDiag {
  uint64_t total_checks;      // latched checks (hardware pending or service passes)
  uint64_t fast_maintenance;  // pending but masked by SR
  uint64_t masked_checks;
  uint64_t idle_checks;       // nothing pending
  uint64_t decisions;         // delivery decisions taken
} PsxInterruptCheckPathDiag;
typedef struct PsxInterruptDeliveryDiag {
  uint64_t deliveries;
  uint64_t nested_refusals;
  uint64_t cdrom_deliveries;
  uint64_t bail_anomalies;  // a propagating bail found at delivery
  // Decisions by outcome: idle, delivered, nested, held off, IEc clear, not enabled.
  uint64_t by_state[6];
  uint64_t exception_cycles[11];  // cycles in handlers, per pending interrupt line
} PsxInterruptDeliveryDiag;
void psx_interrupt_check_path_diag(PsxInterruptCheckPathDiag* out);
void psx_interrupt_delivery_diag(PsxInterruptDeliveryDiag* out);

// ---- Host calls into guest code (no snapshot inside one) ----
void psx_snapshot_host_call_begin(void);
void psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
uint32_t psx_snapshot_host_call_depth(void);
void psx_snapshot_host_call_restore(uint32_t depth);
// May a snapshot be taken with the interrupted code resuming at pc.
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
// The same for the interpreter's dirty-safe resume PC.
int psx_irq_resume_context_snapshot_safe(void);
uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);

// Clears every check-point and exception state (machine reset, state load).
void psx_exceptions_reset(void);
// Re-reads PSX_EXC_CLEAR_RESUME_LATCH, PSX_SAME_THREAD_RESTORE and PSX_DEFER_SWITCH.
void psx_exceptions_reload_env(void);

// ---- Delivery ring (diagnostic) ----
#define PSX_IRQCTX_RING_ENTRIES 4096u
typedef struct PsxIrqCtxRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;
  uint32_t i_stat;
  uint32_t i_mask;
  uint32_t sr;
  uint32_t game_word;  // guest word at 0x80079D44
  uint32_t cdrom_dma_active;
  uint32_t vblank_delivered;
  uint32_t dma_depth;
  uint32_t resume_pc;
  uint32_t epc;
  uint32_t exit_pc;
  uint32_t escape_reason;
  uint32_t restore_decision;
  uint32_t regs_restored;
  uint32_t v0_exit, v0_saved;
  uint32_t v1_exit, v1_saved;
  uint32_t ra_exit, ra_saved;
  uint32_t restore_state_escapes;
  uint32_t sp;
  uint32_t pump_site;
  uint64_t exit_cycle;
} PsxIrqCtxRecord;
extern PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_ENTRIES];
extern uint64_t g_irqctx_seq;

#ifdef __cplusplus
}
#endif
