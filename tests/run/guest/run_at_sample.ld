/* A side-loaded program placed over the sample's own text: its _start sits where the sample's
   _start is (0x80012324), an address the generated game code has a function for. Only the text
   guard (RAM bytes against the sample's image) keeps that function from running in its place. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

__psx_stack_top = 0x801FFF00;

SECTIONS
{
  .text 0x80012324 : {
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
