#include "debug/fatal.h"

#include <stdio.h>
#include <stdlib.h>

#include "debug/diag.h"

namespace {
char s_fatal_reason[512];
}

extern "C" void psx_fatal_halt(const char* message) {
  if (!message) message = "(no reason)";
  if (s_fatal_reason[0] == '\0') {
    // Recorded first, so a fatal halt from inside the dump does not dump again.
    snprintf(s_fatal_reason, sizeof s_fatal_reason, "%s", message);
    psx_crash_trace_dump(message);
  }
  fflush(stdout);
  fprintf(stderr, "FATAL: %s\n", message);
  fflush(stderr);
  exit(1);
}
