// Speed of the per-tick ground queries: the height query (every particle, rut
// and snapshot) and the wheel and sphere contact searches (every bike).
#include <cmath>
#include <cstdlib>

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include "shell/shell.h"
#include "sim/col.h"
#include "view/view.h"

namespace {

// The grid holds 513 x 513 samples 2 ft apart, so it spans 1024 ft, and each of the 256 x 256
// tiles covers two grid steps a side. calloc leaves every tile index at 0, so tile 0 is the one
// that needs a friction. The caller frees heights, tilemap and the struct.
Terrain* make_terrain(void) {
  Terrain* t = (Terrain*)calloc(1, sizeof(Terrain));
  t->exponent = 8;
  t->side = 513;
  t->spacing = 2.0f;
  t->heights = (float*)calloc(513 * 513, sizeof(float));
  for (int r = 0; r < 513; r++)
    for (int c = 0; c < 513; c++) t->heights[r * 513 + c] = 3.0f * std::sin(c * 0.1f) * std::cos(r * 0.07f);
  t->tilemap = (uint8_t*)calloc(256 * 256, 1);
  t->friction[0][0] = 1.0f;
  return t;
}

void BM_TerrainHeight(benchmark::State& state) {
  Terrain* t = make_terrain();
  float x = 10.0f, sum = 0.0f;
  for (auto _ : state) {
    // Steps of 0.37 ft reach a new 2 ft column about every fifth or sixth query; the wrap at 1000
    // keeps x on the grid.
    sum += terrain_height_at(t, x, x * 0.7f);
    x += 0.37f;
    if (x > 1000.0f) x = 10.0f;
  }
  benchmark::DoNotOptimize(sum);
  free(t->heights);
  free(t->tilemap);
  free(t);
}
BENCHMARK(BM_TerrainHeight);

void BM_WheelFind(benchmark::State& state) {
  shell_hooks_install();  // the race tick reaches results and demos, as in the game
  dInitODE();
  phys_world = dWorldCreate();
  Terrain* t = make_terrain();
  WheelContact w = {};
  w.body = dBodyCreate(phys_world);
  w.axle[0] = 1;
  w.ring_radius = 0.833333f;
  w.section_radius = 0.333333f;
  float point[3], normal[3], depth, x = 100.0f;
  for (auto _ : state) {
    // The two radii add up to 1.167 ft against a centre 1 ft up, so the tyre dips about 0.17 ft
    // into the ground and there is a contact to find. The height query is part of the time.
    dBodySetPosition(w.body, x, terrain_height_at(t, x, 200.0f) + 1.0f, 200.0f);
    benchmark::DoNotOptimize(col_wheel_terrain_find(t, &w, point, normal, &depth));
    x += 0.13f;
    if (x > 900.0f) x = 100.0f;
  }
  dWorldDestroy(phys_world);
  dCloseODE();
  free(t->heights);
  free(t->tilemap);
  free(t);
}
BENCHMARK(BM_WheelFind);

void BM_SphereFind(benchmark::State& state) {
  Terrain* t = make_terrain();
  float point[3], normal[3], depth, x = 100.0f;
  for (auto _ : state) {
    // A radius of 0.5 ft with the centre 0.3 ft up puts the sphere about 0.2 ft into the ground.
    float c[3] = {x, terrain_height_at(t, x, 300.0f) + 0.3f, 300.0f};
    benchmark::DoNotOptimize(col_sphere_terrain_find(t, c, 0.5f, point, normal, &depth));
    x += 0.13f;
    if (x > 900.0f) x = 100.0f;
  }
  free(t->heights);
  free(t->tilemap);
  free(t);
}
BENCHMARK(BM_SphereFind);

}  // namespace

BENCHMARK_MAIN();
