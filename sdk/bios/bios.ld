/* Stand-in BIOS image: 512 KiB of ROM at 0xBFC00000 holding the reset/boot code, the shell
   (run at RAM 0x30000) and the kernel (run at RAM 0x500). Each part's objects are placed by
   their file-name prefix: rom_, shell_, kernel_. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)

MEMORY
{
  rom_boot   (rx)  : ORIGIN = 0xBFC00000, LENGTH = 0xA500
  rom_shell  (rx)  : ORIGIN = 0xBFC0A500, LENGTH = 0x13D44
  rom_kernel (rx)  : ORIGIN = 0xBFC1E4D4, LENGTH = 0x46A0
  rom_tail   (r)   : ORIGIN = 0xBFC7FFF0, LENGTH = 0x10
  ram_kernel (rwx) : ORIGIN = 0x80000500, LENGTH = 0x46A0
  ram_kbss   (rw)  : ORIGIN = 0x80006000, LENGTH = 0x4000
  ram_bbss   (rw)  : ORIGIN = 0x8000A000, LENGTH = 0x4000
  ram_shell  (rwx) : ORIGIN = 0x80030000, LENGTH = 0x13D44
}

PHDRS
{
  rom PT_LOAD;
  shell PT_LOAD;
  kernel PT_LOAD;
  tail PT_LOAD;
  kbss PT_LOAD;
  bbss PT_LOAD;
}

SECTIONS
{
  .rom : {
    KEEP(*(.text.reset))
    . = 0x180;
    KEEP(*(.text.bev))
    */rom_*.o(.text .text.*)
  } > rom_boot :rom
  .rom.rodata : {
    */rom_*.o(EXCLUDE_FILE(*/rom_tail*.o) .rodata EXCLUDE_FILE(*/rom_tail*.o) .rodata.*)
    . = ALIGN(4);
  } > rom_boot :rom

  .shell : {
    KEEP(*(.text.shell_entry))
    */shell_*.o(.text .text.*)
    . = ALIGN(16);
  } > ram_shell AT > rom_shell :shell
  .shell.rodata : AT(LOADADDR(.shell) + SIZEOF(.shell)) {
    */shell_*.o(.rodata .rodata.* .data .data.*)
    . = ALIGN(4);
  } > ram_shell :shell
  ASSERT(LOADADDR(.shell.rodata) + SIZEOF(.shell.rodata) <= 0xBFC0A500 + 0x13D44, "shell larger than its window")

  .kernel : {
    */kernel_*.o(.text .text.*)
    . = ALIGN(16);
  } > ram_kernel AT > rom_kernel :kernel
  .kernel.rodata : AT(LOADADDR(.kernel) + SIZEOF(.kernel)) {
    */kernel_*.o(.rodata .rodata.* .data .data.*)
    . = ALIGN(4);
  } > ram_kernel :kernel
  ASSERT(SIZEOF(.kernel) + SIZEOF(.kernel.rodata) <= 0x46A0, "kernel larger than its RAM window")

  /* Last 16 bytes of the ROM: an identification string that also fixes the image size. */
  .romtail : { KEEP(*(.rodata.rom_tail)) } > rom_tail :tail

  .kbss (NOLOAD) : { */kernel_*.o(.bss .bss.* .sbss .sbss.* COMMON) } > ram_kbss :kbss
  .bbss (NOLOAD) : { */rom_*.o(.bss .bss.* .sbss .sbss.* COMMON) } > ram_bbss :bbss

  /* ROM code cannot keep initialised writable data. */
  .rom_data_check (NOLOAD) : { */rom_*.o(.data .data.* .sdata .sdata.*) } > ram_bbss :bbss
  ASSERT(SIZEOF(.rom_data_check) == 0, "ROM boot code has initialised writable data")
  /* The shell keeps no variables: nothing clears RAM for it. */
  .shell_bss_check (NOLOAD) : { */shell_*.o(.bss .bss.* .sbss .sbss.* COMMON) } > ram_bbss :bbss
  ASSERT(SIZEOF(.shell_bss_check) == 0, "the shell has variables")
  ASSERT(ADDR(.shell) == 0x80030000, "shell entry must be at 0x80030000")

  __kernel_size = SIZEOF(.kernel) + SIZEOF(.kernel.rodata);
  __shell_size = SIZEOF(.shell) + SIZEOF(.shell.rodata);

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note.*) }
}
