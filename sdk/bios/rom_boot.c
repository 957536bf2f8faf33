// Boot sequence after reset: copy the kernel and the shell from ROM into RAM, start the
// kernel, run the shell intro, then boot the CD.
#include "bios_layout.h"
#include "psx_bios.h"
#include "rom_boot.h"

// The kernel runs from RAM: calls into it from ROM are far calls.
void kernel_init(void) __attribute__((long_call));

static void rom_copy_words(uint32_t dst, uint32_t src, uint32_t bytes) {
    volatile uint32_t *d = (volatile uint32_t *)dst;
    const volatile uint32_t *s = (const volatile uint32_t *)src;
    for (uint32_t i = 0; i < bytes / 4; i++) d[i] = s[i];
}

void bios_main(void) {
    rom_copy_words(BIOS_KERNEL_RAM, BIOS_ROM_BASE + BIOS_KERNEL_ROM_OFFSET, BIOS_KERNEL_WINDOW);
    rom_copy_words(BIOS_SHELL_RAM, BIOS_ROM_BASE + BIOS_SHELL_ROM_OFFSET, BIOS_SHELL_WINDOW);
    kernel_init();
    bios_printf("PSXVesk stand-in BIOS\n");
    int (*shell)(void) = (int (*)(void))BIOS_SHELL_RAM;
    shell();
    rom_boot_cd();
}
