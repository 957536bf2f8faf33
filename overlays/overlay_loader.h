// Overlay loader services the machine core uses.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxOverlayFlushFn)(void);
// Optional hook called first by every guest write.
extern PsxOverlayFlushFn g_overlay_flush_pending_cycles;
// Weight added to the bus's g_shadow_mmio_hits on every I/O-window access.
extern uint32_t g_shadow_mmio_watch;

// Non-zero while a shadow comparison of native against interpreted code runs.
int psx_overlay_shadow_diff_active(void);

// Told before a CD-ROM DMA overwrites RAM, and after one completed into RAM.
void overlay_capture_before_dma(uint32_t address, uint32_t bytes);
void overlay_capture_on_dma(uint32_t address, uint32_t bytes, const uint8_t* host);

// A watched page was written: advances the loader's code-write generation.
void overlay_loader_note_code_write(void);
// Marks active native candidates whose code contains the write as self-modifying.
int overlay_loader_active_write_check(uint32_t addr, uint32_t size);
// After a RAM restore: the loader re-validates its candidates.
void overlay_loader_resync_validation_after_restore(void);

struct CPUState;
// 1 when a natively compiled overlay module ran the function at this exact entry (ctx pc as
// the module left it); 0 when no module covers the address.
int32_t overlay_loader_dispatch(struct CPUState* ctx, uint32_t address);
// 1 when a native overlay module ran the call to target; 0 otherwise.
int32_t overlay_loader_call_native(struct CPUState* ctx, uint32_t target);
// 1 only while loading is active and the address is an exact module entry.
int32_t overlay_loader_is_candidate(uint32_t address);

// Overlay fingerprint log (PSX_OVERLAY_FP_LOG).
typedef struct OverlayRegsSnapshot {
  uint32_t gpr[32];
  uint32_t hi;
  uint32_t lo;
} OverlayRegsSnapshot;
int32_t overlay_fp_enabled(void);
void overlay_regs_snap(OverlayRegsSnapshot* snapshot, const struct CPUState* ctx);
void overlay_fp_log(uint32_t address, const OverlayRegsSnapshot* snapshot,
                    const struct CPUState* ctx, int32_t handled);

// Escape fix-ups: before every long jump out of an exception level (with the level's setjmp
// epoch), and after every scheduler escape lands.
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
// Non-zero when a guest thread switch must not happen now (native overlay code on the stack).
int overlay_loader_shadow_native_thread_switch_bail(void);

#ifdef __cplusplus
}
#endif
