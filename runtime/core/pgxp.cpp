// Stands in for the PGXP shadow store: no shadows are kept, so PGXP never becomes active.
#include "runtime/core/pgxp.h"

extern "C" {

void pgxp_set_enabled(int) {}
int pgxp_enabled(void) { return 0; }
int pgxp_active(void) { return 0; }
int pgxp_projection_tracking(void) { return 0; }
int pgxp_position_fallback(void) { return 1; }
int pgxp_preserve_projection(void) { return 0; }
int pgxp_culling(void) { return 0; }
void pgxp_invalidate_all(void) {}
void pgxp_invalidate_word(uint32_t) {}
void pgxp_suppress_begin(void) {}
void pgxp_suppress_end(void) {}
void pgxp_note_nclip(int, int) {}

}  // extern "C"
