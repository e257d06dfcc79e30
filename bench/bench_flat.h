// A flat in-memory terrain for the simulation benchmarks: 2^exponent cells of
// 8 ft a side, every tile with friction 1. Freed with bench_free_flat.
#pragma once

#include <cstdlib>

#include "world/world.h"

inline Terrain* bench_make_flat(int exponent) {
  Terrain* t = (Terrain*)calloc(1, sizeof(Terrain));
  int n = 1 << exponent;
  t->exponent = exponent;
  t->side = 2 * n + 1;
  t->spacing = 8.0f;
  t->double_spacing = 16.0f;
  t->world_size = 2.0f * (float)n * t->spacing;
  t->heights = (float*)calloc((size_t)t->side * t->side, sizeof(float));
  t->tilemap = (uint8_t*)calloc((size_t)n * n, 1);
  for (int i = 0; i < TILE_MAX; i++) t->friction[i][0] = 1.0f;
  return t;
}

inline void bench_free_flat(Terrain* t) {
  if (!t) return;
  free(t->heights);
  free(t->tilemap);
  free(t);
}
