/* The sample stands in for the game: read-only data and data from 0x80010000, code from
   0x80012324 (the game's text span ends at 0x8002F960), BSS after the code. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

__psx_stack_top = 0x801FFF00;

PHDRS
{
  image PT_LOAD;
  bss PT_LOAD;
}

SECTIONS
{
  .rodata 0x80010000 : { *(.rodata .rodata.* .rodata1) } :image
  .data : { *(.data .data.* .sdata .sdata.*) } :image
  ASSERT(. <= 0x80012324, "sample data reaches the code start")
  .text 0x80012324 : {
    KEEP(*(.text.start))
    *(.text .text.*)
  } :image
  ASSERT(_start == 0x80012324, "entry must be the first code word")
  ASSERT(. <= 0x8002F960, "sample code leaves the game text span")
  . = ALIGN(4);
  __bss_start = .;
  .bss (NOLOAD) : { *(.sbss .sbss.* .bss .bss.* COMMON) } :bss
  . = ALIGN(4);
  __bss_end = .;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note.*) }
}
