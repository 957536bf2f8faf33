# A tiny BIOS for the generator's BIOS tables: reset code in ROM calls into a kernel copied
# to RAM and jumps to a shell. Not meant to boot anything.
        .set noreorder
        .set noat

        .section .text.rom, "ax"
        .globl rom_reset
        .type rom_reset, @function
rom_reset:
        la      $t0, kernel_main
        jalr    $t0
        nop
        la      $t0, shell_main
        jr      $t0
        nop
        .size rom_reset, . - rom_reset

        .globl rom_helper
        .type rom_helper, @function
rom_helper:
        jr      $ra
        addiu   $v0, $a0, 1
        .size rom_helper, . - rom_helper

        .section .text.kernel, "ax"
        .globl kernel_main
        .type kernel_main, @function
kernel_main:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     kernel_helper
        li      $a0, 5
        lw      $ra, 4($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        nop
        .size kernel_main, . - kernel_main

        .globl kernel_helper
        .type kernel_helper, @function
kernel_helper:
        jr      $ra
        sll     $v0, $a0, 1
        .size kernel_helper, . - kernel_helper

# Exception return: JR k0 with RFE in its delay slot.
        .globl kernel_exc_return
        .type kernel_exc_return, @function
kernel_exc_return:
        jr      $k0
        rfe
        .size kernel_exc_return, . - kernel_exc_return

# Restore-state return: ra comes from the record at a0.
        .globl kernel_restore
        .type kernel_restore, @function
kernel_restore:
        lw      $ra, 0($a0)
        lw      $sp, 4($a0)
        jr      $ra
        move    $v0, $a1
        .size kernel_restore, . - kernel_restore

        .section .rodata.kernel, "a"
        .globl kernel_table
kernel_table:
        .word   kernel_main, kernel_helper

        .section .text.shell, "ax"
        .globl shell_main
        .type shell_main, @function
shell_main:
        jal     shell_sub
        nop
1:      b       1b
        nop
        .size shell_main, . - shell_main

        .globl shell_sub
        .type shell_sub, @function
shell_sub:
        jr      $ra
        nop
        .size shell_sub, . - shell_sub
