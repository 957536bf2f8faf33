// The arithmetic of the GTE commands: the console's bit-exact model (44-bit MAC accumulation
// with per-step overflow flags, IR saturation, the colour and Z FIFOs, the UNR division) plus
// the projection enhancements, which change nothing while their state is at its defaults.
#include <stdint.h>

#include "overlays/overlay_loader.h"
#include "runtime/core/gte.h"
#include "runtime/core/gte_enhance.h"
#include "runtime/core/gte_state.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/pgxp_gte.h"
#include "runtime/gpu/ws_config.h"

namespace PSXVesk::GTE {

namespace {

// The dome test's per-projection site key: no call site is known inside a command.
constexpr uint32_t kDomeSiteKey = 0x1FFFFFF8u;
// Signed 44-bit range of the MAC1-3 accumulators: -2^43 to 2^43-1.
constexpr int64_t kMacMax = (int64_t{1} << 43) - 1;
constexpr int64_t kMacMin = -(int64_t{1} << 43);

// Decoded from the command word: bit 19 selects the 12-bit shift and bit 10 selects the IR lower
// bound.
struct Op {
  int shift;      // 12 with sf, else 0
  int32_t ir_lo;  // 0 with lm, else -0x8000
};

inline Op decode(uint32_t cmd) {
  return Op{(cmd & (1u << 19)) ? 12 : 0, (cmd & (1u << 10)) ? 0 : -0x8000};
}

// Keeps the low 44 bits and sign-extends them: shifting left 20 and then arithmetic right 20 turns
// kMacMax+1 (2^43) into kMacMin.
inline int64_t sext44(int64_t v) {
  return static_cast<int64_t>(static_cast<uint64_t>(v) << 20) >> 20;
}

constexpr uint32_t kMacPos[4] = {0, GTE_FLAG_MAC1_POS, GTE_FLAG_MAC2_POS, GTE_FLAG_MAC3_POS};
constexpr uint32_t kMacNeg[4] = {0, GTE_FLAG_MAC1_NEG, GTE_FLAG_MAC2_NEG, GTE_FLAG_MAC3_NEG};
constexpr uint32_t kIrFlag[4] = {0, GTE_FLAG_IR1, GTE_FLAG_IR2, GTE_FLAG_IR3};

// Flags a 44-bit overflow of component i and wraps the sum to 44 bits.
inline int64_t mac_check(GTEState* s, int i, int64_t v) {
  // The flag records the overflow, but the value still wraps and the computation goes on with the
  // wrapped sum.
  if (v > kMacMax) s->FLAG |= kMacPos[i];
  else if (v < kMacMin) s->FLAG |= kMacNeg[i];
  return sext44(v);
}

// One MAC step: acc + add, checked and wrapped.
inline int64_t mac_step(GTEState* s, int i, int64_t acc, int64_t add) {
  return mac_check(s, i, acc + add);
}

// MAC0 results are only flagged here; each caller truncates to 32 bits itself with trunc32.
inline void mac0_check(GTEState* s, int64_t v) {
  if (v > INT32_MAX) s->FLAG |= GTE_FLAG_MAC0_POS;
  else if (v < INT32_MIN) s->FLAG |= GTE_FLAG_MAC0_NEG;
}

// Takes the low 32 bits as signed, so 0x180000000 becomes INT32_MIN.
inline int32_t trunc32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Valid only for i in 1..3; any other index falls through to MAC3.
inline int32_t& mac_ref(GTEState* s, int i) {
  return i == 1 ? s->MAC1 : (i == 2 ? s->MAC2 : s->MAC3);
}
inline int16_t& ir_ref(GTEState* s, int i) { return i == 1 ? s->IR1 : (i == 2 ? s->IR2 : s->IR3); }

// lo is either 0 or -0x8000. For example, v=-5 with lm gives 0 and sets the IR flag; v=0x9000
// gives 0x7FFF and sets it too.
inline int16_t sat_ir(GTEState* s, int i, int64_t v, int32_t lo) {
  if (v < lo) {
    s->FLAG |= kIrFlag[i];
    return static_cast<int16_t>(lo);
  }
  if (v > 0x7FFF) {
    s->FLAG |= kIrFlag[i];
    return 0x7FFF;
  }
  return static_cast<int16_t>(v);
}

// MAC and IR store with flags for component i from a 44-bit sum.
inline void gte_store_mac_ir(GTEState* s, int i, int64_t sum, const Op& op) {
  // Shift first, then truncate: with sf a 44-bit sum of 0x123456 gives MAC 0x123. IR is saturated
  // from that 32-bit MAC, not from the full sum.
  const int32_t mac = trunc32(sum >> op.shift);
  mac_ref(s, i) = mac;
  ir_ref(s, i) = sat_ir(s, i, mac, op.ir_lo);
}

// Clamps a colour channel to 0..255 and sets the given channel flag when clamping happens.
inline uint8_t color_clamp(GTEState* s, int32_t v, uint32_t flag) {
  if (v < 0) {
    s->FLAG |= flag;
    return 0;
  }
  if (v > 255) {
    s->FLAG |= flag;
    return 255;
  }
  return static_cast<uint8_t>(v);
}

// Shifts the three-entry colour FIFO and writes the new entry from MAC>>4. For example,
// MAC1=0x1000 gives 256, so red is stored as 255 with its flag set. The code byte is copied from
// RGBC.
void push_color(GTEState* s) {
  s->RGB0 = s->RGB1;
  s->RGB1 = s->RGB2;
  s->RGB2 = GteColor{color_clamp(s, s->MAC1 >> 4, GTE_FLAG_COLOR_R),
                     color_clamp(s, s->MAC2 >> 4, GTE_FLAG_COLOR_G),
                     color_clamp(s, s->MAC3 >> 4, GTE_FLAG_COLOR_B), s->RGBC.code};
}

// Must run after every flag write of a command, since it derives the error bit from the bits in
// the summary mask.
inline void finish(GTEState* s) {
  if (s->FLAG & GTE_FLAG_SUMMARY_MASK) s->FLAG |= GTE_FLAG_ERROR;
}

// Each command starts from a clear FLAG, so the flags describe only the current command.
inline void begin(GTEState* s) { s->FLAG = 0; }

// Matrix (row-major) times vector, component i, as MAC steps from a start value.
inline int64_t mac_row(GTEState* s, int i, int64_t start, const int16_t* row, int32_t x,
                       int32_t y, int32_t z) {
  // The start value is checked on its own and every partial sum is checked after it. An
  // intermediate overflow therefore sets a flag even when the final sum fits.
  int64_t acc = mac_check(s, i, start);
  acc = mac_step(s, i, acc, int64_t{row[0]} * x);
  acc = mac_step(s, i, acc, int64_t{row[1]} * y);
  return mac_step(s, i, acc, int64_t{row[2]} * z);
}

// MAC = LLM * V >> shift, IR = sat. Three 16x16 products fit 44 bits: one check.
void light_transform(GTEState* s, const GteVec3& v, const Op& op) {
  // Unlike mac_row there is no per-step check here; one check on the full sum is enough because
  // three 16x16 products cannot leave the 44-bit range.
  for (int i = 1; i <= 3; ++i) {
    const int16_t* row = &s->LLM[3 * (i - 1)];
    const int64_t sum =
        int64_t{row[0]} * v.x + int64_t{row[1]} * v.y + int64_t{row[2]} * v.z;
    gte_store_mac_ir(s, i, mac_check(s, i, sum), op);
  }
}

// MAC = BK * 4096 + LCM * IR >> shift, IR = sat.
void light_color(GTEState* s, const Op& op) {
  // The background colour is multiplied by 4096 so it lines up with the 12 fractional bits of the
  // LCM*IR products.
  const int64_t bk[3] = {s->RBK, s->GBK, s->BBK};
  // IR is read before the loop because gte_store_mac_ir rewrites IR1 in the first pass, and rows 2
  // and 3 must still use the old values.
  const int32_t ir1 = s->IR1, ir2 = s->IR2, ir3 = s->IR3;
  for (int i = 1; i <= 3; ++i) {
    const int64_t sum = mac_row(s, i, bk[i - 1] * 4096, &s->LCM[3 * (i - 1)], ir1, ir2, ir3);
    gte_store_mac_ir(s, i, sum, op);
  }
}

// MAC = (RGBC colour * IR) << 4 >> shift, IR = sat.
void color_output(GTEState* s, const Op& op) {
  const int64_t a[3] = {(int64_t{s->RGBC.r} * s->IR1) << 4, (int64_t{s->RGBC.g} * s->IR2) << 4,
                        (int64_t{s->RGBC.b} * s->IR3) << 4};
  for (int i = 1; i <= 3; ++i) gte_store_mac_ir(s, i, mac_check(s, i, a[i - 1]), op);
}

// Interpolates the input towards the far colour by IR0, then pushes the colour FIFO.
void depth_cue_from_mac(GTEState* s, const int64_t a[3], const Op& op) {
  // The first pass computes IR = (FC*4096 - a) >> shift, always bounded at -0x8000 whatever lm
  // says. The second pass computes a + IR0*IR, which moves a towards FC in proportion to IR0.
  const int64_t fc[3] = {s->RFC, s->GFC, s->BFC};
  for (int i = 1; i <= 3; ++i) {
    const int64_t first = mac_step(s, i, mac_check(s, i, fc[i - 1] * 4096), -a[i - 1]);
    ir_ref(s, i) = sat_ir(s, i, trunc32(first >> op.shift), -0x8000);
  }
  for (int i = 1; i <= 3; ++i) {
    const int64_t sum =
        mac_step(s, i, mac_check(s, i, a[i - 1]), int64_t{s->IR0} * ir_ref(s, i));
    gte_store_mac_ir(s, i, sum, op);
  }
  push_color(s);
}

// Uses the same scale as color_output: RGBC byte times IR, shifted left 4.
void depth_cue_color_ir(GTEState* s, const Op& op) {
  const int64_t a[3] = {(int64_t{s->RGBC.r} * s->IR1) << 4, (int64_t{s->RGBC.g} * s->IR2) << 4,
                        (int64_t{s->RGBC.b} * s->IR3) << 4};
  depth_cue_from_mac(s, a, op);
}

// The transform writes IR, and light_color reads that IR as its input vector, so the call order
// matters.
void gte_ncs_internal(GTEState* s, const GteVec3& v, const Op& op) {
  light_transform(s, v, op);
  light_color(s, op);
  push_color(s);
}

void gte_nccs_internal(GTEState* s, const GteVec3& v, const Op& op) {
  light_transform(s, v, op);
  light_color(s, op);
  color_output(s, op);
  push_color(s);
}

// No separate push here: depth_cue_from_mac pushes the colour FIFO itself.
void gte_ncds_internal(GTEState* s, const GteVec3& v, const Op& op) {
  light_transform(s, v, op);
  light_color(s, op);
  depth_cue_color_ir(s, op);
}

// Returns -1, 0 or 1.
inline int64_t sign_of(int64_t v) { return (v > 0) - (v < 0); }

// ---- Division ----

uint8_t s_unr[257];
// s_unr is filled on the first call to gte_unr_table and reused after that.
bool s_unr_built = false;

// Counts leading zeros within 16 bits, and 0 gives 16. For example, 0x0190 has bit 8 as its
// highest set bit, so the result is 7. Callers pass 16-bit values.
inline uint32_t clz16(uint32_t v) {
  return v == 0 ? 16u : static_cast<uint32_t>(__builtin_clz(v)) - 16u;
}

// ---- Perspective transform ----

inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The 128-bit product cannot overflow, and the quotient truncates toward zero and is clamped to
// plus or minus 2^62. For example, x=1000 with ratio 3/4 gives 750. den must be non-zero.
inline int64_t scale_ratio(int64_t x, int64_t num, int64_t den) {
  const __int128 v = static_cast<__int128>(x) * num / den;
  constexpr int64_t lim = int64_t{1} << 62;
  return v > lim ? lim : (v < -lim ? -lim : static_cast<int64_t>(v));
}

// Projects one vertex into the SZ and SXY FIFOs. Only the last vertex of a command (last=true)
// updates MAC0/IR0 with the depth cue. quiet skips every side-effect call but leaves the register
// results unchanged.
void gte_rtps_internal(GTEState* s, const GteVec3* v, bool last, uint32_t cmd) {
  const Op op = decode(cmd);
  const GteProjectionSettings& cfg = gte_projection_settings();
  const bool quiet = gte_replay_side_effects_suppressed() != 0;
  const bool pose = cfg.pose_active;
  // When a pose is active the view offset is not added here; it is added after the pose matrix in
  // step 2.
  const int64_t view[3] = {pose ? 0 : cfg.view[0], pose ? 0 : cfg.view[1], pose ? 0 : cfg.view[2]};

  // 1. Camera space.
  const int64_t tr[3] = {s->TRX, s->TRY, s->TRZ};
  int64_t sum[3];
  // TR plus the view offset is multiplied by 4096 to line up with the 12 fractional bits of RT*V.
  for (int i = 1; i <= 3; ++i)
    sum[i - 1] = mac_row(s, i, (tr[i - 1] + view[i - 1]) * 4096, &s->RT[3 * (i - 1)], v->x,
                         v->y, v->z);

  // 2. Alternative-camera pose.
  if (pose) {
    const int32_t* m = cfg.pose.matrix;
    const int64_t pview[3] = {cfg.view[0], cfg.view[1], cfg.view[2]};
    int64_t out[3];
    for (int i = 0; i < 3; ++i) {
      // 128-bit sums keep three 44-bit by 32-bit products from overflowing. The product is shifted
      // right 12 and the result clamped to plus or minus 2^62 before the 44-bit check.
      const __int128 r = static_cast<__int128>(sum[0]) * m[3 * i] +
                         static_cast<__int128>(sum[1]) * m[3 * i + 1] +
                         static_cast<__int128>(sum[2]) * m[3 * i + 2];
      const __int128 t = static_cast<__int128>(pview[i]) * 4096 + (r >> 12);
      constexpr __int128 lim = __int128{1} << 62;
      out[i] = static_cast<int64_t>(t > lim ? lim : (t < -lim ? -lim : t));
    }
    for (int i = 0; i < 3; ++i) sum[i] = mac_check(s, i + 1, out[i]);
  }

  // 3. MAC and IR; IR3's flag follows sum3 >> 12 whatever sf and lm are.
  s->MAC1 = trunc32(sum[0] >> op.shift);
  s->MAC2 = trunc32(sum[1] >> op.shift);
  s->MAC3 = trunc32(sum[2] >> op.shift);
  s->IR1 = sat_ir(s, 1, s->MAC1, op.ir_lo);
  s->IR2 = sat_ir(s, 2, s->MAC2, op.ir_lo);
  // IR3 is saturated without sat_ir, so its flag does not come from MAC3; the flag is set on the
  // next lines from sum3>>12 instead.
  s->IR3 = static_cast<int16_t>(clamp64(s->MAC3, op.ir_lo, 0x7FFF));
  const int64_t z = sum[2] >> 12;
  if (z < -0x8000 || z > 0x7FFF) s->FLAG |= GTE_FLAG_IR3;

  // 4. Z FIFO.
  s->SZ0 = s->SZ1;
  s->SZ1 = s->SZ2;
  s->SZ2 = s->SZ3;
  if (z < 0 || z > 0xFFFF) s->FLAG |= GTE_FLAG_SZ_OTZ;
  s->SZ3 = static_cast<uint16_t>(clamp64(z, 0, 0xFFFF));
  if (!quiet && cfg.dome_probe) gte_dome_probe_note(0, s->SZ3);

  // 5-6. Division by the effective projection distance.
  const uint16_t h = gte_effective_h(s->H);
  bool overflow = false;
  const int64_t q = gte_divide(h, s->SZ3, &overflow);
  if (overflow) s->FLAG |= GTE_FLAG_DIVIDE;

  // 7. Widescreen squeeze or far-geometry expansion of the horizontal numerator.
  int64_t xnum = q * s->IR1;
  int64_t ws_num = 1, ws_den = 1;
  bool squeezed = false, counted = false;
  bool dome_site = false;
  // Any entry in the configured site list equal to kDomeSiteKey turns off the widescreen squeeze
  // for every projection.
  for (int i = 0; i < cfg.dome_site_count; ++i)
    if (cfg.dome_sites[i] == kDomeSiteKey) dome_site = true;
  // The GPU is asked only when a widescreen factor could apply.
  const bool native43 =
      (cfg.aspect_w != cfg.aspect_h || cfg.dome_expand) && gpu_ws_present_native_43();
  // The squeeze multiplies the horizontal numerator by aspect_h/aspect_w, for example by 3/4 when
  // aspect_w=4 and aspect_h=3. With ws_suppress set, vertices at or beyond far_threshold keep
  // their width.
  if (!dome_site && cfg.aspect_w != cfg.aspect_h && !native43) {
    if (!cfg.ws_suppress) {
      squeezed = true;
    } else {
      const bool far = s->SZ3 >= cfg.far_threshold;
      if (!quiet) gte_ws_note_depth(s->SZ3, far);
      counted = true;
      squeezed = !far;
    }
    if (squeezed) {
      ws_num = cfg.aspect_h;
      ws_den = cfg.aspect_w;
    }
  }
  // Expansion applies only to vertices the squeeze left alone that lie at or beyond far_threshold.
  if (!squeezed && cfg.dome_expand && cfg.dome_num != cfg.dome_den && !native43 &&
      s->SZ3 >= cfg.far_threshold) {
    // counted stops a depth that step 7 already noted from being noted a second time.
    if (!quiet && !counted) gte_ws_note_depth(s->SZ3, true);
    ws_num = cfg.dome_num;
    ws_den = cfg.dome_den;
  }
  if (ws_num != ws_den) xnum = scale_ratio(xnum, ws_num, ws_den);

  // 8. Screen position, 16.16.
  int64_t x, y;
  // SZ3 != 0 is required here because both override coordinates divide by SZ3.
  const bool override_on = cfg.pose.size != 0 && cfg.pose.override_mode != 0 && s->SZ3 != 0;
  if (override_on) {
    int64_t qx = int64_t{s->IR1} * cfg.pose.override_sx / s->SZ3;
    int64_t qy = int64_t{s->IR2} * cfg.pose.override_sy / s->SZ3;
    if (cfg.pose.override_href != 0) {
      qx = scale_ratio(qx, h, cfg.pose.override_href);
      qy = scale_ratio(qy, h, cfg.pose.override_href);
    }
    x = qx + s->OFX + cfg.pose.override_ox;
    y = qy + s->OFY + cfg.pose.override_oy;
  } else {
    // Both coordinates are 16.16 fixed point: q*IR plus the OFX/OFY offsets.
    x = xnum + s->OFX;
    y = q * s->IR2 + s->OFY;
  }

  // 9. MAC0 flags and the SXY FIFO.
  mac0_check(s, x);
  mac0_check(s, y);
  // The integer screen position is the value >>16, clamped to -0x400..0x3FF. For example,
  // x=0x04000000 gives 0x400, which is stored as 0x3FF with SX2 set.
  const int64_t sx = x >> 16, sy = y >> 16;
  if (sx < -0x400 || sx > 0x3FF) s->FLAG |= GTE_FLAG_SX2;
  if (sy < -0x400 || sy > 0x3FF) s->FLAG |= GTE_FLAG_SY2;
  const GteXY p{static_cast<int16_t>(clamp64(sx, -0x400, 0x3FF)),
                static_cast<int16_t>(clamp64(sy, -0x400, 0x3FF))};
  // SXYP always mirrors the newest entry, SXY2.
  s->SXY0 = s->SXY1;
  s->SXY1 = s->SXY2;
  s->SXY2 = s->SXYP = p;
  // The packed SXY2 word as an MFC2 read of data register 14 would return it; it is passed along
  // with the precise position.
  const uint32_t word = gte_mfc2(s, 14);

  if (!quiet) {
    // 10. Precise push.
    constexpr int64_t lim = int64_t{1} << 28;
    // The 16.16 values are clamped to plus or minus 2^28 so they fit in int32.
    int32_t px = static_cast<int32_t>(clamp64(x, -lim, lim - 1));
    int32_t py = static_cast<int32_t>(clamp64(y, -lim, lim - 1));
    const int16_t sz3 = static_cast<int16_t>(s->SZ3);
    if (override_on) {
      pgxp_gte_push_sxy(px, py, sz3, word);
    } else {
      // The precise projection replaces px/py only when it succeeds and pgxp_ppp_accept agrees
      // with the hardware word.
      if (pgxp_preserve_projection() && pgxp_active()) {
        int32_t ex = 0, ey = 0;
        if (pgxp_project_precise(sum[0], sum[1], sum[2], op.shift, s->IR1, s->IR2, s->SZ3, h,
                                 s->OFX, s->OFY, static_cast<int>(ws_num), static_cast<int>(ws_den),
                                 &ex, &ey) &&
            pgxp_ppp_accept(ex, ey, word)) {
          px = ex;
          py = ey;
        }
      }
      pgxp_gte_push_sxy(px, py, sz3, word);
      // Tracking is recorded only for sf=1 with lm off (ir_lo is -0x8000).
      if (pgxp_projection_tracking() && op.shift == 12 && op.ir_lo != 0) {
        const float fz = static_cast<float>(z);
        const float proj[4] = {
            static_cast<float>(h) * static_cast<float>(s->MAC1) * static_cast<float>(ws_num) /
                    static_cast<float>(ws_den) + static_cast<float>(s->OFX) / 65536.0f * fz,
            static_cast<float>(h) * static_cast<float>(s->MAC2) +
                static_cast<float>(s->OFY) / 65536.0f * fz,
            fz, static_cast<float>(h) / 2.0f};
        pgxp_gte_set_projection(proj);
      }
    }
    // 11. Geometry-correction record.
    if (gte_speculation_depth() == 0 && gte_geometry_correction_enabled() &&
        pgxp_position_fallback() && p.x >= -1023 && p.x <= 1022 && p.y >= -1023 && p.y <= 1022)
      gte_geometry_correction_record(word, static_cast<int32_t>(x), static_cast<int32_t>(y));
  }

  // 12. Depth cue, last vertex only.
  if (last) {
    // MAC0 = DQA*q + DQB, and IR0 = MAC0>>12 clamped to 0..0x1000. A negative MAC0 gives IR0 0 and
    // sets the IR0 flag.
    const int64_t mac0 = int64_t{s->DQA} * static_cast<int64_t>(q) + s->DQB;
    mac0_check(s, mac0);
    s->MAC0 = trunc32(mac0);
    const int64_t ir0 = mac0 >> 12;
    if (ir0 < 0 || ir0 > 0x1000) s->FLAG |= GTE_FLAG_IR0;
    s->IR0 = static_cast<int16_t>(clamp64(ir0, 0, 0x1000));
  }
}

// OTZ is the scaled sum of depths >>12, clamped to 16 bits. Neither caller uses the returned
// value.
inline int64_t avsz(GTEState* s, int64_t scale, int64_t sum) {
  const int64_t v = scale * sum;
  mac0_check(s, v);
  s->MAC0 = trunc32(v);
  const int64_t otz = v >> 12;
  if (otz < 0 || otz > 0xFFFF) s->FLAG |= GTE_FLAG_SZ_OTZ;
  s->OTZ = static_cast<uint16_t>(clamp64(otz, 0, 0xFFFF));
  return v;
}

// Precise winding and native-wide validity of the three SXY entries (widescreen cull hooks).
void nclip_exact_sign(GTEState* s) {
  // Needs precise coordinates for all three SXY words (data registers 12-14); if any one is
  // missing, the fallback is counted and no exact sign is set.
  int32_t px[3], py[3];
  const GteXY sxy[3] = {s->SXY0, s->SXY1, s->SXY2};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t w = gte_mfc2(s, static_cast<uint8_t>(12 + i));
    if (!pgxp_get_gte_sxy_checked(i, w, 1, &px[i], &py[i])) {
      gte_nclip_count_fallback();
      return;
    }
  }
  // Twice the signed area of the precise triangle, with the same orientation as the NCLIP
  // determinant.
  const int64_t u = (int64_t{px[1]} - px[0]) * (int64_t{py[2]} - py[0]) -
                    (int64_t{px[2]} - px[0]) * (int64_t{py[1]} - py[0]);
  const uint16_t h = gte_effective_h(s->H);
  const uint16_t sz[3] = {s->SZ1, s->SZ2, s->SZ3};
  bool all_ok = true, beyond = false, at_limit = false;
  for (int i = 0; i < 3; ++i) {
    const int32_t sxi = sxy[i].x, syi = sxy[i].y;
    // The hardware coordinate sits at its clamp limit while the precise coordinate lies beyond it.
    const bool limit_hi = sxi == 1023 && px[i] >= (1024 << 16);
    const bool limit_lo = sxi == -1024 && px[i] < -(1024 << 16);
    // A vertex is valid when its depth is non-zero and at least h/2, its precise y matches the
    // hardware y, its precise x is within range, and its precise x either matches the hardware x
    // or is beyond a clamp limit.
    const bool ok = sz[i] != 0 && sz[i] >= h / 2 && (py[i] >> 16) == syi &&
                    px[i] >= -0xFFF0000 && px[i] <= 0xFFFFFFF &&
                    ((px[i] >> 16) == sxi || limit_hi || limit_lo);
    all_ok = all_ok && ok;
    beyond = beyond || limit_hi || limit_lo;
    at_limit = at_limit || sxi == -1024 || sxi == 1023 || syi == -1024 || syi == 1023;
  }
  const int32_t sign = static_cast<int32_t>(sign_of(u));
  // The exact sign is marked valid only when every vertex passed and at least one lay beyond the
  // clamp.
  gte_nclip_set_exact(sign, all_ok && beyond);
  // Counts a sign mismatch between the precise area and the hardware MAC0; u == 0 never counts as
  // disagreeing.
  const bool disagree = (u > 0 && s->MAC0 <= 0) || (u < 0 && s->MAC0 >= 0);
  gte_nclip_count_exact(disagree);
  // A store PC of 0 is passed as 1.
  gte_nclip_func_note(g_debug_last_store_pc ? g_debug_last_store_pc : 1u, disagree, at_limit);
}

// Vector and matrix selection of MVMVA.
void mvmva_operands(const GTEState* s, uint32_t cmd, int16_t m[9], int16_t v[3], int64_t t[3]) {
  // Fields of the command word: bits 17-18 pick the matrix, bits 15-16 the vector and bits 13-14
  // the translation.
  const uint32_t mx = (cmd >> 17) & 3, vx = (cmd >> 15) & 3, tx = (cmd >> 13) & 3;
  switch (mx) {
    case 0: for (int i = 0; i < 9; ++i) m[i] = s->RT[i]; break;
    case 1: for (int i = 0; i < 9; ++i) m[i] = s->LLM[i]; break;
    case 2: for (int i = 0; i < 9; ++i) m[i] = s->LCM[i]; break;
    // Selector 3 builds a matrix from RGBC red<<4, IR0 and RT entries 2 and 4.
    default: {
      const int16_t r4 = static_cast<int16_t>(s->RGBC.r << 4);
      const int16_t g[9] = {static_cast<int16_t>(-r4), r4, s->IR0, s->RT[2], s->RT[2], s->RT[2],
                            s->RT[4], s->RT[4], s->RT[4]};
      for (int i = 0; i < 9; ++i) m[i] = g[i];
      break;
    }
  }
  // Vector selector 3 uses the current IR1-3.
  const GteVec3 vec = vx == 0   ? s->V0
                      : vx == 1 ? s->V1
                      : vx == 2 ? s->V2
                                : GteVec3{s->IR1, s->IR2, s->IR3};
  v[0] = vec.x;
  v[1] = vec.y;
  v[2] = vec.z;
  switch (tx) {
    case 0: t[0] = s->TRX; t[1] = s->TRY; t[2] = s->TRZ; break;
    case 1: t[0] = s->RBK; t[1] = s->GBK; t[2] = s->BBK; break;
    case 2: t[0] = s->RFC; t[1] = s->GFC; t[2] = s->BFC; break;
    // Translation selector 3 means no translation.
    default: t[0] = t[1] = t[2] = 0; break;
  }
  // Scaled to the same 12 fractional bits as the matrix products.
  for (int i = 0; i < 3; ++i) t[i] *= 4096;
}

}  // namespace

// Built lazily with 257 entries, and values below zero are stored as 0. For example, i=0 gives
// (0x400+1)/2-0x101 = 0xFF, and i=256 gives -1, stored as 0.
const uint8_t* gte_unr_table() {
  if (!s_unr_built) {
    for (int i = 0; i < 257; ++i) {
      const int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
      s_unr[i] = static_cast<uint8_t>(v > 0 ? v : 0);
    }
    s_unr_built = true;
  }
  return s_unr;
}

uint32_t gte_divide(uint32_t h, uint32_t sz3, bool* overflow) {
  // Overflow whenever h >= 2*sz3, including sz3=0. The result is then the cap, 0x1FFFF.
  if (!(h < sz3 * 2)) {
    if (overflow) *overflow = true;
    return 0x1FFFF;
  }
  if (overflow) *overflow = false;
  // Normalises so bit 15 of d is set, which keeps the table index (d-0x7FC0)>>7 within 0..256. For
  // example, sz3=400 shifts by 7 to d=0xC800 and index 144.
  const uint32_t z = clz16(sz3);
  const uint64_t n = static_cast<uint64_t>(h) << z;
  uint64_t d = static_cast<uint64_t>(sz3) << z;
  const uint64_t u = gte_unr_table()[(d - 0x7FC0) >> 7] + 0x101u;
  // Refines the table reciprocal estimate u. Worked through for h=200, sz3=400: u=328, d becomes
  // 65472 and then 83886, and r=(25600*83886+0x8000)>>16 = 0x8000.
  d = (0x2000080u - d * u) >> 8;
  d = (0x80u + d * u) >> 8;
  // Rounded to the nearest value and capped at 0x1FFFF.
  const uint64_t r = (n * d + 0x8000u) >> 16;
  return static_cast<uint32_t>(r > 0x1FFFF ? 0x1FFFF : r);
}

void gte_rtps(GTEState* s, uint32_t cmd) {
  begin(s);
  gte_rtps_internal(s, &s->V0, true, cmd);
  finish(s);
}

// Only V2 is projected with last=true, so the depth cue comes from the third vertex's divide.
void gte_rtpt(GTEState* s, uint32_t cmd) {
  begin(s);
  gte_rtps_internal(s, &s->V0, false, cmd);
  gte_rtps_internal(s, &s->V1, false, cmd);
  gte_rtps_internal(s, &s->V2, true, cmd);
  finish(s);
}

void gte_nclip(GTEState* s, uint32_t) {
  begin(s);
  const int64_t x0 = s->SXY0.x, y0 = s->SXY0.y, x1 = s->SXY1.x, y1 = s->SXY1.y;
  const int64_t x2 = s->SXY2.x, y2 = s->SXY2.y;
  // Twice the signed area of the three screen points, flagged against the 32-bit range and then
  // truncated.
  const int64_t v = x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1;
  mac0_check(s, v);
  s->MAC0 = trunc32(v);

  const bool quiet = gte_replay_side_effects_suppressed() != 0;
  const bool speculating = gte_speculation_depth() != 0;
  if (gte_geometry_correction_enabled() && !quiet && !speculating &&
      !psx_overlay_shadow_diff_active()) {
    const uint32_t w0 = gte_mfc2(s, 12), w1 = gte_mfc2(s, 13), w2 = gte_mfc2(s, 14);
    int64_t p = 0;
    // Acts only when the precise area is non-zero and its sign differs from the hardware result.
    if (pgxp_gte_nclip_precise(w0, w1, w2, &p) && p != 0 && sign_of(p) != sign_of(s->MAC0)) {
      const bool culling = pgxp_culling() != 0;
      if (culling) {
        // |p| without overflow for INT64_MIN.
        const uint64_t mag = p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
        int64_t m = 1;
        if (mag >= (uint64_t{1} << 31)) {
          // Reduces |p| to 32 bits: mag>>32, rounded, and at least 1. For example, 0x180000000
          // gives 2. The result is capped at 0x7FFFFFFF and keeps the sign of p.
          const uint64_t r = (mag >> 32) + ((mag & 0xFFFFFFFFu) >= 0x80000000u ? 1 : 0);
          m = r > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int64_t>(r);
        }
        s->MAC0 = static_cast<int32_t>(sign_of(p) * m);
      }
      pgxp_note_nclip(1, culling ? 1 : 0);
    }
  }

  // Runs for every NCLIP, with the final MAC0; the second argument tells it whether side effects
  // are allowed.
  gte_nclip_shift_records(s->MAC0, !quiet && !speculating);
  if (gpu_ws_precise_nclip_enabled() && !quiet && !speculating) nclip_exact_sign(s);
  finish(s);
}

void gte_avsz3(GTEState* s, uint32_t) {
  begin(s);
  // OTZ = ZSF3*(SZ1+SZ2+SZ3)>>12.
  avsz(s, s->ZSF3, int64_t{s->SZ1} + s->SZ2 + s->SZ3);
  finish(s);
}

void gte_avsz4(GTEState* s, uint32_t) {
  begin(s);
  // Unlike AVSZ3, the oldest FIFO entry SZ0 is included.
  avsz(s, s->ZSF4, int64_t{s->SZ0} + s->SZ1 + s->SZ2 + s->SZ3);
  finish(s);
}

void gte_ncs(GTEState* s, uint32_t cmd) {
  begin(s);
  gte_ncs_internal(s, s->V0, decode(cmd));
  finish(s);
}

// Each vertex pushes one colour, so the FIFO ends holding the V0, V1 and V2 results in order.
void gte_nct(GTEState* s, uint32_t cmd) {
  begin(s);
  const Op op = decode(cmd);
  gte_ncs_internal(s, s->V0, op);
  gte_ncs_internal(s, s->V1, op);
  gte_ncs_internal(s, s->V2, op);
  finish(s);
}

void gte_nccs(GTEState* s, uint32_t cmd) {
  begin(s);
  gte_nccs_internal(s, s->V0, decode(cmd));
  finish(s);
}

void gte_ncct(GTEState* s, uint32_t cmd) {
  begin(s);
  const Op op = decode(cmd);
  gte_nccs_internal(s, s->V0, op);
  gte_nccs_internal(s, s->V1, op);
  gte_nccs_internal(s, s->V2, op);
  finish(s);
}

void gte_ncds(GTEState* s, uint32_t cmd) {
  begin(s);
  gte_ncds_internal(s, s->V0, decode(cmd));
  finish(s);
}

void gte_ncdt(GTEState* s, uint32_t cmd) {
  begin(s);
  const Op op = decode(cmd);
  gte_ncds_internal(s, s->V0, op);
  gte_ncds_internal(s, s->V1, op);
  gte_ncds_internal(s, s->V2, op);
  finish(s);
}

void gte_cc(GTEState* s, uint32_t cmd) {
  begin(s);
  const Op op = decode(cmd);
  light_color(s, op);
  color_output(s, op);
  push_color(s);
  finish(s);
}

// There is no light transform, so light_color uses the IR values already in the registers.
void gte_cdp(GTEState* s, uint32_t cmd) {
  begin(s);
  const Op op = decode(cmd);
  light_color(s, op);
  depth_cue_color_ir(s, op);
  finish(s);
}

void gte_dpcl(GTEState* s, uint32_t cmd) {
  begin(s);
  depth_cue_color_ir(s, decode(cmd));
  finish(s);
}

void gte_dpcs(GTEState* s, uint32_t cmd) {
  begin(s);
  // RGBC<<16 equals (RGBC*0x1000)<<4, the scale depth_cue_color_ir would produce with IR at
  // 0x1000.
  const int64_t a[3] = {int64_t{s->RGBC.r} << 16, int64_t{s->RGBC.g} << 16, int64_t{s->RGBC.b} << 16};
  depth_cue_from_mac(s, a, decode(cmd));
  finish(s);
}

void gte_dpct(GTEState* s, uint32_t cmd) {
  begin(s);
  const Op op = decode(cmd);
  for (int k = 0; k < 3; ++k) {
    // RGB0 is read again on every pass; each depth cue pushes the FIFO, so the three passes
    // process the old RGB0, RGB1 and RGB2 in turn.
    const int64_t a[3] = {int64_t{s->RGB0.r} << 16, int64_t{s->RGB0.g} << 16, int64_t{s->RGB0.b} << 16};
    depth_cue_from_mac(s, a, op);
  }
  finish(s);
}

void gte_intpl(GTEState* s, uint32_t cmd) {
  begin(s);
  // The start vector is IR with 12 fractional bits added.
  const int64_t a[3] = {int64_t{s->IR1} * 4096, int64_t{s->IR2} * 4096, int64_t{s->IR3} * 4096};
  depth_cue_from_mac(s, a, decode(cmd));
  finish(s);
}

void gte_mvmva(GTEState* s, uint32_t cmd) {
  begin(s);
  const Op op = decode(cmd);
  int16_t m[9], v[3];
  int64_t t[3];
  mvmva_operands(s, cmd, m, v, t);
  // Translation selector 2 (far colour) takes the special path below.
  const bool fc_fault = ((cmd >> 13) & 3) == 2;
  for (int i = 1; i <= 3; ++i) {
    const int16_t* row = &m[3 * (i - 1)];
    if (fc_fault) {
      // The console evaluates FC + M*1*Vx only for its flags and drops it from the result.
      const int64_t dropped = mac_step(s, i, mac_check(s, i, t[i - 1]), int64_t{row[0]} * v[0]);
      const int64_t d = dropped >> op.shift;
      if (d < -0x8000 || d > 0x7FFF) s->FLAG |= kIrFlag[i];
      // The accumulator restarts at 0, so the result is M[1]*Vy + M[2]*Vz only.
      int64_t acc = mac_step(s, i, 0, int64_t{row[1]} * v[1]);
      acc = mac_step(s, i, acc, int64_t{row[2]} * v[2]);
      gte_store_mac_ir(s, i, acc, op);
    } else {
      gte_store_mac_ir(s, i, mac_row(s, i, t[i - 1], row, v[0], v[1], v[2]), op);
    }
  }
  // FLAG has not gone through finish yet, so the error bit is derived here for the record.
  if (!gte_replay_side_effects_suppressed()) {
    PGXPMvmvaOperands ops{};
    ops.matrix_sel = (cmd >> 17) & 3;
    ops.vector_sel = (cmd >> 15) & 3;
    ops.translation_sel = (cmd >> 13) & 3;
    ops.shift = static_cast<uint32_t>(op.shift);
    for (int i = 0; i < 9; ++i) ops.m[i] = m[i];
    ops.vx = v[0];
    ops.vy = v[1];
    ops.vz = v[2];
    for (int i = 0; i < 3; ++i) ops.t[i] = t[i];
    ops.mac1 = s->MAC1;
    ops.mac2 = s->MAC2;
    ops.mac3 = s->MAC3;
    ops.ir1 = s->IR1;
    ops.ir2 = s->IR2;
    ops.ir3 = s->IR3;
    ops.flag = (s->FLAG & GTE_FLAG_SUMMARY_MASK) ? (s->FLAG | GTE_FLAG_ERROR) : s->FLAG;
    pgxp_gte_mvmva(&ops);
  }
  finish(s);
}

void gte_op(GTEState* s, uint32_t cmd) {
  begin(s);
  const Op op = decode(cmd);
  // The product uses only the RT diagonal, so MAC = IR cross (RT[0], RT[4], RT[8]).
  const int64_t d1 = s->RT[0], d2 = s->RT[4], d3 = s->RT[8];
  const int64_t ir1 = s->IR1, ir2 = s->IR2, ir3 = s->IR3;
  gte_store_mac_ir(s, 1, mac_step(s, 1, mac_check(s, 1, ir3 * d2), -(ir2 * d3)), op);
  gte_store_mac_ir(s, 2, mac_step(s, 2, mac_check(s, 2, ir1 * d3), -(ir3 * d1)), op);
  gte_store_mac_ir(s, 3, mac_step(s, 3, mac_check(s, 3, ir2 * d1), -(ir1 * d2)), op);
  finish(s);
}

void gte_sqr(GTEState* s, uint32_t cmd) {
  begin(s);
  const Op op = decode(cmd);
  const int64_t ir[3] = {s->IR1, s->IR2, s->IR3};
  // Squares the IR components, and the squares are always non-negative.
  for (int i = 1; i <= 3; ++i) gte_store_mac_ir(s, i, mac_check(s, i, ir[i - 1] * ir[i - 1]), op);
  finish(s);
}

void gte_gpf(GTEState* s, uint32_t cmd) {
  begin(s);
  const Op op = decode(cmd);
  const int64_t ir[3] = {s->IR1, s->IR2, s->IR3};
  // IR0*IR, then pushes the colour FIFO.
  for (int i = 1; i <= 3; ++i) gte_store_mac_ir(s, i, mac_check(s, i, int64_t{s->IR0} * ir[i - 1]), op);
  push_color(s);
  finish(s);
}

void gte_gpl(GTEState* s, uint32_t cmd) {
  begin(s);
  const Op op = decode(cmd);
  const int64_t ir[3] = {s->IR1, s->IR2, s->IR3};
  for (int i = 1; i <= 3; ++i) {
    // No MAC overflow flags: the accumulator is the shifted-back MAC plus the product.
    const int64_t mac = mac_ref(s, i);
    // The left shift goes through uint64_t so a negative MAC is shifted without signed-shift
    // trouble; the sum gets no 44-bit check.
    const int64_t sum = static_cast<int64_t>(static_cast<uint64_t>(mac) << op.shift) +
                        int64_t{s->IR0} * ir[i - 1];
    gte_store_mac_ir(s, i, sum, op);
  }
  push_color(s);
  finish(s);
}

// Returns false only for a command number with no case; gte_run treats false as fatal.
bool gte_dispatch(GTEState* s, uint32_t cmd) {
  switch (cmd & 0x3Fu) {
    case GTE_CMD_RTPS: gte_rtps(s, cmd); return true;
    case GTE_CMD_NCLIP: gte_nclip(s, cmd); return true;
    case GTE_CMD_OP: gte_op(s, cmd); return true;
    case GTE_CMD_DPCS: gte_dpcs(s, cmd); return true;
    case GTE_CMD_INTPL: gte_intpl(s, cmd); return true;
    case GTE_CMD_MVMVA: gte_mvmva(s, cmd); return true;
    case GTE_CMD_NCDS: gte_ncds(s, cmd); return true;
    case GTE_CMD_CDP: gte_cdp(s, cmd); return true;
    case GTE_CMD_NCDT: gte_ncdt(s, cmd); return true;
    case GTE_CMD_NCCS: gte_nccs(s, cmd); return true;
    case GTE_CMD_CC: gte_cc(s, cmd); return true;
    case GTE_CMD_NCS: gte_ncs(s, cmd); return true;
    case GTE_CMD_NCT: gte_nct(s, cmd); return true;
    case GTE_CMD_SQR: gte_sqr(s, cmd); return true;
    case GTE_CMD_DCPL: gte_dpcl(s, cmd); return true;
    case GTE_CMD_DPCT: gte_dpct(s, cmd); return true;
    case GTE_CMD_AVSZ3: gte_avsz3(s, cmd); return true;
    case GTE_CMD_AVSZ4: gte_avsz4(s, cmd); return true;
    case GTE_CMD_RTPT: gte_rtpt(s, cmd); return true;
    case GTE_CMD_GPF: gte_gpf(s, cmd); return true;
    case GTE_CMD_GPL: gte_gpl(s, cmd); return true;
    case GTE_CMD_NCCT: gte_ncct(s, cmd); return true;
    default: return false;
  }
}

}  // namespace PSXVesk::GTE
