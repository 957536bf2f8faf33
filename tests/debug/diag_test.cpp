/*
 * Tests two debug helpers. psx_segment_miss_note returns the KUSEG, KSEG0 or KSEG1 alias of an
 * address that a predicate accepts as an entry, and 0 otherwise. The fntrace game-started flag is
 * set by a mark and overwritten by a restore.
 */
#include <gtest/gtest.h>

#include "debug/diag.h"
#include "debug/fntrace.h"

namespace {

// Accepts one KSEG0 and one KSEG1 address, so each case has at most one matching alias.
int is_entry(uint32_t a) { return a == 0x80012324u || a == 0xBFC00000u; }

TEST(SegmentMiss, ReturnsTheAliasThatIsAnEntry) {
  const struct {
    uint32_t address, alias;
  } cases[] = {
      {0xA0012324u, 0x80012324u},  // KSEG1 of a KSEG0 entry
      {0x00012324u, 0x80012324u},  // KUSEG
      {0x9FC00000u, 0xBFC00000u},  // KSEG0 of a KSEG1 entry
      {0x80012324u, 0u},           // already an entry
      {0xA0012328u, 0u},           // no alias is an entry
  };
  for (const auto& k : cases)
    EXPECT_EQ(psx_segment_miss_note(k.address, is_entry, 0, 0, 0), k.alias) << std::hex
                                                                           << k.address;
  // With a null predicate, no alias is found.
  EXPECT_EQ(psx_segment_miss_note(0xA0012324u, nullptr, 0, 0, 0), 0u);
}

TEST(GameStarted, MarkAndRestore) {
  fntrace_restore_game_started(0);
  EXPECT_EQ(fntrace_is_game_started(), 0);
  fntrace_mark_game_started(nullptr);
  EXPECT_EQ(fntrace_is_game_started(), 1);
  fntrace_restore_game_started(0);
  EXPECT_EQ(fntrace_is_game_started(), 0);
  // A nonzero restore value such as 2 reads back as 1.
  fntrace_restore_game_started(2);
  EXPECT_EQ(fntrace_is_game_started(), 1);
  fntrace_restore_game_started(0);
}

}  // namespace
