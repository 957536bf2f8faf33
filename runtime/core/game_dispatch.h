// Accessors over the generated game tables, and the forwarders to the codegen host.
#pragma once
#include <stdint.h>

#include "launcher/codegen_host.h"
#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the physical 2 KiB page of the address lies in 0x10000..0x417FF.
int psx_game_address_in_text(uint32_t address);
// The row lookup succeeds: a function start or resume point at exactly this address
// (aliases in other segments find nothing).
int psx_game_is_function_entry(uint32_t address);
// A row exists and none of its source bytes are modified in RAM.
int psx_game_text_native_ok(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address);
// Runs the generated function for the address when psx_game_text_native_ok allows it; 1 when
// it ran, 0 (nothing done) otherwise.
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address);

int psx_game_codegen_setup_apply(VeskLauncherCGameInfo* setup);
__attribute__((noreturn)) void psx_game_codegen_relaunch_or_exit(const char* text);
int psx_game_codegen_forward_if_built(int argc, char** argv);

#ifdef __cplusplus
}
#endif
