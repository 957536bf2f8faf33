// The CPU context every generated function, the interpreter and the runtime share.
// Plain C layout: generated code and modules built by other compilers use it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "runtime/gpu/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*PsxReadFn)(uint32_t addr);
typedef void (*PsxWriteFn)(uint32_t addr, uint32_t value);

typedef struct CPUState {
  uint32_t gpr[32];
  // On entry: resume label (0 = function start). On exit: next guest address.
  uint32_t pc;
  uint32_t hi;
  uint32_t lo;
  uint32_t cop0[32];      // SR = [12], CAUSE = [13], EPC = [14]
  uint32_t gte_data[32];
  uint32_t gte_ctrl[32];  // FLAG = [31]
  PsxReadFn read_word;
  PsxWriteFn write_word;
  PsxReadFn read_half;
  PsxWriteFn write_half;
  PsxReadFn read_byte;
  PsxWriteFn write_byte;
  uint64_t muldiv_ready_cycle;
  uint64_t gte_ready_cycle;
  uint8_t load_countdown[33];  // slot 32: "no register"
  uint8_t load_overlap_reg;
  uint8_t last_load_target;
  uint8_t pending_load_target;  // 32 = none
  int32_t pending_load_latency;
} CPUState;

enum {
  PSX_COP0_SR = 12,
  PSX_COP0_CAUSE = 13,
  PSX_COP0_EPC = 14,
  PSX_CPU_SECTION_WORDS = 131,
  PSX_CPU_SECTION_BYTES = 524,
};

// Entry address of the last generated function entered (stored by generated code).
extern uint32_t g_psx_last_fn_entry;

// Machine-reset state of the context: zero-filled, no load in flight, the six access pointers
// set to the memory bus, and SR and CAUSE registered with the bus and the interrupt controller.
void psx_cpu_state_reset(CPUState* ctx);

// Savestate section 1: the first 131 words, little-endian, with LZCR recomputed from LZCS.
uint32_t cpu_state_section_bytes(void);
// Writes the whole body or nothing; a cursor without a write pointer only counts.
int cpu_state_section_write(const CPUState* ctx, PstWriteCursor* c);
// Accepts only a 524-byte body; copies it back and canonicalises the GTE registers.
int cpu_state_section_read(CPUState* ctx, const uint8_t* body, size_t len);

#ifdef __cplusplus
}  // extern "C"
static_assert(__builtin_offsetof(CPUState, gte_ctrl) + 32 * 4 == PSX_CPU_SECTION_BYTES,
              "the first 131 words of CPUState are contiguous");
#endif
