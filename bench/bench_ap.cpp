// The computer rider's line choice: the eight-section chain search it runs
// each time it appends a line, and the three lap plans of the race set-up,
// on a store whose every section holds 45 lines that all connect (the worst
// case: every pair of lines across each boundary is tested and summed).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sim/ap.h"
#include "view/view.h"

namespace {

constexpr int R1 = 9, R2 = 8, SECTIONS = R1 + R2;

// Straight lines along +z, one section after another, 45 lanes 0.05 ft apart
// (so every lane is within reach of every other), each with tests.
void make_store(void) {
  std::memset(&track.layout, 0, sizeof track.layout);
  RaceLayout& L = track.layout;
  L.first_lap_sections = R1;
  L.normal_lap_sections = R2;
  L.line_store = (AutoPilotLineSlot*)calloc(SECTIONS * LINE_SLOTS_PER_SECTION, sizeof(AutoPilotLineSlot));
  L.line_plans = (int32_t*)calloc(3 * SECTIONS, sizeof(int32_t));
  lines_empty_store();
  for (int s = 0; s < SECTIONS; s++)
    for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
      AutoPilotLineSlot* slot = &lines_section(s)[i];
      slot->points = (float*)malloc(10 * sizeof(LinePoint));
      LinePoint* p = (LinePoint*)slot->points;
      for (int k = 0; k < 10; k++) p[k] = {0.05f * (float)i, 0.0f, 10.0f * (float)k, 40.0f, 0.0f};
      slot->point_count = 10;
      slot->tests = 5 + i % 7;
      slot->sum_section_ticks = slot->tests * (600 + 13 * ((i * 7 + s) % 45));
      slot->id = lines_new_id();
    }
}

void BM_ChainSearchEightSections(benchmark::State& state) {
  make_store();
  static ApCostMatrix cost;
  static uint8_t back[7 * AP_BACK_BLOCK];
  for (auto _ : state) {
    ap_chain_costs(back, cost, R1, 8, 0);
    benchmark::DoNotOptimize(cost[0][0]);
  }
}
BENCHMARK(BM_ChainSearchEightSections)->Unit(benchmark::kMicrosecond);

void BM_LapPlansThreeModes(benchmark::State& state) {
  make_store();
  for (auto _ : state) {
    ap_log_lap_estimates();
    benchmark::DoNotOptimize(track.layout.line_plans[0]);
  }
}
BENCHMARK(BM_LapPlansThreeModes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
