// Writes the default sky box ("sky-n.ppm", "sky-e.ppm", "sky-s.ppm",
// "sky-w.ppm", "sky-u.ppm") and the reflection map of the bike models
// ("sky-env.ppm"): a clear afternoon sky with a few soft clouds, deterministic.
// Side faces: row 0 is the top of the face, the horizon is the middle row.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int SIZE = 128;

struct Rgb {
  float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

const Rgb zenith = {0.24f, 0.47f, 0.78f};
const Rgb horizon = {0.72f, 0.80f, 0.90f};
const Rgb haze = {0.62f, 0.66f, 0.64f};  // below the horizon, mostly hidden by the ground
const Rgb ground = {0.42f, 0.36f, 0.26f};
// Below the horizon of the side faces: the far grass as the fog leaves it.
// It shows wherever the terrain ends below eye level, so a colour apart from
// the grass's would stand as a bar along the horizon.
const Rgb far_grass = {0.35f, 0.55f, 0.24f};
const Rgb near_grass = {0.28f, 0.45f, 0.18f};
const Rgb cloud = {0.97f, 0.97f, 0.98f};

uint32_t hash(int x, int y, int seed) {
  uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

float lattice(int x, int y, int seed) {
  return (hash(x, y, seed) & 0xFFFF) / 65535.0f;
}

// Smooth value noise, tiling every `period` cells so neighbouring faces meet.
float noise(float x, float y, int period, int seed) {
  int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
  float fx = x - x0, fy = y - y0;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  auto at = [&](int i, int j) { return lattice(((i % period) + period) % period, j, seed); };
  float a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float clouds(float u, float v) {
  // u runs once round the horizon (0..4 over the four faces), v up the sky.
  float n = 0.55f * noise(u * 6, v * 6, 24, 1) + 0.3f * noise(u * 12, v * 12, 48, 2) +
            0.15f * noise(u * 24, v * 24, 96, 3);
  float c = (n - 0.58f) * 3.0f;
  return c < 0 ? 0 : (c > 0.85f ? 0.85f : c);
}

bool write_ppm(const std::string& path, const std::vector<Rgb>& pixels) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "sky_gen: can't write %s\n", path.c_str());
    return false;
  }
  fprintf(f, "P6\n%d %d\n255\n", SIZE, SIZE);
  for (const Rgb& p : pixels) {
    uint8_t c[3] = {(uint8_t)std::lround(std::fmin(1.f, std::fmax(0.f, p.r)) * 255),
                    (uint8_t)std::lround(std::fmin(1.f, std::fmax(0.f, p.g)) * 255),
                    (uint8_t)std::lround(std::fmin(1.f, std::fmax(0.f, p.b)) * 255)};
    fwrite(c, 1, 3, f);
  }
  return fclose(f) == 0;
}

Rgb sky_at(float elevation, float u) {
  // elevation 0 at the horizon, 1 straight up
  Rgb c = mix(horizon, zenith, std::pow(elevation, 0.6f));
  float v = elevation;
  float amount = clouds(u, v * 2.5f) * (1.0f - std::fabs(v - 0.3f) * 1.6f);
  return mix(c, cloud, amount < 0 ? 0 : amount);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: brakkan_sky_gen OUTPUT_FOLDER\n");
    return 2;
  }
  std::string out = argv[1];
  const char* sides[4] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm"};
  for (int face = 0; face < 4; face++) {
    std::vector<Rgb> px(SIZE * SIZE);
    for (int y = 0; y < SIZE; y++)
      for (int x = 0; x < SIZE; x++) {
        float u = face + (x + 0.5f) / SIZE;
        // Row y looks at height 1 - 2 (y + 0.5) / SIZE on a face at distance 1.
        float h = 1.0f - 2.0f * (y + 0.5f) / SIZE;
        float s = (x + 0.5f) / SIZE * 2 - 1;
        float elevation = std::atan2(h, std::sqrt(1 + s * s)) / 1.5707963f;
        px[y * SIZE + x] =
            elevation >= 0 ? sky_at(elevation, u) : mix(far_grass, near_grass, std::fmin(1.f, -elevation * 3));
      }
    if (!write_ppm(out + "/" + sides[face], px)) return 1;
  }
  std::vector<Rgb> up(SIZE * SIZE), env(SIZE * SIZE);
  for (int y = 0; y < SIZE; y++)
    for (int x = 0; x < SIZE; x++) {
      float sx = (x + 0.5f) / SIZE * 2 - 1, sy = (y + 0.5f) / SIZE * 2 - 1;
      float elevation = std::atan2(1.0f, std::sqrt(sx * sx + sy * sy)) / 1.5707963f;
      up[y * SIZE + x] = mix(horizon, zenith, std::pow(elevation, 0.6f));
      // Reflection map: the upper half is sky, the lower half the ground.
      float e = 1.0f - 2.0f * (y + 0.5f) / SIZE;
      env[y * SIZE + x] = e >= 0 ? mix(horizon, zenith, std::pow(e, 0.6f)) : mix(haze, ground, std::fmin(1.f, -e * 2));
    }
  if (!write_ppm(out + "/sky-u.ppm", up) || !write_ppm(out + "/sky-env.ppm", env)) return 1;
  return 0;
}
