/* The integration test programs as one image inside the game text window: the entry table
   first (the host finds every entry through it), then code, then data. No start-up code: the
   host sets sp and ra and calls an entry. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(crc_main)

SECTIONS
{
  . = 0x80020000;
  .rodata : { KEEP(*(.rodata.entries)) *(.rodata .rodata.* .rodata1) }
  . = ALIGN(16);
  __text_start = .;
  .text : { *(.text .text.*) }
  __text_end = .;
  .data : { *(.data .data.* .sdata .sdata.*) }
  . = ALIGN(4);
  __image_end = .;
  .bss (NOLOAD) : { *(.sbss .sbss.* .bss .bss.* COMMON) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note.*) }
}
