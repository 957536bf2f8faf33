// GPU set-up, texture and CLUT upload, ordering-table clear (DMA 6) and linked-list send
// (DMA 2).
#include "psx_hw.h"
#include "sample.h"

static void gpu_wait_ready(void) {
    for (uint32_t t = 0; !(PSX_GPUSTAT & PSX_GPUSTAT_CMD_READY) && t < 100000u; t++) {
    }
}

static void gp0(uint32_t word) {
    gpu_wait_ready();
    PSX_GP0 = word;
}

static void dma_wait(int channel) {
    for (uint32_t t = 0; (PSX_DMA_CHCR(channel) & 0x01000000u) && t < 1000000u; t++) {
    }
}

void sample_gpu_init(void) {
    PSX_DMA_DPCR |= (8u << (4 * PSX_DMA_GPU)) | (8u << (4 * PSX_DMA_SPU)) | (8u << (4 * PSX_DMA_OTC));
    PSX_GP1 = 0x00000000u;   // reset
    PSX_GP1 = 0x08000001u;   // 320x240, NTSC, 15-bit colour
    PSX_GP1 = 0x06C60260u;   // horizontal display range
    PSX_GP1 = 0x07040010u;   // vertical display range
    PSX_GP1 = 0x05000000u;   // display start
    gp0(0xE1000600u);        // dither, drawing to the display area allowed
    gp0(0xE3000000u);        // drawing area 0,0 .. 319,239
    gp0(0xE4000000u | (239u << 10) | 319u);
    gp0(0xE5000000u);        // drawing offset 0,0
    gp0(0xE6000000u);        // no mask bit
    PSX_GP1 = 0x03000000u;   // display on
}

void sample_gpu_show(int buffer) {
    PSX_GP1 = 0x05000000u | ((buffer ? 240u : 0u) << 10);
}

void sample_gpu_set_draw(int buffer) {
    uint32_t y = buffer ? 240u : 0u;
    gp0(0xE3000000u | (y << 10));
    gp0(0xE4000000u | ((y + 239u) << 10) | 319u);
    gp0(0xE5000000u | (y << 11));
}

void sample_gpu_fill(uint32_t rgb, int x, int y, int w, int h) {
    gp0(0x02000000u | (rgb & 0xFFFFFFu));
    gp0(((uint32_t)y << 16) | (uint32_t)x);
    gp0(((uint32_t)h << 16) | (uint32_t)w);
}

// A 16x16 4-bit checker texture with a diagonal, and its 16-colour CLUT.
void sample_gpu_upload_texture(void) {
    gp0(0x01000000u);  // flush the texture cache
    gp0(0xA0000000u);
    gp0(((uint32_t)SAMPLE_TEX_Y << 16) | SAMPLE_TEX_X);
    gp0((16u << 16) | 4u);  // 16 rows of 4 halfwords
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t half = 0; half < 2; half++) {  // 8 pixels per word
            uint32_t word = 0;
            for (uint32_t i = 0; i < 8; i++) {
                uint32_t x = half * 8 + i;
                uint32_t index = x == y ? 15u : (((x >> 2) ^ (y >> 2)) & 1u) ? 1u + (x & 3u) : 8u + (y & 3u);
                word |= index << (4 * i);
            }
            gp0(word);
        }
    }
    gp0(0xA0000000u);
    gp0(((uint32_t)SAMPLE_CLUT_Y << 16) | SAMPLE_CLUT_X);
    gp0((1u << 16) | 16u);
    for (uint32_t i = 0; i < 16; i += 2) {
        uint32_t c0 = (i * 2u) | ((31u - i * 2u) << 5) | (16u << 10);
        uint32_t c1 = ((i + 1) * 2u) | (8u << 5) | ((31u - (i + 1) * 2u) << 10);
        gp0(c0 | (c1 << 16));
    }
}

// DMA 6 writes the empty list backwards: entry i points at entry i-1, entry 0 ends it.
void sample_ot_clear(uint32_t *ot, uint32_t len) {
    PSX_DMA_MADR(PSX_DMA_OTC) = (uint32_t)&ot[len - 1] & 0xFFFFFFu;
    PSX_DMA_BCR(PSX_DMA_OTC) = len;
    PSX_DMA_CHCR(PSX_DMA_OTC) = 0x11000002u;
    dma_wait(PSX_DMA_OTC);
}

// The list starts at the far end so nearer primitives are drawn last.
void sample_ot_draw(uint32_t *ot, uint32_t len) {
    dma_wait(PSX_DMA_GPU);
    gpu_wait_ready();
    PSX_GP1 = 0x04000002u;  // DMA direction CPU to GP0
    PSX_DMA_MADR(PSX_DMA_GPU) = (uint32_t)&ot[len - 1] & 0xFFFFFFu;
    PSX_DMA_BCR(PSX_DMA_GPU) = 0;
    PSX_DMA_CHCR(PSX_DMA_GPU) = 0x01000401u;
    dma_wait(PSX_DMA_GPU);
}
