// Interpreter dispatch, run loop and hand-over for code without valid generated code.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Re-bases the interpreter's interrupt-poll bookkeeping (after a state load).
void dirty_ram_irq_ambient_resync_after_restore(void);

#ifdef __cplusplus
}
#endif
