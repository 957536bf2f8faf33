// A minimal stand-in for the runtime that generated code calls, for running generated test
// programs without psx_runtime: RAM, the load and cycle scoreboard, the instruction cache and
// the multiply latency model, records of the trap calls, and a tiny dispatch loop.
#pragma once
#include <cstdint>
#include <vector>

#include "psx_generated_runtime.h"

namespace codegen_fake {

constexpr uint32_t kRamSize = 2u * 1024u * 1024u;

struct GameTables {
  const PsxGameDispatchEntry* rows;
  uint32_t row_count;
  const uint16_t* index;
};

struct Record {
  uint64_t cycles = 0;   // cycle counter
  uint32_t batch = 0;    // charged, not yet folded
  std::vector<uint32_t> check_pcs;  // arguments of psx_check_interrupts_at, in order
  int unaligned_hits = 0;
  uint32_t unaligned_addr = 0, unaligned_pc = 0;
  int fatal = 0;  // BREAK, overflow, unaligned access
  int rfe_marks = 0, restore_escapes = 0, unknown_dispatches = 0;
  uint32_t unknown_addr = 0;
  int native_ok_calls = 0;
  int overflows = 0, syscalls = 0;
  uint32_t overflow_pc = 0, syscall_pc = 0;
  const GameTables* game = nullptr;
};

extern Record g;
extern uint8_t g_ram[kRamSize];

// Zeroes the context (scoreboard "no load" = 32), RAM, the record and the cache.
void reset(CPUState* ctx);
// Copies the loadable segments of a guest ELF into RAM; false when the file is unusable.
bool load_elf(const char* path);
uint32_t ram_word(uint32_t addr);
void set_ram_word(uint32_t addr, uint32_t value);
// Row of the game tables for an exact guest address, or nullptr.
const PsxGameDispatchEntry* find_row(const GameTables& t, uint32_t address);
// Runs from entry with ra = exit until pc reaches exit; returns the final pc. Stops on a
// missing row (returns that address), a fatal call or after max_dispatches.
uint32_t run(CPUState* ctx, const GameTables& t, uint32_t entry, uint32_t exit,
             int max_dispatches = 100000);
uint64_t total_cycles();

}  // namespace codegen_fake
