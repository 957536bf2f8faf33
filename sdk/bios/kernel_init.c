// Kernel set-up: the low vectors, the table of tables, thread and event tables, and the
// A0/B0/C0 function tables the dispatchers of kernel_entry.S index.
#include "kernel.h"
#include "psx_bios.h"
#include "psx_hw.h"

KernelTcb k_tcbs[BIOS_MAX_TCBS];
KernelEvcb k_evcbs[BIOS_MAX_EVCBS];
KernelProcess k_process;
uint32_t k_tcb_count, k_evcb_count;

void *const k_a_table[0x50] = {
    [0x17] = k_strcmp,
    [0x1B] = k_strlen,
    [0x2A] = k_memcpy,
    [0x2B] = k_memset,
    [0x3C] = k_putchar_a,
    [0x3E] = k_puts,
    [0x3F] = k_printf,
    [0x44] = k_flush_cache,
};
const uint32_t k_a_count = sizeof k_a_table / sizeof k_a_table[0];

void *const k_b_table[0x40] = {
    [0x02] = k_set_rcnt,
    [0x03] = k_get_rcnt,
    [0x04] = k_start_rcnt,
    [0x05] = k_stop_rcnt,
    [0x06] = k_reset_rcnt,
    [0x07] = k_deliver_event,
    [0x08] = k_open_event,
    [0x09] = k_close_event,
    [0x0A] = k_wait_event,
    [0x0B] = k_test_event,
    [0x0C] = k_enable_event,
    [0x0D] = k_disable_event,
    [0x0E] = k_open_thread,
    [0x0F] = k_close_thread,
    [0x10] = k_change_thread,
    [0x12] = k_init_pad,
    [0x13] = k_start_pad,
    [0x14] = k_stop_pad,
    [0x17] = k_return_from_exception,
    [0x3D] = k_putchar,
    [0x3F] = k_puts,
};
const uint32_t k_b_count = sizeof k_b_table / sizeof k_b_table[0];

void *const k_c_table[0x08] = {
    [0x02] = k_enq_int_rp,
    [0x03] = k_deq_int_rp,
};
const uint32_t k_c_count = sizeof k_c_table / sizeof k_c_table[0];

uint32_t k_unimplemented_call(uint32_t vector, uint32_t number) {
    k_printf("bios: unimplemented call %c(%02Xh)\n", 'A' + (int)((vector - 0xA0) >> 4), number);
    return 0;
}

// Thread 0 is the boot thread; it is current from the start so the exception entry always
// has a TCB to save into.
void kernel_configure(uint32_t tcbs, uint32_t evcbs) {
    if (tcbs < 1) tcbs = 1;
    if (tcbs > BIOS_MAX_TCBS) tcbs = BIOS_MAX_TCBS;
    if (evcbs < 1) evcbs = 1;
    if (evcbs > BIOS_MAX_EVCBS) evcbs = BIOS_MAX_EVCBS;
    KernelTcb *current = k_process.current;
    uint32_t keep = current ? (uint32_t)(current - k_tcbs) : 0;
    k_tcb_count = tcbs;
    k_evcb_count = evcbs;
    for (uint32_t i = 0; i < BIOS_MAX_TCBS; i++) {
        if (current && i == keep) continue;
        k_memset(&k_tcbs[i], 0, sizeof k_tcbs[i]);
        k_tcbs[i].status = TCB_FREE;
    }
    if (!current || keep >= tcbs) {
        k_memset(&k_tcbs[0], 0, sizeof k_tcbs[0]);
        keep = 0;
    }
    k_tcbs[keep].status = TCB_IN_USE;
    k_process.current = &k_tcbs[keep];
    k_memset(k_evcbs, 0, sizeof k_evcbs);

    volatile KernelTables *t = KERNEL_TABLES;
    t->pcb = (uint32_t)&k_process;
    t->pcb_size = sizeof k_process;
    t->tcb = (uint32_t)k_tcbs;
    t->tcb_size = tcbs * BIOS_TCB_SIZE;
    t->evcb = (uint32_t)k_evcbs;
    t->evcb_size = evcbs * BIOS_EVCB_SIZE;
}

void k_irq_init(void);

void kernel_init(void) {
    volatile uint32_t *low = (volatile uint32_t *)BIOS_LOW_VECTORS;
    for (uint32_t i = 0; i < BIOS_LOW_VECTORS_SIZE / 4; i++) low[i] = k_low_vectors[i];
    k_process.current = 0;
    kernel_configure(BIOS_DEFAULT_TCBS, BIOS_DEFAULT_EVCBS);
    k_irq_init();
    // RAM vector from now on (BEV off), GTE usable, interrupts masked until a program
    // leaves its critical section.
    PSX_MTC0(12, 0x40000400u);
}
