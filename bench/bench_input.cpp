// Input: a tick's worth of events through the queue, and the key-name
// lookups the config reader makes for every binding.
#include <benchmark/benchmark.h>

#include "platform/tova_local.h"

static void BM_EventRingPushPop(benchmark::State& state) {
  TovaEventRing ring = {};
  int32_t n = (int32_t)state.range(0);
  for (auto _ : state) {
    // Arrival order with a few stamps out of order, as device events can be.
    for (int32_t i = 0; i < n; i++) tova_event_push(&ring, 0x1000 + (i & 0xff), i & 1, 100, (i % 7) * 1000);
    int32_t code, pressed;
    while (tova_event_pop_until(&ring, &code, &pressed, 100, 999999)) benchmark::DoNotOptimize(code);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EventRingPushPop)->Arg(16)->Arg(256);

static void BM_KeyNameToCode(benchmark::State& state) {
  static const char* const names[] = {"Up", "keypad enter", "right_ctrl", "Space", "0x7f", "NoSuchKey"};
  for (auto _ : state)
    for (const char* name : names) benchmark::DoNotOptimize(tova_key_name_to_code(name));
  state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_KeyNameToCode);

static void BM_ButtonName(benchmark::State& state) {
  for (auto _ : state)
    for (int32_t scan = 0; scan < 0x200; scan += 17) benchmark::DoNotOptimize(tova_button_name(nullptr, 0x1000 + scan));
  state.SetItemsProcessed(state.iterations() * 31);
}
BENCHMARK(BM_ButtonName);
