/* The BIOS functions guest programs call: vector table, number, C name, signature.
   lib/bios_calls.S makes one stub per entry. */
PSX_BIOS_A(0x3C, bios_putchar_a, void, (int c))
PSX_BIOS_A(0x3E, bios_puts, void, (const char *s))
PSX_BIOS_A(0x3F, bios_printf, int, (const char *fmt, ...))
PSX_BIOS_A(0x44, bios_flush_cache, void, (void))
PSX_BIOS_B(0x3D, bios_putchar, void, (int c))
