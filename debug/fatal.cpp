#include "debug/fatal.h"

#include <stdio.h>
#include <stdlib.h>

namespace {
char s_fatal_reason[512];
}

extern "C" void psx_fatal_halt(const char* message) {
  if (!message) message = "(no reason)";
  if (s_fatal_reason[0] == '\0') snprintf(s_fatal_reason, sizeof s_fatal_reason, "%s", message);
  fflush(stdout);
  fprintf(stderr, "FATAL: %s\n", message);
  fflush(stderr);
  exit(1);
}
