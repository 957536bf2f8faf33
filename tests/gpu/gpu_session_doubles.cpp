/*
 * Test doubles for the netplay, memory-card hold and interrupt-check PC queries. Each __wrap_
 * function returns the matching g_session field when that field is zero or more, and otherwise
 * calls its __real_ counterpart. Tests set the fields directly, and resetting g_session to
 * SessionDouble{} restores pass-through for all five.
 */
#include "gpu_session_doubles.h"

namespace gpu_test {
SessionDouble g_session;
}

using gpu_test::g_session;

extern "C" {
int __real_psx_netplay_active(void);
int __real_sio_hold_present_for_card(void);
uint32_t __real_psx_compiled_irq_resume_pc(void);
uint32_t __real_psx_last_irq_check_pc(void);
uint32_t __real_psx_netplay_rb_sticky_bb_pc(void);

int __wrap_psx_netplay_active(void) {
  return g_session.netplay_active >= 0 ? g_session.netplay_active : __real_psx_netplay_active();
}
int __wrap_sio_hold_present_for_card(void) {
  return g_session.card_hold >= 0 ? g_session.card_hold : __real_sio_hold_present_for_card();
}
uint32_t __wrap_psx_compiled_irq_resume_pc(void) {
  // The PC fields are int64_t so that any 32-bit address, such as 0x8006CD54, is still
  // non-negative and returned as is, while -1 stays free to mean pass through.
  return g_session.compiled_resume_pc >= 0 ? static_cast<uint32_t>(g_session.compiled_resume_pc)
                                           : __real_psx_compiled_irq_resume_pc();
}
uint32_t __wrap_psx_last_irq_check_pc(void) {
  return g_session.last_check_pc >= 0 ? static_cast<uint32_t>(g_session.last_check_pc)
                                      : __real_psx_last_irq_check_pc();
}
uint32_t __wrap_psx_netplay_rb_sticky_bb_pc(void) {
  return g_session.sticky_pc >= 0 ? static_cast<uint32_t>(g_session.sticky_pc)
                                  : __real_psx_netplay_rb_sticky_bb_pc();
}
}
