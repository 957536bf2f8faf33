// Stands in for the mod runtime's services until the mod runtime lands.
#include "mods/mod_runtime.h"

extern "C" {

// Always 0, so a mod request to change host-visible settings is never refused here.
int psx_mod_host_output_scope(void) { return 0; }

void mod_runtime_on_vblank(void) {}

// These counts start at zero and this file never writes them, so callers that test a count before
// dispatching skip every hook.
uint32_t g_psx_mod_function_entry_hooks;
uint32_t g_psx_mod_guest_functions;
uint32_t g_psx_mod_instruction_hooks;

void mod_runtime_activate_plugins(void) {}
void mod_runtime_function_entry_context_save(ModFunctionEntryContext* record) {
  // A non-null record is overwritten with zeros, which is the zeroed record that restore expects;
  // a null record is ignored.
  if (record) *record = ModFunctionEntryContext{};
}
void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext*) {}
uint32_t mod_texture_packet_bank(uint32_t, const uint32_t*, uint32_t) { return 0; }
int mod_texture_packet_precision(uint32_t, float*, float*) { return 0; }
int psx_mod_dispatch_guest_function(CPUState*, uint32_t) { return 0; }
int32_t psx_mod_function_entry(CPUState*, uint32_t) { return 0; }
int psx_mod_function_entry_active(void) { return 0; }
void psx_mod_instruction(CPUState*, uint32_t, uint32_t) {}
// Returns the decoded address unchanged.
uint32_t psx_mod_memory_address(CPUState*, uint32_t, uint32_t, uint32_t address) { return address; }
void text_xlate_vram_upload(int, int, int, int) {}

}  // extern "C"
