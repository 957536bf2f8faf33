// The COP2 program: RTPS, NCLIP and AVSZ3 run from MIPS code, with the values worked by hand
// from the GTE formulas (the same vectors as the GTE command tests).
#include "programs/programs_fixture.h"

namespace {

class GteProgram : public ProgramTest {};

TEST_F(GteProgram, ProjectsClipsAndAveragesDepth) {
  const Runs runs = run_all(PROG_ENTRY_GTE, PROG_RESULTS_GTE);
  expect_words(runs, {
      // RTPS of (100, 50, 0) at depth 512, H 256: scale 0.5 plus the offsets (160, 120).
      {0, 100}, {1, 50}, {2, 512}, {3, 100}, {4, 50}, {5, 512},          // MAC1-3, IR1-3
      {6, 1}, {7, 2}, {8, 3}, {9, 512},                                  // SZ FIFO pushed
      {10, 0x22}, {11, 0x33}, {12, 0x009100D2}, {13, 0x009100D2},        // SXY FIFO, SXYP
      {14, 0x08010000}, {15, 0x1000}, {16, 0x00001000},                  // MAC0, IR0, FLAG
      // RTPS with H >= 2 * SZ3: the division saturates and flags.
      {17, 0x800}, {18, 0x1FFFF}, {19, 0x1F}, {20, 0}, {21, 0x80020000},
      // NCLIP: counter-clockwise, clockwise, and a MAC0 overflow that wraps.
      {22, 100}, {23, 0}, {24, 0xFFFFFF9Cu}, {25, 0}, {26, 0x1FFFF}, {27, 0x80008000u},
      // AVSZ3: ZSF3 0x155 over 100 + 200 + 300; then ZSF3 -1 (OTZ clamps to 0).
      {28, 204600}, {29, 49}, {30, 0}, {31, 0xFFFFFDA8u}, {32, 0}, {33, 0x80040000u},
      {127, 0x600DF00Du},
  });
}

}  // namespace
