// Recording fakes of the devices at the far end of each DMA channel (GPU port, MDEC, SPU,
// CD-ROM drive) and of the code-capture hooks, linked in place of the real functions with
// --wrap in this test executable only.
#pragma once
#include <stdint.h>

#include <deque>
#include <vector>

namespace dmafake {

struct Gp0Word {
  uint32_t source, word;
};
struct Range {
  uint32_t addr, len;
};

struct State {
  // GPU port: every GP0 word with the source set before it; GPUREAD answers in order.
  std::vector<Gp0Word> gp0;
  uint32_t gp0_source = 0;
  uint32_t gpuread_next = 0x1000;
  // MDEC: input accepted while in_room > 0; output words queued in out_words.
  std::vector<uint32_t> mdec_in;
  std::vector<uint32_t> mdec_in_runs;  // words per bulk call
  uint32_t mdec_in_room = 0xFFFFFFFFu;
  std::deque<uint32_t> mdec_out;
  // SPU.
  std::vector<uint32_t> spu_written;
  uint32_t spu_read_next = 0x5000;
  // CD-ROM drive: FIFO words, the sector size and the last Setloc.
  std::deque<uint32_t> cd_fifo;
  uint32_t cd_sector_words = 512;
  int32_t cd_lba = -1;
  std::vector<Range> captured_before, captured_after, marked;
};

State& state();
void reset();

}  // namespace dmafake
