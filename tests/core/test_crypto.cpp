// RIPEMD-160, AES-256 and MT19937 against their published reference values.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <random>
#include <string>

#include "core/aes.h"
#include "core/rmd160.h"
#include "core/rng.h"

namespace {

std::string hex(const uint8_t* bytes, int n) {
  std::string out;
  char b[3];
  for (int i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02x", bytes[i]);
    out += b;
  }
  return out;
}

// Digest of text fed chunk bytes at a time (0: all at once).
std::string rmd(const std::string& text, size_t chunk = 0) {
  Rmd160Ctx c;
  rmd160_init(&c);
  // An empty text gets a step of 1, so chunk is never 0; the loop then makes no update call and
  // the digest is that of no input.
  if (chunk == 0) chunk = text.size() ? text.size() : 1;
  for (size_t at = 0; at < text.size(); at += chunk)
    rmd160_update(&c, text.data() + at, (uint32_t)std::min(chunk, text.size() - at));
  rmd160_final(&c);
  return hex(c.digest, 20);
}

TEST(Rmd160, PublishedVectors) {
  EXPECT_EQ(rmd(""), "9c1185a5c5e9fc54612808977ee8f548b2258d31");
  EXPECT_EQ(rmd("a"), "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe");
  EXPECT_EQ(rmd("abc"), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
  EXPECT_EQ(rmd("message digest"), "5d0689ef49d2fae572b881b123a85ffa21595f36");
  EXPECT_EQ(rmd("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),  // 56 bytes: an extra padding block
            "12a053384a9c0c88e405a06c27dcf49ada62eb2b");
  EXPECT_EQ(rmd(std::string(1000000, 'a')), "52783243c1697bdbe16d37f97f68f08325dc1528");
}

TEST(Rmd160, ChunkingDoesNotMatter) {
  std::string text;
  // The bytes run through all 256 values, zeros included, so the length must come from size() and
  // not from a terminator.
  for (int i = 0; i < 1000; i++) text += (char)(i * 7 + 3);
  std::string whole = rmd(text);
  // Sizes just below, at and above the 64-byte block exercise the carrying over of partly filled
  // blocks between updates.
  for (size_t chunk : {1, 63, 64, 65, 200}) EXPECT_EQ(rmd(text, chunk), whole) << chunk;
  // Padding takes one byte and the length eight, so 55 bytes just fill one block (55 + 1 + 8 = 64)
  // and 56 need a second. 119 and 120 are the same edge one block later.
  for (size_t n : {55, 56, 57, 63, 64, 65, 119, 120}) EXPECT_EQ(rmd(text.substr(0, n), 1), rmd(text.substr(0, n))) << n;
}

TEST(Rmd160, EqualsHexEitherCase) {
  Rmd160Ctx c;
  rmd160_init(&c);
  rmd160_update(&c, "abc", 3);
  rmd160_final(&c);
  EXPECT_EQ(rmd160_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", c.digest), 1);
  EXPECT_EQ(rmd160_equals_hex("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", c.digest), 1);
  // Differs from the digest in its last digit only, so the comparison has to reach the end.
  EXPECT_EQ(rmd160_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", c.digest), 0);
  EXPECT_EQ(rmd160_equals_hex("8eb2", c.digest), 0);  // a short text never matches
}

TEST(Aes256, Fips197AppendixC3) {
  uint8_t key[32], block[16];
  for (int i = 0; i < 32; i++) key[i] = (uint8_t)i;
  for (int i = 0; i < 16; i++) block[i] = (uint8_t)(i * 0x11);
  AesContext c;
  // One key setup serves both directions. Both calls work in place, so decrypting the same buffer
  // must bring back the plain block.
  aes_init_key(&c, key);
  aes_encrypt_block(&c, block);
  EXPECT_EQ(hex(block, 16), "8ea2b7ca516745bfeafc49904b496089");
  aes_decrypt_block(&c, block);
  EXPECT_EQ(hex(block, 16), "00112233445566778899aabbccddeeff");
}

TEST(Aes256, BlocksInAnyOrderAndClear) {
  uint8_t key[32];
  for (int i = 0; i < 32; i++) key[i] = (uint8_t)(i * 37 + 5);
  AesContext c;
  aes_init_key(&c, key);
  uint8_t plain[8][16], coded[8][16];
  for (int b = 0; b < 8; b++) {
    for (int i = 0; i < 16; i++) plain[b][i] = (uint8_t)(b * 16 + i);
    memcpy(coded[b], plain[b], 16);
    aes_encrypt_block(&c, coded[b]);
  }
  // Decrypting in reverse order succeeds only if no block depends on the one before it and the
  // calls leave the context fit for reuse.
  for (int b = 7; b >= 0; b--) {
    aes_decrypt_block(&c, coded[b]);
    EXPECT_EQ(memcmp(coded[b], plain[b], 16), 0) << b;
  }
  aes_clear(&c);
  const uint8_t* bytes = (const uint8_t*)&c;
  // A full AES-256 key schedule takes 240 bytes, so 96 cannot hold all round keys at once. The
  // loop below reads the whole object, any padding included, so clearing must cover every byte.
  EXPECT_EQ(sizeof c, 96u);
  for (size_t i = 0; i < sizeof c; i++) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(Rng, ReferenceSequenceAndStdMt19937) {
  rng_seed(5489);
  const uint32_t first[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
  for (uint32_t v : first) EXPECT_EQ(rng_next(), v);
  // Five numbers are already drawn; without seeding again the loop would end on the 10005th
  // instead of the 10000th.
  rng_seed(5489);
  uint32_t v = 0;
  for (int i = 0; i < 10000; i++) v = rng_next();
  EXPECT_EQ(v, 4123659995u);  // the standard's check value for the default seed
  for (uint32_t seed : {0u, 1u, 19650218u, 0xFFFFFFFFu}) {
    std::mt19937 ref(seed);
    rng_seed(seed);
    // 2000 draws go through the generator's 624-word state more than three times, so its renewal
    // is compared too. ASSERT stops at the first difference, as later draws would mostly differ as
    // well.
    for (int i = 0; i < 2000; i++) ASSERT_EQ(rng_next(), ref()) << seed << " draw " << i;
  }
}

TEST(Rng, ReseedingRestarts) {
  rng_seed(77);
  // More than 624 draws, so the replay also crosses a renewal of the state.
  uint32_t a[700];
  for (auto& x : a) x = rng_next();
  rng_seed(77);
  for (uint32_t x : a) EXPECT_EQ(rng_next(), x);
}

}  // namespace

namespace {

// Runs in a fresh copy of the test program, where nothing has seeded yet.
TEST(RngDeathTest, EveryDrawIsZeroBeforeTheFirstSeed) {
  // The "fast" style would fork this process and inherit the seed left by earlier tests;
  // "threadsafe" runs the program anew.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 1 at the first draw that is not zero, 0 after 1500
  // draws, more than two passes over a 624-word state. The empty pattern accepts whatever it
  // prints to stderr.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 1500; i++)
          if (rng_next() != 0) _exit(1);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
