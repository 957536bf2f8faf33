# Kernel entry points that need exact register control: the low vector block copied to 0x80,
# the A0/B0/C0 dispatchers, the exception entry and exit, and the SYSCALL wrappers.
#include "bios_layout.h"
        .set noreorder
        .set noat

# The 0x50 bytes copied to RAM 0x80 at reset: the exception vector (LUI/ADDIU k0 + JR) and the
# three call vectors (LUI/ADDIU t0 + JR t0 + NOP), each at its 16-byte slot.
        .section .rodata.k_low_vectors, "a"
        .align 2
        .globl k_low_vectors
        .type k_low_vectors, @object
k_low_vectors:
        lui     $k0, %hi(k_exception_entry)     # 0x80
        addiu   $k0, $k0, %lo(k_exception_entry)
        jr      $k0
        nop
        .word   0, 0, 0, 0                      # 0x90
        lui     $t0, %hi(k_a_dispatch)          # 0xA0
        addiu   $t0, $t0, %lo(k_a_dispatch)
        jr      $t0
        nop
        lui     $t0, %hi(k_b_dispatch)          # 0xB0
        addiu   $t0, $t0, %lo(k_b_dispatch)
        jr      $t0
        nop
        lui     $t0, %hi(k_c_dispatch)          # 0xC0
        addiu   $t0, $t0, %lo(k_c_dispatch)
        jr      $t0
        nop
        .size k_low_vectors, . - k_low_vectors

        .text

# Call dispatch: t1 is the function number; a null or out-of-range entry reports the call.
.macro CALL_DISPATCH name, table, count, vector
        .globl \name
        .type \name, @function
        .align 2
\name:
        lui     $t0, %hi(\count)
        lw      $t0, %lo(\count)($t0)
        nop
        sltu    $t0, $t1, $t0
        beqz    $t0, 1f
        sll     $t0, $t1, 2
        lui     $t2, %hi(\table)
        addu    $t2, $t2, $t0
        lw      $t2, %lo(\table)($t2)
        nop
        beqz    $t2, 1f
        nop
        jr      $t2
        nop
1:      addiu   $a0, $zero, \vector
        j       k_unimplemented_call
        move    $a1, $t1
        .size \name, . - \name
.endm

        CALL_DISPATCH k_a_dispatch, k_a_table, k_a_count, 0xA0
        CALL_DISPATCH k_b_dispatch, k_b_table, k_b_count, 0xB0
        CALL_DISPATCH k_c_dispatch, k_c_table, k_c_count, 0xC0

#define TCB_REG(n) (8 + 4 * (n))
#define TCB_PC 136
#define TCB_HI 140
#define TCB_LO 144
#define TCB_SR 148
#define TCB_CAUSE 152

# Exception entry (the vector at 0x80 jumps here with k0 = this address): save the
# interrupted context into the current TCB, handle the exception on the kernel stack, then
# resume whichever thread is current afterwards.
        .globl k_exception_entry
        .type k_exception_entry, @function
        .align 2
k_exception_entry:
        lw      $k0, 0x108($zero)
        nop
        lw      $k0, 0($k0)
        nop
        sw      $1, TCB_REG(1)($k0)
        sw      $2, TCB_REG(2)($k0)
        sw      $3, TCB_REG(3)($k0)
        sw      $4, TCB_REG(4)($k0)
        sw      $5, TCB_REG(5)($k0)
        sw      $6, TCB_REG(6)($k0)
        sw      $7, TCB_REG(7)($k0)
        sw      $8, TCB_REG(8)($k0)
        sw      $9, TCB_REG(9)($k0)
        sw      $10, TCB_REG(10)($k0)
        sw      $11, TCB_REG(11)($k0)
        sw      $12, TCB_REG(12)($k0)
        sw      $13, TCB_REG(13)($k0)
        sw      $14, TCB_REG(14)($k0)
        sw      $15, TCB_REG(15)($k0)
        sw      $16, TCB_REG(16)($k0)
        sw      $17, TCB_REG(17)($k0)
        sw      $18, TCB_REG(18)($k0)
        sw      $19, TCB_REG(19)($k0)
        sw      $20, TCB_REG(20)($k0)
        sw      $21, TCB_REG(21)($k0)
        sw      $22, TCB_REG(22)($k0)
        sw      $23, TCB_REG(23)($k0)
        sw      $24, TCB_REG(24)($k0)
        sw      $25, TCB_REG(25)($k0)
        sw      $27, TCB_REG(27)($k0)
        sw      $28, TCB_REG(28)($k0)
        sw      $29, TCB_REG(29)($k0)
        sw      $30, TCB_REG(30)($k0)
        sw      $31, TCB_REG(31)($k0)
        mfhi    $v0
        mflo    $v1
        sw      $v0, TCB_HI($k0)
        sw      $v1, TCB_LO($k0)
        mfc0    $v0, $12
        mfc0    $v1, $13
        sw      $v0, TCB_SR($k0)
        sw      $v1, TCB_CAUSE($k0)
        mfc0    $v0, $14
        nop
        sw      $v0, TCB_PC($k0)
        lui     $sp, %hi(BIOS_LOW_RAM_END - 16)
        addiu   $sp, $sp, %lo(BIOS_LOW_RAM_END - 16)
        jal     k_exception_dispatch
        move    $a0, $k0
        j       k_resume_current
        nop
        .size k_exception_entry, . - k_exception_entry

# Resume the current thread from its TCB: registers, HI/LO and SR, then JR k0 with RFE in
# the delay slot. Also B(17h) ReturnFromException.
        .globl k_resume_current
        .type k_resume_current, @function
        .align 2
k_resume_current:
        lw      $k0, 0x108($zero)
        nop
        lw      $k0, 0($k0)
        nop
        lw      $v0, TCB_HI($k0)
        lw      $v1, TCB_LO($k0)
        mthi    $v0
        mtlo    $v1
        lw      $v0, TCB_SR($k0)
        nop
        mtc0    $v0, $12
        lw      $1, TCB_REG(1)($k0)
        lw      $2, TCB_REG(2)($k0)
        lw      $3, TCB_REG(3)($k0)
        lw      $4, TCB_REG(4)($k0)
        lw      $5, TCB_REG(5)($k0)
        lw      $6, TCB_REG(6)($k0)
        lw      $7, TCB_REG(7)($k0)
        lw      $8, TCB_REG(8)($k0)
        lw      $9, TCB_REG(9)($k0)
        lw      $10, TCB_REG(10)($k0)
        lw      $11, TCB_REG(11)($k0)
        lw      $12, TCB_REG(12)($k0)
        lw      $13, TCB_REG(13)($k0)
        lw      $14, TCB_REG(14)($k0)
        lw      $15, TCB_REG(15)($k0)
        lw      $16, TCB_REG(16)($k0)
        lw      $17, TCB_REG(17)($k0)
        lw      $18, TCB_REG(18)($k0)
        lw      $19, TCB_REG(19)($k0)
        lw      $20, TCB_REG(20)($k0)
        lw      $21, TCB_REG(21)($k0)
        lw      $22, TCB_REG(22)($k0)
        lw      $23, TCB_REG(23)($k0)
        lw      $24, TCB_REG(24)($k0)
        lw      $25, TCB_REG(25)($k0)
        lw      $27, TCB_REG(27)($k0)
        lw      $28, TCB_REG(28)($k0)
        lw      $29, TCB_REG(29)($k0)
        lw      $30, TCB_REG(30)($k0)
        lw      $31, TCB_REG(31)($k0)
        lw      $k0, TCB_PC($k0)
        nop
        jr      $k0
        rfe
        .size k_resume_current, . - k_resume_current

        .globl k_return_from_exception
        .type k_return_from_exception, @function
        .align 2
k_return_from_exception:
        j       k_resume_current
        nop
        .size k_return_from_exception, . - k_return_from_exception

# SYSCALL 3 with a1 = target TCB; v0 = 1 is what the thread sees when it runs again.
        .globl k_syscall_change_thread
        .type k_syscall_change_thread, @function
        .align 2
k_syscall_change_thread:
        move    $a1, $a0
        addiu   $a0, $zero, 3
        addiu   $v0, $zero, 1
        syscall 0
        jr      $ra
        nop
        .size k_syscall_change_thread, . - k_syscall_change_thread
