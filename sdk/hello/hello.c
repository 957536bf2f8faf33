// Smallest guest program: prints one line through the BIOS and returns its exit code.
#include "psx_bios.h"

int main(void) {
    bios_puts("hello");
    return 0;
}
