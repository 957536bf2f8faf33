// PGXP on the GTE side: precise SXY FIFO pushes, projection records, MVMVA scalars and the
// precise NCLIP cross product.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The operands and results of one MVMVA, as the command used them.
typedef struct PGXPMvmvaOperands {
  uint32_t matrix_sel, vector_sel, translation_sel, shift;
  int16_t m[9];
  int16_t vx, vy, vz;
  int64_t t[3];  // T x 4096, 0 when no translation is selected
  int32_t mac1, mac2, mac3;
  int32_t ir1, ir2, ir3;
  uint32_t flag;
} PGXPMvmvaOperands;

void pgxp_gte_push_sxy(int32_t x, int32_t y, int16_t z, uint32_t sxy2_word);
// projection = {num_x, num_y, z, half_h}
void pgxp_gte_set_projection(const float projection[4]);
void pgxp_gte_reg_written(uint32_t index, uint32_t value);
void pgxp_gte_op_end(uint32_t command_number);
void pgxp_gte_mvmva(const PGXPMvmvaOperands* ops);
int pgxp_get_gte_sxy_checked(uint32_t i, uint32_t word, int check, int32_t* x, int32_t* y);
int pgxp_project_precise(int64_t sum1, int64_t sum2, int64_t sum3, int shift, int32_t ir1,
                         int32_t ir2, uint16_t sz3, uint16_t h, int32_t ofx, int32_t ofy, int num,
                         int den, int32_t* x, int32_t* y);
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy2_word);
int pgxp_gte_nclip_precise(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2, int64_t* cross);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);

#ifdef __cplusplus
}
#endif
