// GP0 gathering and polylines, GP1, GPUSTAT, GPUREAD and the fatal paths of the ports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "gpu_recorder.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/ws_reveal.h"

namespace gpu_test {
namespace {

using Calls = std::vector<std::string>;

// RecordingGpu with nothing added: every test below runs on the recording table with a freshly
// initialised GPU.
class GpuPorts : public RecordingGpu {};

// EXPECT_DEATH runs the block in a child process, so the GPU is initialised inside it. The
// expected message is a regular expression, hence the escaped parentheses.
TEST(GpuPortsDeath, UnknownGp0CommandHalts) {
  EXPECT_DEATH(
      {
        gpu_init();
        gpu_write_gp0(0xF0000000u);
      },
      "GPU GP0 unknown command 0xF0 \\(word 0xF0000000\\)");
}

TEST(GpuPortsDeath, UnknownGp1CommandHalts) {
  EXPECT_DEATH(
      {
        gpu_init();
        gpu_write_gp1(0x09ABCDEFu);
      },
      "GPU GP1 unknown command 0x09 \\(word 0x09ABCDEF\\)");
  // The command field is 6 bits: 0x60 aliases 0x20.
  EXPECT_DEATH(
      {
        gpu_init();
        gpu_write_gp1(0x60000001u);
      },
      "GPU GP1 unknown command 0x20 \\(word 0x60000001\\)");
}

// 0x1F is a complete one-word packet according to the word counts below, so it gets past gathering
// and halts only in the decoder.
TEST(GpuPortsDeath, Command1FReachesTheDecoderAndHalts) {
  EXPECT_DEATH(
      {
        gpu_init();
        gpu_write_gp0(0x1F000000u);
      },
      "GPU GP0 unimplemented command 0x1F \\(word 0x1F000000\\)");
}

TEST(GpuPortsWordCount, PacketLengths) {
  const struct {
    uint8_t cmd;
    int words;
  } cases[] = {{0x00, 1}, {0x02, 3}, {0x1F, 1}, {0x20, 4}, {0x27, 7}, {0x28, 5}, {0x2C, 9},
               {0x30, 6}, {0x34, 9}, {0x38, 8}, {0x3F, 12}, {0x40, 3}, {0x48, -1}, {0x50, 4},
               {0x5F, -1}, {0x60, 3}, {0x64, 4}, {0x68, 2}, {0x6C, 3}, {0x70, 2}, {0x74, 3},
               {0x78, 2}, {0x7C, 3}, {0x80, 4}, {0xA0, 3}, {0xDF, 3}, {0xE0, 1}, {0xEF, 1},
               {0xF0, 0}, {0xFE, 0}, {0xFF, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(gpu_gp0_command_word_count(c.cmd), c.words) << std::hex << int(c.cmd);
}

TEST_F(GpuPorts, GpustatAfterResetAndDisplayMode) {
  // 0x14800000 has bits 23, 26 and 28 set.
  EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);  // display off, ready bits 26 and 28
  // GP1(08h): hres1 3, vres, PAL, 24-bit, interlace, hres2, reverse.
  gpu_write_gp1(0x080000FFu);
  gpu_write_gp1(0x04000002u);  // DMA direction 2
  gpu_write_gp1(0x03000000u);  // display on
  const uint32_t s = gpu_read_gpustat();
  EXPECT_EQ(s & 0x7F4000u, 0x7F4000u);         // bits 14, 16-22
  EXPECT_EQ((s >> 23) & 1u, 0u);
  // Bit 25 is expected to read 1 with DMA direction 2 set just above.
  EXPECT_EQ((s >> 25) & 1u, 1u);
  EXPECT_EQ((s >> 29) & 3u, 2u);
  gp0({0xE1000FFFu, 0xE6000003u});  // draw mode bits 0-11, both mask bits
  // 0x9FFF covers GPUSTAT bits 0-12 and bit 15.
  EXPECT_EQ(gpu_read_gpustat() & 0x9FFFu, 0x9FFFu);
}

TEST_F(GpuPorts, Gp1InfoCommandsSetTheLatch) {
  // E5 carries x -3 as the 11-bit 0x7FD, with y 9 from bit 11. E3 and E4 pack y from bit 10.
  gp0({0xE2012345u, 0xE3000000u | 5u | 7u << 10, 0xE4000000u | 300u | 200u << 10,
       0xE5000000u | (0x7FFu & static_cast<uint32_t>(-3)) | 9u << 11});
  const struct {
    uint32_t sub;
    uint32_t latch;
  } cases[] = {{2, 0x12345u},
               {3, 5u | 7u << 10},
               {4, 300u | 200u << 10},
               {5, 0x7FDu | 9u << 11},
               {7, 2u},
               {8, 0u}};
  for (const auto& c : cases) {
    // GP1(10h) sub-commands 2-5 latch the values set by E2-E5. Sub 7 latches 2 and sub 8 latches
    // 0.
    gpu_write_gp1(0x10000000u | c.sub);
    EXPECT_EQ(gpu_read_gpuread(), c.latch) << c.sub;
  }
  gpu_write_gp1(0x10000007u);
  // After sub 7 sets the latch to 2, subs 0, 1, 6 and 9 must leave it alone.
  for (uint32_t sub : {0u, 1u, 6u, 9u}) {
    gpu_write_gp1(0x10000000u | sub);
    EXPECT_EQ(gpu_read_gpuread(), 2u) << sub;
  }
}

TEST_F(GpuPorts, Gp1Command40IsAReset) {
  gp0({0xE1000010u});
  gpu_write_gp1(0x03000000u);
  ASSERT_NE(gpu_read_gpustat(), 0x14800000u);
  gpu_get_vram()[5] = 0x1234;
  // The command field is 6 bits, so 0x40 aliases GP1(00h), the full reset.
  gpu_write_gp1(0x40000000u);
  EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
  EXPECT_EQ(gpu_get_vram()[5], 0x1234) << "GP1 reset keeps VRAM";
}

TEST_F(GpuPorts, Gp1ResetCommandAbortsAnUpload) {
  // The 2 x 2 upload needs two data words but gets one. GP1(01h) must end it, or the fill header
  // below would be taken as pixel data.
  gp0({0xA0000000u, 0x00000000u, 0x00020002u, 0x00110011u});
  gpu_write_gp1(0x01000000u);
  gp0({0x020000F8u, 0x00000000u, 0x00010010u});
  EXPECT_EQ(calls_matching({"fill"}), Calls({"fill 0 0 16 1 001F"}));
}

TEST_F(GpuPorts, FlatPolylineTerminatorCountsOnlyAfterTwoVertices) {
  full_area();
  // The terminator pattern as first and second vertex is a vertex: 0x50005000 is (0, 0),
  // 0x50005010 is (16, 0); the third one ends the polyline.
  gp0({0x48000000u | 0x0000F8u, 0x50005000u, 0x50005010u, 0x50005000u});
  EXPECT_EQ(draws(), Calls({"line 0 0 16 0 001F"}));
  g_calls.clear();
  gp0({0x02000000u, 0x00000000u, 0x00010010u});
  EXPECT_EQ(calls_matching({"fill"}).size(), 1u) << "polyline ended; next word is a command";
}

TEST_F(GpuPorts, ShadedPolylineEndsOnlyInPlaceOfAColour) {
  full_area(10, 20);
  // The words are: colour 0, vertex (0, 0), colour 1 as blue 0xF8 (7C00), vertex (5, 5), and then
  // the terminator in the colour slot. The drawing offset of (10, 20) moves the line to 10 20 - 15
  // 25.
  gp0({0x58000000u | 0x0000F8u, 0x00000000u, 0x00F80000u, 0x00050005u, 0x50005000u});
  EXPECT_EQ(draws(), Calls({"shaded_line 10 20 001F 15 25 7C00"}));
  g_calls.clear();
  gp0({0x02000000u, 0x00000000u, 0x00010010u});
  EXPECT_EQ(calls_matching({"fill"}).size(), 1u);
}

TEST_F(GpuPorts, PolylineSegmentsLongerThanTheLimitsAreDropped) {
  full_area();
  // (-512, 0) -> (512, 0) is 1024 wide: dropped; then (512, 0) -> (512, 511) is drawn.
  gp0({0x48000000u, 0x00000600u, 0x00000200u, 0x01FF0200u, 0x55555555u});
  EXPECT_EQ(draws(), Calls({"line 512 0 512 511 0000"}));
}

// A packet from a background host-arena slot carries 16-bit X; the polyline fed after it from
// the CPU port must not inherit that packet's source address.
TEST_F(GpuPorts, PolylineAfterAHostPacketUsesThe11BitXRule) {
  const uint32_t base = 0x00100000u;
  // The arena covers guest 0x100000-0x100FFF. The tests restore both the arena and the marker word
  // at the end, since the GPU state outlives the test.
  gpu_ws_bg2d_set_host_arena(base, 0x1000u);
  psx_host_write_word(base + 4u + 24u, WS_BG2D_HOST_MARKER);
  full_area();
  // X field 0x07FF: 2047 as a 16-bit X, -1 as an 11-bit X.
  dma(base + 4u, {0x78000000u | 0xF8u, 0x000507FFu});  // 16 x 16, drawn without area test
  EXPECT_EQ(draws(), Calls({"flat_rect 2047 5 16 16 001F"})) << "the arena slot applies";
  g_calls.clear();
  // The same 0x7FF X through the CPU port must come out as 11-bit -1.
  gp0({0x48000000u, 0x00000000u, 0x000007FFu, 0x55555555u});
  EXPECT_EQ(draws(), Calls({"line 0 0 -1 0 0000"}));
  gpu_ws_bg2d_set_host_arena(0, 0);
  psx_host_write_word(base + 4u + 24u, 0);
}

TEST_F(GpuPorts, GpuReadOfAnOddRectangle) {
  uint16_t* vram = gpu_get_vram();
  vram[3 * 1024 + 1023] = 0x1111;
  vram[3 * 1024 + 0] = 0x2222;
  vram[4 * 1024 + 1023] = 0x3333;
  vram[4 * 1024 + 0] = 0x4444;
  // 2 x 2 from (1023, 3) wraps to column 0.
  gp0({0xC0000000u, 0x000303FFu, 0x00020002u});
  // Bit 27 stays set while read data is pending and clears after the last word of the rectangle.
  EXPECT_NE(gpu_read_gpustat() & (1u << 27), 0u);
  EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
  EXPECT_EQ(gpu_read_gpuread(), 0x44443333u);
  EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
  EXPECT_EQ(gpu_read_gpuread(), 0x44443333u) << "the latch";
}

TEST_F(GpuPorts, CommandClassStatistics) {
  uint64_t before[5], after[5];
  gpu_get_gp0_stats(&before[0], &before[1], &before[2], &before[3], &before[4]);
  const uint32_t fills = gpu_get_opcode_count(0x02);
  full_area();
  // The zero words inside the fill, polyline and copy packets are parameters, so only the first
  // word counts as a nop. The polyline counts once as a draw however many vertices it has.
  gp0({0x00000000u, 0x02000000u, 0, 0, 0xE1000000u, 0xE0000000u, 0xE7000000u,
       0x48000000u, 0, 0, 0x55555555u, 0x80000000u, 0, 0, 0x00010001u});
  gpu_get_gp0_stats(&after[0], &after[1], &after[2], &after[3], &after[4]);
  EXPECT_EQ(after[0] - before[0], 1u) << "nop";
  EXPECT_EQ(after[1] - before[1], 1u) << "fill";
  EXPECT_EQ(after[2] - before[2], 1u) << "draw: the polyline start";
  EXPECT_EQ(after[3] - before[3], 4u) << "env: E1 and the three of full_area, not E0/E7";
  EXPECT_EQ(after[4] - before[4], 1u) << "copy";
  EXPECT_EQ(gpu_get_opcode_count(0x02), fills + 1);
}

TEST_F(GpuPorts, TransferHistories) {
  const uint32_t a0 = gpu_get_a0_count();
  const uint64_t c0 = gpu_get_c0_total();
  // The upload is 3 x 2 at (4, 5): six pixels in three words. The readback covers the first row
  // only, (4, 5) to (6, 5).
  gp0({0xA0000000u, 0x00050004u, 0x00020003u, 0x11112222u, 0x33334444u, 0x55556666u});
  gp0({0xC0000000u, 0x00050004u, 0x00010003u});
  gpu_read_gpuread();
  gpu_read_gpuread();
  gpu_read_gpuread();  // the latch: not part of the transfer
  // The A0 history only grows while it has room, so the record is checked only if this upload
  // found a free slot.
  if (a0 < GPU_A0_HISTORY) {
    ASSERT_EQ(gpu_get_a0_count(), a0 + 1);
    const GpuTransferRecord& r = gpu_get_a0_history()[a0];
    EXPECT_EQ(r.x, 4);
    EXPECT_EQ(r.y, 5);
    EXPECT_EQ(r.w, 3);
    EXPECT_EQ(r.h, 2);
    EXPECT_EQ(r.word_count, 3u);
    EXPECT_EQ(r.words[2], 0x55556666u);
  }
  ASSERT_EQ(gpu_get_c0_total(), c0 + 1);
  // The C0 history is a ring indexed by total modulo GPU_C0_HISTORY.
  const GpuTransferRecord& r = gpu_get_c0_history()[c0 % GPU_C0_HISTORY];
  EXPECT_EQ(r.word_count, 2u);
  EXPECT_EQ(r.words[0], 0x11112222u);
  // Three pixels fill one and a half words. The odd last pixel 0x4444 takes the low half, and the
  // high half reads as 0.
  EXPECT_EQ(r.words[1], 0x00004444u);
}

TEST(GpuPollHack, ThousandthReadRaisesVblank) {
  // A fresh process: the switch is read once and cached.
  EXPECT_EXIT(
      {
        setenv("PSX_POLLHACK_VBLANK", "1", 1);
        gpu_init();
        psx_irq_write_stat(0, 0xFFFFFFFFu);
        const uint32_t before = gpu_read_gpustat() >> 31;
        for (int i = 0; i < 998; ++i) gpu_read_gpustat();
        const bool quiet = (psx_irq_read_stat() & 1u) == 0;
        const uint32_t after = gpu_read_gpustat() >> 31;
        const bool raised = (psx_irq_read_stat() & 1u) != 0;
        exit(quiet && raised && after != before && gpu_get_poll_hack_count() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace gpu_test
