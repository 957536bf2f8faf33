// R3000 instruction cache model: 256 lines of four words, line fills charged on a miss.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/gpu/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_ICACHE_ENTRIES 1024u
#define PSX_ICACHE_SECTION_BYTES 4096u

// One entry per cached word: the word's address when valid, plus 2 when not.
extern uint32_t g_psx_icache_tv[PSX_ICACHE_ENTRIES];
extern int g_psx_icache_active;  // -1 unread

int psx_icache_enabled(void);
void psx_icache_reset(void);
// Generated code calls this once per 16-byte instruction line.
void psx_icache_fetch(CPUState* ctx, uint32_t pc);
void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc);
void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc);
// A store made with the cache isolated (SR bit 16).
void psx_icache_isc_store(uint32_t cache_control, uint32_t addr, uint32_t value);

int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
int psx_icache_shadow_replay_end(void);
int psx_icache_shadow_abort(void);

// Section body: the 1024 entries, little-endian.
int psx_icache_state_write(PstWriteCursor* c);
int psx_icache_state_read(const uint8_t* body, size_t len);

#ifdef __cplusplus
}
#endif
