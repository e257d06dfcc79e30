// The simulation benchmarks' world: a flat in-memory terrain and riders on it.
#pragma once

#include <cstdlib>

#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/col.h"
#include "view/view.h"

// 2^exponent cells of 8 ft a side, every tile with friction 1. Freed with
// bench_free_flat.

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

// The player's kind of bike in slot i, 30 ft from its neighbour, turned a
// little off the axes, settled on the ground, ready to ride.
inline BikeRecord* bench_place_rider(int i) {
  BikeRecord* bike = bike_create("450sxf(2013)", i, "1", nullptr, nullptr, nullptr, nullptr);
  bike_rotate_bodies(bike, 0, 1, 0, 0.01f * (float)(i + 1));
  bike_translate_bodies(bike, 1000.0f + 30.0f * (float)i, 0.0f, 15000.0f);
  for (int k = 0; k < 100 && bike_collide_terrain(bike); k++) {
    dJointGroupEmpty(phys_contacts);
    bike_translate_bodies(bike, 0, 0.25f, 0);
  }
  dJointGroupEmpty(phys_contacts);
  bike_set_direct_steering(bike, 0.0f);
  bike_set_roll_damping(bike, 80.0f);
  bike_set_auto_shift(bike, 1);
  bike_set_clutch(bike, 1.0f);
  rider_slots.bike[i] = bike;
  rider_slots.kind[i] = RIDER_OWN;
  return bike;
}
