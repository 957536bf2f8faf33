/*
 * Tests the instruction-cache model by the cycles TimingTest's cost() reports for each fetch. It
 * covers hits, misses that fill a line from the fetched word onward, uncached segments, the load
 * shadow, isolated-cache stores, the record/replay shadow and the save-state section.
 * g_psx_icache_tv holds one entry per cached word. The entry is the word's tag and address, and
 * bit 1 set marks the word as not valid; every entry starts at 1 after reset. Per the expected
 * values, a miss costs 3 plus one per word filled, and each fetch is indexed by (address & 0xFFF)
 * >> 2.
 */
#include <gtest/gtest.h>

#include "runtime/core/icache.h"
#include "timing_fixture.h"

namespace {

class IcacheTest : public TimingTest {};

TEST_F(IcacheTest, LineFillsFromTheFetchedWord) {
  // 0x80010008 is word 2 of its 16-byte line, so only words 2 and 3 fill: 3 + 2 = 5. Fetching word
  // 0 then misses and fills all four words: 3 + 4 = 7.
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0x80010008u); }), 5u);
  // Words 0 and 1 were not filled.
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0x80010000u); }), 7u);
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0x8001000Cu); }), 0u);
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0x80010004u); }), 0u);
  // Same index, other tag: a miss that refills the line.
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0x80011004u); }), 6u);
  // The refill by 0x80011004 replaced words 1 to 3, so the old tag misses again and refills three
  // words: 6.
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0x80010004u); }), 6u);
  // KUSEG is cached too.
  EXPECT_EQ(cost([&] { psx_icache_fetch_fn(&ctx, 0x0001200Cu); }), 4u);
  EXPECT_EQ(cost([&] { psx_icache_fetch_fn(&ctx, 0x0001200Cu); }), 0u);
}

TEST_F(IcacheTest, UncachedSegmentsAlwaysPayFour) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0xBFC00000u); }), 4u);
    EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0xA0010000u); }), 4u);
  }
  // Entry 0 still holds its reset value 1, so uncached fetches never wrote a tag.
  EXPECT_EQ(g_psx_icache_tv[0], 1u);  // untouched since reset
}

TEST_F(IcacheTest, MissEndsTheLoadShadow) {
  // A miss clears the countdown of the register named by load_overlap_reg and zeroes that field.
  // The first fetch here misses because the cache was just reset.
  ctx.load_overlap_reg = 5;
  ctx.load_countdown[5] = 4;
  psx_icache_fetch(&ctx, 0x80010000u);
  EXPECT_EQ(ctx.load_countdown[5], 0);
  EXPECT_EQ(ctx.load_overlap_reg, 0);
  ctx.load_overlap_reg = 6;
  ctx.load_countdown[6] = 4;
  psx_icache_fetch(&ctx, 0x80010000u);  // a hit leaves it
  EXPECT_EQ(ctx.load_countdown[6], 4);
}

TEST_F(IcacheTest, DisabledModelChargesNothing) {
  // With the model off, even an uncached ROM fetch is free.
  g_psx_icache_active = 0;
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0x80010000u); }), 0u);
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0xBFC00000u); }), 0u);
}

TEST_F(IcacheTest, IsolatedStoresWriteTagsOrInvalidate) {
  psx_icache_isc_store(0x804, 0x80010000u, 0x5);  // tag test: words 0 and 2 valid
  EXPECT_EQ(g_psx_icache_tv[0], 0x80010000u);
  // Mask 0x5 leaves words 0 and 2 as plain word addresses. Words 1 and 3 gain bit 1, which gives
  // 0x80010006 and 0x8001000E.
  EXPECT_EQ(g_psx_icache_tv[1], 0x80010006u);
  EXPECT_EQ(g_psx_icache_tv[2], 0x80010008u);
  EXPECT_EQ(g_psx_icache_tv[3], 0x8001000Eu);
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0x80010008u); }), 0u);
  // Word 2 hits for free. Word 1 was written as not valid, so it misses and fills words 1 to 3 for
  // 6.
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0x80010004u); }), 6u);

  // The value is shifted by the byte offset of the store.
  psx_icache_isc_store(0x804, 0x80010002u, 0x1);  // bit 16: no word valid
  // The written tag is the store address 0x80010002 itself, and its bit 1 lands in every entry.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g_psx_icache_tv[i], 0x80010002u | (i << 2));

  psx_icache_fetch(&ctx, 0x80020010u);
  psx_icache_isc_store(0x801, 0x80020014u, 0xF);  // no tag test: invalidate the line
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(g_psx_icache_tv[4 + i], (0x80020010u | (i << 2)) | 2u);

  psx_icache_fetch(&ctx, 0x80030020u);
  psx_icache_isc_store(0x004, 0x80030020u, 0x0);  // cache not enabled (bit 11)
  psx_icache_isc_store(0x800, 0x80030020u, 0x0);  // no scratch/tag bits
  // Neither store changed entry 8, which still holds the tag from the fetch.
  EXPECT_EQ(g_psx_icache_tv[8], 0x80030020u);
}

TEST_F(IcacheTest, ReplayShadowSwapsTheCache) {
  psx_icache_fetch(&ctx, 0x80010000u);
  // replay_begin returns 0 until a recording exists. record_begin snapshots the live cache, and a
  // second record_begin while recording returns 0.
  EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);  // nothing recorded
  ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
  EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
  psx_icache_fetch(&ctx, 0x80020000u);  // live cache moves on: line 0 now 0x80020000
  ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
  EXPECT_EQ(g_psx_icache_tv[0], 0x80010000u);  // the recorded cache
  g_ls_replay_active = 1;
  // While the recorded cache is swapped in and g_ls_replay_active is set, the recorded line hits
  // at no cost. replay_end then puts the live cache back.
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0x80010000u); }), 0u);
  ASSERT_EQ(psx_icache_shadow_replay_end(), 1);
  EXPECT_EQ(g_psx_icache_tv[0], 0x80020000u);
  // Replay outside a shadow replay leaves the cache alone.
  EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0x80040000u); }), 0u);
  psx_icache_isc_store(0x804, 0x80020000u, 0);
  EXPECT_EQ(g_psx_icache_tv[0], 0x80020000u);
  g_ls_replay_active = 0;
  // replay_end without a replay in progress returns 0.
  EXPECT_EQ(psx_icache_shadow_replay_end(), 0);

  ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
  ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
  psx_icache_fetch(&ctx, 0x80050000u);
  // Aborting mid-replay restores the live cache and discards the fetch of 0x80050000. It also
  // drops the recording, so record_begin succeeds again; the second abort leaves none behind for
  // later tests.
  psx_icache_shadow_abort();
  EXPECT_EQ(g_psx_icache_tv[0], 0x80020000u);
  EXPECT_EQ(psx_icache_shadow_record_begin(), 1);
  psx_icache_shadow_abort();
}

TEST_F(IcacheTest, SectionRoundTripsAndRefusesOtherLengths) {
  psx_icache_fetch(&ctx, 0x80010004u);
  // 0x80FFFFF0 lands at entry 0xFF0 / 4 = 0x3FC.
  psx_icache_fetch(&ctx, 0x80FFFFF0u);
  std::vector<uint8_t> buf(4096);
  PstWriteCursor count_only = {nullptr, nullptr, 0};
  ASSERT_EQ(psx_icache_state_write(&count_only), 1);
  // A cursor with null pointers only counts: 1024 entries of four bytes give 4096.
  EXPECT_EQ(count_only.count, 4096u);
  PstWriteCursor c = {buf.data(), buf.data() + buf.size(), 0};
  ASSERT_EQ(psx_icache_state_write(&c), 1);
  EXPECT_EQ(buf[0], 0x02);  // 0x80010002, little-endian
  EXPECT_EQ(buf[3], 0x80);
  EXPECT_EQ(buf[4], 0x04);
  PstWriteCursor small = {buf.data(), buf.data() + 4095, 0};
  // A buffer one byte short is refused.
  EXPECT_EQ(psx_icache_state_write(&small), 0);

  psx_icache_reset();
  // A 4095-byte section is refused and leaves the cache untouched: entry 1 keeps its reset value.
  EXPECT_EQ(psx_icache_state_read(buf.data(), 4095), 0);
  EXPECT_EQ(g_psx_icache_tv[1], 1u);
  ASSERT_EQ(psx_icache_state_read(buf.data(), 4096), 1);
  EXPECT_EQ(g_psx_icache_tv[1], 0x80010004u);
  EXPECT_EQ(g_psx_icache_tv[0x3FC], 0x80FFFFF0u);
  std::vector<uint8_t> again(4096);
  PstWriteCursor c2 = {again.data(), again.data() + again.size(), 0};
  ASSERT_EQ(psx_icache_state_write(&c2), 1);
  // Writing again after the read reproduces the same 4096 bytes.
  EXPECT_EQ(buf, again);
}

}  // namespace
