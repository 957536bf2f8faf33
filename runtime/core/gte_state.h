// The GTE working record of one command and the functions that act on it.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

namespace PSXVesk::GTE {

struct GteVec3 {
  int16_t x, y, z;
};
struct GteXY {
  int16_t x, y;
};
struct GteColor {
  uint8_t r, g, b, code;
};

// Matrices are row-major: RT[0] = RT11, RT[1] = RT12, ... RT[8] = RT33 (LLM and LCM likewise).
struct GTEState {
  GteVec3 V0, V1, V2;
  GteXY SXY0, SXY1, SXY2, SXYP;
  uint16_t SZ0, SZ1, SZ2, SZ3;
  GteColor RGBC;
  GteColor RGB0, RGB1, RGB2;
  uint32_t RES1;
  int16_t RT[9];
  int32_t TRX, TRY, TRZ;
  int16_t LLM[9];
  int32_t RBK, GBK, BBK;
  int16_t LCM[9];
  int32_t RFC, GFC, BFC;
  int32_t OFX, OFY;  // 16.16
  uint16_t H;
  int16_t DQA;
  int32_t DQB;
  int16_t ZSF3, ZSF4;
  int16_t IR0, IR1, IR2, IR3;
  int32_t MAC0, MAC1, MAC2, MAC3;
  uint16_t OTZ;
  int32_t LZCS;
  uint32_t LZCR;
  uint32_t FLAG;
};

// FLAG bits.
enum : uint32_t {
  GTE_FLAG_ERROR = 1u << 31,
  GTE_FLAG_MAC1_POS = 1u << 30,
  GTE_FLAG_MAC2_POS = 1u << 29,
  GTE_FLAG_MAC3_POS = 1u << 28,
  GTE_FLAG_MAC1_NEG = 1u << 27,
  GTE_FLAG_MAC2_NEG = 1u << 26,
  GTE_FLAG_MAC3_NEG = 1u << 25,
  GTE_FLAG_IR1 = 1u << 24,
  GTE_FLAG_IR2 = 1u << 23,
  GTE_FLAG_IR3 = 1u << 22,
  GTE_FLAG_COLOR_R = 1u << 21,
  GTE_FLAG_COLOR_G = 1u << 20,
  GTE_FLAG_COLOR_B = 1u << 19,
  GTE_FLAG_SZ_OTZ = 1u << 18,
  GTE_FLAG_DIVIDE = 1u << 17,
  GTE_FLAG_MAC0_POS = 1u << 16,
  GTE_FLAG_MAC0_NEG = 1u << 15,
  GTE_FLAG_SX2 = 1u << 14,
  GTE_FLAG_SY2 = 1u << 13,
  GTE_FLAG_IR0 = 1u << 12,
  GTE_FLAG_SUMMARY_MASK = 0x7F87E000u,
  GTE_FLAG_WRITABLE_MASK = 0x7FFFF000u,
};

// Command numbers (bits 0-5 of the command word).
enum : uint32_t {
  GTE_CMD_RTPS = 0x01,
  GTE_CMD_NCLIP = 0x06,
  GTE_CMD_OP = 0x0C,
  GTE_CMD_DPCS = 0x10,
  GTE_CMD_INTPL = 0x11,
  GTE_CMD_MVMVA = 0x12,
  GTE_CMD_NCDS = 0x13,
  GTE_CMD_CDP = 0x14,
  GTE_CMD_NCDT = 0x16,
  GTE_CMD_NCCS = 0x1B,
  GTE_CMD_CC = 0x1C,
  GTE_CMD_NCS = 0x1E,
  GTE_CMD_NCT = 0x20,
  GTE_CMD_SQR = 0x28,
  GTE_CMD_DCPL = 0x29,
  GTE_CMD_DPCT = 0x2A,
  GTE_CMD_AVSZ3 = 0x2D,
  GTE_CMD_AVSZ4 = 0x2E,
  GTE_CMD_RTPT = 0x30,
  GTE_CMD_GPF = 0x3D,
  GTE_CMD_GPL = 0x3E,
  GTE_CMD_NCCT = 0x3F,
};

// LZCR of an LZCS value: the number of leading bits equal to bit 31 (32 for 0 and ~0).
uint32_t gte_lzcr(uint32_t lzcs);
// IRGB/ORGB of IR1-IR3: 5 bits per component, 0 for <= 0, 31 for >= 3968, else IR >> 7.
uint32_t gte_pack_ir_color(int32_t ir1, int32_t ir2, int32_t ir3);

// Register transfers on the working record.
void gte_mtc2(GTEState* s, uint8_t index, uint32_t value);
uint32_t gte_mfc2(const GTEState* s, uint8_t index);
void gte_ctc2(GTEState* s, uint8_t index, uint32_t value);
uint32_t gte_cfc2(const GTEState* s, uint8_t index);

// Between the working record and the CPU-side banks.
void gte_state_load(GTEState* s, const CPUState* ctx);
void gte_state_store(const GTEState* s, CPUState* ctx);

// The 22 commands. Each starts with FLAG = 0 and ends with the summary bit set.
void gte_rtps(GTEState* s, uint32_t cmd);
void gte_rtpt(GTEState* s, uint32_t cmd);
void gte_nclip(GTEState* s, uint32_t cmd);
void gte_avsz3(GTEState* s, uint32_t cmd);
void gte_avsz4(GTEState* s, uint32_t cmd);
void gte_nccs(GTEState* s, uint32_t cmd);
void gte_ncct(GTEState* s, uint32_t cmd);
void gte_ncds(GTEState* s, uint32_t cmd);
void gte_ncdt(GTEState* s, uint32_t cmd);
void gte_ncs(GTEState* s, uint32_t cmd);
void gte_nct(GTEState* s, uint32_t cmd);
void gte_dpcs(GTEState* s, uint32_t cmd);
void gte_dpct(GTEState* s, uint32_t cmd);
void gte_dpcl(GTEState* s, uint32_t cmd);
void gte_intpl(GTEState* s, uint32_t cmd);
void gte_cdp(GTEState* s, uint32_t cmd);
void gte_cc(GTEState* s, uint32_t cmd);
void gte_mvmva(GTEState* s, uint32_t cmd);
void gte_op(GTEState* s, uint32_t cmd);
void gte_sqr(GTEState* s, uint32_t cmd);
void gte_gpf(GTEState* s, uint32_t cmd);
void gte_gpl(GTEState* s, uint32_t cmd);

// Runs the command with number cmd & 0x3F; returns false for an unknown number.
bool gte_dispatch(GTEState* s, uint32_t cmd);

// The published 257-entry reciprocal table of the division (built on first use).
const uint8_t* gte_unr_table();
// The perspective division: min(0x1FFFF, H / SZ3 in 16.16) or 0x1FFFF with the overflow flag.
uint32_t gte_divide(uint32_t h, uint32_t sz3, bool* overflow);

}  // namespace PSXVesk::GTE
