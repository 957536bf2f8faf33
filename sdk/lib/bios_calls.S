# One stub per BIOS call of psx_bios_calls.h: jump to the table vector with the number in t1.
        .set noreorder
        .text
#define PSX_BIOS_STUB(vec, num, name) \
        .globl name; .type name, @function; .align 2; \
name:   addiu $t2, $zero, vec; jr $t2; addiu $t1, $zero, num; .size name, . - name
#define PSX_BIOS_A(num, name, ret, params) PSX_BIOS_STUB(0xA0, num, name)
#define PSX_BIOS_B(num, name, ret, params) PSX_BIOS_STUB(0xB0, num, name)
#define PSX_BIOS_C(num, name, ret, params) PSX_BIOS_STUB(0xC0, num, name)
#include "psx_bios_calls.h"
