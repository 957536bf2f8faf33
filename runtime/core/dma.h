// DMA controller: seven channels, DPCR and DICR (0x1F801080-0x1F8010F4).
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DMA_CH_MDEC_IN = 0,
  DMA_CH_MDEC_OUT = 1,
  DMA_CH_GPU = 2,
  DMA_CH_CDROM = 3,
  DMA_CH_SPU = 4,
  DMA_CH_PIO = 5,
  DMA_CH_OTC = 6,
  DMA_CHANNELS = 7
};

// Current-transfer context, read by diagnostics and the bus's write-watch ring.
extern uint32_t g_dma_cur_ch;  // 0xFFFFFFFF outside a transfer
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;
extern uint32_t g_dma_exec_depth;  // nesting of DMA work (a GPU hold re-enters it)

void dma_init(void);

uint32_t dma_read(uint32_t addr);
void dma_write(uint32_t addr, uint32_t value);
// Narrower bus writes arrive as masked writes.
void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask);

// Elapsed cycles since the last service.
void dma_advance(uint32_t cycles);

// Scheduler queries: cycles, 0xFFFFFFFF for none.
uint32_t dma_cycles_to_irq(uint32_t event_mask);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_deliverable_irq(uint32_t event_mask);

uint32_t dma_get_dpcr(void);
uint32_t dma_get_dicr(void);  // with the computed bit 31
int dma_gpu_linked_list_active(void);
int dma_cdrom_transfer_active(void);

// Savestate section 12 body (253 bytes).
#define DMA_SNAPSHOT_BYTES 253u
uint32_t dma_snapshot_bytes(void);
// Writes dma_snapshot_bytes() bytes; false for a null buffer.
bool dma_snapshot_write(uint8_t* buffer);
// Accepts exactly 253 bytes. A walker whose word index exceeds its node or whose phase is
// unknown fails the load after the registers and transfer records were restored; a restored
// node limit is capped at the GPU's, so a looping list still ends.
bool dma_snapshot_read(const uint8_t* buffer, uint32_t length);

// Host-side CD-ROM data write for mods; 1 on success, 0 for a bad address or length.
int dma_host_cdrom_write(uint32_t addr, const void* data, uint32_t length, int32_t lba);

// Diagnostics.
typedef struct DmaDebugChannel {
  uint32_t madr, bcr, chcr;
  uint32_t active;
  uint32_t remaining_words;
  uint32_t remaining_cycles;
} DmaDebugChannel;
typedef struct DmaDebugState {
  uint32_t dpcr, dicr;
  DmaDebugChannel ch[DMA_CHANNELS];
} DmaDebugState;
void dma_debug_get_state(DmaDebugState* out);

typedef struct DmaTraceRecord {
  uint32_t seq, frame;
  uint8_t kind;  // 'S' start, 'C' complete, 'W' DICR write
  uint8_t channel;
  uint16_t pad;
  uint32_t count, madr, chcr, dpcr;
  uint32_t dicr_before, dicr_after;
  uint32_t istat_before, istat_after;
  uint32_t func_pc, store_pc;
} DmaTraceRecord;
#define DMA_TRACE_RING 16384u
// Returns the ring (DMA_TRACE_RING records, written cyclically) and the total count.
const DmaTraceRecord* dma_debug_get_trace(uint32_t* count);
void dma_debug_clear_trace(void);

typedef struct DmaGpuOtCancel {
  uint32_t store_pc, chcr, nodes, steps, cycles, polls;
} DmaGpuOtCancel;
typedef struct DmaGpuOtStats {
  uint64_t starts, retriggers, completions, cancels;
  uint32_t last_nodes, max_nodes, last_steps, max_steps;
  uint64_t last_cycles, max_cycles;
  uint64_t polls, polls_during_walk;
  uint32_t cancel_count;
  DmaGpuOtCancel cancel_ring[8];
} DmaGpuOtStats;
void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out);

typedef struct DmaGpuHoldRecord {
  uint32_t seq;
  uint64_t start_cycle;
  uint32_t cycles, steps, iterations, wall_us, frame, store_pc, madr;
  uint8_t in_exception, still_active;
} DmaGpuHoldRecord;
typedef struct DmaGpuHoldTotals {
  uint64_t holds, cycles, wall_us, steps, iterations;
  uint64_t exc_holds, exc_cycles, exc_wall_us, exc_steps, exc_iterations;
} DmaGpuHoldTotals;
#define DMA_GPU_HOLD_RING 4096u
const DmaGpuHoldRecord* dma_debug_get_gpu_hold(DmaGpuHoldTotals* totals, uint32_t* count);

typedef struct DmaCdromHistoryEntry {
  uint32_t seq, frame;
  uint64_t cycle;
  uint32_t addr, words, words_done;
  uint32_t madr, bcr, chcr, initiator_pc;
  uint32_t closed;
  uint32_t first_words[16];
  uint32_t last_words[16];
  uint32_t drive_status, drive_mode, drive_data_request, drive_fifo_bytes;
  int32_t drive_setloc_lba, drive_read_lba;
} DmaCdromHistoryEntry;
#define DMA_CDROM_HISTORY_RING 8192u
const DmaCdromHistoryEntry* dma_debug_get_cdrom_history(uint32_t* count);
void dma_debug_clear_cdrom_history(void);

uint32_t cd_dma_log_get_total(void);
// An index outside the kept window yields lba 0xFFFFFFFF.
void cd_dma_log_get_entry(uint32_t index, uint32_t* lba, uint32_t* addr, uint32_t* length);

#ifdef __cplusplus
}
#endif
