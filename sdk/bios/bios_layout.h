// Fixed layout of the stand-in BIOS in ROM and in low RAM; the runtime's built-in constants
// assume exactly these numbers, so they never move.
#ifndef PSX_BIOS_LAYOUT_H
#define PSX_BIOS_LAYOUT_H

#define BIOS_ROM_BASE 0xBFC00000u
#define BIOS_ROM_SIZE 0x80000u

// Kernel: code and read-only data copied from ROM into the RAM window at reset.
#define BIOS_KERNEL_ROM_OFFSET 0x1E4D4u
#define BIOS_KERNEL_RAM 0x80000500u
#define BIOS_KERNEL_WINDOW 0x46A0u

// Shell: copied from ROM to RAM and called once before the CD boot.
#define BIOS_SHELL_ROM_OFFSET 0xA500u
#define BIOS_SHELL_RAM 0x80030000u
#define BIOS_SHELL_WINDOW 0x13D44u

// Low RAM.
#define BIOS_LOW_VECTORS 0x80000080u   // exception vector, then the A0/B0/C0 call vectors
#define BIOS_LOW_VECTORS_SIZE 0x50u
#define BIOS_TABLE_OF_TABLES 0x80000100u
#define BIOS_KERNEL_BSS 0x80006000u    // kernel variables, TCBs, EvCBs
#define BIOS_BOOT_BSS 0x8000A000u      // variables of the ROM boot code
#define BIOS_LOW_RAM_END 0x80010000u   // kernel exception stack grows down from here
#define BIOS_BOOT_STACK 0x801FFF00u

// Kernel record sizes as the PS1 kernel lays them out.
#define BIOS_TCB_SIZE 192u
#define BIOS_EVCB_SIZE 28u
#define BIOS_MAX_TCBS 8u
#define BIOS_MAX_EVCBS 32u
#define BIOS_DEFAULT_TCBS 4u
#define BIOS_DEFAULT_EVCBS 16u

#endif
