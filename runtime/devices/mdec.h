// MDEC interface used by the bus, DMA channels 0 and 1 and the widescreen movie check.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Diagnostic hooks at MDEC DMA start and end; no effect on emulation.
void mdec_debug_dma_in_start(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address, uint32_t words);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);
int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
// Feeds up to count words, stopping when the MDEC stops accepting; returns words taken.
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);

uint32_t mdec_read(uint32_t addr);  // register selected by bit 2
void mdec_write(uint32_t addr, uint32_t value);
bool mdec_recently_active(uint32_t frames);

#ifdef __cplusplus
}
#endif
