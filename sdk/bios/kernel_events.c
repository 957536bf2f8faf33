// Event control blocks: open, close, enable, test, wait, and delivery from the interrupt
// handler or from B(07h).
#include "kernel.h"

// Handles are 0xF1000000 plus the index: 0xF1000003 maps to k_evcbs[3] when k_evcb_count exceeds
// 3; any other upper half, or an index past the count, yields null.
static KernelEvcb *k_event_block(uint32_t event) {
    uint32_t index = event & 0xFFFFu;
    if ((event & 0xFFFF0000u) != 0xF1000000u || index >= k_evcb_count) return 0;
    return &k_evcbs[index];
}

void k_deliver_event(uint32_t class_id, uint32_t spec) {
    for (uint32_t i = 0; i < k_evcb_count; i++) {
        volatile KernelEvcb *ev = &k_evcbs[i];
        // Only enabled blocks match, so a block already ready is skipped until a wait or test
        // consumes it, and a disabled one never fires.
        if (ev->status != EV_ENABLED || ev->class_id != class_id || ev->spec != spec) continue;
        if (ev->mode == EV_MODE_CALL) {
            if (ev->handler) ((void (*)(void))ev->handler)();
        } else if (ev->mode == EV_MODE_READY) {
            ev->status = EV_READY;
        }
    }
}

uint32_t k_open_event(uint32_t class_id, uint32_t spec, uint32_t mode, uint32_t handler) {
    for (uint32_t i = 0; i < k_evcb_count; i++) {
        KernelEvcb *ev = &k_evcbs[i];
        if (ev->status != EV_FREE) continue;
        ev->class_id = class_id;
        ev->spec = spec;
        ev->mode = mode;
        ev->handler = handler;
        // A new block starts disabled and receives no delivery until it is enabled.
        ev->status = EV_DISABLED;
        return 0xF1000000u | i;
    }
    // All k_evcb_count blocks are in use.
    return 0xFFFFFFFFu;
}

uint32_t k_close_event(uint32_t event) {
    KernelEvcb *ev = k_event_block(event);
    if (!ev) return 0;
    ev->status = EV_FREE;
    return 1;
}

// Spins until the event is ready; the interrupt handler makes it so.
uint32_t k_wait_event(uint32_t event) {
    volatile KernelEvcb *ev = k_event_block(event);
    // A free or disabled block could never become ready, so the call returns 0 rather than spin
    // forever.
    if (!ev || ev->status == EV_FREE || ev->status == EV_DISABLED) return 0;
    while (ev->status != EV_READY) {
    }
    // Consuming the readiness re-enables the block so the next delivery can ready it again.
    ev->status = EV_ENABLED;
    return 1;
}

uint32_t k_test_event(uint32_t event) {
    KernelEvcb *ev = k_event_block(event);
    if (!ev || ev->status != EV_READY) return 0;
    ev->status = EV_ENABLED;
    return 1;
}

uint32_t k_enable_event(uint32_t event) {
    KernelEvcb *ev = k_event_block(event);
    if (!ev) return 0;
    // Enabling a ready block drops its pending readiness.
    if (ev->status != EV_FREE) ev->status = EV_ENABLED;
    return 1;
}

uint32_t k_disable_event(uint32_t event) {
    KernelEvcb *ev = k_event_block(event);
    if (!ev) return 0;
    if (ev->status != EV_FREE) ev->status = EV_DISABLED;
    return 1;
}
