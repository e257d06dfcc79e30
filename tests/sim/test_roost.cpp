// Roost: how many particles a wheel throws by the roost rate and the tile's
// types, their flight under gravity and drag, retirement below the ground
// and the reuse of nodes and billboards, the limit of the pool, repeatable
// runs, and the mends: no NaN from a splash standing still or from equal
// spin speeds, and no node held for good by a particle that is not a number.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/rng.h"
#include "ride_fixture.h"
#include "sim/ride_local.h"
#include "sim/roost.h"
#include "sim/ruts.h"

namespace {

constexpr float H = 1.0f / 128.0f;

RoostType normal_type(float count) {
  RoostType t = {};
  t.kind = 1;
  t.texture = 7;
  t.count = count;
  t.slip_threshold = 0;
  t.slow_angle = 1.5707964f;
  t.fast_angle = 0.19634955f;
  t.fast_speed = 64;
  t.size = 0.25f;
  t.grow = 4;
  t.drag = 0.5f;
  t.vscale = 1;
  t.r = t.g = t.b = t.a = 255;
  return t;
}

class RoostTest : public RideTest {
 protected:
  void SetUp() override {
    RideTest::SetUp();
    saved_rate = setting_roost_rate;
    grow_init(&track.billboards, sizeof(Billboard));
    Billboard b = {};
    b.size = 1;
    b.width_factor = 1;
    for (int i = 0; i < PARTICLE_BILLBOARDS + 5; i++) {
      b.texture = i < PARTICLE_BILLBOARDS ? 0 : 99;  // the track's own after the particles'
      grow_append(&track.billboards, &b);
    }
    particle_reset();
    rng_seed(1234);
  }
  void TearDown() override {
    particle_reset();
    grow_free(&track.billboards);
    track.billboards = GrowArray{};
    setting_roost_rate = saved_rate;
    RideTest::TearDown();
  }
  Billboard* billboard(int i) { return (Billboard*)track.billboards.data + i; }
  // A bike standing on its tyres, its wheel contacts of this tick recorded.
  BikeRecord* standing_bike(void) {
    BikeRecord* bike = add_bike("cr125", 0, 512, 512);
    ticks(64);
    contacts(bike);
    return bike;
  }
  void contacts(BikeRecord* bike) {
    bike_collide_terrain(bike);
    dJointGroupEmpty(phys_contacts);
  }
  int32_t saved_rate;
};

}  // namespace

// Particles per call of the bike's emission with both tyres on the ground:
// the rate gives n per wheel (the hundredths a probability), each type at
// most n, its count's fraction a probability too.
TEST_F(RoostTest, CountFollowsRateAndTileTypes) {
  BikeRecord* bike = standing_bike();
  ASSERT_GT(bike->front_contact.depth, 0.0f);
  ASSERT_GT(bike->rear_contact.depth, 0.0f);
  struct Case {
    int32_t rate;
    float count;
    int second_type;   // a second normal type of count 1 on the tile
    double mean;       // particles per call, both wheels
    std::vector<int> values;
  };
  const Case cases[] = {
      {1000, 12, 0, 20, {20}},       // n = 10 caps a type of 12
      {1000, 3, 0, 6, {6}},
      {250, 12, 0, 5, {4, 6}},       // n = 2 or 3, 3 half the time
      {50, 12, 0, 1, {0, 2}},
      {0, 12, 0, 0, {0}},
      {1000, 0.25f, 0, 0.5, {0, 1, 2}},  // one per wheel a quarter of the time
      {100, 1, 1, 4, {4}},           // n = 1 for each of two types
      {100, 2.5f, 0, 2, {2}},        // never more than n
      {1000, 0, 0, 0, {0}},
      {1000, 1e30f, 0, 20, {20}},    // mend: capped before it becomes an integer
      {1000, -3, 0, 0, {0}},
  };
  const int calls = 2000;
  for (const Case& c : cases) {
    terrain->roost[0][0] = normal_type(c.count);
    terrain->roost[0][1] = c.second_type ? normal_type(1) : RoostType{};
    setting_roost_rate = c.rate;
    long total = 0;
    std::vector<int> seen;
    for (int i = 0; i < calls; i++) {
      particle_reset();
      bike_emit_roost(bike, 1);
      int n = particle_active_count();
      total += n;
      bool listed = false;
      for (int v : c.values) listed |= v == n;
      if (!listed) seen.push_back(n);
    }
    EXPECT_TRUE(seen.empty()) << "rate " << c.rate << " count " << c.count << ": " << (seen.empty() ? -1 : seen[0]);
    EXPECT_NEAR((double)total / calls, c.mean, 0.06 * c.mean + 0.01) << "rate " << c.rate << " count " << c.count;
  }
}

// A rear wheel spun up on loose dirt (the default slip threshold of 4 ft/s)
// throws back and up; the same wheel rolling at the bike's speed throws
// nothing.
TEST_F(RoostTest, SpinningRearWheelThrowsBackAndUp) {
  BikeRecord* bike = standing_bike();
  RoostType dirt = normal_type(12);
  dirt.slip_threshold = 4;
  dirt.randomize = 0;
  terrain->roost[0][0] = dirt;
  setting_roost_rate = 1000;
  float forward[3];
  ride_axis(bike->body[BODY_CHASSIS], 2, forward);
  v3_scale(forward, forward, -1);
  WheelContact* w = &bike->rear_contact;
  float axle[3];
  ride_vector(w->body, 1, 0, 0, axle);
  // Rolling forward turns the wheel about up x forward.
  float roll[3];
  const float up[3] = {0, 1, 0};
  v3_cross(roll, up, forward);
  const float sign = v3_dot(roll, axle) > 0 ? 1.0f : -1.0f;
  const float R = w->ring_radius + w->section_radius;
  struct Case {
    const char* what;
    float speed, spin;  // ft/s, rad/s
    int rear;
  };
  const Case cases[] = {{"spinning", 1, 60, 10}, {"rolling", 10, 10 / R, 0}};
  for (const Case& c : cases) {
    for (int b = 0; b < BIKE_BODIES; b++) {
      dBodySetLinearVel(bike->body[b], forward[0] * c.speed, forward[1] * c.speed, forward[2] * c.speed);
      dBodySetAngularVel(bike->body[b], 0, 0, 0);
    }
    dBodySetAngularVel(bike->body[BODY_FRONT_WHEEL], axle[0] * sign * c.speed / R, axle[1] * sign * c.speed / R,
                       axle[2] * sign * c.speed / R);
    dBodySetAngularVel(w->body, axle[0] * sign * c.spin, axle[1] * sign * c.spin, axle[2] * sign * c.spin);
    contacts(bike);
    ASSERT_GT(w->depth, 0.0f) << c.what;
    particle_reset();
    roost_emit_wheel(w, 1, 10, 6.2831855f);
    EXPECT_EQ(particle_active_count(), c.rear) << c.what;
    for (const RoostParticle* p = particle_active; p; p = p->next) {
      EXPECT_LT(v3_dot(p->velocity, forward), -5.0f) << c.what;
      EXPECT_GT(p->velocity[1], -1e-3f) << c.what;
    }
  }
}

TEST_F(RoostTest, NothingWithoutTypesContactOrSlip) {
  BikeRecord* bike = standing_bike();
  setting_roost_rate = 1000;
  struct Case {
    const char* what;
    int kind;
    float slip_threshold;
    float depth;  // given to both wheels
    int expected;
  };
  const Case cases[] = {
      {"throws", 1, 0, 0.05f, 20},
      {"no roost type", 0, 0, 0.05f, 0},
      {"not touching", 1, 0, 0, 0},
      {"below the slip threshold", 1, 1000, 0.05f, 0},
      {"a splash ignores the threshold", 2, 1000, 0.05f, 20},
  };
  for (const Case& c : cases) {
    terrain->roost[0][0] = normal_type(12);
    terrain->roost[0][0].kind = c.kind;
    terrain->roost[0][0].slip_threshold = c.slip_threshold;
    bike->front_contact.depth = bike->rear_contact.depth = c.depth;
    particle_reset();
    bike_emit_roost(bike, 1);
    EXPECT_EQ(particle_active_count(), c.expected) << c.what;
  }
  // The rear wheel on a dirt tile, the front on one without roost.
  terrain->roost[0][0] = RoostType{};
  terrain->roost[5][0] = normal_type(12);
  bike->front_contact.depth = bike->rear_contact.depth = 0.05f;
  bike->front_contact.point[0] -= 100;
  int32_t n = 1 << terrain->exponent;
  int32_t column = (int32_t)(bike->rear_contact.point[0] * 0.5f / terrain->spacing);
  int32_t row = (int32_t)(bike->rear_contact.point[2] * 0.5f / terrain->spacing);
  terrain->tilemap[row * n + column] = 5;
  particle_reset();
  bike_emit_roost(bike, 1);
  EXPECT_EQ(particle_active_count(), 10);
}

// The throw angle: sliding backward against the motion fans out by the
// wheel spin (the rear's spread of 2 pi does not cut it), anything else
// keeps within pi/64 of the contact point.
TEST_F(RoostTest, ThrowAngleBySpinAndSlide) {
  BikeRecord* bike = standing_bike();
  WheelContact* w = &bike->rear_contact;
  terrain->roost[0][0] = normal_type(200);
  terrain->roost[0][0].randomize = 0;
  float centre[3];
  ride_position(w->body, centre);
  auto widest = [&](float spread) {
    particle_reset();
    roost_emit_wheel(w, 1, 200, spread);
    // Angles about the axle, from the contact point to each emission point
    // (the particle's position: the wheel hardly moves in its first step).
    float axle[3], r[3];
    ride_vector(w->body, 1, 0, 0, axle);
    v3_sub(r, w->point, centre);
    v3_mad(r, r, axle, -v3_dot(r, axle));
    float most = 0;
    for (const RoostParticle* p = particle_active; p; p = p->next) {
      float s[3];
      v3_sub(s, p->position, centre);
      v3_mad(s, s, axle, -v3_dot(s, axle));
      float c = v3_dot(r, s) / (v3_len(r) * v3_len(s));
      most = std::fmax(most, std::acos(std::fmin(1.0f, c)));
    }
    return most;
  };
  // Rolling: the contact point moves with the bike.
  for (int b = 0; b < BIKE_BODIES; b++) dBodySetLinearVel(bike->body[b], 0, 0, 0);
  dBodySetAngularVel(w->body, 0, 0, 0);
  v3_set(w->point_velocity, 0, 0, 0);
  EXPECT_LE(widest(6.2831855f), 0.049087387f + 1e-4f);
  // Sliding backward with no spin: the slow angle, cut by the spread.
  for (int b = 0; b < BIKE_BODIES; b++) dBodySetLinearVel(bike->body[b], 0, 0, -1e-3);
  v3_set(w->point_velocity, 0, 0, 30);
  EXPECT_GT(widest(6.2831855f), 1.4f);
  EXPECT_LE(widest(0.3926991f), 0.3926991f + 1e-3f);
  // Mend: equal slow and fast spin speeds give a step, not 0 / 0.
  terrain->roost[0][0].slow_speed = terrain->roost[0][0].fast_speed = 0;
  particle_reset();
  roost_emit_wheel(w, 1, 50, 6.2831855f);
  ASSERT_EQ(particle_active_count(), 50);
  for (const RoostParticle* p = particle_active; p; p = p->next) {
    EXPECT_TRUE(v3_finite(p->position));
    EXPECT_TRUE(v3_finite(p->velocity));
  }
}

// Splash: up and to either side along the ground by the wheel's speed; a
// wheel standing still throws only its noise (mend: no 0 / 0 direction).
TEST_F(RoostTest, SplashSidesAndStandingStill) {
  BikeRecord* bike = standing_bike();
  WheelContact* w = &bike->front_contact;
  RoostType t = normal_type(8);
  t.kind = 2;
  t.randomize = 0;
  terrain->roost[0][0] = t;
  for (int b = 0; b < BIKE_BODIES; b++) dBodySetLinearVel(bike->body[b], 20, 0, 0);
  v3_set(w->normal, 0, 1, 0);
  particle_reset();
  roost_emit_wheel(w, 1, 8, 0.3926991f);
  ASSERT_EQ(particle_active_count(), 8);
  int left = 0, right = 0;
  for (const RoostParticle* p = particle_active; p; p = p->next) {
    EXPECT_GE(p->velocity[1], 0.0f);
    EXPECT_NEAR(p->velocity[0], 0.0f, 1e-4f);  // N x t is across the motion
    (p->velocity[2] > 0 ? left : right)++;
  }
  EXPECT_EQ(left, 4);
  EXPECT_EQ(right, 4);
  for (int b = 0; b < BIKE_BODIES; b++) dBodySetLinearVel(bike->body[b], 0, 0, 0);
  t.randomize = 10;
  terrain->roost[0][0] = t;
  particle_reset();
  roost_emit_wheel(w, 1, 8, 0.3926991f);
  ASSERT_EQ(particle_active_count(), 8);
  for (const RoostParticle* p = particle_active; p; p = p->next) {
    EXPECT_TRUE(v3_finite(p->velocity));
    EXPECT_TRUE(v3_finite(p->position));
  }
}

// One particle's flight against the closed form of the step: each tick the
// position moves by the old velocity, then the velocity loses h drag of
// itself and 32 h downward; its billboard follows, grows and fades.
TEST_F(RoostTest, FlightFollowsGravityAndDrag) {
  struct Case {
    float drag;
    float v0[3];
  };
  const Case cases[] = {{0.5f, {10, 20, -5}}, {0, {3, 40, 1}}, {4, {-30, 60, 12}}};
  for (const Case& c : cases) {
    particle_reset();
    RoostType t = normal_type(1);
    t.drag = c.drag;
    t.grow = 2;
    t.r = 10, t.g = 250, t.b = 128, t.a = 200;
    t.fade_r = -3, t.fade_g = 2, t.fade_b = 0, t.fade_a = -1;
    const float p0[3] = {500, 100, 500};
    ASSERT_EQ(particle_spawn(p0, c.v0, &t), 1);
    RoostParticle* p = particle_active;
    Billboard* b = billboard(p->billboard);
    EXPECT_EQ(b->texture, 7);
    EXPECT_EQ(b->size, 0.25f);
    const int N = 100;
    for (int i = 0; i < N; i++) particle_update();
    ASSERT_EQ(particle_active, p);
    double a = 1.0 - (double)H * c.drag;
    double an = std::pow(a, N);
    double sum = c.drag > 0 ? (1 - an) / (H * c.drag) : N;  // sum of a^k, k < N
    double g = 32.0 * H;
    double sum_v = c.drag > 0 ? (N - sum) / (H * c.drag) : N * (N - 1) / 2.0;  // sum of (1 - a^k) / (1 - a)
    for (int k = 0; k < 3; k++) {
      double v = an * c.v0[k] - (k == 1 ? g * (c.drag > 0 ? (1 - an) / (H * c.drag) : N) : 0);
      double x = p0[k] + H * (c.v0[k] * sum - (k == 1 ? g * sum_v : 0));
      EXPECT_NEAR(p->velocity[k], v, 1e-3 * (1 + std::fabs(v))) << "drag " << c.drag << " axis " << k;
      EXPECT_NEAR(p->position[k], x, 1e-3 * (1 + std::fabs(x))) << "drag " << c.drag << " axis " << k;
    }
    EXPECT_EQ(b->x, p->position[0]);
    EXPECT_EQ(b->y, p->position[1]);
    EXPECT_EQ(b->z, p->position[2]);
    EXPECT_NEAR(b->size, 0.25f + N * H * 2, 1e-4);
    // Colours saturate at both ends.
    EXPECT_EQ(b->colour[0], 0);
    EXPECT_EQ(b->colour[1], 255);
    EXPECT_EQ(b->colour[2], 128);
    EXPECT_EQ(b->colour[3], 100);
  }
}

TEST_F(RoostTest, RetiresBelowGroundOnlyWhenFallingAndFreesItsBillboard) {
  RoostType t = normal_type(1);
  t.drag = 0;
  const float below[3] = {300, GROUND - 1, 300};
  const float up[3] = {0, 8, 0};
  ASSERT_EQ(particle_spawn(below, up, &t), 1);
  RoostParticle* p = particle_active;
  particle_update();
  ASSERT_EQ(particle_active, p) << "a rising particle below the ground stays";
  EXPECT_LT(p->position[1], GROUND);
  // Up through the ground and back: above it after 27 to 38 ticks, below
  // and falling after 39.
  for (int i = 1; i < 38; i++) particle_update();
  ASSERT_EQ(particle_active, p);
  EXPECT_GT(p->position[1], GROUND);
  particle_update();
  EXPECT_EQ(particle_active, nullptr);
  EXPECT_LT(p->velocity[1], 0.0f);
  EXPECT_LT(p->position[1], GROUND);
  EXPECT_EQ(billboard(p->billboard)->texture, 0);
  // The freed node is the next one taken, with the same billboard.
  const float above[3] = {300, GROUND + 5, 300};
  const float down[3] = {1, -1, 0};
  ASSERT_EQ(particle_spawn(above, down, &t), 1);
  EXPECT_EQ(particle_active, p);
  EXPECT_EQ(billboard(p->billboard)->texture, 7);
  for (int i = 0; i < 1000 && particle_active; i++) particle_update();
  EXPECT_EQ(particle_active, nullptr);
  EXPECT_LT(p->position[1], GROUND);
  EXPECT_GT(p->position[1], GROUND - 0.5f);
}

TEST_F(RoostTest, PoolHoldsTwoThousandAndTouchesOnlyTheParticleBillboards) {
  RoostType t = normal_type(1);
  const float p[3] = {100, 50, 100};
  const float v[3] = {0, 0, 0};
  for (int i = 0; i < PARTICLE_POOL; i++) ASSERT_EQ(particle_spawn(p, v, &t), 1) << i;
  EXPECT_EQ(particle_spawn(p, v, &t), 0);
  EXPECT_EQ(particle_active_count(), PARTICLE_POOL);
  // Emission carries on with the pool used up.
  BikeRecord* bike = standing_bike();
  terrain->roost[0][0] = normal_type(12);
  setting_roost_rate = 1000;
  bike_emit_roost(bike, 1);
  EXPECT_EQ(particle_active_count(), PARTICLE_POOL);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(billboard(PARTICLE_BILLBOARDS + i)->texture, 99);
    EXPECT_EQ(billboard(PARTICLE_BILLBOARDS + i)->size, 1.0f);
  }
  // The reset hides every particle billboard and frees every node in order.
  particle_reset();
  EXPECT_EQ(particle_active, nullptr);
  int i = 0;
  for (const RoostParticle* n = particle_free; n; n = n->next, i++) ASSERT_EQ(n, &particle_nodes[i]);
  EXPECT_EQ(i, PARTICLE_POOL);
  for (int k = 0; k < PARTICLE_BILLBOARDS; k++) ASSERT_EQ(billboard(k)->texture, 0) << k;
  EXPECT_EQ(billboard(PARTICLE_BILLBOARDS)->texture, 99);
}

TEST_F(RoostTest, FewerBillboardsThanNodesStillFly) {
  grow_free(&track.billboards);
  grow_init(&track.billboards, sizeof(Billboard));
  Billboard b = {};
  for (int i = 0; i < 3; i++) grow_append(&track.billboards, &b);
  particle_reset();
  RoostType t = normal_type(1);
  const float p[3] = {100, 50, 100};
  const float v[3] = {5, 0, 0};
  for (int i = 0; i < 10; i++) ASSERT_EQ(particle_spawn(p, v, &t), 1);
  particle_update();
  EXPECT_EQ(particle_active_count(), 10);
  EXPECT_EQ(particle_nodes[9].position[0], 100 + 5 * H);
  EXPECT_EQ(billboard(2)->texture, 7);
}

// Mend: a particle that is not a number would never land and hold its node.
TEST_F(RoostTest, NotANumberRetiresAtOnce) {
  RoostType t = normal_type(1);
  const float p[3] = {100, 50, 100};
  const float bad[3] = {NAN, 0, 0};
  const float fine[3] = {0, 1, 0};
  ASSERT_EQ(particle_spawn(p, bad, &t), 1);
  ASSERT_EQ(particle_spawn(p, fine, &t), 1);
  particle_update();
  EXPECT_EQ(particle_active_count(), 1);
  EXPECT_EQ(billboard(0)->texture, 0);
  EXPECT_EQ(billboard(1)->texture, 7);
}

// A bike moved by frames finds its tyre contacts itself, with the wheel's
// velocity there; none found leaves no depth.
TEST_F(RoostTest, NotSimulatedFindsTheContactAfresh) {
  BikeRecord* bike = standing_bike();
  terrain->roost[0][0] = normal_type(12);
  setting_roost_rate = 1000;
  WheelContact* w = &bike->rear_contact;
  w->depth = 0;
  v3_set(w->point, 0, 0, 0);
  dBodySetLinearVel(w->body, 3, 0, 0);
  dBodySetAngularVel(w->body, 0, 0, 0);
  bike_emit_roost(bike, 0);
  EXPECT_GT(w->depth, 0.0f);
  EXPECT_NEAR(w->point[1], GROUND, 0.25f);
  EXPECT_NEAR(w->point_velocity[0], 3.0f, 1e-3f);
  EXPECT_EQ(particle_active_count(), 20);
  bike_translate_bodies(bike, 0, 5, 0);
  particle_reset();
  bike_emit_roost(bike, 0);
  EXPECT_EQ(w->depth, 0.0f);
  EXPECT_EQ(particle_active_count(), 0);
}

namespace {

struct RunBytes {
  std::vector<uint8_t> particles, billboards, heights;
};

}  // namespace

// The same race twice from the same seed: the same dirt and the same ruts,
// byte for byte.
TEST_F(RoostTest, RepeatsByteForByte) {
  const float saved_erode = setting_erode;
  auto run = [&]() {
    for (int s = 0; s < RIDER_SLOTS; s++) {
      bike_free(rider_slots.bike[s]);
      rider_slots.bike[s] = nullptr;
    }
    dJointGroupEmpty(phys_contacts);
    for (int i = 0; i < terrain->side * terrain->side; i++) terrain->heights[i] = GROUND;
    terrain->roost[0][0] = normal_type(12);
    terrain->roost[0][1] = normal_type(3);
    terrain->roost[0][1].kind = 2;
    const float erosion[8] = {1, 0, 100, 2, 4, 0.25f, 2, 6};
    std::memcpy(terrain->erosion[0], erosion, sizeof erosion);
    track.layout.tick_counter = 0;
    setting_roost_rate = 250;
    setting_erode = 20;
    rng_seed(99);
    particle_reset();
    BikeRecord* bike = add_bike("cr125", 0, 500, 500);
    game_setup(bike);
    for (int t = 0; t < 400; t++) {
      bike_set_throttle(bike, t < 40 ? 0.0f : 1.0f);
      race_tick();
    }
    RunBytes r;
    const uint8_t* n = (const uint8_t*)particle_nodes;
    r.particles.assign(n, n + sizeof particle_nodes);
    const uint8_t* b = (const uint8_t*)track.billboards.data;
    r.billboards.assign(b, b + (size_t)track.billboards.count * sizeof(Billboard));
    const uint8_t* h = (const uint8_t*)terrain->heights;
    r.heights.assign(h, h + (size_t)terrain->side * terrain->side * sizeof(float));
    return r;
  };
  const int32_t revision = terrain->revision;
  RunBytes first = run();
  EXPECT_GT(particle_active_count(), 100);
  EXPECT_GT(terrain->revision, revision) << "no rut was dug";
  RunBytes second = run();
  setting_erode = saved_erode;
  EXPECT_TRUE(first.particles == second.particles);
  EXPECT_TRUE(first.billboards == second.billboards);
  EXPECT_TRUE(first.heights == second.heights);
}
