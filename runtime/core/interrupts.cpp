/*
 * Keeps the interrupt controller's I_STAT and I_MASK and mirrors "some unmasked line pending" into
 * CAUSE bit 10 through a registered pointer; every register change refreshes that bit. Callers add
 * elapsed cycles with interrupts_advance_cycles, whose service step turns each whole frame into a
 * VBlank that raises the line, ticks the GPU and cycle scaling, and runs the mid-frame audio pump
 * if one is set. cycles_to_next_event merges the VBlank deadline with the devices' deadlines so
 * the CPU can run up to the next interrupt. SPU sample events fire on PSX_SPU_SAMPLE_CYCLES
 * boundaries, and only while a pump is set and the SPU IRQ enable bit is on.
 */
#include "runtime/core/interrupts.h"

#include <stdio.h>
#include <stdlib.h>

#include "debug/diag.h"
#include "frontend/frontend_services.h"
#include "runtime/core/cycle_scale.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dma.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/section_io.h"
#include "runtime/core/timers.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/gpu/gpu_vblank.h"

int g_psx_spu_sample_events = -1;

namespace {

constexpr uint32_t kNoDeadline = 0xFFFFFFFFu;
constexpr uint32_t kCardSettleFrames = 10;
constexpr uint32_t kEventVblank = 1;
constexpr uint32_t kDeviceTraceIrq = 1;
constexpr uint16_t kSpuIrqEnable = 1u << 6;

uint32_t s_i_stat = 0;
uint32_t s_i_mask = 0;
// Points at the CPU's CAUSE register once psx_irq_set_cause_ptr runs; until then every refresh
// does nothing.
uint32_t* s_cause = nullptr;
uint32_t s_cycles_since_vblank = 0;
// The last SIO sequence seen and the cycle it last changed; together they hold VBlank back while
// card traffic is recent.
uint32_t s_last_sio_seq = 0;
uint64_t s_last_sio_change_cycle = 0;
uint64_t s_vblank_count = 0;
uint32_t s_checks_since_vblank = 0;
PsxAudioPumpFn s_audio_pump = nullptr;
// Nonzero while a guest handler runs; blocks all VBlank delivery.
int s_in_exception = 0;

uint64_t s_spu_event_pumps = 0;

bool spu_events_on() {
  if (g_psx_spu_sample_events < 0) {
    const char* v = getenv("PSX_SPU_SAMPLE_EVENTS");
    g_psx_spu_sample_events = (v != nullptr && v[0] == '0' && v[1] == '\0') ? 0 : 1;
  }
  return g_psx_spu_sample_events != 0;
}

// Folds the low bytes of value into h, least significant first, one byte per round; bytes 4 covers
// a uint32_t.
inline uint64_t fnv1a(uint64_t h, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    h ^= (value >> (8 * i)) & 0xFFu;
    h *= 0x100000001B3ull;
  }
  return h;
}

}  // namespace

extern "C" {

void psx_irq_raise(uint32_t line, uint32_t tag) {
  // Only the 11 real lines: a stray bit above them could never be acknowledged.
  s_i_stat |= (1u << (line & 31u)) & PSX_IRQ_BITS;
  psx_irq_refresh_cause_ip2();
  device_trace_note(kDeviceTraceIrq, line, tag);
}

void psx_irq_refresh_cause_ip2(void) {
  if (s_cause == nullptr) return;
  // 0x400 is CAUSE bit 10; it is set only while some pending line is also unmasked.
  uint32_t ip2 = (s_i_stat & s_i_mask & PSX_IRQ_BITS) != 0 ? 0x400u : 0;
  *s_cause = (*s_cause & ~0x400u) | ip2;
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
  s_cause = cause;
  psx_irq_refresh_cause_ip2();
}

uint32_t psx_irq_read_stat(void) { return s_i_stat; }
uint32_t psx_irq_read_mask(void) { return s_i_mask; }

void psx_irq_write_stat(uint32_t value, uint32_t byte_mask) {
  const uint32_t before = s_i_stat;
  // Example: byte_mask 0xFF with value 0xFE clears bit 0, keeps bits 1-7 as they were, and leaves
  // bits 8-10 alone through ~byte_mask; writing a 1 never sets a bit.
  s_i_stat &= (value | ~byte_mask | ~PSX_IRQ_BITS) & PSX_IRQ_BITS;
  // Only a 1-to-0 change of the VBlank bit counts, so clearing an already clear bit adds nothing.
  if ((before & 1u) && !(s_i_stat & 1u)) ++g_vblank_ack_count;
  psx_irq_refresh_cause_ip2();
}

void psx_irq_write_mask(uint32_t value, uint32_t byte_mask) {
  // Bytes outside byte_mask keep their old mask bits; the result is limited to the 11 lines.
  s_i_mask = ((s_i_mask & ~byte_mask) | (value & byte_mask)) & PSX_IRQ_BITS;
  psx_irq_refresh_cause_ip2();
}

void psx_set_midframe_audio_pump(PsxAudioPumpFn pump) { s_audio_pump = pump; }

void interrupts_service_scheduled_events(void) {
  // Tracked before the exception check, so card activity is timed even while a handler runs.
  const uint32_t seq = sio_get_seq();
  if (seq != s_last_sio_seq) {
    s_last_sio_seq = seq;
    s_last_sio_change_cycle = psx_get_cycle_count();
  }
  // No VBlank until the guest's handler has returned.
  if (s_in_exception) return;
  const uint32_t frame = psx_video_cycles_per_frame();
  // Loops so that an advance spanning several frames delivers one VBlank per frame; a frame length
  // of 0 disables VBlank.
  while (frame != 0 && s_cycles_since_vblank >= frame) {
    // Hold the VBlank while memory-card traffic has not settled.
    if (sio_card_protocol_active() &&
        psx_get_cycle_count() - s_last_sio_change_cycle < (uint64_t)kCardSettleFrames * frame)
      break;
    s_cycles_since_vblank -= frame;
    s_checks_since_vblank = 0;
    // After the subtraction the counter holds the overshoot; e.g. frame 100 and counter 130 leave
    // 30 and record 70.
    event_ring_record(kEventVblank, frame - s_cycles_since_vblank);
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    ++s_vblank_count;
    gpu_vblank_tick();
    psx_guest_cycle_scale_vblank();
    if (s_audio_pump != nullptr) s_audio_pump();
  }
}

void interrupts_advance_cycles(int cycles) {
  s_cycles_since_vblank += (uint32_t)cycles;
  interrupts_service_scheduled_events();
}

uint32_t interrupts_cycles_to_vblank(void) {
  const uint32_t frame = psx_video_cycles_per_frame();
  // With a frame length of 0 this always returns 0.
  return s_cycles_since_vblank >= frame ? 0 : frame - s_cycles_since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank(void) { return s_cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t cycles) { s_cycles_since_vblank = cycles; }
uint64_t interrupts_vblank_count(void) { return s_vblank_count; }

uint32_t psx_spu_sample_event_cycles_to_next(void) {
  if (!spu_events_on() || s_audio_pump == nullptr || !(spu_ctrl_read() & kSpuIrqEnable))
    return kNoDeadline;
  // Returns a full period at an exact boundary, never 0; e.g. cycle count 1000 gives 768 - 232 =
  // 536.
  return PSX_SPU_SAMPLE_CYCLES - (uint32_t)(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
}

void psx_spu_sample_event_service(void) {
  if (!spu_events_on() || s_audio_pump == nullptr) return;
  if (!(spu_ctrl_read() & kSpuIrqEnable)) return;
  // Fires only when the cycle count lands exactly on a boundary; a step that jumps past one skips
  // it.
  if (psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES != 0) return;
  ++s_spu_event_pumps;
  s_audio_pump();
}

uint32_t cycles_to_next_event(void) {
  // VBlank counts only when I_MASK bit 0 is set; each device reports its own deadline under the
  // mask, the smallest wins, and kNoDeadline remains when none applies.
  uint32_t e = (s_i_mask & 1u) ? interrupts_cycles_to_vblank() : kNoDeadline;
  uint32_t v = timers_cycles_to_irq(s_i_mask);
  if (v < e) e = v;
  v = cdrom_cycles_to_irq(s_i_mask);
  if (v < e) e = v;
  v = dma_cycles_to_irq(s_i_mask);
  if (v < e) e = v;
  v = sio_cycles_to_irq(s_i_mask);
  if (v < e) e = v;
  return e;
}

void interrupts_init(void) {
  s_i_stat = 0;
  s_i_mask = 0;
  s_cycles_since_vblank = 0;
  s_vblank_count = 0;
  s_checks_since_vblank = 0;
  s_spu_event_pumps = 0;
  psx_exceptions_reset();
  s_in_exception = 0;
  // Seeded from the current sequence, so only later changes count as card traffic.
  s_last_sio_seq = sio_get_seq();
  s_last_sio_change_cycle = psx_get_cycle_count();
  psx_irq_refresh_cause_ip2();
}

// Leaves I_STAT, I_MASK and the VBlank counter as they are; only exception, record-suppression and
// presentation bookkeeping is reset.
void interrupts_resync_after_restore(void) {
  psx_exceptions_reset();
  g_ls_suppress_record = 0;
  s_in_exception = 0;
  gpu_vblank_clear_deferred_present();
}

int psx_get_in_exception(void) { return s_in_exception; }
void psx_set_in_exception(int in_exception) { s_in_exception = in_exception != 0; }

void psx_interrupts_note_check(void) {
  ++s_checks_since_vblank;
}

void psx_get_freeze_diag(PsxFreezeDiag* out) {
  if (out == nullptr) return;
  out->total_checks = psx_interrupt_total_checks();
  out->checks_since_vblank = s_checks_since_vblank;
  out->in_exception = (uint32_t)s_in_exception;
  const uint64_t holdoff = psx_exception_holdoff_cycle();
  const uint64_t now = psx_get_cycle_count();
  // Saturates at 0 once the hold-off cycle has passed.
  out->holdoff_cycles_left = holdoff > now ? holdoff - now : 0;
  out->deliveries = psx_exception_delivery_count();
  out->nested_refusals = psx_exception_nested_refusals();
}

uint64_t interrupts_cosim_hash(uint64_t seed) {
  uint64_t h = fnv1a(seed, s_cycles_since_vblank, 4);
  h = fnv1a(h, s_last_sio_change_cycle, 8);
  return fnv1a(h, (uint8_t)s_in_exception, 1);
}

void interrupts_cosim_dump(uint32_t* out_cycles, uint8_t* out_in_exception) {
  if (out_cycles != nullptr) *out_cycles = s_cycles_since_vblank;
  if (out_in_exception != nullptr) *out_in_exception = (uint8_t)s_in_exception;
}

void interrupts_log_last_vblank_irqctx(const char* label) {
  const uint64_t seq = g_irqctx_seq;
  // At most the ring size; the masked index needs PSX_IRQCTX_RING_ENTRIES to be a power of two.
  const uint64_t held = seq < PSX_IRQCTX_RING_ENTRIES ? seq : PSX_IRQCTX_RING_ENTRIES;
  // Walks back from the newest record, seq - 1, and prints only the first one with VBlank
  // delivered.
  for (uint64_t i = 1; i <= held; ++i) {
    const PsxIrqCtxRecord& r = g_irqctx_ring[(seq - i) & (PSX_IRQCTX_RING_ENTRIES - 1u)];
    if (!r.vblank_delivered) continue;
    fprintf(stderr,
            "psxvesk: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u "
            "exit_pc=%08x epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
            label != nullptr ? label : "?", (unsigned long long)r.seq,
            (unsigned long long)r.cycle, r.regs_restored, r.restore_decision & 1u,
            r.escape_reason, r.exit_pc, r.epc, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved);
    return;
  }
}

int interrupts_state_write(PstWriteCursor* c) {
  // Checks that the whole section fits before writing any field.
  if (!psx_section_fits(c, PSX_INTERRUPTS_SECTION_BYTES)) return 0;
  return pst_w_i32(c, s_i_stat) && pst_w_i32(c, s_i_mask) &&
         pst_w_i32(c, s_cycles_since_vblank);
}

int interrupts_state_read(const uint8_t* body, size_t len) {
  // 8 bytes is the shorter body without the cycle counter; any other length changes nothing.
  if (body == nullptr || (len != PSX_INTERRUPTS_SECTION_BYTES && len != 8)) return 0;
  // Stored registers keep only the 11 lines, like every write does.
  s_i_stat = psx_section_u32(body) & PSX_IRQ_BITS;
  s_i_mask = psx_section_u32(body + 4) & PSX_IRQ_BITS;
  s_cycles_since_vblank = len == PSX_INTERRUPTS_SECTION_BYTES ? psx_section_u32(body + 8) : 0;
  // CAUSE follows the restored registers at once.
  psx_irq_refresh_cause_ip2();
  return 1;
}

}  // extern "C"
