// An in-memory terrain with the arrays the level of detail, lighting and
// ground-texture code use, for the world tests and benchmarks.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "view/ground_local.h"

struct LodTerrain {
  Terrain t = {};
  std::vector<float> heights, errors_a, errors_b;
  std::vector<uint8_t> bits, light, shadows, tiles, scratch;

  // Exponent n, spacing in feet; heights from a smooth hill field with a
  // little seeded noise (amplitude 0 gives a flat ground).
  LodTerrain(int n, float spacing, float amplitude, unsigned seed) {
    t.exponent = n;
    t.side = (2 << n) + 1;
    t.spacing = spacing;
    t.double_spacing = 2 * spacing;
    t.world_size = (float)(2 << n) * spacing;
    const size_t samples = (size_t)t.side * t.side;
    heights.resize(samples);
    srand(seed);
    t.min_height = 1e30f, t.max_height = -1e30f;
    for (int z = 0; z < t.side; z++)
      for (int x = 0; x < t.side; x++) {
        float h = amplitude * (sinf((float)x * 0.07f + (float)seed) * cosf((float)z * 0.05f) +
                               0.05f * (float)(rand() % 1000) / 1000.0f);
        heights[(size_t)z * t.side + x] = h;
        t.min_height = fminf(t.min_height, h), t.max_height = fmaxf(t.max_height, h);
      }
    t.heights = heights.data();
    const size_t q = (size_t)lod_node_count(n);
    errors_a.assign(q, 0), errors_b.assign(q, 0), bits.assign((q + 7) / 8, 0);
    t.node_error = errors_a.data(), t.node_error_next = errors_b.data(), t.split_bits = bits.data();
    t.detail = 0.125f / 70.0f;
    t.revision = 1;
    t.lod_resume[LOD_LEVEL] = n;
    t.camera_cell[0] = t.camera_cell[1] = CAMERA_CELL_NONE;
    light.assign(samples * 3, 128), shadows.assign(samples, 0);
    t.lightmap = light.data(), t.shadows = shadows.data();
    const size_t N = (size_t)1 << n;
    tiles.assign(N * N, 0);
    t.tilemap = tiles.data();
    scratch.assign(4 << 20, 0);
    t.scratch = scratch.data();
  }
  LodTerrain(const LodTerrain&) = delete;
  LodTerrain& operator=(const LodTerrain&) = delete;
};
