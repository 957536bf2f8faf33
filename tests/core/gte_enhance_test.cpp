// GTE projection enhancements: their settings, and their effect on RTPS away from the
// defaults (display aspect, field of view, render view and pose, squeeze statistics, far
// expansion, dome probe, the projection hook, replay suppression).
#include <gtest/gtest.h>
#include <string.h>

#include "runtime/core/gte.h"
#include "runtime/core/gte_enhance.h"
#include "runtime/core/gte_state.h"

using namespace PSXVesk::GTE;

namespace {

// Fixture whose TearDown puts the global enhancement settings the tests change back to their
// defaults: 4:3 aspect, unit field-of-view scale, no pose or view offset, no suppression, far
// threshold 900, no dome expansion or sites, probe off, no projection hook and no replay
// suppression.
class GteEnhanceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    gte_set_display_aspect(4, 3);
    gte_set_fov_scale(1, 1);
    const int32_t zero[3] = {0, 0, 0};
    const GteRenderPose none = {};
    gte_render_pose_set(&none);
    gte_render_view_set(zero);
    gte_ws_set_suppress(0);
    gte_ws_set_far_threshold(900);
    // Reading the depth statistics resets them, as the squeeze test shows, so a read with null
    // outputs discards whatever a test left counted.
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    gte_ws_set_dome_expand(0, 0, 0);
    gte_ws_configure_dome_sites(nullptr, 0);
    // A zero minimum leaves the previous probe minimum in place (see
    // DomeProbeTablesDeepProjections), so the probe is switched off with an explicit minimum of
    // 4000.
    gte_dome_probe(0, 4000);
    g_psx_projection_command = nullptr;
    // Harmless when suppression is not active: ReplaySuppressionNests shows an extra end leaves
    // the state at zero.
    gte_replay_side_effects_end();
  }

  // One vertex (ir1, 0, 0) straight ahead at depth sz with identity rotation, sf = 1.
  static CPUState vertex(int32_t ir1, uint32_t sz, uint32_t h) {
    CPUState ctx;
    memset(&ctx, 0, sizeof ctx);
    // Control words 0, 2 and 4 carry RT11, RT22 and RT33 in their low halves; 0x1000 is 1.0, so
    // the rotation is the identity.
    gte_write_ctrl(&ctx, 0, 0x1000);
    gte_write_ctrl(&ctx, 2, 0x1000);
    gte_write_ctrl(&ctx, 4, 0x1000);
    // TRZ holds the whole depth because VZ0 stays zero, so SZ3 comes out equal to sz.
    gte_write_ctrl(&ctx, 7, sz);
    gte_write_ctrl(&ctx, 26, h);
    gte_write_ctrl(&ctx, 27, 1);  // DQA: MAC0 = division result
    // The cast keeps a negative ir1 within the 16-bit VX0 half.
    gte_write_data(&ctx, 0, static_cast<uint16_t>(ir1));
    return ctx;
  }
  // SXY2 sits in data register 14 with X in the low half and Y in the high half, each read as
  // signed 16 bits.
  static int16_t sx2(CPUState* ctx) { return static_cast<int16_t>(gte_read_data(ctx, 14) & 0xFFFF); }
  static int16_t sy2(CPUState* ctx) { return static_cast<int16_t>(gte_read_data(ctx, 14) >> 16); }
  // Bit 19 is sf, so the products are shifted down by 12 and IR1 ends up equal to the camera-space
  // X.
  static constexpr uint32_t kRtps = GTE_CMD_RTPS | (1u << 19);
};

TEST_F(GteEnhanceTest, DisplayAspectRatio) {
  struct {
    int w, h, rw, rh;
  } cases[] = {{16, 9, 4, 3}, {4, 3, 1, 1}, {0, 9, 1, 1}, {16, -9, 1, 1}, {21, 9, 7, 4}};
  for (const auto& c : cases) {
    gte_set_display_aspect(c.w, c.h);
    EXPECT_EQ(gte_projection_settings().aspect_w, c.rw) << c.w << ":" << c.h;
    EXPECT_EQ(gte_projection_settings().aspect_h, c.rh) << c.w << ":" << c.h;
  }
}

TEST_F(GteEnhanceTest, AspectSqueezesScreenX) {
  // IR1 400 at depth 256 with H 256: division result 0x10000, SX 400 at 4:3.
  CPUState plain = vertex(400, 256, 256);
  gte_execute(&plain, kRtps);
  EXPECT_EQ(sx2(&plain), 400);
  EXPECT_EQ(gte_read_data(&plain, 24), 0x10000u);

  gte_set_display_aspect(16, 9);
  CPUState wide = vertex(400, 256, 256);
  gte_execute(&wide, kRtps);
  // At 16:9 the stored ratio is 4:3, so SX is scaled by 3/4: 400 * 3 / 4 = 300. MAC0 is unchanged,
  // so only the screen X is squeezed.
  EXPECT_EQ(sx2(&wide), 300);
  EXPECT_EQ(gte_read_data(&wide, 24), 0x10000u);
}

TEST_F(GteEnhanceTest, FieldOfViewScalesProjectionDistance) {
  // The effective H is H * num / den, truncated and clamped to 1..0xFFFF. For example 256 * 1000 /
  // 1250 = 204.8 gives 204, 256 / 0x10000 rounds to 0 and is raised to 1, and 256000 is capped at
  // 0xFFFF. A zero H stays 0, and a zero numerator leaves H unscaled.
  EXPECT_EQ(gte_effective_h(0x100), 0x100);
  gte_set_fov_scale(1000, 1250);
  EXPECT_EQ(gte_effective_h(0x100), 204);
  EXPECT_EQ(gte_effective_h(0), 0);
  gte_set_fov_scale(1, 0x10000);
  EXPECT_EQ(gte_effective_h(0x100), 1);  // below num: at least 1
  gte_set_fov_scale(1000, 1);
  EXPECT_EQ(gte_effective_h(0x100), 0xFFFF);
  gte_set_fov_scale(0, 5);
  EXPECT_EQ(gte_effective_h(0x100), 0x100);

  // H' 204 over depth 256: result 52224 (0xCC00); SX = 400 * 0xCC00 >> 16 = 318.
  gte_set_fov_scale(1000, 1250);
  CPUState ctx = vertex(400, 256, 0x100);
  gte_execute(&ctx, kRtps);
  EXPECT_EQ(gte_read_data(&ctx, 24), 0xCC00u);
  EXPECT_EQ(sx2(&ctx), 318);
  EXPECT_EQ(gte_read_ctrl(&ctx, 26), 0x100u);  // the register keeps H
}

TEST_F(GteEnhanceTest, ProjectionHookResultDecidesWhetherRotationIsRestored) {
  // The counter is static because a lambda converted to a plain function pointer cannot capture.
  static uint32_t hook_calls;
  hook_calls = 0;
  g_psx_projection_command = [](CPUState* ctx, uint32_t) -> int {
    ++hook_calls;
    ctx->gte_ctrl[0] = 0x2000;  // RT11 = 2.0
    ctx->gte_ctrl[5] = 7;       // TRX
    return 1;
  };
  CPUState ctx = vertex(100, 512, 256);
  // The first eight control words hold the rotation matrix and the translation vector that the
  // hook overwrites.
  uint32_t before[8];
  memcpy(before, ctx.gte_ctrl, sizeof before);
  gte_execute(&ctx, kRtps);
  EXPECT_EQ(hook_calls, 1u);
  // The hook returned 1, so those words are restored after the command. MAC1 = 100 * 2.0 + TRX 7 =
  // 207 shows that the command still ran with the hook's values.
  EXPECT_EQ(memcmp(before, ctx.gte_ctrl, sizeof before), 0);
  EXPECT_EQ(gte_read_data(&ctx, 25), 207u);  // the command ran with the hook's matrix

  g_psx_projection_command = [](CPUState* ctx, uint32_t) -> int {
    ++hook_calls;
    ctx->gte_ctrl[5] = 7;
    return 0;
  };
  CPUState kept = vertex(100, 512, 256);
  gte_execute(&kept, kRtps);
  EXPECT_EQ(gte_read_ctrl(&kept, 5), 7u);
  // With a return of 0 the hook's TRX stays in the register, and MAC1 = 100 + 7 = 107.
  EXPECT_EQ(gte_read_data(&kept, 25), 107u);

  CPUState other = vertex(100, 512, 256);
  gte_execute(&other, GTE_CMD_SQR);  // only RTPS and RTPT call the hook
  EXPECT_EQ(hook_calls, 2u);
}

// The render view Z is also reported through the pose, and it is added to TRZ only while the
// projection is computed: SZ3 = 412 + 100 = 512, so SX = 100 * 256 / 512 = 50, and the TRZ
// register keeps 412.
TEST_F(GteEnhanceTest, RenderViewAddsToTranslation) {
  const int32_t view[3] = {0, 0, 100};
  gte_render_view_set(view);
  int32_t got[3];
  gte_render_view_get(got);
  EXPECT_EQ(got[2], 100);
  GteRenderPose pose;
  gte_render_pose_get(&pose);
  EXPECT_EQ(pose.view_z, 100);

  CPUState ctx = vertex(100, 412, 256);
  gte_execute(&ctx, kRtps);
  EXPECT_EQ(gte_read_data(&ctx, 19), 512u);
  EXPECT_EQ(sx2(&ctx), 50);
  EXPECT_EQ(gte_read_ctrl(&ctx, 7), 412u);
}

TEST_F(GteEnhanceTest, PoseRotatesCameraSpace) {
  GteRenderPose pose = {};
  pose.size = sizeof pose;
  // The swap matrix is symmetric, so row-major and column-major order give the same transform.
  const int32_t swap_xy[9] = {0, 4096, 0, 4096, 0, 0, 0, 0, 4096};
  memcpy(pose.matrix, swap_xy, sizeof swap_xy);
  pose.view_z = 100;
  gte_render_pose_set(&pose);
  EXPECT_TRUE(gte_projection_settings().pose_active);
  int32_t view[3];
  gte_render_view_get(view);
  EXPECT_EQ(view[2], 100);

  CPUState ctx = vertex(100, 512, 256);
  gte_write_data(&ctx, 0, 0x00320064);  // (100, 50)
  gte_execute(&ctx, kRtps);
  EXPECT_EQ(gte_read_data(&ctx, 25), 50u);
  EXPECT_EQ(gte_read_data(&ctx, 26), 100u);
  // The pose swaps the camera-space X and Y (MAC1 50, MAC2 100) and adds view_z to the depth: 512
  // + 100 = 612.
  EXPECT_EQ(gte_read_data(&ctx, 27), 612u);

  const int32_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
  memcpy(pose.matrix, identity, sizeof identity);
  gte_render_pose_set(&pose);
  // An identity matrix leaves the pose inactive, even though view_z is still 100.
  EXPECT_FALSE(gte_projection_settings().pose_active);
}

TEST_F(GteEnhanceTest, PoseProjectionOverride) {
  GteRenderPose pose = {};
  pose.size = sizeof pose;
  const int32_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
  memcpy(pose.matrix, identity, sizeof identity);
  pose.override_mode = 1;
  pose.override_sx = 512 << 16;  // IR1 * Sx / SZ3 = IR1 pixels at depth 512
  pose.override_ox = 5 << 16;
  pose.override_oy = 3 << 16;
  gte_render_pose_set(&pose);
  gte_set_display_aspect(16, 9);  // the squeeze does not apply to the override

  CPUState ctx = vertex(100, 512, 256);
  gte_execute(&ctx, kRtps);
  // The override values are 16.16 fixed point: SX = 100 * 512 / 512 + 5 = 105 and SY = 0 + 3 = 3.
  // Without the 16:9 squeeze the result stays at 105 rather than being reduced.
  EXPECT_EQ(sx2(&ctx), 105);
  EXPECT_EQ(sy2(&ctx), 3);

  pose.override_href = 512;  // times H' / Href = 1/2
  gte_render_pose_set(&pose);
  CPUState half = vertex(100, 512, 256);
  gte_execute(&half, kRtps);
  // With H' of 256 over an Href of 512 the projected X is halved: 100 / 2 + 5 = 55.
  EXPECT_EQ(sx2(&half), 55);
}

TEST_F(GteEnhanceTest, SqueezeSuppressionKeepsFarVerticesAndCountsDepth) {
  gte_set_display_aspect(16, 9);
  gte_ws_set_suppress(1);
  gte_ws_set_far_threshold(900);
  EXPECT_EQ(gte_ws_get_far_threshold(), 900);

  CPUState near = vertex(400, 256, 256);
  gte_execute(&near, kRtps);
  // The vertex at depth 256 is below the far threshold of 900, so it is squeezed from 400 to 300.
  // The one at depth 1024 is above the threshold and keeps 400.
  EXPECT_EQ(sx2(&near), 300);
  CPUState far = vertex(400, 1024, 1024);
  gte_execute(&far, kRtps);
  EXPECT_EQ(sx2(&far), 400);

  int32_t mn = -1, mx = -1;
  uint32_t count = 0, far_count = 0;
  gte_ws_get_sz_stats(&mn, &mx, &count, &far_count);
  // The minimum and maximum SZ seen are 256 and 1024, over two projections, one of them beyond the
  // threshold. The second read returns zeros because reading resets the statistics.
  EXPECT_EQ(mn, 256);
  EXPECT_EQ(mx, 1024);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(far_count, 1u);
  gte_ws_get_sz_stats(&mn, &mx, &count, &far_count);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(count, 0u);

  // Replayed code computes the same registers but leaves no statistics.
  ASSERT_EQ(gte_replay_side_effects_begin(), 1);
  CPUState replay = vertex(400, 256, 256);
  gte_execute(&replay, kRtps);
  gte_replay_side_effects_end();
  EXPECT_EQ(sx2(&replay), 300);
  gte_ws_get_sz_stats(nullptr, nullptr, &count, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(GteEnhanceTest, DomeExpansionWidensFarVertices) {
  gte_ws_set_dome_expand(1, 16, 9);
  // Unlike the display aspect, the dome ratio is left unreduced: 16 * 3 over 9 * 4 gives 48/36.
  EXPECT_EQ(gte_projection_settings().dome_num, 48);
  EXPECT_EQ(gte_projection_settings().dome_den, 36);
  CPUState far = vertex(300, 1024, 1024);
  gte_execute(&far, kRtps);
  // The deep vertex is widened by 48/36: 300 * 48 / 36 = 400. The vertex at depth 256 keeps 300.
  EXPECT_EQ(sx2(&far), 400);
  CPUState near = vertex(300, 256, 256);
  gte_execute(&near, kRtps);
  EXPECT_EQ(sx2(&near), 300);

  gte_ws_set_dome_expand(1, 4, 3);
  // A 4:3 display needs no widening, so the ratio is stored as 1:1.
  EXPECT_EQ(gte_projection_settings().dome_num, 1);
  EXPECT_EQ(gte_projection_settings().dome_den, 1);
}

TEST_F(GteEnhanceTest, DomeSitesAreMaskedAndCapped) {
  uint32_t sites[40];
  for (uint32_t i = 0; i < 40; ++i) sites[i] = 0x80010000u + 4 * i;
  gte_ws_configure_dome_sites(sites, 40);
  // Only the first 32 sites are kept, and each one is masked to its low 29 bits: 0x80010000 + 4 *
  // 31 = 0x8001007C is stored as 0x0001007C. A negative count clears the list.
  EXPECT_EQ(gte_projection_settings().dome_site_count, 32);
  EXPECT_EQ(gte_projection_settings().dome_sites[31], 0x0001007Cu);
  gte_ws_configure_dome_sites(sites, -3);
  EXPECT_EQ(gte_projection_settings().dome_site_count, 0);

  // The site key of a projection is 0x1FFFFFF8: a configured match skips the squeeze.
  const uint32_t key = 0xFFFFFFF8u;
  // After masking, 0xFFFFFFF8 matches the site key 0x1FFFFFF8, so the 16:9 squeeze is skipped and
  // SX stays 400.
  gte_ws_configure_dome_sites(&key, 1);
  gte_set_display_aspect(16, 9);
  CPUState ctx = vertex(400, 256, 256);
  gte_execute(&ctx, kRtps);
  EXPECT_EQ(sx2(&ctx), 400);
}

TEST_F(GteEnhanceTest, DomeProbeTablesDeepProjections) {
  gte_dome_probe(1, 1000);
  CPUState deep = vertex(10, 1024, 256);
  gte_execute(&deep, kRtps);
  gte_execute(&deep, kRtps);
  CPUState shallow = vertex(10, 256, 256);
  gte_execute(&shallow, kRtps);

  int32_t sites[4], max_sz[4];
  uint32_t counts[4];
  // Only the two projections at depth 1024 reach the minimum of 1000, and both share one site
  // entry: site 0, count 2, max SZ 1024. A dump with room for zero entries returns 0.
  ASSERT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 4), 1);
  EXPECT_EQ(sites[0], 0);
  EXPECT_EQ(counts[0], 2u);
  EXPECT_EQ(max_sz[0], 1024);
  EXPECT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 0), 0);

  gte_dome_probe(0, 0);
  gte_dome_probe(1, 0);  // switching on clears the entries
  EXPECT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 4), 0);
  // Switching the probe back on with a minimum of 0 keeps the earlier minimum of 1000.
  EXPECT_EQ(gte_projection_settings().dome_probe_min, 1000);
}

TEST_F(GteEnhanceTest, DiagnosticRingsAreEmpty) {
  EXPECT_EQ(gte_rtp_ring_total(), 0u);
  EXPECT_EQ(gte_latch_total(), 0u);
  EXPECT_EQ(gte_intpl_ring_total(), 0u);
  char buf[8];
  int (*dumps[])(char*, size_t) = {gte_rtp_ring_dump_json, gte_latch_dump_json,
                                   gte_intpl_ring_dump_json, gte_fstat_dump_json};
  for (auto dump : dumps) {
    // Filling the buffer with 'x' first proves that each dump writes its own terminator.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(dump(buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(dump(nullptr, 0), 0);
  }
}

}  // namespace
