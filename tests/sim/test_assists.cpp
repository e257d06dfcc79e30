// The riding assists: a standing bike held upright, the dab amount, the
// upright force's scaling, turning in place toward the aim point, and the
// aim point's choice of line or gate.
#include <cstring>
#include <vector>

#include "ride_fixture.h"

namespace {

constexpr float PI = 3.14159265358979f;

class AssistTest : public RideTest {
 protected:
  void TearDown() override {
    std::memset(&track.layout, 0, sizeof track.layout);
    running_order.count = 0;
    RideTest::TearDown();
  }
  // A bike in the game's default setup with the dab and alignment assists.
  BikeRecord* default_bike(float yaw = 0.0f) {
    BikeRecord* bike = add_bike("cr125", 0, 512, 512, yaw);
    game_setup(bike);
    bike_set_auto_dab(bike, 1);
    bike_set_auto_align(bike, 1);
    bike_set_max_dab_speed(bike, 20 * 5280.0f / 3600.0f);
    return bike;
  }
  // The chassis yawed 0.3 rad and leaned by lean (left positive), moving at
  // speed along its heading; forces cleared, both wheels marked touching.
  void pose(BikeRecord* bike, float lean, float speed) {
    dMatrix3 yaw, roll, r;
    dRFromAxisAndAngle(yaw, 0, 1, 0, 0.3);
    dRFromAxisAndAngle(roll, 0, 0, 1, lean);
    dMultiply0_333(r, yaw, roll);
    dBodyID c = bike->body[BODY_CHASSIS];
    dBodySetRotation(c, r);
    dBodySetLinearVel(c, -speed * r[2], 0, -speed * r[10]);
    dBodySetAngularVel(c, 0, 0, 0);
    for (int b = 0; b < BIKE_BODIES; b++) {
      dBodySetForce(bike->body[b], 0, 0, 0);
      dBodySetTorque(bike->body[b], 0, 0, 0);
    }
    bike->front_contact.depth = bike->rear_contact.depth = 0.05f;
    bike->dab_input = 1.0f;
    bike->dab_amount = 0.0f;
  }
  float lean(const BikeRecord* bike) { return bike_lean_angle(bike->body[BODY_CHASSIS]); }
  // Velocity of the first angular motor on the chassis, NAN when none.
  float motor_velocity(const BikeRecord* bike) {
    dBodyID c = bike->body[BODY_CHASSIS];
    for (int i = 0; i < dBodyGetNumJoints(c); i++) {
      dJointID j = dBodyGetJoint(c, i);
      if (dJointGetType(j) == dJointTypeAMotor) return (float)dJointGetAMotorParam(j, dParamVel);
    }
    return NAN;
  }
  // Two gates, one lap each; the second gate at p, the bike past the first.
  void layout_with_gate(BikeRecord* bike, float x, float z) {
    gates[1].position[0] = x, gates[1].position[1] = GROUND, gates[1].position[2] = z;
    track.layout.checkpoints = gates;
    track.layout.checkpoint_count = 2;
    track.layout.entries = entries;
    track.layout.first_lap_count = 2;
    track.layout.normal_lap_count = 2;
    bike->gates_passed = 1;
  }
  TimingGate gates[2] = {};
  int32_t entries[4] = {0, 1, 0, 1};
};

TEST_F(AssistTest, StandingBikeAtTheGateStaysUprightForTenSeconds) {
  BikeRecord* bike = default_bike();
  float x0 = (float)dBodyGetPosition(bike->body[BODY_CHASSIS])[0];
  float lowest = 1.0f;
  for (int t = 0; t < 1280; t++) {
    ticks(1);
    ASSERT_TRUE(finite(bike)) << t;
    lowest = std::fmin(lowest, up_y(bike));
  }
  EXPECT_GT(lowest, 0.9f);
  EXPECT_LE(bike->crash_counter, 0);
  // Raised by 8 and lowered by 4 per second each tick: held one decay step below 1.
  EXPECT_FLOAT_EQ(bike->dab_amount, 1.0f - 4.0f / 128.0f);
  EXPECT_NEAR((float)dBodyGetPosition(bike->body[BODY_CHASSIS])[0], x0, 2.0f);
}

TEST_F(AssistTest, StandingBikeWithoutTheDabFallsOver) {
  // Off the axes: along one the bike stands balanced to the bit and never starts to fall.
  BikeRecord* bike = default_bike(0.3f);
  bike_set_auto_dab(bike, 0);
  ticks(1280);
  ASSERT_TRUE(finite(bike));
  EXPECT_LT(up_y(bike), 0.9f);
}

TEST_F(AssistTest, NoDabInputLeavesTheDabAmount) {
  BikeRecord* bike = default_bike();
  pose(bike, 0.3f, 0.0f);
  bike->dab_input = 0.0f;
  bike->dab_amount = 0.25f;
  bike_assists(bike);
  EXPECT_EQ(bike->dab_amount, 0.25f);
  const dReal* f = dBodyGetForce(bike->body[BODY_CHASSIS]);
  EXPECT_EQ(f[0], 0.0);
  EXPECT_EQ(f[1], 0.0);
  // Off the bike the amount rises whatever the input.
  bike->crash_counter = 10;
  bike_assists(bike);
  EXPECT_FLOAT_EQ(bike->dab_amount, 0.25f + 8.0f / 128.0f);
}

TEST_F(AssistTest, FastBikeDabsOnlyLeaningHardOnBothWheels) {
  struct Case { bool front; float lean; bool dabs; };
  const Case cases[] = {
      {true, 0.7f, true},    // past 3 pi / 16 on both wheels
      {true, -0.7f, true},
      {true, 0.4f, false},   // not leaning enough
      {false, 0.7f, false},  // front wheel up
  };
  BikeRecord* bike = default_bike();
  bike_set_max_dab_speed(bike, 20.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lean);
    SCOPED_TRACE(c.front);
    pose(bike, c.lean, 19.5f);
    if (!c.front) bike->front_contact.depth = 0.0f;
    bike_assists(bike);
    EXPECT_EQ(bike->dab_amount > 0.0f, c.dabs);
  }
  // Slower than 15 ft/s any lean dabs.
  pose(bike, 0.1f, 10.0f);
  bike_assists(bike);
  EXPECT_GT(bike->dab_amount, 0.0f);
}

TEST_F(AssistTest, UprightForceScalesWithSmallLeans) {
  BikeRecord* bike = default_bike();
  bike->back_up = 0.5f;  // leaves out the speed and steering scaling
  for (float want_lean : {0.01f, -0.01f, 0.05f, 0.3f}) {
    SCOPED_TRACE(want_lean);
    pose(bike, want_lean, 0.0f);
    float B = lean(bike);
    ASSERT_NEAR(B, want_lean, 1e-4f);
    float w = std::fabs(B);
    float g = (B >= 0 ? 400.0f : -400.0f) * (w < PI / 32 ? w * 32 / PI : 1.0f);
    bike_assists(bike);
    const dReal* f = dBodyGetForce(bike->body[BODY_CHASSIS]);
    const dReal* r = dBodyGetRotation(bike->body[BODY_CHASSIS]);
    float along_x = (float)(f[0] * r[0] + f[1] * r[4] + f[2] * r[8]);
    float up = (float)f[1] - along_x * (float)r[4];
    EXPECT_NEAR(along_x, g + 0.125f * std::fabs(g) * (float)r[4], std::fabs(g) * 1e-3f);
    EXPECT_NEAR(up, 0.125f * std::fabs(g), std::fabs(g) * 0.02f);
    // Pushing the top toward the upright side.
    EXPECT_LT(along_x * B * -1.0f, 0.0f);
  }
}

TEST_F(AssistTest, StoppedBikeFacingAwayTurnsInPlaceOnUnweightedWheels) {
  BikeRecord* bike = default_bike();
  dBodyID c = bike->body[BODY_CHASSIS];
  struct Case { float settle; float omega; float side; };
  const Case cases[] = {{0.0f, PI / 2, 1.0f}, {-10.0f, PI, 1.0f}, {0.0f, PI / 2, -1.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.settle);
    SCOPED_TRACE(k.side);
    pose(bike, 0.5f, 3.0f);
    bike->settle_counter = k.settle;
    const dReal* p = dBodyGetPosition(c);
    const dReal* r = dBodyGetRotation(c);
    // Behind the bike (along +z of the chassis) and a little to one side.
    layout_with_gate(bike, (float)(p[0] + 50 * r[2] + k.side * 10 * r[0]), (float)(p[2] + 50 * r[10] + k.side * 10 * r[8]));
    bike_assists(bike);
    float v = motor_velocity(bike);
    // The point lies to the right (+x) when side is positive: turn right, negative yaw.
    EXPECT_NEAR(v, -k.side * k.omega, 1e-5f);
    float weight = 32.0f * bike->total_mass;
    EXPECT_NEAR(dBodyGetForce(bike->body[BODY_FRONT_WHEEL])[1], weight, 1e-3);
    EXPECT_NEAR(dBodyGetForce(bike->body[BODY_REAR_WHEEL])[1], weight, 1e-3);
    EXPECT_EQ(dBodyGetForce(c)[0], 0.0);
    EXPECT_EQ(dBodyGetForce(c)[1], 0.0);
    EXPECT_FLOAT_EQ(bike->dab_amount, 8.0f / 128.0f);
    dJointGroupEmpty(phys_contacts);
  }
  // Without the alignment bit only the upright force acts.
  bike_set_auto_align(bike, 0);
  pose(bike, 0.5f, 3.0f);
  bike->settle_counter = 0.0f;
  bike_assists(bike);
  EXPECT_TRUE(std::isnan(motor_velocity(bike)));
  EXPECT_NE(dBodyGetForce(c)[0], 0.0);
  EXPECT_EQ(dBodyGetForce(bike->body[BODY_FRONT_WHEEL])[1], 0.0);
}

TEST_F(AssistTest, AimPointFollowsTheBestLineIntoTheNextSectionThenTheGate) {
  BikeRecord* bike = default_bike();
  const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
  float cx = (float)p[0], cz = (float)p[2];
  layout_with_gate(bike, 700, 300);
  std::vector<AutoPilotLineSlot> store(3 * LINE_SLOTS_PER_SECTION);
  for (auto& s : store) s.section_ticks = 1000000;
  track.layout.line_store = store.data();
  track.layout.first_lap_sections = 2;
  track.layout.normal_lap_sections = 1;
  auto put = [&](int index, std::vector<float>& points, int32_t section_ticks) {
    store[index].points = points.data();
    store[index].point_count = (int32_t)points.size() / 5;
    store[index].section_ticks = section_ticks;
  };
  auto line = [](int n, float x0, float z0, float dx) {
    std::vector<float> v;
    for (int i = 0; i < n; i++) v.insert(v.end(), {x0 + dx * i, GROUND, z0, 20.0f, 0.0f});
    return v;
  };
  // Section 1 (one real section passed): ends beside the bike.
  std::vector<float> own = line(3, cx - 20, cz, 10);
  put(LINE_SLOTS_PER_SECTION + 2, own, 500);
  // Section 2: a slower line and the best one, starting at the bike.
  std::vector<float> slow = line(10, cx, cz + 100, 5), best = line(10, cx, cz, 5);
  put(2 * LINE_SLOTS_PER_SECTION + 0, slow, 900);
  put(2 * LINE_SLOTS_PER_SECTION + 7, best, 400);
  float out[3];
  ASSERT_TRUE(bike_aim_point(bike, 0, out));
  EXPECT_FLOAT_EQ(out[0], best[5 * 4]);
  EXPECT_FLOAT_EQ(out[2], best[5 * 4 + 2]);
  // Depth 2 gives the next gate.
  ASSERT_TRUE(bike_aim_point(bike, 2, out));
  EXPECT_FLOAT_EQ(out[0], 700.0f);
  EXPECT_FLOAT_EQ(out[2], 300.0f);
  // A computer rider with an empty own line heads for the gate too.
  bike->personality = 1;
  ASSERT_TRUE(bike_aim_point(bike, 0, out));
  EXPECT_FLOAT_EQ(out[0], 700.0f);
  // No timing layout: no aim point.
  bike->personality = 0;
  track.layout.checkpoints = nullptr;
  EXPECT_FALSE(bike_aim_point(bike, 0, out));
}

}  // namespace
