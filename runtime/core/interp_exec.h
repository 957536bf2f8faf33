// Interpreted instruction execution: the R3000 single-instruction executor behind the
// interpreter's run loop, the precise slice and the lockstep replays.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Address of the last guest store instruction (written by generated code and the interpreter).
extern uint32_t g_debug_last_store_pc;

// The interpreter's value-level load delay (kernel and ROM code only). Saved and restored as
// this 16-byte record.
typedef struct DirtyRamLdDelay {
  uint32_t reg;      // target register 1-31
  uint32_t value;    // the loaded value
  uint32_t elapsed;  // the instruction after the load has started
  uint32_t pending;  // a load result waits
} DirtyRamLdDelay;
extern DirtyRamLdDelay dirty_ram_ld_delay;

void dirty_ram_ld_delay_save(DirtyRamLdDelay* out);
void dirty_ram_ld_delay_restore(const DirtyRamLdDelay* in);
// Commits a pending load into the registers.
void dirty_ram_ld_delay_flush(CPUState* ctx);
// Drops an interpreted load still waiting for its delay slot (after a state load).
void dirty_ram_ld_delay_discard(CPUState* ctx, uint32_t pc);

// Set when the executor meets something it does not execute; the caller reads and clears it.
typedef struct DirtyRamAbort {
  int32_t flag;
  uint32_t pc;
  uint32_t word;
  const char* reason;  // "primary opcode", "REGIMM rt", "COP0 op", "COP2 op",
                       // "control-transfer in delay slot"
} DirtyRamAbort;
extern DirtyRamAbort dirty_ram_abort;
extern uint64_t g_dirty_ram_aborts;

// Executed-code bitmaps over RAM: one bit per word and one per 4 KiB page, set at the first
// execution. The code-write tracking clears a page's slice when the page is written.
#define PSX_INTERP_WORD_BITMAP_WORDS 65536u  // 8 MiB / 4 bytes / 32 bits
#define PSX_INTERP_PAGE_BITMAP_WORDS 64u     // 2048 pages of 4 KiB
extern uint32_t g_dirty_ram_exec_pc_bitmap[PSX_INTERP_WORD_BITMAP_WORDS];
extern uint32_t g_dirty_ram_exec_page_bitmap[PSX_INTERP_PAGE_BITMAP_WORDS];

// Register roles per primary opcode and per function code of opcode 0, for the cycle step:
// bit 0 rs, bit 1 rt, bit 2 rd, bit 3 r31.
extern const uint8_t g_interp_role_op[64];
extern const uint8_t g_interp_role_fn[64];

// Executes one fetched instruction with the load-delay and hook steps; 1 when ctx->pc holds
// the next pc (any jump, any branch taken or not, exception, system call), 0 when *next does.
int32_t exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next);
// The instruction semantics alone; `fetched` is the word as read from memory (word may be a
// patched immediate form of it).
int32_t exec_one_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next,
                               uint32_t fetched);
// Executes the instruction at pc as a delay slot; a control transfer there aborts.
void exec_delay_slot(CPUState* ctx, uint32_t pc);

// Word at a guest address from the host image of guest memory (RAM folded by the RAM mask,
// scratchpad, BIOS ROM); 0 elsewhere.
uint32_t fetch_word(uint32_t address);

#ifdef __cplusplus
}
#endif
