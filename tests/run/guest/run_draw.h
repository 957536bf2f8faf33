/* What run_draw.c draws, shared with the host test: GP0 colour words are 0x00BBGGRR. Every
   colour channel is 0xF8 or a multiple of 8, so it survives the 5-bit VRAM exactly. */
#ifndef PSX_RUN_DRAW_H
#define PSX_RUN_DRAW_H

#define DRAW_BG_COLOUR 0x604020u /* R 0x20, G 0x40, B 0x60 */

/* Through the GP0 port. */
#define DRAW_RECT_COLOUR 0x0000F8u /* red flat rectangle, x 16..63, y 16..47 */
#define DRAW_RECT_X 16u
#define DRAW_RECT_Y 16u
#define DRAW_RECT_W 48u
#define DRAW_RECT_H 32u
#define DRAW_FILL_COLOUR 0x00F8F8u /* yellow fill, x 80..111, y 16..47 */
#define DRAW_FILL_X 80u
#define DRAW_FILL_Y 16u
#define DRAW_FILL_W 32u
#define DRAW_FILL_H 32u
#define DRAW_TRI_COLOUR 0x00F800u /* green flat right triangle, right angle at (128,16) */
#define DRAW_TRI_X0 128u
#define DRAW_TRI_X1 192u
#define DRAW_TRI_Y0 16u
#define DRAW_TRI_Y1 80u
#define DRAW_SHADE_C0 0x0000F8u /* shaded triangle: red at (208,16), */
#define DRAW_SHADE_C1 0x00F800u /* green at (304,16), */
#define DRAW_SHADE_C2 0xF80000u /* blue at (208,112) */
#define DRAW_SHADE_X0 208u
#define DRAW_SHADE_X1 304u
#define DRAW_SHADE_Y0 16u
#define DRAW_SHADE_Y1 112u

/* Through the DMA 2 linked list. */
#define DRAW_DMA_RECT_COLOUR 0xF80000u /* blue flat rectangle, x 16..63, y 128..159 */
#define DRAW_DMA_RECT_X 16u
#define DRAW_DMA_RECT_Y 128u
#define DRAW_DMA_RECT_W 48u
#define DRAW_DMA_RECT_H 32u
#define DRAW_DMA_QUAD_COLOUR 0xF800F8u /* magenta flat quad, x 96..159, y 128..191 */
#define DRAW_DMA_QUAD_X0 96u
#define DRAW_DMA_QUAD_X1 160u
#define DRAW_DMA_QUAD_Y0 128u
#define DRAW_DMA_QUAD_Y1 192u
#define DRAW_DMA_TRI_COLOUR 0xF8F8F8u /* white flat right triangle, right angle at (192,128) */
#define DRAW_DMA_TRI_X0 192u
#define DRAW_DMA_TRI_X1 256u
#define DRAW_DMA_TRI_Y0 128u
#define DRAW_DMA_TRI_Y1 192u

#endif
