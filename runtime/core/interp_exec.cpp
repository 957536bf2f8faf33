// The interpreter's R3000 executor: one fetched instruction at a time on the one CPUState,
// with the same timing, GTE access, bus and precision notes as generated code, plus the
// value-level load delay of kernel and ROM code, branch delay slots and address errors.
#include "runtime/core/interp_exec.h"

#include <string.h>

#include "mods/mod_runtime.h"
#include "runtime/core/cycle_scale.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/core/gte.h"
#include "runtime/core/gte_enhance.h"
#include "runtime/core/icache.h"
#include "runtime/core/imm_sites.h"
#include "runtime/core/interp.h"
#include "runtime/core/latency.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/pgxp_cpu.h"
#include "runtime/core/traps.h"
#include "runtime/core/ws_interp_sites.h"

extern "C" {

// Set just before each interpreted store writes, to the pc of the storing instruction.
uint32_t g_debug_last_store_pc = 0;
DirtyRamLdDelay dirty_ram_ld_delay = {0, 0, 0, 0};
DirtyRamAbort dirty_ram_abort = {0, 0, 0, nullptr};
// Counts every set_abort call, including aborts from delay slots.
uint64_t g_dirty_ram_aborts = 0;
// One bit per RAM word and per 4 KiB page the executor ran, set by mark_executed.
uint32_t g_dirty_ram_exec_pc_bitmap[PSX_INTERP_WORD_BITMAP_WORDS];
uint32_t g_dirty_ram_exec_page_bitmap[PSX_INTERP_PAGE_BITMAP_WORDS];

// Role bits that cycle_step uses: R_S, R_T and R_D name the rs, rt and rd fields, and R_31 the
// link register.
enum : uint8_t { R_S = 1, R_T = 2, R_D = 4, R_31 = 8 };

// Registers each primary opcode names (loads 0x20-0x26 are timed by the load functions).
const uint8_t g_interp_role_op[64] = {
    0,         R_S,       0,         R_31,      R_S | R_T, R_S | R_T, R_S,       R_S,        // 00
    R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, R_T,        // 08
    R_T,       0,         R_T,       0,         0,         0,         0,         0,          // 10
    0,         0,         0,         0,         0,         0,         0,         0,          // 18
    R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, 0,          // 20
    R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, 0,         0,         R_S | R_T, 0,          // 28
    0,         0,         R_S,       0,         0,         0,         0,         0,          // 30
    0,         0,         R_S,       0,         0,         0,         0,         0,          // 38
};

// Registers each function code of opcode 0 names.
const uint8_t g_interp_role_fn[64] = {
    R_T | R_D,       0,   R_T | R_D,       R_T | R_D,       // 00 SLL, -, SRL, SRA
    R_S | R_T | R_D, 0,   R_S | R_T | R_D, R_S | R_T | R_D,  // 04 SLLV, -, SRLV, SRAV
    R_S,             R_S | R_D, 0, 0, 0, 0, 0, 0,            // 08 JR, JALR, SYSCALL, BREAK
    R_D,             R_S, R_D,             R_S,              // 10 MFHI, MTHI, MFLO, MTLO
    0,               0,   0,               0,                //
    R_S | R_T,       R_S | R_T,       R_S | R_T,       R_S | R_T,        // 18 MULT..DIVU
    0,               0,   0,               0,                //
    R_S | R_T | R_D, R_S | R_T | R_D, R_S | R_T | R_D, R_S | R_T | R_D,  // 20 ADD..SUBU
    R_S | R_T | R_D, R_S | R_T | R_D, R_S | R_T | R_D, R_S | R_T | R_D,  // 24 AND..NOR
    0,               0,   R_S | R_T | R_D, R_S | R_T | R_D,  // 28 -, -, SLT, SLTU
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

}  // extern "C"

namespace {

// The save and restore functions copy the struct whole, so its size is fixed at 16 bytes.
static_assert(sizeof(DirtyRamLdDelay) == 16, "saved as a 16-byte record");

// Set by an address error raised by the instruction in a delay slot.
bool s_exception_raised = false;

inline int32_t exec_inner(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t* next,
                          uint32_t fetched);

inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31u; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31u; }
inline uint32_t sa_of(uint32_t w) { return (w >> 6) & 31u; }
// Sign-extends the 16-bit immediate. For example, 0xFFFC gives 0xFFFFFFFC, which is -4.
inline uint32_t simm(uint32_t w) { return (uint32_t)(int32_t)(int16_t)(w & 0xFFFFu); }
inline uint32_t zimm(uint32_t w) { return w & 0xFFFFu; }

// Opcodes 1 to 7 and function codes 8 and 9 of opcode 0 are the branches and jumps.
// exec_delay_slot refuses them in a slot.
inline bool is_control_transfer(uint32_t w) {
  uint32_t op = w >> 26;
  if (op >= 1 && op <= 7) return true;
  if (op == 0) {
    uint32_t fn = w & 0x3Fu;
    return fn == 8 || fn == 9;
  }
  return false;
}

// The flag stays set until run_loop clears it. The aborting instruction does nothing more.
void set_abort(uint32_t pc, uint32_t word, const char* reason) {
  dirty_ram_abort.flag = 1;
  dirty_ram_abort.pc = pc;
  dirty_ram_abort.word = word;
  dirty_ram_abort.reason = reason;
  ++g_dirty_ram_aborts;
}

// Writes the delayed load's value into its register unless it targets r0, then frees the slot.
// With nothing pending it does nothing.
inline void ld_commit(CPUState* ctx) {
  DirtyRamLdDelay& d = dirty_ram_ld_delay;
  if (d.pending) {
    if (d.reg != 0 && d.reg < 32) ctx->gpr[d.reg] = d.value;
    d.pending = 0;
    d.elapsed = 0;
  }
}

// Address error raised by the executor itself: code 4 for loads and jumps, 5 for stores.
int32_t address_error(CPUState* ctx, uint32_t pc, uint32_t bad, uint32_t code) {
  uint32_t sr = ctx->cop0[PSX_COP0_SR];
  ctx->cop0[8] = bad;
  // Pushes the SR mode and interrupt-enable stack: the low six bits move up by two, and the
  // current pair becomes 0.
  ctx->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr & 0xFu) << 2);
  // Clears bit 31 (BD) and the old exception code before setting the new one. delay_slot_faulted
  // sets BD again for a fault in a slot.
  ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
  ctx->cop0[PSX_COP0_EPC] = pc;
  // SR bit 22 selects the ROM exception vector over the RAM one.
  ctx->pc = (ctx->cop0[PSX_COP0_SR] & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
  s_exception_raised = true;
  return 1;
}

// Any reciprocal other than 0x10000 takes the general charge path. Otherwise a cycle that stays
// within the fast limit, or before the next service cycle, only increments the counter. This
// applies only with no conservative stepping, replay, batch or device service; every other case
// folds and advances.
inline void charge_one() {
  if (g_psx_gcs_recip_q16 != 0x10000u) {
    psx_cpu_charge(1);
    return;
  }
  if (!g_event_step_conservative && !g_ls_replay_active && g_psx_cyc_batch == 0 &&
      !psx_in_device_service) {
    uint64_t n = psx_cycle_count + 1;
    if ((g_psx_cycle_fast_limit != 0 && n <= g_psx_cycle_fast_limit) ||
        (psx_next_service_cycle != 0 && n < psx_next_service_cycle)) {
      psx_cycle_count = n;
      return;
    }
  }
  psx_cyc_fold_and_advance(1);
}

// The cycle step of a non-load instruction; the mask also names the register it writes.
inline void cycle_step(CPUState* ctx, uint32_t w) {
  uint32_t op = w >> 26;
  uint32_t role = op == 0 ? g_interp_role_fn[w & 0x3Fu] : g_interp_role_op[op];
  if (op == 1 && (w & 0x00100000u)) role |= R_31;  // BLTZAL, BGEZAL
  uint8_t& c = ctx->load_countdown[ctx->load_overlap_reg];
  if (c != 0)
    --c;
  else
    charge_one();
  // Slot 32 is never consulted, so registers the instruction does not name clear it instead.
  // r0 is never cleared: its slot holds the shadow of a load into r0 or of a superseded load.
  const uint8_t c0 = ctx->load_countdown[0];
  ctx->load_countdown[(role & R_S) ? rs_of(w) : 32u] = 0;
  ctx->load_countdown[(role & R_T) ? rt_of(w) : 32u] = 0;
  ctx->load_countdown[(role & R_D) ? rd_of(w) : 32u] = 0;
  ctx->load_countdown[(role & R_31) ? 31u : 32u] = 0;
  ctx->load_countdown[0] = c0;
  uint32_t t = ctx->pending_load_target;
  // Targets above 32 land in the scratch slot 32.
  if (t > 32) t = 32;
  ctx->load_countdown[t] = (uint8_t)(ctx->pending_load_latency & 0xFF);
  ctx->last_load_target = (uint8_t)t;
  ctx->load_overlap_reg = (uint8_t)(ctx->load_overlap_reg | (t & 0x1Fu));
  ctx->pending_load_target = 32;
}

// Only word-aligned pcs inside RAM storage are marked. The RAM mask folds mirrors onto one bit.
inline void mark_executed(uint32_t pc) {
  uint32_t phys = pc & 0x1FFFFFFFu;
  if ((pc & 3u) != 0 || phys >= PSX_RAM_STORAGE_BYTES) return;
  uint32_t off = phys & g_psx_ram_mask;
  uint32_t word = off >> 2;
  g_dirty_ram_exec_pc_bitmap[word >> 5] |= 1u << (word & 31u);
  uint32_t page = off >> 12;
  g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31u);
}

inline void pgxp_alu(CPUState* ctx, uint32_t w, uint32_t r, uint32_t a, uint32_t b) {
  if (g_pgxp_cpu_hooks_on) psx_pgxp_alu(ctx, w, r, a, b);
}

// Base register plus the sign-extended offset, wrapping modulo 2^32. Mods may rewrite the address
// for pcs below 0xC0000000.
inline uint32_t data_address(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t fetched) {
  uint32_t addr = ctx->gpr[rs_of(w)] + simm(w);
  if (g_psx_mod_instruction_hooks && pc < 0xC0000000u)
    addr = psx_mod_memory_address(ctx, pc, fetched, addr);
  return addr;
}

// Runs the delay slot of the branch at pc. An exception raised in the slot wins, as on the
// R3000 (EPC = the branch, BD set): then it returns true and the pc stays at the vector.
inline bool delay_slot_faulted(CPUState* ctx, uint32_t pc) {
  // The flag is cleared first, so only a fault from this slot counts.
  s_exception_raised = false;
  exec_delay_slot(ctx, pc + 4);
  if (!s_exception_raised) return false;
  s_exception_raised = false;
  ctx->cop0[PSX_COP0_EPC] = pc;
  // Bit 31 of Cause is set because the faulting instruction sat in a delay slot.
  ctx->cop0[PSX_COP0_CAUSE] |= 0x80000000u;
  return true;
}

// A branch or jump after its condition and target were taken: the delay slot runs, then the
// pc moves.
int32_t finish_transfer(CPUState* ctx, uint32_t pc, uint32_t next_pc) {
  // Returns 1 either way. After a fault, ctx->pc already holds the vector.
  if (!delay_slot_faulted(ctx, pc)) ctx->pc = next_pc;
  return 1;
}

// Returns 0 to continue at *next, and 1 when ctx->pc holds the next pc. Only JR, JALR and SYSCALL
// can return 1.
int32_t exec_special(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t* next) {
  uint32_t* g = ctx->gpr;
  uint32_t rs = rs_of(w), rt = rt_of(w), rd = rd_of(w);
  uint32_t a = g[rs], b = g[rt];
  uint32_t r;
  switch (w & 0x3Fu) {
    case 0x00: r = b << sa_of(w); g[rd] = r; pgxp_alu(ctx, w, r, b, sa_of(w)); break;
    case 0x02: r = b >> sa_of(w); g[rd] = r; pgxp_alu(ctx, w, r, b, sa_of(w)); break;
    case 0x03:
      r = (uint32_t)((int32_t)b >> sa_of(w));
      g[rd] = r;
      pgxp_alu(ctx, w, r, b, sa_of(w));
      break;
    case 0x04: r = b << (a & 31u); g[rd] = r; pgxp_alu(ctx, w, r, b, a & 31u); break;
    case 0x06: r = b >> (a & 31u); g[rd] = r; pgxp_alu(ctx, w, r, b, a & 31u); break;
    case 0x07:
      r = (uint32_t)((int32_t)b >> (a & 31u));
      g[rd] = r;
      pgxp_alu(ctx, w, r, b, a & 31u);
      break;
    case 0x08:  // JR
      // A misaligned target raises the address error before the slot runs, with EPC at the jump.
      if (a & 3u) return address_error(ctx, pc, a, 4);
      return finish_transfer(ctx, pc, a);
    case 0x09: {  // JALR
      if (a & 3u) return address_error(ctx, pc, a, 4);
      uint32_t ret = pc + 8;
      if (rd != 0) {
        g[rd] = ret;
        pgxp_alu(ctx, w, ret, 0, 0);
      }
      if (delay_slot_faulted(ctx, pc)) return 1;
      g[0] = 0;
      // Only a JALR that links r31 is a call hand-over. Other links, or an abort from the slot,
      // just move pc to the target.
      if (rd != 31 || dirty_ram_abort.flag) {
        ctx->pc = a;
        return 1;
      }
      return dirty_ram_call_handover(ctx, pc, a, ret, 1, next);
    }
    case 0x0C:  // SYSCALL
      ctx->pc = pc;
      ld_commit(ctx);  // the handler runs after a load just before the SYSCALL has landed
      psx_syscall(ctx);
      // A handler that cleared pc returns 0, so the run goes on at the next word.
      return ctx->pc != 0 ? 1 : 0;
    case 0x0D:  // BREAK
      psx_break(ctx, (w >> 6) & 0xFFFFFu, pc);
      return 0;
    case 0x10:
      // Waits for an unfinished multiply or divide before reading hi.
      psx_muldiv_stall(ctx);
      r = ctx->hi;
      g[rd] = r;
      pgxp_alu(ctx, w, r, r, 0);
      break;
    case 0x11: ctx->hi = a; pgxp_alu(ctx, w, a, a, 0); break;
    case 0x12:
      psx_muldiv_stall(ctx);
      r = ctx->lo;
      g[rd] = r;
      pgxp_alu(ctx, w, r, r, 0);
      break;
    case 0x13: ctx->lo = a; pgxp_alu(ctx, w, a, a, 0); break;
    case 0x18: {
      int64_t p = (int64_t)(int32_t)a * (int64_t)(int32_t)b;
      ctx->lo = (uint32_t)(uint64_t)p;
      ctx->hi = (uint32_t)((uint64_t)p >> 32);
      // The multiply latency is taken from the rs operand only.
      psx_muldiv_set(ctx, psx_mult_latency_s(a));
      if (g_pgxp_cpu_hooks_on) psx_pgxp_muldiv(ctx, w, ctx->hi, ctx->lo, a, b);
      break;
    }
    case 0x19: {
      uint64_t p = (uint64_t)a * (uint64_t)b;
      ctx->lo = (uint32_t)p;
      ctx->hi = (uint32_t)(p >> 32);
      psx_muldiv_set(ctx, psx_mult_latency_u(a));
      if (g_pgxp_cpu_hooks_on) psx_pgxp_muldiv(ctx, w, ctx->hi, ctx->lo, a, b);
      break;
    }
    case 0x1A:
      // Division by zero and the one overflowing case give fixed results instead of trapping. For
      // example, 7/0 gives lo 0xFFFFFFFF and hi 7. -7/0 gives lo 1. 0x80000000 divided by -1 gives
      // lo 0x80000000 and hi 0.
      if (b == 0) {
        ctx->lo = (int32_t)a < 0 ? 1u : 0xFFFFFFFFu;
        ctx->hi = a;
      } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
        ctx->lo = 0x80000000u;
        ctx->hi = 0;
      } else {
        ctx->lo = (uint32_t)((int32_t)a / (int32_t)b);
        ctx->hi = (uint32_t)((int32_t)a % (int32_t)b);
      }
      psx_muldiv_set(ctx, PSX_DIV_LATENCY);
      if (g_pgxp_cpu_hooks_on) psx_pgxp_muldiv(ctx, w, ctx->hi, ctx->lo, a, b);
      break;
    case 0x1B:
      // Unsigned division by zero leaves lo all ones and hi the dividend.
      if (b == 0) {
        ctx->lo = 0xFFFFFFFFu;
        ctx->hi = a;
      } else {
        ctx->lo = a / b;
        ctx->hi = a % b;
      }
      psx_muldiv_set(ctx, PSX_DIV_LATENCY);
      if (g_pgxp_cpu_hooks_on) psx_pgxp_muldiv(ctx, w, ctx->hi, ctx->lo, a, b);
      break;
    case 0x20:
    // ADD and ADDU are the same here; no overflow trap is raised.
    case 0x21: r = a + b; g[rd] = r; pgxp_alu(ctx, w, r, a, b); break;
    case 0x22:
    case 0x23:
      r = a - b;
      // With rs 0 the subtraction is a negation of b, which the hook may rewrite.
      if (rs == 0 && g_ws_interp_hooks_live) ws_interp_negsub(pc, w, b, &r);
      g[rd] = r;
      pgxp_alu(ctx, w, r, a, b);
      break;
    case 0x24: r = a & b; g[rd] = r; pgxp_alu(ctx, w, r, a, b); break;
    case 0x25: r = a | b; g[rd] = r; pgxp_alu(ctx, w, r, a, b); break;
    case 0x26: r = a ^ b; g[rd] = r; pgxp_alu(ctx, w, r, a, b); break;
    case 0x27: r = ~(a | b); g[rd] = r; pgxp_alu(ctx, w, r, a, b); break;
    case 0x2A:
      r = (int32_t)a < (int32_t)b ? 1u : 0u;
      if (g_ws_interp_hooks_live) r = ws_interp_compare(ctx, pc, w, a, b, r);
      g[rd] = r;
      pgxp_alu(ctx, w, r, a, b);
      break;
    case 0x2B:
      r = a < b ? 1u : 0u;
      if (g_ws_interp_hooks_live) r = ws_interp_compare(ctx, pc, w, a, b, r);
      g[rd] = r;
      pgxp_alu(ctx, w, r, a, b);
      break;
    default:  // reserved function codes do nothing
      break;
  }
  return 0;
}

int32_t exec_cop0(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t* next) {
  uint32_t rs = rs_of(w), rt = rt_of(w), rd = rd_of(w);
  switch (rs) {
    case 0:
    case 2:
      // MFC0 and CFC0 write at once, but publish rt as a pending load target with latency 0 for
      // the cycle model.
      ctx->gpr[rt] = ctx->cop0[rd];
      ctx->pending_load_target = (uint8_t)rt;
      ctx->pending_load_latency = 0;
      return 0;
    case 4:
    case 6: {
      uint32_t v = ctx->gpr[rt];
      // A write to Cause touches only the two software-interrupt bits, 8 and 9.
      if (rd == PSX_COP0_CAUSE)
        ctx->cop0[rd] = (ctx->cop0[rd] & ~0x300u) | (v & 0x300u);
      else
        ctx->cop0[rd] = v;
      if (rd != PSX_COP0_SR && rd != PSX_COP0_CAUSE) return 0;
      uint32_t sr = ctx->cop0[PSX_COP0_SR];
      // Nothing more happens unless an enabled software interrupt is pending and SR bit 0 is set.
      if ((ctx->cop0[PSX_COP0_CAUSE] & 0x300u & sr) == 0 || (sr & 1u) == 0) return 0;
      // A software interrupt was just enabled or raised: it is taken at the next pc.
      uint32_t after = pc + 4;
      ctx->pc = after;
      // A delayed load lands before the interrupt check, so a handler sees its value.
      ld_commit(ctx);
      g_dirty_safe_resume_pc = after;
      psx_check_interrupts(ctx);
      g_dirty_safe_resume_pc = 0;
      // A changed pc means the interrupt was taken, and returning 1 makes the caller follow
      // ctx->pc.
      if (ctx->pc != after) return 1;
      *next = after;
      return 0;
    }
    case 16:
      if ((w & 0x3Fu) == 0x10) {
        uint32_t sr = ctx->cop0[PSX_COP0_SR];
        // RFE pops the mode and interrupt-enable stack: bits 2 to 5 move down to 0 to 3, and bits
        // 4 and 5 keep their value.
        ctx->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        psx_rfe_mark_escape();
        return 0;
      }
      break;
    default:
      break;
  }
  // Every other COP0 form aborts.
  set_abort(pc, w, "COP0 op");
  return 0;
}

int32_t exec_cop2(CPUState* ctx, uint32_t pc, uint32_t w) {
  uint32_t rs = rs_of(w), rt = rt_of(w), rd = rd_of(w);
  uint32_t v;
  switch (rs) {
    case 0:
      psx_gte_read(ctx, rt);
      v = gte_read_data(ctx, rd);
      ctx->gpr[rt] = v;
      break;
    case 2:
      psx_gte_read(ctx, rt);
      v = gte_read_ctrl(ctx, rd);
      ctx->gpr[rt] = v;
      break;
    case 4:
      psx_gte_stall(ctx);
      v = ctx->gpr[rt];
      gte_write_data(ctx, rd, v);
      break;
    case 6:
      psx_gte_stall(ctx);
      v = ctx->gpr[rt];
      gte_write_ctrl(ctx, rd, v);
      break;
    default:
      // With rs 16 or above, the low 25 bits are a GTE command. Any other rs aborts.
      if (rs >= 16) {
        gte_execute(ctx, w & 0x1FFFFFFu);
        return 0;
      }
      set_abort(pc, w, "COP2 op");
      return 0;
  }
  if (g_pgxp_cpu_hooks_on) psx_pgxp_cop2(ctx, w, v, 0);
  return 0;
}

int32_t exec_load(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t fetched) {
  uint32_t op = w >> 26, rt = rt_of(w);
  uint32_t addr = data_address(ctx, pc, w, fetched);
  // The bit of the base register, passed to the load timing functions alongside rt.
  uint32_t mask = 1u << rs_of(w);
  uint32_t v;
  switch (op) {
    case 0x20: v = (uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(ctx, addr, rt, mask); break;
    case 0x24: v = psx_cyc_load_byte(ctx, addr, rt, mask); break;
    case 0x21:
    case 0x25:
      // A misaligned halfword load raises code 4 without reading.
      if (addr & 1u) return address_error(ctx, pc, addr, 4);
      v = psx_cyc_load_half(ctx, addr, rt, mask);
      if (op == 0x21) v = (uint32_t)(int32_t)(int16_t)v;
      if (g_ws_interp_hooks_live) v = ws_interp_load(pc, w, v);
      break;
    case 0x23:
      if (addr & 3u) return address_error(ctx, pc, addr, 4);
      v = psx_cyc_load_word(ctx, addr, rt, mask);
      if (g_ws_interp_hooks_live) v = ws_interp_load(pc, w, v);
      break;
    // Example: with addr&3 = 1, sh is 8. The low 16 bits of rt are kept, and the low 16 bits of
    // the memory word go on top.
    case 0x22: {  // LWL: the addressed byte and those below it fill rt from the top
      uint32_t m = psx_cyc_load_word(ctx, addr & ~3u, rt, mask);
      uint32_t sh = (addr & 3u) * 8u;
      v = (ctx->gpr[rt] & (0x00FFFFFFu >> sh)) | (m << (24u - sh));
      break;
    }
    // Example: with addr&3 = 1, sh is 8. The top 8 bits of rt are kept, and the memory word
    // shifted right by 8 fills the low 24.
    default: {  // 0x26 LWR: the addressed byte and those above it fill rt from the bottom
      uint32_t m = psx_cyc_load_word(ctx, addr & ~3u, rt, mask);
      uint32_t sh = (addr & 3u) * 8u;
      v = (ctx->gpr[rt] & ~(0xFFFFFFFFu >> sh)) | (m >> sh);
      break;
    }
  }
  ctx->gpr[rt] = v;
  if (g_pgxp_cpu_hooks_on) psx_pgxp_load(ctx, w, addr, v);
  return 0;
}

// Stores write through the CPUState callbacks. A misaligned halfword or word store raises code 5
// without writing.
int32_t exec_store(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t fetched) {
  uint32_t op = w >> 26;
  uint32_t addr = data_address(ctx, pc, w, fetched);
  uint32_t v = ctx->gpr[rt_of(w)];
  switch (op) {
    case 0x28:
      v &= 0xFFu;
      g_debug_last_store_pc = pc;
      ctx->write_byte(addr, v);
      break;
    case 0x29:
      if (addr & 1u) return address_error(ctx, pc, addr, 5);
      v &= 0xFFFFu;
      if (g_ws_interp_hooks_live) v = ws_interp_store_half(pc, v) & 0xFFFFu;
      g_debug_last_store_pc = pc;
      ctx->write_half(addr, v);
      break;
    case 0x2B:
      if (addr & 3u) return address_error(ctx, pc, addr, 5);
      g_debug_last_store_pc = pc;
      ctx->write_word(addr, v);
      break;
    // Example: with addr&3 = 1, sh is 8. The top 16 bits of memory are kept, and the top 16 bits
    // of rt go into the low 16.
    case 0x2A: {  // SWL: the top bytes of rt go to the addressed byte and those below it
      uint32_t a = addr & ~3u, sh = (addr & 3u) * 8u;
      uint32_t m = ctx->read_word(a);
      m = (m & ~(0xFFFFFFFFu >> (24u - sh))) | (v >> (24u - sh));
      g_debug_last_store_pc = pc;
      ctx->write_word(a, m);
      break;
    }
    // Example: with addr&3 = 1, sh is 8. The low 8 bits of memory are kept, and rt shifted left by
    // 8 fills the upper 24.
    default: {  // 0x2E SWR: the low bytes of rt go to the addressed byte and those above it
      uint32_t a = addr & ~3u, sh = (addr & 3u) * 8u;
      uint32_t m = ctx->read_word(a);
      m = (m & ~(0xFFFFFFFFu << sh)) | (v << sh);
      g_debug_last_store_pc = pc;
      ctx->write_word(a, m);
      break;
    }
  }
  if (g_pgxp_cpu_hooks_on) psx_pgxp_store(ctx, w, addr, v);
  return 0;
}

}  // namespace

extern "C" {

// RAM words come straight from the backing array at the masked, word-aligned offset. Other
// addresses go through psx_peek_word, with v starting at 0.
uint32_t fetch_word(uint32_t address) {
  uint32_t phys = address & 0x1FFFFFFFu;
  const uint8_t* p;
  if (phys < PSX_RAM_STORAGE_BYTES) {
    p = g_psx_ram + (phys & g_psx_ram_mask & ~3u);
  } else {
    uint32_t v = 0;
    psx_peek_word(phys & ~3u, &v);
    return v;
  }
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Null pointers are ignored by the save and restore.
void dirty_ram_ld_delay_save(DirtyRamLdDelay* out) {
  if (out) *out = dirty_ram_ld_delay;
}

void dirty_ram_ld_delay_restore(const DirtyRamLdDelay* in) {
  if (in) dirty_ram_ld_delay = *in;
}

void dirty_ram_ld_delay_flush(CPUState* ctx) {
  if (ctx) ld_commit(ctx);
}

// Drops a pending delayed load without writing its value to the register.
void dirty_ram_ld_delay_discard(CPUState*, uint32_t) {
  dirty_ram_ld_delay.pending = 0;
  dirty_ram_ld_delay.elapsed = 0;
}

// A branch or jump in the slot aborts without executing. The scratch next value is discarded,
// because the branch decides the pc. The slot is counted here since run_loop counts only the word
// it fetched.
void exec_delay_slot(CPUState* ctx, uint32_t pc) {
  uint32_t w = fetch_word(pc);
  if (is_control_transfer(w)) {
    set_abort(pc, w, "control-transfer in delay slot");
    return;
  }
  uint32_t scratch;
  exec_one_fetched(ctx, pc, w, &scratch);
  ++g_dirty_ram_insns_run;
}

int32_t exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next) {
  DirtyRamLdDelay& d = dirty_ram_ld_delay;
  // A pending load lands now if one instruction has already passed since it was issued. It also
  // lands now before an LWL or LWR to the same register. Otherwise it is aged by one, so it lands
  // before the next instruction.
  if (d.pending) {
    if (d.elapsed)
      ld_commit(ctx);
    else if ((word & 0xEC000000u) == 0x88000000u && rt_of(word) == d.reg)
      ld_commit(ctx);  // LWL/LWR merge with the value in flight
    else
      d.elapsed = 1;
  }
  if (g_psx_mod_instruction_hooks && pc < 0xC0000000u) psx_mod_instruction(ctx, pc, word);
  uint32_t w = g_psx_mod_immediate_live ? psx_mod_immediate_patch(pc, word) : word;

  // Kernel and ROM code see a load's result one instruction late; game code at once.
  uint32_t op = w >> 26, rt = rt_of(w);
  // The load delay applies only to loads into a nonzero register from code in the first 64 KiB of
  // physical memory, or in the 512 KiB from 0x1FC00000.
  bool delayed = op >= 0x20 && op <= 0x26 && rt != 0 &&
                 ((pc & 0x1FFF0000u) == 0 || (pc & 0x1FF80000u) == 0x1FC00000u);
  uint32_t old = ctx->gpr[rt];
  if (g_psx_draw_distance_clamp_live && psx_game_address_in_text(pc))
    psx_draw_distance_clamp_apply(ctx->gpr, pc, w);

  int32_t r = exec_inner(ctx, pc, w, next, word);

  // The new value moves into the delay slot and the register gets its old value back, so the next
  // instruction still reads the old one. For example, with r8 = 1 and an LW that loads 5, r8 stays
  // 1 for one instruction and d.value holds 5. A different pending register is committed first,
  // because there is only one slot.
  if (delayed) {
    uint32_t nv = ctx->gpr[rt];
    // A reload of the register still waiting supersedes that load even when its value equals
    // the register's current one (unless the reload raised an address error).
    if (nv != old || (r == 0 && d.pending && d.reg == rt)) {
      if (d.pending && d.reg != rt) ld_commit(ctx);
      ctx->gpr[rt] = old;
      d.reg = rt;
      d.value = nv;
      d.elapsed = 0;
      d.pending = 1;
    }
  }
  return r;
}

// Runs only the semantics, without the load delay, the instruction and immediate hooks or the
// draw-distance clamp.
int32_t exec_one_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t* next,
                               uint32_t fetched) {
  return exec_inner(ctx, pc, w, next, fetched);
}

}  // extern "C"

namespace {

// The semantics proper, inlined into exec_one_fetched (the interpreter's per-instruction call).
inline int32_t exec_inner(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t* next,
                          uint32_t fetched) {
  mark_executed(pc);
  *next = pc + 4;
  if (!g_ls_replay_active) {
    // A negative setting sends every pc through the fetch model. A positive one calls the miss
    // path only when the tag of the line's slot differs from pc. Replay skips both.
    if (g_psx_icache_active < 0)
      psx_icache_fetch(ctx, pc);
    else if (g_psx_icache_active && g_psx_icache_tv[(pc >> 2) & 0x3FFu] != pc)
      psx_icache_fetch_miss(ctx, pc);
  }
  uint32_t op = w >> 26;
  // Loads are left out because their timing is charged inside the load functions.
  if (op < 0x20 || op > 0x26) cycle_step(ctx, w);

  if (g_ws_interp_hooks_live &&
      (op == 8 || op == 9 || (op == 0 && ((w & 0x3Fu) == 0x21 || (w & 0x3Fu) == 0x25)))) {
    // When the hook claims an ADDI, ADDIU, ADDU or OR, the instruction is skipped entirely; its
    // cycle is already charged.
    if (ws_interp_backdrop(ctx, pc, w)) {
      ctx->gpr[0] = 0;
      return 0;
    }
  }

  uint32_t* g = ctx->gpr;
  uint32_t rs = rs_of(w), rt = rt_of(w);
  uint32_t a = g[rs];
  int32_t result = 0;
  switch (op) {
    case 0x00:
      result = exec_special(ctx, pc, w, next);
      break;
    case 0x01: {
      if (rt != 0 && rt != 1 && rt != 16 && rt != 17) {
        set_abort(pc, w, "REGIMM rt");
        break;
      }
      // Bit 0 of rt selects BGEZ over BLTZ. Bit 4 links r31 whether or not the branch is taken.
      int32_t taken = (rt & 1u) ? (int32_t)a >= 0 : (int32_t)a < 0;
      if (g_ws_interp_hooks_live) taken = ws_interp_branch(ctx, pc, w, a, taken);
      if (rt & 16u) {
        g[31] = pc + 8;
        pgxp_alu(ctx, w, pc + 8, 0, 0);
      }
      // The target is relative to the delay slot. For example, offset 0xFFFF gives pc+4-4, which
      // is the branch itself.
      result = finish_transfer(ctx, pc, taken ? pc + 4 + (simm(w) << 2) : pc + 8);
      break;
    }
    case 0x02:
      // The top four bits come from the delay slot address and the 26-bit index is shifted left by
      // two. For example, at pc 0x8001FFFC the slot is 0x80020000, and index 0x10 gives 0x00000040
      // joined to 0x80000000.
      result = finish_transfer(ctx, pc, ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2));
      break;
    case 0x03: {
      uint32_t target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
      uint32_t ret = pc + 8;
      g[31] = ret;
      pgxp_alu(ctx, w, ret, 0, 0);
      if (delay_slot_faulted(ctx, pc)) {
        result = 1;
        break;
      }
      g[0] = 0;
      if (dirty_ram_abort.flag) {  // a jump in the slot: the caller reports the abort
        ctx->pc = target;
        result = 1;
        break;
      }
      result = dirty_ram_call_handover(ctx, pc, target, ret, 0, next);
      break;
    }
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07: {
      uint32_t b = g[rt];
      int32_t taken;
      if (op == 4)
        taken = a == b;
      else if (op == 5)
        taken = a != b;
      else if (op == 6)
        taken = (int32_t)a <= 0;
      else
        taken = (int32_t)a > 0;
      if (g_ws_interp_hooks_live) taken = ws_interp_branch(ctx, pc, w, a, taken);
      result = finish_transfer(ctx, pc, taken ? pc + 4 + (simm(w) << 2) : pc + 8);
      break;
    }
    case 0x08:
    case 0x09: {
      uint32_t r = a + simm(w);  // ADDI never traps in the interpreter
      if (g_ws_interp_hooks_live) r = ws_interp_alu_imm(ctx, pc, w, a, r);
      g[rt] = r;
      pgxp_alu(ctx, w, r, a, 0);
      break;
    }
    case 0x0A:
    case 0x0B: {
      // SLTIU compares against the sign-extended immediate as unsigned.
      uint32_t r = op == 0x0A ? ((int32_t)a < (int32_t)simm(w) ? 1u : 0u) : (a < simm(w) ? 1u : 0u);
      if (g_ws_interp_hooks_live) r = ws_interp_compare(ctx, pc, w, a, simm(w), r);
      g[rt] = r;
      pgxp_alu(ctx, w, r, a, 0);
      break;
    }
    // ANDI, ORI and XORI use the zero-extended immediate.
    case 0x0C: g[rt] = a & zimm(w); pgxp_alu(ctx, w, g[rt], a, 0); break;
    case 0x0D: {
      uint32_t r = a | zimm(w);
      if (g_ws_interp_hooks_live) r = ws_interp_alu_imm(ctx, pc, w, a, r);
      g[rt] = r;
      pgxp_alu(ctx, w, r, a, 0);
      break;
    }
    case 0x0E: g[rt] = a ^ zimm(w); pgxp_alu(ctx, w, g[rt], a, 0); break;
    case 0x0F: {
      uint32_t r = zimm(w) << 16;
      if (g_ws_interp_hooks_live) r = ws_interp_alu_imm(ctx, pc, w, a, r);
      g[rt] = r;
      pgxp_alu(ctx, w, r, 0, 0);
      break;
    }
    case 0x10:
      result = exec_cop0(ctx, pc, w, next);
      break;
    case 0x12:
      result = exec_cop2(ctx, pc, w);
      break;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
      result = exec_load(ctx, pc, w, fetched);
      break;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:
      result = exec_store(ctx, pc, w, fetched);
      break;
    case 0x32: {
      uint32_t addr = data_address(ctx, pc, w, fetched);
      psx_gte_stall(ctx);
      // The word is read through the timing path and goes into GTE data register rt.
      uint32_t v = psx_cyc_lwc2_read(ctx, addr);
      gte_write_data(ctx, rt, v);
      if (g_pgxp_cpu_hooks_on) psx_pgxp_cop2(ctx, w, v, addr);
      break;
    }
    case 0x3A: {
      uint32_t addr = data_address(ctx, pc, w, fetched);
      psx_gte_stall(ctx);
      g_debug_last_store_pc = pc;
      uint32_t v = gte_read_data(ctx, rt);
      ctx->write_word(addr, v);
      // Called after the word is written, with the GTE register it came from.
      gte_precision_store_word(addr, rt);
      if (g_pgxp_cpu_hooks_on) psx_pgxp_cop2(ctx, w, v, addr);
      break;
    }
    default:
      set_abort(pc, w, "primary opcode");
      break;
  }
  // r0 is forced back to 0 after every instruction, so the cases may write g[rt] or g[rd] without
  // testing for register 0.
  g[0] = 0;
  return result;
}

}  // namespace
