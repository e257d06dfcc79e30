// Per-frame cost of feeding every bike's engine sound: 40 bikes at spread
// rpm and places, each frame synthesising what each voice needs (a 60 Hz
// frame's worth once settled) through the built data's class defaults, then
// the readback mixer taking one frame. Counter: frame cost per bike.
#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include "platform/tova.h"
#include "shell/shell.h"
#include "shell/snd.h"
#include "sim/bike.h"
#include "view/view.h"

namespace {

constexpr int32_t FRAME = 735;  // samples of a 60 Hz frame

void feed_open(int bikes) {
  setenv("QZ_HOME", BRAKKAN_BUILD_DIR, 1);
  shell_hooks_install();  // the race tick reaches results and demos, as in the game
  dInitODE();
  phys_world = dWorldCreate();
  main_audio = tova_audio_open_readback(nullptr, SND_RATE, FRAME);
  std::memset(&rider_slots, 0, sizeof rider_slots);
  std::memset(&view_point, 0, sizeof view_point);
  view_point.matrix[0] = view_point.matrix[4] = view_point.matrix[8] = 1.0f;
  static const char* const models[] = {"450sxf(2013)", "kx125", "crf250(2008)", "rs50cr"};
  for (int i = 0; i < bikes; i++) {
    BikeRecord* bike = bike_create(models[i % 4], i, "1", nullptr, nullptr, nullptr, nullptr);
    bike->crank_speed = (2000.0 + 250.0 * i) / 9.549296585513721;
    bike->throttle = (float)(i % 3) * 0.5f;
    dBodySetPosition(bike_get_chassis_body(bike), 10.0 * i, 0, -20.0 * (i % 7));
    dBodySetLinearVel(bike_get_chassis_body(bike), 0, 0, 30.0 * (i % 5) - 60.0);
    rider_slots.bike[i] = bike;
    rider_slots.sound[i] = snd_engine_new(bike, nullptr);
  }
  // Past the first frames that fill the ring ahead.
  for (int f = 0; f < 10; f++) {
    snd_engine_feed(1.0f);
    tova_audio_update(main_audio);
  }
}

void feed_close(void) {
  for (int i = 0; i < RIDER_SLOTS; i++) {
    snd_engine_free(rider_slots.sound[i]);
    if (rider_slots.bike[i]) bike_free(rider_slots.bike[i]);
    rider_slots.sound[i] = nullptr;
    rider_slots.bike[i] = nullptr;
  }
  tova_audio_close(main_audio);
  main_audio = nullptr;
  dWorldDestroy(phys_world);
  phys_world = nullptr;
  dCloseODE();
}

void BM_FeedEngineSounds(benchmark::State& state) {
  int bikes = (int)state.range(0);
  feed_open(bikes);
  for (auto _ : state) {
    snd_engine_feed(1.0f);
    state.PauseTiming();
    tova_audio_update(main_audio);
    state.ResumeTiming();
  }
  // Seconds per bike and frame.
  state.counters["per_bike"] =
      benchmark::Counter((double)bikes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  feed_close();
}
BENCHMARK(BM_FeedEngineSounds)->Arg(1)->Arg(40)->Unit(benchmark::kMicrosecond);

// The same frames with the mixer's share counted.
void BM_FeedAndMix(benchmark::State& state) {
  int bikes = (int)state.range(0);
  feed_open(bikes);
  for (auto _ : state) {
    snd_engine_feed(1.0f);
    benchmark::DoNotOptimize(tova_audio_update(main_audio));
  }
  feed_close();
}
BENCHMARK(BM_FeedAndMix)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
