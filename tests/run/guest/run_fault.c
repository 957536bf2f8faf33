/* Prints one line, then calls into BIOS ROM padding, where nothing has code: a fatal guest
   fault for the runner (no generated function there, and ROM is never interpreted). */
#include "psx_bios.h"

int main(void)
{
  bios_puts("fault: calling 0xBFC7FF00");
  ((void (*)(void))0xBFC7FF00u)();
  bios_puts("fault: returned");
  return 0;
}
