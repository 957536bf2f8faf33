// Stands in for the netplay session layer: no session ever runs.
#include "netplay/netplay_services.h"

extern "C" int psx_netplay_active(void) { return 0; }

extern "C" void psx_netplay_pump(void) {}
