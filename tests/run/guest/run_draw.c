/* Sets up a 320x240 15-bit display at VRAM (0,0) through GP1, then draws shapes at known
   places in known colours: some through the GP0 port, some through a DMA 2 linked list.
   The host checks them in the display PNG (see run_draw.h). Dithering stays off. */
#include <stdint.h>

#include "psx_bios.h"
#include "psx_hw.h"
#include "run_draw.h"

static void gp0(uint32_t word)
{
  for (uint32_t t = 0; !(PSX_GPUSTAT & PSX_GPUSTAT_CMD_READY) && t < 100000u; t++) {
  }
  PSX_GP0 = word;
}

static uint32_t xy(uint32_t x, uint32_t y) { return (y << 16) | x; }

/* The list: an empty node first (as an ordering table has), then three primitives. */
static uint32_t list[32] __attribute__((aligned(4)));

static uint32_t link_node(uint32_t at, uint32_t words, uint32_t next)
{
  list[at] = (words << 24) | (next == 0 ? 0xFFFFFFu : ((uint32_t)&list[next] & 0xFFFFFFu));
  return at + 1;
}

static void build_list(void)
{
  link_node(0, 0, 1);
  /* 1..3: flat rectangle */
  link_node(1, 3, 5);
  list[2] = 0x60000000u | DRAW_DMA_RECT_COLOUR;
  list[3] = xy(DRAW_DMA_RECT_X, DRAW_DMA_RECT_Y);
  list[4] = xy(DRAW_DMA_RECT_W, DRAW_DMA_RECT_H);
  /* 5..9: flat quad */
  link_node(5, 5, 11);
  list[6] = 0x28000000u | DRAW_DMA_QUAD_COLOUR;
  list[7] = xy(DRAW_DMA_QUAD_X0, DRAW_DMA_QUAD_Y0);
  list[8] = xy(DRAW_DMA_QUAD_X1, DRAW_DMA_QUAD_Y0);
  list[9] = xy(DRAW_DMA_QUAD_X0, DRAW_DMA_QUAD_Y1);
  list[10] = xy(DRAW_DMA_QUAD_X1, DRAW_DMA_QUAD_Y1);
  /* 11..14: flat triangle, the last node */
  link_node(11, 4, 0);
  list[12] = 0x20000000u | DRAW_DMA_TRI_COLOUR;
  list[13] = xy(DRAW_DMA_TRI_X0, DRAW_DMA_TRI_Y0);
  list[14] = xy(DRAW_DMA_TRI_X1, DRAW_DMA_TRI_Y0);
  list[15] = xy(DRAW_DMA_TRI_X0, DRAW_DMA_TRI_Y1);
}

int main(void)
{
  PSX_GP1 = 0x00000000u;  /* reset */
  PSX_GP1 = 0x08000001u;  /* 320x240, NTSC, 15-bit */
  PSX_GP1 = 0x06C60260u;  /* horizontal display range */
  PSX_GP1 = 0x07040010u;  /* vertical display range */
  PSX_GP1 = 0x05000000u;  /* display start 0,0 */
  gp0(0xE1000400u);       /* drawing to the display area allowed, no dither */
  gp0(0xE3000000u);       /* drawing area 0,0 .. 319,239 */
  gp0(0xE4000000u | (239u << 10) | 319u);
  gp0(0xE5000000u);       /* drawing offset 0,0 */
  gp0(0xE6000000u);
  PSX_GP1 = 0x03000000u;  /* display on */

  gp0(0x02000000u | DRAW_BG_COLOUR);
  gp0(xy(0, 0));
  gp0(xy(320, 240));

  gp0(0x60000000u | DRAW_RECT_COLOUR);
  gp0(xy(DRAW_RECT_X, DRAW_RECT_Y));
  gp0(xy(DRAW_RECT_W, DRAW_RECT_H));

  gp0(0x02000000u | DRAW_FILL_COLOUR);
  gp0(xy(DRAW_FILL_X, DRAW_FILL_Y));
  gp0(xy(DRAW_FILL_W, DRAW_FILL_H));

  gp0(0x20000000u | DRAW_TRI_COLOUR);
  gp0(xy(DRAW_TRI_X0, DRAW_TRI_Y0));
  gp0(xy(DRAW_TRI_X1, DRAW_TRI_Y0));
  gp0(xy(DRAW_TRI_X0, DRAW_TRI_Y1));

  gp0(0x30000000u | DRAW_SHADE_C0);
  gp0(xy(DRAW_SHADE_X0, DRAW_SHADE_Y0));
  gp0(DRAW_SHADE_C1);
  gp0(xy(DRAW_SHADE_X1, DRAW_SHADE_Y0));
  gp0(DRAW_SHADE_C2);
  gp0(xy(DRAW_SHADE_X0, DRAW_SHADE_Y1));

  build_list();
  /* The list is plain memory: its stores must land before the DMA start below. */
  __asm__ volatile("" ::: "memory");
  PSX_DMA_DPCR |= 8u << (4 * PSX_DMA_GPU);
  PSX_GP1 = 0x04000002u;  /* DMA direction CPU to GP0 */
  PSX_DMA_MADR(PSX_DMA_GPU) = (uint32_t)&list[0] & 0xFFFFFFu;
  PSX_DMA_BCR(PSX_DMA_GPU) = 0;
  PSX_DMA_CHCR(PSX_DMA_GPU) = 0x01000401u;  /* linked list, from RAM, start */
  for (uint32_t t = 0; (PSX_DMA_CHCR(PSX_DMA_GPU) & 0x01000000u) && t < 1000000u; t++) {
  }
  bios_printf("draw: dma %s\n", (PSX_DMA_CHCR(PSX_DMA_GPU) & 0x01000000u) ? "busy" : "done");
  bios_puts("draw: done");
  return 0;
}
