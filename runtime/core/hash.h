// CRC-32 (ISO-HDLC, as zlib) and SHA-256 (FIPS 180-4), shared by the whole program.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Continues a running CRC kept in inverted form: start with 0xFFFFFFFF, no final inversion.
uint32_t crc32_update(uint32_t crc, const void* data, size_t length);
// The finished CRC-32 of one buffer.
uint32_t crc32_compute(const void* data, size_t length);

typedef struct PsxSha256Context {
  uint32_t state[8];
  uint64_t total;        // bytes fed so far
  uint8_t block[64];     // pending partial block
  uint64_t pending;      // bytes in block
} PsxSha256Context;

void psx_sha256_init(PsxSha256Context* ctx);
void psx_sha256_update(PsxSha256Context* ctx, const void* data, size_t length);
// Writes the big-endian digest; the context must be initialised again before reuse.
void psx_sha256_final(PsxSha256Context* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, size_t length, uint8_t out[32]);

#ifdef __cplusplus
}
#endif
