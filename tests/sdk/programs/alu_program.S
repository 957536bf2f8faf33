# Assembly test program: ALU, shifts, multiply/divide, unaligned and sized loads and stores,
# and branch-delay cases. Each result goes to the word RESULTS + 4*n (see codegen_run_test.cpp,
# which computes the same values on the host). The memory and branch cases are those of the
# integration test programs (alu_cases.inc), here with loaded values read at once.
        .set noreorder
        .set noat

#define STORE(n) sw $t0, 4*(n)($t9)
#define LOAD_DELAY
#include "alu_cases.inc"

        .text
        .globl test_main
        .type test_main, @function
test_main:
        move    $s7, $ra
        lui     $t9, 0x8010                     # RESULTS = 0x80100000
        li      $s0, 0x12345678
        li      $s1, 0xFEDCBA98
        addu    $t0, $s0, $s1
        STORE(0)
        subu    $t0, $s0, $s1
        STORE(1)
        and     $t0, $s0, $s1
        STORE(2)
        or      $t0, $s0, $s1
        STORE(3)
        xor     $t0, $s0, $s1
        STORE(4)
        nor     $t0, $s0, $s1
        STORE(5)
        slt     $t0, $s1, $s0
        STORE(6)
        sltu    $t0, $s1, $s0
        STORE(7)
        slti    $t0, $s1, -5
        STORE(8)
        sltiu   $t0, $s0, -1
        STORE(9)
        addiu   $t0, $s0, -0x1234
        STORE(10)
        andi    $t0, $s1, 0x8001
        STORE(11)
        ori     $t0, $s1, 0x8001
        STORE(12)
        xori    $t0, $s1, 0x8001
        STORE(13)
        sll     $t0, $s1, 7
        STORE(14)
        srl     $t0, $s1, 13
        STORE(15)
        sra     $t0, $s1, 13
        STORE(16)
        li      $t1, 35
        sllv    $t0, $s1, $t1
        STORE(17)
        srlv    $t0, $s1, $t1
        STORE(18)
        srav    $t0, $s1, $t1
        STORE(19)
        mult    $s0, $s1
        mflo    $t0
        STORE(20)
        mfhi    $t0
        STORE(21)
        multu   $s0, $s1
        mflo    $t0
        STORE(22)
        mfhi    $t0
        STORE(23)
        li      $t2, -1000003
        li      $t3, 7
        div     $zero, $t2, $t3
        mflo    $t0
        STORE(24)
        mfhi    $t0
        STORE(25)
        divu    $zero, $s1, $t3
        mflo    $t0
        STORE(26)
        mfhi    $t0
        STORE(27)
        div     $zero, $s0, $zero
        mflo    $t0
        STORE(28)
        mfhi    $t0
        STORE(29)
        div     $zero, $s1, $zero
        mflo    $t0
        STORE(30)
        mfhi    $t0
        STORE(31)
        lui     $t4, 0x8000
        li      $t5, -1
        div     $zero, $t4, $t5
        mflo    $t0
        STORE(32)
        mfhi    $t0
        STORE(33)
        divu    $zero, $s0, $zero
        mflo    $t0
        STORE(34)
        mfhi    $t0
        STORE(35)
        mthi    $s0
        mtlo    $s1
        mfhi    $t0
        STORE(36)
        mflo    $t0
        STORE(37)
        add     $t0, $s0, $s0
        STORE(38)
        addi    $t0, $s1, 0x7FFF
        STORE(39)
        sub     $t0, $s1, $s0
        STORE(40)

        alu_unaligned_loads 41
        alu_unaligned_stores
        alu_sized_loads 50
        alu_delay_slots 57
        alu_linking_branches 62
        la      $t1, add_seven
        jalr    $t1
        li      $a0, 100
        move    $t0, $v0
        STORE(66)
        alu_register_jump 67

        # Coprocessor-2 transfers go through the GTE entry points.
        mtc2    $s0, $5
        mfc2    $t0, $5
        STORE(68)
        ctc2    $s1, $7
        cfc2    $t0, $7
        STORE(69)
        addiu   $a0, $t9, 0x200
        lwc2    $6, 0($a0)
        swc2    $6, 8($a0)
        lw      $t0, 8($a0)
        STORE(70)
        li      $t0, 0x600DF00D
        STORE(127)
        jr      $s7
        nop
        .size test_main, . - test_main

        alu_add_seven

# A word load from an odd address: the alignment test reports it.
        .globl fault_main
        .type fault_main, @function
fault_main:
        lui     $t0, 0x8010
        lw      $t1, 0x201($t0)
        jr      $ra
        nop
        .size fault_main, . - fault_main

# Signed overflow in ADDI: reported with the instruction's address.
        .globl overflow_main
        .type overflow_main, @function
overflow_main:
        lui     $t0, 0x7FFF
        ori     $t0, $t0, 0xFFFF
        addi    $t1, $t0, 1
        jr      $ra
        nop
        .size overflow_main, . - overflow_main

# SYSCALL: the runtime sees the instruction's address in pc; 0 continues after it.
        .globl syscall_main
        .type syscall_main, @function
syscall_main:
        li      $a0, 1
        syscall 0
        addiu   $v0, $zero, 9
        jr      $ra
        nop
        .size syscall_main, . - syscall_main

# A jump to bytes outside every function: the generator found no code there.
        .globl unknown_main
        .type unknown_main, @function
unknown_main:
        j       8f
        nop
        .size unknown_main, . - unknown_main
8:      nop
        nop

# The block whose cycles the test counts by hand: one RAM load, two instructions in its
# shadow, the reader, then a return on the next cache line.
        .balign 16
        .globl cycles_load
        .type cycles_load, @function
cycles_load:
        lw      $t1, 0($a0)
        addiu   $t2, $zero, 1
        addiu   $t3, $zero, 2
        addu    $t4, $t1, $t2
        jr      $ra
        nop
        .size cycles_load, . - cycles_load

# A multiply whose result is read at once: MFLO waits for it.
        .balign 16
        .globl cycles_mult
        .type cycles_mult, @function
cycles_mult:
        addiu   $t0, $zero, 100
        mult    $t0, $t0
        mflo    $t1
        nop
        jr      $ra
        nop
        .size cycles_mult, . - cycles_mult
