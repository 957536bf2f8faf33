// Thread control blocks: OpenThread, CloseThread and ChangeThread (SYSCALL 3, whose switch
// happens in the exception handler).
#include "kernel.h"

uint32_t k_syscall_change_thread(KernelTcb *target);

uint32_t k_open_thread(uint32_t pc, uint32_t sp, uint32_t gp) {
    for (uint32_t i = 0; i < k_tcb_count; i++) {
        KernelTcb *t = &k_tcbs[i];
        if (t->status != TCB_FREE) continue;
        k_memset(t, 0, sizeof *t);
        t->status = TCB_IN_USE;
        t->reg[28] = gp;
        t->reg[29] = sp;
        t->reg[30] = sp;
        t->pc = pc;
        // Popped by RFE on the first switch: interrupts on, GTE usable.
        t->sr = 0x40000404u;
        return 0xFF000000u | i;
    }
    return 0xFFFFFFFFu;
}

static KernelTcb *k_thread_block(uint32_t thread) {
    uint32_t index = thread & 0xFFFFu;
    if ((thread & 0xFFFF0000u) != 0xFF000000u || index >= k_tcb_count) return 0;
    return &k_tcbs[index];
}

uint32_t k_close_thread(uint32_t thread) {
    KernelTcb *t = k_thread_block(thread);
    if (!t) return 0;
    t->status = TCB_FREE;
    return 1;
}

uint32_t k_change_thread(uint32_t thread) {
    KernelTcb *t = k_thread_block(thread);
    if (!t || t->status != TCB_IN_USE) return 0;
    return k_syscall_change_thread(t);
}
