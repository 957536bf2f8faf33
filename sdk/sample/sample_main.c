// Main loop: per frame clear the ordering table, rotate and link the cube, wait for the
// VBlank event, show the finished buffer; the pad steers, X replays the sound.
#include "psx_bios.h"
#include "psx_hw.h"
#include "sample.h"

// At most 6 faces * 2 triangles * 8 words = 96 words per frame are used.
#define SAMPLE_PACKET_WORDS 512u
#define PAD_UP 0x0010u
#define PAD_RIGHT 0x0020u
#define PAD_DOWN 0x0040u
#define PAD_LEFT 0x0080u
#define PAD_CROSS 0x4000u

// One table and packet area per display buffer, picked by frame parity.
static uint32_t sample_ot[2][SAMPLE_OT_LEN];
static uint32_t sample_packets[2][SAMPLE_PACKET_WORDS];
static uint8_t sample_pad1[34], sample_pad2[34];

static uint16_t sample_buttons(void) {
    // A nonzero first byte is treated as no valid data, giving no buttons.
    if (sample_pad1[0] != 0) return 0;
    // Buttons are active low, so nothing pressed reads 0xFFFF and inverts to 0.
    return (uint16_t)~(sample_pad1[2] | (sample_pad1[3] << 8));
}

int main(void) {
    // Must precede sample_gte_init, which writes GTE registers.
    PSX_MTC0(12, PSX_MFC0(12) | 0x40000000u);  // GTE on
    bios_printf("sample: start\n");
    sample_gpu_init();
    sample_gpu_upload_texture();
    sample_gte_init();
    sample_spu_init();

    // Event, pad and counter set-up run with interrupts off.
    bios_enter_critical();
    uint32_t vblank = bios_open_event(0xF2000003u, 0x0002u, 0x2000u, 0);
    bios_enable_event(vblank);
    bios_init_pad(sample_pad1, sizeof sample_pad1, sample_pad2, sizeof sample_pad2);
    bios_start_pad();
    bios_start_rcnt(0xF2000003u);
    bios_exit_critical();
    sample_spu_play();

    uint32_t ax = 0, ay = 0;
    int32_t speed_x = 1, speed_y = 2;
    uint16_t last_buttons = 0;
    for (uint32_t frame = 1;; frame++) {
        // Frame starts at 1, so the first frame draws into buffer 1 at y 240.
        int buf = (int)(frame & 1u);
        sample_ot_clear(sample_ot[buf], SAMPLE_OT_LEN);
        sample_gte_set_rotation(ax, ay);
        sample_cube_build(sample_ot[buf], SAMPLE_OT_LEN, sample_packets[buf], SAMPLE_PACKET_WORDS);
        sample_gpu_set_draw(buf);
        sample_gpu_fill(0x302010u, 0, buf ? 240 : 0, SAMPLE_SCREEN_W, SAMPLE_SCREEN_H);
        sample_ot_draw(sample_ot[buf], SAMPLE_OT_LEN);
        bios_wait_event(vblank);
        // The buffer is shown only after its list was sent and the VBlank event arrived.
        sample_gpu_show(buf);

        uint16_t buttons = sample_buttons();
        if (buttons != last_buttons) {
            bios_printf("pad %04X\n", buttons);
            // Replays only on the press edge, not while X is held.
            if ((buttons & PAD_CROSS) && !(last_buttons & PAD_CROSS)) sample_spu_play();
            last_buttons = buttons;
        }
        if (buttons & PAD_LEFT) speed_y = -2;
        if (buttons & PAD_RIGHT) speed_y = 2;
        if (buttons & PAD_UP) speed_x = -1;
        if (buttons & PAD_DOWN) speed_x = 1;
        // Negative speeds wrap as unsigned adds; sample_sin masks the angle to 0..255.
        ax += (uint32_t)speed_x;
        ay += (uint32_t)speed_y;
        if (frame % 30u == 0) bios_printf("frame %u\n", frame);
    }
}
