// Stands in for the code generator's output (BIOS and game units) until the SDK generates it:
// a few hand-written functions in the generated shape, and the tables padded to the layouts the
// runtime reads.
#include <stdint.h>

#include "runtime/core/cycles.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/generated_tables.h"

namespace {

// Register masks of psx_cyc_step: bit n for register n named in the rs or rt field.

// Generated-function epilogue: leave the batch nesting, flushing at the outermost level.
inline void fn_exit() {
  if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}

inline void block_end(CPUState* ctx, uint32_t next_pc) {
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, next_pc);
}

// JR ra: the dispatcher continues at the return address.
inline void jr_ra(CPUState* ctx) {
  const uint32_t target = ctx->gpr[31];
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, target);
  ctx->pc = target;
}

}  // namespace

extern "C" {

// ---- BIOS unit ----

int g_psx_cps_mode;
__attribute__((constructor)) void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }

// Reset vector: jumps to the kernel entry at 0x540.
void bios_fn_1FC00000(CPUState* ctx) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x1FC00000u;
  ctx->pc = 0;
  psx_cyc_step(ctx, 0x100);     // lui t0, 0x8000
  ctx->gpr[8] = 0x80000000u;
  psx_cyc_step(ctx, 0x100);     // ori t0, t0, 0x540
  ctx->gpr[8] |= 0x540u;
  psx_cyc_step(ctx, 0x101);     // jr t0
  psx_cyc_step(ctx, 0x1);       // nop
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, ctx->gpr[8]);
  ctx->pc = ctx->gpr[8];
  fn_exit();
}

// Kernel body 0x540..0x6F8 (in RAM): v0 = a0 + 1, then a resume point at 0x548: v1 = v0 << 4;
// jr ra.
void bios_fn_00000540(CPUState* ctx) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x540u;
  const uint32_t label = ctx->pc;
  ctx->pc = 0;
  if ((label & 0x1FFFFFFFu) == 0x548u) goto L_548;
  psx_cyc_step(ctx, 0x14);      // addiu v0, a0, 1
  ctx->gpr[2] = ctx->gpr[4] + 1u;
  psx_cyc_step(ctx, 0x1);       // nop
  block_end(ctx, 0x80000548u);
L_548:
  psx_cyc_step(ctx, 0x4);       // sll v1, v0, 4
  ctx->gpr[3] = ctx->gpr[2] << 4;
  psx_cyc_step(ctx, 0x80000001u);  // jr ra
  psx_cyc_step(ctx, 0x1);          // nop
  jr_ra(ctx);
  fn_exit();
}

void bios_fn_00000540_cont_00000548(CPUState* ctx) {
  ctx->pc = 0xA0000548u;
  bios_fn_00000540(ctx);
}

// Kernel body 0x27A0..0x2830, holding two of the patch ranges: v0 = a0 + 0x27A0; jr ra.
void bios_fn_000027A0(CPUState* ctx) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x27A0u;
  ctx->pc = 0;
  psx_cyc_step(ctx, 0x14);      // addiu v0, a0, 0x27A0
  ctx->gpr[2] = ctx->gpr[4] + 0x27A0u;
  psx_cyc_step(ctx, 0x80000001u);  // jr ra
  psx_cyc_step(ctx, 0x1);          // nop
  jr_ra(ctx);
  fn_exit();
}

// Shell entry in ROM (0x1FC0A500, run at 0x80030000): returns at once.
void bios_fn_1FC0A500(CPUState* ctx) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x1FC0A500u;
  ctx->pc = 0;
  psx_cyc_step(ctx, 0x80000001u);  // jr ra
  psx_cyc_step(ctx, 0x1);          // nop
  jr_ra(ctx);
  fn_exit();
}

#define PSX_PAD_ROW {0xFFFFFFFFu, 0u, nullptr},
#define PSX_PAD_10 PSX_PAD_ROW PSX_PAD_ROW PSX_PAD_ROW PSX_PAD_ROW PSX_PAD_ROW \
                   PSX_PAD_ROW PSX_PAD_ROW PSX_PAD_ROW PSX_PAD_ROW PSX_PAD_ROW
#define PSX_PAD_100 PSX_PAD_10 PSX_PAD_10 PSX_PAD_10 PSX_PAD_10 PSX_PAD_10 \
                    PSX_PAD_10 PSX_PAD_10 PSX_PAD_10 PSX_PAD_10 PSX_PAD_10
#define PSX_PAD_1000 PSX_PAD_100 PSX_PAD_100 PSX_PAD_100 PSX_PAD_100 PSX_PAD_100 \
                     PSX_PAD_100 PSX_PAD_100 PSX_PAD_100 PSX_PAD_100 PSX_PAD_100

// Five real rows, then rows above every physical address (never found) up to 3990.
extern constexpr PsxBiosDispatchEntry dispatch_table[PSX_BIOS_DISPATCH_ROWS] = {
    {0x00000540u, 0u, bios_fn_00000540},
    {0x00000548u, 0u, bios_fn_00000540_cont_00000548},
    {0x000027A0u, 0u, bios_fn_000027A0},
    {0x1FC00000u, 0u, bios_fn_1FC00000},
    {0x1FC0A500u, 0u, bios_fn_1FC0A500},
    PSX_PAD_1000 PSX_PAD_1000 PSX_PAD_1000
    PSX_PAD_100 PSX_PAD_100 PSX_PAD_100 PSX_PAD_100 PSX_PAD_100 PSX_PAD_100 PSX_PAD_100
    PSX_PAD_100 PSX_PAD_100
    PSX_PAD_10 PSX_PAD_10 PSX_PAD_10 PSX_PAD_10 PSX_PAD_10 PSX_PAD_10 PSX_PAD_10 PSX_PAD_10
    PSX_PAD_ROW PSX_PAD_ROW PSX_PAD_ROW PSX_PAD_ROW PSX_PAD_ROW
};

const PsxBiosKernelBody OpenBIOS_psx_bios_kernel_bodies[] = {
    {0x540u, 0x540u, 0x6F8u},
    {0x548u, 0x540u, 0x6F8u},  // the resume entry shares its function's body
    {0x27A0u, 0x27A0u, 0x2830u},
};

const PsxBiosKernelPatchRange OpenBIOS_psx_bios_kernel_patch_ranges[PSX_BIOS_KERNEL_PATCH_ROWS] = {
    {0x27B4u, 0x27E4u},
    {0x281Cu, 0x282Cu},
    {0x357Cu, 0x358Cu},
};

// The image's CRC-32, word sum and SHA-256 come with the generated unit.
PsxBiosImage OpenBIOS_psx_bios_image = {
    0x500u, 0x4BA0u, 0x1E4D4u, 0x30000u, 0u, 0x80000u, 0u, 0u, "", "OPENBIOS", 1u,
};

// The built-in backend's dispatch entries: the dispatcher's loop.
void OpenBIOS_psx_dispatch(CPUState* ctx, uint32_t address) { psx_dispatch_impl(ctx, address, 0); }
void OpenBIOS_psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t return_address) {
  psx_dispatch_impl(ctx, address, return_address);
}

PsxBiosBackend OpenBIOS_psx_bios_backend = {
    &OpenBIOS_psx_bios_image,
    OpenBIOS_psx_dispatch,
    OpenBIOS_psx_dispatch_call,
    OpenBIOS_psx_bios_kernel_bodies,
    sizeof OpenBIOS_psx_bios_kernel_bodies / sizeof OpenBIOS_psx_bios_kernel_bodies[0],
    OpenBIOS_psx_bios_kernel_patch_ranges,
    PSX_BIOS_KERNEL_PATCH_ROWS,
};

// ---- Game unit ----

__attribute__((constructor)) void psx_cps_mark_game_ctor(void) { g_psx_cps_mode = 1; }

// 0x80012324: v0 = a0 + a1; resume point 0x80012330: v0 = v0 * 2 (sll); jr ra.
void game_fn_80012324(CPUState* ctx) {
  g_psx_cyc_bb_defer++;
  const uint32_t label = ctx->pc;
  ctx->pc = 0;
  if (label == 0x80012330u) goto L_80012330;
  g_psx_last_fn_entry = 0x80012324u;
  psx_cyc_step(ctx, 0x30);      // addu v0, a0, a1
  ctx->gpr[2] = ctx->gpr[4] + ctx->gpr[5];
  psx_cyc_step(ctx, 0x1);       // nop
  psx_cyc_step(ctx, 0x1);       // nop
  block_end(ctx, 0x80012330u);
L_80012330:
  psx_cyc_step(ctx, 0x4);       // sll v0, v0, 1
  ctx->gpr[2] <<= 1;
  psx_cyc_step(ctx, 0x80000001u);  // jr ra
  psx_cyc_step(ctx, 0x1);          // nop
  jr_ra(ctx);
  fn_exit();
}

// 0x80012340: v1 = a0 ^ 0x5A5A; jr ra.
void game_fn_80012340(CPUState* ctx) {
  g_psx_cyc_bb_defer++;
  ctx->pc = 0;
  g_psx_last_fn_entry = 0x80012340u;
  psx_cyc_step(ctx, 0x18);      // xori v1, a0, 0x5A5A
  ctx->gpr[3] = ctx->gpr[4] ^ 0x5A5Au;
  psx_cyc_step(ctx, 0x80000001u);  // jr ra
  psx_cyc_step(ctx, 0x1);          // nop
  jr_ra(ctx);
  fn_exit();
}

const PsxGameCodeRange k_psx_game_code_ranges[] = {
    {0x80012324u, 0x1Cu},
    {0x80012340u, 0x0Cu},
};

// The last row has no source ranges, so it never runs natively.
const PsxGameDispatchEntry k_psx_game_dispatch[] = {
    {0x80012324u, 0u, 0u, 1u, game_fn_80012324},
    {0x80012330u, 0x80012330u, 0u, 1u, game_fn_80012324},
    {0x80012340u, 0u, 1u, 1u, game_fn_80012340},
    {0x80012350u, 0u, 0u, 0u, game_fn_80012340},
};

// Words 0x80012324, 0x80012330, 0x80012340 and 0x80012350; the rest of the text has none.
const uint16_t k_psx_game_dispatch_index[PSX_GAME_INDEX_ENTRIES] = {
    1, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4,
};

const CodegenHostConfig kCodegenConfig = {
    "Tanglemoor",
    "TANGLEMOORVESK_PROJECT_ROOT",
    "TANGLEMOORVESK_BUILD_DIR",
    "TANGLEMOORVESK_FORCE_SETUP",
    "psxvesk/psxvesk_cli.py",
    "game.toml",
    "game.toml",
    "generated/SLUS_962.07_dispatch.c",
    "build-release",
    "psx-runtime",
    "Tanglemoor_Rezovazovo",
    "Uses your legal disc with the local psxvesk SDK to generate BIOS + game C, then cmake "
    "--build. The product lives under build-release/; reopening this setup exe forwards there.",
    "Uses your legal disc with the local psxvesk SDK to generate BIOS + game C, then quits and "
    "rebuilds via a helper. Afterward, this setup exe forwards to build-release/ (bios, mods, "
    "settings).",
    "Uses your legal disc with the local psxvesk SDK to generate BIOS + game C. Rebuild into "
    "build-release/, then relaunch this setup exe (it forwards to the product build).",
};

}  // extern "C"

namespace {

constexpr bool bios_rows_sorted() {
  for (int i = 1; i < PSX_BIOS_DISPATCH_ROWS; i++)
    if (dispatch_table[i].address < dispatch_table[i - 1].address) return false;
  return true;
}
// A short padding count leaves zero rows at the end, which breaks the order.
static_assert(bios_rows_sorted(), "dispatch_table must be sorted and fully padded");

}  // namespace
