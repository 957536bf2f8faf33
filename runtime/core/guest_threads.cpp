// Guest threads: ChangeThread under the high-level scheduler (an escape to the run loop) or
// with one host fiber per guest thread (ucontext), and the fibers themselves.
//
// A scheduler escape may be taken while a thread fiber runs. Its long jump is then handed to
// the main fiber and taken there, so it always leaves from the stack the run loop lives on;
// on landing the main fiber is current again and every host continuation the escape
// abandoned (the escaping fiber, and whatever waited on the main stack) is marked finished,
// so no later switch can resume dead frames.
#include <stdio.h>
#include <stdlib.h>
#include <ucontext.h>

#include "debug/diag.h"
#include "overlays/data_shards.h"
#include "overlays/overlay_loader.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define PSX_FIBER_ASAN 1
#endif

struct PsxFiber {
  ucontext_t context;
  void* stack;  // null for the converted host thread
  size_t stack_size;
  PsxFiberEntry entry;
  void* argument;
  uint8_t live;  // suspended with a context that may be resumed
  // Sanitizer bookkeeping: the stack's bounds and the fake stack saved while switched out.
  const void* asan_bottom;
  size_t asan_size;
  void* asan_fake_stack;
};

extern "C" {
uint32_t g_pc0_reason = 0;
}

namespace {

constexpr uint32_t kHostThreads = 32;
constexpr size_t kMinFiberStack = 128u * 1024u;
constexpr uint32_t kDefaultStackKb = 1024;
constexpr uint32_t kMinThreadStackKb = 256;

struct PsxHostThread {
  uint32_t tcb;
  PsxFiber* fiber;
  PsxFiber* return_fiber;
  uint32_t return_tcb;
  CPUState* context;
  uint32_t in_use;
  uint32_t owns_fiber;
  uint32_t finished;
};

PsxHostThread s_host_threads[kHostThreads];
PsxFiber* s_main_fiber = nullptr;
PsxFiber* s_current = nullptr;
PsxFiber* s_switching_from = nullptr;
uint8_t s_escape_handover = 0;
int s_stack_kb = -1;

// ---- Fibers ----

void asan_start(PsxFiber* from, PsxFiber* to, bool from_dies) {
#ifdef PSX_FIBER_ASAN
  __sanitizer_start_switch_fiber(from_dies ? nullptr : &from->asan_fake_stack, to->asan_bottom,
                                 to->asan_size);
#else
  (void)from, (void)to, (void)from_dies;
#endif
}

// On the fiber that runs now: learns the bounds of the stack it came from.
void asan_finish(PsxFiber* self) {
#ifdef PSX_FIBER_ASAN
  PsxFiber* from = s_switching_from;
  __sanitizer_finish_switch_fiber(self->asan_fake_stack, from ? &from->asan_bottom : nullptr,
                                  from ? &from->asan_size : nullptr);
#else
  (void)self;
#endif
}

void fiber_trampoline() {
  PsxFiber* self = s_current;
  asan_finish(self);
  self->entry(self->argument);
  abort();  // a fiber entry never returns
}

// The context starts the trampoline on the fiber's own stack.
bool make_fiber_context(PsxFiber* f) {
  if (getcontext(&f->context) != 0) return false;
  f->context.uc_stack.ss_sp = f->stack;
  f->context.uc_stack.ss_size = f->stack_size;
  f->context.uc_link = nullptr;
  makecontext(&f->context, fiber_trampoline, 0);
  return true;
}

// Suspends the running fiber (its context stays resumable unless it dies) and runs `to`.
void switch_to(PsxFiber* to, bool from_dies) {
  PsxFiber* from = s_current;
  if (!to->live) trap_crash("psx_fiber_switch: fiber has no live context");
  to->live = 0;
  from->live = from_dies ? 0 : 1;
  s_switching_from = from;
  s_current = to;
  asan_start(from, to, from_dies);
  swapcontext(&from->context, &to->context);
  asan_finish(from);
  // The main fiber takes a scheduler escape a thread fiber handed to it.
  if (s_escape_handover && s_current == s_main_fiber) {
    s_escape_handover = 0;
    longjmp(g_scheduler_jmpbuf, 1);
  }
}

// ---- Host-thread records ----

PsxHostThread* find_record(uint32_t tcb) {
  for (PsxHostThread& r : s_host_threads)
    if (r.in_use && r.tcb == tcb) return &r;
  return nullptr;
}

PsxHostThread* record_for(uint32_t tcb) {
  if (PsxHostThread* r = find_record(tcb)) return r;
  for (PsxHostThread& r : s_host_threads) {
    if (r.in_use) continue;
    r = PsxHostThread{tcb, nullptr, nullptr, 0, nullptr, 1, 0, 0};
    return &r;
  }
  trap_crash("BIOS thread fiber table full");
}

// The record now runs on `fiber`; an owned fiber it held before is freed.
void set_record_fiber(PsxHostThread* r, PsxFiber* fiber) {
  if (r->fiber != fiber && r->fiber != nullptr && r->owns_fiber && r->fiber != s_current)
    psx_fiber_destroy(r->fiber);
  r->fiber = fiber;
  r->owns_fiber = fiber != s_main_fiber;
}

uint32_t stack_kb() {
  if (s_stack_kb < 0) {
    const char* v = getenv("PSX_FIBER_STACK_KB");
    long kb = kDefaultStackKb;
    if (v != nullptr && v[0] != '\0') {
      char* end = nullptr;
      const long n = strtol(v, &end, 10);
      if (end != v && *end == '\0' && n > 0) kb = n;
    }
    if (kb < (long)kMinThreadStackKb) kb = kMinThreadStackKb;
    if (kb > 1024L * 1024L) kb = 1024L * 1024L;
    s_stack_kb = (int)kb;
  }
  return (uint32_t)s_stack_kb;
}

[[noreturn]] void sentinel_fatal(uint32_t tcb, const char* where) {
  char msg[160];
  snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
           PSX_EXCEPTION_SENTINEL, tcb, where);
  trap_crash(msg);
}

void psx_thread_fiber_entry(void* argument) {
  PsxHostThread* r = static_cast<PsxHostThread*>(argument);
  CPUState* ctx = r->context;
  psx_sched_set_current_tcb(ctx, r->tcb);
  if (ctx->read_word(r->tcb + PSX_TCB_RESUME_PC) == PSX_EXCEPTION_SENTINEL)
    sentinel_fatal(r->tcb, "thread_fiber_entry dispatch");
  const uint32_t pc = psx_restore_context_from_tcb(ctx, r->tcb);
  g_pc0_reason = 0;
  // A new host stack: no dispatcher activation or generated function is open on it.
  g_psx_dispatch_depth = 0;
  g_psx_cyc_bb_defer = 0;
  if (pc != 0) psx_dispatch(ctx, pc);
  r->finished = 1;
  if (r->return_fiber != nullptr) {
    if (psx_sched_tcb_valid(ctx, r->return_tcb)) {
      psx_sched_set_current_tcb(ctx, r->return_tcb);
      psx_restore_context_from_tcb(ctx, r->return_tcb);
    }
    psx_fiber_switch(r->return_fiber);
  }
  trap_crash("BIOS thread fiber returned with no scheduler target");
}

// The current thread's saved context comes back without a switch.
int reload_current(CPUState* ctx) {
  const uint32_t cur = psx_sched_current_tcb(ctx);
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  if (cur == 0) {
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    ctx->pc = ctx->cop0[PSX_COP0_EPC];
    return 1;
  }
  for (uint32_t i = 1; i < 32; ++i) ctx->gpr[i] = ctx->read_word(cur + 8u + 4u * i);
  ctx->hi = ctx->read_word(cur + PSX_TCB_HI);
  ctx->lo = ctx->read_word(cur + PSX_TCB_LO);
  const uint32_t v = ctx->read_word(cur + PSX_TCB_SR);
  sr = (v & ~0x3Fu) | ((v >> 2) & 0xFu);
  ctx->pc = ctx->read_word(cur + PSX_TCB_RESUME_PC);
  if (psx_get_in_exception()) {
    g_exc_escape_reason = 2;
    psx_exception_longjmp();
  }
  return 1;
}

int change_thread_hle(CPUState* ctx, uint32_t current, uint32_t target) {
  if (psx_tcb_state(ctx, target) != PSX_TCB_IN_USE) return reload_current(ctx);
  if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
  if (psx_tcb_state(ctx, current) == PSX_TCB_IN_USE)
    psx_save_context_to_tcb(ctx, current, ctx->gpr[31]);
  psx_sched_set_current_tcb(ctx, target);
  psx_sched_set_switch_back_tcb(current);
  psx_sched_escape_ring_note(current, target, ctx->pc, ctx->gpr[31], ctx->gpr[29]);
  psx_scheduler_escape(PSX_SCHED_ESCAPE_SWITCH);
}

int change_thread_fiber(CPUState* ctx, uint32_t current, uint32_t target) {
  if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
  PsxFiber* running = psx_fiber_convert_thread();
  if (running == nullptr) trap_crash("psx_fiber_convert_thread failed");

  PsxHostThread* cur = record_for(current);
  set_record_fiber(cur, running);
  cur->finished = 0;
  bool saved = false;
  const uint32_t state = psx_tcb_state(ctx, current);
  if (state == PSX_TCB_IN_USE) {
    psx_save_context_to_tcb(ctx, current, ctx->gpr[31]);
    saved = true;
  } else if (state == PSX_TCB_FREE) {
    cur->finished = 1;
  }

  if (psx_tcb_state(ctx, target) != PSX_TCB_IN_USE) return reload_current(ctx);
  PsxHostThread* tgt = record_for(target);
  // A fiber that is running now holds no continuation of the target.
  if (tgt->fiber == nullptr || tgt->finished || tgt->fiber == running) {
    if (tgt->fiber != nullptr && tgt->owns_fiber && tgt->fiber != running)
      psx_fiber_destroy(tgt->fiber);
    tgt->fiber = psx_fiber_create((size_t)stack_kb() * 1024u, psx_thread_fiber_entry, tgt);
    if (tgt->fiber == nullptr) trap_crash("psx_fiber_create failed for BIOS thread");
    tgt->owns_fiber = 1;
    tgt->finished = 0;
  }
  tgt->context = ctx;
  tgt->return_fiber = running;
  tgt->return_tcb = current;
  psx_sched_set_current_tcb(ctx, target);
  psx_restore_context_from_tcb(ctx, target);

  // Dispatcher activations and generated functions open on this fiber's stack.
  const int dispatch_depth = g_psx_dispatch_depth;
  const int bb_defer = g_psx_cyc_bb_defer;
  psx_fiber_switch(tgt->fiber);
  g_psx_dispatch_depth = dispatch_depth;
  g_psx_cyc_bb_defer = bb_defer;

  if (saved && psx_sched_tcb_valid(ctx, current)) {
    psx_sched_set_current_tcb(ctx, current);
    psx_restore_context_from_tcb(ctx, current);
  }
  psx_exception_take_pending_longjmp();
  g_pc0_reason = 2;
  ctx->pc = 0;
  return 0;
}

}  // namespace

extern "C" {

int psx_sched_change_thread(CPUState* ctx) {
  const uint32_t target = ctx->gpr[5];
  const uint32_t current = psx_sched_current_tcb(ctx);
  debug_server_log_thread_event(0, current, target);
  if (psx_get_in_exception()) return reload_current(ctx);
  const bool hle = psx_hle_scheduler_enabled() != 0;
  if (!hle) ds_note_thread_switch();
  if (!psx_sched_tcb_valid(ctx, current) || !psx_sched_tcb_valid(ctx, target))
    return reload_current(ctx);
  if (target == current) {
    g_pc0_reason = 1;
    ctx->pc = 0;
    return 0;
  }
  return hle ? change_thread_hle(ctx, current, target) : change_thread_fiber(ctx, current, target);
}

// ---- Fibers ----

PsxFiber* psx_fiber_convert_thread(void) {
  if (s_main_fiber == nullptr) {
    s_main_fiber = static_cast<PsxFiber*>(calloc(1, sizeof(PsxFiber)));
    if (s_main_fiber == nullptr) return nullptr;
    s_current = s_main_fiber;
  }
  return s_current;
}

PsxFiber* psx_fiber_current(void) { return s_current; }

PsxFiber* psx_fiber_create(size_t size, PsxFiberEntry entry, void* argument) {
  if (entry == nullptr) return nullptr;
  if (size < kMinFiberStack) size = kMinFiberStack;
  PsxFiber* f = static_cast<PsxFiber*>(calloc(1, sizeof(PsxFiber)));
  if (f == nullptr) return nullptr;
  f->stack = malloc(size);
  f->stack_size = size;
  f->entry = entry;
  f->argument = argument;
  if (f->stack == nullptr || !make_fiber_context(f)) {
    free(f->stack);
    free(f);
    return nullptr;
  }
  f->asan_bottom = f->stack;
  f->asan_size = size;
  f->live = 1;
  return f;
}

void psx_fiber_switch(PsxFiber* fiber) {
  if (fiber == nullptr || fiber == s_current || s_current == nullptr) return;
  switch_to(fiber, false);
}

void psx_fiber_destroy(PsxFiber* fiber) {
  if (fiber == nullptr || fiber == s_current || fiber == s_main_fiber) return;
  for (PsxHostThread& r : s_host_threads) {
    if (r.fiber == fiber) r.fiber = nullptr;
    if (r.return_fiber == fiber) r.return_fiber = nullptr;
  }
  free(fiber->stack);
  free(fiber);
}

size_t psx_fiber_stack_size(const PsxFiber* fiber) { return fiber ? fiber->stack_size : 0; }

uint32_t psx_thread_fiber_stack_kb(void) { return stack_kb(); }
void psx_guest_threads_reload_env(void) { s_stack_kb = -1; }

PsxFiber* psx_guest_thread_fiber(uint32_t tcb) {
  const PsxHostThread* r = find_record(tcb);
  return r ? r->fiber : nullptr;
}

int psx_guest_thread_finished(uint32_t tcb) {
  const PsxHostThread* r = find_record(tcb);
  return r ? (int)r->finished : 0;
}

void psx_guest_threads_reset(void) {
  for (PsxHostThread& r : s_host_threads) {
    if (r.in_use && r.owns_fiber && r.fiber != nullptr && r.fiber != s_current) {
      PsxFiber* f = r.fiber;
      psx_fiber_destroy(f);
    }
  }
  for (PsxHostThread& r : s_host_threads) r = PsxHostThread{};
  s_escape_handover = 0;
}

void psx_guest_threads_escape_handover(void) {
  if (s_main_fiber == nullptr || s_current == s_main_fiber || s_current == nullptr) return;
  PsxFiber* dying = s_current;
  for (PsxHostThread& r : s_host_threads)
    if (r.in_use && r.fiber == dying) r.finished = 1;
  s_escape_handover = 1;
  switch_to(s_main_fiber, true);
}

void psx_guest_threads_escape_landed(void) {
  if (s_main_fiber == nullptr) return;
  s_current = s_main_fiber;
  s_escape_handover = 0;
  // What was suspended on the main stack went with the frames the escape discarded.
  s_main_fiber->live = 0;
  for (PsxHostThread& r : s_host_threads)
    if (r.in_use && r.fiber == s_main_fiber) r.finished = 1;
}

}  // extern "C"
