// Writes the roost particle image: a small cluster of dirt clods, light grey
// so that the roost type's colour tints it, with a soft transparent edge.
// Deterministic: the same bytes every build.
//
//   brakkan_roost_gen <out.png>
#include "tools/png_write.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const int SIZE = 32;

uint32_t next(uint32_t* s) {
  // xorshift32
  uint32_t x = *s;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *s = x;
}
float unit(uint32_t* s) { return (float)(next(s) & 0xFFFFFF) / 16777216.0f; }

struct Clod {
  float x, y, r, shade;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s out.png\n", argv[0]);
    return 2;
  }
  uint32_t seed = 0x5EED2D1Fu;
  // One big clod in the middle and crumbs around it.
  std::vector<Clod> clods = {{16.0f, 16.5f, 7.5f, 0.92f}};
  for (int i = 0; i < 9; i++) {
    float a = unit(&seed) * 6.2831853f, d = 4.0f + unit(&seed) * 8.0f;
    clods.push_back({16.0f + std::cos(a) * d, 16.0f + std::sin(a) * d, 1.5f + unit(&seed) * 3.0f,
                     0.70f + unit(&seed) * 0.30f});
  }
  std::vector<uint8_t> pixels((size_t)SIZE * SIZE * 4);
  for (int y = 0; y < SIZE; y++)
    for (int x = 0; x < SIZE; x++) {
      float cover = 0.0f, shade = 0.0f;
      for (const Clod& c : clods) {
        float dx = (float)x + 0.5f - c.x, dy = (float)y + 0.5f - c.y;
        float d = std::sqrt(dx * dx + dy * dy) / c.r;
        float k = d >= 1.0f ? 0.0f : (d <= 0.7f ? 1.0f : (1.0f - d) / 0.3f);
        // Lit from the upper left.
        float lit = c.shade * (1.0f - 0.25f * (dx + dy) / (2.0f * c.r));
        if (k > cover) shade = lit;
        cover = std::fmax(cover, k);
      }
      float grain = 0.85f + 0.15f * unit(&seed);
      float v = std::fmin(1.0f, std::fmax(0.0f, shade * grain));
      uint8_t* p = &pixels[((size_t)y * SIZE + x) * 4];
      p[0] = p[1] = p[2] = (uint8_t)std::lround(v * 255.0f);
      p[3] = (uint8_t)std::lround(cover * 255.0f);
    }
  return tool_write_png_rgba(argv[1], pixels.data(), SIZE, SIZE) ? 0 : 1;
}
