// Closed loop with real ODE: bikes dropped onto flat and sloped ground.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/col.h"
#include "sim/sim_local.h"
#include "sim_test_world.h"
#include "test_util.h"

namespace {

// Stands in for the bike step, which sets the motors every tick: wheels
// braked, suspension and rider mount held, steering damped.
void hold(BikeRecord* bike) {
  dJointSetHingeParam(bike->joint[JOINT_FRONT_AXLE], dParamFMax, 250);
  dJointSetHingeParam(bike->joint[JOINT_REAR_AXLE], dParamFMax, 250);
  dJointSetHingeParam(bike->joint[JOINT_STEERING], dParamFMax, 50);
  dJointSetSliderParam(bike->joint[JOINT_FORK], dParamFMax, 3000);
  dJointSetHingeParam(bike->joint[JOINT_SWINGARM_PIVOT], dParamFMax, 3000);
  dJointSetHinge2Param(bike->joint[JOINT_RIDER_MOUNT], dParamFMax2, 30000);
}

// As the race set-up does: lift by 0.25 ft while the bike touches the ground.
void place_on_ground(BikeRecord* bike) {
  for (int i = 0; i < 100 && bike_collide_terrain(bike); i++) {
    dJointGroupEmpty(phys_contacts);
    bike_translate_bodies(bike, 0, 0.25f, 0);
  }
  dJointGroupEmpty(phys_contacts);
  bike->stopped = 0;  // the probes may have touched with a body part
}

struct Ground {
  const char* name;
  float slope;  // rise per foot of z
};

class BikeGroundTest : public PhysicsTest, public ::testing::WithParamInterface<Ground> {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    test_terrain_free(terrain);
    float slope = GetParam().slope;
    terrain = test_terrain_create(4, 4.0f, [slope](float, float z) { return 20.0f + slope * (z - 60.0f); });
    track.terrain = terrain;
  }
  void tick(BikeRecord* bike) {
    bike_collide_terrain(bike);
    step();
  }
};

// Expected face contact of a wheel on the plane y = 20 + slope (z - 60).
void expect_wheel_on_plane(const WheelContact* w, float slope) {
  const dReal* c = dBodyGetPosition(w->body);
  float l = std::sqrt(1.0f + slope * slope);
  float n[3] = {0.0f, 1.0f / l, -slope / l};
  float dist = ((float)c[1] - (20.0f + slope * ((float)c[2] - 60.0f))) / l;
  EXPECT_NEAR(w->depth, w->ring_radius + w->section_radius - dist, 1e-4f);
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(w->normal[i], n[i], 1e-4f);
    EXPECT_NEAR(w->point[i], (float)c[i] - (w->ring_radius + w->section_radius) * n[i], 1e-3f);
  }
}

}  // namespace

TEST_P(BikeGroundTest, SettlesOnBothWheelsAndStaysAtRest) {
  float slope = GetParam().slope;
  BikeRecord* bike = bike_create("450sxf(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
  bike_translate_bodies(bike, 30, 20 - 3.6f * slope, 60);
  hold(bike);
  place_on_ground(bike);
  bike_translate_bodies(bike, 0, 0.3f, 0);  // and drop it from a little higher
  for (int i = 0; i < 256; i++) tick(bike);
  ASSERT_GT(bike->front_contact.depth, 0.0f);
  ASSERT_GT(bike->rear_contact.depth, 0.0f);
  float start[BIKE_BODIES][3];
  for (int b = 0; b < BIKE_BODIES; b++)
    for (int k = 0; k < 3; k++) start[b][k] = (float)dBodyGetPosition(bike->body[b])[k];
  float worst = 0.0f;
  for (int i = 0; i < 1280; i++) {
    tick(bike);
    for (int b = 0; b < BIKE_BODIES; b++)
      for (int k = 0; k < 3; k++)
        worst = std::fmax(worst, std::fabs((float)dBodyGetPosition(bike->body[b])[k] - start[b][k]));
  }
  EXPECT_LT(worst, 0.02f);
  const dReal* v = dBodyGetLinearVel(bike->body[BODY_CHASSIS]);
  EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.01);
  EXPECT_GT(dBodyGetRotation(bike->body[BODY_CHASSIS])[5], 0.95);  // upright
  EXPECT_EQ(bike->stopped, 0);
  // The wheel records after a terrain pass show the contact the geometry gives.
  bike_collide_terrain(bike);
  ASSERT_GT(bike->front_contact.depth, 0.0f);
  ASSERT_GT(bike->rear_contact.depth, 0.0f);
  expect_wheel_on_plane(&bike->front_contact, slope);
  expect_wheel_on_plane(&bike->rear_contact, slope);
  // Both wheels carry the bike's weight through their contact joints.
  step();
  float carried = (float)(bike->front_contact.feedback.f1[1] + bike->rear_contact.feedback.f1[1]);
  EXPECT_NEAR(carried, bike->total_mass * 32.0f, bike->total_mass * 32.0f * 0.1f);
  bike_free(bike);
}

INSTANTIATE_TEST_SUITE_P(Ground, BikeGroundTest,
                         ::testing::Values(Ground{"flat", 0.0f}, Ground{"slope", 0.15f}),
                         [](const ::testing::TestParamInfo<Ground>& param) { return std::string(param.param.name); });

TEST_F(PhysicsTest, EveryModelIsCreatedSettledAndFreed) {
  for (const BikeModel* m = bikemodel_table(); m->name; m++) {
    BikeRecord* bike = bike_create(m->name, 1, "7", nullptr, nullptr, nullptr, nullptr);
    SCOPED_TRACE(m->name);
    bike_translate_bodies(bike, 60, 0, 60);
    hold(bike);
    place_on_ground(bike);
    for (int i = 0; i < 192; i++) {
      bike_collide_terrain(bike);
      step();
    }
    EXPECT_GT(bike->front_contact.depth, 0.0f);
    EXPECT_GT(bike->rear_contact.depth, 0.0f);
    const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
    EXPECT_TRUE(std::isfinite(p[1]));
    EXPECT_NEAR(p[0], 60.0, 1e-3);
    bike_free(bike);
  }
}

// A private copy of a set parsed from text, with its source beside it.
static SphereSet* private_set(const char* text, SphereSet** source) {
  *source = shape_parse("@test.shp", text, (int32_t)strlen(text));
  size_t size = sizeof(SphereSet) + (*source)->count * sizeof(Sphere) + 10;
  SphereSet* copy = (SphereSet*)malloc(size);
  memcpy(copy, *source, size);
  copy->spheres = (Sphere*)(copy + 1);
  copy->name = (const char*)(copy->spheres + copy->count);
  copy->source_set = *source;
  return copy;
}

TEST_F(PhysicsTest, BodySpheresStopTheBikeAndThrowTheRider) {
  BikeRecord* bike = bike_create("cr125", 2, "3", nullptr, nullptr, nullptr, nullptr);
  SphereSet *rider_source, *frame_source;
  free(bike->rider_shape);
  free(bike->frame_shape);
  bike->rider_shape = private_set("1 0 0 0 1.0 0.8 2500 250", &rider_source);
  bike->frame_shape = private_set("1 0 0 0 0.5 0.8 2500 250", &frame_source);
  bike_translate_bodies(bike, 60, 10, 60);
  EXPECT_EQ(bike_collide_terrain(bike), 0);
  // The chassis set alone touching leaves the bike moving.
  dBodySetPosition(bike->body[BODY_CHASSIS], 60, 0.3, 60);
  EXPECT_NE(bike_collide_terrain(bike), 0);
  EXPECT_EQ(bike->stopped, 0);
  // Rider upside down on the ground at 4 ft/s: not thrown, but stopped.
  dMatrix3 flip;
  dRFromAxisAndAngle(flip, 0, 0, 1, 3.14159265);
  dBodySetRotation(bike->body[BODY_RIDER], flip);
  dBodySetPosition(bike->body[BODY_RIDER], 60, 0.5, 60);
  dBodySetLinearVel(bike->body[BODY_RIDER], 0, 0, -4);
  EXPECT_NE(bike_collide_terrain(bike), 0);
  EXPECT_EQ(bike->crash_counter, 0);
  EXPECT_EQ(bike->stopped, 1);
  // At 6 ft/s the rider leaves the bike.
  dBodySetLinearVel(bike->body[BODY_RIDER], 0, 0, -6);
  bike_collide_terrain(bike);
  EXPECT_EQ(bike->crash_counter, 512);
  EXPECT_EQ(dJointGetBody(bike->joint[JOINT_RIDER_MOUNT], 0), nullptr);
  EXPECT_TRUE(v3_finite(bike->thrown_points[0][0]) && v3_finite(bike->thrown_points[1][1]));
  EXPECT_NEAR(bike->thrown_points[0][1][2], -6.0f, 1e-4f);
  dJointGroupEmpty(phys_contacts);
  bike_free(bike);
  free(rider_source);
  free(frame_source);
}

TEST_F(PhysicsTest, ArcadeGripFallsWithLean) {
  BikeRecord* bike = bike_create("cr125", 2, "3", nullptr, nullptr, nullptr, nullptr);
  dMatrix3 r;
  dRFromAxisAndAngle(r, 0, 0, 1, 30.0 * 3.14159265358979 / 180.0);
  dBodySetRotation(bike->body[BODY_CHASSIS], r);
  EXPECT_NEAR(std::fabs(bike_lean_angle(bike->body[BODY_CHASSIS])), 30.0f * 3.14159265f / 180.0f, 1e-4f);
  bike_free(bike);
}

// The generated bike shapes: loaded by every bike, and clear of the ground
// while the bike stands on its wheels.
TEST_F(PhysicsTest, GeneratedShapesStayClearOfTheGroundAtRest) {
  BikeRecord* bike = bike_create("yz250f(2009)", 3, "44", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(bike->frame_shape, nullptr);
  ASSERT_NE(bike->rider_shape, nullptr);
  ASSERT_NE(bike->front_wheel_shape, nullptr);
  EXPECT_EQ(bike->front_wheel_shape->count, 16);
  // The tyre balls reach exactly the wheel's outer radius.
  EXPECT_NEAR(shape_get_radius(bike->front_wheel_shape),
              bike->model.front_wheel.ring_radius + bike->model.front_wheel.tyre_radius, 1e-5f);
  bike_translate_bodies(bike, 60, 0, 60);
  hold(bike);
  place_on_ground(bike);
  for (int i = 0; i < 384; i++) {
    bike_collide_terrain(bike);
    step();
  }
  EXPECT_GT(bike->front_contact.depth, 0.0f);
  EXPECT_GT(bike->rear_contact.depth, 0.0f);
  EXPECT_EQ(bike->stopped, 0);  // no body part touched the ground
  EXPECT_EQ(bike->crash_counter, 0);
  bike_free(bike);
}

// The same drop twice, in fresh worlds, gives the same bike state to the bit.
TEST(BikeDeterminism, TheSameDropGivesTheSameState) {
  std::vector<double> runs[2];
  for (auto& state : runs) {
    PhysicsWorldScope world;
    Terrain* t = test_terrain_create(4, 4.0f, [](float x, float z) { return 0.05f * x + 0.1f * std::sin(z * 0.3f); });
    track.terrain = t;
    BikeRecord* bike = bike_create("rm250(2008)", 0, "5", nullptr, nullptr, nullptr, nullptr);
    bike_translate_bodies(bike, 30, 3, 30);
    hold(bike);
    dBodySetLinearVel(bike->body[BODY_CHASSIS], 0.5, 0, -3);
    for (int i = 0; i < 300; i++) {
      bike_collide_terrain(bike);
      dWorldStep(phys_world, SIM_TICK);
      dJointGroupEmpty(phys_contacts);
    }
    for (int b = 0; b < BIKE_BODIES; b++) {
      const dReal* p = dBodyGetPosition(bike->body[b]);
      const dReal* q = dBodyGetQuaternion(bike->body[b]);
      state.insert(state.end(), p, p + 3);
      state.insert(state.end(), q, q + 4);
    }
    bike_free(bike);
    track.terrain = nullptr;
    test_terrain_free(t);
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(double)), 0);
}
