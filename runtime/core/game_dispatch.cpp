/*
 * Maps a guest address to a generated function and runs it. game_row turns the address into an
 * offset in the game text, looks it up in the per-word index table, and accepts the row only if
 * its stored address matches exactly. row_native_ok then asks code tracking whether any of the
 * row's source ranges were modified in RAM. psx_dispatch_game_compiled uses both checks, runs the
 * interrupt check at the entry, and sets ctx->pc to the resume label before calling the function.
 * The codegen forwarders pass kCodegenConfig to the host.
 */
#include "runtime/core/game_dispatch.h"

#include "runtime/core/code_tracking.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/generated_tables.h"
#include "runtime/core/vsync_hle.h"

namespace {

constexpr uint32_t kTextPhysFirst = PSX_GAME_TEXT_FIRST & 0x1FFFFFFFu;
constexpr uint32_t kTextSpan = PSX_GAME_TEXT_LAST - PSX_GAME_TEXT_FIRST;
static_assert(kTextSpan / 4 + 1 == PSX_GAME_INDEX_ENTRIES, "one index entry per text word");

// The row for exactly this address (a KSEG1 or KUSEG alias finds none).
const PsxGameDispatchEntry* game_row(uint32_t address) {
  // An unaligned address is never an entry.
  if (address & 3u) return nullptr;
  // An address below the text wraps to a large offset, so the next check rejects it.
  const uint32_t off = (address & 0x1FFFFFFFu) - kTextPhysFirst;  // wraps below the text
  if (off > kTextSpan) return nullptr;
  const uint16_t k = k_psx_game_dispatch_index[off >> 2];
  if (k == 0) return nullptr;
  const PsxGameDispatchEntry* row = &k_psx_game_dispatch[k - 1];
  // Rows hold KSEG0 addresses, so this exact match rejects the other segments' aliases.
  return row->address == address ? row : nullptr;
}

// A row without source ranges counts as not runnable.
bool row_native_ok(const PsxGameDispatchEntry* row) {
  return row && row->range_count != 0 &&
         dirty_ram_text_native_ok_ranges_from(&k_psx_game_code_ranges[row->range_first],
                                              row->range_count);
}

}  // namespace

extern "C" int psx_game_address_in_text(uint32_t address) {
  // The page offset is (address & 0x1FFFF800) - 0x10000, divided by 0x800, must be below 99. So
  // pages 0x10000 through 0x41000 pass, and lower addresses wrap and fail.
  return (((address & 0x1FFFF800u) - 0x10000u) >> 11) < 99u;
}

extern "C" int psx_game_is_function_entry(uint32_t address) { return game_row(address) != nullptr; }

extern "C" int psx_game_text_native_ok(uint32_t address) { return row_native_ok(game_row(address)); }

// Gives the same result as psx_game_text_native_ok.
extern "C" int psx_game_text_native_ok_full(uint32_t address) {
  return psx_game_text_native_ok(address);
}

extern "C" int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address) {
  const PsxGameDispatchEntry* row = game_row(address);
  if (!ctx || !row_native_ok(row)) return 0;
  psx_check_interrupts_dispatch_entry(ctx, address);
  // Resume 0 starts the function from the top.
  ctx->pc = row->resume;
  // When vsync HLE handles the address, the function is skipped, but the call still reports 1.
  if (!psx_vsync_query_hle_try(ctx, address)) row->fn(ctx);
  return 1;
}

extern "C" int psx_game_codegen_setup_apply(VeskLauncherCGameInfo* setup) {
  return psxvesk_codegen_host_apply(setup, &kCodegenConfig);
}

extern "C" void psx_game_codegen_relaunch_or_exit(const char* text) {
  psxvesk_codegen_host_relaunch_or_exit(text);
}

extern "C" int psx_game_codegen_forward_if_built(int argc, char** argv) {
  return psxvesk_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}
