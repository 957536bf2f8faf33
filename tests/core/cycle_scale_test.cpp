/*
 * Tests the guest cycle scale. The scale is clamped to 1 to 64 and kept with a Q16 reciprocal, and
 * charges are divided by it with a carried fraction, both directly and through the batch. Whether
 * the configured scale takes effect depends on a mod gate and on up to eight RAM gates. The RAM
 * gates are evaluated only at vblank, through a reader callback. Snapshot, section and freeze
 * calls then restore this state. The fixture backs the reader with a sparse map that is cleared
 * before each test.
 */
#include <gtest/gtest.h>

#include <map>

#include "timing_fixture.h"

namespace {

class CycleScaleTest : public TimingTest {
 protected:
  // A function-local static, because read_ram is handed over as a plain function pointer and
  // cannot capture the fixture; unset addresses read as 0.
  static std::map<uint32_t, uint32_t>& guest_ram() {
    static std::map<uint32_t, uint32_t> ram;
    return ram;
  }
  static uint32_t read_ram(uint32_t addr, uint32_t width) {
    // The reader is only expected to be asked for widths 1, 2 and 4.
    EXPECT_TRUE(width == 1 || width == 2 || width == 4);
    return guest_ram()[addr];
  }
  void SetUp() override {
    TimingTest::SetUp();
    guest_ram().clear();
  }
};

TEST_F(CycleScaleTest, ScaleIsClampedAndSetsTheRoundedReciprocal) {
  // 0 clamps to 1 and anything above 64 to 64; with no gates, the configured, effective and mod
  // views all agree.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 1}, {1, 1}, {2, 2}, {3, 3}, {64, 64}, {65, 64}, {100, 64}};
  for (const auto& [n, expect] : cases) {
    psx_guest_cycle_scale_set(n);
    EXPECT_EQ(psx_guest_cycle_scale_config(), expect) << n;
    EXPECT_EQ(psx_guest_cycle_scale(), expect) << n;
    EXPECT_EQ(psx_mod_guest_cycle_scale(), expect) << n;
  }
  // Each reciprocal is 0x10000 divided by the scale, with the remainder dropped: 3 gives 21845
  // (0x5555) and 7 gives 9362 (0x2492).
  const std::pair<uint32_t, uint32_t> recips[] = {
      {1, 0x10000}, {2, 0x8000}, {3, 0x5555}, {4, 0x4000}, {5, 0x3333}, {7, 0x2492}, {64, 0x400}};
  for (const auto& [n, recip] : recips) {
    psx_guest_cycle_scale_set(n);
    EXPECT_EQ(g_psx_gcs_recip_q16, recip) << n;
  }
}

TEST_F(CycleScaleTest, ThirdScaleCarriesItsFraction) {
  psx_guest_cycle_scale_set(3);
  // At scale 3 each one-cycle charge adds 0x5555 to the fraction, and a cycle comes out only on a
  // carry. Four charges give 0x15554, so the fourth yields 1 and leaves 0x5554; the seventh
  // carries next.
  const uint64_t expected[] = {0, 0, 0, 1, 0, 0, 1};
  for (uint64_t e : expected) EXPECT_EQ(cost([] { psx_cpu_charge(1); }), e);
  // The same through the batched charge with batching off.
  psx_guest_cycle_scale_set(1);
  psx_guest_cycle_scale_set(3);
  for (uint64_t e : expected) EXPECT_EQ(cost([] { psx_cyc_charge(1); }), e);
}

TEST_F(CycleScaleTest, BatchedScaledChargesStayInTheBatch) {
  psx_devices_recompute_deadline();
  // With batching on and scale 2, eight charges of 1 add 4 to the batch, and psx_cycle_count only
  // sees them on flush.
  g_psx_gcs_batch = 1;
  psx_guest_cycle_scale_set(2);
  for (int i = 0; i < 8; ++i) psx_cyc_charge(1);
  EXPECT_EQ(g_psx_cyc_batch, 4u);
  EXPECT_EQ(psx_cycle_count, 0u);
  psx_cyc_batch_flush();
  EXPECT_EQ(psx_cycle_count, 4u);
}

TEST_F(CycleScaleTest, GatedScaleFollowsTheModGate) {
  // In gated mode a configured 2 stays at 1 until the mod gate opens; after that, one charge
  // leaves half a cycle (0x8000).
  psx_guest_cycle_scale_set_gated(1);
  psx_guest_cycle_scale_set(2);
  EXPECT_EQ(psx_guest_cycle_scale(), 1u);
  EXPECT_EQ(psx_mod_set_guest_cycle_scale_gate(1), 0);
  EXPECT_EQ(psx_guest_cycle_scale(), 2u);
  psx_cpu_charge(1);
  EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
  // Closing the gate resets the reciprocal to 1/1 and drops the fraction.
  psx_guest_cycle_scale_gate_open(0);
  EXPECT_EQ(psx_guest_cycle_scale(), 1u);
  EXPECT_EQ(g_psx_gcs_recip_q16, 0x10000u);
  EXPECT_EQ(g_psx_gcs_frac, 0u);
  // Opening it again with nothing changed keeps the fraction untouched.
  psx_guest_cycle_scale_gate_open(1);
  psx_cpu_charge(1);
  // Opening a gate that is already open must not reset the 0x8000 from the charge just made.
  psx_guest_cycle_scale_gate_open(1);
  EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
}

TEST_F(CycleScaleTest, RamGateValidation) {
  // A gate needs its address aligned to a width of 1, 2 or 4 in main RAM; the unaligned halfword
  // and word cases, 0x1F800000 and its 0x9F800000 form, and widths 0, 3 and 8 are refused.
  struct Case {
    uint32_t addr, width, mask, value;
    int ok;
  } cases[] = {
      {0x80010000u, 4, 0xFFFFFFFFu, 1, 1}, {0x80010001u, 2, 0xFFFF, 1, 0},
      {0x80010002u, 2, 0xFFFF, 1, 1},      {0x80010003u, 1, 0xFF, 1, 1},
      {0x80010002u, 4, 0xFFFF, 1, 0},      {0x1F800000u, 4, 1, 1, 0},
      {0x9F800000u, 1, 1, 1, 0},           {0x80010000u, 3, 1, 1, 0},
      {0x80010000u, 0, 1, 1, 0},           {0x80010000u, 8, 1, 1, 0},
  };
  for (const Case& c : cases) {
    psx_guest_cycle_scale_ram_gate_clear();
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(c.addr, c.width, c.mask, c.value), c.ok)
        << std::hex << c.addr << " width " << c.width;
  }
  psx_guest_cycle_scale_ram_gate_clear();
  // Eight gates fit, and the ninth is refused.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010000u + 4 * i, 4, 1, 1), 1);
  EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80020000u, 4, 1, 1), 0);  // ninth
}

TEST_F(CycleScaleTest, RamGatesAreEvaluatedAtVblank) {
  psx_guest_cycle_scale_set(4);
  psx_guest_cycle_scale_set_ram_reader(read_ram);
  guest_ram()[0x00010000u] = 0x1234;
  guest_ram()[0x00010004u] = 0xAB77;
  // Masks are cut to the width; the address is stored physically.
  ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010000u, 2, 0xFFFFFFFFu, 0x51234), 1);
  ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0xA0010004u, 1, 0xFF0F, 0x07), 1);
  EXPECT_EQ(psx_guest_cycle_scale(), 1u);  // not yet evaluated, although it holds
  psx_guest_cycle_scale_vblank();
  EXPECT_EQ(psx_guest_cycle_scale(), 4u);

  guest_ram()[0x00010004u] = 0xAB70;
  psx_guest_cycle_scale_vblank();
  EXPECT_EQ(psx_guest_cycle_scale(), 1u);

  guest_ram()[0x00010004u] = 0x0017;  // only the masked bits matter
  psx_guest_cycle_scale_vblank();
  EXPECT_EQ(psx_guest_cycle_scale(), 4u);

  psx_guest_cycle_scale_ram_gate_clear();
  EXPECT_EQ(psx_guest_cycle_scale(), 4u);  // no gates: the configured scale
}

TEST_F(CycleScaleTest, VblankEventEvaluatesTheGates) {
  psx_guest_cycle_scale_set(2);
  psx_guest_cycle_scale_set_ram_reader(read_ram);
  guest_ram()[0x100u] = 1;
  ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x100u, 4, 1, 1), 1);
  // Advancing the cycles past a vblank event evaluates the gates without calling
  // psx_guest_cycle_scale_vblank.
  interrupts_advance_cycles(564480);
  EXPECT_EQ(psx_guest_cycle_scale(), 2u);
}

TEST_F(CycleScaleTest, SnapshotRestoreAndSection) {
  psx_guest_cycle_scale_set_gated(1);
  psx_guest_cycle_scale_set(3);
  psx_guest_cycle_scale_gate_open(1);
  psx_cpu_charge(1);
  // The snapshot is three words; the section written below is the same three words little-endian,
  // 12 bytes.
  uint32_t snap[3];
  psx_guest_cycle_scale_snapshot(snap);
  EXPECT_EQ(snap[0], 0x5555u);
  EXPECT_EQ(snap[1], 1u);
  EXPECT_EQ(snap[2], 0u);

  uint8_t buf[12];
  PstWriteCursor count_only = {nullptr, nullptr, 0};
  ASSERT_EQ(psx_guest_cycle_scale_state_write(&count_only), 1);
  EXPECT_EQ(count_only.count, 12u);
  PstWriteCursor c = {buf, buf + sizeof buf, 0};
  ASSERT_EQ(psx_guest_cycle_scale_state_write(&c), 1);
  const uint8_t expected[12] = {0x55, 0x55, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(buf, expected, 12), 0);
  // An 11-byte buffer is refused, and reads below accept only exactly 12 bytes.
  PstWriteCursor small = {buf, buf + 11, 0};
  EXPECT_EQ(psx_guest_cycle_scale_state_write(&small), 0);

  psx_guest_cycle_scale_gate_open(0);
  EXPECT_EQ(psx_guest_cycle_scale(), 1u);
  EXPECT_EQ(psx_guest_cycle_scale_state_read(buf, 11), 0);
  EXPECT_EQ(psx_guest_cycle_scale_state_read(buf, 13), 0);
  EXPECT_EQ(psx_guest_cycle_scale(), 1u);
  // Reading the section restores scale 3 and its fraction, even though the gate was closed just
  // before.
  ASSERT_EQ(psx_guest_cycle_scale_state_read(buf, 12), 1);
  EXPECT_EQ(psx_guest_cycle_scale(), 3u);
  EXPECT_EQ(g_psx_gcs_frac, 0x5555u);

  // Restoring into an effective scale of 1 drops the fraction.
  const uint32_t closed[3] = {0x1234, 0, 0};
  psx_guest_cycle_scale_restore(closed);
  EXPECT_EQ(psx_guest_cycle_scale(), 1u);
  EXPECT_EQ(g_psx_gcs_frac, 0u);
}

TEST_F(CycleScaleTest, FreezeRestoresTheScaleState) {
  psx_guest_cycle_scale_set_gated(1);
  psx_guest_cycle_scale_set(2);
  psx_guest_cycle_scale_gate_open(1);
  psx_cpu_charge(1);
  PsxCycleSave save;
  // freeze_begin saves the scale state, and freeze_end puts back the open gate and the 0x8000
  // fraction after the pass closes the gate.
  ASSERT_EQ(psx_cycle_freeze_begin(&save, 0, nullptr), 1);
  psx_guest_cycle_scale_gate_open(0);  // a pass closes the gate
  psx_cycle_freeze_end(&save);
  EXPECT_EQ(psx_guest_cycle_scale(), 2u);
  EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
}

}  // namespace
