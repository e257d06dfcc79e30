// AES-256 (FIPS-197) on single blocks. The key schedule is never stored whole:
// each block walks a 32-byte window of it forward (encrypting) or backward
// (decrypting), so the context stays at 96 bytes.
#include "core/aes.h"

#include <cstring>

// Encrypts and decrypts single blocks in place by running the round steps over the block while a
// key window advances beside it. aes_init_key must come first: it keeps the opening window for
// encryption and runs the schedule to its last window for decryption. Each block call copies its
// starting window into the context's working key and steps that copy, so blocks are independent of
// each other, but two threads must not share a context. The window step and the round constant
// move together; either one out of step spoils the later round keys.
static constexpr uint8_t sbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// Inverts sbox by swapping index and value: sbox[0x53] is 0xed, so v[0xed] becomes 0x53. Since
// sbox holds each byte value once, no entry stays unset.
struct InverseBox {
  uint8_t v[256];
  constexpr InverseBox() : v() {
    for (int i = 0; i < 256; i++) v[sbox[i]] = (uint8_t)i;
  }
};
static constexpr InverseBox inverse_box;
static const uint8_t* const inv_sbox = inverse_box.v;

// Doubles x in AES's byte field; a bit shifted out of the top is folded back with 0x1b, so 0x80
// gives 0x1b.
static uint8_t xtime(uint8_t x) {
  return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// One step of the key schedule: the next 32 bytes from the current window.
static void expand_forward(uint8_t* k, uint8_t* rc) {
  // Bytes 29, 30, 31, 28 are the last word rotated by one; only its first byte takes the round
  // constant.
  k[0] ^= sbox[k[29]] ^ *rc;
  k[1] ^= sbox[k[30]];
  k[2] ^= sbox[k[31]];
  k[3] ^= sbox[k[28]];
  *rc = xtime(*rc);
  for (int i = 4; i < 16; i += 4)
    for (int j = 0; j < 4; j++) k[i + j] ^= k[i + j - 4];
  // The middle word is substituted without rotation or constant, and needs k[12..15] already
  // updated.
  for (int j = 0; j < 4; j++) k[16 + j] ^= sbox[k[12 + j]];
  for (int i = 20; i < 32; i += 4)
    for (int j = 0; j < 4; j++) k[i + j] ^= k[i + j - 4];
}

// The inverse step: the previous window from the current one.
static void expand_backward(uint8_t* k, uint8_t* rc) {
  // Runs from the top word down, so each word is XORed with a neighbour that is not yet undone,
  // the same value the forward step used.
  for (int i = 28; i > 16; i -= 4)
    for (int j = 0; j < 4; j++) k[i + j] ^= k[i + j - 4];
  for (int j = 0; j < 4; j++) k[16 + j] ^= sbox[k[12 + j]];
  for (int i = 12; i > 0; i -= 4)
    for (int j = 0; j < 4; j++) k[i + j] ^= k[i + j - 4];
  *rc = (uint8_t)((*rc >> 1) ^ ((*rc & 1) ? 0x8d : 0));
  // Needs k[28..31] already restored, hence last.
  k[0] ^= sbox[k[29]] ^ *rc;
  k[1] ^= sbox[k[30]];
  k[2] ^= sbox[k[31]];
  k[3] ^= sbox[k[28]];
}

static void add_key(uint8_t* b, const uint8_t* k) {
  for (int i = 0; i < 16; i++) b[i] ^= k[i];
}

static void sub_bytes(uint8_t* b, const uint8_t* table) {
  for (int i = 0; i < 16; i++) b[i] = table[b[i]];
}

// The state is column-ordered: byte i is row i % 4 of column i / 4.
static void shift_rows(uint8_t* b) {
  uint8_t t = b[1];
  b[1] = b[5], b[5] = b[9], b[9] = b[13], b[13] = t;
  t = b[2], b[2] = b[10], b[10] = t;
  t = b[6], b[6] = b[14], b[14] = t;
  // Row 3 moves left by three, done as one step right.
  t = b[15], b[15] = b[11], b[11] = b[7], b[7] = b[3], b[3] = t;
}

static void inv_shift_rows(uint8_t* b) {
  uint8_t t = b[13];
  b[13] = b[9], b[9] = b[5], b[5] = b[1], b[1] = t;
  t = b[2], b[2] = b[10], b[10] = t;
  t = b[6], b[6] = b[14], b[14] = t;
  t = b[3], b[3] = b[7], b[7] = b[11], b[11] = b[15], b[15] = t;
}

static void mix_columns(uint8_t* b) {
  for (int c = 0; c < 16; c += 4) {
    // Copies are needed because the last row still uses a0 after b[c] has changed. Row 0 works out
    // to 2*a0 ^ 3*a1 ^ a2 ^ a3: db 13 53 45 becomes 8e 4d a1 bc.
    uint8_t a0 = b[c], a1 = b[c + 1], a2 = b[c + 2], a3 = b[c + 3];
    uint8_t all = a0 ^ a1 ^ a2 ^ a3;
    b[c] ^= all ^ xtime(a0 ^ a1);
    b[c + 1] ^= all ^ xtime(a1 ^ a2);
    b[c + 2] ^= all ^ xtime(a2 ^ a3);
    b[c + 3] ^= all ^ xtime(a3 ^ a0);
  }
}

static void inv_mix_columns(uint8_t* b) {
  // Undo with the factor (4x^2 + 5) first, then the forward mix.
  for (int c = 0; c < 16; c += 4) {
    // For 8e 4d a1 bc, u is bc and v is e9, giving 32 a4 1d 55, which mix_columns turns into db 13
    // 53 45.
    uint8_t u = xtime(xtime(b[c] ^ b[c + 2]));
    uint8_t v = xtime(xtime(b[c + 1] ^ b[c + 3]));
    b[c] ^= u;
    b[c + 1] ^= v;
    b[c + 2] ^= u;
    b[c + 3] ^= v;
  }
  mix_columns(b);
}

void aes_init_key(AesContext* context, const uint8_t key[32]) {
  memcpy(context->encrypt_key, key, 32);
  memcpy(context->decrypt_key, key, 32);
  uint8_t rc = 1;
  // Seven steps reach the window whose first half is round key 14, leaving rc at 0x80.
  for (int i = 0; i < 7; i++) expand_forward(context->decrypt_key, &rc);
}

void aes_encrypt_block(AesContext* context, uint8_t block[16]) {
  uint8_t* k = context->key;
  memcpy(k, context->encrypt_key, 32);
  uint8_t rc = 1;
  add_key(block, k);
  for (int round = 1; round < 14; round++) {
    sub_bytes(block, sbox);
    shift_rows(block);
    mix_columns(block);
    // A window holds two round keys: odd rounds use the second half, even rounds step first and
    // use the new first half.
    if (round & 1) {
      add_key(block, k + 16);
    } else {
      expand_forward(k, &rc);
      add_key(block, k);
    }
  }
  // The last round has no column mix.
  sub_bytes(block, sbox);
  shift_rows(block);
  expand_forward(k, &rc);
  add_key(block, k);
}

void aes_decrypt_block(AesContext* context, uint8_t block[16]) {
  uint8_t* k = context->key;
  memcpy(k, context->decrypt_key, 32);
  // The value rc has after seven forward steps; expand_backward halves it before use, so the first
  // undo applies 0x40.
  uint8_t rc = 0x80;
  add_key(block, k);
  inv_shift_rows(block);
  sub_bytes(block, inv_sbox);
  for (int round = 13; round > 0; round--) {
    // Mirrors encryption: odd rounds step back and take the second half, even rounds the first
    // half of the same window.
    if (round & 1) {
      expand_backward(k, &rc);
      add_key(block, k + 16);
    } else {
      add_key(block, k);
    }
    inv_mix_columns(block);
    inv_shift_rows(block);
    sub_bytes(block, inv_sbox);
  }
  add_key(block, k);
}

// The working key is wiped too, as after a decryption it holds the cipher key itself. Key the
// context again before reuse.
void aes_clear(AesContext* context) {
  memset(context, 0, sizeof *context);
}
