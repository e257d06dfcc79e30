// The race tick: one step of 1/128 s for the whole race, in a fixed order:
// remote riders, collisions, roost, the world step, ruts, every bike's step,
// particles, the starting gate, the tick count, demo frames. With threads,
// work that shares nothing with the work beside it runs at the same time
// (the roost and the particles beside the world step), with the same results.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/con.h"
#include "platform/tova.h"
#include "sim/ap.h"
#include "sim/col.h"
#include "sim/frame.h"
#include "sim/gate.h"
#include "sim/race_local.h"
#include "sim/ride_local.h"
#include "sim/roost.h"
#include "sim/ruts.h"
#include "sim/sim.h"
#include "track/track.h"

namespace {

// The thrown dirt's highest flight and most particles shown within the
// current second, for the "--debug" log.
struct {
  float highest;  // feet above the ground
  int32_t shown;
} roost_peak;

float chassis_speed(const BikeRecord* bike) {
  float v[3];
  ride_linear_vel(bike->body[BODY_CHASSIS], v);
  return v3_len(v);
}

// Stable insertion sort, fastest first; at most 160 entries.
void sort_by_speed(BikeRecord** list, int n) {
  for (int i = 1; i < n; i++) {
    BikeRecord* b = list[i];
    int j = i;
    while (j > 0 && race_cmp_speed(b, list[j - 1]) < 0) {
      list[j] = list[j - 1];
      j--;
    }
    list[j] = b;
  }
}

bool online(void) { return race_mode.connected != 0; }

// Where the frames and the extrapolation put the remote bikes before the
// world step: contact joints with the player's bike wake their bodies, and
// the step must not move them.
struct BodyPose {
  dReal position[3];
  dQuaternion rotation;
};
BodyPose remote_poses[RIDER_SLOTS][BIKE_BODIES];

void keep_remote_poses(void) {
  for (int s = 0; s < RIDER_SLOTS; s++) {
    BikeRecord* bike = rider_slots.bike[s];
    if (!bike || rider_slots.kind[s] != RIDER_REMOTE) continue;
    bike_save_velocities(bike);
    for (int i = 0; i < BIKE_BODIES; i++) {
      const dReal* p = dBodyGetPosition(bike->body[i]);
      BodyPose& pose = remote_poses[s][i];
      for (int k = 0; k < 3; k++) pose.position[k] = p[k];
      const dReal* q = dBodyGetQuaternion(bike->body[i]);
      for (int k = 0; k < 4; k++) pose.rotation[k] = q[k];
    }
  }
}

void restore_remote_poses(void) {
  for (int s = 0; s < RIDER_SLOTS; s++) {
    BikeRecord* bike = rider_slots.bike[s];
    if (!bike || rider_slots.kind[s] != RIDER_REMOTE) continue;
    for (int i = 0; i < BIKE_BODIES; i++) {
      const BodyPose& pose = remote_poses[s][i];
      dBodySetPosition(bike->body[i], pose.position[0], pose.position[1], pose.position[2]);
      dBodySetQuaternion(bike->body[i], pose.rotation);
    }
    bike_restore_velocities(bike);
  }
}

// One joint queue per rider slot for the work run side by side; the threads
// in use this tick.
JointQueue slot_joints[RIDER_SLOTS];
int tick_threads = 1;

void queued(int32_t slot, void (*work)(BikeRecord*)) {
  joint_queue = &slot_joints[slot];
  work(rider_slots.bike[slot]);
  joint_queue = nullptr;
}

void world_pass(BikeRecord* bike) {
  bike_collide_world(bike);
  bike_tick_hook(bike);
}

void world_pass_item(int i, void* slots) { queued(((int32_t*)slots)[i], world_pass); }

// The particles' flight reads only the particles and the ground, which no
// bike step touches: when not flown beside the world step it goes first
// among the steps, as the largest item.
bool particles_flown;
constexpr int32_t FLY_PARTICLES = -1, NO_PARTICLES = -2;

// A slot's step, or the particles.
void step_or_particles_item(int i, void* slots) {
  int32_t s = ((int32_t*)slots)[i];
  if (s >= 0) queued(s, bike_step_rest);
  else if (s == FLY_PARTICLES) particle_update();
}

// The pair pass on threads. A pair whose parts do not touch does nothing at
// all, and most near pairs do not (bikes side by side at the gate): the rows
// of the pass (a bike against every later one) are searched side by side for
// the pairs that may touch, writing nothing; those pairs then run here in
// the pass's order, as on one thread.

struct PairRow {
  int16_t count;
  int16_t later[RIDER_SLOTS];
};
PairRow pair_rows[RIDER_SLOTS];
struct PairPass {
  BikeRecord** list;
  const float* reach;
  int n;
};

void pair_row_item(int p, void* ctx) {
  const PairPass* pass = (const PairPass*)ctx;
  PairRow* row = &pair_rows[p];
  row->count = 0;
  for (int q = p + 1; q < pass->n; q++)
    if (bike_collide_pair_may_touch(pass->list[p], pass->reach[p], pass->list[q], pass->reach[q]))
      row->later[row->count++] = (int16_t)q;
}

// The joints of the world pass (queued by the slots given) are made while
// the rows are searched: the search reads no joint.
void pairs_side_by_side(BikeRecord** list, const float* reach, int n, const int32_t* world_slots) {
  static PairPass pass;
  pass = {list, reach, n};
  race_parallel_begin(n, pair_row_item, &pass);
  for (int i = 0; i < n; i++) joint_queue_flush(&slot_joints[world_slots[i]]);
  race_parallel_end();
  for (int p = 0; p < n; p++)
    for (int k = 0; k < pair_rows[p].count; k++) {
      int q = pair_rows[p].later[k];
      bike_collide_pair_reach(list[p], reach[p], list[q], reach[q], 0);
    }
}

void remote_riders(int32_t tick) {
  for (int s = 0; s < RIDER_SLOTS; s++) {
    BikeRecord* bike = rider_slots.bike[s];
    if (!bike || rider_slots.kind[s] != RIDER_REMOTE) continue;
    if (race_mode.race_slot == NO_SLOT) {
      uint8_t frame[FRAME_BYTES];
      snap_frame_at_tick(s, frame, tick - 127);
      frame_apply(bike, frame, 5, 1);
    } else {
      int32_t age = tick - race_mode.last_state_tick[s];
      if (age > 0) bike_extrapolate_bodies(bike, track.terrain, age < 64 ? age : 64);
    }
  }
}

void collisions(void) {
  BikeRecord* list[RIDER_SLOTS];
  int32_t slots[RIDER_SLOTS];
  int n = 0;
  if (!online()) {
    for (int s = 0; s < RIDER_SLOTS; s++) {
      BikeRecord* bike = rider_slots.bike[s];
      if (!bike || (rider_slots.kind[s] != RIDER_OWN && rider_slots.kind[s] != RIDER_COMPUTER)) continue;
      if (tick_threads > 1) joint_queue_reset(&slot_joints[s]);
      else world_pass(bike);
      slots[n] = s;
      list[n++] = bike;
    }
    if (tick_threads > 1) {
      // Each bike against the ground and the statues side by side, its
      // joints made afterwards in slot order.
      race_parallel(n, world_pass_item, slots);
    }
    sort_by_speed(list, n);
    // The pair pass moves no body, so each bike's reach holds for all its pairs.
    float reach[RIDER_SLOTS];
    for (int p = 0; p < n; p++) reach[p] = bike_collide_reach(list[p]);
    if (tick_threads > 1) {
      pairs_side_by_side(list, reach, n, slots);
      return;
    }
    for (int p = 0; p < n; p++)
      for (int q = p + 1; q < n; q++) bike_collide_pair_reach(list[p], reach[p], list[q], reach[q], 0);
    return;
  }
  int32_t tick = ride_tick();
  BikeRecord* own = race_mode.client_slot < RIDER_SLOTS ? rider_slots.bike[race_mode.client_slot] : nullptr;
  bool own_out = own && race_bike_out(own);
  for (int s = 0; s < RIDER_SLOTS; s++) {
    BikeRecord* bike = rider_slots.bike[s];
    if (!bike || rider_slots.kind[s] != RIDER_REMOTE) continue;
    if (own) {
      float age = (float)(tick - race_mode.last_state_tick[s]) * SIM_TICK;
      if (s != race_mode.client_slot && age >= 1.0f) continue;
      if (!own_out && race_bike_out(bike)) continue;
    }
    list[n++] = bike;
  }
  if (!own) return;
  bike_collide_world(own);
  if (race_mode.race_slot == NO_SLOT) return;
  sort_by_speed(list, n);
  for (int i = 0; i < n; i++) bike_collide_pair(own, list[i], 1);
}

void roost(int32_t tick) {
  int32_t slots[RIDER_SLOTS];
  int n = 0;
  for (int s = 0; s < RIDER_SLOTS; s++)
    if (rider_slots.bike[s]) slots[n++] = s;
  for (int k = 0; k < n; k++) {
    int32_t s = slots[(int32_t)(((int64_t)tick + k) % n)];
    bike_emit_roost(rider_slots.bike[s], rider_slots.kind[s] != RIDER_REMOTE);
  }
}

void roost_item(int, void* tick) { roost(*(int32_t*)tick); }

// The player's bike before the gate drops, online: rolling 3 ft off the
// start position holds it with the brakes until 15 s after the drop.
void false_start(BikeRecord* bike, int32_t tick) {
  if (false_start_hold > 0) {
    false_start_hold--;
    bike_set_front_brake(bike, 1.0f);
    bike_set_rear_brake(bike, 1.0f);
    bike_set_back_up(bike, 0.0f);
    bike_set_clutch(bike, 0.0f);
    bike_set_throttle(bike, 0.0f);
    bike_set_dab(bike, 1.0f);
    return;
  }
  int32_t drop = ride_gate_drop_tick();
  if (tick > drop) return;
  float p[3], d[3];
  ride_position(bike->body[BODY_CHASSIS], p);
  v3_sub(d, p, own_start_position);
  if (v3_len2(d) >= 9.0f) {
    false_start_hold = 1920 + drop - tick;
    con_print("15 second false start penalty");
  }
}

// The bike in the computer riders' paths, looked for side by side for the
// riders whose driver asked for it last tick (the others mostly do not:
// at the start, recovering); the drivers read it from here
// (ap_paths_found) and look themselves where it was not found.
ApPath in_path[RIDER_SLOTS];

void path_item(int i, void* slots) {
  ApPath* path = &in_path[((int32_t*)slots)[i]];
  path->in_path = ap_bike_in_path(path->bike);
}

// Begun before the contact joints go and the ruts (which touch no body).
void find_paths_begin(void) {
  static int32_t slots[RIDER_SLOTS];
  int n = 0;
  for (int s = 0; s < RIDER_SLOTS; s++) {
    const BikeRecord* bike = rider_slots.bike[s];
    ApPath* path = &in_path[s];
    bool wanted = bike && rider_slots.kind[s] == RIDER_COMPUTER && bike->slot == s && path->asked;
    *path = {wanted ? bike : nullptr, nullptr, 0};
    if (wanted) slots[n++] = s;
  }
  race_parallel_begin(n, path_item, slots);
}

// Every bike in slot order: the computer rider, the step, the gate crossings.
// With threads the heavy part of each step runs afterwards side by side: it
// reads and writes its own bike only, and nothing the others' drivers and
// crossings read; a step that may read the race's timing keeps its place.
// A crashed rider's step may seat him again, attaching the rider mount at
// once where queued joints would come later, which changes the order ODE
// walks his bodies' joints in: such a step runs in its place with its joints
// made as it goes. The order of joints on different bikes' bodies changes
// nothing.
void bikes(int32_t tick) {
  // With threads the steps run as they come: a worker takes each the
  // moment its driver and the start of its step are done.
  static int32_t later[RIDER_SLOTS + 1];
  int32_t stepped[RIDER_SLOTS];
  int m = 0;
  bool side_by_side = tick_threads > 1;
  if (side_by_side) {
    race_parallel_end();
    ap_paths_found(in_path);
    race_parallel_open(step_or_particles_item, later);
    // Unless flown beside the world step, the particles go first.
    later[0] = particles_flown ? NO_PARTICLES : FLY_PARTICLES;
    race_parallel_add();
  }
  int n = 1;
  for (int s = 0; s < RIDER_SLOTS; s++) {
    BikeRecord* bike = rider_slots.bike[s];
    if (!bike) continue;
    int32_t kind = rider_slots.kind[s];
    if (kind == RIDER_COMPUTER) ap_drive(bike);
    if (online() && kind == RIDER_REMOTE) bike_disable_bodies(bike);
    if (online() && kind == RIDER_OWN) false_start(bike, tick);
    if (!side_by_side || bike->crash_counter > 0) {
      bike_step(bike, kind != RIDER_REMOTE);
    } else if (bike_step_start(bike, kind != RIDER_REMOTE)) {
      joint_queue_reset(&slot_joints[s]);
      stepped[m++] = s;
      if (bike_step_reads_race(bike)) {
        queued(s, bike_step_rest);
      } else {
        later[n++] = s;
        race_parallel_add();
      }
    }
    // Lines are recorded and gates timed here for every bike offline;
    // online the server times the others.
    if (!online() || kind == RIDER_OWN) ap_record_lines(bike);
  }
  ap_paths_found(nullptr);
  if (!side_by_side) {
    particle_update();
    return;
  }
  race_parallel_end();
  for (int i = 0; i < m; i++) joint_queue_flush(&slot_joints[stepped[i]]);
}

void starting_gate(int32_t tick) {
  RaceLayout* layout = &track.layout;
  int32_t drop = layout->gate_drop_tick;
  if (online() && race_mode.race_slot == NO_SLOT) drop += 127;
  if (!((float)tick * SIM_TICK <= (float)drop * SIM_TICK + 10.0f)) return;
  Statue* statues = (Statue*)track.statues.data;
  int32_t count = track.statues.count;
  int32_t pieces = layout->start_count < 160 ? layout->start_count : 160;
  for (int i = 0; i < pieces; i++) {
    int32_t index = layout->start_statues[i];
    if (index < 0 || index >= count || !(layout->start_pieces[i] > 0.0f)) continue;
    Statue* st = &statues[index];
    // A piece a bike leans on does not fall in that tick.
    if (tick > drop && st->contact_tick != tick)
      layout->start_pieces[i] = std::fmax(0.0f, layout->start_pieces[i] - 8.0f * SIM_TICK);
    float ground[9];
    statue_ground_orientation(ground, st->x, st->z, st->angle);
    double a = (double)layout->start_pieces[i] * 0.5890486225480862;
    float c = (float)std::cos(a), s = (float)std::sin(a);
    // ground x R_x(a), R_x with columns (1,0,0), (0,c,s), (0,-s,c).
    for (int row = 0; row < 3; row++) {
      const float* g = ground + row * 3;
      st->rotation[row * 3 + 0] = g[0];
      st->rotation[row * 3 + 1] = g[1] * c + g[2] * s;
      st->rotation[row * 3 + 2] = -g[1] * s + g[2] * c;
    }
  }
}

}  // namespace

int race_cmp_speed(const BikeRecord* a, const BikeRecord* b) {
  float sa = chassis_speed(a), sb = chassis_speed(b);
  if (sa > sb) return -1;
  if (sa < sb) return 1;
  return 0;
}

int gate_check_finished(BikeRecord* bike) {
  if (bike->finished) return 1;
  const RaceLayout* layout = &track.layout;
  int32_t n = layout->first_lap_count, a = layout->normal_lap_count;
  int32_t L = layout->final_lap;
  // Wide: the final lap comes from demos, series and the server.
  int64_t last = L != 0 ? n + ((int64_t)L - 1) * a - 1 : 0;
  if (running_order.count < 1) return 0;
  int32_t leader_slot = running_order.rows[0].slot;
  BikeRecord* leader = leader_slot >= 0 && leader_slot < RIDER_SLOTS ? rider_slots.bike[leader_slot] : nullptr;
  if (!leader || last < 0 || leader->gates_passed <= last) return 0;
  int32_t c = (int32_t)last;
  int32_t lead_tick = gate_get_time(leader, c);
  if (lead_tick == -1) return 0;
  int32_t f = 0;
  if (bike->gates_passed >= n && a > 0) f = n + a * ((bike->gates_passed - n) / a) - 1;
  if (gate_get_time(bike, f) < lead_tick) return 0;
  bike->finished = 1;
  return 1;
}

int race_bike_out(BikeRecord* bike) {
  const RaceLayout* layout = &track.layout;
  int32_t now = ride_tick();
  int32_t t0 = bike->gates_passed > 0 ? gate_get_time(bike, bike->gates_passed - 1) : layout->gate_drop_tick;
  if ((float)t0 * SIM_TICK + off_course_bias > (float)now * SIM_TICK) return 0;
  if (gate_check_finished(bike)) return 1;
  if (running_order.count <= 1) return 0;
  int32_t leader_slot = running_order.rows[0].slot;
  BikeRecord* leader = leader_slot >= 0 && leader_slot < RIDER_SLOTS ? rider_slots.bike[leader_slot] : nullptr;
  int32_t g = bike->gates_passed;
  if (!leader || leader->gates_passed <= g) return 0;
  int32_t before = gate_get_time(leader, g - 1), at = gate_get_time(leader, g);
  if (before == -1 || at == -1) return 0;
  float allowed = (float)(at - before) * SIM_TICK * off_course_scale + off_course_bias;
  return (float)t0 * SIM_TICK + allowed <= (float)now * SIM_TICK;
}

namespace {

// The ghost's lap sets the best time; the player's lap switches ghosts.
void time_trial_laps(BikeRecord* own, int32_t own_laps, BikeRecord* ghost, int32_t ghost_laps) {
  const RaceLayout& L = track.layout;
  int32_t n = L.first_lap_count, a = L.normal_lap_count;
  if (ghost && rider_slots.bike[1] == ghost && gate_lap_and_index(ghost) > ghost_laps) {
    bool whole = true;
    for (int32_t g = n - 1; g <= n - 1 + a && whole; g++) whole = gate_get_time(ghost, g) >= 0;
    int32_t lap = whole ? gate_get_time(ghost, n - 1 + a) - gate_get_time(ghost, n - 1) : 0;
    if (lap > 0 && (tt_best_lap == 0 || lap < tt_best_lap)) tt_best_lap = lap;
  }
  if (own && rider_slots.bike[0] == own && gate_lap_and_index(own) > own_laps) race_time_trial_lap();
}

}  // namespace

void race_tick(void) {
  tick_threads = race_threads_prepare();
  int32_t tick = ride_tick();
  if (online()) remote_riders(tick);
  // Time trial: laps completed so far by the player and the ghost.
  BikeRecord* own = rider_slots.bike[0];
  BikeRecord* ghost = rider_slots.bike[1];
  int32_t own_laps = time_trial && own ? gate_lap_and_index(own) : 0;
  int32_t ghost_laps = time_trial && ghost ? gate_lap_and_index(ghost) : 0;
  collisions();
  // With threads the dirt is thrown while ODE builds the islands (before it
  // moves any body; no body sleeps, so none is stopped there): it reads the
  // bodies and writes only the particles and the generator, which the step
  // does not touch.
  if (tick_threads > 1 && !online()) race_parallel_begin(1, roost_item, &tick);
  else roost(tick);

  if (online()) keep_remote_poses();
  // Without erosion the ground the particles land on is the same after the
  // step: with threads they fly beside it.
  particles_flown = tick_threads > 1 && !(setting_erode > 0.0f);
  race_world_step(phys_world, SIM_TICK, tick_threads, particles_flown ? particle_update : nullptr);
  race_parallel_end();
  if (online()) restore_remote_poses();
  if (tick_threads > 1) find_paths_begin();
  dJointGroupEmpty(phys_contacts);

  if (setting_erode > 0.0f)
    for (int s = 0; s < RIDER_SLOTS; s++)
      if (rider_slots.bike[s] && rider_slots.kind[s] != RIDER_REMOTE) bike_update_ruts(rider_slots.bike[s]);

  bikes(tick);
  // "--debug": once a second, how high the thrown dirt flew in that second.
  if (setting_verbosity > 0) {
    int32_t shown = 0;
    const float highest = particle_highest_above_ground(&shown);
    if (highest > roost_peak.highest) roost_peak.highest = highest;
    if (shown > roost_peak.shown) roost_peak.shown = shown;
    if ((tick & 127) == 127) {
      tova_log_printf("Roost: %d particles shown, the highest %.1f ft above the ground\n", (int)roost_peak.shown,
                      (double)roost_peak.highest);
      roost_peak = {};
    }
  }
  starting_gate(tick);

  // Held at the top rather than wrapping (after 194 days of racing).
  if (tick < INT32_MAX) track.layout.tick_counter = tick + 1;
  // Offline too: a race can end without a crossing (a rider left behind).
  if ((track.layout.tick_counter & 511) == 511) race_results_compute();
  race_demo_write_tick();
  race_demo_read_tick();
  if (time_trial) time_trial_laps(own, own_laps, ghost, ghost_laps);
  race_objects_update();
}
