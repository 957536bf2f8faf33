// Raw 2352-byte CD-ROM XA Mode 2 Form 1 sectors: sync, BCD address header, subheader,
// 2048 user bytes, EDC, and the P and Q Reed-Solomon parity of ECMA-130.
#pragma once

#include <cstdint>

namespace psx_disc {

constexpr uint32_t kRawSectorSize = 2352;
constexpr uint32_t kUserSize = 2048;
constexpr uint32_t kPregapFrames = 150;  // the first user sector sits at 00:02:00

// Subheader submode bits.
constexpr uint8_t kSubmodeEndOfRecord = 0x01;
constexpr uint8_t kSubmodeData = 0x08;
constexpr uint8_t kSubmodeEndOfFile = 0x80;

// EDC of ECMA-130: CRC-32 over x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, LSB first,
// zero start value.
uint32_t disc_edc(const uint8_t *data, uint32_t size);

// Builds a whole sector at logical block lba from 2048 user bytes.
void disc_encode_form1(uint8_t out[kRawSectorSize], uint32_t lba, uint8_t submode, const uint8_t user[kUserSize]);

}  // namespace psx_disc
