// Bikes against statues through the statue grid, and bikes against each
// other: solid contacts, the grid query, the impact rules, the pair order of
// the race tick, the online rules, and the mends: stale grid indices and
// positions off the terrain or not a number.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "ride_fixture.h"

namespace {

// A hay-bale row: five spheres of 1.5 ft across 12 ft, stiff like a tyre.
const char HAY_SHAPE[] =
    "5\n"
    "-6 0 0 1.5 0.6 25000 2500\n"
    "-3 0 0 1.5 0.6 25000 2500\n"
    "0 0 0 1.5 0.6 25000 2500\n"
    "3 0 0 1.5 0.6 25000 2500\n"
    "6 0 0 1.5 0.6 25000 2500\n";
// One small sphere for touching a single part.
const char DOT_SHAPE[] = "1\n0 0 0 0.4 0.6 25000 2500\n";

void set_velocity(BikeRecord* bike, float vx, float vy, float vz) {
  for (int b = 0; b < BIKE_BODIES; b++) dBodySetLinearVel(bike->body[b], vx, vy, vz);
}

void set_forward_speed(BikeRecord* bike, float v) {
  dVector3 d;
  dBodyVectorToWorld(bike->body[BODY_CHASSIS], 0, 0, -v, d);
  set_velocity(bike, (float)d[0], (float)d[1], (float)d[2]);
}

void body_position(dBodyID body, float out[3]) {
  const dReal* p = dBodyGetPosition(body);
  v3_set(out, (float)p[0], (float)p[1], (float)p[2]);
}

int joints_on(const BikeRecord* bike) {
  int n = 0;
  for (int b = 0; b < BIKE_BODIES; b++) n += dBodyGetNumJoints(bike->body[b]);
  return n;
}

double force2(dBodyID body) {
  const dReal* f = dBodyGetForce(body);
  return f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
}

// The deepest overlap of any sphere of a's parts with any sphere of b's.
float deepest_overlap(BikeRecord* a, BikeRecord* b) {
  struct Set {
    SphereSet* set;
    int body;
  };
  auto sets = [](BikeRecord* k) {
    return std::vector<Set>{{k->frame_shape, BODY_CHASSIS},          {k->fork_upper_shape, BODY_STEERING_HEAD},
                            {k->fork_lower_shape, BODY_FORK_LOWER},  {k->swingarm_shape, BODY_SWINGARM},
                            {k->rider_shape, BODY_RIDER},            {k->front_wheel_shape, BODY_FRONT_WHEEL},
                            {k->rear_wheel_shape, BODY_REAR_WHEEL}};
  };
  float deepest = 0.0f;
  for (Set& sa : sets(a)) {
    if (!sa.set) continue;
    float pa[3], ra[9];
    sim_body_pose(a->body[sa.body], pa, ra);
    col_place_sphereset(sa.set, pa, ra);
    for (Set& sb : sets(b)) {
      if (!sb.set) continue;
      float pb[3], rb[9];
      sim_body_pose(b->body[sb.body], pb, rb);
      col_place_sphereset(sb.set, pb, rb);
      for (int32_t i = 0; i < sa.set->count; i++)
        for (int32_t j = 0; j < sb.set->count; j++) {
          const Sphere& x = sa.set->spheres[i];
          const Sphere& y = sb.set->spheres[j];
          float d[3];
          v3_sub(d, x.centre, y.centre);
          deepest = std::fmax(deepest, x.radius + y.radius - v3_len(d));
        }
    }
  }
  return deepest;
}

class BikeContactTest : public RideTest {
 protected:
  void SetUp() override {
    RideTest::SetUp();
    grow_init(&track.statues, sizeof(Statue));
    for (GrowArray& c : track.statue_grid.cells) grow_init(&c, sizeof(int32_t));
    test_shape_file("@hay.shp", HAY_SHAPE);
    test_shape_file("@dot.shp", DOT_SHAPE);
    track.layout.tick_counter = 100;
  }
  void TearDown() override {
    for (int32_t i = 0; i < track.statues.count; i++) free(((Statue*)track.statues.data)[i].shape);
    grow_free(&track.statues);
    for (GrowArray& c : track.statue_grid.cells) grow_free(&c);
    test_remove_file("@hay.shp");
    test_remove_file("@dot.shp");
    RideTest::TearDown();
  }
  // A statue standing on the ground at (x, z) with its spheres' centres
  // lift ft up; null shape name: none. Inserted into the grid.
  int32_t add_statue(const char* shape, float x, float z, float lift = 1.5f, float angle = 0.0f) {
    Statue s = {};
    if (shape) s.shape = shape_load_sphere_set(shape);
    s.x = x;
    s.z = z;
    s.y = GROUND + lift;
    s.angle = angle;
    statue_ground_orientation(s.rotation, x, z, angle);
    s.contact_tick = -5;
    grow_append(&track.statues, &s);
    int32_t index = track.statues.count - 1;
    statue_grid_insert(index);
    return index;
  }
  Statue* statue(int32_t i) { return (Statue*)track.statues.data + i; }
  // Contact joints that bike_collide_world makes beyond the terrain pass.
  int statue_joints(BikeRecord* bike) {
    bike_collide_terrain(bike);
    int ground = joints_on(bike);
    dJointGroupEmpty(phys_contacts);
    bike_collide_world(bike);
    int all = joints_on(bike);
    dJointGroupEmpty(phys_contacts);
    return all - ground;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Statues

struct BaleCase {
  const char* name;
  const char* shape;  // null: a statue with no collision shape
  bool blocks;
};

class BaleRideTest : public BikeContactTest, public ::testing::WithParamInterface<BaleCase> {};

TEST_P(BaleRideTest, ABikeRiddenIntoABaleStopsOrDeflects) {
  const BaleCase& c = GetParam();
  const float bale_z = 960.0f;
  int32_t bale = add_statue(c.shape, 1000, bale_z);
  BikeRecord* bike = add_bike("cr125", 0, 1000, 1000);
  game_setup(bike);
  set_forward_speed(bike, 25.0f);
  float least_z = 1e9f;
  for (int t = 0; t < 384; t++) {
    bike_set_throttle(bike, 0.4f);
    ticks(1);
    const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
    ASSERT_TRUE(finite(bike)) << t;
    // Still in front of the row while it is within its 12 ft width.
    if (std::fabs(p[0] - 1000.0) < 6.0) least_z = std::fmin(least_z, (float)p[2]);
  }
  if (c.blocks) {
    EXPECT_GT(least_z, bale_z) << "the bike went through the bale";
    EXPECT_GT(statue(bale)->contact_tick, 100);
  } else {
    EXPECT_LT(least_z, bale_z - 20.0f);
    EXPECT_EQ(statue(bale)->contact_tick, -5);
  }
}

INSTANTIATE_TEST_SUITE_P(Bales, BaleRideTest,
                         ::testing::Values(BaleCase{"solid", "@hay.shp", true},
                                           BaleCase{"shapeless", nullptr, false}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(BikeContactTest, TheGridQueryOnlyLooksAtCellsNearTheBike) {
  // World size 2048: cells are 192 ft wide from x = 256 on.
  BikeRecord* bike = add_bike("cr125", 0, 1000, 1000);
  float p[3];
  body_position(bike->body[BODY_CHASSIS], p);
  // Right under the bike's rider; far statues in other cells.
  int32_t near = add_statue("@dot.shp", p[0], p[2], 4.0f);
  add_statue("@hay.shp", 300, 300);
  add_statue("@hay.shp", 1700, 1700);
  const dReal* rp = dBodyGetPosition(bike->body[BODY_RIDER]);
  statue(near)->y = (float)rp[1];
  int with_grid = statue_joints(bike);
  EXPECT_GT(with_grid, 0);
  EXPECT_EQ(statue(near)->contact_tick, 100);

  // Listed only in a far cell (moved without a rebuild): not found.
  for (GrowArray& cell : track.statue_grid.cells) cell.count = 0;
  int32_t far_cell = 0;
  grow_append(&track.statue_grid.cells[far_cell], &near);
  statue(near)->contact_tick = -5;
  EXPECT_EQ(statue_joints(bike), 0);
  EXPECT_EQ(statue(near)->contact_tick, -5);

  // A bike far from every statue makes no statue contacts.
  statue_grid_rebuild();
  bike_translate_bodies(bike, 500, 0, -400);
  EXPECT_EQ(statue_joints(bike), 0);
}

TEST_F(BikeContactTest, AStatueAcrossTwoCellsIsTestedOnce) {
  // x = 448 is the border of cell columns 0 and 1; z = 1000 is in row 3.
  BikeRecord* bike = add_bike("cr125", 0, 448, 1000);
  const dReal* rp = dBodyGetPosition(bike->body[BODY_RIDER]);
  int32_t s = add_statue("@dot.shp", 448.0f, (float)rp[2], 0);
  statue(s)->x = (float)rp[0];
  statue(s)->y = (float)rp[1];
  statue_grid_rebuild();
  ASSERT_EQ(track.statue_grid.cells[3 * 8 + 0].count, 1);
  ASSERT_EQ(track.statue_grid.cells[3 * 8 + 1].count, 1);
  const float position[3] = {statue(s)->x, statue(s)->y, statue(s)->z};
  int permanent = joints_on(bike);
  bike_collide_obstacle(bike, statue(s)->shape, nullptr, position, statue(s)->rotation);
  int once = joints_on(bike) - permanent;
  dJointGroupEmpty(phys_contacts);
  ASSERT_GT(once, 0);
  EXPECT_EQ(statue_joints(bike), once);
}

// Mends: the pass keeps to the grid for positions off the terrain or not a
// number, and skips indices that name no statue.
TEST_F(BikeContactTest, PositionsOffTheTerrainAndStaleIndicesAreSafe) {
  BikeRecord* bike = add_bike("cr125", 0, 1000, 1000);
  int32_t s = add_statue("@hay.shp", 1000, 990);
  int32_t stale = 77;
  for (GrowArray& cell : track.statue_grid.cells) grow_append(&cell, &stale);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float places[][2] = {{-5000, -5000}, {9000, 9000}, {-5000, 9000}, {nan, nan}, {1e30f, -1e30f}};
  for (const auto& at : places) {
    for (int b = 0; b < BIKE_BODIES; b++) dBodySetPosition(bike->body[b], at[0], GROUND + 2.0f, at[1]);
    bike_collide_world(bike);
    dJointGroupEmpty(phys_contacts);
    EXPECT_EQ(statue(s)->contact_tick, -5) << at[0];
  }
}

struct ThrowCase {
  const char* name;
  float rider_speed;
  float obstacle_speed;  // the obstacle's body moves along with the rider
  float settle;
  int32_t crash_before;
  int32_t crash_after;
};

class RiderThrowTest : public BikeContactTest, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(RiderThrowTest, ARiderHittingAnObstacleFastIsThrown) {
  const ThrowCase& c = GetParam();
  BikeRecord* bike = add_bike("cr125", 0, 1000, 1000);
  bike->settle_counter = c.settle;
  bike->crash_counter = c.crash_before;
  SphereSet* dot = shape_load_sphere_set("@dot.shp");
  ASSERT_NE(dot, nullptr);
  const dReal* rp = dBodyGetPosition(bike->body[BODY_RIDER]);
  float position[3] = {(float)rp[0], (float)rp[1], (float)rp[2]};
  const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  dBodySetLinearVel(bike->body[BODY_RIDER], c.rider_speed, 0, 0);
  dBodyID moving = nullptr;
  if (c.obstacle_speed != 0.0f) {
    moving = dBodyCreate(phys_world);
    dBodySetPosition(moving, position[0], position[1], position[2]);
    dBodySetLinearVel(moving, c.obstacle_speed, 0, 0);
  }
  std::memset(bike->thrown_points, 0, sizeof bike->thrown_points);
  int32_t bits = bike_collide_obstacle(bike, dot, moving, position, rotation);
  EXPECT_TRUE(bits & PART_RIDER);
  EXPECT_EQ(bike->crash_counter, c.crash_after);
  bool thrown = c.crash_before == 0 && c.crash_after == 512;
  EXPECT_EQ(dJointGetBody(bike->joint[JOINT_RIDER_MOUNT], 0) == nullptr, thrown);
  if (thrown) {
    EXPECT_NE(bike->thrown_points[0][0][1], 0.0f);
  }
  dJointGroupEmpty(phys_contacts);
  if (moving) dBodyDestroy(moving);
  free(dot);
}

INSTANTIATE_TEST_SUITE_P(
    Throws, RiderThrowTest,
    ::testing::Values(ThrowCase{"at21", 21, 0, 0, 0, 512}, ThrowCase{"at19", 19, 0, 0, 0, 0},
                      ThrowCase{"settling", 21, 0, -1, 0, 0}, ThrowCase{"already_crashed", 30, 0, 0, 300, 300},
                      ThrowCase{"obstacle_moving_along", 30, 25, 0, 0, 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

// ---------------------------------------------------------------------------
// Bike pairs

TEST_F(BikeContactTest, BikesApartChangeNothing) {
  BikeRecord* a = add_bike("cr125", 0, 1000, 1000);
  BikeRecord* b = add_bike("cr125", 1, 1030, 1000);
  a->settle_counter = -3;
  b->picked_line_ids[2] = 9;
  EXPECT_EQ(bike_collide_pair(a, b, 0), 0);
  EXPECT_EQ(a->bike_contact_tick, -1);
  EXPECT_EQ(b->bike_contact_tick, -1);
  EXPECT_EQ(a->settle_counter, -3);
  EXPECT_EQ(b->picked_line_ids[2], 9);
}

TEST_F(BikeContactTest, BikesRiddenIntoEachOtherCollide) {
  // Head-on: a rides toward -z, b toward +z.
  BikeRecord* a = add_bike("cr125", 0, 1000, 1012);
  BikeRecord* b = add_bike("cr125", 1, 1000, 988, 3.14159265f);
  game_setup(a);
  game_setup(b);
  set_forward_speed(a, 15);
  set_forward_speed(b, 15);
  float deepest = 0.0f;
  bool met = false;
  for (int t = 0; t < 256; t++) {
    ticks(1);
    ASSERT_TRUE(finite(a) && finite(b)) << t;
    deepest = std::fmax(deepest, deepest_overlap(a, b));
    met |= a->bike_contact_tick >= 0;
  }
  EXPECT_TRUE(met);
  EXPECT_LT(deepest, 0.5f);
  // Neither went through the other.
  EXPECT_GT(dBodyGetPosition(a->body[BODY_CHASSIS])[2], dBodyGetPosition(b->body[BODY_CHASSIS])[2]);
  EXPECT_GT(a->settle_counter, 0.0f);  // the head-on hold
}

// The race's threads search the pairs that may touch before the pass runs
// them: a pair the search leaves out must be one the pass finds untouched.
// Bike b moved rigidly around a (turned and tipped) through near misses and
// overlaps.
TEST_F(BikeContactTest, ThePairSearchLeavesOutOnlyPairsThatDoNotTouch) {
  BikeRecord* a = add_bike("cr125", 0, 1000, 1000);
  BikeRecord* b = add_bike("cr125", 1, 1000, 1000);
  struct Pose {
    dVector3 position;
    dMatrix3 rotation;
  } home[BIKE_BODIES];
  for (int i = 0; i < BIKE_BODIES; i++) {
    std::memcpy(home[i].position, dBodyGetPosition(b->body[i]), sizeof(dVector3));
    std::memcpy(home[i].rotation, dBodyGetRotation(b->body[i]), sizeof(dMatrix3));
  }
  srand(7);
  auto uniform = [](float lo, float hi) { return lo + (hi - lo) * (float)rand() / (float)RAND_MAX; };
  int touching = 0, left_out = 0;
  for (int n = 0; n < 3000; n++) {
    dMatrix3 turn;
    dRFromEulerAngles(turn, uniform(-0.6f, 0.6f), uniform(-3.2f, 3.2f), uniform(-0.6f, 0.6f));
    float shift[3] = {uniform(-7, 7), uniform(-1, 1), uniform(-9, 9)};
    const dReal* centre = home[BODY_CHASSIS].position;
    for (int i = 0; i < BIKE_BODIES; i++) {
      dVector3 r = {home[i].position[0] - centre[0], home[i].position[1] - centre[1], home[i].position[2] - centre[2]};
      dVector3 p;
      dMultiply0_331(p, turn, r);
      dBodySetPosition(b->body[i], centre[0] + p[0] + shift[0], centre[1] + p[1] + shift[1],
                       centre[2] + p[2] + shift[2]);
      dMatrix3 rotation;
      dMultiply0_333(rotation, turn, home[i].rotation);
      dBodySetRotation(b->body[i], rotation);
    }
    a->bike_contact_tick = b->bike_contact_tick = -1;
    float ra = bike_collide_reach(a), rb = bike_collide_reach(b);
    int may = bike_collide_pair_may_touch(a, ra, b, rb);
    int32_t hit = bike_collide_pair_reach(a, ra, b, rb, 0);
    dJointGroupEmpty(phys_contacts);
    ASSERT_TRUE(may || !hit) << n;
    touching += hit != 0;
    left_out += bike_collide_pair_near(a, ra, b, rb) && !may;
  }
  // Both kinds came up often: the search tells near misses apart.
  EXPECT_GT(touching, 300);
  EXPECT_GT(left_out, 300);
}

TEST_F(BikeContactTest, ASecondPairWithTheSameBikeUsesPenaltyForces) {
  BikeRecord* a = add_bike("cr125", 0, 1000, 1000);
  BikeRecord* b = add_bike("cr125", 1, 1001.5f, 1000);  // side by side, overlapping
  BikeRecord* c = add_bike("cr125", 2, 998.5f, 1000);
  int before = joints_on(c), before_b = joints_on(b);
  ASSERT_NE(bike_collide_pair(a, b, 0), 0);
  EXPECT_GT(joints_on(b), before_b);
  EXPECT_EQ(a->bike_contact_tick, 100);
  ASSERT_NE(bike_collide_pair(a, c, 0), 0);
  EXPECT_EQ(joints_on(c), before);  // no joints: forces
  double pushed = 0;
  for (int i = 0; i < BIKE_BODIES; i++) pushed += force2(c->body[i]);
  EXPECT_GT(pushed, 0.0);
  EXPECT_EQ(c->bike_contact_tick, 100);
  dJointGroupEmpty(phys_contacts);
}

namespace {

// The ends of one rod of a part's set (its balls on one side, x > 0 or x < 0
// in the body frame) in world, as carried by the body now.
void rod_ends(const BikeRecord* bike, const SphereSet* set, int body, bool right, float a[3], float b[3]) {
  const SphereSet* source = set->source_set;
  int first = -1, last = -1;
  for (int32_t i = 0; i < source->count; i++)
    if (right ? source->spheres[i].centre[0] > 0.01f : source->spheres[i].centre[0] < -0.01f) {
      if (first < 0) first = i;
      last = i;
    }
  ASSERT_GE(first, 0);
  dVector3 w;
  const float* c = source->spheres[first].centre;
  dBodyGetRelPointPos(bike->body[body], c[0], c[1], c[2], w);
  v3_set(a, (float)w[0], (float)w[1], (float)w[2]);
  c = source->spheres[last].centre;
  dBodyGetRelPointPos(bike->body[body], c[0], c[1], c[2], w);
  v3_set(b, (float)w[0], (float)w[1], (float)w[2]);
}

// The points of segments p0-p1 and q0-q1 nearest each other.
void nearest_points(const float p0[3], const float p1[3], const float q0[3], const float q1[3], float p[3],
                    float q[3]) {
  float u[3], v[3], w[3];
  v3_sub(u, p1, p0);
  v3_sub(v, q1, q0);
  v3_sub(w, p0, q0);
  float a = v3_dot(u, u), b = v3_dot(u, v), c = v3_dot(v, v), d = v3_dot(u, w), e = v3_dot(v, w);
  float den = a * c - b * b;
  float s = den > 1e-9f ? std::fmin(std::fmax((b * e - c * d) / den, 0.0f), 1.0f) : 0.0f;
  float t = std::fmin(std::fmax((b * s + e) / c, 0.0f), 1.0f);
  s = std::fmin(std::fmax((b * t - d) / a, 0.0f), 1.0f);
  v3_mad(p, p0, u, s);
  v3_mad(q, q0, v, t);
}

}  // namespace

// Two bikes side by side, b's front wheel beside a's rear wheel, b pushed
// sideways into a: b's left fork leg meets a's right swingarm arm, and b's
// left arm a's right fork leg. Wherever along them the rods meet they stop
// each other: neither passes between the other's balls into the slot
// beside its tyre, where the tyre and the rod would clamp it and hold the
// two bikes together.
TEST_F(BikeContactTest, ForkLegsAndSwingarmArmsDoNotPassThroughEachOther) {
  const float* rear = bikemodel_find("cr125")->rear_wheel.axle;
  const float* front = bikemodel_find("cr125")->front_wheel.axle;
  int crossings = 0;
  for (int k = 0; k < 10; k++) {
    // b's front axle from level with a's rear axle to 1.8 ft ahead of it.
    float ahead = 0.2f * (float)k;
    BikeRecord* a = add_bike("cr125", 0, 1000, 1000);
    BikeRecord* b = add_bike("cr125", 1, 1001.3f, 1000.0f + (rear[2] - front[2]) - ahead);
    for (int i = 0; i < BIKE_BODIES; i++) dBodySetLinearVel(b->body[i], -4, 0, 0);
    float least = 1e9f;
    for (int t = 0; t < 48; t++) {
      ticks(1);
      ASSERT_TRUE(finite(a) && finite(b)) << k;
      struct Pair {
        const SphereSet* a_set;
        int a_body;
        const SphereSet* b_set;
        int b_body;
      } pairs[2] = {{a->swingarm_shape, BODY_SWINGARM, b->fork_lower_shape, BODY_FORK_LOWER},
                    {a->fork_lower_shape, BODY_FORK_LOWER, b->swingarm_shape, BODY_SWINGARM}};
      for (const Pair& q : pairs) {
        float a0[3], a1[3], b0[3], b1[3], pa[3], pb[3], d[3], x[3];
        rod_ends(a, q.a_set, q.a_body, true, a0, a1);
        rod_ends(b, q.b_set, q.b_body, false, b0, b1);
        nearest_points(a0, a1, b0, b1, pa, pb);
        v3_sub(d, pb, pa);
        const dReal* r = dBodyGetRotation(a->body[BODY_CHASSIS]);
        v3_set(x, (float)r[0], (float)r[4], (float)r[8]);
        // Only where the rods lie across each other (not end to end).
        float along = v3_len(d) < 0.5f ? v3_dot(d, x) : 1e9f;
        least = std::fmin(least, along);
        crossings += along < 0.3f;
      }
    }
    // b's rods stay outside a's, no deeper in than their contact lets them.
    EXPECT_GT(least, 0.1f) << "b's front axle " << ahead << " ft ahead of a's rear axle";
    for (int s = 0; s < 2; s++) {
      bike_free(rider_slots.bike[s]);
      rider_slots.bike[s] = nullptr;
      rider_slots.kind[s] = RIDER_REMOTE;
    }
    dJointGroupEmpty(phys_contacts);
    track.layout.tick_counter = 100;
  }
  EXPECT_GT(crossings, 0);  // the rods did meet
}

TEST_F(BikeContactTest, OnlineTheRemoteFrontOnlyDetectsTheOwnRear) {
  for (int flag = 0; flag <= 1; flag++) {
    BikeRecord* own = add_bike("cr125", 0, 1000, 1000);
    // The remote bike just behind, its front wheel in the own rear wheel.
    BikeRecord* remote = add_bike("cr125", 1, 1000, 1004.2f, 0.0f, RIDER_REMOTE);
    int wheel_joints = dBodyGetNumJoints(remote->body[BODY_FRONT_WHEEL]);
    int32_t rb = bike_collide_pair(own, remote, flag);
    EXPECT_TRUE(rb & PART_FRONT_WHEEL) << flag;
    int made = dBodyGetNumJoints(remote->body[BODY_FRONT_WHEEL]) - wheel_joints;
    if (flag) {
      EXPECT_EQ(made, 0);
      EXPECT_EQ(force2(remote->body[BODY_FRONT_WHEEL]), 0.0);
    } else {
      EXPECT_GT(made, 0);
    }
    dJointGroupEmpty(phys_contacts);
    for (int s = 0; s < 2; s++) {
      bike_free(rider_slots.bike[s]);
      rider_slots.bike[s] = nullptr;
    }
  }
}

struct ImpactCase {
  const char* name;
  bool head_on;       // else a's front wheel into b's side
  float speed_a, speed_b;
  int32_t crash_b;
  float settle_b;
  float want_a, want_b;  // settle counters after
};

class ImpactTest : public BikeContactTest, public ::testing::WithParamInterface<ImpactCase> {};

TEST_P(ImpactTest, ImpactRulesSetTheSettleCounters) {
  const ImpactCase& c = GetParam();
  BikeRecord* a = add_bike("cr125", 0, 1000, 1000);
  BikeRecord* b;
  if (c.head_on) {
    b = add_bike("cr125", 1, 1000, 1001.0f, 3.14159265f);  // front wheels overlap
  } else {
    // Across a's path, its frame at a's front wheel.
    b = add_bike("cr125", 1, 996.4f, 999.6f, 1.5707963f);
  }
  set_forward_speed(a, c.speed_a);
  set_forward_speed(b, c.speed_b);
  b->crash_counter = c.crash_b;
  b->settle_counter = c.settle_b;
  a->picked_line_ids[0] = 4;
  ASSERT_NE(bike_collide_pair(a, b, 0), 0);
  EXPECT_EQ(a->settle_counter, c.want_a);
  EXPECT_EQ(b->settle_counter, c.want_b);
  EXPECT_EQ(a->bike_contact_tick, 100);
  EXPECT_EQ(b->bike_contact_tick, 100);
  EXPECT_EQ(a->picked_line_ids[0], 0);
  dJointGroupEmpty(phys_contacts);
}

INSTANTIATE_TEST_SUITE_P(
    Impacts, ImpactTest,
    ::testing::Values(ImpactCase{"head_on_fast", true, 12, 12, 0, 0, 192, 192},
                      ImpactCase{"head_on_at_9", true, 9, 9, 0, 0, 0, 0},
                      ImpactCase{"into_a_moving_bike", false, 12, 6, 0, -3, 256, -640},
                      ImpactCase{"into_a_slow_bike", false, 12, 4, 0, -3, 0, -3},
                      ImpactCase{"into_a_crashed_bike", false, 12, 6, 100, -3, 0, -3}),
    [](const auto& tp) { return std::string(tp.param.name); });

// ---------------------------------------------------------------------------
// The race tick's pair pass

namespace {

struct Scene {
  float pos[3][BIKE_BODIES][3];
};

}  // namespace

// Bike 1 sits between bikes 0 and 2, touching both; its first pair makes
// joints and its second pushes with forces, so the order shows in the step.
class PairOrderTest : public BikeContactTest {
 protected:
  void build(void) {
    add_bike("cr125", 0, 1000, 1000);
    add_bike("cr125", 1, 1001.6f, 1000, 0.0f, RIDER_COMPUTER);
    add_bike("cr125", 2, 1003.2f, 1000);
    const float speeds[3] = {30, 10, 20};
    for (int s = 0; s < 3; s++) set_forward_speed(rider_slots.bike[s], speeds[s]);
  }
  Scene take(void) {
    Scene out;
    for (int s = 0; s < 3; s++)
      for (int b = 0; b < BIKE_BODIES; b++) body_position(rider_slots.bike[s]->body[b], out.pos[s][b]);
    return out;
  }
  void clear(void) {
    for (int s = 0; s < 3; s++) {
      bike_free(rider_slots.bike[s]);
      rider_slots.bike[s] = nullptr;
      rider_slots.kind[s] = RIDER_REMOTE;
    }
    dJointGroupEmpty(phys_contacts);
  }
  // The collision pass by hand in the given order, then the world step.
  Scene by_hand(const int (*pairs)[2]) {
    build();
    for (int s = 0; s < 3; s++) bike_collide_world(rider_slots.bike[s]);
    for (int i = 0; i < 3; i++) bike_collide_pair(rider_slots.bike[pairs[i][0]], rider_slots.bike[pairs[i][1]], 0);
    step();
    Scene out = take();
    clear();
    return out;
  }
};

TEST_F(PairOrderTest, PairsRunFastestFirst) {
  build();
  ticks(1);
  Scene ticked = take();
  clear();
  track.layout.tick_counter = 100;
  const int fastest_first[3][2] = {{0, 2}, {0, 1}, {2, 1}};
  const int slowest_first[3][2] = {{1, 2}, {1, 0}, {2, 0}};
  Scene expected = by_hand(fastest_first);
  Scene reversed = by_hand(slowest_first);
  EXPECT_EQ(std::memcmp(&ticked, &expected, sizeof ticked), 0);
  EXPECT_NE(std::memcmp(&ticked, &reversed, sizeof ticked), 0);
}

TEST_F(PairOrderTest, OnlineAnOutRemoteBikeIsSkippedUnlessTheOwnIsOutToo) {
  race_mode.connected = 1;
  race_mode.client_slot = 0;
  race_mode.race_slot = 0;
  running_order.count = 0;
  track.layout.gate_drop_tick = 0;
  track.layout.tick_counter = 2000;  // long after the drop: finished bikes count as out
  struct Case {
    bool own_out, remote_out, touched;
  };
  for (Case c : {Case{false, false, true}, Case{false, true, false}, Case{true, true, true}}) {
    BikeRecord* own = add_bike("cr125", 0, 1000, 1000);
    BikeRecord* remote = add_bike("cr125", 1, 1001.5f, 1000, 0.0f, RIDER_REMOTE);
    own->finished = c.own_out;
    remote->finished = c.remote_out;
    race_mode.last_state_tick[1] = track.layout.tick_counter;
    ticks(1);
    EXPECT_EQ(own->bike_contact_tick >= 0, c.touched) << c.own_out << c.remote_out;
    for (int s = 0; s < 2; s++) {
      bike_free(rider_slots.bike[s]);
      rider_slots.bike[s] = nullptr;
    }
  }
  race_mode.connected = 0;
  race_mode.client_slot = NO_SLOT;
  race_mode.race_slot = NO_SLOT;
}

TEST_F(PairOrderTest, OnlineATouchedRemoteBikeStaysWhereItsFramePutIt) {
  race_mode.connected = 1;
  race_mode.client_slot = 0;
  race_mode.race_slot = 0;
  running_order.count = 0;
  track.layout.tick_counter = 100;
  BikeRecord* own = add_bike("cr125", 0, 1000, 1000);
  BikeRecord* remote = add_bike("cr125", 1, 1001.5f, 1000, 0.0f, RIDER_REMOTE);
  bike_disable_bodies(remote);
  set_forward_speed(own, 10.0f);
  dReal before[BIKE_BODIES][7];
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal* p = dBodyGetPosition(remote->body[i]);
    const dReal* q = dBodyGetQuaternion(remote->body[i]);
    for (int k = 0; k < 3; k++) before[i][k] = p[k];
    for (int k = 0; k < 4; k++) before[i][3 + k] = q[k];
  }
  for (int t = 0; t < 8; t++) {
    // A state for every tick: nothing to extrapolate.
    race_mode.last_state_tick[1] = track.layout.tick_counter;
    ticks(1);
  }
  EXPECT_GE(own->bike_contact_tick, 0);  // the bikes did touch
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal* p = dBodyGetPosition(remote->body[i]);
    const dReal* q = dBodyGetQuaternion(remote->body[i]);
    for (int k = 0; k < 3; k++) EXPECT_EQ(p[k], before[i][k]) << "body " << i;
    for (int k = 0; k < 4; k++) EXPECT_EQ(q[k], before[i][3 + k]) << "body " << i;
  }
  race_mode.last_state_tick[1] = 0;
  race_mode.connected = 0;
  race_mode.client_slot = NO_SLOT;
  race_mode.race_slot = NO_SLOT;
}

TEST_F(BikeContactTest, ContactRunsAreDeterministic) {
  auto run = [&](std::vector<float>* out) {
    int32_t bale = add_statue("@hay.shp", 1000, 970);
    BikeRecord* a = add_bike("cr125", 0, 1000, 1000);
    BikeRecord* b = add_bike("cr125", 1, 1002, 1010, 0.1f, RIDER_COMPUTER);
    game_setup(a);
    game_setup(b);
    set_forward_speed(a, 20);
    set_forward_speed(b, 28);
    for (int t = 0; t < 200; t++) {
      bike_set_throttle(a, 0.5f);
      bike_set_throttle(b, 0.6f);
      ticks(1);
    }
    for (BikeRecord* k : {a, b})
      for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal* p = dBodyGetPosition(k->body[i]);
        const dReal* v = dBodyGetLinearVel(k->body[i]);
        for (int j = 0; j < 3; j++) {
          out->push_back((float)p[j]);
          out->push_back((float)v[j]);
        }
      }
    out->push_back((float)statue(bale)->contact_tick);
    for (int s = 0; s < 2; s++) {
      bike_free(rider_slots.bike[s]);
      rider_slots.bike[s] = nullptr;
      rider_slots.kind[s] = RIDER_REMOTE;
    }
    free(statue(bale)->shape);
    track.statues.count = 0;
    statue_grid_rebuild();
    dJointGroupEmpty(phys_contacts);
    track.layout.tick_counter = 100;
  };
  std::vector<float> first, second;
  run(&first);
  run(&second);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}
