# The CPU-bound loop of the benchmark: a0 rounds of xorshift32 on v0, summed into v1; returns
# v0 ^ v1 and stores it at PROG_RESULTS_LOOP. 4 + 9 * a0 + 4 instructions for a0 >= 1.
#include "programs.h"
        .set noreorder
        .set noat

        .text
        .globl loop_main
        .type loop_main, @function
loop_main:
        li      $v0, 0x12345678
        li      $v1, 0x9E3779B9
1:      sll     $t0, $v0, 13
        xor     $v0, $v0, $t0
        srl     $t0, $v0, 17
        xor     $v0, $v0, $t0
        sll     $t0, $v0, 5
        xor     $v0, $v0, $t0
        addiu   $a0, $a0, -1
        bnez    $a0, 1b
        addu    $v1, $v1, $v0
        xor     $v0, $v0, $v1
        lui     $t1, PROG_RESULTS_LOOP >> 16
        jr      $ra
        sw      $v0, (PROG_RESULTS_LOOP & 0xFFFF)($t1)
        .size loop_main, . - loop_main
