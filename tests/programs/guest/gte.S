# COP2 (GTE) commands: RTPS, NCLIP and AVSZ3 on inputs written with MTC2/CTC2, their outputs
# read back with MFC2/CFC2 into PROG_RESULTS_GTE (layout in programs_gte_test.cpp). Every
# register a command reads is written first; two NOPs separate the last write from the command.
#include "programs.h"
        .set noreorder
        .set noat

#define SET_D(reg, value) li $t1, value; mtc2 $t1, $reg
#define SET_C(reg, value) li $t1, value; ctc2 $t1, $reg
#define GET_D(reg, n) mfc2 $t0, $reg; nop; sw $t0, 4*(n)($t9)
#define GET_C(reg, n) cfc2 $t0, $reg; nop; sw $t0, 4*(n)($t9)
#define COMMAND(insn) nop; nop; .word insn

# RTPS sf=1, NCLIP, AVSZ3.
#define RTPS 0x4A080001
#define NCLIP 0x4A000006
#define AVSZ3 0x4A00002D

        .text
        .globl gte_main
        .type gte_main, @function
gte_main:
        li      $t9, PROG_RESULTS_GTE
        mfc0    $t1, $12                        # COP2 usable
        lui     $t2, 0x4000
        or      $t1, $t1, $t2
        mtc0    $t1, $12
        nop

        # RTPS: (100, 50, 0) with identity rotation, TRZ 0x200, H 0x100, offsets (160, 120),
        # depth cue DQA 0x1000, DQB 0x10000; FIFOs preloaded.
        SET_C(0, 0x1000)
        SET_C(1, 0)
        SET_C(2, 0x1000)
        SET_C(3, 0)
        SET_C(4, 0x1000)
        SET_C(5, 0)
        SET_C(6, 0)
        SET_C(7, 0x200)
        SET_C(24, 0x00A00000)
        SET_C(25, 0x00780000)
        SET_C(26, 0x100)
        SET_C(27, 0x1000)
        SET_C(28, 0x10000)
        SET_D(0, 0x00320064)
        SET_D(1, 0)
        SET_D(17, 1)
        SET_D(18, 2)
        SET_D(19, 3)
        SET_D(12, 0x11)
        SET_D(13, 0x22)
        SET_D(14, 0x33)
        COMMAND(RTPS)
        GET_D(25, 0)                            # MAC1
        GET_D(26, 1)                            # MAC2
        GET_D(27, 2)                            # MAC3
        GET_D(9, 3)                             # IR1
        GET_D(10, 4)                            # IR2
        GET_D(11, 5)                            # IR3
        GET_D(16, 6)                            # SZ0
        GET_D(17, 7)                            # SZ1
        GET_D(18, 8)                            # SZ2
        GET_D(19, 9)                            # SZ3
        GET_D(12, 10)                           # SXY0
        GET_D(13, 11)                           # SXY1
        GET_D(14, 12)                           # SXY2
        GET_D(15, 13)                           # SXYP
        GET_D(24, 14)                           # MAC0
        GET_D(8, 15)                            # IR0
        GET_C(31, 16)                           # FLAG

        # RTPS with H >= 2 * SZ3: the division saturates.
        SET_C(0, 0)
        SET_C(2, 0)
        SET_C(4, 0)
        SET_C(7, 0x800)
        SET_C(24, 0)
        SET_C(25, 0)
        SET_C(26, 0x1000)
        SET_C(27, 1)
        SET_C(28, 0)
        SET_D(0, 0)
        COMMAND(RTPS)
        GET_D(19, 17)                           # SZ3
        GET_D(24, 18)                           # MAC0
        GET_D(8, 19)                            # IR0
        GET_D(14, 20)                           # SXY2
        GET_C(31, 21)                           # FLAG

        # NCLIP counter-clockwise, clockwise, and overflowing.
        SET_D(12, 0)
        SET_D(13, 0x0000000A)
        SET_D(14, 0x000A0000)
        COMMAND(NCLIP)
        GET_D(24, 22)
        GET_C(31, 23)
        SET_D(13, 0x000A0000)
        SET_D(14, 0x0000000A)
        COMMAND(NCLIP)
        GET_D(24, 24)
        GET_C(31, 25)
        SET_D(12, 0x80007FFF)
        SET_D(13, 0x7FFF8000)
        SET_D(14, 0x7FFF7FFF)
        COMMAND(NCLIP)
        GET_D(24, 26)
        GET_C(31, 27)

        # AVSZ3 with ZSF3 0x155 (FLAG preset, cleared by the command), then ZSF3 -1.
        SET_C(29, 0x155)
        SET_D(17, 100)
        SET_D(18, 200)
        SET_D(19, 300)
        SET_C(31, 0x7FFFF000)
        COMMAND(AVSZ3)
        GET_D(24, 28)                           # MAC0
        GET_D(7, 29)                            # OTZ
        GET_C(31, 30)                           # FLAG
        SET_C(29, 0xFFFF)
        COMMAND(AVSZ3)
        GET_D(24, 31)
        GET_D(7, 32)
        GET_C(31, 33)

        li      $t0, 0x600DF00D
        sw      $t0, 4*127($t9)
        jr      $ra
        move    $v0, $zero
        .size gte_main, . - gte_main
