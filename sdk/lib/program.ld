/* Default layout of a PS-X EXE guest program in KSEG0 RAM: text, read-only data and data in
   one loadable image from 0x80010000, then BSS, stack at the top of the 2 MiB RAM. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

__psx_stack_top = 0x801FFF00;

SECTIONS
{
  . = 0x80010000;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.* .rodata1) }
  .data : { *(.data .data.* .sdata .sdata.*) }
  . = ALIGN(4);
  __bss_start = .;
  .bss (NOLOAD) : { *(.sbss .sbss.* .bss .bss.* COMMON) }
  . = ALIGN(4);
  __bss_end = .;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note.*) }
}
