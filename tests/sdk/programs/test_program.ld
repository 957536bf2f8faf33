/* Test programs for the code generator: code inside the game text window, results at
   0x80100000, no start-up code (the test sets sp and ra and enters test_main). */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(test_main)

SECTIONS
{
  . = 0x80020000;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.* .rodata1) }
  .data : { *(.data .data.* .sdata .sdata.*) }
  . = ALIGN(4);
  .bss (NOLOAD) : { *(.sbss .sbss.* .bss .bss.* COMMON) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note.*) }
}
