// brakkan_keygen SEEDFILE KEYFILE: makes the game's scramble key from the
// text of SEEDFILE, deterministically: two 256-bit primes p > q, e = 65537,
// the CRT parts of the private key and a six-letter check word.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/rmd160.h"
#include "core/rng.h"
#include "core/scram.h"

// Derives an RSA key from a text by hashing it, seeding the generator from the digest and
// searching for two primes. The small_ helpers do the arithmetic by a single 32-bit word on
// numbers stored least significant word first; the modular powers come from the scram_bn
// functions. Both primes and the check word draw on one generator, so changing the number or order
// of draws changes the key file.
static uint32_t small_mod(const ScramBn& x, uint32_t d) {
  uint64_t r = 0;
  for (int i = SCRAM_BN_WORDS - 1; i >= 0; i--) r = ((r << 32) | x.w[i]) % d;
  return (uint32_t)r;
}

static ScramBn small_div(const ScramBn& x, uint32_t d) {
  ScramBn q = {};
  uint64_t r = 0;
  for (int i = SCRAM_BN_WORDS - 1; i >= 0; i--) {
    // r stays below d, so the quotient of this step fits in 32 bits.
    uint64_t cur = (r << 32) | x.w[i];
    q.w[i] = (uint32_t)(cur / d);
    r = cur % d;
  }
  return q;
}

static ScramBn small_mul_add(const ScramBn& x, uint32_t m, uint32_t a) {
  ScramBn out = {};
  uint64_t carry = a;
  for (int i = 0; i < SCRAM_BN_WORDS; i++) {
    // Even with all operands at their largest the sum fits in 64 bits; a carry out of the top word
    // is dropped.
    uint64_t t = (uint64_t)x.w[i] * m + carry;
    out.w[i] = (uint32_t)t;
    carry = t >> 32;
  }
  return out;
}

static ScramBn minus_small(const ScramBn& x, uint32_t s) {
  ScramBn out = x;
  uint64_t borrow = s;
  for (int i = 0; i < SCRAM_BN_WORDS && borrow; i++) {
    uint64_t t = (uint64_t)out.w[i] - borrow;
    out.w[i] = (uint32_t)t;
    // When the word is smaller than the borrow, t wraps and bit 32 is set: 0 - 1 leaves 0xFFFFFFFF
    // and borrows 1 from the next word.
    borrow = (t >> 32) & 1;
  }
  return out;
}

static bool equal(const ScramBn& a, const ScramBn& b) {
  return memcmp(a.w, b.w, sizeof a.w) == 0;
}

static bool greater(const ScramBn& a, const ScramBn& b) {
  for (int i = SCRAM_BN_WORDS - 1; i >= 0; i--)
    if (a.w[i] != b.w[i]) return a.w[i] > b.w[i];
  return false;
}

// Miller-Rabin with the first twenty primes as bases.
static bool probably_prime(const ScramBn& n) {
  static const uint32_t small[] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73};
  for (uint32_t s : small)
    if (small_mod(n, s) == 0) return false;
  for (uint32_t p = 79; p < 2000; p += 2)
    if (small_mod(n, p) == 0) return false;
  ScramBn n1 = minus_small(n, 1), d = n1;
  int r = 0;
  // Splits n - 1 into d * 2^r with d odd; 12 would give d = 3, r = 2.
  while ((d.w[0] & 1) == 0) {
    d = small_div(d, 2);
    r++;
  }
  ScramModulus m;
  scram_bn_prepare_modulus(&m, &n);
  ScramBn one = {};
  one.w[0] = 1;
  for (uint32_t base : {2u, 3u, 5u, 7u, 11u, 13u, 17u, 19u, 23u, 29u, 31u, 37u, 41u, 43u, 47u, 53u, 59u, 61u, 67u, 71u}) {
    ScramBn a = {};
    a.w[0] = base;
    ScramBn x = scram_bn_powmod(&a, &d, &m);
    if (equal(x, one) || equal(x, n1)) continue;
    bool composite = true;
    // Squares x up to r - 1 times; a prime n must reach n - 1 on the way unless the first power
    // was already 1 or n - 1.
    for (int i = 1; i < r; i++) {
      ScramBn sq = scram_bn_mul(&x, &x);
      x = scram_bn_mulmod(&sq, &m);
      if (equal(x, n1)) {
        composite = false;
        break;
      }
    }
    if (composite) return false;
  }
  return true;
}

static const uint32_t e = 65537;

// A 256-bit prime with its top two bits set (so that pq has 512 bits) and
// p - 1 prime to e.
static ScramBn make_prime(void) {
  for (;;) {
    ScramBn p = {};
    for (int i = 0; i < 8; i++) p.w[i] = rng_next();
    // Each prime is at least 0.75 * 2^256, so the product is at least 0.5625 * 2^512.
    p.w[7] |= 0xC0000000u;
    p.w[0] |= 1;
    for (int step = 0; step < 4096; step++) {
      // A remainder of 1 would make p - 1 a multiple of e, leaving e without an inverse; this
      // cheap check runs before the costly one.
      if (small_mod(p, e) != 1 && probably_prime(p)) return p;
      p = small_mul_add(p, 1, 2);
    }
  }
}

// d with d * e = 1 mod m, for the prime e.
static ScramBn inverse_of_e(const ScramBn& m) {
  uint32_t mm = small_mod(m, e);
  for (uint32_t k = 1; k < e; k++) {
    if ((1 + (uint64_t)k * mm) % e == 0) return small_div(small_mul_add(m, k, 1), e);
  }
  return ScramBn{};
}

static std::string hex(const ScramBn& x) {
  int top = SCRAM_BN_WORDS - 1;
  while (top > 0 && x.w[top] == 0) top--;
  std::string out;
  char buf[9];
  for (int i = top; i >= 0; i--) {
    // Padding keeps the zeros inside each word, so e prints as 00010001.
    snprintf(buf, sizeof buf, "%08x", x.w[i]);
    out += buf;
  }
  return out;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: brakkan_keygen SEEDFILE KEYFILE\n");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "brakkan_keygen: can't open '%.900s'\n", argv[1]);
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string seed_text = ss.str();
  Rmd160Ctx c;
  rmd160_init(&c);
  rmd160_update(&c, seed_text.data(), (uint32_t)seed_text.size());
  rmd160_final(&c);
  rng_seed((uint32_t)c.digest[0] | (uint32_t)c.digest[1] << 8 | (uint32_t)c.digest[2] << 16 |
           (uint32_t)c.digest[3] << 24);

  ScramBn p = make_prime(), q = make_prime();
  while (equal(p, q)) q = make_prime();
  // qinv is taken modulo p, so the larger prime must be p before anything is derived from the
  // pair.
  if (greater(q, p)) std::swap(p, q);
  ScramBn p1 = minus_small(p, 1), q1 = minus_small(q, 1);
  ScramBn dp = inverse_of_e(p1), dq = inverse_of_e(q1);
  ScramModulus mp;
  scram_bn_prepare_modulus(&mp, &p);
  ScramBn p2 = minus_small(p, 2);
  ScramBn qinv = scram_bn_powmod(&q, &p2, &mp);  // Fermat: q^(p-2) = q^-1 mod p
  ScramBn n = scram_bn_mul(&p, &q);
  ScramBn ebn = {};
  ebn.w[0] = e;
  char check[7];
  for (int i = 0; i < 6; i++) check[i] = (char)('A' + rng_next() % 26);
  check[6] = 0;

  std::ofstream out(argv[2], std::ios::binary);
  out << "# The game's scramble key, made by brakkan_keygen. Numbers in big-endian hex.\n"
      << "p " << hex(p) << "\nq " << hex(q) << "\ndp " << hex(dp) << "\ndq " << hex(dq) << "\nqinv " << hex(qinv)
      << "\nn " << hex(n) << "\ne " << hex(ebn) << "\ncheck " << check << "\n";
  if (!out.flush()) {
    fprintf(stderr, "brakkan_keygen: can't write '%.900s'\n", argv[2]);
    return 1;
  }
  return 0;
}
