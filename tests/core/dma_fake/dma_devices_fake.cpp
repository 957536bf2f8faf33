/*
 * Recording fakes for the DMA tests: each __wrap_ function stands in for a device call, either
 * logging what it is sent into one shared State or answering from it. state() hands out a single
 * function-local State, and reset() replaces it with a default one. A gtest listener, registered
 * during static initialisation, calls reset() at the start of every test, so no test sees
 * another's records.
 */
#include "dma_devices_fake.h"

#include <gtest/gtest.h>

namespace dmafake {

State& state() {
  static State s;
  return s;
}

void reset() { state() = State{}; }

namespace {

// Every test starts with empty fakes.
class ResetEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { reset(); }
};

// The lambda runs at static initialisation, and the listener list owns the appended listener.
const bool s_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetEachTest);
  return true;
}();

}  // namespace

}  // namespace dmafake

using dmafake::state;

extern "C" {

void __wrap_gpu_set_gp0_source(uint32_t addr) { state().gp0_source = addr; }
// Each word is paired with the most recently set source address, so the source must be set before
// its words.
void __wrap_gpu_write_gp0(uint32_t word) { state().gp0.push_back({state().gp0_source, word}); }
uint32_t __wrap_gpu_read_gpuread(void) { return state().gpuread_next++; }

int __wrap_mdec_dma_write_ready(void) { return state().mdec_in_room > 0; }
void __wrap_mdec_dma_write_word(uint32_t word) {
  state().mdec_in.push_back(word);
  state().mdec_in_room--;
}
// Takes at most the remaining room and records the run length, even when that is zero.
uint32_t __wrap_mdec_dma_write_words(const uint32_t* words, uint32_t count) {
  uint32_t n = count < state().mdec_in_room ? count : state().mdec_in_room;
  for (uint32_t i = 0; i < n; i++) state().mdec_in.push_back(words[i]);
  state().mdec_in_room -= n;
  state().mdec_in_runs.push_back(n);
  return n;
}
int __wrap_mdec_dma_read_ready(void) { return !state().mdec_out.empty(); }
// An empty queue yields 0 instead of failing.
uint32_t __wrap_mdec_dma_read_word(void) {
  if (state().mdec_out.empty()) return 0;
  const uint32_t w = state().mdec_out.front();
  state().mdec_out.pop_front();
  return w;
}

void __wrap_spu_dma_write(uint32_t word) { state().spu_written.push_back(word); }
uint32_t __wrap_spu_dma_read(void) { return state().spu_read_next++; }

int __wrap_cdrom_dma_ready(void) { return !state().cd_fifo.empty(); }
uint32_t __wrap_cdrom_dma_read(void) {
  if (state().cd_fifo.empty()) return 0;
  const uint32_t w = state().cd_fifo.front();
  state().cd_fifo.pop_front();
  return w;
}
uint32_t __wrap_cdrom_dma_sector_word_count(void) { return state().cd_sector_words; }
int32_t __wrap_cdrom_get_setloc_lba(void) { return state().cd_lba; }

void __wrap_overlay_capture_before_dma(uint32_t address, uint32_t bytes) {
  state().captured_before.push_back({address, bytes});
}
void __wrap_overlay_capture_on_dma(uint32_t address, uint32_t bytes, const uint8_t*) {
  state().captured_after.push_back({address, bytes});
}
void __wrap_dirty_ram_mark_executable_range(uint32_t addr, uint32_t len) {
  state().marked.push_back({addr, len});
}

}  // extern "C"
