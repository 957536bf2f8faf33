/*
 * Serialises the CPU context as savestate section 1 and resets it for a machine boot. Reading and
 * writing walk the same list of seven register runs, so the byte order of the body is set in one
 * place. The writer stores a recomputed LZCR, and the reader canonicalises the GTE registers after
 * copying the words in. Reset zeroes the context and then connects it to the memory bus and the
 * interrupt controller.
 */
#include "runtime/core/cpu_state.h"

#include <string.h>

#include "runtime/core/gte.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/section_io.h"

uint32_t g_psx_last_fn_entry;

namespace {

// LZCR: leading bits equal to the sign bit of LZCS (32 when all are).
uint32_t lzcr_of(uint32_t lzcs) {
  // Example: LZCS 0xFFFF0000 inverts to 0x0000FFFF, giving 16; both 0 and 0xFFFFFFFF give 32.
  const uint32_t v = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
  return v == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(v));
}

// The section's words in body order: (field, word count).
template <typename Ctx, typename Fn>
void for_each_section_run(Ctx* ctx, Fn&& fn) {
  // 32 GPRs, then PC, HI and LO, then 32 words each of COP0, GTE data and GTE control, for 131
  // words in all; Ctx is const when writing and mutable when reading.
  fn(ctx->gpr, 32);
  fn(&ctx->pc, 1);
  fn(&ctx->hi, 1);
  fn(&ctx->lo, 1);
  fn(ctx->cop0, 32);
  fn(ctx->gte_data, 32);
  fn(ctx->gte_ctrl, 32);
}

}  // namespace

extern "C" uint32_t cpu_state_section_bytes(void) { return PSX_CPU_SECTION_BYTES; }

extern "C" int cpu_state_section_write(const CPUState* ctx, PstWriteCursor* c) {
  // Room for all 524 bytes is checked first; the && below stops writing after the first failed
  // word.
  if (!ctx || !psx_section_fits(c, PSX_CPU_SECTION_BYTES)) return 0;
  int ok = 1;
  for_each_section_run(ctx, [&](const uint32_t* words, int n) {
    for (int i = 0; i < n; i++) {
      // The LZCR slot is stored as the value derived from LZCS, not as the register's current
      // contents.
      const uint32_t w = &words[i] == &ctx->gte_data[31] ? lzcr_of(ctx->gte_data[30]) : words[i];
      ok = ok && pst_w_i32(c, w);
    }
  });
  return ok;
}

extern "C" int cpu_state_section_read(CPUState* ctx, const uint8_t* body, size_t len) {
  if (!ctx || !body || len != PSX_CPU_SECTION_BYTES) return 0;
  const uint8_t* p = body;
  for_each_section_run(ctx, [&](uint32_t* words, int n) {
    for (int i = 0; i < n; i++, p += 4) words[i] = psx_section_u32(p);
  });
  gte_canonicalize_cpu_state(ctx);
  return 1;
}

extern "C" void psx_cpu_state_reset(CPUState* ctx) {
  memset(ctx, 0, sizeof *ctx);
  // Zero would name register 0, so 32 is set after the memset to mean that no load is pending.
  ctx->pending_load_target = 32;
  ctx->read_word = psx_read_word;
  ctx->write_word = psx_write_word;
  ctx->read_half = psx_read_half;
  ctx->write_half = psx_write_half;
  ctx->read_byte = psx_read_byte;
  ctx->write_byte = psx_write_byte;
  memory_set_sr_ptr(&ctx->cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
}
