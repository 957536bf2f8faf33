// Data-shard recording of guest accesses.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Set while a recording runs; the bus then notes word and half-word accesses.
extern int g_ds_recording;

void ds_note_read(uint32_t addr, uint32_t size);
void ds_note_write(uint32_t addr, uint32_t size);
// A DMA write poisons the current recording.
void ds_note_dma_write(uint32_t addr, uint32_t value);
// A guest thread switch poisons the current recording (counted once per recording).
void ds_note_thread_switch(void);

#ifdef __cplusplus
}
#endif
