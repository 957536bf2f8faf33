// Kernel internals shared by the kernel's source files (all of them run from the RAM window).
#ifndef PSX_BIOS_KERNEL_H
#define PSX_BIOS_KERNEL_H

#include <stdint.h>
#include "bios_layout.h"

// Thread control block, 192 bytes: status, registers at +8 (r0 slot unused), then the
// resume PC, HI, LO, SR and CAUSE.
typedef struct KernelTcb {
    uint32_t status;  // 0x4000 in use, 0x1000 free
    uint32_t mode;
    uint32_t reg[32];
    uint32_t pc;      // +136
    uint32_t hi;      // +140
    uint32_t lo;      // +144
    uint32_t sr;      // +148
    uint32_t cause;   // +152
    uint32_t unused[9];
} KernelTcb;

// Event control block, 28 bytes.
typedef struct KernelEvcb {
    uint32_t class_id;
    uint32_t status;  // 0 free, 0x1000 disabled, 0x2000 enabled, 0x4000 ready
    uint32_t spec;
    uint32_t mode;    // 0x1000 call the handler, 0x2000 mark ready
    uint32_t handler;
    uint32_t unused[2];
} KernelEvcb;

typedef struct KernelProcess {
    KernelTcb *current;
} KernelProcess;

// Interrupt queue element of SysEnqIntRP.
typedef struct KernelIntRp {
    struct KernelIntRp *next;
    uint32_t (*handler)(uint32_t);
    uint32_t (*verifier)(void);
    uint32_t unused;
} KernelIntRp;

#define TCB_IN_USE 0x4000u
#define TCB_FREE 0x1000u
#define EV_FREE 0u
#define EV_DISABLED 0x1000u
#define EV_ENABLED 0x2000u
#define EV_READY 0x4000u
#define EV_MODE_CALL 0x1000u
#define EV_MODE_READY 0x2000u

// Table of tables at 0x100: pointer and size pairs.
typedef struct KernelTables {
    uint32_t excb, excb_size;  // 0x100
    uint32_t pcb, pcb_size;    // 0x108
    uint32_t tcb, tcb_size;    // 0x110
    uint32_t unused118[2];
    uint32_t evcb, evcb_size;  // 0x120
} KernelTables;

#define KERNEL_TABLES ((volatile KernelTables *)BIOS_TABLE_OF_TABLES)

extern KernelTcb k_tcbs[BIOS_MAX_TCBS];
extern KernelEvcb k_evcbs[BIOS_MAX_EVCBS];
extern KernelProcess k_process;
extern uint32_t k_tcb_count, k_evcb_count;

// Events.
void k_deliver_event(uint32_t class_id, uint32_t spec);
uint32_t k_open_event(uint32_t class_id, uint32_t spec, uint32_t mode, uint32_t handler);
uint32_t k_close_event(uint32_t event);
uint32_t k_wait_event(uint32_t event);
uint32_t k_test_event(uint32_t event);
uint32_t k_enable_event(uint32_t event);
uint32_t k_disable_event(uint32_t event);

// Threads.
uint32_t k_open_thread(uint32_t pc, uint32_t sp, uint32_t gp);
uint32_t k_close_thread(uint32_t thread);
uint32_t k_change_thread(uint32_t thread);  // kernel_entry.S: SYSCALL 3

// Interrupts, root counters, pads.
void k_exception_dispatch(KernelTcb *tcb);
uint32_t k_enq_int_rp(uint32_t priority, KernelIntRp *rp);
uint32_t k_deq_int_rp(uint32_t priority, KernelIntRp *rp);
uint32_t k_set_rcnt(uint32_t counter, uint32_t target, uint32_t mode);
uint32_t k_get_rcnt(uint32_t counter);
uint32_t k_start_rcnt(uint32_t counter);
uint32_t k_stop_rcnt(uint32_t counter);
uint32_t k_reset_rcnt(uint32_t counter);
uint32_t k_init_pad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2);
uint32_t k_start_pad(void);
uint32_t k_stop_pad(void);
void k_pad_poll(void);

// TTY. Every character goes out through B(3Dh) so a watcher of that call sees all output.
int k_putchar(int c);
int k_putchar_a(int c);
int k_puts(const char *s);
int k_printf(const char *fmt, ...);
void k_flush_cache(void);

// Misc.
void *k_memcpy(void *dst, const void *src, uint32_t n);
void *k_memset(void *dst, int c, uint32_t n);
uint32_t k_strlen(const char *s);
int k_strcmp(const char *a, const char *b);
uint32_t k_unimplemented_call(uint32_t vector, uint32_t number);

// Entry points of kernel_entry.S.
void k_exception_entry(void);
void k_return_from_exception(void);
void k_a_dispatch(void);
void k_b_dispatch(void);
void k_c_dispatch(void);
extern const uint32_t k_low_vectors[BIOS_LOW_VECTORS_SIZE / 4];
extern void *const k_a_table[];
extern void *const k_b_table[];
extern void *const k_c_table[];
extern const uint32_t k_a_count, k_b_count, k_c_count;

// Called from the ROM boot code (a far call from KSEG1).
void kernel_init(void);
void kernel_configure(uint32_t tcbs, uint32_t evcbs);

// The kernel's own calls through the B0 vector (kernel_calls.S).
int bios_putchar(int c);

#endif
