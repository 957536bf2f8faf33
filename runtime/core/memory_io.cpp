// The I/O window (0x1F801000-0x1F803FFF): a fixed chain of compares on the physical address
// into the device modules, plus the memory-control and RAM-size registers, the I_STAT
// acknowledge and the traced I_MASK write.
#include <limits.h>

#include "debug/diag.h"
#include "overlays/overlay_loader.h"
#include "render/gl/gl_services.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dma.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/timers.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/gpu/gpu.h"

namespace {

// Plain storage for 0x1F801000-0x1F80103F, indexed by (p - 0x1F801000) >> 2 from 0 to 15. Writes
// have no other effect.
uint32_t s_mem_control[16];
// Plain storage for 0x1F801060-0x1F801063.
uint32_t s_ram_size_reg = 0;

// The index wraps at 4096 and points at the next slot to write; the total counts every write ever
// traced.
PsxImaskTraceRecord s_imask_trace[PSX_IMASK_TRACE_ENTRIES];
uint32_t s_imask_trace_index = 0;
uint64_t s_imask_trace_total = 0;
uint64_t s_imask_bit7_set = 0;
uint64_t s_imask_bit7_clear = 0;

// Unsigned wrap-around makes this a single compare: for p 0x1F800FFF and lo 0x1F801000, p - lo is
// 0xFFFFFFFF, which is above any hi - lo.
inline bool in_range(uint32_t p, uint32_t lo, uint32_t hi) { return p - lo <= hi - lo; }

// Expansion region 2: 32- and 8-bit open-bus accesses there are not counted.
inline bool in_expansion2(uint32_t p) { return in_range(p, 0x1F802000u, 0x1F802FFFu); }

// Open-bus reads return 0. Only the half-word path passes count_exp2 true, so expansion region 2
// counts there alone.
inline uint32_t open_read(uint32_t p, bool count_exp2) {
  if (count_exp2 || !in_expansion2(p)) ++g_io_openbus_reads;
  return 0;
}

inline void open_write(uint32_t p, bool count_exp2) {
  if (count_exp2 || !in_expansion2(p)) ++g_io_openbus_writes;
}

// I_STAT reads first let a pending SIO interrupt delay expire (not inside a render pass).
inline uint32_t read_istat() {
  // During a render pass no tick happens, and I_STAT is returned as it stands.
  if (!g_psx_render_pass_active) sio_tick(0);
  return psx_irq_read_stat();
}

// Only bits 0-10 can be cleared and a written one keeps its bit; byte_mask covers the bytes
// written, value is in register position. The controller holds I_STAT, counts the
// acknowledgement of a pending VBlank in g_vblank_ack_count and refreshes CAUSE.
inline void istat_acknowledge(uint32_t value, uint32_t byte_mask) {
  psx_irq_write_stat(value, byte_mask);
}

// Replaces only the bits in m: reg 0x12345678 with v 0xABCD0000 and m 0xFFFF0000 becomes
// 0xABCD5678.
inline void merge(uint32_t* reg, uint32_t v, uint32_t m) { *reg = (*reg & ~m) | (v & m); }

// The packet key defaults to the port address. For the matched kernel copier it is derived from
// gpr[4] - 4 instead.
void gp0_port_write(uint32_t value) {
  uint32_t key = 0x1F801810u;
  // The SCPH-1001 kernel's GPU command copier: tag the word with its packet's address.
  if (debug_cpu_ptr && scph1001_relocated_store(0x80050B1Cu, 0xBFC38B1Cu)) {
    key = psx_gpu_packet_key(debug_cpu_ptr->gpr[4] - 4u);
  }
  gpu_set_gp0_source(key);
  gpu_write_gp0(value);
}

// Runs before every dispatch, so the devices are brought up to date before a handler sees the
// access. It also adds g_shadow_mmio_watch to the hit counter.
inline void io_enter() {
  psx_devices_mmio_sync();
  ++g_mmio_access_count;
  g_shadow_mmio_hits += g_shadow_mmio_watch;
}

}  // namespace

extern "C" {

void memory_io_reset(void) {
  for (uint32_t& w : s_mem_control) w = 0;
  s_ram_size_reg = 0;
}

uint32_t mmio_read32(uint32_t p) {
  // A read the render pass does not allow returns 0 before io_enter, so it leaves no device effect
  // and no count.
  if (g_psx_render_pass_active && !render_pass_mmio_read_allowed(p, 4)) return 0;
  io_enter();
  uint32_t v;
  // The compares run in order and the first match wins; the trace records the final value after
  // dispatch.
  if (in_range(p, 0x1F801000u, 0x1F80103Fu)) {
    v = s_mem_control[(p - 0x1F801000u) >> 2];
  } else if (in_range(p, 0x1F801040u, 0x1F80105Fu)) {
    v = sio_read(p);
  } else if (in_range(p, 0x1F801060u, 0x1F801063u)) {
    v = s_ram_size_reg;
  } else if (p == 0x1F801070u) {
    v = read_istat();
  } else if (p == 0x1F801074u) {
    v = psx_irq_read_mask();
  } else if (in_range(p, 0x1F801080u, 0x1F8010FFu)) {
    v = dma_read(p);
  } else if (in_range(p, 0x1F801100u, 0x1F80112Fu)) {
    v = timers_read(p);
  } else if (in_range(p, 0x1F801800u, 0x1F801803u)) {
    v = cdrom_read(p);
  } else if (p == 0x1F801810u) {
    v = gpu_read_gpuread();
  } else if (p == 0x1F801814u) {
    v = gpu_read_gpustat();
  } else if (p == 0x1F801820u || p == 0x1F801824u) {
    v = mdec_read(p);
  } else if (in_range(p, 0x1F801C00u, 0x1F801FFFu)) {
    v = spu_read(p);
  } else {
    v = open_read(p, false);
  }
  debug_server_trace_mmio_read(p, v, 4);
  return v;
}

// sh is 16 for the upper half-word of a register: 0x1F801072 returns I_STAT >> 16. SIO, timers and
// SPU get the exact address and return their own half. DMA and MDEC get their word address, and
// the result is shifted. This chain has no entries for CD-ROM or GPU addresses, so those read as
// open bus.
uint32_t mmio_read16(uint32_t p) {
  if (g_psx_render_pass_active && !render_pass_mmio_read_allowed(p, 2)) return 0;
  io_enter();
  const uint32_t sh = 8u * (p & 2u);
  uint32_t v;
  if (in_range(p, 0x1F801000u, 0x1F80103Fu)) {
    v = s_mem_control[(p - 0x1F801000u) >> 2] >> sh;
  } else if (in_range(p, 0x1F801040u, 0x1F80105Fu)) {
    v = sio_read(p);
  } else if (in_range(p, 0x1F801060u, 0x1F801063u)) {
    v = s_ram_size_reg >> sh;
  } else if (in_range(p, 0x1F801070u, 0x1F801072u)) {
    v = read_istat() >> sh;
  } else if (in_range(p, 0x1F801074u, 0x1F801076u)) {
    v = psx_irq_read_mask() >> sh;
  } else if (in_range(p, 0x1F801080u, 0x1F8010FFu)) {
    v = dma_read(p & 0x1F8010FCu) >> sh;
  } else if (in_range(p, 0x1F801100u, 0x1F80112Fu)) {
    v = timers_read(p);
  } else if (in_range(p, 0x1F801820u, 0x1F801827u)) {
    v = mdec_read(p & 0x24u) >> sh;
  } else if (in_range(p, 0x1F801C00u, 0x1F801FFFu)) {
    v = spu_read(p);
  } else {
    v = open_read(p, true);
  }
  // The mask drops whatever bits a handler returned above the half-word.
  v &= 0xFFFFu;
  debug_server_trace_mmio_read(p, v, 2);
  return v;
}

uint32_t mmio_read8(uint32_t p) {
  if (g_psx_render_pass_active && !render_pass_mmio_read_allowed(p, 1)) return 0;
  io_enter();
  // sh is 0, 8, 16 or 24 for the byte lane within the word.
  const uint32_t sh = 8u * (p & 3u);
  uint32_t v;
  if (in_range(p, 0x1F801000u, 0x1F80103Fu)) {
    v = s_mem_control[(p - 0x1F801000u) >> 2] >> sh;
  } else if (in_range(p, 0x1F801040u, 0x1F80104Fu)) {
    // Only 0x1F801040-0x1F80104F match here. The handler gets the word address, and the low byte
    // of its result is kept unshifted.
    v = sio_read(p & ~3u);
  } else if (in_range(p, 0x1F801060u, 0x1F801063u)) {
    v = s_ram_size_reg >> sh;
  } else if (in_range(p, 0x1F801070u, 0x1F801073u)) {
    v = read_istat() >> sh;
  } else if (in_range(p, 0x1F801074u, 0x1F801077u)) {
    v = psx_irq_read_mask() >> sh;
  } else if (in_range(p, 0x1F801080u, 0x1F8010FFu)) {
    v = dma_read(p & 0x1F8010FCu) >> sh;
  } else if (in_range(p, 0x1F801800u, 0x1F801803u)) {
    // CD-ROM byte registers go to the handler at their exact address.
    v = cdrom_read(p);
  } else if (in_range(p, 0x1F801820u, 0x1F801827u)) {
    v = mdec_read(p & 0x24u) >> sh;
  } else {
    v = open_read(p, false);
  }
  v &= 0xFFu;
  debug_server_trace_mmio_read(p, v, 1);
  return v;
}

void mmio_write32(uint32_t p, uint32_t value) {
  io_enter();
  // Writes are traced before dispatch, so the trace is recorded even if a handler changes state in
  // ways that matter later.
  debug_server_trace_mmio_write(p, value, 4);
  if (in_range(p, 0x1F801000u, 0x1F80103Cu)) {
    s_mem_control[(p - 0x1F801000u) >> 2] = value;
  } else if (in_range(p, 0x1F801040u, 0x1F80105Fu)) {
    sio_write(p, value);
  } else if (p == 0x1F801060u) {
    s_ram_size_reg = value;
  } else if (p == 0x1F801070u) {
    istat_acknowledge(value, 0xFFFFFFFFu);
  } else if (p == 0x1F801074u) {
    interrupt_write_mask_masked(value, 0xFFFFFFFFu, 32);
  } else if (in_range(p, 0x1F801080u, 0x1F8010FFu)) {
    dma_write(p, value);
  } else if (in_range(p, 0x1F801100u, 0x1F80112Fu)) {
    timers_write(p, value);
  } else if (in_range(p, 0x1F801800u, 0x1F801803u)) {
    cdrom_write(p, value);
  } else if (p == 0x1F801810u) {
    gp0_port_write(value);
  } else if (p == 0x1F801814u) {
    gpu_write_gp1(value);
  } else if (p == 0x1F801820u || p == 0x1F801824u) {
    mdec_write(p, value);
  } else if (in_range(p, 0x1F801C00u, 0x1F801FFFu)) {
    spu_write(p, value);
  } else {
    open_write(p, false);
  }
}

// v and m put the half-word in register position: p 0x1F801076 with value 1 gives sh 16, v
// 0x00010000 and m 0xFFFF0000. SIO, timers and SPU instead get the unshifted value.
void mmio_write16(uint32_t p, uint32_t value) {
  io_enter();
  debug_server_trace_mmio_write(p, value, 2);
  const uint32_t sh = 8u * (p & 2u);
  const uint32_t v = value << sh;
  const uint32_t m = 0xFFFFu << sh;
  if (in_range(p, 0x1F801000u, 0x1F80103Fu)) {
    merge(&s_mem_control[(p - 0x1F801000u) >> 2], v, m);
  } else if (in_range(p, 0x1F801040u, 0x1F80105Fu)) {
    sio_write(p, value);
  } else if (in_range(p, 0x1F801060u, 0x1F801063u)) {
    merge(&s_ram_size_reg, v, m);
  } else if (in_range(p, 0x1F801070u, 0x1F801072u)) {
    istat_acknowledge(v, m);
  } else if (in_range(p, 0x1F801074u, 0x1F801076u)) {
    interrupt_write_mask_masked(v, m, 16);
  } else if (in_range(p, 0x1F801080u, 0x1F8010FFu)) {
    dma_write_masked(p & 0x1F8010FCu, v, m);
  } else if (in_range(p, 0x1F801100u, 0x1F80112Fu)) {
    timers_write(p, value);
  } else if (in_range(p, 0x1F801820u, 0x1F801827u)) {
    // MDEC takes whole words. The register is read, the half chosen by p & 2 is replaced, and the
    // word is written back at 0x1F801820 or 0x1F801824.
    uint32_t reg = mdec_read(p & 0x24u);
    uint32_t half = value & 0xFFFFu;
    reg = (p & 2u) ? ((reg & 0x0000FFFFu) | (half << 16)) : ((reg & 0xFFFF0000u) | half);
    mdec_write(p & 0x1F801824u, reg);
  } else if (in_range(p, 0x1F801C00u, 0x1F801FFFu)) {
    spu_write(p, value);
  } else {
    open_write(p, true);
  }
}

void mmio_write8(uint32_t p, uint32_t value) {
  io_enter();
  debug_server_trace_mmio_write(p, value, 1);
  const uint32_t sh = 8u * (p & 3u);
  const uint32_t v = value << sh;
  const uint32_t m = 0xFFu << sh;
  if (in_range(p, 0x1F801000u, 0x1F80103Fu)) {
    merge(&s_mem_control[(p - 0x1F801000u) >> 2], v, m);
  } else if (in_range(p, 0x1F801040u, 0x1F80105Fu)) {
    // SIO gets the word-aligned address with the byte unshifted.
    sio_write(p & 0x1F80105Cu, value);
  } else if (in_range(p, 0x1F801060u, 0x1F801063u)) {
    merge(&s_ram_size_reg, v, m);
  } else if (in_range(p, 0x1F801070u, 0x1F801073u)) {
    istat_acknowledge(v, m);
  } else if (in_range(p, 0x1F801074u, 0x1F801077u)) {
    interrupt_write_mask_masked(v, m, 8);
  } else if (in_range(p, 0x1F801080u, 0x1F8010FFu)) {
    dma_write_masked(p & 0x1F8010FCu, v, m);
  } else if (in_range(p, 0x1F801100u, 0x1F80112Fu)) {
    // Timers are read, modified and written back. A byte at 0x1F801105 (sh 8, m 0xFF00) keeps the
    // other three bytes of register 0x1F801104.
    uint32_t reg = p & 0x1F80113Cu;
    timers_write(reg, v | (~m & timers_read(reg)));
  } else if (in_range(p, 0x1F801800u, 0x1F801803u)) {
    cdrom_write(p, value);
  } else if (in_range(p, 0x1F801820u, 0x1F801827u)) {
    // MDEC bytes merge the same way into the current word.
    mdec_write(p & 0x1F801824u, v | (~m & mdec_read(p & 0x24u)));
  } else {
    open_write(p, false);
  }
}

// The value is truncated to the size; any size other than 2 or 4 is written as a byte.
void render_pass_mmio_write(uint32_t phys, uint32_t value, uint32_t size) {
  if (size == 2) {
    mmio_write16(phys, value & 0xFFFFu);
  } else if (size == 4) {
    mmio_write32(phys, value);
  } else {
    mmio_write8(phys, value & 0xFFu);
  }
}

void interrupt_write_mask_masked(uint32_t value, uint32_t mask, int width) {
  // Old and new masks are read back through the controller, so the trace holds the masks the
  // controller actually kept, not the raw value and mask.
  uint32_t old = psx_irq_read_mask();
  psx_irq_write_mask(value, mask);
  uint32_t now = psx_irq_read_mask();

  // Bit 7 edges are counted only when the bit really changes; rewriting the same state counts
  // nothing.
  bool set7 = (now & 0x80u) && !(old & 0x80u);
  bool clear7 = (old & 0x80u) && !(now & 0x80u);
  PsxImaskTraceRecord& r = s_imask_trace[s_imask_trace_index];
  r.old_mask = old;
  r.new_mask = now;
  r.func_addr = g_psx_last_fn_entry;
  r.last_store_pc = g_debug_last_store_pc;
  r.width = (uint8_t)width;
  r.bit7_set = set7 ? 0x80u : 0u;
  r.bit7_cleared = clear7 ? 0x80u : 0u;
  r.in_exception = psx_get_in_exception() ? 1u : 0u;
  if (set7) ++s_imask_bit7_set;
  if (clear7) ++s_imask_bit7_clear;
  // Wrapping with a mask relies on PSX_IMASK_TRACE_ENTRIES being a power of two.
  s_imask_trace_index = (s_imask_trace_index + 1u) & (PSX_IMASK_TRACE_ENTRIES - 1u);
  ++s_imask_trace_total;

  // The card handoff and the CAUSE refresh run after tracing and see the already updated mask.
  sio_card_handoff_on_imask(old, now);
  psx_irq_refresh_cause_ip2();
}

const PsxImaskTraceRecord* memory_get_imask_trace(int* index, int* total) {
  // Once 4096 or more writes have been traced, the returned index is the oldest entry. The total
  // is capped at INT_MAX.
  if (index) *index = (int)s_imask_trace_index;
  if (total) *total = s_imask_trace_total > (uint64_t)INT_MAX ? INT_MAX : (int)s_imask_trace_total;
  return s_imask_trace;
}

uint64_t memory_get_imask_bit7_set_count(void) { return s_imask_bit7_set; }
uint64_t memory_get_imask_bit7_clear_count(void) { return s_imask_bit7_clear; }

}  // extern "C"
