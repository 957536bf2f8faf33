// Program-wide fatal path.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Records the reason, prints "FATAL: <message>" to standard error and exits with status 1.
[[noreturn]] void psx_fatal_halt(const char* message);

#ifdef __cplusplus
}
#endif
