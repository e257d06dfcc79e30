// Multi-precision arithmetic for the scrambled-file header: 1056-bit unsigned
// numbers, Barrett reduction for moduli of up to 512 bits, and powers.
#include <cstring>

#include "core/scram.h"

enum { WIDE = 2 * SCRAM_BN_WORDS + 4 };  // room for any intermediate product

static int significant_words(const uint32_t* w, int n) {
  while (n > 0 && w[n - 1] == 0) n--;
  return n;
}

// out = a * b; out has na + nb words.
static void mul_words(const uint32_t* a, int na, const uint32_t* b, int nb, uint32_t* out) {
  memset(out, 0, (size_t)(na + nb) * sizeof(uint32_t));
  for (int i = 0; i < na; i++) {
    uint64_t carry = 0;
    for (int j = 0; j < nb; j++) {
      uint64_t t = (uint64_t)a[i] * b[j] + out[i + j] + carry;
      out[i + j] = (uint32_t)t;
      carry = t >> 32;
    }
    out[i + nb] = (uint32_t)carry;
  }
}

static int compare_words(const uint32_t* a, const uint32_t* b, int n) {
  for (int i = n - 1; i >= 0; i--)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// a -= b over n words (wrapping modulo 2^(32n)).
static void sub_words(uint32_t* a, const uint32_t* b, int n) {
  uint64_t borrow = 0;
  for (int i = 0; i < n; i++) {
    uint64_t t = (uint64_t)a[i] - b[i] - borrow;
    a[i] = (uint32_t)t;
    borrow = (t >> 32) & 1;
  }
}

static int get_bit(const uint32_t* w, int bit) {
  return (w[bit >> 5] >> (bit & 31)) & 1;
}

// r = x mod m, one bit at a time: for inputs outside Barrett's range.
static void reduce_slow(const uint32_t* x, int nx, const ScramBn* m, ScramBn* r) {
  uint32_t acc[SCRAM_BN_WORDS + 1] = {};
  for (int bit = nx * 32 - 1; bit >= 0; bit--) {
    for (int i = SCRAM_BN_WORDS; i > 0; i--) acc[i] = (acc[i] << 1) | (acc[i - 1] >> 31);
    acc[0] = (acc[0] << 1) | (uint32_t)get_bit(x, bit);
    uint32_t mm[SCRAM_BN_WORDS + 1];
    memcpy(mm, m->w, sizeof m->w);
    mm[SCRAM_BN_WORDS] = 0;
    if (compare_words(acc, mm, SCRAM_BN_WORDS + 1) >= 0) sub_words(acc, mm, SCRAM_BN_WORDS + 1);
  }
  memcpy(r->w, acc, sizeof r->w);
}

void scram_bn_from_bytes(ScramBn* x, const uint8_t* bytes, int n) {
  memset(x, 0, sizeof *x);
  for (int i = 0; i < n && i < 4 * SCRAM_BN_WORDS; i++) x->w[i / 4] |= (uint32_t)bytes[i] << (8 * (i % 4));
}

void scram_bn_to_bytes(const ScramBn* x, uint8_t* bytes, int n) {
  for (int i = 0; i < n; i++) bytes[i] = i < 4 * SCRAM_BN_WORDS ? (uint8_t)(x->w[i / 4] >> (8 * (i % 4))) : 0;
}

void scram_bn_prepare_modulus(ScramModulus* prepared, const ScramBn* m) {
  memset(prepared, 0, sizeof *prepared);
  prepared->m = *m;
  int k = significant_words(m->w, SCRAM_BN_WORDS);
  // A wider modulus has no room for 2^(64k): it stays unprepared (words 0),
  // and every reduction by it gives 0.
  if (2 * k > SCRAM_BN_WORDS) return;
  prepared->words = k;
  // mu = floor(2^(64k) / m) by long division, bit by bit.
  uint32_t numerator[SCRAM_BN_WORDS + 1] = {};
  numerator[2 * k <= SCRAM_BN_WORDS ? 2 * k : SCRAM_BN_WORDS] = 1;
  uint32_t rem[SCRAM_BN_WORDS + 1] = {};
  uint32_t mm[SCRAM_BN_WORDS + 1] = {};
  memcpy(mm, m->w, sizeof m->w);
  for (int bit = 2 * k * 32; bit >= 0; bit--) {
    for (int i = SCRAM_BN_WORDS; i > 0; i--) rem[i] = (rem[i] << 1) | (rem[i - 1] >> 31);
    rem[0] = (rem[0] << 1) | (uint32_t)get_bit(numerator, bit);
    if (compare_words(rem, mm, SCRAM_BN_WORDS + 1) >= 0) {
      sub_words(rem, mm, SCRAM_BN_WORDS + 1);
      if (bit < 32 * SCRAM_BN_WORDS) prepared->mu.w[bit >> 5] |= 1u << (bit & 31);
    }
  }
}

ScramBn scram_bn_mulmod(const ScramBn* x, const ScramModulus* pm) {
  ScramBn r = {};
  int k = pm->words;
  if (k == 0) return r;
  int nx = significant_words(x->w, SCRAM_BN_WORDS);
  if (nx > 2 * k) {
    reduce_slow(x->w, nx, &pm->m, &r);
    return r;
  }
  // Barrett: q = floor(floor(x / b^(k-1)) * mu / b^(k+1)), r = x - q m, then
  // at most two corrections.
  const uint32_t* q1 = x->w + (k - 1);
  int nq1 = nx > k - 1 ? nx - (k - 1) : 0;
  uint32_t q2[WIDE] = {};
  int nmu = significant_words(pm->mu.w, SCRAM_BN_WORDS);
  if (nq1 > 0 && nmu > 0) mul_words(q1, nq1, pm->mu.w, nmu, q2);
  int nq2 = nq1 + nmu;
  const uint32_t* q3 = q2 + (k + 1);
  int nq3 = nq2 > k + 1 ? nq2 - (k + 1) : 0;
  uint32_t r1[WIDE] = {}, r2[WIDE] = {};
  memcpy(r1, x->w, (size_t)(nx < k + 1 ? nx : k + 1) * sizeof(uint32_t));
  if (nq3 > 0) mul_words(q3, nq3, pm->m.w, k, r2);
  sub_words(r1, r2, k + 1);  // modulo b^(k+1)
  uint32_t mm[WIDE] = {};
  memcpy(mm, pm->m.w, (size_t)k * sizeof(uint32_t));
  while (compare_words(r1, mm, k + 1) >= 0) sub_words(r1, mm, k + 1);
  memcpy(r.w, r1, (size_t)k * sizeof(uint32_t));
  return r;
}

ScramBn scram_bn_mul(const ScramBn* a, const ScramBn* b) {
  uint32_t out[2 * SCRAM_BN_WORDS];
  int na = significant_words(a->w, SCRAM_BN_WORDS), nb = significant_words(b->w, SCRAM_BN_WORDS);
  ScramBn r = {};
  if (na == 0 || nb == 0) return r;
  mul_words(a->w, na, b->w, nb, out);
  int n = na + nb < SCRAM_BN_WORDS ? na + nb : SCRAM_BN_WORDS;
  memcpy(r.w, out, (size_t)n * sizeof(uint32_t));
  return r;
}

static ScramBn mul_reduce(const ScramBn* a, const ScramBn* b, const ScramModulus* pm) {
  ScramBn product = scram_bn_mul(a, b);
  return scram_bn_mulmod(&product, pm);
}

ScramBn scram_bn_powmod(const ScramBn* base, const ScramBn* exponent, const ScramModulus* pm) {
  ScramBn result = {};
  result.w[0] = 1;
  result = scram_bn_mulmod(&result, pm);  // 1 mod 1 is 0
  ScramBn b = scram_bn_mulmod(base, pm);
  int top = significant_words(exponent->w, SCRAM_BN_WORDS) * 32;
  int squarings = 0;
  for (int bit = 0; bit < top; bit++) {
    if (!get_bit(exponent->w, bit)) continue;
    for (; squarings < bit; squarings++) b = mul_reduce(&b, &b, pm);
    result = mul_reduce(&result, &b, pm);
  }
  return result;
}
