// Execution probes: the watch list, the per-frame crossing trip and the hand-over depth.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "frontend/frontend_services.h"
#include "runtime/core/exec_probes.h"
#include "runtime/core/interp.h"

namespace {

TEST(ExecProbes, WatchListSyntax) {
  // Commas, semicolons and spaces all separate entries, giving three. Entries are stored with the
  // top three bits cleared, so 0xA0030000 reads back as 0x00030000, and a query for 0x00020000
  // matches the listed 0x80020000.
  dirty_ram_xprobe_watch_set("0x80010000, 0x80020000;0xA0030000");
  ASSERT_EQ(dirty_ram_xprobe_watch_count(), 3);
  uint32_t a = 0;
  ASSERT_EQ(dirty_ram_xprobe_watch_get(2, &a), 1);
  EXPECT_EQ(a, 0x00030000u);
  EXPECT_EQ(g_xprobe_watch(0x00020000u), 1);  // top three bits ignored
  EXPECT_EQ(g_xprobe_watch(0x80020004u), 0);
  // An index equal to the count is past the end and returns 0.
  EXPECT_EQ(dirty_ram_xprobe_watch_get(3, &a), 0);

  std::string forty;
  // Forty entries 4, 8, ... 160 are listed, but only 32 are kept; the last kept, index 31, is 32*4
  // = 128.
  for (int i = 1; i <= 40; ++i) forty += std::to_string(i * 4) + " ";
  dirty_ram_xprobe_watch_set(forty.c_str());
  EXPECT_EQ(dirty_ram_xprobe_watch_count(), 32);
  ASSERT_EQ(dirty_ram_xprobe_watch_get(31, &a), 1);
  EXPECT_EQ(a, 128u);

  dirty_ram_xprobe_watch_set("0x100 010\t7 x 0x200");  // octal 010; parsing stops at "x"
  ASSERT_EQ(dirty_ram_xprobe_watch_count(), 3);
  // Index 1 is the "010" entry, read as octal 8.
  dirty_ram_xprobe_watch_get(1, &a);
  EXPECT_EQ(a, 8u);

  dirty_ram_xprobe_watch_set(nullptr);
  EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0);
}

TEST(ExecProbes, EnvironmentWatchListIsReadOnFirstUse) {
  // The threadsafe style runs the child in a fresh process, where the list has not been read yet,
  // so the setenv inside the statement is what the first count reads; the child exits 0 only if
  // that count is 3.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("PSX_XPROBE_WATCH", "0x8001A954, 0x80046264;0x80010000", 1);
        exit(dirty_ram_xprobe_watch_count() == 3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ExecProbes, FrameTripHaltsOnTheFourthCrossingOfAFrame) {
  // Armed with 3, three crossings of the watched address in frame 7 pass and the unwatched one is
  // not counted. Frame 8 restarts the count, and its fourth crossing halts the process with code
  // 1. The expected stderr needs the "pass" line before the trip message, so a trip any earlier
  // fails the match.
  EXPECT_EXIT(
      {
        CPUState ctx;
        memset(&ctx, 0, sizeof ctx);
        dirty_ram_xprobe_watch_set("0x80050000");
        dirty_ram_xprobe_arm(3, 0, 0);
        s_frame_count = 7;
        for (int i = 0; i < 3; ++i) dirty_ram_xprobe_call_note(&ctx, 0x80050000u, 0x80100000u, 0);
        dirty_ram_xprobe_call_note(&ctx, 0x80050004u, 0x80100000u, 0);  // not watched
        s_frame_count = 8;  // a new frame starts counting again
        for (int i = 0; i < 3; ++i) dirty_ram_xprobe_call_note(&ctx, 0x80050000u, 0x80100000u, 0);
        fprintf(stderr, "three per frame pass\n");
        dirty_ram_xprobe_call_note(&ctx, 0x80050000u, 0x80100000u, 0);
        exit(0);
      },
      ::testing::ExitedWithCode(1),
      "three per frame pass\n.*xprobe: interp<->compiled boundary onset trip");
}

TEST(ExecProbes, UnwatchedNotesChangeNothing) {
  CPUState ctx;
  memset(&ctx, 0, sizeof ctx);
  dirty_ram_xprobe_watch_set("");
  dirty_ram_xprobe_arm(1, 0, 0);
  // Depth 3 and a high frame number are set so any reset or trip would show; with an empty list
  // none happens, even though the arm threshold is 1. The depth is restored to 0 for later tests.
  g_mixed_depth = 3;
  s_frame_count = 1000;
  for (int i = 0; i < 5; ++i) dirty_ram_xprobe_call_note(&ctx, 0x80050000u, 0, 0);  // no halt
  EXPECT_EQ(g_mixed_depth, 3);
  g_mixed_depth = 0;
}

TEST(ExecProbes, FrameResetOfTheDepthNeverDrivesItNegative) {
  CPUState ctx;
  memset(&ctx, 0, sizeof ctx);
  dirty_ram_xprobe_watch_set("0x80060000");
  dirty_ram_xprobe_arm(0, 0, 0);
  g_mixed_depth = 0;
  s_frame_count = 20;
  dirty_ram_xprobe_call_note(&ctx, 0x80060000u, 0, 0);

  // Each enter returns a token that must be handed back to the matching leave.
  uint32_t outer = dirty_ram_mixed_enter();
  uint32_t inner = dirty_ram_mixed_enter();
  EXPECT_EQ(g_mixed_depth, 2);
  s_frame_count = 21;  // the probe starts a new frame while both hand-overs are open
  dirty_ram_xprobe_call_note(&ctx, 0x80060000u, 0, 0);
  // Traced: the reset makes the depth 0; the later enter raises it to 1 and its leave lowers it to
  // 0. The leaves of the two tokens taken before the reset then change nothing, which keeps the
  // depth from going negative.
  EXPECT_EQ(g_mixed_depth, 0);
  uint32_t later = dirty_ram_mixed_enter();  // a hand-over begun after the reset counts
  EXPECT_EQ(g_mixed_depth, 1);
  dirty_ram_mixed_leave(later);
  dirty_ram_mixed_leave(inner);
  dirty_ram_mixed_leave(outer);
  EXPECT_EQ(g_mixed_depth, 0);

  char json[1 << 16];
  // The returned length equals strlen, so the output is terminated. Frame 20's history entry shows
  // one crossing and a maximum depth of 0, and the dump ends with its closing brace.
  size_t n = dirty_ram_xprobe_json(json, sizeof json);
  ASSERT_EQ(n, strlen(json));
  EXPECT_NE(strstr(json, "\"mixed_depth_now\": 0"), nullptr) << json;
  EXPECT_NE(strstr(json, "\"trip_frame\": 21"), nullptr) << json;
  EXPECT_NE(strstr(json, "\"op\":\"RES\",\"site\":20,\"src\":\"0x00000000\","
                         "\"tgt\":\"0x80060000\""),
            nullptr)
      << json;
  EXPECT_NE(strstr(json, "{\"f\":20,\"cr\":1,\"a954\":0,\"dmax\":0,"), nullptr) << json;
  EXPECT_EQ(json[n - 1], '}');

  // Without a reset the depth follows the nesting.
  outer = dirty_ram_mixed_enter();
  inner = dirty_ram_mixed_enter();
  dirty_ram_mixed_leave(inner);
  EXPECT_EQ(g_mixed_depth, 1);
  dirty_ram_mixed_leave(outer);
  EXPECT_EQ(g_mixed_depth, 0);
}

TEST(ExecProbes, ReentryCountsPerFrameWithHistory) {
  s_frame_count = 50;
  // Four notes in frame 50 and one in frame 51. The maximum is checked with at-least because
  // earlier notes in the same process also count toward it.
  for (int i = 0; i < 4; ++i) dirty_ram_reentry_note(PSX_REENTRY_DISPATCH_264);
  s_frame_count = 51;
  dirty_ram_reentry_note(PSX_REENTRY_DISPATCH_264);
  const PsxReentryProbe* p = dirty_ram_reentry_probe(PSX_REENTRY_DISPATCH_264);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->cur_frame, 51u);
  EXPECT_EQ(p->cur_count, 1u);
  EXPECT_GE(p->max_per_frame, 4u);
  char buf[4096];
  size_t n = dirty_ram_re954_json(buf, sizeof buf);
  ASSERT_EQ(n, strlen(buf));
  EXPECT_NE(strstr(buf, "\"dispatch_80046264\": {"), nullptr) << buf;
  EXPECT_NE(strstr(buf, "{\"f\":50,\"n\":4,\"cyc\":"), nullptr) << buf;
  // A buffer too small stays terminated.
  char tiny[16];
  // Even when cut short by a 16-byte buffer, the returned length matches strlen and stays below
  // the buffer size.
  size_t t = dirty_ram_re954_json(tiny, sizeof tiny);
  EXPECT_EQ(t, strlen(tiny));
  EXPECT_LT(t, sizeof tiny);
}

}  // namespace
