// Closed loop with real ODE on a flat in-memory terrain, stepped by the race
// tick: the engine drives the bike, the brakes stop it, the rider controller
// balances and turns it, the free engine revs to its curve's points, the
// gearbox shifts at the model's speeds, and a hard landing throws the rider,
// who gets back on.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "ride_fixture.h"

namespace {

constexpr float RPM = 9.549296585513721f;

float rolling_radius(const BikeRecord* bike) {
  return bike->model.rear_wheel.ring_radius + bike->model.rear_wheel.tyre_radius;
}

float rear_wheel_rate(const BikeRecord* bike) {
  return (float)dJointGetHingeAngleRate(bike->joint[JOINT_REAR_AXLE]);
}

// The engine speed the rear wheel's rotation implies in the present gear.
float wheel_rpm(const BikeRecord* bike) { return rear_wheel_rate(bike) * bike_overall_ratio(bike) * RPM; }

// Where the model's torque curves, blended by throttle, first cross zero
// going up from idle: the speed a free engine settles at.
float free_rpm(const BikeModel* m, float throttle) {
  auto torque = [&](int i) { return m->closed_torque[i] + (m->open_torque[i] - m->closed_torque[i]) * throttle; };
  int i = 0;
  while (i < TORQUE_POINTS - 1 && torque(i) <= 0.0f) i++;  // below idle
  while (i < TORQUE_POINTS - 1 && torque(i + 1) > 0.0f) i++;
  float a = torque(i), b = torque(i + 1);
  return 500.0f * ((float)i + a / (a - b));
}

}  // namespace

// Throttle from rest with automatic shifting: the bike accelerates upright
// and straight; every shift happens where the model says, and at the end the
// engine turns at the speed the wheel, gear and final drive give.
TEST_F(RideTest, ThrottleFromRestShiftsAtModelSpeedsAndStaysUpright) {
  BikeRecord* bike = add_bike("450sxf(2013)", 0, 512, 1900, 0.3f);
  game_setup(bike);
  ticks(64);
  const BikeModel* m = &bike->model;
  int upshifts = 0;
  float worst_up = 1.0f, start_heading = heading(bike);
  for (int t = 0; t < 900; t++) {
    bike_set_throttle(bike, 0.6f);
    int32_t gear = bike->gear;
    float implied = wheel_rpm(bike);  // in the gear before this tick's change
    int32_t tick = track.layout.tick_counter;
    race_tick();
    if (bike->gear != gear) {
      SCOPED_TRACE(t);
      EXPECT_EQ(tick % 32, 0);
      EXPECT_EQ(bike->gear, gear + 1);
      EXPECT_GT(implied, m->shift_up_rpm * 0.97f);
      upshifts++;
    }
    worst_up = std::fmin(worst_up, up_y(bike));
  }
  EXPECT_GE(upshifts, 2);
  EXPECT_GT(worst_up, 0.95f);
  EXPECT_NEAR(heading(bike), start_heading, 0.05f);
  float v = forward_speed(bike);
  EXPECT_GT(v, 60.0f);
  // Rolling without slip, the clutch locked: speed, gear and engine agree.
  EXPECT_NEAR(rear_wheel_rate(bike) * rolling_radius(bike), v, v * 0.05f);
  EXPECT_NEAR(bike_get_rpm(bike), wheel_rpm(bike), bike_get_rpm(bike) * 0.03f);
  EXPECT_GT(bike_get_rpm(bike), m->shift_down_rpm);
  EXPECT_LT(bike_get_rpm(bike), m->shift_up_rpm * 1.05f);
  EXPECT_TRUE(finite(bike));
}

// Braking from speed stops the bike upright; the gearbox comes down through
// the gears at the model's shift-down speed on the way.
TEST_F(RideTest, BrakingStopsTheBikeAndShiftsDown) {
  BikeRecord* bike = add_bike("450sxf(2013)", 0, 512, 1900, -0.4f);
  game_setup(bike);
  ticks(64);
  for (int t = 0; t < 1000; t++) {
    bike_set_throttle(bike, 0.6f);
    race_tick();
  }
  ASSERT_GE(bike->gear, 2);
  ASSERT_GT(forward_speed(bike), 50.0f);
  const BikeModel* m = &bike->model;
  int downshifts = 0, stopped_at = -1;
  for (int t = 0; t < 900 && stopped_at < 0; t++) {
    bike_set_throttle(bike, 0.0f);
    bike_set_front_brake(bike, 1.0f);
    bike_set_rear_brake(bike, 1.0f);
    int32_t gear = bike->gear;
    float implied = wheel_rpm(bike);
    race_tick();
    if (bike->gear != gear) {
      EXPECT_EQ(bike->gear, gear - 1);
      // Locked rear wheel: the rule sees no rotation and may come down at once.
      EXPECT_LT(implied, m->shift_down_rpm);
      downshifts++;
    }
    if (speed(bike) < 0.5f) stopped_at = t;
    EXPECT_GT(up_y(bike), 0.9f) << t;
  }
  EXPECT_GE(stopped_at, 0);
  EXPECT_GE(downshifts, 1);
  // The brakes' restored inputs: what the caller set, not the dab's override.
  EXPECT_EQ(bike->front_brake, 1.0f);
  EXPECT_TRUE(finite(bike));
}

// A steady steering input leans the bike and it turns the way it leans:
// positive steer leans right (negative lean) and turns right (yaw falls).
// The turn rate matches the lean as a steady turn must: tan(lean) = v w / g.
struct TurnCase {
  const char* name;
  float steer;
  float lean_sign;  // expected sign of the lean and of the yaw rate
  int arcade;       // arcade mode: the lean held by a motor at -steer x pi/4
};

class RideTurnTest : public RideTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(RideTurnTest, SteadyLeanTurnsThatWay) {
  const TurnCase& c = GetParam();
  BikeRecord* bike = add_bike("250sxf(2013)", 0, 1024, 1200, 0.2f);
  game_setup(bike);
  bike_set_arcade(bike, c.arcade);
  ticks(64);
  auto hold_speed = [&](float target) {
    bike_set_throttle(bike, clampf((target - forward_speed(bike)) * 0.2f + 0.2f, 0.0f, 1.0f));
  };
  for (int t = 0; t < 400; t++) {
    hold_speed(25.0f);
    race_tick();
  }
  for (int t = 0; t < 500; t++) {
    hold_speed(25.0f);
    bike_set_steer(bike, c.steer);
    race_tick();
  }
  float lean = bike_lean_angle(bike->body[BODY_CHASSIS]);
  float h0 = heading(bike);
  float lean_sum = 0.0f;
  const int N = 128;
  for (int t = 0; t < N; t++) {
    hold_speed(25.0f);
    bike_set_steer(bike, c.steer);
    race_tick();
    lean_sum += bike_lean_angle(bike->body[BODY_CHASSIS]);
  }
  float yaw_rate = (heading(bike) - h0) / (N * SIM_TICK);
  lean = lean_sum / N;
  EXPECT_GT(lean * c.lean_sign, 0.08f);
  EXPECT_LT(std::fabs(lean), 0.9f);
  EXPECT_GT(yaw_rate * c.lean_sign, 0.1f);
  float v = forward_speed(bike);
  EXPECT_NEAR(std::tan(std::fabs(lean)), v * std::fabs(yaw_rate) / 32.0f, 0.35f * std::tan(std::fabs(lean)));
  EXPECT_GT(up_y(bike), 0.4f);
  if (c.arcade) {
    EXPECT_NEAR(lean, -c.steer * 0.7853982f, 0.05f);
  }
  EXPECT_TRUE(finite(bike));
}

INSTANTIATE_TEST_SUITE_P(Steer, RideTurnTest,
                         ::testing::Values(TurnCase{"right", 0.12f, -1.0f, 0}, TurnCase{"left", -0.12f, 1.0f, 0},
                                           TurnCase{"arcade_right", 0.3f, -1.0f, 1},
                                           TurnCase{"arcade_left", -0.3f, 1.0f, 1}),
                         [](const ::testing::TestParamInfo<TurnCase>& p) { return std::string(p.param.name); });

// With the clutch out the engine revs freely to where its throttle-blended
// torque curve crosses zero, and holds there.
TEST_F(RideTest, FreeEngineReachesAndHoldsItsCurvePoints) {
  BikeRecord* bike = add_bike("450sxf(2013)", 0, 512, 1900, 0.3f);
  game_setup(bike);
  bike_set_clutch(bike, 0.0f);
  // Upward from idle: the curves push harder than engine braking pulls.
  for (float throttle : {0.0f, 0.25f, 0.5f, 1.0f}) {
    SCOPED_TRACE(throttle);
    float expected = free_rpm(&bike->model, throttle);
    float low = 1e9f, high = 0.0f;
    for (int t = 0; t < 1024; t++) {
      bike_set_throttle(bike, throttle);
      race_tick();
      if (t >= 960) {
        low = std::fmin(low, bike_get_rpm(bike));
        high = std::fmax(high, bike_get_rpm(bike));
      }
    }
    EXPECT_NEAR(low, expected, expected * 0.01f);
    EXPECT_NEAR(high, expected, expected * 0.01f);
  }
  EXPECT_NEAR(free_rpm(&bike->model, 1.0f), 12000.0f, 1.0f);  // the table's own zero
  EXPECT_EQ(bike->gear, 0);
}

// A landing from 40 ft throws the rider; a drop of 1 ft does not. The thrown
// rider is roped to the bars while he moves; once he lies still, 512 ticks
// later he is back on the seat with the mount attached, and he stays there.
TEST_F(RideTest, HardLandingThrowsTheRiderWhoRemounts) {
  test_shape_file("@generic_rider.shp", "1 0 0 0 1.0 0.8 2500 250");
  test_shape_file("@generic_frame.shp", "1 0 0 0 0.6 0.8 2500 250");
  BikeRecord* bike = add_bike("450sxf(2013)", 0, 512, 900, 0.3f);
  test_remove_file("@generic_rider.shp");
  test_remove_file("@generic_frame.shp");
  ASSERT_NE(bike->rider_shape, nullptr);
  game_setup(bike);
  dJointID mount = bike->joint[JOINT_RIDER_MOUNT];
  ticks(64);
  bike_translate_bodies(bike, 0, 1.0f, 0);
  ticks(256);
  EXPECT_EQ(bike->crash_counter, 0) << "a 1 ft drop";

  bike_translate_bodies(bike, 0, 40.0f, 0);
  int thrown_at = -1;
  for (int t = 0; t < 400 && thrown_at < 0; t++) {
    race_tick();
    if (bike->crash_counter) thrown_at = t;
  }
  ASSERT_GE(thrown_at, 0);
  EXPECT_EQ(bike->crash_counter, 512);
  EXPECT_EQ(dJointGetBody(mount, 0), nullptr);
  EXPECT_TRUE(v3_finite(bike->thrown_points[0][0]) && v3_finite(bike->thrown_points[1][0]));
  // Throttle is refused while off the bike.
  bike_set_throttle(bike, 1.0f);
  EXPECT_EQ(bike->throttle, 0.0f);

  int rest_ticks = 0, back_at = -1;
  for (int t = 0; t < 3000 && back_at < 0; t++) {
    int32_t before = bike->crash_counter;
    race_tick();
    int32_t after = bike->crash_counter;
    if (after == before - 1) rest_ticks++;
    else EXPECT_EQ(after, before) << "the counter holds while the rider moves";
    if (after == 0) back_at = t;
  }
  ASSERT_GE(back_at, 0);
  EXPECT_EQ(rest_ticks, 512);
  EXPECT_EQ(dJointGetBody(mount, 0), bike->body[BODY_RIDER]);
  EXPECT_EQ(dJointGetBody(mount, 1), bike->body[BODY_CHASSIS]);
  // Just placed on the seat: the chassis-frame rest offset of the rider.
  const BikeModel* m = &bike->model;
  dVector3 seat;
  dBodyGetRelPointPos(bike->body[BODY_CHASSIS], m->rider_position[0] - m->chassis_position[0],
                      m->rider_position[1] - m->chassis_position[1], m->rider_position[2] - m->chassis_position[2],
                      seat);
  const dReal* rp = dBodyGetPosition(bike->body[BODY_RIDER]);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(rp[i], seat[i], 1e-4);
  // The mount holds him there.
  float worst = 0.0f;
  for (int t = 0; t < 256; t++) {
    race_tick();
    dBodyGetRelPointPos(bike->body[BODY_CHASSIS], m->rider_position[0] - m->chassis_position[0],
                        m->rider_position[1] - m->chassis_position[1],
                        m->rider_position[2] - m->chassis_position[2], seat);
    rp = dBodyGetPosition(bike->body[BODY_RIDER]);
    float d2 = 0.0f;
    for (int i = 0; i < 3; i++) d2 += (float)((rp[i] - seat[i]) * (rp[i] - seat[i]));
    worst = std::fmax(worst, std::sqrt(d2));
  }
  EXPECT_EQ(bike->crash_counter, 0);
  EXPECT_LT(worst, 1.0f);
  EXPECT_TRUE(finite(bike));
}

// A rider moving 31 ft/s relative to the seat stays on; just above, he goes.
TEST_F(RideTest, SeparationSpeedThrowsTheRiderJustAbove31) {
  BikeRecord* bike = add_bike("cr125", 0, 512, 900, 0.3f);
  game_setup(bike);
  ticks(32);
  for (float dv : {30.9f, 31.1f}) {
    dBodySetLinearVel(bike->body[BODY_CHASSIS], 0, 0, 0);
    dBodySetAngularVel(bike->body[BODY_CHASSIS], 0, 0, 0);
    dBodySetLinearVel(bike->body[BODY_RIDER], 0, 0, dv);
    // Keep the impact test quiet: the last four ticks saw the same velocity.
    for (auto& v : bike->rider_velocity_ring) v3_set(v, 0, 0, dv);
    bike_check_crash(bike);
    EXPECT_EQ(bike->crash_counter, dv > 31.0f ? 512 : 0) << dv;
  }
  dJointGroupEmpty(phys_contacts);
}

// A bike lying on its side gets up with its rider on, whatever the player
// holds: with no key, with throttle, steer and back-up held together, and
// with the rider thrown first (he gets back on and the bike stands).
TEST_F(RideTest, BikeOnItsSideGetsUpWhateverKeysAreHeld) {
  struct Case {
    const char* name;
    float throttle, steer, back_up;
    bool thrown;
  } cases[] = {
      {"no keys", 0, 0, 0, false},
      {"throttle, steer and back-up", 1, 1, 1, false},
      {"throttle and steer", 1, -1, 0, false},
      {"thrown, throttle, steer and back-up", 1, 1, 1, true},
  };
  test_shape_file("@generic_rider.shp", "1 0 0 0 1.0 0.8 2500 250");
  test_shape_file("@generic_frame.shp", "1 0 0 0 0.6 0.8 2500 250");
  int slot = 0;
  for (const Case& c : cases) {
    BikeRecord* bike = add_bike("450sxf(2013)", slot, 200.0f + 60.0f * (float)slot, 500, 0.0f);
    game_setup(bike);
    bike_set_auto_dab(bike, 1);
    ticks(64);
    const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
    float at[3] = {(float)p[0], (float)p[1], (float)p[2]};
    bike_translate_bodies(bike, -at[0], -at[1], -at[2]);
    bike_rotate_bodies(bike, 0, 0, 1, 1.5f);
    bike_translate_bodies(bike, at[0], at[1] + 0.5f, at[2]);
    if (c.thrown) {
      dJointAttach(bike->joint[JOINT_RIDER_MOUNT], nullptr, nullptr);
      bike->crash_counter = 512;
    }
    int up_at = -1;
    for (int t = 0; t < 30 * 128 && up_at < 0; t++) {
      bike_set_throttle(bike, c.throttle);
      bike_set_steer(bike, c.steer);
      bike_set_back_up(bike, c.back_up);
      bike_set_dab(bike, 0.0f);
      race_tick();
      if (bike->crash_counter == 0 && up_y(bike) > 0.9f) up_at = t;
    }
    EXPECT_GE(up_at, 0) << c.name << ": crash counter " << bike->crash_counter << ", up " << up_y(bike);
    EXPECT_TRUE(finite(bike)) << c.name;
    slot++;
  }
  test_remove_file("@generic_rider.shp");
  test_remove_file("@generic_frame.shp");
}
