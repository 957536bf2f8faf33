// SPU: a short square-wave ADPCM sample built in RAM, sent to SPU RAM by DMA 4 and played
// on voice 0.
#include "psx_hw.h"
#include "sample.h"

#define SAMPLE_SPU_ADDR 0x1000u
#define SAMPLE_ADPCM_BLOCKS 64u

static uint8_t sample_adpcm[SAMPLE_ADPCM_BLOCKS * 16] __attribute__((aligned(4)));

static void spu_wait_mode(uint16_t mode) {
    for (uint32_t t = 0; (PSX_SPU_STAT & 0x3Fu) != (mode & 0x3Fu) && t < 100000u; t++) {
    }
}

// Filter 0, shift 2: each nibble is a sample of its own; 14 samples high, 14 low per block.
static void sample_build_adpcm(void) {
    for (uint32_t b = 0; b < SAMPLE_ADPCM_BLOCKS; b++) {
        uint8_t *blk = &sample_adpcm[b * 16];
        blk[0] = 0x02;
        blk[1] = b == 0 ? 0x04 : b + 1 == SAMPLE_ADPCM_BLOCKS ? 0x01 : 0x00;
        for (uint32_t i = 0; i < 14; i++) blk[2 + i] = i < 7 ? 0x77 : 0x99;
    }
}

void sample_spu_init(void) {
    PSX_SPU_CTRL = 0;
    spu_wait_mode(0);
    PSX_SPU_MAIN_VOL_L = 0x3FFF;
    PSX_SPU_MAIN_VOL_R = 0x3FFF;
    PSX_SPU_CD_VOL_L = 0;
    PSX_SPU_CD_VOL_R = 0;
    PSX_SPU_CTRL = 0xC000;  // on, unmuted
    spu_wait_mode(0xC000);

    sample_build_adpcm();
    PSX_SPU_TRANSFER_CTRL = 0x0004;
    PSX_SPU_TRANSFER_ADDR = SAMPLE_SPU_ADDR >> 3;
    PSX_SPU_CTRL = 0xC020;  // DMA write
    spu_wait_mode(0xC020);
    PSX_DMA_MADR(PSX_DMA_SPU) = (uint32_t)sample_adpcm & 0xFFFFFFu;
    PSX_DMA_BCR(PSX_DMA_SPU) = ((sizeof sample_adpcm / 64u) << 16) | 16u;
    PSX_DMA_CHCR(PSX_DMA_SPU) = 0x01000201u;
    for (uint32_t t = 0; (PSX_DMA_CHCR(PSX_DMA_SPU) & 0x01000000u) && t < 1000000u; t++) {
    }
    PSX_SPU_CTRL = 0xC000;
    spu_wait_mode(0xC000);

    PSX_SPU_VOICE_REG(0, 0x0) = 0x3FFF;  // volume left
    PSX_SPU_VOICE_REG(0, 0x2) = 0x3FFF;  // volume right
    PSX_SPU_VOICE_REG(0, 0x4) = 0x0800;  // pitch: 22050 Hz
    PSX_SPU_VOICE_REG(0, 0x6) = SAMPLE_SPU_ADDR >> 3;
    PSX_SPU_VOICE_REG(0, 0x8) = 0x00FF;  // ADSR: fastest attack, full sustain
    PSX_SPU_VOICE_REG(0, 0xA) = 0x0000;
}

void sample_spu_play(void) {
    PSX_SPU_KEY_ON_LO = 1;
    PSX_SPU_KEY_ON_HI = 0;
}
