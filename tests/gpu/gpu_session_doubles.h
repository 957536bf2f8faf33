// Doubles for the netplay, interrupt-check and memory-card answers the VBlank present reads;
// negative values pass through to the real functions.
#pragma once
#include <stdint.h>

namespace gpu_test {

struct SessionDouble {
  int netplay_active = -1;
  int card_hold = -1;
  int64_t compiled_resume_pc = -1;
  int64_t last_check_pc = -1;
  int64_t sticky_pc = -1;
};
extern SessionDouble g_session;

}  // namespace gpu_test
