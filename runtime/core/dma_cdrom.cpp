// DMA channel 3: CD-ROM sector data into RAM in guest time, and the host-side CD-ROM write
// that mods use to place data as if the drive had delivered it.
#include "overlays/overlay_loader.h"
#include "runtime/core/code_tracking.h"
#include "runtime/core/dma_internal.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom.h"

namespace psx_dma {

namespace {

// True for folded RAM addresses from kCdromCaptureLo up to kCdromCaptureHi. Transfers landing
// there still write their words, but they skip overlay capture and the CD log.
bool in_uncaptured_range(uint32_t addr) { return addr >= kCdromCaptureLo && addr < kCdromCaptureHi; }

// Caps a byte count so the span ends at the end of RAM. For example, if g_psx_ram_size is
// 0x200000, then 0x400 bytes at 0x1FFF00 clip to 0x100. addr must already be folded into RAM, or
// room underflows.
uint32_t clip_to_ram(uint32_t addr, uint64_t bytes) {
  const uint32_t room = g_psx_ram_size - addr;
  return bytes > room ? room : static_cast<uint32_t>(bytes);
}

// A misdirected CD-ROM transfer ends without completion.
void end_quietly() {
  // Busy and trigger are cleared so CHCR reads idle, and any open history entry is closed with the
  // words moved so far. complete_transfer is never called, so no DICR flag or IRQ results.
  s.ch[DMA_CH_CDROM].chcr &= ~(kChcrBusy | kChcrTrigger);
  if (s.cdrom.active) cdrom_history_close(s.cdrom.total - s.cdrom.remaining);
  s.cdrom = XferRecord{};
}

// Only upward, non-empty transfers outside the uncaptured range reach the CD log and overlay
// capture. The length there comes from the start address in extra and the total word count. The
// log entry uses the drive's setloc LBA and is skipped when that is negative.
void finish_cdrom() {
  XferRecord& r = s.cdrom;
  const uint32_t dest = ram_addr(r.extra);
  const bool down = (s.ch[DMA_CH_CDROM].chcr & kChcrStepDown) != 0;
  if (!down && r.total > 0 && !in_uncaptured_range(dest)) {
    const uint32_t length = clip_to_ram(dest, static_cast<uint64_t>(r.total) * 4u);
    const int32_t lba = cdrom_get_setloc_lba();
    if (lba >= 0) cd_log_add(static_cast<uint32_t>(lba), dest, length);
    overlay_capture_on_dma(dest, length, g_psx_ram + dest);
  }
  cdrom_history_close(r.total - r.remaining);
  r = XferRecord{};
  complete_transfer(DMA_CH_CDROM);
}

}  // namespace

// A RAM-to-device direction is refused by dropping busy and trigger. A start while a record is
// active is ignored, so a retrigger never resets the count. Words move later in advance_cdrom, and
// n == 0 completes at once.
void start_cdrom(uint32_t n) {
  ChannelRegs& r = s.ch[DMA_CH_CDROM];
  if (r.chcr & kChcrFromRam) {
    r.chcr &= ~(kChcrBusy | kChcrTrigger);
    return;
  }
  if (s.cdrom.active) return;
  const uint32_t dest = ram_addr(r.madr);
  // Field order: active, started, total, remaining, credit, extra (start address).
  s.cdrom = XferRecord{1, 0, n, n, 0, dest};
  cdrom_history_open(dest, n);
  if (n == 0) finish_cdrom();
}

// Moves one word per cycle of credit. Credit only accrues on calls where the channel is busy and
// enabled and the drive reports data ready, and it saturates at 0xFFFFFFFF.
void advance_cdrom(uint32_t cycles) {
  XferRecord& r = s.cdrom;
  const ChannelRegs& ch = s.ch[DMA_CH_CDROM];
  if (!r.active || !(ch.chcr & kChcrBusy) || !channel_enabled(DMA_CH_CDROM)) return;
  if (ch.chcr & kChcrFromRam) {
    end_quietly();
    return;
  }
  if (!cdrom_dma_ready()) return;
  r.credit = sat_add(r.credit, cycles);
  const bool down = (ch.chcr & kChcrStepDown) != 0;
  const uint32_t dest = ram_addr(r.extra);
  // Runs once per transfer: on the first service that finds the drive ready with no word moved
  // yet.
  if (r.remaining == r.total && r.remaining > 0 && !in_uncaptured_range(dest)) {
    overlay_capture_before_dma(dest, clip_to_ram(dest, static_cast<uint64_t>(r.total) * 4u));
  }
  r.started = 1;
  const ExecContext saved = exec_enter(DMA_CH_CDROM);
  const uint32_t done = r.total - r.remaining;
  // Resumes 4 bytes per word already done from the start address. For example, 3 words done upward
  // from 0x1000 resume at 0x100C.
  uint32_t addr = ram_addr(down ? dest - 4u * done : dest + 4u * done);
  bool ready = true;
  while (r.credit > 0 && r.remaining > 0 && ready) {
    ram_write(addr, cdrom_dma_read());
    dirty_ram_mark_executable_range(addr, 4);
    addr = ram_step(addr, down);
    r.remaining--;
    r.credit--;
    // Readiness is rechecked after each word, so an empty drive FIFO stops the loop mid-transfer.
    // Leftover credit carries to a later call.
    if (r.remaining > 0) ready = cdrom_dma_ready() != 0;
  }
  exec_leave(saved);
  if (r.remaining == 0) finish_cdrom();
}

}  // namespace psx_dma

using namespace psx_dma;

// Rejects a misaligned address or length, or a null buffer with a nonzero length. The address is
// folded with g_psx_ram_mask, and a range past the end of RAM fails before any write. Bytes are
// assembled little-endian into words and written through psx_write_word under the CD-ROM exec
// context. No DMA register or IRQ changes, and the CD log takes the caller's lba.
int dma_host_cdrom_write(uint32_t addr, const void* data, uint32_t length, int32_t lba) {
  if ((addr & 3u) || (length & 3u) || (data == nullptr && length > 0)) return 0;
  const uint32_t dest = addr & g_psx_ram_mask;
  if (length > g_psx_ram_size - dest) return 0;
  if (length == 0) return 1;
  const bool captured = !in_uncaptured_range(dest);
  if (captured) overlay_capture_before_dma(dest, length);
  const ExecContext saved = exec_enter(DMA_CH_CDROM);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t off = 0; off < length; off += 4) {
    const uint32_t word = static_cast<uint32_t>(bytes[off]) |
                          static_cast<uint32_t>(bytes[off + 1]) << 8 |
                          static_cast<uint32_t>(bytes[off + 2]) << 16 |
                          static_cast<uint32_t>(bytes[off + 3]) << 24;
    psx_write_word(dest + off, word);
  }
  exec_leave(saved);
  dirty_ram_mark_executable_range(dest, length);
  if (captured) {
    overlay_capture_on_dma(dest, length, g_psx_ram + dest);
    if (lba >= 0) cd_log_add(static_cast<uint32_t>(lba), dest, length);
  }
  return 1;
}
