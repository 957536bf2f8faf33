// GP0 primitive decoding: vertex parsing, size and drawing-area rejection, the widescreen
// transforms in their order, the drawing offset, and the gr_ calls of every primitive family.
#include "runtime/gpu/gp0_decode.h"

#include <stdint.h>
#include <stdio.h>

#include "debug/fatal.h"
#include "mods/mod_runtime.h"
#include "render/gl/gl_services.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_config.h"
#include "runtime/gpu/ws_hud.h"
#include "runtime/gpu/ws_precise.h"
#include "runtime/gpu/ws_reveal.h"
#include "runtime/gpu/ws_tagging.h"

namespace {

// Flag bits of the command word, tested on word 0 or on cmd shifted into the top byte. Raw is
// passed on as a 0/1 argument, semi selects blending, textured adds a texcoord word per vertex,
// quad gives four vertices instead of three, and gouraud gives each vertex its own colour word.
constexpr uint32_t kCmdRaw = 1u << 24;
constexpr uint32_t kCmdSemi = 1u << 25;
constexpr uint32_t kCmdTextured = 1u << 26;
constexpr uint32_t kCmdQuad = 1u << 27;
constexpr uint32_t kCmdGouraud = 1u << 28;

inline int32_t abs32(int32_t v) { return v < 0 ? -v : v; }
inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }

// Blend mode handed to every gr_set_semi_transparency call here; parse_poly overwrites it whenever
// a textured polygon is parsed.
inline int32_t semi_mode() { return static_cast<int32_t>(g_gpu.semi_transparency); }

// Host packet of the background arena: the slot start and the marker word, or 0.
uint32_t host_slot(uint32_t* marker) {
  // Zero-initialised, so a failed arena query leaves base and size at 0 and the function returns
  // 0.
  uint32_t base = 0, size = 0;
  if (!ws_bg2d_arena(&base, &size)) return 0;
  // The packet begins 4 bytes into its slot, so the slot start is addr - 4.
  const uint32_t addr = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu;
  // Accepts only when the slot is 32-byte aligned and lies wholly inside the arena. Example: base
  // 0x1000, size 64, addr 0x1024 gives off 0x20, which is accepted with slot 0x1020; addr 0x1028
  // gives off 0x24 and is rejected.
  if (size < 32 || addr < base + 4u) return 0;
  const uint32_t off = addr - base - 4u;
  if (off > size - 32u || (off & 31u) != 0) return 0;
  uint32_t word = 0;
  // The marker is the slot's last word, at slot + 28. Its top bit is ignored in the comparison but
  // handed back, and decode_rect uses it to reverse the sprite's texcoords.
  if (!psx_peek_word(addr + 24u, &word)) return 0;
  const uint32_t m = word & 0x7FFFFFFFu;
  if (m != WS_BG2D_HOST_MARKER && m != WS_BG2D_HOST_MARKER_2) return 0;
  if (marker) *marker = word;
  return addr - 4u;
}

// Squash about an anchor with halves away from zero, and a width (at least 1).
int32_t squash_x(int32_t x, int32_t a) {
  // Starting at 1:1 leaves x unchanged if ws_squash_ratio does not write the ratio.
  int32_t p = 1, q = 1;
  ws_squash_ratio(&p, &q);
  if (p <= 0) return x;
  // The distance from the anchor is scaled by q/p in 64 bits. Half of p is added with the sign of
  // d, so the truncating division rounds halves away from zero. Example: p=4, q=3, a=100. For
  // x=110, d=30 and (30+2)/4 = 8, giving 108. For x=90, (-30-2)/4 = -8, giving 92.
  const int64_t d = static_cast<int64_t>(x - a) * q;
  const int64_t half = d < 0 ? -(p / 2) : p / 2;
  return a + static_cast<int32_t>((d + half) / p);
}
int32_t squash_w(int32_t w) {
  int32_t p = 1, q = 1;
  ws_squash_ratio(&p, &q);
  if (p <= 0) return w;
  // Rounds w*q/p to the nearest integer. Example: p=4, q=3, w=10 gives (30+2)/4 = 8. With q=1, w=1
  // computes 0, which is raised to 1 so the rectangle keeps at least one column.
  const int64_t s = (static_cast<int64_t>(w) * q + p / 2) / p;
  return s < 1 ? 1 : static_cast<int32_t>(s);
}
bool squash_applies() {
  int32_t p = 1, q = 1;
  ws_squash_ratio(&p, &q);
  // No squash when the ratio is identity or the output is presented at native 4:3.
  return p != q && !gpu_ws_present_native_43();
}

// The widened drawing area.
void wide_draw_area(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  const GpuRegs& r = g_gpu;
  *left = r.draw_area_left;
  *top = r.draw_area_top;
  *right = r.draw_area_right;
  *bottom = r.draw_area_bottom;
  // A margin of 0 or less leaves the register drawing area unchanged.
  const int32_t m = draw_area_wide_x_margin();
  if (m <= 0) return;
  WsView view;
  ws_view_packet(&view);
  int32_t w = 0;
  // Width of the local viewport when a split layout exists, else the display width, else 320.
  if (!ws_local_viewport_layout(nullptr, &w, nullptr, nullptr)) w = ws_disp_w();
  if (w == 0) w = 320;
  // Left moves out by the margin plus any positive view shift; right reaches at least l0+m+w-1
  // plus the size of any negative shift. Example: area 0..319, m=64, w=320, shift=16 gives left
  // -80 and right max(319, 383) = 383. The top and bottom edges are never widened.
  const int32_t l0 = *left;
  *left = min32(l0, l0 - m - max32(view.shift, 0));
  *right = max32(*right, l0 + m + w - 1 - min32(view.shift, 0));
}

// Compares the half-open rectangle [x, x+w) against the inclusive widened area [l, r]. Example:
// l=0, x=-8, w=8 misses, since 0 < 0 is false.
bool rect_overlaps_area(int32_t x, int32_t y, int32_t w, int32_t h) {
  int32_t l, t, r, b;
  wide_draw_area(&l, &t, &r, &b);
  return l < x + w && r >= x && t < y + h && b >= y;
}

// Split-screen divider: an opaque black band over the middle of a split display is drawn
// narrow, outside the wide target.
bool split_divider_layout(GpuDisplayInfo* d) {
  // Only in ws mode 2 without native 4:3 presentation, and only with a local viewport layout; only
  // then is d filled.
  if (gpu_ws_mode() != 2 || gpu_ws_present_native_43()) return false;
  if (!ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr)) return false;
  gpu_get_display_info(d);
  return true;
}
// The band is drawn with the wide target switched off, opaque, in colour 0, and ws_nw_sync_target
// follows the draw.
void draw_divider_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
  gr_wide_disable_target();
  gr_set_semi_transparency(0, semi_mode());
  gr_draw_flat_rect(x, y, w, h, 0);
  ws_nw_sync_target();
}
// Opaque black means the semi bit is clear and word 0's colour converts to 15-bit 0.
bool opaque_black(uint32_t w0) {
  return !(w0 & kCmdSemi) && gpu_color15(w0) == 0;
}

struct Poly {
  int n;
  // Words per vertex: 1 for the position, plus 1 if textured, plus 1 if gouraud.
  int stride;
  bool textured, gouraud;
  // Screen coordinates, which the widescreen transforms and add_offset modify in place.
  int32_t xs[4], ys[4];
  int32_t px[4], py[4];  // parsed coordinates, before transforms and offset
  int32_t us[4], vs[4];
  uint32_t colours[4];   // 24-bit
  int32_t clut_x, clut_y;
  // Texture page bits from the second texcoord word; 0 when untextured.
  uint32_t page;
};

// Word index of vertex k's position. Example: a shaded textured quad has stride 3, so the
// positions are words 1, 4, 7 and 10; each texcoord is at vi+1 and each colour at k*stride.
inline int vertex_word(const Poly& p, int k) { return k * p.stride + 1; }

void parse_poly(uint8_t cmd, Poly* p) {
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  // Puts cmd in the top byte so the word-0 flag masks apply to it.
  const uint32_t w0 = static_cast<uint32_t>(cmd) << 24;
  p->textured = (w0 & kCmdTextured) != 0;
  p->gouraud = (w0 & kCmdGouraud) != 0;
  p->n = (w0 & kCmdQuad) ? 4 : 3;
  p->stride = 1 + (p->textured ? 1 : 0) + (p->gouraud ? 1 : 0);
  for (int k = 0; k < p->n; ++k) {
    const int vi = vertex_word(*p, k);
    parse_vertex(w[vi], &p->xs[k], &p->ys[k]);
    p->px[k] = p->xs[k];
    p->py[k] = p->ys[k];
    // With gouraud, vertex k's colour word comes just before its position, so vertex 0's colour is
    // word 0. Flat polygons share word 0's colour.
    p->colours[k] = (p->gouraud ? w[k * p->stride] : w[0]) & 0xFFFFFFu;
    if (p->textured) {
      const uint32_t t = w[vi + 1];
      p->us[k] = static_cast<int32_t>(t & 0xFFu);
      p->vs[k] = static_cast<int32_t>((t >> 8) & 0xFFu);
    } else {
      p->us[k] = p->vs[k] = 0;
    }
  }
  p->clut_x = p->clut_y = 0;
  p->page = 0;
  if (p->textured) {
    // The CLUT comes from the first texcoord word's high half and the page from the second's; the
    // CLUT X field counts 16-pixel steps.
    const uint32_t t0 = w[vertex_word(*p, 0) + 1];
    const uint32_t t1 = w[vertex_word(*p, 1) + 1];
    p->clut_x = static_cast<int32_t>(((t0 >> 16) & 0x3Fu) * 16u);
    p->clut_y = static_cast<int32_t>((t0 >> 22) & 0x1FFu);
    p->page = (t1 >> 16) & 0x1FFu;
    // Parsing a textured polygon rewrites the GPU's texpage state. decode_rect rebuilds its page
    // from these registers, and semi_mode() now returns the new blend mode.
    GpuRegs& r = g_gpu;
    r.texpage_x = p->page & 0xFu;
    r.texpage_y = (p->page >> 4) & 1u;
    r.semi_transparency = (p->page >> 5) & 3u;
    r.texpage_colors = (p->page >> 7) & 3u;
  }
}

// Applied only after every widescreen transform, which all work in packet space before the offset.
void add_offset(int32_t* xs, int32_t* ys, int n) {
  for (int k = 0; k < n; ++k) {
    xs[k] += g_gpu.draw_offset_x;
    ys[k] += g_gpu.draw_offset_y;
  }
}

// Precise vertices and perspective weights of the triangle of vertices a, b, c.
void prepare_triangle(const Poly& p, int a, int b, int c) {
  // Gathers the three vertices' final screen positions in a, b, c order.
  const int32_t txs[3] = {p.xs[a], p.xs[b], p.xs[c]};
  const int32_t tys[3] = {p.ys[a], p.ys[b], p.ys[c]};
  const int ia = vertex_word(p, a), ib = vertex_word(p, b), ic = vertex_word(p, c);
  // Passes the packet word indices of the three positions together with their final screen
  // positions.
  prepare_precise_triangle(ia, ib, ic, txs, tys);
  // Texture-triangle preparation is done only for textured polygons.
  if (p.textured) prepare_texture_triangle(ia, ib, ic);
}

// The draw call of the triangle of vertices a, b, c.
void issue_triangle(const Poly& p, int a, int b, int c) {
  const int32_t txs[3] = {p.xs[a], p.xs[b], p.xs[c]};
  const int32_t tys[3] = {p.ys[a], p.ys[b], p.ys[c]};
  // Word 0 supplies the flat colour and the raw flag. Flat and gouraud colours are converted to
  // 15-bit; both textured families pass 24-bit values.
  const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
  if (!p.textured && !p.gouraud) {
    gr_draw_flat_triangle(txs[0], tys[0], txs[1], tys[1], txs[2], tys[2], gpu_color15(w0));
  } else if (!p.textured) {
    gr_draw_gouraud_triangle(txs[0], tys[0], gpu_color15(p.colours[a]), txs[1], tys[1],
                             gpu_color15(p.colours[b]), txs[2], tys[2], gpu_color15(p.colours[c]));
  } else if (!p.gouraud) {
    gr_draw_textured_triangle(txs[0], tys[0], p.us[a], p.vs[a], txs[1], tys[1], p.us[b], p.vs[b],
                              txs[2], tys[2], p.us[c], p.vs[c], p.clut_x, p.clut_y, p.page);
  } else {
    gr_draw_shaded_textured_triangle(txs[0], tys[0], p.us[a], p.vs[a], p.colours[a], txs[1],
                                     tys[1], p.us[b], p.vs[b], p.colours[b], txs[2], tys[2],
                                     p.us[c], p.vs[c], p.colours[c], p.clut_x, p.clut_y, p.page,
                                     (w0 & kCmdRaw) ? 1 : 0);
  }
}

void draw_triangle(const Poly& p, int a, int b, int c) {
  // Preparation comes first so its precise and perspective state is in place before issue_triangle
  // draws.
  prepare_triangle(p, a, b, c);
  issue_triangle(p, a, b, c);
}

// A shaded textured triangle in a mod texture bank, whose precise vertices and weights the
// mod may supply.
void draw_bank_triangle(const Poly& p) {
  // Packet-derived precision is set first. When the mod supplies values, they replace it, shifted
  // by the drawing offset and converted to 16.16.
  prepare_triangle(p, 0, 1, 2);
  float weights[3], pos[6];
  if (mod_texture_packet_precision(g_gpu.gp0_cmd_source_addr, weights, pos)) {
    const float ox = static_cast<float>(g_gpu.draw_offset_x);
    const float oy = static_cast<float>(g_gpu.draw_offset_y);
    // 16.16, saturated so that no mod-supplied value converts out of range.
    auto fx = [](float v) {
      // Example: 10.5 becomes 688128. A NaN fails the first comparison and yields INT32_MIN.
      const double f = static_cast<double>(v) * 65536.0;
      if (!(f > -2147483648.0)) return INT32_MIN;
      if (!(f < 2147483647.0)) return INT32_MAX;
      return static_cast<int32_t>(f);
    };
    gr_set_precise_triangle(1, fx(pos[0] + ox), fx(pos[1] + oy), fx(pos[2] + ox), fx(pos[3] + oy),
                            fx(pos[4] + ox), fx(pos[5] + oy));
    gr_set_perspective_triangle(1, weights[0], weights[1], weights[2]);
  }
  issue_triangle(p, 0, 1, 2);
}

// The flat quad's own exceptions; true when the packet is finished.
bool flat_quad_special(Poly& p, bool* radial, bool* mask) {
  // Divider test: an opaque black quad laid out as top-left, top-right, bottom-left, bottom-right
  // with positive width.
  const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
  int32_t* xs = p.xs;
  int32_t* ys = p.ys;
  GpuDisplayInfo d;
  if (opaque_black(w0) && xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3] &&
      xs[0] < xs[1] && split_divider_layout(&d)) {
    // c is the display's horizontal centre. Example: x 0 and width 640 give c 320.
    const int32_t c = static_cast<int32_t>(d.x + d.width / 2);
    const int32_t ox = g_gpu.draw_offset_x, oy = g_gpu.draw_offset_y;
    // X is tested with the offset applied and Y without it. The quad must lie within c-1..c+1 and
    // span from row 0 or above to the display height or below. Example: c=320, ox=0, xs 319..321
    // passes.
    if (xs[0] + ox >= c - 1 && xs[1] + ox <= c + 1 && ys[0] <= 0 &&
        ys[2] >= static_cast<int32_t>(d.height)) {
      // Drawn narrow as one rectangle; returning true ends the packet.
      draw_divider_rect(xs[0] + ox, ys[0] + oy, xs[1] - xs[0], ys[2] - ys[0]);
      return true;
    }
  }
  *radial = ws_nw_radial_mask_transform(xs, ys) != 0;
  *mask = !*radial && ws_native_wide_active() && ws_screen_mask_tagged();
  if (!*radial && !*mask) ws_auto_ui_transform_quad(xs, ys);
  if (*mask) {
    const int32_t m = draw_area_wide_x_margin();
    // Mask quads fill the wide margins with the quad's colour and semi flag, using the
    // untransformed X coordinates.
    if (m > 0) ws_screen_mask_margin_fill(xs, ys, m, gpu_color15(w0), (w0 & kCmdSemi) ? 1 : 0);
  }
  // The screen transform runs for mask quads and plain quads alike, after the auto UI transform.
  if (!*radial) ws_screen_transform_quad(xs);
  return false;
}

int decode_polygon(uint8_t cmd) {
  const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
  const bool textured = (w0 & kCmdTextured) != 0;
  if (textured && native_wide_projective_draw()) return 0;
  Poly p;
  parse_poly(cmd, &p);
  const bool quad = p.n == 4;
  bool skip_a = false, skip_b = false;
  if (!quad) {
    // Size rejection uses the raw parsed coordinates, before any transform.
    if (gpu_triangle_rejected(p.xs, p.ys, 0, 2)) return 0;
  } else {
    // A quad is split into triangles 0-1-2 and 2-1-3, because gpu_triangle_rejected always
    // includes vertex 1. Each triangle can be dropped on its own; if both are dropped, so is the
    // packet.
    skip_a = gpu_triangle_rejected(p.xs, p.ys, 0, 2) != 0;
    skip_b = gpu_triangle_rejected(p.xs, p.ys, 2, 3) != 0;
    if (skip_a && skip_b) return 0;
  }

  // Masking with 0x3C drops the semi and raw bits. This leaves eight families: flat, textured,
  // gouraud and shaded-textured, each as a triangle or a quad (0x08 set).
  const uint8_t family = cmd & 0x3Cu;
  bool fullscreen_rect = false;
  int32_t full_x = 0, full_w = 0;
  switch (family) {
    // Triangles only get the auto UI transform and the HUD shift.
    case 0x20:
    case 0x24:
    case 0x30:
    case 0x34:
      ws_auto_ui_transform_part(p.xs, p.ys, 3);
      ws_nw_hud_shift_vertices(p.xs, 3);
      break;
    case 0x28: {
      bool radial = false, mask = false;
      if (flat_quad_special(p, &radial, &mask)) return 0;
      GpuDisplayInfo d;
      gpu_get_display_info(&d);
      // A display height of 0 falls back to 240.
      const int32_t h = d.height ? static_cast<int32_t>(d.height) : 240;
      // A full-screen flat quad covers 0..display width and 0..height. It becomes one rectangle
      // whose X span ws_expand_fullscreen_rect may widen. full_x is still in packet space, so the
      // offset is added when it is drawn.
      if (ws_axis_aligned_quad(p.xs, p.ys) && p.xs[0] <= 0 && p.xs[1] >= ws_disp_w() &&
          p.ys[0] <= 0 && p.ys[2] >= h) {
        fullscreen_rect = true;
        full_x = min32(p.xs[0], p.xs[1]);
        full_w = abs32(p.xs[1] - p.xs[0]);
        ws_expand_fullscreen_rect(&full_x, min32(p.ys[0], p.ys[2]), &full_w,
                                  abs32(p.ys[2] - p.ys[0]));
      } else if (!radial && !mask) {
        ws_nw_backdrop_stretch_quad(p.xs, p.ys);
        ws_nw_hud_shift_vertices(p.xs, 4);
      }
      break;
    }
    case 0x2C: {
      // Textured quads are squashed about a tagged anchor first, and the later transforms see the
      // squashed X.
      int32_t a = 0;
      if (ws_tagged_anchor(&a))
        for (int k = 0; k < 4; ++k) p.xs[k] = squash_x(p.xs[k], a);
      ws_auto_ui_transform_quad(p.xs, p.ys);
      ws_nw_backdrop_stretch_quad(p.xs, p.ys);
      ws_nw_hud_shift_vertices(p.xs, 4);
      break;
    }
    case 0x38:
      // When the radial mask transform applies, it replaces the whole chain. Otherwise the screen
      // transform runs before the auto UI transform, the reverse of the flat-quad order.
      if (!ws_nw_radial_mask_transform(p.xs, p.ys)) {
        ws_screen_transform_quad(p.xs);
        ws_auto_ui_transform_quad(p.xs, p.ys);
        ws_nw_backdrop_stretch_quad(p.xs, p.ys);
        ws_nw_hud_shift_vertices(p.xs, 4);
      }
      break;
    default:  // 3Ch
      // Shaded textured quads get no backdrop stretch.
      ws_screen_transform_quad(p.xs);
      ws_auto_ui_transform_quad(p.xs, p.ys);
      ws_nw_hud_shift_vertices(p.xs, 4);
      break;
  }

  // Everything after this works on final screen coordinates. An area miss returns before any gr_
  // state is changed.
  add_offset(p.xs, p.ys, p.n);
  if (draw_area_out_bbox(p.xs, p.ys, p.n)) return 0;

  // Only the textured families with a single colour set a modulation colour from word 0. The
  // shaded textured families pass per-vertex colours instead.
  if (family == 0x24 || family == 0x2C)
    gr_set_color_modulation(static_cast<uint8_t>(w0), static_cast<uint8_t>(w0 >> 8),
                            static_cast<uint8_t>(w0 >> 16), (w0 & kCmdRaw) ? 1 : 0);
  const int32_t semi = (w0 & kCmdSemi) ? 1 : 0;
  gr_set_semi_transparency(semi, semi_mode());

  if (family == 0x28) {
    const int32_t minx = min32(min32(p.xs[0], p.xs[1]), min32(p.xs[2], p.xs[3]));
    const int32_t maxx = max32(max32(p.xs[0], p.xs[1]), max32(p.xs[2], p.xs[3]));
    const int32_t miny = min32(min32(p.ys[0], p.ys[1]), min32(p.ys[2], p.ys[3]));
    const int32_t maxy = max32(max32(p.ys[0], p.ys[1]), max32(p.ys[2], p.ys[3]));
    // The Y span comes from the offset bounding box; X comes from the expanded values plus the
    // offset.
    if (fullscreen_rect) {
      gr_draw_flat_rect(full_x + g_gpu.draw_offset_x, miny, full_w, maxy - miny, gpu_color15(w0));
      return 0;
    }
    // One rectangle, so the two triangles never blend twice along the diagonal.
    if (semi && ws_axis_aligned_quad(p.xs, p.ys) && maxx > minx && maxy > miny) {
      gr_draw_flat_rect(minx, miny, maxx - minx, maxy - miny, gpu_color15(w0));
      return 0;
    }
  }

  if (family == 0x2C) {
    const int32_t* xs = p.xs;
    const int32_t* ys = p.ys;
    // A sprite's texcoords follow its corners without rotation: equal v along the top and bottom
    // edges and equal u along the left and right edges.
    const bool sprite = ys[0] == ys[1] && p.vs[0] == p.vs[1] && ys[2] == ys[3] &&
                        p.vs[2] == p.vs[3] && xs[0] == xs[2] && p.us[0] == p.us[2] &&
                        xs[1] == xs[3] && p.us[1] == p.us[3];
    // Zero-width or zero-height sprites fall through to the triangle path.
    if (sprite && !precise_sprite_quad_bypass() && xs[0] != xs[1] && ys[0] != ys[2]) {
      const int32_t w = abs32(xs[1] - xs[0]);
      const int32_t h = abs32(ys[2] - ys[0]);
      // left and top pick the vertices at the on-screen top-left, so a mirrored quad still gets ul
      // and vt from that corner.
      const int left = xs[0] < xs[1] ? 0 : 1;
      const int top = ys[0] < ys[2] ? 0 : 2;
      const int32_t ul = p.us[left], ur = p.us[1 - left];
      const int32_t vt = p.vs[top], vb = p.vs[2 - top];
      // Drawn unscaled only when the texel span equals the pixel span in both axes. Example: w=16
      // with ul 0 and ur 16 is drawn plain; ur 32, or a reversed ur < ul, is drawn scaled.
      if (ur - ul == w && vb - vt == h)
        gr_draw_textured_rect(xs[left], ys[top], w, h, ul, vt, p.clut_x, p.clut_y, p.page);
      else
        gr_draw_textured_rect_scaled(xs[left], ys[top], w, h, ul, vt, ur, vb, p.clut_x, p.clut_y,
                                     p.page);
      return 0;
    }
  }

  if (family == 0x34) {
    // The 9 words are the whole shaded textured triangle packet: three vertices at stride 3.
    const uint32_t bank =
        mod_texture_packet_bank(g_gpu.gp0_cmd_source_addr, g_gpu.gp0_cmd_buf, 9);
    if (bank != 0) {
      // Without OpenGL, or if the bank cannot be selected, the triangle is dropped and only the
      // wide target is synced.
      if (gr_backend() != GR_BACKEND_OPENGL || !gl_renderer_select_texture_bank(bank)) {
        ws_nw_sync_target();
        return 0;
      }
      draw_bank_triangle(p);
      // Bank 0 is selected again so later primitives do not sample the mod bank.
      gl_renderer_select_texture_bank(0);
      return 0;
    }
  }

  if (!skip_a) draw_triangle(p, 0, 1, 2);
  // The second triangle shares edge 1-2 with the first.
  if (quad && !skip_b) draw_triangle(p, 2, 1, 3);
  return 0;
}

int decode_line(uint8_t cmd) {
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  // In a shaded line, word 2 holds the second colour, so the second vertex moves to word 3.
  const bool shaded = (cmd & 0x10u) != 0;
  int32_t xs[2], ys[2];
  parse_vertex(w[1], &xs[0], &ys[0]);
  parse_vertex(w[shaded ? 3 : 2], &xs[1], &ys[1]);
  // Lines longer than 1023 across or 511 down, in raw coordinates, are dropped.
  if (abs32(xs[1] - xs[0]) > 1023 || abs32(ys[1] - ys[0]) > 511) return 0;
  const int32_t ox = g_gpu.draw_offset_x, oy = g_gpu.draw_offset_y;
  GpuDisplayInfo d;
  if (!shaded && opaque_black(w[0]) && xs[0] == xs[1] && split_divider_layout(&d)) {
    const int32_t c = static_cast<int32_t>(d.x + d.width / 2);
    const int32_t miny = min32(ys[0], ys[1]), maxy = max32(ys[0], ys[1]);
    // Matches a flat opaque black vertical line at X c-1 or c, with the offset applied, that spans
    // row 0 to the display height.
    if (xs[0] + ox >= c - 1 && xs[0] + ox <= c && miny <= 0 &&
        maxy + 1 >= static_cast<int32_t>(d.height)) {
      gr_wide_disable_target();
      gr_set_semi_transparency(0, semi_mode());
      gr_draw_line(xs[0] + ox, ys[0] + oy, xs[1] + ox, ys[1] + oy, 0);
      ws_nw_sync_target();
      return 0;
    }
  }
  // The HUD shift and offset are applied before the area test; lines get no other transform.
  ws_nw_hud_shift_vertices(xs, 2);
  add_offset(xs, ys, 2);
  if (draw_area_out_bbox(xs, ys, 2)) return 0;
  gr_set_semi_transparency((w[0] & kCmdSemi) ? 1 : 0, semi_mode());
  if (shaded)
    gr_draw_shaded_line(xs[0], ys[0], gpu_color15(w[0]), xs[1], ys[1], gpu_color15(w[2]));
  else
    gr_draw_line(xs[0], ys[0], xs[1], ys[1], gpu_color15(w[0]));
  return 0;
}

int decode_rect(uint8_t cmd) {
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  const uint32_t w0 = w[0];
  const bool textured = (w0 & kCmdTextured) != 0;
  // Bits 3-4 of the opcode give the size: 0 variable, 1 1x1, 2 8x8, 3 16x16 (kFixed).
  const uint32_t size_kind = (cmd >> 3) & 3u;
  int32_t x, y;
  parse_vertex(w[1], &x, &y);
  int32_t u = 0, v = 0, clut_x = 0, clut_y = 0;
  if (textured) {
    u = static_cast<int32_t>(w[2] & 0xFFu);
    v = static_cast<int32_t>((w[2] >> 8) & 0xFFu);
    clut_x = static_cast<int32_t>(((w[2] >> 16) & 0x3Fu) * 16u);
    clut_y = static_cast<int32_t>((w[2] >> 22) & 0x1FFu);
  }
  int32_t width, height;
  static const int32_t kFixed[4] = {0, 1, 8, 16};
  if (size_kind != 0) {
    width = height = kFixed[size_kind];
  } else if (!textured) {
    // A flat variable size comes from word 2 and is clamped to 1023x511. A textured one comes from
    // word 3, masked to 10 and 9 bits. Example: w[3] 0x00200040 gives 64x32.
    width = min32(static_cast<int32_t>(w[2] & 0xFFFFu), 1023);
    height = min32(static_cast<int32_t>(w[2] >> 16), 511);
  } else {
    width = static_cast<int32_t>(w[3] & 0x3FFu);
    height = static_cast<int32_t>((w[3] >> 16) & 0x1FFu);
  }
  // The packet size is kept, so when a transform changes width the texture span stays the same and
  // the draw becomes scaled.
  const int32_t tex_w = width, tex_h = height;
  const GpuRegs& r = g_gpu;
  // The page is rebuilt from the registers in the same bit layout parse_poly reads.
  const uint32_t page = (r.texpage_x & 0xFu) | (r.texpage_y & 1u) << 4 |
                        (r.semi_transparency & 3u) << 5 | (r.texpage_colors & 3u) << 7;
  const int32_t ox = r.draw_offset_x, oy = r.draw_offset_y;

  uint32_t marker = 0;
  // Only opcodes 0x7C-0x7F, the textured 16x16 sprites, can be host packets.
  const bool host = cmd >= 0x7C && host_slot(&marker) != 0;
  if (host) {
    // Host sprites are placed by the host: no placement transform, no HUD shift.
  } else if (size_kind == 0 && !textured) {
    GpuDisplayInfo d;
    // The divider test requires a nonzero raw width word, since width could otherwise be 0 after
    // clamping.
    if (opaque_black(w0) && (w[2] & 0xFFFFu) != 0 && split_divider_layout(&d)) {
      const int32_t c = static_cast<int32_t>(d.x + d.width / 2);
      if (x + ox >= c - 1 && x + width + ox <= c + 1 && y <= 0 &&
          y + height >= static_cast<int32_t>(d.height)) {
        draw_divider_rect(x + ox, y + oy, width, height);
        return 0;
      }
    }
    // The full-screen expansion comes first. Squash then uses the screen tag's value_a as anchor;
    // without a tag, the auto UI transform is used instead.
    ws_expand_fullscreen_rect(&x, y, &width, height);
    if (squash_applies() && width > 0) {
      if (const WsTagEntry* tag = ws_screen_tag()) {
        const int32_t a = tag->value_a;
        x = squash_x(x, a);
        width = squash_w(width);
      } else {
        ws_auto_ui_transform_rect(&x, &y, &width, &height);
      }
    }
  } else if (size_kind == 0) {
    // The reveal clear runs before tiling, and the tiling pass may draw the rectangle itself and
    // end the packet.
    ws_reveal_clear_rect(y, height);
    if (ws_screen_tag_tiling(x, y, width, height, u, v, clut_x, clut_y, page)) return 0;
    if (squash_applies() && width >= 1) {
      int32_t a = 0;
      if (ws_tagged_anchor(&a)) {
        x = squash_x(x, a);
        width = squash_w(width);
      } else if (!ws_auto_ui_transform_rect(&x, &y, &width, &height) && ws_hud_sprt_squash()) {
        const int32_t nw = ws_sprt_fixed_transform(&x, &y, width, &height);
        if (nw != 0) width = nw;
      }
    }
  } else {
    // Fixed-size rectangles always go through the fixed transform; a nonzero result replaces the
    // width.
    const int32_t nw = ws_sprt_fixed_transform(&x, &y, width, &height);
    if (nw != 0) width = nw;
  }
  // Only the X coordinate gets the HUD shift; both coordinates then get the offset.
  if (!host) x += ws_nw_hud_shift(x, width);
  x += ox;
  y += oy;

  // The 1x1 textured and 16x16 flat rectangles skip the size and area test.
  const bool untested = (cmd >= 0x6C && cmd < 0x70) || (cmd >= 0x78 && cmd < 0x7C);
  // Tested rectangles need a positive size and must overlap the widened area. A variable size of 0
  // is dropped here.
  if (!untested && !(width > 0 && height > 0 && rect_overlaps_area(x, y, width, height))) return 0;

  const int32_t semi = (w0 & kCmdSemi) ? 1 : 0;
  if (!textured) {
    gr_set_semi_transparency(semi, semi_mode());
    gr_draw_flat_rect(x, y, width, height, gpu_color15(w0));
    return 0;
  }
  gr_set_color_modulation(static_cast<uint8_t>(w0), static_cast<uint8_t>(w0 >> 8),
                          static_cast<uint8_t>(w0 >> 16), (w0 & kCmdRaw) ? 1 : 0);
  gr_set_semi_transparency(semi, semi_mode());
  // Host sprites are drawn 16x16 whatever width was computed.
  if (host) {
    uint32_t fourth = 0;
    psx_peek_word((r.gp0_cmd_source_addr & 0x1FFFFFFFu) + 12u, &fourth);
    // A live bank needs the second marker and a nonzero high half in the slot's fourth word; that
    // high half selects the bank.
    const bool live_bank = (marker & 0x7FFFFFFFu) == WS_BG2D_HOST_MARKER_2 && fourth >= 0x10000u;
    if (live_bank) {
      // If the live bank cannot be selected, the sprite is not drawn.
      if (gr_backend() != GR_BACKEND_OPENGL ||
          !gl_renderer_select_texture_bank_live_clut(fourth >> 16))
        return 0;
    }
    // With the marker's top bit set, the texcoords run from u+15 down to u-1, the reverse of the
    // plain draw.
    if (marker & 0x80000000u)
      gr_draw_textured_rect_scaled(x, y, 16, 16, u + 15, v, u - 1, v + 16, clut_x, clut_y, page);
    else
      gr_draw_textured_rect(x, y, 16, 16, u, v, clut_x, clut_y, page);
    if (live_bank) gl_renderer_select_texture_bank(0);
    return 0;
  }
  // Scaled draws map the packet's texel span (u..u+tex_w, v..v+tex_h) onto the transformed size.
  if (width == tex_w && height == tex_h)
    gr_draw_textured_rect(x, y, width, height, u, v, clut_x, clut_y, page);
  else
    gr_draw_textured_rect_scaled(x, y, width, height, u, v, u + tex_w, v + tex_h, clut_x, clut_y,
                                 page);
  // The repeat and feedback passes are used only for variable-size textured rectangles.
  if (size_kind == 0) {
    ws_repeat_rect_pass(x, y, width, height, u, v, clut_x, clut_y, page);
    ws_feedback_rect_pass(x, y, width, height, u, v);
  }
  return 0;
}

[[noreturn]] void unimplemented(uint8_t cmd) {
  char msg[96];
  // snprintf truncates to 96 bytes; the message carries the opcode and word 0.
  snprintf(msg, sizeof msg, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)", cmd,
           g_gpu.gp0_cmd_buf[0]);
  psx_fatal_halt(msg);
}

}  // namespace

extern "C" {

int gpu_vertex_x_is_wide(void) {
  // Without a background arena, X is never read as wide.
  if (!ws_bg2d_arena(nullptr, nullptr)) return 0;
  if (host_slot(nullptr)) return 1;
  return gpu_ws_mode() == 2 && !gpu_ws_present_native_43() && ws_tagged_world_primitive();
}

int32_t gpu_vertex_x(uint32_t word) {
  // Wide X is the full signed 16-bit low half, so 0xFF00 reads -256; otherwise X goes through
  // gpu_sext11.
  return gpu_vertex_x_is_wide() ? static_cast<int16_t>(word & 0xFFFFu) : gpu_sext11(word);
}

void parse_vertex(uint32_t word, int32_t* x, int32_t* y) {
  *x = gpu_vertex_x(word);
  *y = gpu_vertex_y(word);
}

int gpu_triangle_rejected(const int32_t* xs, const int32_t* ys, int a, int b) {
  // The box always includes vertex 1 besides a and b.
  const int32_t minx = min32(min32(xs[a], xs[1]), xs[b]);
  const int32_t maxx = max32(max32(xs[a], xs[1]), xs[b]);
  const int32_t miny = min32(min32(ys[a], ys[1]), ys[b]);
  const int32_t maxy = max32(max32(ys[a], ys[1]), ys[b]);
  // Accepted when under 1024 across and 512 down. Example: X spans 0..1023 pass; 0..1024 are
  // rejected unless native_wide_triangle_recovered keeps them.
  if (maxx - minx < 1024 && maxy - miny < 512) return 0;
  return native_wide_triangle_recovered(a, b) ? 0 : 1;
}

int draw_area_out_bbox(const int32_t* xs, const int32_t* ys, int n) {
  // n must be at least 1, since vertex 0 seeds the box.
  int32_t minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
  for (int k = 1; k < n; ++k) {
    minx = min32(minx, xs[k]);
    maxx = max32(maxx, xs[k]);
    miny = min32(miny, ys[k]);
    maxy = max32(maxy, ys[k]);
  }
  int32_t l, t, r, b;
  wide_draw_area(&l, &t, &r, &b);
  // Inclusive on both sides, so a box touching the area's edge still counts as inside.
  return (maxx >= l && minx <= r && maxy >= t && miny <= b) ? 0 : 1;
}

int ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys) {
  const int32_t minx = min32(min32(xs[0], xs[1]), min32(xs[2], xs[3]));
  const int32_t maxx = max32(max32(xs[0], xs[1]), max32(xs[2], xs[3]));
  const int32_t miny = min32(min32(ys[0], ys[1]), min32(ys[2], ys[3]));
  const int32_t maxy = max32(max32(ys[0], ys[1]), max32(ys[2], ys[3]));
  // A zero width or height is never axis-aligned.
  if (minx == maxx || miny == maxy) return 0;
  unsigned seen = 0;
  for (int k = 0; k < 4; ++k) {
    const bool xl = xs[k] == minx, xr = xs[k] == maxx;
    const bool yt = ys[k] == miny, yb = ys[k] == maxy;
    if (!(xl || xr) || !(yt || yb)) return 0;
    // Each vertex sets the bit of its corner (right adds 1, bottom adds 2). Duplicated corners
    // leave a bit unset. Example: (0,0), (10,0), (0,5), (10,5) set bits 0-3, giving 0xF.
    seen |= 1u << ((xr ? 1 : 0) | (yb ? 2 : 0));
  }
  return seen == 0xFu ? 1 : 0;
}

uint32_t ws_bg2d_host_packet(void) { return host_slot(nullptr); }

void prim_sx_extent(uint8_t cmd, int32_t* min_x, int32_t* max_x) {
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  if (cmd >= 0x20 && cmd < 0x40) {
    const int n = (cmd & 0x08) ? 4 : 3;
    // Recomputes the vertex count and stride from opcode bits, as parse_poly does, without parsing
    // colours or texcoords.
    const int stride = 1 + ((cmd & 0x04) ? 1 : 0) + ((cmd & 0x10) ? 1 : 0);
    int32_t lo = gpu_vertex_x(w[1]), hi = lo;
    for (int k = 1; k < n; ++k) {
      const int32_t x = gpu_vertex_x(w[k * stride + 1]);
      lo = min32(lo, x);
      hi = max32(hi, x);
    }
    *min_x = lo;
    *max_x = hi;
    return;
  }
  *min_x = *max_x = gpu_vertex_x(w[1]);
}

int gp0_dispatch_command(uint8_t cmd) {
  if (cmd == 0x02) {
    gpu_cmd_fill();
    return 0;
  }
  // Opcodes below 0x1F (0x02 was taken above), 0xE0, 0xE7-0xEF and 0xFF are ignored. Anything that
  // matches no range below halts through unimplemented.
  if (cmd < 0x1F || cmd == 0xE0 || (cmd >= 0xE7 && cmd <= 0xEF) || cmd == 0xFF) return 0;
  if (cmd >= 0x20 && cmd < 0x40) return decode_polygon(cmd);
  if ((cmd >= 0x40 && cmd < 0x48) || (cmd >= 0x50 && cmd < 0x58)) return decode_line(cmd);
  if (cmd >= 0x60 && cmd < 0x80) return decode_rect(cmd);
  if (cmd >= 0x80 && cmd < 0xA0) {
    gpu_cmd_copy();
    return 0;
  }
  if (cmd >= 0xA0 && cmd < 0xC0) {
    gpu_cmd_cpu_to_vram_start();
    return 0;
  }
  if (cmd >= 0xC0 && cmd < 0xE0) {
    gpu_cmd_vram_to_cpu_start();
    return 0;
  }
  if (cmd >= 0xE1 && cmd <= 0xE6) {
    gpu_cmd_env(cmd, g_gpu.gp0_cmd_buf[0]);
    return 0;
  }
  unimplemented(cmd);
}

}  // extern "C"
