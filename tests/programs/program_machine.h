// A reset machine with the test program image in RAM, running one of its entries through the
// dispatcher either as generated code or interpreted. Used by the tests and the benchmark, so
// it reports problems as text instead of test assertions.
//
// Interpreted: the image is copied into RAM as a loader would copy code it read (its pages
// marked as loaded code) over a text image that holds other bytes, so the text guard refuses
// every generated function and the interpreter runs it all. Generated: the text image is the
// program's own text and the pages are clean, so every function runs as generated code.
// Mixed: as loaded, over the program's own text except the first word of one function, so
// that function is interpreted and everything else runs as generated code.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "debug/fntrace.h"
#include "programs.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/code_tracking.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/dma.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/icache.h"
#include "runtime/core/interp.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timers.h"
#include "runtime/gpu/gpu.h"

namespace test_programs {

enum class Engine { Interpreted, Generated, Mixed };

inline const char* engine_name(Engine e) {
  return e == Engine::Interpreted ? "interpreted" : e == Engine::Generated ? "generated" : "mixed";
}

constexpr uint32_t kReturn = 0x80000F00u;    // the caller's return address: never run
constexpr uint32_t kStackTop = 0x801FFF00u;

struct RunResult {
  uint32_t v0 = 0;
  uint32_t pc = 0;                 // ctx.pc after the call (0 = returned)
  uint64_t interpreted_insns = 0;  // instructions the interpreter ran during the call
  uint64_t handoffs = 0;           // hand-overs from interpreted to generated code
  int bail = 0;
};

class ProgramMachine {
 public:
  // Empty text: loaded.
  std::string load() {
    FILE* f = fopen(PSX_TEST_PROGRAMS_BIN, "rb");
    if (!f) return std::string("cannot open ") + PSX_TEST_PROGRAMS_BIN;
    image_.clear();
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) image_.insert(image_.end(), buf, buf + n);
    fclose(f);
    if (image_.size() < 4 * PROG_ENTRY_WORDS || entry(PROG_ENTRY_MAGIC) != PROG_MAGIC)
      return "the program image has no entry table";
    const uint32_t lo = entry(PROG_ENTRY_TEXT_START), hi = entry(PROG_ENTRY_TEXT_END);
    if (lo < PROG_IMAGE_BASE || hi <= lo || hi - PROG_IMAGE_BASE > image_.size())
      return "the program image's text bounds are wrong";
    return "";
  }

  uint32_t entry(uint32_t k) const {
    uint32_t w;
    memcpy(&w, image_.data() + 4 * k, 4);
    return w;
  }

  // Resets the machine and loads the image for the engine; interpreted_fn names the function
  // the mixed engine interprets.
  void reset(Engine engine, uint32_t interpreted_fn = 0) {
    psx_bios_activate(psx_bios_bundled());
    psx_cycles_reset_for_boot();
    psx_ram_reset_size_request();
    memory_init(PSX_TEST_BIOS_BIN);
    gpu_init();
    dma_init();
    timers_init();
    interrupts_init();
    psx_exceptions_reset();
    psx_icache_reset();
    psx_scheduler_reset();
    fntrace_restore_game_started(0);
    psx_cpu_state_reset(&ctx);
    g_overlay_region_floor = 0x98000u;
    g_text_image_lo = 0x10000u;
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;

    const uint32_t base = PROG_IMAGE_BASE & 0x1FFFFFFFu;
    memcpy(g_psx_ram + base, image_.data(), image_.size());
    const uint32_t text_lo = entry(PROG_ENTRY_TEXT_START) & 0x1FFFFFFFu;
    const uint32_t text_len = entry(PROG_ENTRY_TEXT_END) - entry(PROG_ENTRY_TEXT_START);
    const uint8_t* text = image_.data() + (text_lo - base);
    if (engine == Engine::Interpreted) {
      text_image_.assign(text_len, 0);
    } else {
      text_image_.assign(text, text + text_len);
    }
    const uint32_t fn_off = (interpreted_fn & 0x1FFFFFFFu) - text_lo;
    if (engine == Engine::Mixed && fn_off < text_len) text_image_[fn_off] ^= 0xFFu;
    if (engine != Engine::Generated) dirty_ram_mark_executable_range(base, (uint32_t)image_.size());
    dirty_ram_register_text_image(text_lo, text_image_.data(), text_len);
  }

  // Calls the entry with a0 through the dispatcher, as host code calls guest functions.
  RunResult call(uint32_t entry_address, uint32_t a0 = 0) {
    ctx.gpr[4] = a0;
    ctx.gpr[29] = kStackTop;
    ctx.gpr[31] = kReturn;
    const uint64_t insns = g_dirty_ram_insns_run;
    const uint64_t handoffs = g_dirty_ram_native_handoffs;
    psx_dispatch_call(&ctx, entry_address, kReturn);
    RunResult r;
    r.v0 = ctx.gpr[2];
    r.pc = ctx.pc;
    r.interpreted_insns = g_dirty_ram_insns_run - insns;
    r.handoffs = g_dirty_ram_native_handoffs - handoffs;
    r.bail = g_psx_call_bail;
    return r;
  }

  static uint32_t ram_word(uint32_t address) {
    uint32_t w;
    memcpy(&w, g_psx_ram + ((address & 0x1FFFFFFFu) & g_psx_ram_mask), 4);
    return w;
  }
  static std::vector<uint32_t> block(uint32_t address, uint32_t bytes) {
    std::vector<uint32_t> out(bytes / 4);
    for (uint32_t i = 0; i < out.size(); i++) out[i] = ram_word(address + 4 * i);
    return out;
  }

  void release() {
    memory_set_sr_ptr(nullptr);
    psx_irq_set_cause_ptr(nullptr);
  }

  CPUState ctx;

 private:
  std::vector<uint8_t> image_;
  std::vector<uint8_t> text_image_;  // the text guard reads it while the machine runs
};

}  // namespace test_programs
