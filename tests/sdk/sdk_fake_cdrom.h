// A CD-ROM controller for the SDK tests, written from the public register description:
// index port, parameter and response FIFOs, interrupt flags 1-5 acknowledged one at a time,
// the data FIFO loaded by the request register. Serves 2048-byte user data of a raw Mode 2
// Form 1 image (or no disc: every command then fails with INT5).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace sdk_test {

// Commands go in through write to port 1 at index 0 and queue interrupts in irqs. The response
// buffer holds a copy of the front interrupt's bytes and is refilled by load_front whenever the
// front changes. Acknowledging an INT1 queues the next sector while reading is on, so only one
// data interrupt is pending at a time.
struct FakeCdrom {
    std::vector<uint8_t> image;  // raw 2352-byte sectors; empty = no disc
    uint32_t index = 0;
    std::deque<uint8_t> params;
    struct Irq {
        uint8_t type;
        std::vector<uint8_t> response;
        int32_t sector;  // INT1: the sector it delivers
    };
    std::deque<Irq> irqs;
    // response is drained byte by byte through port 1; data holds the requested sector's 2048 user
    // bytes, with data_pos as the read cursor.
    std::vector<uint8_t> response, data;
    size_t data_pos = 0;
    // loc is a sector index set by command 0x02; read_next is the next sector that command 0x06
    // delivers.
    uint32_t loc = 0, read_next = 0;
    bool reading = false;
    // Each sector copied into data, in request order, for the tests to check.
    std::vector<uint32_t> sectors_read;
    uint32_t commands = 0;

    // For example, 0x59 gives 5 * 10 + 9 = 59.
    static uint32_t from_bcd(uint8_t v) { return (v >> 4) * 10 + (v & 15); }
    // A partial sector at the end of the image is not counted.
    uint32_t sector_count() const { return (uint32_t)(image.size() / 2352); }

    void push(uint8_t type, int32_t sector = -1) { irqs.push_back({type, {0x02}, sector}); }

    void load_front() {
        response.clear();
        if (!irqs.empty()) response = irqs.front().response;
    }

    // When an interrupt is already pending, new ones queue behind it and the visible response is
    // left as it is. With no disc, every command gets INT5 with 0x11 0x80.
    void command(uint8_t cmd) {
        commands++;
        bool had = !irqs.empty();
        if (image.empty()) {
            irqs.push_back({5, {0x11, 0x80}, -1});
        } else {
            switch (cmd) {
            case 0x01: push(3); break;
            case 0x0A: reading = false; push(3); push(2); break;
            case 0x0E: push(3); break;
            case 0x02:
                if (params.size() >= 3) {
                    // Minutes, seconds and frames become a frame count with the 150-frame lead-in
                    // removed. For example, 00 02 00 gives (0 * 60 + 2) * 75 = 150, which is
                    // sector 0. Earlier times are clamped to 0.
                    uint32_t f = (from_bcd(params[0]) * 60 + from_bcd(params[1])) * 75 + from_bcd(params[2]);
                    loc = f >= 150 ? f - 150 : 0;
                }
                push(3);
                break;
            case 0x06:
                push(3);
                reading = true;
                read_next = loc;
                queue_sector();
                break;
            case 0x09: reading = false; push(3); push(2); break;
            default: irqs.push_back({5, {0x03, 0x40}, -1}); break;
            }
        }
        params.clear();
        if (!had) load_front();
    }

    // Past the last sector, the read ends with INT5 (0x03 0x04) and reading is switched off.
    void queue_sector() {
        if (!reading) return;
        if (read_next >= sector_count()) {
            irqs.push_back({5, {0x03, 0x04}, -1});
            reading = false;
            return;
        }
        irqs.push_back({1, {0x22}, (int32_t)read_next++});
    }

    void ack() {
        if (irqs.empty()) return;
        bool data_irq = irqs.front().type == 1;
        irqs.pop_front();
        if (data_irq) queue_sector();
        load_front();
    }

    uint32_t read(uint32_t port) {
        switch (port) {
        case 0:
            // Bits 0-1 hold the index, 0x08 means the parameter FIFO is empty, 0x10 is always set,
            // 0x20 means a response is waiting and 0x40 means data is waiting.
            return index | (params.empty() ? 0x08u : 0u) | 0x10u | (response.empty() ? 0u : 0x20u) |
                   (data_pos < data.size() ? 0x40u : 0u);
        case 1: {
            if (response.empty()) return 0;
            uint8_t b = response.front();
            response.erase(response.begin());
            return b;
        }
        case 2: return data_pos < data.size() ? data[data_pos++] : 0;
        // Any other port is the interrupt flag register: the upper three bits are set, and the low
        // bits hold the front interrupt's type, or 0 when none is pending.
        default: return 0xE0u | (irqs.empty() ? 0u : irqs.front().type);
        }
    }

    void write(uint32_t port, uint8_t v) {
        if (port == 0) {
            index = v & 3u;
            return;
        }
        if (index == 0) {
            if (port == 1) command(v);
            else if (port == 2) params.push_back(v);
            else if (port == 3 && (v & 0x80u) && !irqs.empty() && irqs.front().type == 1) {
                int32_t s = irqs.front().sector;
                // Skips the first 24 bytes of the raw sector (sync, header and subheader) to reach
                // the Form 1 user data.
                data.assign(image.begin() + s * 2352 + 24, image.begin() + s * 2352 + 24 + 2048);
                data_pos = 0;
                sectors_read.push_back((uint32_t)s);
            }
        } else if (index == 1 && port == 3) {
            // 0x40 clears the parameter FIFO; any of the low three bits acknowledges only the
            // front interrupt.
            if (v & 0x40u) params.clear();
            if (v & 0x07u) ack();
        }
    }
};

}  // namespace sdk_test
