// Hand-written guest functions in the generated shape, run by a small BIOS backend of the
// tests' own: its dispatch loop follows pc from function to function and makes the RFE escape
// check after every step, as the real dispatcher does. Plus the guest kernel's thread words.
//
// The guest functions run between setjmp and longjmp: they hold no object with a destructor.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include "core/guest_fixture.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"

namespace guest_code {

typedef void (*GuestFn)(CPUState* ctx);

struct Row {
  uint32_t address;
  GuestFn fn;
};

constexpr int kMaxRows = 32;
inline Row s_rows[kMaxRows];
inline int s_row_count = 0;
inline uint32_t s_unknown = 0;  // last address without a function

// Adds or replaces the function at the address.
inline void add(uint32_t address, GuestFn fn) {
  for (int i = 0; i < s_row_count; ++i)
    if (s_rows[i].address == address) {
      s_rows[i].fn = fn;
      return;
    }
  if (s_row_count < kMaxRows) s_rows[s_row_count++] = Row{address, fn};
}

inline GuestFn lookup(uint32_t a) {
  for (int i = 0; i < s_row_count; ++i)
    if (s_rows[i].address == a) return s_rows[i].fn;
  return nullptr;
}

inline void dispatch(CPUState* ctx, uint32_t a) {
  ++g_psx_dispatch_depth;
  while (a != 0) {
    ctx->pc = 0;
    if (GuestFn fn = lookup(a)) {
      fn(ctx);
    } else if (a == PSX_EXCEPTION_SENTINEL && psx_get_in_exception()) {
      psx_exception_longjmp();
    } else {
      s_unknown = a;
      break;
    }
    psx_rfe_escape_check(ctx);
    a = ctx->pc;
  }
  --g_psx_dispatch_depth;
}

inline void dispatch_call(CPUState* ctx, uint32_t a, uint32_t) { dispatch(ctx, a); }

inline PsxBiosImage s_image = {0x500u, 0x4BA0u, 0x1E4D4u, 0u, 0u, 0x80000u, 0u, 0u, "", "TESTCODE", 0u};
inline PsxBiosBackend s_backend = {&s_image, dispatch, dispatch_call, nullptr, 0, nullptr, 0};

// RFE in a delay slot of JR k0, as a handler ends: SR pops, execution goes on at EPC.
inline void rfe_to(CPUState* ctx, uint32_t pc) {
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  sr = ((sr >> 2) & 0xFu) | (sr & ~0x3Fu);
  psx_rfe_mark_escape();
  ctx->pc = pc;
}

// Kernel words: the process record at 0x6000 names the current TCB; the TCB array of
// `count` records starts at 0x6100.
constexpr uint32_t kProcess = 0x80006000u;
constexpr uint32_t kTcbBase = 0x80006100u;
inline uint32_t tcb(uint32_t i) { return kTcbBase + PSX_TCB_BYTES * i; }

}  // namespace guest_code

// A machine running the tests' backend, with the check point and scheduler state reset.
class GuestCode : public GuestMachine {
 protected:
  void SetUp() override {
    GuestMachine::SetUp();
    guest_code::s_row_count = 0;
    guest_code::s_unknown = 0;
    ASSERT_EQ(psx_bios_activate(&guest_code::s_backend), 1);
    psx_exceptions_reset();
    psx_exceptions_reload_env();
    psx_scheduler_reset();
    psx_scheduler_top_level_resume_clear();
    psx_hle_scheduler_reload_env();
    psx_hle_scheduler_set_default(0);
    g_psx_dispatch_depth = 0;
  }
  void TearDown() override {
    psx_exceptions_reset();
    psx_scheduler_reset();
    psx_bios_activate(psx_bios_bundled());
    GuestMachine::TearDown();
  }

  void write(uint32_t addr, uint32_t value) { ctx.write_word(addr, value); }
  uint32_t read(uint32_t addr) { return ctx.read_word(addr); }

  // Exception vector at 0x80000080: LUI k0, hi(handler); ADDIU k0, k0, lo(handler).
  void install_vector(uint32_t handler) {
    const uint32_t lo = handler & 0xFFFFu;
    const uint32_t hi = (handler >> 16) + (lo >= 0x8000u ? 1u : 0u);
    write(0x80000080u, 0x3C1A0000u | (hi & 0xFFFFu));
    write(0x80000084u, 0x275A0000u | lo);
  }

  // count TCBs, all in use; tcb(current) is current.
  void install_threads(uint32_t count, uint32_t current) {
    write(0x80000108u, guest_code::kProcess);
    write(0x80000110u, guest_code::kTcbBase);
    write(0x80000114u, PSX_TCB_BYTES * count);
    for (uint32_t i = 0; i < count; ++i) write(guest_code::tcb(i), PSX_TCB_IN_USE);
    write(guest_code::kProcess, guest_code::tcb(current));
  }
};
