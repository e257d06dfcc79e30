// MT19937, regenerating one state word per draw; the outputs equal the
// reference generator's.
#include "core/rng.h"

static struct {
  uint32_t word[624];
  int32_t index;
} rng;  // zero before the first seed: every draw is 0

void rng_seed(uint32_t seed) {
  rng.word[0] = seed;
  for (uint32_t i = 1; i < 624; i++) rng.word[i] = 1812433253u * (rng.word[i - 1] ^ (rng.word[i - 1] >> 30)) + i;
  rng.index = 624;
}

uint32_t rng_next(void) {
  if (rng.index > 623) rng.index = 0;
  int a = rng.index;
  uint32_t y = (rng.word[a] & 0x80000000u) | (rng.word[(a + 1) % 624] & 0x7FFFFFFFu);
  rng.word[a] = rng.word[(a + 397) % 624] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0);
  rng.index = a + 1;
  y = rng.word[a];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}
