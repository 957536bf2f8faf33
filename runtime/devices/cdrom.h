// CD-ROM controller interface used by the bus, the interrupt controller and DMA channel 3.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Drive state captured for the DMA CD-ROM history (diagnostics only).
typedef struct CdromDebugSnapshot {
  uint32_t status;
  uint32_t mode;
  uint32_t data_request;
  uint32_t fifo_bytes;
  int32_t setloc_lba;
  int32_t read_lba;
} CdromDebugSnapshot;

void cdrom_advance(uint32_t cycles);
// 0 when due, clamped to INT_MAX; 0xFFFFFFFF when mask bit 2 is clear or nothing is scheduled.
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_debug_snapshot(CdromDebugSnapshot* record);
// Next data-FIFO word; 0 when the data request is clear or fewer than 4 bytes remain.
uint32_t cdrom_dma_read(void);
// 1 when the data FIFO holds at least one more whole word for DMA.
int cdrom_dma_ready(void);
uint32_t cdrom_dma_sector_word_count(void);
int32_t cdrom_get_setloc_lba(void);  // negative when none
int cdrom_load_in_progress(void);
uint32_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint32_t value);

#ifdef __cplusplus
}
#endif
