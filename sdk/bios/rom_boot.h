// ROM boot code shared between its source files.
#ifndef PSX_BIOS_ROM_BOOT_H
#define PSX_BIOS_ROM_BOOT_H

#include <stdint.h>

void bios_main(void) __attribute__((noreturn));
void rom_boot_cd(void) __attribute__((noreturn));
void rom_exec(uint32_t pc, uint32_t sp, uint32_t gp) __attribute__((noreturn));

// CD-ROM drive access (rom_cdrom.c): 1 on success, 0 on any error or timeout.
int rom_cd_init(void);
int rom_cd_read(uint32_t lba, uint32_t count, uint8_t *dst);

#endif
