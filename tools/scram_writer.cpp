// Writing scrambled files with the public half of the key.
#include "tools/scram_writer.h"

#include <cstdio>
#include <cstring>

#include "core/aes.h"
#include "core/rmd160.h"

// Reads digits from the end of the text, so w[0] gets the lowest 32 bits and short numbers are
// zero-extended. Empty text, a non-hex character or too many digits fail.
static bool parse_hex(const char* text, ScramBn* out) {
  memset(out, 0, sizeof *out);
  size_t n = strlen(text);
  if (n == 0 || n > 8 * SCRAM_BN_WORDS) return false;
  for (size_t i = 0; i < n; i++) {
    int c = text[n - 1 - i], v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    // Eight digits fill a word: digit 9 from the right goes into w[1], shifted by 4.
    out->w[i / 8] |= (uint32_t)v << (4 * (i % 8));
  }
  return true;
}

// Lines may come in any order; each accepted field sets its own bit in found, and 7 means all
// three were read.
bool scram_read_public_key(const char* path, ScramPublicKey* key) {
  FILE* f = fopen(path, "r");
  if (!f) return false;
  int found = 0;
  char line[400];
  while (fgets(line, sizeof line, f)) {
    char name[16], value[300];
    if (sscanf(line, "%15s %299s", name, value) != 2) continue;
    if (!strcmp(name, "n") && parse_hex(value, &key->n)) found |= 1;
    if (!strcmp(name, "e") && parse_hex(value, &key->e)) found |= 2;
    if (!strcmp(name, "check") && strlen(value) == 6) {
      // Six bytes without a terminator, so check can't be used as a C string.
      memcpy(key->check, value, 6);
      found |= 4;
    }
  }
  fclose(f);
  return found == 7;
}

// Fills 32 bytes from 20-byte digests: the whole digest of plain, then 12 bytes of a digest over a
// label and the first one.
void scram_content_key(const std::string& plain, uint8_t key[32]) {
  Rmd160Ctx c;
  rmd160_init(&c);
  rmd160_update(&c, plain.data(), (uint32_t)plain.size());
  rmd160_final(&c);
  memcpy(key, c.digest, 20);
  uint8_t first[20];
  // Saved because the context is about to be reused for the second digest.
  memcpy(first, c.digest, 20);
  rmd160_init(&c);
  rmd160_update(&c, "brakkan scramble", 16);
  rmd160_update(&c, first, 20);
  rmd160_final(&c);
  memcpy(key + 20, c.digest, 12);
}

std::string scram_wrap_length(const ScramPublicKey& key, const std::string& plain, const uint8_t aes_key[32],
                              uint32_t length) {
  // Bytes 46 to 63 stay zero, so the header number is below the modulus.
  uint8_t header[64] = {};
  memcpy(header, aes_key, 32);
  // Lowest byte first: a length of 300 is stored as 2C 01 00 00.
  for (int i = 0; i < 4; i++) header[32 + i] = (uint8_t)(length >> (8 * i));
  memcpy(header + 40, key.check, 6);
  ScramBn m;
  scram_bn_from_bytes(&m, header, 64);
  ScramModulus n;
  scram_bn_prepare_modulus(&n, &key.n);
  ScramBn c = scram_bn_powmod(&m, &key.e, &n);
  uint8_t wrapped[64];
  scram_bn_to_bytes(&c, wrapped, 64);
  std::string out((const char*)wrapped, 64);

  AesContext aes;
  aes_init_key(&aes, aes_key);
  for (size_t at = 0; at < plain.size(); at += 16) {
    // Zeros pad a short last block: 20 plain bytes give a 32-byte body after the 64-byte header.
    // Empty input gives the header alone.
    uint8_t block[16] = {};
    size_t n16 = plain.size() - at < 16 ? plain.size() - at : 16;
    memcpy(block, plain.data() + at, n16);
    uint32_t position = (uint32_t)at;
    // Mixing in the byte offset makes equal plain blocks at different offsets below 4 GiB encrypt
    // differently.
    for (int i = 0; i < 4; i++) block[i] ^= (uint8_t)(position >> (8 * i));
    aes_encrypt_block(&aes, block);
    out.append((const char*)block, 16);
  }
  aes_clear(&aes);
  return out;
}

std::string scram_wrap(const ScramPublicKey& key, const std::string& plain, const uint8_t aes_key[32]) {
  return scram_wrap_length(key, plain, aes_key, (uint32_t)plain.size());
}
