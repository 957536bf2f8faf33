// Stands in for the CD-ROM drive until it is built: no disc, nothing scheduled.
#include "runtime/devices/cdrom.h"

#include <string.h>

void cdrom_advance(uint32_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
void cdrom_debug_snapshot(CdromDebugSnapshot* record) {
  if (record) {
    memset(record, 0, sizeof *record);
    record->setloc_lba = -1;
    record->read_lba = -1;
  }
}
uint32_t cdrom_dma_read(void) { return 0; }
int cdrom_dma_ready(void) { return 0; }
// No sector buffered and the mode selects data sectors.
uint32_t cdrom_dma_sector_word_count(void) { return 2048; }
int32_t cdrom_get_setloc_lba(void) { return -1; }
int cdrom_load_in_progress(void) { return 0; }
uint32_t cdrom_read(uint32_t) { return 0; }
void cdrom_write(uint32_t, uint32_t) {}
