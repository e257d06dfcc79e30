// Track loading and the terrain services the race tick calls often.
//
//   QZ_HOME=<build folder> ./bench/bench_track
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "view/view.h"

namespace {

Terrain ground;

// Leaves the global track pointing at `ground`, which the benchmarks then query directly. On false
// the callers skip the run and return without trk_unload.
bool load_rabbithill() {
  track.terrain = &ground;
  trk_assets_install();
  trk_list_build();
  track.folder = "rabbithill";
  return trk_load() == 1;
}

void BM_LoadUnloadRabbitHill(benchmark::State& state) {
  // The asset install and the list build run again in each iteration, so they count in the time
  // along with the load itself.
  for (auto _ : state) {
    if (!load_rabbithill()) {
      state.SkipWithError("rabbithill does not load (set QZ_HOME to the build folder)");
      return;
    }
    trk_unload();
  }
}
BENCHMARK(BM_LoadUnloadRabbitHill)->Unit(benchmark::kMillisecond);

void BM_DeformRut(benchmark::State& state) {
  if (!load_rabbithill()) {
    state.SkipWithError("rabbithill does not load");
    return;
  }
  float x = 600, z = 400;
  for (auto _ : state) {
    // One sweep from x 600 to 1000 takes about 1,080 calls; later sweeps work on ground the
    // earlier ones have already changed.
    terrain_deform(&ground, x, z, 1.5f, -0.001f);
    x += 0.37f;
    if (x > 1000) x = 600;
  }
  trk_unload();
}
BENCHMARK(BM_DeformRut);

void BM_TriangleNormal(benchmark::State& state) {
  if (!load_rabbithill()) {
    state.SkipWithError("rabbithill does not load");
    return;
  }
  float x = 0, n[3];
  for (auto _ : state) {
    // x + z stays at 1000, so the queries cross the grid on a diagonal.
    terrain_triangle_normal(&ground, x, 1000.0f - x, n);
    benchmark::DoNotOptimize(n);
    x = x > 2000 ? 0 : x + 0.731f;
  }
  trk_unload();
}
BENCHMARK(BM_TriangleNormal);

}  // namespace
