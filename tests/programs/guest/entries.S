# The entry table the host reads at the image base (see programs.h).
#include "programs.h"
        .section .rodata.entries, "a"
        .balign 4
        .word   PROG_MAGIC
        .word   __text_start
        .word   __text_end
        .word   __image_end
        .word   crc_main
        .word   alu_main
        .word   gte_main
        .word   loop_main
        .word   add_seven
