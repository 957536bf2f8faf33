// Traps and fatal guest faults.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Writes text and a newline to "psx_crash.txt" in the working directory (skipped when it
// cannot be opened), then halts through the program-wide fatal path.
[[noreturn]] void trap_crash(const char* text);

#ifdef __cplusplus
}
#endif
