// GTE register semantics: MFC2/CFC2/MTC2/CTC2 on the working record and on the CPU-side
// banks, and the mapping between the two.
#include <string.h>

#include "runtime/core/gte.h"
#include "runtime/core/gte_state.h"
#include "runtime/core/pgxp_gte.h"

namespace PSXVesk::GTE {

namespace {

// Sign-extends the low 16 bits. Examples: 0x0000FFFF gives 0xFFFFFFFF, and 0x12347FFF gives
// 0x00007FFF.
inline uint32_t sext16(uint32_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFFu)));
}
inline uint32_t zext16(uint32_t v) { return v & 0xFFFFu; }
inline int16_t lo16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFFu); }
inline int16_t hi16(uint32_t v) { return static_cast<int16_t>(v >> 16); }
// Inverse of lo16/hi16, with lo in bits 0 to 15 and hi in bits 16 to 31 as raw halves. Example:
// pack16(-1, 1) is 0x0001FFFF.
inline uint32_t pack16(int16_t lo, int16_t hi) {
  return static_cast<uint16_t>(lo) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}

inline uint32_t pack_xy(GteXY p) { return pack16(p.x, p.y); }
inline GteXY unpack_xy(uint32_t v) { return GteXY{lo16(v), hi16(v)}; }
// Bytes run r, g, b, code from the lowest upward, and unpack_color reverses this exactly.
inline uint32_t pack_color(GteColor c) {
  return c.r | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.b) << 16) |
         (static_cast<uint32_t>(c.code) << 24);
}
inline GteColor unpack_color(uint32_t v) {
  return GteColor{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}

// Control words of a 3x3 matrix: word k holds elements 2k (low) and 2k+1 (high); the fifth word
// keeps only element 8.
inline void matrix_from_word(int16_t* m, unsigned k, uint32_t v) {
  m[2 * k] = lo16(v);
  // For k = 4 the high half is discarded, so the array is never written past element 8.
  if (k < 4) m[2 * k + 1] = hi16(v);
}
inline uint32_t matrix_word(const int16_t* m, unsigned k) {
  // The fifth word reads back element 8 sign-extended, so -2 reads as 0xFFFFFFFE. This matches
  // ctrl_is_half for indices 4, 12 and 20.
  return k < 4 ? pack16(m[2 * k], m[2 * k + 1]) : sext16(static_cast<uint16_t>(m[8]));
}

// Control words whose 16-bit value reads back sign-extended.
inline bool ctrl_is_half(uint32_t index) {
  switch (index) {
    // Indices 4, 12 and 20 are the fifth matrix words, and 27, 29 and 30 are DQA, ZSF3 and ZSF4.
    // Index 26 is H, which is held unsigned but reads back sign-extended, so H = 0x8000 reads as
    // 0xFFFF8000.
    case 4: case 12: case 20: case 26: case 27: case 29: case 30: return true;
    default: return false;
  }
}

// Keeps bits 12 to 30 and sets bit 31 when any summary-mask bit is set, dropping bits 0 to 11 and
// a written bit 31. Examples: 0x00002000 becomes 0x80002000, 0x00001000 stays as it is, and
// 0x80000000 becomes 0.
inline uint32_t flag_from_write(uint32_t value) {
  uint32_t flag = value & GTE_FLAG_WRITABLE_MASK;
  if (value & GTE_FLAG_SUMMARY_MASK) flag |= GTE_FLAG_ERROR;
  return flag;
}

// Packs IRGB/ORGB straight from the CPU-side data bank, using the low halves of words 9 to 11 (IR1
// to IR3).
inline uint32_t bank_ir_color(const uint32_t* data) {
  return gte_pack_ir_color(lo16(data[9]), lo16(data[10]), lo16(data[11]));
}

}  // namespace

uint32_t gte_lzcr(uint32_t lzcs) {
  // Count leading bits equal to bit 31: invert negative values and count zeros.
  uint32_t v = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
  // __builtin_clz is undefined for 0, so v = 0, which comes from either 0 or 0xFFFFFFFF, returns
  // 32 explicitly. Examples: 0xFFFF0000 inverts to 0x0000FFFF and gives 16, and 0x00010000 gives
  // 15.
  return v == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(v));
}

uint32_t gte_pack_ir_color(int32_t ir1, int32_t ir2, int32_t ir3) {
  // Each component is IR / 128 clamped to 0..31, so 200 gives 1, 3968 and above give 31, and
  // negatives give 0. The three results fill bits 0 to 4, 5 to 9 and 10 to 14.
  auto comp = [](int32_t ir) -> uint32_t {
    if (ir <= 0) return 0;
    if (ir >= 3968) return 31;
    return static_cast<uint32_t>(ir) >> 7;
  };
  return comp(ir1) | (comp(ir2) << 5) | (comp(ir3) << 10);
}

void gte_mtc2(GTEState* s, uint8_t index, uint32_t value) {
  switch (index) {
    case 0: s->V0.x = lo16(value); s->V0.y = hi16(value); break;
    case 1: s->V0.z = lo16(value); break;
    case 2: s->V1.x = lo16(value); s->V1.y = hi16(value); break;
    case 3: s->V1.z = lo16(value); break;
    case 4: s->V2.x = lo16(value); s->V2.y = hi16(value); break;
    case 5: s->V2.z = lo16(value); break;
    case 6: s->RGBC = unpack_color(value); break;
    case 7: s->OTZ = static_cast<uint16_t>(value); break;
    case 8: s->IR0 = lo16(value); break;
    case 9: s->IR1 = lo16(value); break;
    case 10: s->IR2 = lo16(value); break;
    case 11: s->IR3 = lo16(value); break;
    case 12: s->SXY0 = unpack_xy(value); break;
    case 13: s->SXY1 = unpack_xy(value); break;
    // Writing SXY2 also sets SXYP, so the two stay equal and reading index 15 returns SXY2.
    case 14: s->SXY2 = s->SXYP = unpack_xy(value); break;
    // Writing SXYP pushes the screen FIFO: SXY1 moves to SXY0, SXY2 moves to SXY1, and the new
    // value fills both SXY2 and SXYP.
    case 15:
      s->SXY0 = s->SXY1;
      s->SXY1 = s->SXY2;
      s->SXY2 = s->SXYP = unpack_xy(value);
      break;
    case 16: s->SZ0 = static_cast<uint16_t>(value); break;
    case 17: s->SZ1 = static_cast<uint16_t>(value); break;
    case 18: s->SZ2 = static_cast<uint16_t>(value); break;
    case 19: s->SZ3 = static_cast<uint16_t>(value); break;
    case 20: s->RGB0 = unpack_color(value); break;
    case 21: s->RGB1 = unpack_color(value); break;
    case 22: s->RGB2 = unpack_color(value); break;
    case 23: s->RES1 = value; break;
    case 24: s->MAC0 = static_cast<int32_t>(value); break;
    case 25: s->MAC1 = static_cast<int32_t>(value); break;
    case 26: s->MAC2 = static_cast<int32_t>(value); break;
    case 27: s->MAC3 = static_cast<int32_t>(value); break;
    // IRGB expands each 5-bit field to IR = c << 7, so 0x7FFF sets IR1 to IR3 to 3968. The word
    // itself is not stored, because reads of 28 and 29 recompute it from IR1 to IR3.
    case 28:
      s->IR1 = static_cast<int16_t>((value & 0x1F) << 7);
      s->IR2 = static_cast<int16_t>(((value >> 5) & 0x1F) << 7);
      s->IR3 = static_cast<int16_t>(((value >> 10) & 0x1F) << 7);
      break;
    case 30:
      // LZCR is recomputed on every LZCS write.
      s->LZCS = static_cast<int32_t>(value);
      s->LZCR = gte_lzcr(value);
      break;
    default: break;  // 29 (ORGB), 31 (LZCR) and >= 32 are read-only or absent
  }
}

// Vector z and IR words come back sign-extended, while OTZ and SZ come back zero-extended. Indices
// 15, 28, 29 and 31 are derived rather than stored, and unknown indices return 0.
uint32_t gte_mfc2(const GTEState* s, uint8_t index) {
  switch (index) {
    case 0: return pack16(s->V0.x, s->V0.y);
    case 1: return sext16(static_cast<uint16_t>(s->V0.z));
    case 2: return pack16(s->V1.x, s->V1.y);
    case 3: return sext16(static_cast<uint16_t>(s->V1.z));
    case 4: return pack16(s->V2.x, s->V2.y);
    case 5: return sext16(static_cast<uint16_t>(s->V2.z));
    case 6: return pack_color(s->RGBC);
    case 7: return s->OTZ;
    case 8: return static_cast<uint32_t>(static_cast<int32_t>(s->IR0));
    case 9: return static_cast<uint32_t>(static_cast<int32_t>(s->IR1));
    case 10: return static_cast<uint32_t>(static_cast<int32_t>(s->IR2));
    case 11: return static_cast<uint32_t>(static_cast<int32_t>(s->IR3));
    case 12: return pack_xy(s->SXY0);
    case 13: return pack_xy(s->SXY1);
    case 14: return pack_xy(s->SXY2);
    case 15: return pack_xy(s->SXY2);
    case 16: return s->SZ0;
    case 17: return s->SZ1;
    case 18: return s->SZ2;
    case 19: return s->SZ3;
    case 20: return pack_color(s->RGB0);
    case 21: return pack_color(s->RGB1);
    case 22: return pack_color(s->RGB2);
    case 23: return s->RES1;
    case 24: return static_cast<uint32_t>(s->MAC0);
    case 25: return static_cast<uint32_t>(s->MAC1);
    case 26: return static_cast<uint32_t>(s->MAC2);
    case 27: return static_cast<uint32_t>(s->MAC3);
    case 28:
    case 29: return gte_pack_ir_color(s->IR1, s->IR2, s->IR3);
    case 30: return static_cast<uint32_t>(s->LZCS);
    // Computed from LZCS rather than read from the LZCR field, so the two cannot disagree.
    case 31: return gte_lzcr(static_cast<uint32_t>(s->LZCS));
    default: return 0;
  }
}

void gte_ctc2(GTEState* s, uint8_t index, uint32_t value) {
  switch (index) {
    case 0: case 1: case 2: case 3: case 4: matrix_from_word(s->RT, index, value); break;
    case 5: s->TRX = static_cast<int32_t>(value); break;
    case 6: s->TRY = static_cast<int32_t>(value); break;
    case 7: s->TRZ = static_cast<int32_t>(value); break;
    // Control words 8 to 12 are LLM words 0 to 4, hence index - 8. Words 16 to 20 are the LCM
    // words in the same way.
    case 8: case 9: case 10: case 11: case 12: matrix_from_word(s->LLM, index - 8u, value); break;
    case 13: s->RBK = static_cast<int32_t>(value); break;
    case 14: s->GBK = static_cast<int32_t>(value); break;
    case 15: s->BBK = static_cast<int32_t>(value); break;
    case 16: case 17: case 18: case 19: case 20: matrix_from_word(s->LCM, index - 16u, value); break;
    case 21: s->RFC = static_cast<int32_t>(value); break;
    case 22: s->GFC = static_cast<int32_t>(value); break;
    case 23: s->BFC = static_cast<int32_t>(value); break;
    case 24: s->OFX = static_cast<int32_t>(value); break;
    case 25: s->OFY = static_cast<int32_t>(value); break;
    case 26: s->H = static_cast<uint16_t>(value); break;
    case 27: s->DQA = lo16(value); break;
    case 28: s->DQB = static_cast<int32_t>(value); break;
    case 29: s->ZSF3 = lo16(value); break;
    case 30: s->ZSF4 = lo16(value); break;
    // FLAG goes through flag_from_write, so bit 31 reflects the summary bits of the written value.
    case 31: s->FLAG = flag_from_write(value); break;
    default: break;
  }
}

uint32_t gte_cfc2(const GTEState* s, uint8_t index) {
  switch (index) {
    case 0: case 1: case 2: case 3: case 4: return matrix_word(s->RT, index);
    case 5: return static_cast<uint32_t>(s->TRX);
    case 6: return static_cast<uint32_t>(s->TRY);
    case 7: return static_cast<uint32_t>(s->TRZ);
    case 8: case 9: case 10: case 11: case 12: return matrix_word(s->LLM, index - 8u);
    case 13: return static_cast<uint32_t>(s->RBK);
    case 14: return static_cast<uint32_t>(s->GBK);
    case 15: return static_cast<uint32_t>(s->BBK);
    case 16: case 17: case 18: case 19: case 20: return matrix_word(s->LCM, index - 16u);
    case 21: return static_cast<uint32_t>(s->RFC);
    case 22: return static_cast<uint32_t>(s->GFC);
    case 23: return static_cast<uint32_t>(s->BFC);
    case 24: return static_cast<uint32_t>(s->OFX);
    case 25: return static_cast<uint32_t>(s->OFY);
    case 26: return sext16(s->H);
    case 27: return sext16(static_cast<uint16_t>(s->DQA));
    case 28: return static_cast<uint32_t>(s->DQB);
    case 29: return sext16(static_cast<uint16_t>(s->ZSF3));
    case 30: return sext16(static_cast<uint16_t>(s->ZSF4));
    case 31: return s->FLAG;
    default: return 0;
  }
}

// Only stored words are read. Data words 15, 28, 29 and 31 are skipped, since SXYP, IRGB/ORGB and
// LZCR follow from SXY2, IR1 to IR3 and LZCS.
void gte_state_load(GTEState* s, const CPUState* ctx) {
  const uint32_t* d = ctx->gte_data;
  const uint32_t* c = ctx->gte_ctrl;
  s->V0 = GteVec3{lo16(d[0]), hi16(d[0]), lo16(d[1])};
  s->V1 = GteVec3{lo16(d[2]), hi16(d[2]), lo16(d[3])};
  s->V2 = GteVec3{lo16(d[4]), hi16(d[4]), lo16(d[5])};
  s->RGBC = unpack_color(d[6]);
  s->OTZ = static_cast<uint16_t>(d[7]);
  s->IR0 = lo16(d[8]);
  s->IR1 = lo16(d[9]);
  s->IR2 = lo16(d[10]);
  s->IR3 = lo16(d[11]);
  s->SXY0 = unpack_xy(d[12]);
  s->SXY1 = unpack_xy(d[13]);
  s->SXY2 = s->SXYP = unpack_xy(d[14]);  // word 15 mirrors 14 and is not read
  s->SZ0 = static_cast<uint16_t>(d[16]);
  s->SZ1 = static_cast<uint16_t>(d[17]);
  s->SZ2 = static_cast<uint16_t>(d[18]);
  s->SZ3 = static_cast<uint16_t>(d[19]);
  s->RGB0 = unpack_color(d[20]);
  s->RGB1 = unpack_color(d[21]);
  s->RGB2 = unpack_color(d[22]);
  s->RES1 = d[23];
  s->MAC0 = static_cast<int32_t>(d[24]);
  s->MAC1 = static_cast<int32_t>(d[25]);
  s->MAC2 = static_cast<int32_t>(d[26]);
  s->MAC3 = static_cast<int32_t>(d[27]);
  s->LZCS = static_cast<int32_t>(d[30]);
  // LZCR is derived from LZCS, not read from word 31.
  s->LZCR = gte_lzcr(d[30]);
  // The three matrices each take five words, from bases 0, 8 and 16.
  for (unsigned k = 0; k < 5; ++k) {
    matrix_from_word(s->RT, k, c[k]);
    matrix_from_word(s->LLM, k, c[8 + k]);
    matrix_from_word(s->LCM, k, c[16 + k]);
  }
  s->TRX = static_cast<int32_t>(c[5]);
  s->TRY = static_cast<int32_t>(c[6]);
  s->TRZ = static_cast<int32_t>(c[7]);
  s->RBK = static_cast<int32_t>(c[13]);
  s->GBK = static_cast<int32_t>(c[14]);
  s->BBK = static_cast<int32_t>(c[15]);
  s->RFC = static_cast<int32_t>(c[21]);
  s->GFC = static_cast<int32_t>(c[22]);
  s->BFC = static_cast<int32_t>(c[23]);
  s->OFX = static_cast<int32_t>(c[24]);
  s->OFY = static_cast<int32_t>(c[25]);
  s->H = static_cast<uint16_t>(c[26]);
  s->DQA = lo16(c[27]);
  s->DQB = static_cast<int32_t>(c[28]);
  s->ZSF3 = lo16(c[29]);
  s->ZSF4 = lo16(c[30]);
  // Only bits 12 to 30 are loaded; bit 31 and bits 0 to 11 of the bank word are dropped.
  s->FLAG = c[31] & GTE_FLAG_WRITABLE_MASK;
}

// Straight-line form of gte_mfc2/gte_cfc2 over every index: this runs after every command.
void gte_state_store(const GTEState* s, CPUState* ctx) {
  uint32_t* d = ctx->gte_data;
  uint32_t* c = ctx->gte_ctrl;
  // Sign-extends a 16-bit field into its 32-bit word, the same form gte_mfc2 returns.
  auto sx = [](int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); };
  d[0] = pack16(s->V0.x, s->V0.y);
  d[1] = sx(s->V0.z);
  d[2] = pack16(s->V1.x, s->V1.y);
  d[3] = sx(s->V1.z);
  d[4] = pack16(s->V2.x, s->V2.y);
  d[5] = sx(s->V2.z);
  d[6] = pack_color(s->RGBC);
  d[7] = s->OTZ;
  d[8] = sx(s->IR0);
  d[9] = sx(s->IR1);
  d[10] = sx(s->IR2);
  d[11] = sx(s->IR3);
  d[12] = pack_xy(s->SXY0);
  d[13] = pack_xy(s->SXY1);
  // Word 15 mirrors word 14, as gte_mfc2 does for index 15.
  d[14] = d[15] = pack_xy(s->SXY2);
  d[16] = s->SZ0;
  d[17] = s->SZ1;
  d[18] = s->SZ2;
  d[19] = s->SZ3;
  d[20] = pack_color(s->RGB0);
  d[21] = pack_color(s->RGB1);
  d[22] = pack_color(s->RGB2);
  d[23] = s->RES1;
  d[24] = static_cast<uint32_t>(s->MAC0);
  d[25] = static_cast<uint32_t>(s->MAC1);
  d[26] = static_cast<uint32_t>(s->MAC2);
  d[27] = static_cast<uint32_t>(s->MAC3);
  // Both words hold the same packed IR colour, taken from IR1 to IR3.
  d[28] = d[29] = gte_pack_ir_color(s->IR1, s->IR2, s->IR3);
  d[30] = static_cast<uint32_t>(s->LZCS);
  d[31] = gte_lzcr(static_cast<uint32_t>(s->LZCS));
  for (unsigned k = 0; k < 5; ++k) {
    c[k] = matrix_word(s->RT, k);
    c[8 + k] = matrix_word(s->LLM, k);
    c[16 + k] = matrix_word(s->LCM, k);
  }
  c[5] = static_cast<uint32_t>(s->TRX);
  c[6] = static_cast<uint32_t>(s->TRY);
  c[7] = static_cast<uint32_t>(s->TRZ);
  c[13] = static_cast<uint32_t>(s->RBK);
  c[14] = static_cast<uint32_t>(s->GBK);
  c[15] = static_cast<uint32_t>(s->BBK);
  c[21] = static_cast<uint32_t>(s->RFC);
  c[22] = static_cast<uint32_t>(s->GFC);
  c[23] = static_cast<uint32_t>(s->BFC);
  c[24] = static_cast<uint32_t>(s->OFX);
  c[25] = static_cast<uint32_t>(s->OFY);
  // H is stored sign-extended, matching gte_cfc2 for index 26.
  c[26] = sext16(s->H);
  c[27] = sx(s->DQA);
  c[28] = static_cast<uint32_t>(s->DQB);
  c[29] = sx(s->ZSF3);
  c[30] = sx(s->ZSF4);
  c[31] = s->FLAG;
}

}  // namespace PSXVesk::GTE

using namespace PSXVesk::GTE;

extern "C" {

// Rewrites both banks into the forms gte_state_store writes: z, IR and half control words
// sign-extended, OTZ and SZ zero-extended, word 15 copied from 14, and words 28, 29 and 31
// recomputed. gte_write_data and gte_write_ctrl run this before applying their change.
void gte_cpu_canonicalize_backing(CPUState* ctx) {
  uint32_t* d = ctx->gte_data;
  uint32_t* c = ctx->gte_ctrl;
  d[1] = sext16(d[1]);
  d[3] = sext16(d[3]);
  d[5] = sext16(d[5]);
  d[7] = zext16(d[7]);
  for (int i = 8; i <= 11; ++i) d[i] = sext16(d[i]);
  d[15] = d[14];
  for (int i = 16; i <= 19; ++i) d[i] = zext16(d[i]);
  d[28] = d[29] = bank_ir_color(d);
  d[31] = gte_lzcr(d[30]);
  // Index 31 (FLAG) is excluded from the loop, and it is not a half word anyway.
  for (uint32_t i = 0; i < 31; ++i)
    if (ctrl_is_half(i)) c[i] = sext16(c[i]);
}

// Returns the canonical value without changing the bank. Example: word 9 holding 0x0000FFFF reads
// as 0xFFFFFFFF. Out-of-range indices read 0.
uint32_t gte_read_data(CPUState* ctx, uint32_t index) {
  if (index >= 32) return 0;
  const uint32_t* d = ctx->gte_data;
  switch (index) {
    case 1: case 3: case 5: case 8: case 9: case 10: case 11: return sext16(d[index]);
    case 7: case 16: case 17: case 18: case 19: return zext16(d[index]);
    case 15: return d[14];
    case 28: case 29: return bank_ir_color(d);
    case 31: return gte_lzcr(d[30]);
    default: return d[index];
  }
}

uint32_t gte_read_ctrl(CPUState* ctx, uint32_t index) {
  if (index >= 32) return 0;
  return ctrl_is_half(index) ? sext16(ctx->gte_ctrl[index]) : ctx->gte_ctrl[index];
}

void gte_write_data(CPUState* ctx, uint32_t index, uint32_t value) {
  if (index >= 32) return;
  gte_cpu_canonicalize_backing(ctx);
  uint32_t* d = ctx->gte_data;
  // A replay with side effects suppressed still writes the registers but does not notify PGXP.
  const bool notify = !gte_replay_side_effects_suppressed();
  switch (index) {
    // IR0 is not part of IRGB, so unlike words 9 to 11 it does not refresh words 28 and 29.
    case 1: case 3: case 5: case 8: d[index] = sext16(value); break;
    case 7: case 16: case 17: case 18: case 19: d[index] = zext16(value); break;
    // A change to IR1 to IR3 refreshes the packed colour in both word 28 and word 29.
    case 9: case 10: case 11:
      d[index] = sext16(value);
      d[28] = d[29] = bank_ir_color(d);
      break;
    case 12: case 13:
      d[index] = value;
      if (notify) pgxp_gte_reg_written(index, value);
      break;
    case 14:
      d[14] = d[15] = value;
      if (notify) pgxp_gte_reg_written(14, value);
      break;
    // The same FIFO push as gte_mtc2 index 15, done on the bank words; the old value of word 12 is
    // lost.
    case 15:
      d[12] = d[13];
      d[13] = d[14];
      d[14] = d[15] = value;
      if (notify) pgxp_gte_reg_written(15, value);
      break;
    // Each field expands to c << 7, and words 28 and 29 keep the low 15 bits. These equal what
    // bank_ir_color returns for those IRs: 0x7FFF sets each IR to 3968, which packs back to 31
    // each, giving 0x7FFF again.
    case 28:
      d[9] = (value & 0x1F) << 7;
      d[10] = ((value >> 5) & 0x1F) << 7;
      d[11] = ((value >> 10) & 0x1F) << 7;
      d[28] = d[29] = value & 0x7FFF;
      break;
    case 29: case 31: break;  // recomputed from IR1-IR3 and LZCS
    case 30:
      d[30] = value;
      d[31] = gte_lzcr(value);
      break;
    default: d[index] = value; break;
  }
}

// Out-of-range indices are ignored. Half words are sign-extended on write, so the sign extension
// in gte_read_ctrl returns them unchanged.
void gte_write_ctrl(CPUState* ctx, uint32_t index, uint32_t value) {
  if (index >= 32) return;
  gte_cpu_canonicalize_backing(ctx);
  if (index == 31) {
    ctx->gte_ctrl[31] = flag_from_write(value);
  } else {
    ctx->gte_ctrl[index] = ctrl_is_half(index) ? sext16(value) : value;
  }
}

}  // extern "C"
