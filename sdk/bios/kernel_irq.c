// Exception handling in C: interrupts (queued handlers, root-counter and VBlank events,
// acknowledgement) and SYSCALL 1/2/3; plus the root-counter calls.
#include "kernel.h"
#include "psx_hw.h"

#define K_INT_PRIORITIES 4u
#define K_RCNT_CLASS 0xF2000000u
#define K_EV_SPEC_INTERRUPT 0x0002u

static KernelIntRp *k_int_queue[K_INT_PRIORITIES];

void k_irq_init(void) {
    for (uint32_t i = 0; i < K_INT_PRIORITIES; i++) k_int_queue[i] = 0;
    PSX_I_MASK = 0;
    PSX_I_STAT = 0;
}

uint32_t k_enq_int_rp(uint32_t priority, KernelIntRp *rp) {
    if (priority >= K_INT_PRIORITIES || !rp) return 0;
    rp->next = k_int_queue[priority];
    k_int_queue[priority] = rp;
    return 1;
}

uint32_t k_deq_int_rp(uint32_t priority, KernelIntRp *rp) {
    if (priority >= K_INT_PRIORITIES) return 0;
    for (KernelIntRp **link = &k_int_queue[priority]; *link; link = &(*link)->next) {
        if (*link == rp) {
            *link = rp->next;
            return 1;
        }
    }
    return 0;
}

static void k_irq_service(void) {
    // Queued handlers first: a verifier returns the sources it owns, its handler takes them.
    for (uint32_t p = 0; p < K_INT_PRIORITIES; p++) {
        for (KernelIntRp *rp = k_int_queue[p]; rp; rp = rp->next) {
            if (!rp->verifier) continue;
            uint32_t owned = rp->verifier();
            if (owned && rp->handler) rp->handler(owned);
        }
    }
    // The kernel owns VBlank and the three timers: acknowledge and deliver their events.
    uint32_t pending = PSX_I_STAT & PSX_I_MASK;
    if (pending & PSX_IRQ_VBLANK) {
        PSX_I_STAT = ~PSX_IRQ_VBLANK;
        k_pad_poll();
        k_deliver_event(K_RCNT_CLASS | 3u, K_EV_SPEC_INTERRUPT);
    }
    for (uint32_t n = 0; n < 3; n++) {
        uint32_t bit = PSX_IRQ_TIMER0 << n;
        if (pending & bit) {
            PSX_I_STAT = ~bit;
            k_deliver_event(K_RCNT_CLASS | n, K_EV_SPEC_INTERRUPT);
        }
    }
}

// Resumes after the SYSCALL; 3 switches the current thread, which the exit path resumes.
static void k_syscall(KernelTcb *tcb) {
    tcb->pc += 4;
    switch (tcb->reg[4]) {
    case 1:  // EnterCriticalSection: the interrupted IEc sits in the pushed IEp bit
        tcb->reg[2] = (tcb->sr >> 2) & 1u;
        tcb->sr &= ~4u;
        break;
    case 2:  // ExitCriticalSection
        tcb->sr |= 0x404u;
        break;
    case 3: {  // ChangeThread, a1 = target TCB
        uint32_t target = tcb->reg[5];
        uint32_t offset = target - (uint32_t)k_tcbs;
        if (offset < k_tcb_count * BIOS_TCB_SIZE && offset % BIOS_TCB_SIZE == 0 &&
            ((KernelTcb *)target)->status == TCB_IN_USE) {
            k_process.current = (KernelTcb *)target;
        } else {
            tcb->reg[2] = 0;
        }
        break;
    }
    default:
        break;
    }
}

void k_exception_dispatch(KernelTcb *tcb) {
    uint32_t code = (tcb->cause >> 2) & 0x1Fu;
    if (code == 0) {
        k_irq_service();
    } else if (code == 8) {
        k_syscall(tcb);
    } else {
        k_printf("bios: exception %u at %08X (cause %08X), halted\n", code, tcb->pc, tcb->cause);
        for (;;) {
        }
    }
}

// Root counters, addressed as 0xF2000000 + n; counter 3 is VBlank.
uint32_t k_set_rcnt(uint32_t counter, uint32_t target, uint32_t mode) {
    uint32_t n = counter & 3u;
    if (n == 3) return 0;
    uint32_t hw = 0x0048u;                   // reset at target, repeat
    if (mode & 0x1000u) hw |= 0x0010u;       // interrupt at target
    if (mode & 0x0001u) hw |= n == 2 ? 0x0200u : 0x0100u;  // other clock source
    PSX_TIMER_MODE(n) = hw;
    PSX_TIMER_TARGET(n) = target & 0xFFFFu;
    return 1;
}

uint32_t k_get_rcnt(uint32_t counter) {
    uint32_t n = counter & 3u;
    return n == 3 ? 0 : PSX_TIMER_VALUE(n) & 0xFFFFu;
}

static uint32_t k_rcnt_irq(uint32_t counter) {
    uint32_t n = counter & 3u;
    return n == 3 ? PSX_IRQ_VBLANK : PSX_IRQ_TIMER0 << n;
}

uint32_t k_start_rcnt(uint32_t counter) {
    PSX_I_MASK |= k_rcnt_irq(counter);
    return 1;
}

uint32_t k_stop_rcnt(uint32_t counter) {
    PSX_I_MASK &= ~k_rcnt_irq(counter);
    return 1;
}

uint32_t k_reset_rcnt(uint32_t counter) {
    uint32_t n = counter & 3u;
    if (n != 3) PSX_TIMER_VALUE(n) = 0;
    return 1;
}
