// A digital pad on controller port 1 for the SDK tests, from the public serial protocol:
// 0x01 / 0x42 / then id 0x41, 0x5A and two button bytes (active low), each byte but the
// last acknowledged. Port 2 is empty (its bytes read back 0xFF without acknowledge).
#pragma once

#include <cstdint>
#include <deque>

namespace sdk_test {

struct FakePad {
    bool connected = false;
    uint16_t buttons = 0xFFFF;  // active low
    uint16_t ctrl = 0;
    uint32_t step = 0;
    bool ack = false;
    std::deque<uint8_t> rx;

    bool selected_port1() const { return (ctrl & 0x0002u) && !(ctrl & 0x2000u); }

    void write(uint32_t p, uint32_t v) {
        if (p == 0x1F80104Au) {
            bool was = selected_port1();
            ctrl = (uint16_t)v;
            if (v & 0x10u) ack = false;
            if (selected_port1() && !was) step = 0;
            return;
        }
        if (p != 0x1F801040u) return;
        uint8_t out = 0xFF;
        bool acks = false;
        if (connected && selected_port1()) {
            const uint8_t replies[5] = {0xFF, 0x41, 0x5A, (uint8_t)buttons, (uint8_t)(buttons >> 8)};
            bool accepted = (step == 0 && v == 0x01) || (step == 1 && v == 0x42) || step >= 2;
            if (accepted && step < 5) {
                out = replies[step];
                acks = step < 4;
                step++;
            }
        }
        rx.push_back(out);
        ack = acks;
    }

    bool handles(uint32_t p) const { return p >= 0x1F801040u && p <= 0x1F80104Fu; }

    uint32_t read(uint32_t p) {
        if (p == 0x1F801040u) {
            if (rx.empty()) return 0xFF;
            uint8_t b = rx.front();
            rx.pop_front();
            return b;
        }
        if (p == 0x1F801044u) return 0x5u | (rx.empty() ? 0u : 0x2u) | (ack ? 0x200u : 0u);
        if (p == 0x1F80104Au) return ctrl;
        return 0;
    }
};

}  // namespace sdk_test
