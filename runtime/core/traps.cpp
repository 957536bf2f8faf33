// Stands in for the trap handlers: only the common fatal path is here so far.
#include "runtime/core/traps.h"

#include <stdio.h>

#include "debug/fatal.h"

extern "C" void trap_crash(const char* text) {
  if (!text) text = "(no reason)";
  if (FILE* f = fopen("psx_crash.txt", "w")) {
    fprintf(f, "%s\n", text);
    fclose(f);
  }
  psx_fatal_halt(text);
}
