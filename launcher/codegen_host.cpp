// Stands in for the codegen host until the launcher core is built: no SDK project is found.
#include "launcher/codegen_host.h"

#include <stdio.h>
#include <stdlib.h>

extern "C" int psxvesk_codegen_host_apply(VeskLauncherCGameInfo*, const CodegenHostConfig*) {
  return 0;
}

extern "C" void psxvesk_codegen_host_relaunch_or_exit(const char*) {
  fprintf(stderr, "psxvesk-codegen: relaunch is not available in this build\n");
  exit(1);
}

extern "C" int psxvesk_codegen_host_forward_if_built(const CodegenHostConfig*, int, char**) {
  return 0;
}
