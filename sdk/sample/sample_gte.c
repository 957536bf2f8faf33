// The cube: rotation matrix from a sine table, RTPT for three vertices at a time, NCLIP for
// back faces, AVSZ3 for the ordering-table slot; flat, shaded and textured triangles.
#include "psx_hw.h"
#include "sample.h"

// The vertices sit at plus or minus 80, and the translation moves the cube 400 units away; a
// rotated corner is at most 80 * sqrt(3), about 139, from the centre, so every vertex keeps a
// depth between about 261 and 539.
#define CUBE_HALF 80
#define CUBE_DEPTH 400

// sin(i * 90 / 64 degrees) in 4.12 fixed point.
static const int16_t sample_quarter_sine[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189,
    1285, 1380, 1474, 1567, 1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359,
    2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967, 3035, 3102, 3166, 3229, 3290,
    3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857, 3889,
    3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};

// Mirrors the quarter table over the four quadrants; the 65th entry lets a = 64 return 4096. For
// example, a = 100 takes the second branch, index 128 - 100 = 28, giving 2598 (sin 140.6 degrees,
// about 0.634).
int32_t sample_sin(uint32_t angle) {
    uint32_t a = angle & 255u;
    if (a < 64) return sample_quarter_sine[a];
    if (a < 128) return sample_quarter_sine[128 - a];
    if (a < 192) return -sample_quarter_sine[a - 128];
    return -sample_quarter_sine[256 - a];
}

// A quarter turn is 64 steps; the mask in sample_sin wraps angle + 64 past 255.
int32_t sample_cos(uint32_t angle) {
    return sample_sin(angle + 64);
}

// Two nops follow each move so the value has landed before a following GTE command reads it.
#define GTE_MTC2(reg, v) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"(v))
#define GTE_CTC2(reg, v) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"(v))
#define GTE_MFC2(reg)                                                     \
    ({                                                                    \
        uint32_t v_;                                                      \
        __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(v_));         \
        v_;                                                               \
    })
// Commands are emitted as raw instruction words; the memory clobber keeps the compiler from moving
// loads and stores across them.
#define GTE_CMD(word) __asm__ volatile("nop\n\tnop\n\t.word " #word "\n\tnop\n\tnop" : : : "memory")
#define GTE_RTPT() GTE_CMD(0x4A280030)
#define GTE_NCLIP() GTE_CMD(0x4B400006)
#define GTE_AVSZ3() GTE_CMD(0x4B58002D)

// Packs two signed 16-bit values, lo in the low half; gte_pair(-80, 80) gives 0x0050FFB0, and bits
// of hi above 16 are shifted out.
static uint32_t gte_pair(int32_t lo, int32_t hi) {
    return ((uint32_t)hi << 16) | ((uint32_t)lo & 0xFFFFu);
}

void sample_gte_init(void) {
    GTE_CTC2(5, 0);            // translation
    GTE_CTC2(6, 0);
    GTE_CTC2(7, CUBE_DEPTH);
    GTE_CTC2(24, (uint32_t)(SAMPLE_SCREEN_W / 2) << 16);  // screen offset, 16.16
    GTE_CTC2(25, (uint32_t)(SAMPLE_SCREEN_H / 2) << 16);
    GTE_CTC2(26, 200);         // projection distance
    GTE_CTC2(27, 0);
    GTE_CTC2(28, 0);
    // With 170 / 4096, three depths of 400 give (1200 * 170) >> 12 = 49, well inside the 256-slot
    // table.
    GTE_CTC2(29, 170);         // ZSF3: OTZ = sum of three SZ / 24
    GTE_CTC2(30, 128);
}

// RT = Ry * Rx.
void sample_gte_set_rotation(uint32_t ax, uint32_t ay) {
    int32_t sx = sample_sin(ax), cx = sample_cos(ax), sy = sample_sin(ay), cy = sample_cos(ay);
    // The products of two 4.12 values are shifted right by 12 to stay 4.12; at ax = ay = 32 (45
    // degrees), m12 = (2896 * 2896) >> 12 = 2047.
    int32_t m11 = cy, m12 = (sy * sx) >> 12, m13 = (sy * cx) >> 12;
    int32_t m21 = 0, m22 = cx, m23 = -sx;
    int32_t m31 = -sy, m32 = (cy * sx) >> 12, m33 = (cy * cx) >> 12;
    // The nine elements go into five control registers in row order, two per word, with m33 alone
    // in the low half of register 4.
    GTE_CTC2(0, gte_pair(m11, m12));
    GTE_CTC2(1, gte_pair(m13, m21));
    GTE_CTC2(2, gte_pair(m22, m23));
    GTE_CTC2(3, gte_pair(m31, m32));
    GTE_CTC2(4, (uint32_t)m33 & 0xFFFFu);
}

// Bit 0 of the vertex index selects the x sign, bit 1 the y sign and bit 2 the z sign.
static const int16_t cube_vertex[8][3] = {
    {-CUBE_HALF, -CUBE_HALF, -CUBE_HALF}, {CUBE_HALF, -CUBE_HALF, -CUBE_HALF},
    {-CUBE_HALF, CUBE_HALF, -CUBE_HALF},  {CUBE_HALF, CUBE_HALF, -CUBE_HALF},
    {-CUBE_HALF, -CUBE_HALF, CUBE_HALF},  {CUBE_HALF, -CUBE_HALF, CUBE_HALF},
    {-CUBE_HALF, CUBE_HALF, CUBE_HALF},   {CUBE_HALF, CUBE_HALF, CUBE_HALF},
};

// Each face as seen from outside: top-left, top-right, bottom-left, bottom-right.
static const uint8_t cube_face[6][4] = {
    {0, 1, 2, 3}, {5, 4, 7, 6},  // front, back: flat
    {4, 0, 6, 2}, {1, 5, 3, 7},  // left, right: shaded
    {4, 5, 0, 1}, {2, 3, 6, 7},  // top, bottom: textured
};

static const uint32_t face_colour[6] = {0x2040E0, 0xE04020, 0x20C020, 0xC0C020, 0x808080, 0x808080};

// Packs x low and y high, the layout the even vertex registers take.
static uint32_t vertex_xy(uint32_t i) {
    return gte_pair(cube_vertex[i][0], cube_vertex[i][1]);
}

// One triangle: transform, cull, slot, then the packet. Returns the words used (0 = culled).
static uint32_t cube_triangle(uint32_t *ot, uint32_t ot_len, uint32_t *p, uint32_t face,
                              const uint8_t *idx, const uint8_t *uv) {
    // Even data registers take the packed XY of each vertex, odd ones its sign-extended Z.
    GTE_MTC2(0, vertex_xy(idx[0]));
    GTE_MTC2(1, (uint32_t)(int32_t)cube_vertex[idx[0]][2]);
    GTE_MTC2(2, vertex_xy(idx[1]));
    GTE_MTC2(3, (uint32_t)(int32_t)cube_vertex[idx[1]][2]);
    GTE_MTC2(4, vertex_xy(idx[2]));
    GTE_MTC2(5, (uint32_t)(int32_t)cube_vertex[idx[2]][2]);
    GTE_RTPT();
    GTE_NCLIP();
    // NCLIP leaves the signed screen area in register 24; zero or negative means the triangle
    // faces away or is edge-on, so it is dropped and uses no packet words.
    if ((int32_t)GTE_MFC2(24) <= 0) return 0;
    GTE_AVSZ3();
    uint32_t otz = GTE_MFC2(7);
    // Clamping keeps far triangles in the last slot instead of indexing past the table.
    if (otz >= ot_len) otz = ot_len - 1;
    // The projected screen coordinates are already packed as y:x pairs, so they go into the packet
    // unchanged.
    uint32_t xy0 = GTE_MFC2(12), xy1 = GTE_MFC2(13), xy2 = GTE_MFC2(14);
    uint32_t colour = face_colour[face];
    uint32_t n;
    if (face < 2) {
        p[1] = 0x20000000u | colour;
        p[2] = xy0;
        p[3] = xy1;
        p[4] = xy2;
        n = 4;
    } else if (face < 4) {
        // Each corner gets its own colour: the face colour, its inverse and its half; for 0x20C020
        // that is 0xDF3FDF and 0x106010.
        p[1] = 0x30000000u | colour;
        p[2] = xy0;
        p[3] = 0x00FFFFFFu & (colour ^ 0x00FFFFFFu);
        p[4] = xy1;
        p[5] = 0x00FFFFFFu & (colour >> 1);
        p[6] = xy2;
        n = 6;
    } else {
        // With the constants used, clut is 480 << 6 = 0x7800 and tpage is 640 / 64 = 10.
        uint32_t clut = (SAMPLE_CLUT_X / 16) | (SAMPLE_CLUT_Y << 6);
        uint32_t tpage = (SAMPLE_TEX_X / 64) | ((SAMPLE_TEX_Y / 256) << 4);
        p[1] = 0x24000000u | colour;
        p[2] = xy0;
        p[3] = (clut << 16) | uv[0] | ((uint32_t)uv[1] << 8);
        p[4] = xy1;
        p[5] = (tpage << 16) | uv[2] | ((uint32_t)uv[3] << 8);
        p[6] = xy2;
        p[7] = uv[4] | ((uint32_t)uv[5] << 8);
        n = 7;
    }
    // The high byte holds the word count after the tag, the low 24 bits the old head of slot otz;
    // the slot then points at this packet, so it joins the front of that slot's chain. The return
    // value counts the tag too.
    p[0] = (n << 24) | (ot[otz] & 0x00FFFFFFu);
    ot[otz] = (uint32_t)p & 0x00FFFFFFu;
    return n + 1;
}

// Links the visible triangles of the cube into the table; returns the packet words used.
uint32_t sample_cube_build(uint32_t *ot, uint32_t ot_len, uint32_t *packets, uint32_t packet_words) {
    // The first triangle maps top-left, top-right, bottom-left to (0,0), (15,0), (0,15); the
    // second maps top-right, bottom-right, bottom-left to (15,0), (15,15), (0,15).
    static const uint8_t uv_first[6] = {0, 0, 15, 0, 0, 15};
    static const uint8_t uv_second[6] = {15, 0, 15, 15, 0, 15};
    uint32_t used = 0;
    for (uint32_t f = 0; f < 6; f++) {
        const uint8_t *q = cube_face[f];
        const uint8_t first[3] = {q[0], q[1], q[2]};
        const uint8_t second[3] = {q[1], q[3], q[2]};
        // 8 is the largest triangle (7 words plus tag), so no triangle writes past packet_words;
        // once space runs short the remaining triangles are skipped.
        if (used + 8 <= packet_words) used += cube_triangle(ot, ot_len, packets + used, f, first, uv_first);
        if (used + 8 <= packet_words) used += cube_triangle(ot, ot_len, packets + used, f, second, uv_second);
    }
    return used;
}
