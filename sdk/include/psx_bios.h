// Calls into the BIOS kernel through the A0/B0/C0 vectors (function number in t1).
// Programs link lib/bios_calls.S for one global stub per call. Code that is linked into
// several separately placed images (the BIOS parts) defines PSX_BIOS_LOCAL_STUBS instead:
// each translation unit then carries its own local copy of the stubs.
#ifndef PSX_SDK_BIOS_H
#define PSX_SDK_BIOS_H

#include <stdint.h>

#define PSX_BIOS_A(num, name, ret, params) ret name params;
#define PSX_BIOS_B(num, name, ret, params) ret name params;
#define PSX_BIOS_C(num, name, ret, params) ret name params;
#include "psx_bios_calls.h"
#undef PSX_BIOS_A
#undef PSX_BIOS_B
#undef PSX_BIOS_C

// SYSCALL 1 and 2: interrupts off (returns whether they were on) and back on.
int bios_enter_critical(void);
void bios_exit_critical(void);

#ifdef PSX_BIOS_LOCAL_STUBS
#define PSX_BIOS_STR_(x) #x
#define PSX_BIOS_STR(x) PSX_BIOS_STR_(x)
#define PSX_BIOS_STUB_ASM(vec, num, name)                                              \
    ".align 2\n.type " #name ", @function\n" #name ":\n"                               \
    "addiu $t2, $zero, " PSX_BIOS_STR(vec) "\njr $t2\naddiu $t1, $zero, " #num "\n"   \
    ".size " #name ", . - " #name "\n"
#define PSX_BIOS_A(num, name, ret, params) PSX_BIOS_STUB_ASM(0xA0, num, name)
#define PSX_BIOS_B(num, name, ret, params) PSX_BIOS_STUB_ASM(0xB0, num, name)
#define PSX_BIOS_C(num, name, ret, params) PSX_BIOS_STUB_ASM(0xC0, num, name)
__asm__(".pushsection .text.bios_stubs, \"ax\", @progbits\n.set push\n.set noreorder\n"
#include "psx_bios_calls.h"
        ".align 2\n.type bios_enter_critical, @function\nbios_enter_critical:\n"
        "addiu $a0, $zero, 1\nsyscall 0\njr $ra\nnop\n"
        ".size bios_enter_critical, . - bios_enter_critical\n"
        ".align 2\n.type bios_exit_critical, @function\nbios_exit_critical:\n"
        "addiu $a0, $zero, 2\nsyscall 0\njr $ra\nnop\n"
        ".size bios_exit_critical, . - bios_exit_critical\n"
        ".set pop\n.popsection\n");
#undef PSX_BIOS_A
#undef PSX_BIOS_B
#undef PSX_BIOS_C
#endif

#endif
