// Reading scrambled files: the header is unwrapped with the private half of
// the game's RSA key (CRT form), the body is AES-256 in 16-byte blocks, each
// block's first four bytes XORed with its plain position.
#include "core/scram.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/vfs_local.h"

const char* scram_key_file = nullptr;

struct ScramKey {
  ScramBn p, q, dp, dq, qinv;
  char check[6];
};

// Big-endian hex text into a number; 0 when it is not hex or too long.
static int parse_hex(const char* text, ScramBn* out) {
  memset(out, 0, sizeof *out);
  size_t n = strlen(text);
  if (n == 0 || n > 8 * SCRAM_BN_WORDS) return 0;
  for (size_t i = 0; i < n; i++) {
    int c = text[n - 1 - i], v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return 0;
    out->w[i / 8] |= (uint32_t)v << (4 * (i % 8));
  }
  return 1;
}

// The key file last reported as unusable: every scrambled file would fail the
// same way, so the message is given once.
static char key_reported[VFS_PATH_MAX + 1];

static void report_key(const char* what, const char* path) {
  if (!strcmp(key_reported, path)) return;
  snprintf(key_reported, sizeof key_reported, "%s", path);
  con_printf("%s '%.900s'\n", what, path);
}

// A modulus past half the numbers' width would overflow the reduction's
// buffers; the key's primes are far below it.
enum { KEY_MODULUS_WORDS_MAX = SCRAM_BN_WORDS / 2 };

static bool modulus_ok(const ScramBn* m) {
  bool nonzero = false;
  for (int i = 0; i < SCRAM_BN_WORDS; i++) {
    if (m->w[i] && i >= KEY_MODULUS_WORDS_MAX) return false;
    nonzero |= m->w[i] != 0;
  }
  return nonzero;
}

// Reads the private half of the key; reports a missing or bad key file.
// Every part must stand exactly once.
static int load_key(ScramKey* key) {
  memset(key, 0, sizeof *key);
  char path[VFS_PATH_MAX + 1];
  if (scram_key_file) {
    snprintf(path, sizeof path, "%.1000s", scram_key_file);
  } else {
    const char* data = vfs_data_folder();
    if (!data || strlen(data) + 12 > VFS_PATH_MAX) {
      report_key("Can't find the scramble key", "scramble.key");
      return 0;
    }
    snprintf(path, sizeof path, "%sscramble.key", data);
  }
  FILE* f = vfs_fopen_raw(path, "r");
  if (!f) {
    report_key("Can't open the scramble key", path);
    return 0;
  }
  unsigned found = 0, repeated = 0;
  char line[400];
  while (fgets(line, sizeof line, f)) {
    char name[16], value[300];
    if (sscanf(line, "%15s %299s", name, value) != 2) continue;
    static const char* const parts[] = {"p", "q", "dp", "dq", "qinv", "check"};
    ScramBn* slots[] = {&key->p, &key->q, &key->dp, &key->dq, &key->qinv, nullptr};
    int part = 0;
    while (part < 6 && strcmp(name, parts[part])) part++;
    if (part == 6) continue;
    unsigned bit = 1u << part;
    bool ok = slots[part] ? parse_hex(value, slots[part]) : strlen(value) == 6;
    if (!ok) continue;
    if (found & bit) repeated |= bit;
    found |= bit;
    if (!slots[part]) memcpy(key->check, value, 6);
  }
  fclose(f);
  if (found != 0x3F || repeated || !modulus_ok(&key->p) || !modulus_ok(&key->q)) {
    memset(key, 0, sizeof *key);
    report_key("Bad scramble key", path);
    return 0;
  }
  key_reported[0] = 0;
  return 1;
}

// m = c^d mod pq through the CRT parts; p > q, so one addition of p suffices.
static ScramBn unwrap(const ScramBn* c, const ScramKey* key) {
  ScramModulus mp, mq;
  scram_bn_prepare_modulus(&mp, &key->p);
  scram_bn_prepare_modulus(&mq, &key->q);
  ScramBn m1 = scram_bn_powmod(c, &key->dp, &mp);
  ScramBn m2 = scram_bn_powmod(c, &key->dq, &mq);
  // h = m1 - m2 (+ p when m1 < m2)
  ScramBn h = m1;
  bool below = false;
  for (int i = SCRAM_BN_WORDS - 1; i >= 0; i--)
    if (m1.w[i] != m2.w[i]) {
      below = m1.w[i] < m2.w[i];
      break;
    }
  uint64_t carry = 0;
  if (below)
    for (int i = 0; i < SCRAM_BN_WORDS; i++) {
      uint64_t t = (uint64_t)h.w[i] + key->p.w[i] + carry;
      h.w[i] = (uint32_t)t;
      carry = t >> 32;
    }
  uint64_t borrow = 0;
  for (int i = 0; i < SCRAM_BN_WORDS; i++) {
    uint64_t t = (uint64_t)h.w[i] - m2.w[i] - borrow;
    h.w[i] = (uint32_t)t;
    borrow = (t >> 32) & 1;
  }
  ScramBn hq = scram_bn_mul(&h, &key->qinv);
  h = scram_bn_mulmod(&hq, &mp);
  ScramBn m = scram_bn_mul(&h, &key->q);
  carry = 0;
  for (int i = 0; i < SCRAM_BN_WORDS; i++) {
    uint64_t t = (uint64_t)m.w[i] + m2.w[i] + carry;
    m.w[i] = (uint32_t)t;
    carry = t >> 32;
  }
  return m;
}

ScramStream* scram_open(FILE* stream) {
  ScramStream* s = (ScramStream*)calloc(1, sizeof(ScramStream));
  if (!s) return nullptr;
  uint8_t header[64];
  if (fread(header, 1, 64, stream) != 64) {
    perror("fread error");
    free(s);
    return nullptr;
  }
  ScramKey key;
  if (!load_key(&key)) {
    free(s);
    return nullptr;
  }
  ScramBn c;
  scram_bn_from_bytes(&c, header, 64);
  ScramBn m = unwrap(&c, &key);
  uint8_t plain[64];
  scram_bn_to_bytes(&m, plain, 64);
  memset(&m, 0, sizeof m);
  bool ours = memcmp(plain + 40, key.check, 6) == 0;
  memset(&key, 0, sizeof key);
  uint32_t length = (uint32_t)plain[32] | (uint32_t)plain[33] << 8 | (uint32_t)plain[34] << 16 | (uint32_t)plain[35] << 24;
  // 0xFFFFFFFF is refused, and so is any length past the signed position.
  if (!ours || length > 0x7FFFFFFFu) {
    memset(plain, 0, sizeof plain);
    free(s);
    return nullptr;
  }
  aes_init_key(&s->cipher, plain);
  memset(plain, 0, sizeof plain);
  s->stream = stream;
  s->position = 0;
  s->length = (int32_t)length;
  return s;
}

// Reads block k of the body and decodes it in place; 0 when the body ends.
static int decode_block(ScramStream* s, uint8_t* block) {
  if (fread(block, 1, 16, s->stream) != 16) return 0;
  aes_decrypt_block(&s->cipher, block);
  uint32_t at = (uint32_t)s->position;
  block[0] ^= (uint8_t)at;
  block[1] ^= (uint8_t)(at >> 8);
  block[2] ^= (uint8_t)(at >> 16);
  block[3] ^= (uint8_t)(at >> 24);
  return 1;
}

int scram_read(ScramStream* s, void* buffer, int n) {
  uint8_t* out = (uint8_t*)buffer;
  int delivered = 0;
  while (delivered < n && s->position < s->length && s->position % 16 != 0)
    out[delivered++] = s->block[s->position++ % 16];
  // Whole blocks straight into the caller's buffer. The padding after the
  // plain length is decoded there too but never counted as data.
  while (n - delivered >= 16 && s->position < s->length) {
    if (!decode_block(s, out + delivered)) {
      s->position = s->length;
      return delivered;
    }
    int take = s->length - s->position < 16 ? s->length - s->position : 16;
    delivered += take;
    s->position += take;
  }
  while (delivered < n && s->position < s->length) {
    if (s->position % 16 == 0 && !decode_block(s, s->block)) break;
    out[delivered++] = s->block[s->position++ % 16];
  }
  return delivered;
}

void scram_free(ScramStream* s) {
  if (!s) return;
  aes_clear(&s->cipher);
  memset(s->block, 0, sizeof s->block);
  free(s);
}
