// A renderer table that records every draw and state call of the decoder as one text line,
// selected through the Vulkan table double; VRAM operations stay on the software rasteriser.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/gpu_backend.h"

namespace gpu_test {

extern std::vector<std::string> g_calls;

// Only the lines that start with one of the prefixes (e.g. "flat_tri", "flat_rect").
std::vector<std::string> calls_matching(const std::vector<std::string>& prefixes);

// Installs the recording table, resets the GPU through the ports' reset and clears the log;
// TearDown returns to the software table.
class RecordingGpu : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Words to GP0 from the CPU port.
  void gp0(std::initializer_list<uint32_t> words);
  // Words to GP0 as DMA sends them: word i from guest address addr + 4i.
  void dma(uint32_t addr, std::initializer_list<uint32_t> words);
  // Full drawing area (0, 0)-(1023, 511) and the given offset.
  void full_area(int32_t ox = 0, int32_t oy = 0);
  std::vector<std::string> draws();
};

}  // namespace gpu_test
