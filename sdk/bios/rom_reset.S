# ROM entry at 0xBFC00000: memory control, low RAM cleared, boot stack, then the C boot code.
# Also the boot-time exception vector at 0xBFC00180 and the jump into a loaded program.
#include "bios_layout.h"
        .set noreorder
        .set noat

        .section .text.reset, "ax"
        .globl _reset
        .type _reset, @function
_reset:
        lui     $t0, 0x0040             # SR: BEV on, interrupts off
        mtc0    $t0, $12
        mtc0    $zero, $13
        lui     $t0, 0x1F80             # memory control: bases, then access delays
        lui     $t1, 0x1F00
        sw      $t1, 0x1000($t0)
        lui     $t1, 0x1F80
        ori     $t1, $t1, 0x2000
        sw      $t1, 0x1004($t0)
        lui     $t1, 0x0013
        ori     $t1, $t1, 0x243F
        sw      $t1, 0x1008($t0)        # expansion 1
        sw      $t1, 0x1010($t0)        # BIOS ROM
        ori     $t1, $zero, 0x3022
        sw      $t1, 0x100C($t0)        # expansion 3
        lui     $t1, 0x2009
        ori     $t1, $t1, 0x31E1
        sw      $t1, 0x1014($t0)        # SPU
        lui     $t1, 0x0002
        ori     $t1, $t1, 0x0843
        sw      $t1, 0x1018($t0)        # CD-ROM
        lui     $t1, 0x0007
        ori     $t1, $t1, 0x0777
        sw      $t1, 0x101C($t0)        # expansion 2
        lui     $t1, 0x0003
        ori     $t1, $t1, 0x1125
        sw      $t1, 0x1020($t0)        # common delay
        ori     $t1, $zero, 0x0B88
        sw      $t1, 0x1060($t0)        # RAM size: 2 MiB
        lui     $t0, 0x8000             # clear the kernel's low 64 KiB of RAM
        lui     $t1, %hi(BIOS_LOW_RAM_END)
        addiu   $t1, $t1, %lo(BIOS_LOW_RAM_END)
1:      sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        bne     $t0, $t1, 1b
        nop
        lui     $sp, %hi(BIOS_BOOT_STACK)
        addiu   $sp, $sp, %lo(BIOS_BOOT_STACK)
        move    $fp, $sp
        j       bios_main
        nop
        .size _reset, . - _reset

# Exceptions while BEV is set happen only before the kernel is up: stop here.
        .section .text.bev, "ax"
        .globl rom_bev_exception
        .type rom_bev_exception, @function
rom_bev_exception:
1:      b       1b
        nop
        .size rom_bev_exception, . - rom_bev_exception

        .text
# rom_exec(pc, sp, gp): enter a loaded program with its stack and gp.
        .globl rom_exec
        .type rom_exec, @function
        .align 2
rom_exec:
        move    $sp, $a1
        move    $fp, $a1
        move    $gp, $a2
        move    $t0, $a0
        move    $a0, $zero
        move    $a1, $zero
        jr      $t0
        move    $ra, $zero
        .size rom_exec, . - rom_exec
