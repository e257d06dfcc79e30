// The race tick's order and bookkeeping, the bike step's small rules, and
// the mends: no NaN from a lock of 0 or less, a rider mass split outside
// 0..1 or a bike pointing straight up or down.
#include <sched.h>

#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ride_fixture.h"
#include "sim/roost.h"

namespace {

void set_speed(BikeRecord* bike, float v) {
  dVector3 d;
  dBodyVectorToWorld(bike->body[BODY_CHASSIS], 0, 0, -v, d);
  for (int b = 0; b < BIKE_BODIES; b++) dBodySetLinearVel(bike->body[b], d[0], d[1], d[2]);
}

bool forces_finite(const BikeRecord* bike) {
  for (int b = 0; b < BIKE_BODIES; b++) {
    const dReal* f = dBodyGetForce(bike->body[b]);
    const dReal* t = dBodyGetTorque(bike->body[b]);
    for (int i = 0; i < 3; i++)
      if (!std::isfinite(f[i]) || !std::isfinite(t[i])) return false;
  }
  return true;
}

class RaceTickTest : public RideTest {};

}  // namespace

TEST_F(RaceTickTest, SpeedOrderAndRemoteBikesStayOut) {
  BikeRecord* a = add_bike("cr125", 0, 200, 900);
  BikeRecord* b = add_bike("cr125", 1, 300, 900, 0.3f, RIDER_COMPUTER);
  BikeRecord* c = add_bike("cr125", 2, 400, 900);
  add_bike("cr125", 3, 500, 900, 0.3f, RIDER_REMOTE);
  set_speed(a, 30);
  set_speed(b, 10);
  set_speed(c, 20);
  race_tick();
  EXPECT_EQ(track.layout.tick_counter, 1);
  // The replayed bike is moved by frames only: its step leaves no force.
  BikeRecord* remote = rider_slots.bike[3];
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal* f = dBodyGetForce(remote->body[i]);
    const dReal* t = dBodyGetTorque(remote->body[i]);
    EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 0.0);
  }
  EXPECT_EQ(race_cmp_speed(a, c), -1);
  EXPECT_EQ(race_cmp_speed(b, c), 1);
  EXPECT_EQ(race_cmp_speed(a, a), 0);
}

TEST_F(RaceTickTest, RoostOrderRotatesOneBikePerTick) {
  for (int s = 0; s < 5; s++) add_bike("cr125", s * 3, 100.0f + 80.0f * s, 900, 0.3f, s == 4 ? RIDER_REMOTE : RIDER_OWN);
  // The replayed bike hangs where it was put, its tyres just in the ground.
  bike_disable_bodies(rider_slots.bike[12]);
  bike_translate_bodies(rider_slots.bike[12], 0, -0.35f, 0);
  ticks(64);  // the others settle onto their tyres
  RoostType& dirt = terrain->roost[0][0];
  dirt = RoostType{};
  dirt.kind = 1;
  dirt.count = 1;
  dirt.vscale = 1;
  int32_t saved_rate = setting_roost_rate;
  setting_roost_rate = 100;  // one particle per wheel and tick
  std::vector<int> first;
  for (int t = 0; t < 10; t++) {
    particle_reset();
    race_tick();
    // Nodes are taken in index order after a reset: node 0 is the first
    // particle of the tick, thrown by the first bike's front wheel.
    int used = 0;
    for (const RoostParticle& p : particle_nodes) used += p.type != nullptr;
    EXPECT_EQ(used, 10) << t;  // both wheels of all five, the replayed bike's found afresh
    first.push_back((int)std::lround((particle_nodes[0].position[0] - 100.0f) / 80.0f) * 3);
  }
  setting_roost_rate = saved_rate;
  EXPECT_EQ(first, (std::vector<int>{12, 0, 3, 6, 9, 12, 0, 3, 6, 9}));  // from tick 64, 64 mod 5 = 4
}

TEST_F(RaceTickTest, StoppedTwoSecondsAfterTheDropAndSettleRelaxes) {
  BikeRecord* bike = add_bike("cr125", 0, 512, 900);
  track.layout.gate_drop_tick = 0;
  track.layout.tick_counter = 256;  // exactly 2 s after the drop
  race_tick();
  EXPECT_EQ(bike->stopped, 0);
  race_tick();
  EXPECT_EQ(bike->stopped, 1);
  bike->stopped = 2;  // charged to the line: left alone
  race_tick();
  EXPECT_EQ(bike->stopped, 2);
  for (auto [from, to] : std::vector<std::pair<float, float>>{{0.5f, 0}, {-3, -2}, {5, 4}, {-0.5f, 0}}) {
    bike->settle_counter = from;
    race_tick();
    EXPECT_EQ(bike->settle_counter, to) << from;
  }
}

TEST_F(RaceTickTest, MarshalsWaveAtTheGateAheadOfAStoppedRiderEachTick) {
  add_bike("cr125", 0, 512, 900);
  TimingGate gates[2] = {};
  int32_t entries[2] = {0, 1};
  RaceLayout& l = track.layout;
  l.checkpoints = gates, l.checkpoint_count = 2, l.entries = entries;
  l.first_lap_count = 1, l.normal_lap_count = 1, l.final_lap = 3;
  l.gate_drop_tick = 0;
  l.tick_counter = 256;  // 2 s after the drop: the resting bike counts as stopped
  track.starter_board.billboard = track.lap_board.billboard = -1;
  running_order.count = 1;
  running_order.rows[0] = {0, 0, 0};  // before its first gate
  const GrowArray saved_billboards = track.billboards, saved_flaggers = track.flaggers;
  grow_init(&track.billboards, sizeof(Billboard));
  grow_init(&track.flaggers, sizeof(Flagger));
  Billboard marshal = {};
  grow_append(&track.billboards, &marshal);
  const Flagger waving_at_0 = {0, 11, 12, {0, -1, -1, -1}};
  grow_append(&track.flaggers, &waving_at_0);
  race_tick();
  EXPECT_EQ(gates[0].caution, 0);  // still rolling out
  EXPECT_EQ(((Billboard*)track.billboards.data)[0].texture, 11);
  race_tick();
  EXPECT_EQ(gates[0].caution, 1);
  EXPECT_EQ(gates[1].caution, 0);
  EXPECT_EQ(((Billboard*)track.billboards.data)[0].texture, 12);
  grow_free(&track.billboards);
  grow_free(&track.flaggers);
  track.billboards = saved_billboards, track.flaggers = saved_flaggers;
  running_order.count = 0;
  l.checkpoints = nullptr, l.entries = nullptr, l.checkpoint_count = 0;
}

TEST_F(RaceTickTest, StartingGateFallsAfterTheDropUnlessTouched) {
  Statue statues[2] = {};
  track.statues.data = statues;
  track.statues.count = 2;
  track.layout.start_count = 3;
  track.layout.start_statues[0] = 0;
  track.layout.start_statues[1] = 1;
  track.layout.start_statues[2] = 7;  // no such statue: skipped
  for (int i = 0; i < 3; i++) track.layout.start_pieces[i] = 1.0f;
  track.layout.gate_drop_tick = 4;
  for (int t = 0; t < 5; t++) race_tick();  // up to and including the drop tick
  EXPECT_EQ(track.layout.start_pieces[0], 1.0f);
  statues[1].contact_tick = 5;
  race_tick();  // tick 5
  EXPECT_FLOAT_EQ(track.layout.start_pieces[0], 1.0f - 8.0f / 128.0f);
  EXPECT_EQ(track.layout.start_pieces[1], 1.0f);  // leaned on in this tick
  float a = (1.0f - 8.0f / 128.0f) * 0.5890486225480862f;
  EXPECT_NEAR(statues[0].rotation[4], std::cos(a), 1e-6f);
  EXPECT_NEAR(statues[0].rotation[7], std::sin(a), 1e-6f);  // about x: y axis tips toward +z
  EXPECT_NEAR(statues[0].rotation[5], -std::sin(a), 1e-6f);
  for (int t = 0; t < 40; t++) race_tick();
  EXPECT_EQ(track.layout.start_pieces[0], 0.0f);
  EXPECT_EQ(track.layout.start_pieces[2], 1.0f);
  track.statues.data = nullptr;
  track.statues.count = 0;
}

TEST_F(RaceTickTest, OnlineFalseStartHoldsThePlayer) {
  race_mode.connected = 1;
  race_mode.client_slot = 0;
  race_mode.race_slot = 0;
  for (int s = 0; s < RIDER_SLOTS; s++) race_mode.last_state_tick[s] = 0;
  BikeRecord* bike = add_bike("cr125", 0, 512, 900);
  track.layout.gate_drop_tick = 100;
  const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
  // 2.9 ft from the start position: no penalty.
  v3_set(own_start_position, (float)p[0] + 2.9f, (float)p[1], (float)p[2]);
  false_start_hold = 0;
  race_tick();
  EXPECT_EQ(false_start_hold, 0);
  v3_set(own_start_position, (float)p[0] + 3.0f, (float)p[1], (float)p[2]);
  int32_t tick = track.layout.tick_counter;
  race_tick();
  EXPECT_EQ(false_start_hold, 1920 + 100 - tick);
  bike_set_throttle(bike, 1.0f);
  race_tick();
  EXPECT_EQ(false_start_hold, 1920 + 100 - tick - 1);
  EXPECT_EQ(bike->throttle, 0.0f);
  EXPECT_EQ(bike->front_brake, 1.0f);
  EXPECT_EQ(bike->dab_input, 1.0f);
  race_mode.connected = 0;
  race_mode.client_slot = race_mode.race_slot = NO_SLOT;
  false_start_hold = 0;
}

TEST_F(RaceTickTest, NoGatePassedIsNotOutAndFinalLapZeroFinishesAtGateZero) {
  BikeRecord* leader = add_bike("cr125", 0, 512, 900);
  BikeRecord* bike = add_bike("cr125", 1, 612, 900);
  track.layout.first_lap_count = 3;
  track.layout.normal_lap_count = 2;
  track.layout.final_lap = 0;
  running_order.count = 2;
  running_order.rows[0].slot = 0;
  running_order.rows[1].slot = 1;
  track.layout.tick_counter = 100000;
  EXPECT_FALSE(race_bike_out(bike));
  int32_t t0 = 50;
  grow_append(&leader->gate_times, &t0);
  leader->gates_passed = 1;
  EXPECT_FALSE(gate_check_finished(bike));  // no crossing of its own
  grow_append(&bike->gate_times, &t0);
  bike->gates_passed = 1;
  EXPECT_TRUE(gate_check_finished(bike));
  EXPECT_EQ(bike->finished, 1);
  EXPECT_TRUE(race_bike_out(bike));
  running_order.count = 0;
}

// ---------------------------------------------------------------------------
// Mends

// A server may send any tick: the counter stops at the top instead of
// overflowing, and a final lap near the top (from a demo, a series or the
// server's laps) finishes nobody early.
TEST_F(RaceTickTest, TickAndFinalLapAtTheTopDoNotOverflow) {
  BikeRecord* leader = add_bike("cr125", 0, 512, 900);
  BikeRecord* bike = add_bike("cr125", 1, 612, 900);
  track.layout.tick_counter = INT32_MAX;
  race_tick();
  EXPECT_EQ(track.layout.tick_counter, INT32_MAX);
  track.layout.first_lap_count = 3;
  track.layout.normal_lap_count = 2;
  running_order.count = 2;
  running_order.rows[0].slot = 0;
  running_order.rows[1].slot = 1;
  for (int32_t g = 0; g < 9; g++) {
    int32_t t = 100 + g;
    grow_append(&leader->gate_times, &t);
    grow_append(&bike->gate_times, &t);
  }
  leader->gates_passed = bike->gates_passed = 9;
  for (int32_t final_lap : {INT32_MAX, INT32_MAX - 1, INT32_MIN}) {
    track.layout.final_lap = final_lap;
    bike->finished = 0;
    EXPECT_FALSE(gate_check_finished(bike)) << final_lap;
  }
  running_order.count = 0;
}

// A restricted lock of 0 or less would divide by zero in the drift limits
// and in the assist blend above the restricted-lock speed; such a lock acts
// as the smallest lock, 1/1024 rad.
TEST_F(RideTest, RestrictedLockOfZeroOrLessActsAsTheSmallestLock) {
  std::vector<float> reference;
  for (float lock : {1.0f / 1024.0f, 0.0f, -0.12f, -0.3f}) {
    SCOPED_TRACE(lock);
    track.layout.tick_counter = 0;
    BikeRecord* bike = add_bike("250sxf(2013)", 0, 1024, 1900, 0.2f);
    game_setup(bike);
    bike_set_restricted_lock(bike, lock);
    for (int t = 0; t < 900; t++) {
      bike_set_throttle(bike, clampf((60.0f - forward_speed(bike)) * 0.2f, 0.0f, 1.0f));
      bike_set_steer(bike, t > 700 ? 0.05f : 0.0f);
      race_tick();
      ASSERT_TRUE(std::isfinite(bike->control_blend)) << t;
      ASSERT_GE(bike->control_blend, 0.0f);
      ASSERT_LE(bike->control_blend, 1.0f);
    }
    EXPECT_GT(forward_speed(bike), 50.0f);  // past the restricted-lock speed
    EXPECT_TRUE(finite(bike));
    std::vector<float> state;
    for (int b = 0; b < BIKE_BODIES; b++)
      for (int i = 0; i < 3; i++) state.push_back((float)dBodyGetPosition(bike->body[b])[i]);
    if (reference.empty()) reference = state;
    else EXPECT_EQ(state, reference);
    bike_free(bike);
    rider_slots.bike[0] = nullptr;
  }
}

// A rider mass split outside 0..1 must not break the bodies' masses.
TEST_F(RideTest, RiderMassSplitOutsideZeroToOneStaysFinite) {
  for (float split : {-0.5f, 0.0f, 1.0f, 1.5f, 40.0f, NAN}) {
    SCOPED_TRACE(split);
    BikeRecord* bike = add_bike("cr125", 0, 512, 1900);
    game_setup(bike);
    bike_set_rider_mass_distribution(bike, split);
    dMass m;
    for (int b = 0; b < BIKE_BODIES; b++) {
      dBodyGetMass(bike->body[b], &m);
      EXPECT_GT(m.mass, 0.0);
      EXPECT_TRUE(std::isfinite(m.mass));
    }
    for (int t = 0; t < 400; t++) {
      bike_set_throttle(bike, 0.4f);
      race_tick();
    }
    EXPECT_TRUE(finite(bike));
    EXPECT_TRUE(std::isfinite(bike->crank_speed));
    bike_free(bike);
    rider_slots.bike[0] = nullptr;
  }
}

// Pointing straight up or down the heading has no horizontal part: the lean
// is taken from the x axis, and the step's forces stay finite in every mode.
TEST_F(RideTest, BikePointingStraightUpOrDownStaysFinite) {
  for (float pitch : {1.5707963267948966f, -1.5707963267948966f}) {
    for (int mode = 0; mode < 3; mode++) {
      SCOPED_TRACE(pitch);
      SCOPED_TRACE(mode);
      BikeRecord* bike = add_bike("cr125", 0, 512, 900, 0.0f);
      game_setup(bike);
      bike_set_auto_dab(bike, 1);
      bike_set_arcade(bike, mode == 1);
      if (mode == 2) bike_set_back_up(bike, 1.0f);
      bike_rotate_bodies(bike, 1, 0, 0, pitch);
      bike_translate_bodies(bike, 512, 30, 900);
      for (int b = 0; b < BIKE_BODIES; b++) dBodySetLinearVel(bike->body[b], 0.5, -1, 0.25);
      float lean = bike_lean_angle(bike->body[BODY_CHASSIS]);
      EXPECT_TRUE(std::isfinite(lean));
      EXPECT_NEAR(lean, 0.0f, 1e-5f);
      bike_set_steer(bike, 0.5f);
      bike_set_throttle(bike, 0.5f);
      for (int t = 0; t < 64; t++) {
        bike_step(bike, 1);
        ASSERT_TRUE(forces_finite(bike)) << t;
        dWorldStep(phys_world, SIM_TICK);
        dJointGroupEmpty(phys_contacts);
      }
      EXPECT_TRUE(finite(bike));
      bike_free(bike);
      rider_slots.bike[0] = nullptr;
    }
  }
  // Rolled a quarter turn as well: the lean is the x axis's tilt.
  BikeRecord* bike = add_bike("cr125", 0, 512, 900, 0.0f);
  dMatrix3 r;
  dRFromEulerAngles(r, 1.5707963267948966, 0, 0.4);
  dBodySetRotation(bike->body[BODY_CHASSIS], r);
  EXPECT_TRUE(std::isfinite(bike_lean_angle(bike->body[BODY_CHASSIS])));
}

// The torque curves are read between their 500 rpm points, ends held; the
// wheelie stop cuts drive, not engine braking, while only the rear touches.
TEST_F(RideTest, EngineTorqueBetweenCurvePointsAndWheelieStop) {
  BikeRecord* bike = add_bike("450sxf(2013)", 0, 512, 900);
  const BikeModel* m = &bike->model;
  auto torque_at = [&](float rpm, float throttle) {
    bike->crank_speed = rpm / 9.549296585513721f;
    bike->throttle = throttle;
    return bike_engine_torque(bike);
  };
  EXPECT_NEAR(torque_at(7000, 0.5f), 0.5f * (m->closed_torque[14] + m->open_torque[14]), 1e-3f);
  EXPECT_NEAR(torque_at(7250, 1.0f), 0.5f * (m->open_torque[14] + m->open_torque[15]), 1e-3f);
  EXPECT_NEAR(torque_at(24500, 1.0f), m->open_torque[49], 1e-3f);
  EXPECT_NEAR(torque_at(40000, 1.0f), m->open_torque[49], 1e-3f);
  EXPECT_NEAR(torque_at(-3000, 1.0f), m->open_torque[0], 1e-3f);
  EXPECT_NEAR(torque_at(NAN, 1.0f), m->open_torque[0], 1e-3f);
  bike_set_stop_wheelies(bike, 3);
  bike->front_contact.depth = 0.0f;
  bike->rear_contact.depth = 0.1f;
  EXPECT_EQ(torque_at(8000, 1.0f), 0.0f);
  EXPECT_LT(torque_at(8000, 0.0f), 0.0f);  // engine braking still acts
  dBodySetAngularVel(bike->body[BODY_CHASSIS], 0, 0, 0);
  dVector3 nose_down;
  dBodyVectorToWorld(bike->body[BODY_CHASSIS], -0.1, 0, 0, nose_down);
  dBodySetAngularVel(bike->body[BODY_CHASSIS], nose_down[0], nose_down[1], nose_down[2]);
  EXPECT_GT(torque_at(8000, 1.0f), 0.0f);  // already dropping: drive again
  bike->front_contact.depth = 0.1f;
  dBodySetAngularVel(bike->body[BODY_CHASSIS], 0, 0, 0);
  EXPECT_GT(torque_at(8000, 1.0f), 0.0f);
}

// The thread count the race tick runs on: a count given stays (up to the
// most threads the pool has); the default, 0, is this process's cores up to
// the cap.
TEST(RaceThreadCount, DefaultIsTheCoresUpToTheCap) {
  int32_t saved = setting_race_threads;
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  int cores = CPU_COUNT(&set);
  const struct {
    int32_t setting;
    int threads;
  } cases[] = {
      {0, cores < RACE_THREADS_DEFAULT_CAP ? cores : RACE_THREADS_DEFAULT_CAP},
      {1, 1},
      {4, 4},
      {RACE_THREADS_DEFAULT_CAP + 4, RACE_THREADS_DEFAULT_CAP + 4},
      {RACE_THREADS_MAX + 1, RACE_THREADS_MAX},
  };
  for (const auto& c : cases) {
    setting_race_threads = c.setting;
    EXPECT_EQ(race_thread_count(), c.threads) << "setting " << c.setting;
  }
  setting_race_threads = saved;
}
