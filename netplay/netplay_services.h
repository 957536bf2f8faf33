// What the rest of the program asks of the netplay session layer.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero while a netplay session runs.
int psx_netplay_active(void);
// Services the netplay session (called every 0x10000 guest cycles).
void psx_netplay_pump(void);

#ifdef __cplusplus
}
#endif
