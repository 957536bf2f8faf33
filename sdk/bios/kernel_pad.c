// Controller polling at VBlank once StartPad has run: each port's reply lands in the
// buffer given to InitPad (byte 0: 0 = pad present, 0xFF = none; byte 1: id; then data).
#include "kernel.h"
#include "psx_hw.h"

#define K_PAD_TIMEOUT 2000u

static uint8_t *k_pad_buf[2];
static uint32_t k_pad_size[2];
static uint32_t k_pad_running;

// A port with a null buffer or size 0 is skipped here and by every poll; the others read 0xFF, no
// pad, until the first poll.
uint32_t k_init_pad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2) {
    k_pad_buf[0] = buf1;
    k_pad_size[0] = size1;
    k_pad_buf[1] = buf2;
    k_pad_size[1] = size2;
    for (uint32_t p = 0; p < 2; p++) {
        if (k_pad_buf[p] && k_pad_size[p]) k_pad_buf[p][0] = 0xFF;
    }
    return 1;
}

uint32_t k_start_pad(void) {
    k_pad_running = 1;
    // Unmasking VBlank lets the interrupt service call k_pad_poll on every VBlank.
    PSX_I_MASK |= PSX_IRQ_VBLANK;
    return 1;
}

uint32_t k_stop_pad(void) {
    // VBlank stays unmasked; polls just return early.
    k_pad_running = 0;
    return 1;
}

// One byte each way; waits for the pad's acknowledge unless this is the last byte.
static int k_pad_exchange(uint8_t out, uint8_t *in, int want_ack) {
    PSX_JOY_DATA = out;
    uint32_t t = 0;
    while (!(PSX_JOY_STAT & 2u)) {
        // The timeout counts loop turns, so a missing pad fails the exchange instead of hanging
        // the interrupt service.
        if (++t > K_PAD_TIMEOUT) return 0;
    }
    *in = PSX_JOY_DATA;
    if (!want_ack) return 1;
    t = 0;
    while (!(PSX_I_STAT & PSX_IRQ_PAD) && !(PSX_JOY_STAT & 0x200u)) {
        if (++t > K_PAD_TIMEOUT) return 0;
    }
    PSX_I_STAT = ~PSX_IRQ_PAD;
    PSX_JOY_CTRL = PSX_JOY_CTRL | 0x10u;
    return 1;
}

static void k_pad_read_port(uint32_t port) {
    uint8_t *buf = k_pad_buf[port];
    uint32_t size = k_pad_size[port];
    if (!buf || !size) return;
    uint8_t reply[2 + 32];
    uint32_t got = 0;
    uint8_t b;
    // Port 1 adds bit 13: 0x1003 becomes 0x3003.
    PSX_JOY_CTRL = (uint16_t)(0x1003u | (port << 13));
    for (volatile int d = 0; d < 40; d++) {
    }
    if (k_pad_exchange(0x01, &b, 1) && k_pad_exchange(0x42, &reply[0], 1) &&
        k_pad_exchange(0x00, &b, 1) && b == 0x5A) {
        uint32_t words = reply[0] & 0xFu;
        // The id's low nibble counts halfwords: 0x41 gives 2 data bytes, and 0 means 32.
        uint32_t bytes = words ? words * 2 : 32;
        got = 1;
        for (uint32_t i = 0; i < bytes; i++) {
            if (!k_pad_exchange(0x00, &reply[1 + i], i + 1 < bytes)) {
                got = 0;
                break;
            }
        }
        // got then counts the id byte plus the data bytes.
        if (got) got = 1 + bytes;
    }
    PSX_JOY_CTRL = 0;
    if (!got) {
        buf[0] = 0xFF;
        return;
    }
    buf[0] = 0;
    // buf[0] takes the status, so at most size - 1 reply bytes fit: size 4 keeps the id and two
    // data bytes.
    for (uint32_t i = 0; i < got && i + 1 < size; i++) buf[1 + i] = reply[i];
}

void k_pad_poll(void) {
    if (!k_pad_running) return;
    PSX_JOY_MODE = 0x000D;
    PSX_JOY_BAUD = 0x0088;
    k_pad_read_port(0);
    k_pad_read_port(1);
}
