# One global stub per BIOS call of psx_bios_calls.h: jump to the table vector with the
# number in t1; plus the SYSCALL 1/2 critical-section calls.
        .set noreorder
        .text
#define PSX_BIOS_STUB(vec, num, name) \
        .globl name; .type name, @function; .align 2; \
name:   addiu $t2, $zero, vec; jr $t2; addiu $t1, $zero, num; .size name, . - name
#define PSX_BIOS_A(num, name, ret, params) PSX_BIOS_STUB(0xA0, num, name)
#define PSX_BIOS_B(num, name, ret, params) PSX_BIOS_STUB(0xB0, num, name)
#define PSX_BIOS_C(num, name, ret, params) PSX_BIOS_STUB(0xC0, num, name)
#include "psx_bios_calls.h"

        .globl bios_enter_critical; .type bios_enter_critical, @function; .align 2
bios_enter_critical:
        addiu   $a0, $zero, 1
        syscall 0
        jr      $ra
        nop
        .size bios_enter_critical, . - bios_enter_critical

        .globl bios_exit_critical; .type bios_exit_critical, @function; .align 2
bios_exit_critical:
        addiu   $a0, $zero, 2
        syscall 0
        jr      $ra
        nop
        .size bios_exit_critical, . - bios_exit_critical
