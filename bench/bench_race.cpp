// Race ticks per second of the real race: "rabbithill" from the build's
// data, its gate dropped, computer riders racing from it, 40 bikes (the
// gate's places) and 160 (the rest behind the gate, placed as an online
// line-up places the riders besides the player), on 1, 2, 4 and 8 threads
// and the default count; each row races the same first seconds after the
// drop. Then the flat rows: 1, 10 and 40 bikes riding on flat ground (the
// contact passes, the world step and every bike step) on one thread, beside
// each the bare ODE step of the same bodies and joints with the same number
// of contacts and motors and nothing else, and the 40-bike tick on the
// default thread count and on 4 threads. Counters: ticks per second and the
// cost per bike and tick; times are wall times. Run it pinned:
//
//   taskset -c 0-7 build-rel/bench/bench_race
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include "core/vfs_local.h"
#include "shell/session_local.h"
#include "shell/shell.h"
#include "sim/ap.h"
#include "sim/bike.h"
#include "sim/col.h"
#include "sim/race.h"
#include "bench/bench_world.h"
#include "track/track.h"
#include "view/view.h"

namespace {

// ---------------------------------------------------------------------------
// The real race

constexpr int REAL_RACE_TICKS = 10 * 128;  // measured: the first 10 s after the drop

Terrain real_ground;

// The built data folder, a scratch home, and the built track loaded once.
bool real_track(void) {
  static int loaded = -1;
  if (loaded >= 0) return loaded == 1;
  std::string home = std::filesystem::temp_directory_path().string() + "/bench_race_" + std::to_string(getpid());
  std::filesystem::create_directories(home + "/Brakkan");
  setenv("QZ_HOME", BRAKKAN_BUILD_DIR, 1);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  vfs_reset_for_tests();
  track.terrain = &real_ground;
  track.folder = nullptr;
  trk_list_build();
  session_track_choice = "rabbithill";
  setup_reset();
  loaded = 1;
  return true;
}

// A race of bikes computer riders: the first 40 at the gate's places through
// the race set-up, the others behind the gate at the places an online
// line-up gives the riders besides the player; raced up to the gate drop.
bool real_race_open(int bikes) {
  if (!real_track()) return false;
  shell_hooks_install();  // the race tick reaches results and demos, as in the game
  dInitODE2(0);
  phys_world_create();
  rider_slots_clear();
  setting_race_threads = 1;
  int32_t codes[RIDER_SLOTS] = {};
  int gate = bikes < 40 ? bikes : 40;
  for (int m = 0; m < gate; m++) codes[m] = 2;
  // The roster's order and the gate drop follow from the tick counter.
  track.layout.tick_counter = 0;
  session_setup_race(codes, 0, 0, 0, 3, 0);
  if (!track.folder || strcmp(track.folder, "rabbithill") != 0) return false;
  for (int m = gate; m < bikes; m++) {
    const RosterRow& row = roster[roster_order[m % ROSTER_ROWS]];
    BikeRecord* bike = bike_create(session_model_alias(row.model), m, row.number, row.skins[0], row.skins[1],
                                   row.skins[2], row.skins[3]);
    if (!bike) return false;
    rider_slots.bike[m] = bike;
    rider_slots.kind[m] = RIDER_COMPUTER;
    float x, z, a;
    session_start_place(session_online_place(m - gate, 0), &x, &z, &a);
    session_settle_bike(bike, x, z, a);
    bike_enable_bodies(bike);
    ap_set_personality(bike, row.personality);
  }
  if (phys_contacts) dJointGroupEmpty(phys_contacts);
  // The riders' hold ends at the drop.
  track.layout.gate_drop_tick = track.layout.five_second_span;
  while (track.layout.tick_counter <= track.layout.gate_drop_tick) race_tick();
  return true;
}

// Four digits of a digest of every body's state: the same on every thread
// count.
int real_race_digest(void) {
  uint32_t h = 2166136261u;
  for (int m = 0; m < RIDER_SLOTS; m++) {
    const BikeRecord* bike = rider_slots.bike[m];
    if (!bike) continue;
    for (int b = 0; b < BIKE_BODIES; b++)
      for (const dReal* v : {dBodyGetPosition(bike->body[b]), dBodyGetQuaternion(bike->body[b]),
                             dBodyGetLinearVel(bike->body[b]), dBodyGetAngularVel(bike->body[b])}) {
        const uint8_t* bytes = (const uint8_t*)v;
        for (size_t i = 0; i < 3 * sizeof(dReal); i++) h = (h ^ bytes[i]) * 16777619u;
      }
  }
  return (int)(h % 10000);
}

void real_race_close(void) {
  race_threads_stop();
  session_free_bikes();
  dJointGroupDestroy(phys_contacts);
  dWorldDestroy(phys_world);
  phys_contacts = nullptr;
  phys_world = nullptr;
  dCloseODE();
}

// Arguments: bikes, threads (0 the default count).
void BM_RealRaceTick(benchmark::State& state) {
  if (!real_race_open((int)state.range(0))) {
    state.SkipWithError("the built rabbithill track and its riders do not load");
    return;
  }
  setting_race_threads = (int32_t)state.range(1);
  for (auto _ : state) race_tick();
  state.counters["threads"] = race_thread_count();
  state.counters["ticks/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["digest"] = real_race_digest();
  real_race_close();
}

// ---------------------------------------------------------------------------
// Bikes on flat ground

struct Race {
  Terrain* terrain;
  int bikes;
};

void race_open(Race* race, int bikes) {
  shell_hooks_install();  // the race tick reaches results and demos, as in the game
  dInitODE();
  phys_world_create();
  race->terrain = bench_make_flat(10);
  race->bikes = bikes;
  track.terrain = race->terrain;
  std::memset(&track.layout, 0, sizeof track.layout);
  rider_slots_clear();
  for (int i = 0; i < bikes; i++) bench_place_rider(i);
  // Up to riding speed.
  for (int t = 0; t < 512; t++) {
    for (int i = 0; i < bikes; i++) {
      BikeRecord* bike = rider_slots.bike[i];
      const dReal* v = dBodyGetLinearVel(bike->body[BODY_CHASSIS]);
      float speed = (float)std::sqrt(v[0] * v[0] + v[2] * v[2]);
      bike_set_throttle(bike, std::fmax(0.0f, std::fmin(1.0f, (20.0f - speed) * 0.2f + 0.2f)));
    }
    race_tick();
  }
}

void race_close(Race* race) {
  race_threads_stop();
  for (int i = 0; i < race->bikes; i++) {
    bike_free(rider_slots.bike[i]);
    rider_slots.bike[i] = nullptr;
  }
  track.terrain = nullptr;
  bench_free_flat(race->terrain);
  dJointGroupDestroy(phys_contacts);
  dWorldDestroy(phys_world);
  dCloseODE();
}

// Arguments: bikes, threads (0 the default: the machine's cores).
void BM_RaceTick(benchmark::State& state) {
  Race race;
  setting_race_threads = 1;
  race_open(&race, (int)state.range(0));
  setting_race_threads = (int32_t)state.range(1);
  race_tick();  // starts the threads
  state.counters["threads"] = race_thread_count();
  for (auto _ : state) race_tick();
  state.counters["ticks/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["us/bike"] = benchmark::Counter((double)state.iterations() * race.bikes * 1e-6,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  race_close(&race);
}

// What one world step of the race holds: the contacts of the terrain pass
// and of the bike steps (rider springs, tethers) and the motors.
struct StepLoad {
  int contacts, motors;
};

StepLoad count_load(int bikes) {
  // The bike steps' joints are in the group after a tick; the terrain pass
  // of the next tick adds its own.
  for (int i = 0; i < bikes; i++) bike_collide_terrain(rider_slots.bike[i]);
  std::set<dJointID> seen;
  StepLoad load = {0, 0};
  for (int i = 0; i < bikes; i++)
    for (int b = 0; b < BIKE_BODIES; b++) {
      dBodyID body = rider_slots.bike[i]->body[b];
      for (int j = 0; j < dBodyGetNumJoints(body); j++) {
        dJointID joint = dBodyGetJoint(body, j);
        if (!seen.insert(joint).second) continue;
        if (dJointGetType(joint) == dJointTypeContact) load.contacts++;
        if (dJointGetType(joint) == dJointTypeAMotor) load.motors++;
      }
    }
  dJointGroupEmpty(phys_contacts);
  return load;
}

// The same bodies and joints stepped with the same number of soft contacts
// (each wheel on the ground with friction, the rest between rider and
// chassis) and motors, made fresh each step as the race does, nothing else.
void BM_BareStep(benchmark::State& state) {
  Race race;
  setting_race_threads = 1;
  race_open(&race, (int)state.range(0));
  StepLoad load = count_load(race.bikes);
  for (auto _ : state) {
    int made = 0;
    for (int i = 0; i < race.bikes && made < load.contacts; i++) {
      BikeRecord* bike = rider_slots.bike[i];
      for (int w = 0; w < 2 && made < load.contacts; w++, made++) {
        WheelContact* wc = w ? &bike->rear_contact : &bike->front_contact;
        dContact c = {};
        c.surface.mode = (int)CONTACT_MODE_SOFT | (int)dContactMu2 | (int)dContactFDir1;
        c.surface.mu = c.surface.mu2 = 1.0;
        c.surface.soft_erp = 0.2;
        c.surface.soft_cfm = 1e-4;
        const dReal* p = dBodyGetPosition(wc->body);
        c.geom.pos[0] = p[0];
        c.geom.pos[1] = p[1] - (wc->ring_radius + wc->section_radius);
        c.geom.pos[2] = p[2];
        c.geom.normal[1] = 1.0;
        c.geom.depth = 0.01;
        c.fdir1[2] = 1.0;
        dJointID j = dJointCreateContact(phys_world, phys_contacts, &c);
        dJointAttach(j, wc->body, nullptr);
      }
    }
    for (int i = 0, k = 0; made < load.contacts; k++, made++) {
      // The rider springs: along the chassis z axis, then its y axis.
      BikeRecord* bike = rider_slots.bike[i];
      dContact c = {};
      c.surface.mode = dContactSoftERP | dContactSoftCFM;
      float erp, cfm;
      col_soft_params(300.0f, k & 1 ? 50.0f : 0.0f, &erp, &cfm);
      c.surface.soft_erp = erp;
      c.surface.soft_cfm = cfm;
      const dReal* p = dBodyGetPosition(bike->body[BODY_RIDER]);
      const dReal* r = dBodyGetRotation(bike->body[BODY_CHASSIS]);
      for (int a = 0; a < 3; a++) {
        c.geom.pos[a] = p[a];
        c.geom.normal[a] = r[a * 4 + (k & 1 ? 1 : 2)];
      }
      c.geom.depth = k & 1 ? 0.125 : 0.0;
      dJointID j = dJointCreateContact(phys_world, phys_contacts, &c);
      dJointAttach(j, bike->body[BODY_RIDER], bike->body[BODY_CHASSIS]);
      if (k & 1) i = (i + 1) % race.bikes;
    }
    for (int m = 0; m < load.motors; m++) {
      dJointID motor = dJointCreateAMotor(phys_world, phys_contacts);
      dJointAttach(motor, rider_slots.bike[m % race.bikes]->body[BODY_CHASSIS], nullptr);
      dJointSetAMotorNumAxes(motor, 1);
      dJointSetAMotorAxis(motor, 0, 0, 0, 1, 0);
      dJointSetAMotorParam(motor, dParamFMax, 100);
    }
    dWorldStep(phys_world, 1.0 / 128.0);
    dJointGroupEmpty(phys_contacts);
  }
  state.counters["ticks/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["us/bike"] = benchmark::Counter((double)state.iterations() * race.bikes * 1e-6,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["contacts"] = load.contacts;
  state.counters["motors"] = load.motors;
  race_close(&race);
}

}  // namespace

BENCHMARK(BM_RealRaceTick)
    ->ArgNames({"bikes", "threads"})
    ->Args({40, 1})
    ->Args({40, 2})
    ->Args({40, 4})
    ->Args({40, 8})
    ->Args({40, 0})
    ->Args({160, 1})
    ->Args({160, 2})
    ->Args({160, 4})
    ->Args({160, 8})
    ->Iterations(REAL_RACE_TICKS)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceTick)
    ->ArgNames({"bikes", "threads"})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Args({40, 1})
    ->Args({40, 0})
    ->Args({40, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareStep)->Arg(1)->Arg(10)->Arg(40)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
