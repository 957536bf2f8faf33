# ALU, shift, multiply/divide, sized and unaligned load/store and branch-delay cases. Result n
# is the word PROG_RESULTS_ALU + 4*n; the host works out each value from the R3000 rules
# (programs_alu_test.cpp). Loaded values are used one instruction after their load.
#include "programs.h"
        .set noreorder
        .set noat

#define STORE(n) sw $t0, 4*(n)($t9)
#define LOAD_DELAY nop
#include "alu_cases.inc"

        .text
        .globl alu_main
        .type alu_main, @function
alu_main:
        move    $s7, $ra
        li      $t9, PROG_RESULTS_ALU
        li      $s0, 0x12345678                 # a
        li      $s1, 0xFEDCBA98                 # b
        lui     $s2, 0x8000                     # m = 0x80000000
        li      $s3, -1                         # n = 0xFFFFFFFF

        addu    $t0, $s0, $s1
        STORE(0)
        subu    $t0, $s0, $s1
        STORE(1)
        subu    $t0, $s1, $s0
        STORE(2)
        and     $t0, $s0, $s1
        STORE(3)
        or      $t0, $s0, $s1
        STORE(4)
        xor     $t0, $s0, $s1
        STORE(5)
        nor     $t0, $s0, $s1
        STORE(6)
        slt     $t0, $s1, $s0
        STORE(7)
        slt     $t0, $s0, $s1
        STORE(8)
        sltu    $t0, $s1, $s0
        STORE(9)
        sltu    $t0, $s0, $s1
        STORE(10)
        slti    $t0, $s1, -5
        STORE(11)
        slti    $t0, $s3, -1
        STORE(12)
        sltiu   $t0, $s0, -1                    # the immediate sign-extends, then compares unsigned
        STORE(13)
        sltiu   $t0, $s3, -1
        STORE(14)
        addiu   $t0, $s0, -0x1234
        STORE(15)
        andi    $t0, $s1, 0x8001                # logical immediates zero-extend
        STORE(16)
        ori     $t0, $s1, 0x8001
        STORE(17)
        xori    $t0, $s1, 0x8001
        STORE(18)
        lui     $t0, 0x8001
        STORE(19)
        sll     $t0, $s1, 0
        STORE(20)
        sll     $t0, $s1, 31
        STORE(21)
        srl     $t0, $s1, 31
        STORE(22)
        sra     $t0, $s1, 31
        STORE(23)
        sra     $t0, $s0, 4
        STORE(24)
        srl     $t0, $s1, 1
        STORE(25)
        sra     $t0, $s1, 1
        STORE(26)
        li      $t1, 35                         # variable shifts use the low five bits
        sllv    $t0, $s1, $t1
        STORE(27)
        srlv    $t0, $s1, $t1
        STORE(28)
        srav    $t0, $s1, $t1
        STORE(29)
        li      $t1, 0x3F
        srav    $t0, $s2, $t1
        STORE(30)
        li      $t1, 32
        sllv    $t0, $s0, $t1
        STORE(31)

        mult    $s0, $s1
        mflo    $t0
        STORE(32)
        mfhi    $t0
        STORE(33)
        multu   $s0, $s1
        mflo    $t0
        STORE(34)
        mfhi    $t0
        STORE(35)
        mult    $s2, $s2
        mflo    $t0
        STORE(36)
        mfhi    $t0
        STORE(37)
        multu   $s3, $s3
        mflo    $t0
        STORE(38)
        mfhi    $t0
        STORE(39)
        mult    $s3, $s3
        mflo    $t0
        STORE(40)
        mfhi    $t0
        STORE(41)

        li      $t2, -1000003
        li      $t3, 7
        div     $zero, $t2, $t3
        mflo    $t0
        STORE(42)
        mfhi    $t0
        STORE(43)
        divu    $zero, $s1, $t3
        mflo    $t0
        STORE(44)
        mfhi    $t0
        STORE(45)
        div     $zero, $s0, $zero               # by zero, dividend >= 0
        mflo    $t0
        STORE(46)
        mfhi    $t0
        STORE(47)
        div     $zero, $s1, $zero               # by zero, dividend < 0
        mflo    $t0
        STORE(48)
        mfhi    $t0
        STORE(49)
        div     $zero, $s2, $s3                 # 0x80000000 / -1
        mflo    $t0
        STORE(50)
        mfhi    $t0
        STORE(51)
        divu    $zero, $s0, $zero
        mflo    $t0
        STORE(52)
        mfhi    $t0
        STORE(53)
        li      $t2, 7
        li      $t3, -2
        div     $zero, $t2, $t3                 # quotient rounds toward zero
        mflo    $t0
        STORE(54)
        mfhi    $t0
        STORE(55)
        li      $t2, -7
        li      $t3, 2
        div     $zero, $t2, $t3
        mflo    $t0
        STORE(56)
        mfhi    $t0
        STORE(57)
        mthi    $s0
        mtlo    $s1
        mfhi    $t0
        STORE(58)
        mflo    $t0
        STORE(59)

        alu_unaligned_loads 60
        lwl     $t0, 6($a0)                     # unaligned word at +3
        lwr     $t0, 3($a0)
        nop
        STORE(69)
        alu_unaligned_stores
        alu_sized_loads 70
        alu_delay_slots 77
        li      $t0, 0
        blez    $zero, 5f                       # 0 <= 0: taken
        nop
        li      $t0, 1
5:      STORE(82)
        li      $t0, 0
        bgtz    $zero, 6f                       # 0 > 0: not taken
        nop
        li      $t0, 1
6:      STORE(83)
        li      $t0, 0
        bltz    $s3, 7f                         # -1 < 0: taken
        nop
        li      $t0, 1
7:      STORE(84)
        li      $t0, 0
        bgez    $zero, 8f                       # 0 >= 0: taken
        nop
        li      $t0, 1
8:      STORE(85)
        alu_linking_branches 86
        la      $t1, add_seven_t7
        jalr    $t7, $t1                        # link into another register
        li      $a0, 100
11:     la      $t1, 11b
        xor     $t0, $t7, $t1
        STORE(90)
        move    $t0, $v0
        STORE(91)
        alu_register_jump 92

        li      $t0, 0x600DF00D
        STORE(127)
        move    $v0, $zero
        jr      $s7
        nop
        .size alu_main, . - alu_main

        alu_add_seven

        .globl add_seven_t7
        .type add_seven_t7, @function
add_seven_t7:
        jr      $t7
        addiu   $v0, $a0, 7
        .size add_seven_t7, . - add_seven_t7
