// RIPEMD-160: two parallel lines of five rounds of sixteen steps each.
#include "core/rmd160.h"

#include <cstdio>
#include <cstring>

// Hashes a byte stream into 20 bytes. rmd160_update gathers input into 64-byte blocks,
// compress_block turns a full one into sixteen words, and rmd160_compress folds those into the
// five chaining words. Call rmd160_init, then rmd160_update as often as needed, then rmd160_final
// once; the context must be initialised again before reuse. Running state stays in the context, so
// separate contexts don't disturb each other.
static const uint8_t order_left[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
static const uint8_t order_right[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
// Rotations in both tables lie between 5 and 15, which keeps rol within its valid range.
static const uint8_t shift_left[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
static const uint8_t shift_right[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
static const uint32_t constant_left[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
static const uint32_t constant_right[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// n must be 1..31, as a shift by 32 is undefined.
static uint32_t rol(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// The selection function of round j (0..4).
static uint32_t select(int j, uint32_t x, uint32_t y, uint32_t z) {
  // Case 1 takes y where x has a 1 bit and z elsewhere; case 3 does the same with z choosing
  // between x and y.
  switch (j) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
  }
}

void rmd160_init(Rmd160Ctx* c) {
  memset(c, 0, sizeof *c);
  c->chain[0] = 0x67452301;
  c->chain[1] = 0xEFCDAB89;
  c->chain[2] = 0x98BADCFE;
  c->chain[3] = 0x10325476;
  c->chain[4] = 0xC3D2E1F0;
}

void rmd160_compress(Rmd160Ctx* c, const uint32_t x[16]) {
  uint32_t al = c->chain[0], bl = c->chain[1], cl = c->chain[2], dl = c->chain[3], el = c->chain[4];
  uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
  for (int i = 0; i < 80; i++) {
    int j = i / 16;
    uint32_t t = rol(al + select(j, bl, cl, dl) + x[order_left[i]] + constant_left[j], shift_left[i]) + el;
    // The order matters: a variable is read before it is overwritten, and t already holds the new
    // bl.
    al = el, el = dl, dl = rol(cl, 10), cl = bl, bl = t;
    t = rol(ar + select(4 - j, br, cr, dr) + x[order_right[i]] + constant_right[j], shift_right[i]) + er;
    ar = er, er = dr, dr = rol(cr, 10), cr = br, br = t;
  }
  // The new first word waits in t because the old chain[0] is still needed for chain[4].
  uint32_t t = c->chain[1] + cl + dr;
  c->chain[1] = c->chain[2] + dl + er;
  c->chain[2] = c->chain[3] + el + ar;
  c->chain[3] = c->chain[4] + al + br;
  c->chain[4] = c->chain[0] + bl + cr;
  c->chain[0] = t;
}

static void compress_block(Rmd160Ctx* c, const uint8_t* block) {
  uint32_t x[16];
  // Assembled low byte first whatever the host's byte order: bytes 01 02 00 00 give 0x201.
  for (int i = 0; i < 16; i++)
    x[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 | (uint32_t)block[4 * i + 2] << 16 |
           (uint32_t)block[4 * i + 3] << 24;
  rmd160_compress(c, x);
}

void rmd160_update(Rmd160Ctx* c, const void* bytes, uint32_t n) {
  const uint8_t* p = (const uint8_t*)bytes;
  uint32_t old = c->count_low;
  c->count_low += n;
  // A sum below the old value means the low word wrapped, so one is carried.
  if (c->count_low < old) c->count_high++;
  for (uint32_t i = 0; i < n; i++) {
    c->block[c->fill++] = p[i];
    if (c->fill == 64) {
      compress_block(c, c->block);
      c->fill = 0;
    }
  }
}

void rmd160_final(Rmd160Ctx* c) {
  uint8_t last[64] = {};
  // Equals fill, as full blocks have already been compressed.
  uint32_t r = c->count_low & 63;
  memcpy(last, c->block, r);
  last[r] = 0x80;
  // The length needs bytes 56..63. With r = 55 the 0x80 marker still fits before it; with r = 56
  // it doesn't, so a second block carries the length.
  if (r > 55) {
    compress_block(c, last);
    memset(last, 0, sizeof last);
  }
  uint32_t bits_low = c->count_low << 3;
  // Bytes times 8 gives bits; the top three bits of the low word move into the high one. Three
  // bytes give 24.
  uint32_t bits_high = (c->count_low >> 29) | (c->count_high << 3);
  for (int i = 0; i < 4; i++) {
    last[56 + i] = (uint8_t)(bits_low >> (8 * i));
    last[60 + i] = (uint8_t)(bits_high >> (8 * i));
  }
  compress_block(c, last);
  // Words leave low byte first, so 0x67452301 would be written as 01 23 45 67.
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 4; j++) c->digest[4 * i + j] = (uint8_t)(c->chain[i] >> (8 * j));
}

static int hex_digit(int ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Compares the first 40 characters and ignores what follows them. A shorter string fails at its
// terminator, before anything beyond it is read.
int rmd160_equals_hex(const char* hex, const uint8_t digest[20]) {
  for (int i = 0; i < 20; i++) {
    int hi = hex_digit(hex[2 * i]);
    if (hi < 0) return 0;
    int lo = hex_digit(hex[2 * i + 1]);
    if (lo < 0) return 0;
    if ((hi << 4 | lo) != digest[i]) return 0;
  }
  return 1;
}
