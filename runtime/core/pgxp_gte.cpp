// Stands in for the PGXP GTE hooks: no precise values exist, so pushes are dropped and every
// query answers "not precise".
#include "runtime/core/pgxp_gte.h"

extern "C" {

void pgxp_gte_push_sxy(int32_t, int32_t, int16_t, uint32_t) {}
void pgxp_gte_set_projection(const float*) {}
void pgxp_gte_reg_written(uint32_t, uint32_t) {}
void pgxp_gte_op_end(uint32_t) {}
void pgxp_gte_mvmva(const PGXPMvmvaOperands*) {}
int pgxp_get_gte_sxy_checked(uint32_t, uint32_t, int, int32_t*, int32_t*) { return 0; }
int pgxp_project_precise(int64_t, int64_t, int64_t, int, int32_t, int32_t, uint16_t, uint16_t,
                         int32_t, int32_t, int, int, int32_t*, int32_t*) {
  return 0;
}
int pgxp_ppp_accept(int32_t, int32_t, uint32_t) { return 0; }
int pgxp_gte_nclip_precise(uint32_t, uint32_t, uint32_t, int64_t*) { return 0; }
void pgxp_store_gte_reg(uint32_t, uint32_t) {}

}  // extern "C"
