// The shell: a short intro (GPU set-up, a cleared screen and a few primitives shown for
// some frames) that returns to the boot code. Its entry is the first word of the shell image.
#include "psx_bios.h"
#include "psx_hw.h"

#define SHELL_FRAMES 30u
#define SHELL_SPIN_LIMIT 2000000u

static void shell_gp0(uint32_t word) {
    for (uint32_t t = 0; !(PSX_GPUSTAT & PSX_GPUSTAT_CMD_READY) && t < 100000u; t++) {
    }
    PSX_GP0 = word;
}

static uint32_t shell_xy(int x, int y) {
    return ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFFu);
}

// Waits for VBlank by polling the interrupt flag (interrupts are off here); gives up after a
// bounded spin so a machine without a running GPU clock still boots.
static void shell_wait_vblank(void) {
    for (uint32_t t = 0; !(PSX_I_STAT & PSX_IRQ_VBLANK) && t < SHELL_SPIN_LIMIT; t++) {
    }
    PSX_I_STAT = ~PSX_IRQ_VBLANK;
}

static void shell_draw(void) {
    shell_gp0(0xE1000400u);                    // draw mode: drawing to the display area allowed
    shell_gp0(0xE3000000u);                    // drawing area 0,0 .. 319,239
    shell_gp0(0xE4000000u | (239u << 10) | 319u);
    shell_gp0(0xE5000000u);                    // drawing offset 0,0
    shell_gp0(0x02101010u);                    // fill the screen dark grey
    shell_gp0(shell_xy(0, 0));
    shell_gp0(shell_xy(320, 240));
    shell_gp0(0x300000FFu);                    // shaded triangle
    shell_gp0(shell_xy(160, 40));
    shell_gp0(0x0000FF00u);
    shell_gp0(shell_xy(60, 200));
    shell_gp0(0x00FF0000u);
    shell_gp0(shell_xy(260, 200));
    shell_gp0(0x28C0C0C0u);                    // flat quad
    shell_gp0(shell_xy(20, 20));
    shell_gp0(shell_xy(60, 20));
    shell_gp0(shell_xy(20, 60));
    shell_gp0(shell_xy(60, 60));
    shell_gp0(0x6000A0FFu);                    // flat rectangle
    shell_gp0(shell_xy(250, 20));
    shell_gp0(shell_xy(50, 30));
}

__attribute__((section(".text.shell_entry"))) int shell_main(void) {
    PSX_GP1 = 0x00000000u;                     // reset
    PSX_GP1 = 0x08000001u;                     // 320x240, NTSC, 15-bit
    PSX_GP1 = 0x06C60260u;                     // horizontal display range
    PSX_GP1 = 0x07040010u;                     // vertical display range
    PSX_GP1 = 0x05000000u;                     // display start 0,0
    shell_draw();
    PSX_GP1 = 0x03000000u;                     // display on
    bios_printf("shell: intro\n");
    for (uint32_t f = 0; f < SHELL_FRAMES; f++) shell_wait_vblank();
    return 0;
}
