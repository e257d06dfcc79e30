// Roost per race tick with 40 bikes riding on ground that throws from every
// tyre (the racing-line tile of the generated track: a normal type of 14 and
// a splash of 4, no slip needed), the pool kept full: the emission of all
// bikes and the flight of the 2000 particles, then each alone.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include "core/rng.h"
#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/col.h"
#include "sim/race.h"
#include "sim/roost.h"
#include "bench/bench_world.h"
#include "view/view.h"

namespace {

constexpr int BIKES = 40;

RoostType roost_type(int kind, float count, float size, float grow, int8_t fade_a) {
  RoostType t = {};
  t.kind = kind;
  t.texture = 1;
  t.count = count;
  t.slip_threshold = 0;
  t.slow_angle = 1.5707964f;
  t.fast_angle = 0.19634955f;
  t.fast_speed = 64;
  t.size = size;
  t.grow = grow;
  t.drag = 0.5f;
  t.vscale = 1;
  t.randomize = 15;
  t.r = 140, t.g = 105, t.b = 75, t.a = 255;
  t.fade_a = fade_a;
  return t;
}

// 40 bikes up to 20 ft/s side by side, every tyre touching, the pool full.
struct Race {
  Race() {
    shell_hooks_install();  // the race tick reaches results and demos, as in the game
    dInitODE();
    phys_world_create();
    terrain = bench_make_flat(10);
    track.terrain = terrain;
    std::memset(&track.layout, 0, sizeof track.layout);
    std::memset(&rider_slots, 0, sizeof rider_slots);
    grow_init(&track.billboards, sizeof(Billboard));
    Billboard b = {};
    for (int i = 0; i < PARTICLE_BILLBOARDS; i++) grow_append(&track.billboards, &b);
    for (int s = 0; s < RIDER_SLOTS; s++) rider_slots.kind[s] = RIDER_REMOTE;
    for (int i = 0; i < BIKES; i++) bench_place_rider(i);
    rng_seed(1);
    particle_reset();
    for (int t = 0; t < 512; t++) {
      for (int i = 0; i < BIKES; i++) {
        BikeRecord* bike = rider_slots.bike[i];
        const dReal* v = dBodyGetLinearVel(bike->body[BODY_CHASSIS]);
        float speed = (float)std::sqrt(v[0] * v[0] + v[2] * v[2]);
        bike_set_throttle(bike, std::fmax(0.0f, std::fmin(1.0f, (20.0f - speed) * 0.2f + 0.2f)));
      }
      race_tick();
    }
    // The ground starts throwing once they ride; the contacts of the last
    // tick stay for the measured emissions.
    terrain->roost[0][0] = roost_type(1, 14, 0.25f, 4, -2);
    terrain->roost[0][1] = roost_type(2, 4, 0.4f, 2, -3);
    setting_roost_rate = 1000;
    for (int t = 0; t < 16; t++) tick();
  }
  ~Race() {
    for (int i = 0; i < BIKES; i++) {
      bike_free(rider_slots.bike[i]);
      rider_slots.bike[i] = nullptr;
    }
    particle_reset();
    grow_free(&track.billboards);
    track.terrain = nullptr;
    bench_free_flat(terrain);
    dJointGroupDestroy(phys_contacts);
    dWorldDestroy(phys_world);
    dCloseODE();
  }
  void emit(void) {
    for (int i = 0; i < BIKES; i++) bike_emit_roost(rider_slots.bike[i], 1);
  }
  void tick(void) {
    emit();
    particle_update();
  }
  Terrain* terrain;
};

// The time per iteration is the cost per tick; "active" the live particles after it.
void counters(benchmark::State& state) { state.counters["active"] = particle_active_count(); }

// Both halves of a tick's roost, as the race tick runs them.
void BM_RoostTick40(benchmark::State& state) {
  Race race;
  for (auto _ : state) race.tick();
  counters(state);
}

// The flight of a full pool alone (retired particles are thrown again
// outside the timing).
void BM_ParticleUpdateFull(benchmark::State& state) {
  Race race;
  for (auto _ : state) {
    particle_update();
    state.PauseTiming();
    race.emit();
    state.ResumeTiming();
  }
  counters(state);
}

// The emission of 40 bikes into an empty pool (reset included).
void BM_Emit40IntoEmptyPool(benchmark::State& state) {
  Race race;
  for (auto _ : state) {
    particle_reset();
    race.emit();
  }
  counters(state);
}

}  // namespace

BENCHMARK(BM_RoostTick40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleUpdateFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Emit40IntoEmptyPool)->Unit(benchmark::kMicrosecond);
