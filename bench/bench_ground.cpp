// Terrain level of detail and software ground textures: triangles drawn
// for a rider's view against the full grid, the error computation per
// frame budget, and one ground tile composed with the plain and the vector
// span routines.
#include <benchmark/benchmark.h>

#include <climits>

#include "view/view_lod_util.h"

namespace {

void count_triangles(void* user, const float*, int32_t count, int32_t) { *(int64_t*)user += count - 2; }

// A track-like ground: rolling hills with a few jumps, smooth between
// samples (arg 1: 0), or with a rough surface of 0.5 ft noise (arg 1: 1).
void shape_track(LodTerrain& lt, bool rough) {
  const int side = lt.t.side;
  srand(17);
  lt.t.min_height = 1e30f, lt.t.max_height = -1e30f;
  for (int z = 0; z < side; z++)
    for (int x = 0; x < side; x++) {
      const float fx = (float)x / (float)side, fz = (float)z / (float)side;
      float h = 25.0f * sinf(fx * 6.0f) * cosf(fz * 5.0f) + 8.0f * sinf(fx * 23.0f + fz * 17.0f);
      const float jump = sinf(fx * 40.0f);
      if (jump > 0.9f) h += 6.0f * (jump - 0.9f) * 10.0f;
      if (rough) h += 0.5f * (float)(rand() % 1000) / 1000.0f;
      lt.heights[(size_t)z * side + x] = h;
      lt.t.min_height = fminf(lt.t.min_height, h), lt.t.max_height = fmaxf(lt.t.max_height, h);
    }
}

// Exponent n with 2 ft spacing (the default track has n = 9); the camera a
// rider's eye above the ground in the middle, looking along x. Ground
// detail 70 (the default).
void BM_LodTriangles(benchmark::State& state) {
  const int n = (int)state.range(0);
  LodTerrain lt(n, 2.0f, 30.0f, 9);
  shape_track(lt, state.range(1) != 0);
  lt.t.detail = 0.125f / 70.0f;
  terrain_lod_error_step(&lt.t, INT_MAX);
  const float W = lt.t.world_size;
  const int64_t mid = (int64_t)lt.t.side * (lt.t.side / 2) + lt.t.side / 2;
  lt.t.camera_position[0] = W * 0.5f, lt.t.camera_position[1] = lt.heights[mid] + 6.0f;
  lt.t.camera_position[2] = W * 0.5f;
  lt.t.camera_direction[0] = 1, lt.t.camera_direction[1] = -0.1f, lt.t.camera_direction[2] = 0;
  int64_t triangles = 0;
  for (auto _ : state) {
    triangles = 0;
    terrain_walk_fans(&lt.t, count_triangles, &triangles);
  }
  const double full = 2.0 * (double)(2 << n) * (double)(2 << n);
  state.counters["triangles"] = (double)triangles;
  state.counters["full_grid"] = full;
  state.counters["reduction"] = full / (double)triangles;
}
BENCHMARK(BM_LodTriangles)->ArgsProduct({{8, 9, 10}, {0, 1}})->ArgNames({"n", "rough"})->Unit(benchmark::kMicrosecond);

// One frame's share of the error computation after a change of heights.
void BM_LodErrorBudget(benchmark::State& state) {
  LodTerrain lt(9, 2.0f, 30.0f, 9);
  terrain_lod_error_step(&lt.t, INT_MAX);
  for (auto _ : state) {
    if (lt.t.lod_revision == lt.t.revision) lt.t.revision++;
    terrain_lod_error_step(&lt.t, 8000);
  }
}
BENCHMARK(BM_LodErrorBudget)->Unit(benchmark::kMicrosecond);

std::vector<uint8_t> tile_image(int w, unsigned seed) {
  std::vector<uint8_t> t((size_t)w * w * 4 * 2);
  srand(seed);
  for (uint8_t& b : t) b = (uint8_t)(rand() & 255);
  return t;
}

// A base tile (64 x 64 cells) or a finest ring slot (2 x 2 cells) at
// texture size P, with two decals over it; arg 2: 1 the vector forms.
void BM_ComposeTile(benchmark::State& state) {
  const int P = (int)state.range(0), cells = (int)state.range(1);
  LodTerrain lt(7, 2.0f, 5.0f, 3);
  lt.t.render_method = 1;
  lt.t.texture_size = P;
  std::vector<std::vector<uint8_t>> images;
  for (int k = 0; k < 4; k++) {
    images.push_back(tile_image(64, 30 + k));
    lt.t.tile_pixels[k] = images.back().data();
    lt.t.tile_widths[k] = lt.t.tile_heights[k] = 64;
  }
  for (size_t i = 0; i < lt.tiles.size(); i++) lt.tiles[i] = (uint8_t)((i / 7) % 4);
  for (size_t i = 0; i < lt.light.size(); i++) lt.light[i] = (uint8_t)(100 + (i * 7) % 80);
  std::vector<uint8_t> decal = tile_image(64, 5);
  grow_init(&lt.t.decals, sizeof(Decal));
  for (int k = 0; k < 2; k++) {
    Decal d = {};
    d.pixels = decal.data();
    d.width = d.height = 64;
    d.x = 20.0f + 40 * k, d.z = 30.0f + 30 * k, d.size = 10.0f + 20 * k, d.aspect = 1.2f;
    d.sin_angle = sinf(0.4f + k), d.cos_angle = cosf(0.4f + k);
    grow_append(&lt.t.decals, &d);
  }
  decal_index_rebuild(&lt.t);
  const int32_t saved = mmx_enabled;
  mmx_enabled = (int32_t)state.range(2);
  for (auto _ : state) {
    ground_compose_soft(&lt.t, 0, 0, cells);
    benchmark::DoNotOptimize(lt.scratch.data());
  }
  mmx_enabled = saved;
  state.SetItemsProcessed(state.iterations() * P * P);
  grow_free(&lt.t.decals);
  grow_free(&lt.t.decal_query_a);
  grow_free(&lt.t.decal_query_b);
  for (auto& r : lt.t.decal_cells)
    for (DecalIndexCell& c : r) grow_free(&c.decals);
}
BENCHMARK(BM_ComposeTile)
    ->ArgsProduct({{64, 256}, {64, 2}, {0, 1}})
    ->ArgNames({"P", "cells", "simd"})
    ->Unit(benchmark::kMicrosecond);

// The light-map modulation of one 256-pixel row alone.
void BM_ModulateRow(benchmark::State& state) {
  const int side = 257;
  std::vector<uint8_t> light((size_t)side * side * 3);
  for (size_t i = 0; i < light.size(); i++) light[i] = (uint8_t)(100 + (i * 7) % 80);
  std::vector<uint8_t> row(256 * 3, 170);
  auto span = state.range(0) ? mmx_span_modulate_bilinear : plain_span_modulate_bilinear;
  for (auto _ : state) {
    span(row.data(), 256, light.data(), side, 3 << 16, (5 << 16) + 999, 33000);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_ModulateRow)->Arg(0)->Arg(1);

// The light-map modulation of a 256 x 256 image of a region of 64 cells
// (half a light sample per pixel): the plain span per row, or the vector
// rows routine, which resamples each light row once.
void BM_ModulateImage(benchmark::State& state) {
  const int side = 257, P = 256, step = 64 * 2 * 65536 / P;
  std::vector<uint8_t> light((size_t)side * side * 3);
  for (size_t i = 0; i < light.size(); i++) light[i] = (uint8_t)(100 + (i * 7) % 80);
  std::vector<uint8_t> image((size_t)P * P * 3, 170);
  for (auto _ : state) {
    if (state.range(0))
      mmx_modulate_rows(image.data(), P * 3, P, P, light.data(), side, 64 << 16, 128 << 16, step, step);
    else
      for (int r = 0; r < P; r++)
        plain_span_modulate_bilinear(image.data() + (size_t)r * P * 3, P, light.data(), side, 64 << 16,
                                     (128 << 16) + r * step, step);
    benchmark::DoNotOptimize(image.data());
  }
  state.SetItemsProcessed(state.iterations() * P * P);
}
BENCHMARK(BM_ModulateImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
