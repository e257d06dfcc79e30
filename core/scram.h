// Scrambled files (".scram"): a 64-byte header wrapped with the game's RSA key
// (AES key, plain length, check word) and an AES-256 body whose blocks are
// XORed with their plain position. The game only reads them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/aes.h"

struct ScramStream {
  FILE* stream;     // positioned after the header; owned by the file object
  AesContext cipher;
  uint8_t block[16];  // the last block decoded by the byte path
  int32_t position;   // plain bytes delivered so far
  int32_t length;     // the plain length L
};

// The key file: text lines "p", "q", "dp", "dq", "qinv" (big-endian hex), "n",
// "e" and "check" (the six-letter check word). The game reads the private
// half; the scrambler tool reads the public half. Null (the default) means
// "scramble.key" in the data folder.
extern const char* scram_key_file;

// Starts reading a scrambled file whose header begins at the stream's
// position: consumes the header and returns the stream record, or null (a
// short header is reported; a foreign check word is not).
ScramStream* scram_open(FILE* stream);
// Up to n plain bytes into buffer, never past the plain length; 0 at the end.
int scram_read(ScramStream* scram, void* buffer, int n);
// Zeroes the cipher and frees the record; the stream stays open.
void scram_free(ScramStream* scram);

// Unsigned numbers of 132 bytes as 33 little-endian 32-bit words.
enum { SCRAM_BN_WORDS = 33 };
struct ScramBn {
  uint32_t w[SCRAM_BN_WORDS];
};
// A modulus of at most 512 bits with its Barrett reduction data.
struct ScramModulus {
  ScramBn m;
  int32_t words;   // significant words k of m
  ScramBn mu;      // floor(2^(64k) / m)
};

void scram_bn_from_bytes(ScramBn* x, const uint8_t* bytes, int n);  // little-endian bytes
void scram_bn_to_bytes(const ScramBn* x, uint8_t* bytes, int n);
// Prepares m (non-zero, at most 512 bits) for reduction; a wider m is left
// with words 0.
void scram_bn_prepare_modulus(ScramModulus* prepared, const ScramBn* m);
// x mod m.
ScramBn scram_bn_mulmod(const ScramBn* x, const ScramModulus* m);
// base^exponent mod m.
ScramBn scram_bn_powmod(const ScramBn* base, const ScramBn* exponent, const ScramModulus* m);
// The full product a * b (the inputs must be small enough for it to fit).
ScramBn scram_bn_mul(const ScramBn* a, const ScramBn* b);
