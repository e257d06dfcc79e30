// RIPEMD-160: the track digest, the bike-file and data-archive checks and the
// network password proof.
#pragma once

#include <cstdint>

struct Rmd160Ctx {
  uint32_t chain[5];
  uint8_t digest[20];   // filled by rmd160_final
  uint32_t count_low;   // bytes absorbed, low and high words of a 64-bit count
  uint32_t count_high;
  uint8_t block[64];
  uint32_t fill;        // bytes of block in use, 0..63
};

void rmd160_init(Rmd160Ctx* context);
// Absorbs n bytes; any number of calls.
void rmd160_update(Rmd160Ctx* context, const void* bytes, uint32_t n);
// Pads and finishes; the digest is then in context->digest.
void rmd160_final(Rmd160Ctx* context);
// 1 when hex spells the 20-byte digest (either case), else 0.
int rmd160_equals_hex(const char* hex, const uint8_t digest[20]);
// The compression function on one block of 16 little-endian words.
void rmd160_compress(Rmd160Ctx* context, const uint32_t words[16]);
