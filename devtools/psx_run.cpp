// Headless machine runner.
#include <stdio.h>

#include "platform/platform.h"

int main() {
  char cpu[256];
  psx_platform_cpu_brand(cpu, sizeof cpu);
  printf("psxvesk: headless runner on %s\n", cpu);
  return 0;
}
