/* A tiny BIOS image in the stand-in BIOS's layout: ROM code at 0xBFC00000, the shell run at
   0x80030000 from ROM offset 0xA500, the kernel run at 0x80000500 from ROM offset 0x1E4D4. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(rom_reset)

SECTIONS
{
  .rom 0xBFC00000 : { *(.text.rom) }
  .shell 0x80030000 : AT(0xBFC0A500) { *(.text.shell) }
  .kernel 0x80000500 : AT(0xBFC1E4D4) { *(.text.kernel) }
  .kernel.rodata : AT(LOADADDR(.kernel) + SIZEOF(.kernel)) { *(.rodata.kernel) }
  .tail 0xBFC7FFFC : AT(0xBFC7FFFC) { LONG(0x534F4942) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note.*) }
}
