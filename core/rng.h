// The one shared pseudo-random generator, MT19937. The race set-up seeds it,
// so the order of draws across callers is part of what makes a race repeat.
#pragma once

#include <cstdint>

// Seeds the generator as the reference generator's init_genrand does.
void rng_seed(uint32_t seed);
// The next 32-bit output; 0 before the first seed. Callers scale it.
uint32_t rng_next(void);
