// The contact passes of one tick with 40 bikes standing at the gate, side by
// side (3.5 ft apart, or packed) with a gate piece (a sphere-set statue) in front of each:
// every bike against the terrain and the statues near it, then every pair of
// bikes. Beside it the world pass and the pair pass alone, and the whole
// race tick of the same scene. The time column is the time per tick;
// counters: ticks per second and the contact joints one tick makes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include "core/mem.h"
#include "core/vfs_local.h"
#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/col.h"
#include "sim/race.h"
#include "bench/bench_world.h"
#include "view/view.h"

namespace {

const char* const BIKE_SHAPES[] = {"generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp",
                                   "generic_swingarm.shp", "front_wheel.shp", "rear_wheel.shp",
                                   "generic_rider.shp"};
// A gate piece: a bar of six spheres across the bike's path.
const char GATE_SHAPE[] =
    "6\n-1.25 0 0 0.3 0.5 20000 2000\n-0.75 0 0 0.3 0.5 20000 2000\n-0.25 0 0 0.3 0.5 20000 2000\n"
    "0.25 0 0 0.3 0.5 20000 2000\n0.75 0 0 0.3 0.5 20000 2000\n1.25 0 0 0.3 0.5 20000 2000\n";

// Shapes in a folder of their own that the data names resolve in.
bool data_folder(void) {
  static std::string dir;
  if (!dir.empty()) return true;
  std::string d = std::filesystem::temp_directory_path().string() + "/bench_contacts_" + std::to_string(getpid());
  std::filesystem::create_directories(d);
  for (const char* name : BIKE_SHAPES) {
    std::error_code ec;
    std::filesystem::copy_file(std::string(BRAKKAN_BUILD_DIR) + "/data/bike/" + name, d + "/" + name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  FILE* f = fopen((d + "/gate_piece.shp").c_str(), "w");
  if (!f) return false;
  fputs(GATE_SHAPE, f);
  fclose(f);
  setenv("QZ_HOME", d.c_str(), 1);
  setenv("XDG_DATA_HOME", d.c_str(), 1);
  vfs_reset_for_tests();
  dir = d;
  return true;
}

struct Gate {
  Terrain* terrain;
  int bikes;
};

bool gate_open(Gate* gate, int bikes, float spacing) {
  if (!data_folder()) return false;
  shell_hooks_install();  // the race tick reaches results and demos, as in the game
  dInitODE();
  phys_world = dWorldCreate();
  dWorldSetGravity(phys_world, 0, -32, 0);
  phys_contacts = dJointGroupCreate(0);
  Terrain* t = bench_make_flat(7);
  gate->terrain = t;
  gate->bikes = bikes;
  track.terrain = t;
  std::memset(&track.layout, 0, sizeof track.layout);
  track.layout.gate_drop_tick = 1000000;
  std::memset(&rider_slots, 0, sizeof rider_slots);
  for (int s = 0; s < RIDER_SLOTS; s++) rider_slots.kind[s] = RIDER_REMOTE;
  grow_init(&track.statues, sizeof(Statue));
  for (GrowArray& c : track.statue_grid.cells) grow_init(&c, sizeof(int32_t));
  for (int i = 0; i < bikes; i++) {
    float x = 900.0f + spacing * (float)i, z = 1000.0f;
    BikeRecord* bike = bike_create("450sxf(2013)", i, "1", nullptr, nullptr, nullptr, nullptr);
    if (!bike->frame_shape || !bike->rider_shape) {
      bike_free(bike);
      return false;
    }
    // Off the exact axis heading, which the solver handles badly.
    bike_rotate_bodies(bike, 0, 1, 0, 0.01f * (float)(i % 5 + 1));
    bike_translate_bodies(bike, x, 0.0f, z);
    for (int k = 0; k < 100 && bike_collide_terrain(bike); k++) {
      dJointGroupEmpty(phys_contacts);
      bike_translate_bodies(bike, 0, 0.25f, 0);
    }
    bike_translate_bodies(bike, 0, -0.25f, 0);  // back onto the ground
    dJointGroupEmpty(phys_contacts);
    rider_slots.bike[i] = bike;
    rider_slots.kind[i] = RIDER_OWN;
    Statue s = {};
    s.shape = shape_load_sphere_set("@gate_piece.shp");
    s.x = x;
    s.y = 1.0f;
    s.z = z - 0.2f;  // leaning on the front tyre
    statue_ground_orientation(s.rotation, s.x, s.z, 0.0f);
    s.contact_tick = -1;
    grow_append(&track.statues, &s);
    statue_grid_insert(track.statues.count - 1);
  }
  return true;
}

void gate_close(Gate* gate) {
  for (int i = 0; i < RIDER_SLOTS; i++) {
    bike_free(rider_slots.bike[i]);
    rider_slots.bike[i] = nullptr;
  }
  for (int32_t i = 0; i < track.statues.count; i++) free(((Statue*)track.statues.data)[i].shape);
  grow_free(&track.statues);
  for (GrowArray& c : track.statue_grid.cells) grow_free(&c);
  track.terrain = nullptr;
  bench_free_flat(gate->terrain);
  dJointGroupDestroy(phys_contacts);
  dWorldDestroy(phys_world);
  dCloseODE();
}

enum Pass { WORLD = 1, PAIRS = 2, TERRAIN = 4 };

void passes(int bikes, int which) {
  if (which & TERRAIN)
    for (int i = 0; i < bikes; i++) bike_collide_terrain(rider_slots.bike[i]);
  if (which & WORLD)
    for (int i = 0; i < bikes; i++) bike_collide_world(rider_slots.bike[i]);
  if (which & PAIRS)
    for (int p = 0; p < bikes; p++)
      for (int q = p + 1; q < bikes; q++) bike_collide_pair(rider_slots.bike[p], rider_slots.bike[q], 0);
}

void clear_forces(int bikes) {
  for (int i = 0; i < bikes; i++)
    for (int b = 0; b < BIKE_BODIES; b++) {
      dBodySetForce(rider_slots.bike[i]->body[b], 0, 0, 0);
      dBodySetTorque(rider_slots.bike[i]->body[b], 0, 0, 0);
    }
}

void per_tick(benchmark::State& state) {
  state.counters["ticks/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void run_passes(benchmark::State& state, int which) {
  Gate gate = {};
  if (!gate_open(&gate, (int)state.range(0), (float)state.range(1) * 0.01f)) {
    state.SkipWithError("bike shapes missing (build the data first)");
    gate_close(&gate);
    return;
  }
  long contacts = 0;
  for (auto _ : state) {
    passes(gate.bikes, which);
    state.PauseTiming();
    if (contacts == 0) {
      std::set<dJointID> seen;
      for (int i = 0; i < gate.bikes; i++)
        for (int b = 0; b < BIKE_BODIES; b++) {
          dBodyID body = rider_slots.bike[i]->body[b];
          for (int j = 0; j < dBodyGetNumJoints(body); j++) {
            dJointID joint = dBodyGetJoint(body, j);
            if (dJointGetType(joint) == dJointTypeContact && seen.insert(joint).second) contacts++;
          }
        }
    }
    dJointGroupEmpty(phys_contacts);
    clear_forces(gate.bikes);
    track.layout.tick_counter++;
    state.ResumeTiming();
  }
  per_tick(state);
  state.counters["contacts"] = (double)contacts;
  gate_close(&gate);
}

void BM_GateContactPasses(benchmark::State& state) { run_passes(state, WORLD | PAIRS); }
void BM_GateWorldPass(benchmark::State& state) { run_passes(state, WORLD); }
void BM_GatePairPass(benchmark::State& state) { run_passes(state, PAIRS); }
// The terrain alone: what the statue pass adds to it is the world pass' difference.
void BM_GateTerrainPass(benchmark::State& state) { run_passes(state, TERRAIN); }

void BM_GateRaceTick(benchmark::State& state) {
  Gate gate = {};
  if (!gate_open(&gate, (int)state.range(0), (float)state.range(1) * 0.01f)) {
    state.SkipWithError("bike shapes missing (build the data first)");
    gate_close(&gate);
    return;
  }
  for (auto _ : state) race_tick();
  per_tick(state);
  gate_close(&gate);
}

}  // namespace

// Arguments: bikes, spacing in hundredths of a foot (3.5 ft as at the
// built track's gate; 1.6 ft packs the bikes against each other).
BENCHMARK(BM_GateContactPasses)->Args({10, 350})->Args({40, 350})->Args({40, 160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GateWorldPass)->Args({40, 350})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GatePairPass)->Args({40, 350})->Args({40, 160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GateTerrainPass)->Args({40, 350})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GateRaceTick)->Args({40, 350})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
