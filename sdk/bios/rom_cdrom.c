// CD-ROM drive access by polling the controller's interrupt flags (interrupts stay masked
// during boot): commands with their responses, and 2048-byte data sector reads.
#include "psx_hw.h"
#include "rom_boot.h"

#define CD_TIMEOUT 4000000u
#define CD_INT_DATA 1u
#define CD_INT_COMPLETE 2u
#define CD_INT_ACK 3u
#define CD_INT_ERROR 5u

#define CD_CMD_SETLOC 0x02
#define CD_CMD_READN 0x06
#define CD_CMD_PAUSE 0x09
#define CD_CMD_INIT 0x0A
#define CD_CMD_SETMODE 0x0E

static void cd_ack(void) {
    PSX_CD_INDEX = 1;
    PSX_CD_REG3 = 0x1F;
    PSX_CD_INDEX = 0;
}

// Waits for the next interrupt flag; drains the response FIFO and acknowledges it. 0 on
// timeout.
static uint32_t cd_wait(void) {
    PSX_CD_INDEX = 1;
    uint32_t t = 0, type;
    while ((type = PSX_CD_REG3 & 7u) == 0) {
        if (++t > CD_TIMEOUT) {
            PSX_CD_INDEX = 0;
            return 0;
        }
    }
    while (PSX_CD_INDEX & 0x20u) (void)PSX_CD_REG1;
    if (type != CD_INT_DATA) cd_ack();
    PSX_CD_INDEX = 0;
    return type;
}

// Waits for a command's own response; data interrupts still arriving from an earlier read
// are acknowledged and dropped.
static uint32_t cd_wait_response(void) {
    for (;;) {
        uint32_t type = cd_wait();
        if (type != CD_INT_DATA) return type;
        cd_ack();
    }
}

static int cd_command(uint8_t cmd, const uint8_t *params, uint32_t count) {
    uint32_t t = 0;
    PSX_CD_INDEX = 0;
    while (PSX_CD_INDEX & 0x80u) {
        if (++t > CD_TIMEOUT) return 0;
    }
    PSX_CD_INDEX = 1;
    PSX_CD_REG3 = 0x40;  // empty the parameter FIFO
    PSX_CD_INDEX = 0;
    for (uint32_t i = 0; i < count; i++) PSX_CD_REG2 = params[i];
    PSX_CD_REG1 = cmd;
    return cd_wait_response() == CD_INT_ACK;
}

static uint8_t cd_bcd(uint32_t v) {
    return (uint8_t)(((v / 10) << 4) | (v % 10));
}

int rom_cd_init(void) {
    PSX_CD_INDEX = 1;
    PSX_CD_REG2 = 0x1F;  // all interrupt flags
    cd_ack();
    if (!cd_command(CD_CMD_INIT, 0, 0) || cd_wait_response() != CD_INT_COMPLETE) return 0;
    const uint8_t mode = 0x80;  // double speed, 2048-byte data sectors
    return cd_command(CD_CMD_SETMODE, &mode, 1);
}

int rom_cd_read(uint32_t lba, uint32_t count, uint8_t *dst) {
    uint32_t f = lba + 150;  // two-second lead-in
    uint8_t loc[3] = {cd_bcd(f / 75 / 60), cd_bcd(f / 75 % 60), cd_bcd(f % 75)};
    if (!cd_command(CD_CMD_SETLOC, loc, 3) || !cd_command(CD_CMD_READN, 0, 0)) return 0;
    int ok = 1;
    for (uint32_t s = 0; s < count && ok; s++) {
        if (cd_wait() != CD_INT_DATA) {
            ok = 0;
            break;
        }
        PSX_CD_INDEX = 0;
        PSX_CD_REG3 = 0x80;  // load the sector into the data FIFO
        for (uint32_t i = 0; i < 2048; i++) dst[i] = PSX_CD_REG2;
        dst += 2048;
        cd_ack();
    }
    if (cd_command(CD_CMD_PAUSE, 0, 0)) cd_wait_response();
    return ok;
}
