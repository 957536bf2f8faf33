#include "sdk/disc/disc_sector.h"

#include <array>
#include <cstring>

namespace psx_disc {
namespace {

struct EdcTable {
    std::array<uint32_t, 256> t{};
    EdcTable() {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t v = i;
            for (int b = 0; b < 8; b++) v = (v >> 1) ^ ((v & 1u) ? 0xD8018001u : 0u);
            t[i] = v;
        }
    }
};

// GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1: mul2[x] = x * alpha, and div3[x * (alpha + 1)] = x.
struct GfTables {
    std::array<uint8_t, 256> mul2{}, div3{};
    GfTables() {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t m = (i << 1) ^ ((i & 0x80u) ? 0x11Du : 0u);
            mul2[i] = (uint8_t)m;
            div3[i ^ m] = (uint8_t)i;
        }
    }
};

const EdcTable kEdc;
const GfTables kGf;

uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); }

// Two parity bytes per vector so that the vector's syndromes for 1 and alpha are zero.
// The vectors run through the 16-bit-word grid of ECMA-130; bytes of the two lanes (even
// and odd offsets) form separate vectors.
void disc_parity(const uint8_t *src, uint32_t vectors, uint32_t length, uint32_t vector_step,
                 uint32_t element_step, uint8_t *parity) {
    const uint32_t span = vectors * length;
    for (uint32_t v = 0; v < vectors; v++) {
        uint32_t index = (v >> 1) * vector_step + (v & 1u);
        uint8_t weighted = 0, sum = 0;
        for (uint32_t e = 0; e < length; e++) {
            uint8_t b = src[index];
            index += element_step;
            if (index >= span) index -= span;
            sum ^= b;
            weighted = kGf.mul2[weighted ^ b];
        }
        uint8_t p0 = kGf.div3[kGf.mul2[weighted] ^ sum];
        parity[v] = p0;
        parity[v + vectors] = p0 ^ sum;
    }
}

}  // namespace

uint32_t disc_edc(const uint8_t *data, uint32_t size) {
    uint32_t edc = 0;
    for (uint32_t i = 0; i < size; i++) edc = (edc >> 8) ^ kEdc.t[(edc ^ data[i]) & 0xFFu];
    return edc;
}

void disc_encode_form1(uint8_t out[kRawSectorSize], uint32_t lba, uint8_t submode, const uint8_t user[kUserSize]) {
    std::memset(out, 0, kRawSectorSize);
    out[0] = 0x00;
    std::memset(out + 1, 0xFF, 10);
    out[11] = 0x00;
    // Subheader twice: file, channel, submode, coding.
    for (int copy = 0; copy < 2; copy++) {
        out[16 + 4 * copy + 0] = 0;
        out[16 + 4 * copy + 1] = 0;
        out[16 + 4 * copy + 2] = submode;
        out[16 + 4 * copy + 3] = 0;
    }
    std::memcpy(out + 24, user, kUserSize);
    uint32_t edc = disc_edc(out + 16, 8 + kUserSize);
    for (int i = 0; i < 4; i++) out[2072 + i] = (uint8_t)(edc >> (8 * i));
    // Mode 2 computes the parity with the address header taken as zero.
    disc_parity(out + 12, 86, 24, 2, 86, out + 2076);
    disc_parity(out + 12, 52, 43, 86, 88, out + 2248);
    uint32_t frame = lba + kPregapFrames;
    out[12] = bcd(frame / 75 / 60);
    out[13] = bcd(frame / 75 % 60);
    out[14] = bcd(frame % 75);
    out[15] = 2;
}

}  // namespace psx_disc
