// The sample program: a rotating GTE-transformed cube drawn through a DMA ordering table,
// with a texture, a VBlank event, pad input, an SPU voice and TTY lines.
#ifndef PSX_SAMPLE_H
#define PSX_SAMPLE_H

#include <stdint.h>

#define SAMPLE_OT_LEN 256u
#define SAMPLE_SCREEN_W 320
#define SAMPLE_SCREEN_H 240

// Texture page and CLUT positions in VRAM.
#define SAMPLE_TEX_X 640
#define SAMPLE_TEX_Y 0
#define SAMPLE_CLUT_X 0
#define SAMPLE_CLUT_Y 480

// sample_gpu.c
void sample_gpu_init(void);
void sample_gpu_upload_texture(void);
void sample_ot_clear(uint32_t *ot, uint32_t len);
void sample_ot_draw(uint32_t *ot, uint32_t len);
void sample_gpu_fill(uint32_t rgb, int x, int y, int w, int h);
void sample_gpu_set_draw(int buffer);  // drawing area and offset of buffer 0 (y 0) or 1 (y 240)
void sample_gpu_show(int buffer);

// sample_gte.c: the cube, transformed and linked into the ordering table.
void sample_gte_init(void);
void sample_gte_set_rotation(uint32_t angle_x, uint32_t angle_y);
uint32_t sample_cube_build(uint32_t *ot, uint32_t ot_len, uint32_t *packets, uint32_t packet_words);
int32_t sample_sin(uint32_t angle);  // 256 steps per turn, 4.12 fixed point
int32_t sample_cos(uint32_t angle);

// sample_spu.c
void sample_spu_init(void);
void sample_spu_play(void);

void *memcpy(void *dst, const void *src, uint32_t n);
void *memset(void *dst, int c, uint32_t n);

#endif
