// PGXP shadow store and switches.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void pgxp_set_enabled(int on);
int pgxp_enabled(void);
int pgxp_active(void);
int pgxp_projection_tracking(void);
int pgxp_position_fallback(void);
int pgxp_preserve_projection(void);
int pgxp_culling(void);
void pgxp_invalidate_all(void);
// The bus's raw stores: forgets the shadow of the word at a guest address.
void pgxp_invalidate_word(uint32_t addr);
void pgxp_suppress_begin(void);
void pgxp_suppress_end(void);
void pgxp_note_nclip(int disagreed, int overridden);

#ifdef __cplusplus
}
#endif
