// Game-declared instruction sites applied by the interpreter: draw-distance clamps (cap one
// register before a listed instruction) and mod immediates (replace the 16-bit immediate of a
// listed instruction by a value a mod selected). Both tables hold physical addresses and the
// expected instruction word, so a site never applies to changed code.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_DRAW_DISTANCE_MAX_SITES 256u
#define PSX_MOD_IMMEDIATE_MAX_SITES 4096u
#define PSX_MOD_IMMEDIATE_GROUPS 64u
#define PSX_MOD_IMMEDIATE_MAX_VALUES 15u

// 16 bytes, in the order game.toml's [[draw_distance.clamp]] entries are handed over.
typedef struct PsxDrawDistanceClampSite {
  uint32_t address;
  uint32_t instruction;
  uint32_t reg;   // 1-31
  int32_t limit;  // signed cap
} PsxDrawDistanceClampSite;

// 48 bytes, the layout of an [[mod_immediate.sites]] entry as handed over.
typedef struct PsxModImmediateSite {
  uint32_t address;
  uint32_t instruction;
  uint32_t group;         // 0-63
  uint32_t count;         // 1-15
  uint16_t values[16];    // value n is used for selector n + 1
} PsxModImmediateSite;

// The executor tests only these two flags.
extern int32_t g_psx_draw_distance_clamp_live;
extern int32_t g_psx_mod_immediate_live;
extern int32_t g_psx_draw_distance_clamp;

// ---- Draw-distance clamp ----
// Installs the table (null or negative count: none); sites naming a register above 31 are
// skipped with a message; returns the number installed.
uint32_t psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* records, int32_t count);
const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);
uint32_t psx_draw_distance_clamp_site_count(void);
// Returns whether any sites are installed.
int32_t psx_mod_set_draw_distance_clamp(int32_t on);
int32_t psx_mod_draw_distance_clamp_enabled(void);
int site_cmp(const void* a, const void* b);
// Caps the site's register before the instruction at pc runs (game text only; r0 stays 0).
void psx_draw_distance_clamp_apply(uint32_t* gpr, uint32_t pc, uint32_t word);

// ---- Mod immediates ----
uint32_t psx_mod_immediate_set_sites(const PsxModImmediateSite* records, int32_t count);
uint32_t psx_mod_immediate_site_count(void);
void psx_mod_immediate_reset(void);
void psx_mod_immediate_begin_session(int32_t online);
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
// Exported to native mods: 0 outside an activation, for a group above 63 or a selector above
// 15; a non-zero selector in an online session invalidates the session and returns 0.
int32_t psx_mod_set_immediate_selector(uint32_t group, uint32_t selector);
uint8_t psx_mod_immediate_select(uint32_t group);
uint8_t psx_mod_immediate_selector(uint32_t group);
int32_t psx_mod_immediate_session_valid(void);
// The word to execute at pc.
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word);
int imm_site_cmp(const void* a, const void* b);

#ifdef __cplusplus
}
static_assert(sizeof(PsxDrawDistanceClampSite) == 16, "handed over as 16-byte records");
static_assert(sizeof(PsxModImmediateSite) == 48, "handed over as 48-byte records");
#endif
