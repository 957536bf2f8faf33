// Scheduler run loop and guest threads. psx_scheduler_run is the top of guest execution and
// the landing point of every scheduler escape (a long jump that abandons the guest code on
// the host stack: thread switch, resume after a state load, end, return to the lobby).
// ChangeThread switches threads either by escaping to the run loop (high-level scheduler) or
// by giving every guest thread a host fiber of its own.
#pragma once
#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Run loop ----
enum {
  PSX_SCHED_ESCAPE_NONE = 0,
  PSX_SCHED_ESCAPE_SWITCH = 1,  // run the current TCB
  PSX_SCHED_ESCAPE_RESUME = 2,  // resume at a PC
  PSX_SCHED_ESCAPE_END = 3,
  PSX_SCHED_ESCAPE_LOBBY = 4,
};
extern jmp_buf g_scheduler_jmpbuf;
extern uint32_t g_sched_escape;
// Call units of generated code open on the host stack (reset by every escape).
extern int g_psx_call_unit_depth;

// Runs the guest until its top-level dispatch ends or a return to the lobby is requested.
void psx_scheduler_run(CPUState* ctx);
// 1 while psx_scheduler_run runs.
int psx_scheduler_running(void);
// Sets the escape code and long-jumps to the run loop (from any fiber).
__attribute__((noreturn)) void psx_scheduler_escape(uint32_t escape);
// After a machine-state replacement: resume at pc (does not return). A pc that cannot be
// dispatched is fatal.
__attribute__((noreturn)) void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
// Sets the request; inside the run loop also leaves it (does not return then).
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
// The thread an HLE switch left, run again when the target's dispatch ends (0 = none).
void psx_sched_set_switch_back_tcb(uint32_t tcb);
uint32_t psx_sched_switch_back_tcb(void);
// Clears the run-loop state, the threads' host records and the switch-back TCB (reset).
void psx_scheduler_reset(void);

// ---- High-level scheduler switch ----
// PSX_HLE_SCHEDULER read once: unset or empty gives the default, else on unless it starts "0".
int psx_hle_scheduler_enabled(void);
void psx_hle_scheduler_set_default(int on);
void psx_hle_scheduler_reload_env(void);

// ---- Guest kernel thread records ----
#define PSX_TCB_BYTES 192u
#define PSX_TCB_IN_USE 0x4000u
#define PSX_TCB_FREE 0x1000u
#define PSX_TCB_RESUME_PC 136u
#define PSX_TCB_HI 140u
#define PSX_TCB_LO 144u
#define PSX_TCB_SR 148u
#define PSX_TCB_CAUSE 152u

// Current TCB from the process record at 0x108 (0 when none).
uint32_t psx_sched_current_tcb(CPUState* ctx);
// Nothing when the word at 0x108 is 0.
void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb);
// 1 when tcb lies in the TCB array at 0x110 (size at 0x114) on a record boundary.
int psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb);
// Status word of a valid TCB, else 0.
uint32_t psx_tcb_state(CPUState* ctx, uint32_t tcb);
// Registers (k0 excepted), resume PC, HI, LO, SR (mode stack pushed) and CAUSE into the TCB.
void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
// The saved context back (SR popped); k0 receives the resume PC, which is returned.
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb);

// ---- ChangeThread ----
// Why the last step left pc at 0: 1 switch to the running thread, 2 returned from a fiber
// switch, 3 SYSCALL 1/2 handled inline, 4 an address without code was survived, 0 a fiber
// thread finished its dispatch.
extern uint32_t g_pc0_reason;
// ChangeThread (SYSCALL with a0 = 3, a1 = target TCB), called with pc = the SYSCALL
// instruction: 0 = continue after it, non-zero = leave the function.
int psx_sched_change_thread(CPUState* ctx);

// ---- Host fibers ----
typedef struct PsxFiber PsxFiber;
typedef void (*PsxFiberEntry)(void* argument);
// The running fiber, creating a record for the calling host thread the first time.
PsxFiber* psx_fiber_convert_thread(void);
PsxFiber* psx_fiber_current(void);
// A stack of size bytes, at least 128 KiB; the process aborts if entry returns. Null on failure.
PsxFiber* psx_fiber_create(size_t size, PsxFiberEntry entry, void* argument);
// Null or the running fiber: nothing. Otherwise saves the running context and resumes fiber.
void psx_fiber_switch(PsxFiber* fiber);
void psx_fiber_destroy(PsxFiber* fiber);
size_t psx_fiber_stack_size(const PsxFiber* fiber);  // 0 for the converted host thread

// Stack KiB of a thread fiber: PSX_FIBER_STACK_KB read once (default 1024, at least 256).
uint32_t psx_thread_fiber_stack_kb(void);
void psx_guest_threads_reload_env(void);
// Fiber of the host-thread record of a TCB (null when none).
PsxFiber* psx_guest_thread_fiber(uint32_t tcb);
int psx_guest_thread_finished(uint32_t tcb);
// Landing of a scheduler escape: the main fiber runs again; records whose host continuation
// the escape abandoned are finished.
void psx_guest_threads_escape_landed(void);
// Forgets every host-thread record, freeing the fibers they own (machine reset).
void psx_guest_threads_reset(void);
// Before a scheduler escape's long jump: a thread fiber hands the jump to the main fiber.
void psx_guest_threads_escape_handover(void);

// ---- Diagnostic rings ----
#define PSX_SCHED_RING_ENTRIES 256u
typedef struct PsxSchedEscapeRecord {
  uint32_t seq, frame, kind, tcb_from, tcb_to, zero, pc, ra, sp;
} PsxSchedEscapeRecord;
typedef struct PsxThreadCtxRecord {
  uint32_t seq, frame;
  uint8_t kind;  // 0 save, 1 restore
  uint32_t tcb, resume_pc, sp, ra, sr, epc;
} PsxThreadCtxRecord;
extern PsxSchedEscapeRecord g_sched_escape_ring[PSX_SCHED_RING_ENTRIES];
extern uint32_t g_sched_escape_seq;
extern PsxThreadCtxRecord g_thread_ctx_ring[PSX_SCHED_RING_ENTRIES];
extern uint32_t g_thread_ctx_ring_seq;
void psx_sched_escape_ring_note(uint32_t from, uint32_t to, uint32_t pc, uint32_t ra,
                                uint32_t sp);

#ifdef __cplusplus
}
#endif
