// Stands in for the mod runtime's services until the mod runtime lands.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0 when mods may change host-visible settings now, else a refusal code.
int psx_mod_host_output_scope(void);
// Per-VBlank work of the committed mod plan.
void mod_runtime_on_vblank(void);

// Published counts of the active hooks; callers test them before calling the dispatchers.
extern uint32_t g_psx_mod_function_entry_hooks;
extern uint32_t g_psx_mod_guest_functions;
extern uint32_t g_psx_mod_instruction_hooks;

// Plugin activation of a mod commit.
void mod_runtime_activate_plugins(void);

// The mod runtime's function-entry context, saved around exception delivery and restored
// (from a zeroed record) after every scheduler escape.
typedef struct ModFunctionEntryContext {
  uint32_t words[8];
} ModFunctionEntryContext;
void mod_runtime_function_entry_context_save(ModFunctionEntryContext* record);
void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext* record);

// Texture bank and precise vertices of a shaded textured triangle in a mod texture region.
uint32_t mod_texture_packet_bank(uint32_t packet_addr, const uint32_t* words, uint32_t count);
int mod_texture_packet_precision(uint32_t packet_addr, float weights[3], float positions[6]);

// 1 when a mod replacement ran for the address (pc is then gpr[31]); else 0.
int psx_mod_dispatch_guest_function(CPUState* ctx, uint32_t address);
// 1 when a native mod handler took the call at this function entry.
int32_t psx_mod_function_entry(CPUState* ctx, uint32_t address);
// Non-zero while a function-entry hook runs (snapshots are unsafe then).
int psx_mod_function_entry_active(void);
// Runs the instruction hooks registered for pc before the instruction executes.
void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t word);
// The address a load or store at pc uses (the given one unless a hook changes it).
uint32_t psx_mod_memory_address(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);
// Run-time text translation: a completed CPU-to-VRAM rectangle.
void text_xlate_vram_upload(int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif
