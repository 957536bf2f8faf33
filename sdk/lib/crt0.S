# Program start-up: clear BSS, set the stack, call main, then spin if it returns.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
        .type _start, @function
_start:
        la      $t0, __bss_start
        la      $t1, __bss_end
1:      sltu    $t2, $t0, $t1
        beqz    $t2, 2f
        nop
        sw      $zero, 0($t0)
        b       1b
        addiu   $t0, $t0, 4
2:      la      $sp, __psx_stack_top
        jal     main
        nop
3:      b       3b
        nop
        .size _start, . - _start
