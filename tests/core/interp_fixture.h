// A booted bus and CPU context for the interpreter tests, with MIPS instruction encoders and
// helpers that place words in RAM and run the executor over them.
#pragma once
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/code_tracking.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interp.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"

namespace mips {

// R-type encoder for opcode 0: rs goes to bits 21-25, rt to 16-20, rd to 11-15, sa to 6-10 and the
// function code to the low six bits. The fields are not masked, so each argument must already fit
// its width.
inline uint32_t R(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
// The immediate is masked to 16 bits, so a negative offset cast to uint32_t keeps only its
// two's-complement low half. For example, -2 becomes 0xFFFE and -1 becomes 0xFFFF.
inline uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
// Only bits 2-27 of the target survive. For example, 0x80100400 encodes as 0x00040100, and the CPU
// takes the top four bits from the delay slot's address.
inline uint32_t Jt(uint32_t op, uint32_t target) {
  return (op << 26) | ((target >> 2) & 0x03FFFFFFu);
}
constexpr uint32_t NOP = 0;
inline uint32_t ADDU(uint32_t d, uint32_t s, uint32_t t) { return R(0x21, s, t, d); }
inline uint32_t ADDIU(uint32_t t, uint32_t s, int32_t imm) { return I(9, s, t, (uint32_t)imm); }
inline uint32_t ADDI(uint32_t t, uint32_t s, int32_t imm) { return I(8, s, t, (uint32_t)imm); }
inline uint32_t ORI(uint32_t t, uint32_t s, uint32_t imm) { return I(0x0D, s, t, imm); }
inline uint32_t LUI(uint32_t t, uint32_t imm) { return I(0x0F, 0, t, imm); }
inline uint32_t LW(uint32_t t, int32_t off, uint32_t s) { return I(0x23, s, t, (uint32_t)off); }
inline uint32_t LWL(uint32_t t, int32_t off, uint32_t s) { return I(0x22, s, t, (uint32_t)off); }
inline uint32_t LWR(uint32_t t, int32_t off, uint32_t s) { return I(0x26, s, t, (uint32_t)off); }
inline uint32_t SW(uint32_t t, int32_t off, uint32_t s) { return I(0x2B, s, t, (uint32_t)off); }
inline uint32_t SH(uint32_t t, int32_t off, uint32_t s) { return I(0x29, s, t, (uint32_t)off); }
inline uint32_t SWL(uint32_t t, int32_t off, uint32_t s) { return I(0x2A, s, t, (uint32_t)off); }
inline uint32_t SWR(uint32_t t, int32_t off, uint32_t s) { return I(0x2E, s, t, (uint32_t)off); }
inline uint32_t BEQ(uint32_t s, uint32_t t, int32_t off) { return I(4, s, t, (uint32_t)off); }
inline uint32_t BNE(uint32_t s, uint32_t t, int32_t off) { return I(5, s, t, (uint32_t)off); }
// REGIMM form: opcode 1 with 16 in the rt field selects BLTZAL, and rs is the register tested.
inline uint32_t BLTZAL(uint32_t s, int32_t off) { return I(1, s, 16, (uint32_t)off); }
inline uint32_t J(uint32_t target) { return Jt(2, target); }
inline uint32_t JAL(uint32_t target) { return Jt(3, target); }
inline uint32_t JR(uint32_t s) { return R(8, s, 0, 0); }
// d is the link register in the rd field and s the register jumped through; JALR(31, 8) links in
// ra and jumps to the address in r8.
inline uint32_t JALR(uint32_t d, uint32_t s) { return R(9, s, 0, d); }
inline uint32_t MULT(uint32_t s, uint32_t t) { return R(0x18, s, t, 0); }
inline uint32_t MULTU(uint32_t s, uint32_t t) { return R(0x19, s, t, 0); }
inline uint32_t DIV(uint32_t s, uint32_t t) { return R(0x1A, s, t, 0); }
inline uint32_t DIVU(uint32_t s, uint32_t t) { return R(0x1B, s, t, 0); }
// COP0 opcode with 4 in the rs field selects the move to coprocessor; MFC0 below is the same
// layout with rs 0.
inline uint32_t MTC0(uint32_t t, uint32_t d) {
  return (0x10u << 26) | (4u << 21) | (t << 16) | (d << 11);
}
inline uint32_t MFC0(uint32_t t, uint32_t d) { return (0x10u << 26) | (t << 16) | (d << 11); }
constexpr uint32_t RFE = 0x42000010u;

}  // namespace mips

class InterpTest : public ::testing::Test {
 public:
  // Host image of guest RAM, no bus side effects.
  static void poke(uint32_t addr, uint32_t word) {
    // Dropping the top three address bits folds every segment mirror onto one RAM offset, so
    // 0x80180000 and 0xA0180000 reach the same host bytes. The word is copied in host byte order.
    memcpy(g_psx_ram + ((addr & 0x1FFFFFFFu) & g_psx_ram_mask), &word, 4);
  }
  static uint32_t peek(uint32_t addr) {
    uint32_t w;
    memcpy(&w, g_psx_ram + ((addr & 0x1FFFFFFFu) & g_psx_ram_mask), 4);
    return w;
  }
  // Word i lands at addr + 4*i, so a listed program runs in order from addr.
  static void place(uint32_t addr, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) poke(addr + 4u * (uint32_t)i, words[i]);
  }

 protected:
  CPUState ctx;

  // Writes a zero-filled 512 KiB BIOS image named with the process id, so separate test processes
  // never share the file; each test's SetUp hands this path to memory_init.
  static void SetUpTestSuite() {
    bios_path() = std::string(::testing::TempDir()) + "interp_bios_" +
                  std::to_string(getpid()) + ".bin";
    std::vector<uint8_t> rom(524288, 0);
    FILE* f = fopen(bios_path().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(rom.data(), 1, rom.size(), f);
    fclose(f);
  }
  static void TearDownTestSuite() { unlink(bios_path().c_str()); }
  // A function-local static keeps one path shared by suite setup, every SetUp and suite teardown.
  static std::string& bios_path() {
    static std::string p;
    return p;
  }

  // Rebuilds memory, cycle count, interrupts and the CPU context for each test, then clears the
  // pending delayed load, the abort flag and reason, the call bail and the dispatch depth. These
  // are globals the executor reads, and they would otherwise carry over between tests.
  void SetUp() override {
    memory_init(bios_path().c_str());
    psx_cycles_reset_for_boot();
    interrupts_init();
    psx_cpu_state_reset(&ctx);
    dirty_ram_ld_delay_discard(&ctx, 0);
    dirty_ram_abort.flag = 0;
    dirty_ram_abort.reason = nullptr;
    g_psx_call_bail = 0;
    g_psx_dispatch_depth = 0;
  }
  void TearDown() override {
    memory_set_sr_ptr(nullptr);
    psx_irq_set_cause_ptr(nullptr);
  }

  // One executor step at pc; returns the next pc (ctx.pc after a transfer).
  uint32_t step(uint32_t pc, int32_t* result = nullptr) {
    uint32_t next = 0;
    // The executor's nonzero result marks a transfer of control; it is passed out through result
    // so a test can tell a clean sequential return (0) from a transfer.
    int32_t r = exec_one_fetched(&ctx, pc, fetch_word(pc), &next);
    if (result) *result = r;
    return r ? ctx.pc : next;
  }
  // n executor steps from pc; returns the pc reached.
  uint32_t run(uint32_t pc, int n) {
    // Stops early once the abort flag is set and returns the pc reached then; n of 0 or less
    // returns pc unchanged.
    for (int i = 0; i < n && !dirty_ram_abort.flag; ++i) pc = step(pc);
    return pc;
  }
};
