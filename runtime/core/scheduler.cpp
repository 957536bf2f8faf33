// Scheduler run loop, escapes to it, the guest kernel's thread records and their context
// save and restore. ChangeThread and the host fibers live in guest_threads.cpp.
//
// Every long jump to g_scheduler_jmpbuf abandons the frames above psx_scheduler_run: none of
// them may hold an object with a non-trivial destructor.
#include "runtime/core/scheduler.h"

#include <stdio.h>
#include <stdlib.h>

#include "debug/diag.h"
#include "frontend/frontend_services.h"
#include "mods/mod_runtime.h"
#include "overlays/overlay_loader.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/traps.h"
#include "state/savestate_services.h"

extern "C" {
// Each iteration of the psx_scheduler_run loop sets this with setjmp, and every scheduler escape
// long-jumps to it with value 1.
jmp_buf g_scheduler_jmpbuf;
// The run loop reads this after each landing. END and LOBBY make it return, RESUME with a nonzero
// s_escape_pc resumes at that PC, and any other code restores the current TCB.
uint32_t g_sched_escape = PSX_SCHED_ESCAPE_NONE;
int g_psx_call_unit_depth = 0;
// Both rings are indexed by seq & (PSX_SCHED_RING_ENTRIES - 1), so the entry count must stay a
// power of two. The sequence counters keep counting past the ring size and overwrite the oldest
// slot.
PsxSchedEscapeRecord g_sched_escape_ring[PSX_SCHED_RING_ENTRIES];
uint32_t g_sched_escape_seq = 0;
PsxThreadCtxRecord g_thread_ctx_ring[PSX_SCHED_RING_ENTRIES];
uint32_t g_thread_ctx_ring_seq = 0;
}

namespace {

// These are guest kernel RAM words. 0x108 points to the process record, whose first word is the
// current TCB. 0x110 holds the TCB array base and 0x114 its size in bytes.
constexpr uint32_t kProcessPtr = 0x108u;
constexpr uint32_t kTcbArray = 0x110u;
constexpr uint32_t kTcbArrayBytes = 0x114u;
// GPR index of k0. It is never saved into a TCB, and on restore it receives the resume PC instead.
constexpr uint32_t kK0 = 26;

// Zero means no pending resume PC. A RESUME escape that finds it zero falls through to the TCB
// restore path.
uint32_t s_escape_pc = 0;
uint32_t s_escape_target_tcb = 0;  // diagnostic
// Zero means none. The run loop clears it before switching back, so each recorded switch-back
// happens at most once.
uint32_t s_switch_back_tcb = 0;
uint8_t s_running = 0;
// Set only by psx_scheduler_resume_at. It is cleared by psx_scheduler_top_level_resume_clear or
// psx_scheduler_reset, never by the run loop.
uint8_t s_top_level_resume = 0;
// One-shot flag consumed by the next RESUME landing, which then runs the dispatch-entry interrupt
// check.
uint8_t s_dispatch_entry_check = 0;
uint8_t s_lobby_requested = 0;
// Kept in a static because locals changed between setjmp and longjmp have indeterminate values
// after the jump.
CPUState* s_run_ctx = nullptr;

// -1 means PSX_HLE_SCHEDULER has not been read yet.
int s_hle_cached = -1;
uint8_t s_hle_default = 0;

// The message is formatted into a 160-byte buffer, where snprintf truncates anything longer, and
// then passed to trap_crash.
void fatal_line(const char* fmt, uint32_t a, uint32_t b) {
  char msg[160];
  snprintf(msg, sizeof msg, fmt, a, b);
  trap_crash(msg);
}

[[noreturn]] void sentinel_persisted(uint32_t tcb, const char* where) {
  char msg[160];
  snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
           PSX_EXCEPTION_SENTINEL, tcb, where);
  trap_crash(msg);
}

// Slot example: seq 300 lands in slot 300 & 255 = 44. The registers are captured after the save or
// restore that called this.
void ctx_ring_note(CPUState* ctx, uint8_t kind, uint32_t tcb, uint32_t resume_pc) {
  PsxThreadCtxRecord& r = g_thread_ctx_ring[g_thread_ctx_ring_seq & (PSX_SCHED_RING_ENTRIES - 1u)];
  r.seq = g_thread_ctx_ring_seq++;
  r.frame = (uint32_t)s_frame_count;
  r.kind = kind;
  r.tcb = tcb;
  r.resume_pc = resume_pc;
  r.sp = ctx->gpr[29];
  r.ra = ctx->gpr[31];
  r.sr = ctx->cop0[PSX_COP0_SR];
  r.epc = ctx->cop0[PSX_COP0_EPC];
}

// Pops the SR mode stack. Bits 2-5 move down to bits 0-3, bits 4-5 become 0, and bits above 5 are
// kept. Example: 0x3C gives 0x0F.
inline uint32_t pop_sr(uint32_t v) { return (v & ~0x3Fu) | ((v >> 2) & 0xFu); }

// State that described the abandoned frames: all of it is reset when an escape lands.
void reset_after_landing() {
  psx_snapshot_host_call_reset();
  const ModFunctionEntryContext zero = {};
  mod_runtime_function_entry_context_restore(&zero);
  overlay_loader_shadow_scheduler_escape_fixup();
  // These counters counted host frames that the long jump discarded, so keeping them would
  // describe frames that no longer exist.
  g_psx_dispatch_depth = 0;
  g_psx_call_bail = 0;
  psx_in_device_service = 0;
  g_psx_call_unit_depth = 0;
  g_psx_cyc_local_acc = nullptr;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_bb_defer = 0;
  psx_guest_threads_escape_landed();
}

}  // namespace

extern "C" {

void psx_scheduler_run(CPUState* ctx) {
  s_run_ctx = ctx;
  s_running = 1;
  g_sched_escape = PSX_SCHED_ESCAPE_NONE;
  for (;;) {
    // setjmp returns 0 on each fresh pass, including after continue, which re-arms the buffer. A
    // nonzero return means an escape landed here and the abandoned frames' state must be reset
    // first.
    if (setjmp(g_scheduler_jmpbuf) != 0) reset_after_landing();
    CPUState* const c = s_run_ctx;
    if (g_sched_escape == PSX_SCHED_ESCAPE_END || g_sched_escape == PSX_SCHED_ESCAPE_LOBBY) {
      s_running = 0;
      return;
    }
    uint32_t pc;
    // The PC is consumed here, so a later RESUME escape without a new PC takes the TCB path. A
    // pending dispatch-entry check runs once, right after the compiled resume PC is armed.
    if (g_sched_escape == PSX_SCHED_ESCAPE_RESUME && s_escape_pc != 0) {
      pc = s_escape_pc;
      s_escape_pc = 0;
      g_sched_escape = PSX_SCHED_ESCAPE_NONE;
      psx_irq_arm_compiled_resume_pc(pc);
      if (s_dispatch_entry_check) {
        s_dispatch_entry_check = 0;
        psx_check_interrupts_dispatch_entry(c, pc);
      }
    } else {
      // A valid current TCB supplies the PC, and 0 or the exception sentinel from it is fatal.
      // Without a valid TCB (no array or no process record), execution continues from ctx->pc.
      const uint32_t cur = psx_sched_current_tcb(c);
      if (psx_sched_tcb_valid(c, cur)) {
        pc = psx_restore_context_from_tcb(c, cur);
        if (pc == 0 || pc == PSX_EXCEPTION_SENTINEL)
          fatal_line("scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", cur, pc);
      } else {
        pc = c->pc;
      }
      g_sched_escape = PSX_SCHED_ESCAPE_NONE;
    }

    // This returns normally only when the dispatch ends without an escape.
    psx_dispatch(c, pc);

    // The HLE target's dispatch ended: the thread that switched to it runs again.
    const uint32_t cur = psx_sched_current_tcb(c);
    // Switching back needs a valid recorded TCB that differs from the current one. SWITCH is not
    // RESUME, so the next iteration restores that TCB's context.
    if (psx_sched_tcb_valid(c, s_switch_back_tcb) && s_switch_back_tcb != cur) {
      const uint32_t back = s_switch_back_tcb;
      s_switch_back_tcb = 0;
      psx_sched_set_current_tcb(c, back);
      g_sched_escape = PSX_SCHED_ESCAPE_SWITCH;
      psx_sched_escape_ring_note(cur, back, c->pc, c->gpr[31], c->gpr[29]);
      continue;
    }
    uint32_t recovered = 0;
    // A PC recovered by netplay resumes through the RESUME path. A recovered value of 0 is
    // ignored.
    if (psx_netplay_rb_recover_null_pc(c, &recovered) && recovered != 0) {
      s_escape_pc = recovered;
      g_sched_escape = PSX_SCHED_ESCAPE_RESUME;
      continue;
    }
    // Reached when nothing is left to run: the top-level dispatch has ended.
    g_sched_escape = PSX_SCHED_ESCAPE_END;
    s_running = 0;
    return;
  }
}

int psx_scheduler_running(void) { return s_running; }

// Outside the run loop the jump buffer holds no live frame, so an escape there crashes instead.
// The fiber handover has to happen before the long jump.
void psx_scheduler_escape(uint32_t escape) {
  if (!s_running) trap_crash("scheduler escape outside the run loop");
  g_sched_escape = escape;
  psx_guest_threads_escape_handover();
  longjmp(g_scheduler_jmpbuf, 1);
}

// The PC is validated before any state changes. The compiled resume PC is armed both here and
// again when the escape lands.
void psx_scheduler_resume_at(uint32_t pc) {
  if (!psx_is_dispatchable(pc)) {
    char msg[96];
    snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
    trap_crash(msg);
  }
  s_escape_pc = pc;
  s_top_level_resume = 1;
  s_dispatch_entry_check = 1;
  psx_irq_arm_compiled_resume_pc(pc);
  psx_scheduler_escape(PSX_SCHED_ESCAPE_RESUME);
}

int psx_scheduler_top_level_resume_active(void) { return s_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { s_top_level_resume = 0; }

// Outside the run loop only the flag is set. Inside it, the escape does not return. The flag stays
// set after landing until psx_clear_return_to_lobby.
void psx_request_return_to_lobby(void) {
  s_lobby_requested = 1;
  if (s_running) psx_scheduler_escape(PSX_SCHED_ESCAPE_LOBBY);
}
int psx_return_to_lobby_requested(void) { return s_lobby_requested; }
void psx_clear_return_to_lobby(void) { s_lobby_requested = 0; }

// The lobby request, the running flag and the cached HLE setting are left untouched.
void psx_scheduler_reset(void) {
  g_sched_escape = PSX_SCHED_ESCAPE_NONE;
  s_escape_pc = 0;
  s_escape_target_tcb = 0;
  s_switch_back_tcb = 0;
  s_top_level_resume = 0;
  s_dispatch_entry_check = 0;
  g_pc0_reason = 0;
  g_psx_call_unit_depth = 0;
  psx_guest_threads_reset();
}

// Examples: unset or "" gives s_hle_default, "0" or "0x" gives 0, and "no" gives 1.
int psx_hle_scheduler_enabled(void) {
  if (s_hle_cached < 0) {
    const char* v = getenv("PSX_HLE_SCHEDULER");
    s_hle_cached = (v == nullptr || v[0] == '\0') ? s_hle_default : (v[0] == '0' ? 0 : 1);
  }
  return s_hle_cached;
}
// This takes effect only while nothing is cached, that is before the first query or after
// psx_hle_scheduler_reload_env.
void psx_hle_scheduler_set_default(int on) { s_hle_default = on != 0; }
void psx_hle_scheduler_reload_env(void) { s_hle_cached = -1; }

// ---- Thread records ----

uint32_t psx_sched_current_tcb(CPUState* ctx) {
  const uint32_t process = ctx->read_word(kProcessPtr);
  return process != 0 ? ctx->read_word(process) : 0u;
}

void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb) {
  const uint32_t process = ctx->read_word(kProcessPtr);
  if (process != 0) ctx->write_word(process, tcb);
}

// The unsigned subtraction makes a TCB below base wrap to a huge offset, which fails off < size.
// Example with base 0x1000 and size 0x300: 0x10C0 is valid, 0x10C4 fails the record check, and
// 0x0FC0 wraps.
int psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb) {
  const uint32_t base = ctx->read_word(kTcbArray);
  const uint32_t size = ctx->read_word(kTcbArrayBytes);
  if (base == 0 || size == 0) return 0;
  const uint32_t off = tcb - base;
  return off < size && off % PSX_TCB_BYTES == 0;
}

uint32_t psx_tcb_state(CPUState* ctx, uint32_t tcb) {
  return psx_sched_tcb_valid(ctx, tcb) ? ctx->read_word(tcb) : 0u;
}

// GPR i is stored at tcb + 8 + 4i: r1 at +12, r31 at +132, just below the resume PC at +136. r0 is
// never written. The SR is pushed: bits 0-3 move to bits 2-5, so 0x0D is stored as 0x34.
void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc) {
  if (resume_pc == PSX_EXCEPTION_SENTINEL) sentinel_persisted(tcb, "save_context_to_tcb");
  for (uint32_t i = 1; i < 32; ++i)
    if (i != kK0) ctx->write_word(tcb + 8u + 4u * i, ctx->gpr[i]);
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  ctx->write_word(tcb + PSX_TCB_RESUME_PC, resume_pc);
  ctx->write_word(tcb + PSX_TCB_HI, ctx->hi);
  ctx->write_word(tcb + PSX_TCB_LO, ctx->lo);
  ctx->write_word(tcb + PSX_TCB_SR, ((sr << 2) & 0x3Fu) | (sr & ~0x3Fu));
  ctx->write_word(tcb + PSX_TCB_CAUSE, ctx->cop0[PSX_COP0_CAUSE]);
  ctx_ring_note(ctx, 0, tcb, resume_pc);
}

void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc) {
  psx_save_context_to_tcb(ctx, tcb, resume_pc);
}

// The sentinel check runs before any register is overwritten. CAUSE bit 0x400 is not taken from
// the TCB but rebuilt from the live interrupt status and mask. k0 is loaded with the resume PC.
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb) {
  const uint32_t resume_pc = ctx->read_word(tcb + PSX_TCB_RESUME_PC);
  if (resume_pc == PSX_EXCEPTION_SENTINEL) sentinel_persisted(tcb, "restore_context_from_tcb");
  for (uint32_t i = 1; i < 32; ++i)
    if (i != kK0) ctx->gpr[i] = ctx->read_word(tcb + 8u + 4u * i);
  ctx->hi = ctx->read_word(tcb + PSX_TCB_HI);
  ctx->lo = ctx->read_word(tcb + PSX_TCB_LO);
  ctx->cop0[PSX_COP0_SR] = pop_sr(ctx->read_word(tcb + PSX_TCB_SR));
  const uint32_t ip2 = (psx_irq_read_stat() & psx_irq_read_mask()) != 0 ? 0x400u : 0u;
  ctx->cop0[PSX_COP0_CAUSE] = (ctx->read_word(tcb + PSX_TCB_CAUSE) & ~0x400u) | ip2;
  ctx->gpr[kK0] = resume_pc;
  ctx_ring_note(ctx, 1, tcb, resume_pc);
  return resume_pc;
}

// Every record is written with kind 1 and a zero field of 0. The target is also kept in
// s_escape_target_tcb.
void psx_sched_escape_ring_note(uint32_t from, uint32_t to, uint32_t pc, uint32_t ra,
                                uint32_t sp) {
  s_escape_target_tcb = to;
  PsxSchedEscapeRecord& r = g_sched_escape_ring[g_sched_escape_seq & (PSX_SCHED_RING_ENTRIES - 1u)];
  r = PsxSchedEscapeRecord{g_sched_escape_seq++, (uint32_t)s_frame_count, 1u, from, to, 0u, pc, ra, sp};
  debug_server_log_thread_event(1, from, to);
}

void psx_sched_set_switch_back_tcb(uint32_t tcb) { s_switch_back_tcb = tcb; }
uint32_t psx_sched_switch_back_tcb(void) { return s_switch_back_tcb; }

}  // extern "C"
