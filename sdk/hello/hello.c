// Smallest guest program: prints one line through the BIOS; crt0 spins once main returns.
#include "psx_bios.h"

int main(void) {
    bios_puts("hello");
    return 0;
}
