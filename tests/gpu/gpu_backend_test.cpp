// The renderer dispatch table and the gr_ layer: slot layout, backend selection with its
// fallback, optional slots, and the texture-replacement bookkeeping around each operation.
#include "runtime/gpu/gpu_backend.h"

#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "render/gl/gl_services.h"
#include "render/vulkan/vk_services.h"
#include "service_doubles.h"
#include "sw_fixture.h"

namespace gpu_test {
namespace {

// Slot numbers (1..44) that are null in a table.
std::set<int> null_slots(const GpuBackendOps& t) {
  // A table is the name pointer followed by the slot pointers. The static_assert ties that layout
  // to GPU_BACKEND_SLOT_COUNT, so words[i] is slot i and words[0], the name, is skipped.
  void* words[1 + GPU_BACKEND_SLOT_COUNT];
  static_assert(sizeof words == sizeof t);
  memcpy(words, &t, sizeof t);
  std::set<int> out;
  for (int i = 1; i <= GPU_BACKEND_SLOT_COUNT; ++i)
    if (!words[i]) out.insert(i);
  return out;
}

// These sets pin down the field order as well as the contents. Moving a field in GpuBackendOps
// changes the slot numbers and fails here.
TEST(GpuBackendTable, EmptySlotsOfEachTable) {
  EXPECT_STREQ(SW_BACKEND.name, "software");
  EXPECT_EQ(null_slots(SW_BACKEND), (std::set<int>{12, 41, 42, 43}));
  EXPECT_EQ(SW_BACKEND.fill_rect, &sw_fill_rect);
  EXPECT_EQ(SW_BACKEND.render_wide_display, &sw_render_wide_display);
  EXPECT_EQ(SW_BACKEND.wide_feedback_rect, &sw_wide_feedback_rect);
  EXPECT_STREQ(GL_BACKEND.name, "opengl");
  EXPECT_EQ(null_slots(GL_BACKEND), (std::set<int>{42, 43}));
  EXPECT_STREQ(VK_BACKEND.name, "vulkan");
  EXPECT_EQ(null_slots(VK_BACKEND), (std::set<int>{12, 40, 41, 42, 43, 44}));
}

// A software-drawing table whose notes and upload-open calls are logged.
std::vector<std::string> g_rec;
// Starts from the software table so drawing still lands in VRAM. It logs through captureless
// lambdas, which convert to the table's plain function pointers; that is why the log is a global.
// copy_rect and vram_transfer_in log first and then forward to the software functions.
GpuBackendOps recording_table() {
  GpuBackendOps t = SW_BACKEND;
  t.name = "recording";
  t.hd_texture_note = [](int32_t op, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                         int32_t f) {
    g_rec.push_back("note " + std::to_string(op) + " " + std::to_string(a) + " " +
                    std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) + " " +
                    std::to_string(e) + " " + std::to_string(f));
  };
  t.vram_upload_open = [](int32_t open) { g_rec.push_back("open " + std::to_string(open)); };
  t.copy_rect = [](int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    g_rec.push_back("copy");
    sw_copy_rect(sx, sy, dx, dy, w, h);
  };
  t.vram_transfer_in = [](int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* px) {
    g_rec.push_back("transfer_in");
    sw_vram_transfer_in(x, y, w, h, px);
  };
  // With both wide slots empty, gr_wide_supported reports 0 and the wide calls return 0 while this
  // table is selected.
  t.render_wide_display = nullptr;
  t.wide_dump_full = nullptr;
  return t;
}

// Each test starts on the software table, bound to the fixture's VRAM, with clean doubles and
// logs. TearDown returns to software before rec_ is destroyed, so no selected table outlives the
// test.
class GrLayer : public SwFixture {
 protected:
  void SetUp() override {
    SwFixture::SetUp();
    reset_doubles();
    g_rec.clear();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_init(vram.data());
  }
  void TearDown() override {
    reset_doubles();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    SwFixture::TearDown();
  }
  // Selects a table as the OpenGL kind through the gl_backend_get double.
  void use_gl_table(const GpuBackendOps* t) {
    // The double hands out t when gr_set_backend asks for the OpenGL table. Stdout is captured
    // only to swallow the selection line.
    g_gl_double = BackendDouble{true, t};
    ::testing::internal::CaptureStdout();
    gr_set_backend(GR_BACKEND_OPENGL);
    ::testing::internal::GetCapturedStdout();
  }
  // dump decides whether textured draws are also reported as observations.
  void hd_on(int dump = 0) {
    g_hd.installed = true;
    g_hd.active = 1;
    g_hd.dump_enabled = dump;
    g_hd.log.clear();
  }
  GpuBackendOps rec_ = recording_table();
};

// When a double returns no table, selection prints a fallback line and installs the software
// table, for OpenGL and Vulkan alike.
TEST_F(GrLayer, UnavailableRendererFallsBackToSoftware) {
  g_gl_double = BackendDouble{true, nullptr};
  ::testing::internal::CaptureStdout();
  gr_set_backend(GR_BACKEND_OPENGL);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "psxvesk: renderer = opengl requested but unavailable — falling back to software\n");
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  EXPECT_EQ(gr_active_backend(), &SW_BACKEND);

  g_vk_double = BackendDouble{true, nullptr};
  ::testing::internal::CaptureStdout();
  gr_set_backend(GR_BACKEND_VULKAN);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "psxvesk: renderer = vulkan requested but unavailable — falling back to software\n");
  EXPECT_EQ(gr_active_backend(), &SW_BACKEND);
}

// A successful selection prints the requested kind and, in parentheses, the chosen table's name.
// An unknown kind such as 7 selects software with no output.
TEST_F(GrLayer, SelectionPrintsTheTableName) {
  ::testing::internal::CaptureStdout();
  gr_set_backend(GR_BACKEND_VULKAN);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "psxvesk: renderer = vulkan (vulkan)\n");
  EXPECT_EQ(gr_backend(), GR_BACKEND_VULKAN);
  EXPECT_EQ(gr_active_backend(), &VK_BACKEND);
  ::testing::internal::CaptureStdout();
  gr_set_backend(7);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "unknown kinds select silently";
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  EXPECT_EQ(gr_active_backend(), &SW_BACKEND);
}

// gr_refresh_backend asks the OpenGL double again and installs the table it now returns. With
// another kind selected, refresh leaves the active table alone.
TEST_F(GrLayer, RefreshPicksUpTheOtherOpenGlTable) {
  use_gl_table(&GL_BACKEND);
  EXPECT_EQ(gr_active_backend(), &GL_BACKEND);
  g_gl_double.table = &rec_;
  gr_refresh_backend();
  EXPECT_EQ(gr_active_backend(), &rec_);
  // With another kind refresh does nothing.
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gr_refresh_backend();
  EXPECT_EQ(gr_active_backend(), &SW_BACKEND);
}

TEST_F(GrLayer, OptionalSlots) {
  gr_set_dither(1);  // empty slot on the software table: no-op
  EXPECT_EQ(gr_wide_supported(), 1);
  // With the floats 1, 0, 1 perspective stays off; with 1, 2, 1 it turns on, and the triangle
  // drawn next clears it.
  gr_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(gr_perspective_active(), 0);
  gr_set_perspective_triangle(1, 1.0f, 2.0f, 1.0f);
  EXPECT_EQ(gr_perspective_active(), 1);
  gr_draw_flat_triangle(0, 0, 1, 0, 0, 1, 1);
  EXPECT_EQ(gr_perspective_active(), 0) << "lives until the end of the next triangle";

  use_gl_table(&rec_);
  EXPECT_EQ(gr_wide_supported(), 0);
  uint32_t out[4] = {};
  EXPECT_EQ(gr_render_wide_display(out, 16, 0, 0, 1), 0);
  EXPECT_EQ(gr_wide_dump_full(out, 4, nullptr, nullptr, 0), 0);
  // Any nonzero open value reaches the slot as 1.
  gr_vram_upload_set_open(5);
  EXPECT_EQ(g_rec, (std::vector<std::string>{"open 1"}));
}

// Invalidations report x y w h clipped to the inclusive draw area (10,10)-(19,19). For example,
// the rect at (8,15), 4 × 10, spans x 8–11 and y 15–24, and clips to 10 15 2 5. Fills and VRAM
// writes are reported unclipped.
TEST_F(GrLayer, InvalidationsGoToTextureReplacementClippedToTheArea) {
  gr_set_draw_area(10, 10, 19, 19);
  hd_on();
  gr_draw_flat_rect(12, 12, 0, 5, 1);              // width 0: nothing
  gr_draw_flat_rect(30, 30, 4, 4, 1);              // outside the area: nothing
  gr_draw_flat_rect(8, 15, 4, 10, 1);              // straddles: (10,15)-(11,19)
  gr_fill_rect(0, 0, 64, 32, 0);                   // fills report their whole rectangle
  gr_draw_line(18, 5, 25, 12, 1);                  // bounds (18,5)-(25,12) -> (18,10)-(19,12)
  gr_draw_flat_triangle(15, 15, 40, 15, 15, 40, 1);  // (15,15)-(40,40) -> (15,15)-(19,19)
  gr_vram_write(700, 300, 1);
  EXPECT_EQ(g_hd.log, (std::vector<std::string>{
                          "invalidate 10 15 2 5",
                          "invalidate 0 0 64 32",
                          "invalidate 18 10 2 3",
                          "invalidate 15 15 5 5",
                          "invalidate 700 300 1 1",
                      }));
  // Inactive texture replacement hears nothing.
  g_hd.active = 0;
  g_hd.log.clear();
  gr_fill_rect(0, 0, 4, 4, 0);
  gr_draw_flat_rect(12, 12, 4, 4, 1);
  EXPECT_TRUE(g_hd.log.empty());
}

// Observations are made only while dumping on the software kind, and each comes before its draw's
// invalidation. The page and the texture window print in decimal: 0x0085 as 133, 0x12345 as 74565.
// The rect's box ends at its last texel: u 32+16−1 = 47, v 64+8−1 = 71.
TEST_F(GrLayer, ObservationsOfTexturedDraws) {
  hd_on(1);
  gr_set_texture_window(0x12345);
  gr_set_semi_transparency(1, 2);
  gr_draw_textured_rect(0, 0, 16, 8, 32, 64, 320, 480, 0x0085);
  gr_draw_textured_rect_scaled(0, 0, 8, 8, 47, 0, 31, 16, 320, 480, 0x0085);
  // The triangle's texture box stops one texel short on each far edge (16 becomes 15). Its
  // invalidation covers pixels 0–16, an area of 17 × 17.
  gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0x100);
  EXPECT_EQ(g_hd.log, (std::vector<std::string>{
                          "observe page=133 clut=320,480 box=32,64,47,71 tw=74565 semi=1",
                          "invalidate 0 0 16 8",
                          "observe page=133 clut=320,480 box=32,0,47,15 tw=74565 semi=1",
                          "invalidate 0 0 8 8",
                          "observe page=256 clut=0,0 box=0,0,15,15 tw=74565 semi=1",
                          "invalidate 0 0 17 17",
                      }));
  // Perspective turns the triangle's last-texel adjustment off.
  g_hd.log.clear();
  // With perspective on, the box reaches 16.
  gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
  gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0x100);
  EXPECT_EQ(g_hd.log.at(0), "observe page=256 clut=0,0 box=0,0,16,16 tw=74565 semi=1");
  // No observation with dumping off, nor with the OpenGL kind (it observes its own draws).
  g_hd.dump_enabled = 0;
  g_hd.log.clear();
  gr_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0x100);
  EXPECT_EQ(g_hd.log, (std::vector<std::string>{"invalidate 0 0 4 4"}));
  use_gl_table(&GL_BACKEND);
  g_hd.dump_enabled = 1;
  g_hd.log.clear();
  gr_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0x100);
  EXPECT_EQ(g_hd.log, (std::vector<std::string>{"invalidate 0 0 4 4"}));
}

// On the software kind, a copy is bracketed by begin_copy and end_copy, and an upload by
// begin_upload and track_upload; the commit still writes the pixels. On the OpenGL kind the same
// events go to hd_texture_note: op 3 carries the destination, size and then source, followed by 4
// after the copy, 2 at upload begin and 1 after each transfer. The open flag is raised at begin
// and dropped after the commit.
TEST_F(GrLayer, CopiesAndUploadsThroughNotesOrDirectCalls) {
  hd_on();
  gr_copy_rect(1, 2, 3, 4, 5, 6);
  gr_vram_upload_begin(8, 9, 2, 1);
  const uint16_t px[2] = {1, 2};
  gr_vram_upload_commit(8, 9, 2, 1, px);
  EXPECT_EQ(g_hd.log, (std::vector<std::string>{"begin_copy 1 2 3 4 5 6", "end_copy",
                                                "begin_upload 8 9 2 1", "track_upload 8 9 2 1"}));
  EXPECT_EQ(at(8, 9), 1);
  EXPECT_EQ(at(9, 9), 2);

  use_gl_table(&rec_);
  g_hd.log.clear();
  gr_copy_rect(1, 2, 3, 4, 5, 6);
  gr_vram_upload_begin(8, 9, 2, 1);
  gr_vram_upload_commit(8, 9, 2, 1, px);
  gr_vram_transfer_in(0, 0, 2, 1, px);
  EXPECT_TRUE(g_hd.log.empty());
  EXPECT_EQ(g_rec, (std::vector<std::string>{
                       "note 3 3 4 5 6 1 2", "copy", "note 4 0 0 0 0 0 0",
                       "open 1", "note 2 8 9 2 1 0 0",
                       "transfer_in", "note 1 8 9 2 1 0 0", "open 0",
                       "transfer_in", "note 1 0 0 2 1 0 0",
                   }));
  // Without texture replacement a copy is the copy alone; the open flag still passes.
  g_hd.active = 0;
  g_rec.clear();
  gr_copy_rect(1, 2, 3, 4, 5, 6);
  gr_vram_upload_begin(8, 9, 2, 1);
  EXPECT_EQ(g_rec, (std::vector<std::string>{"copy", "open 1"}));
}

// Besides binding VRAM, which the double logs as set_vram, gr_init resets perspective, the texture
// window and semi-transparency. The next observation therefore shows tw=0 semi=0.
TEST_F(GrLayer, InitBindsVramAndForgetsRememberedState) {
  hd_on(1);
  gr_set_texture_window(0x3FF);
  gr_set_semi_transparency(1, 0);
  gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
  gr_init(vram.data());
  EXPECT_EQ(gr_perspective_active(), 0);
  EXPECT_EQ(g_hd.log.at(0), "set_vram");
  g_hd.log.clear();
  gr_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0x100);
  EXPECT_EQ(g_hd.log.at(0), "observe page=256 clut=0,0 box=0,0,3,3 tw=0 semi=0");
}

}  // namespace
}  // namespace gpu_test
