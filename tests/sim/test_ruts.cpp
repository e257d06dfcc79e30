// Ruts: what a wheel contact puts into the ring, how a record left 10 ft
// behind lowers the ground and heaps the soil, the relighting of the dug
// region, the race tick's erosion switch, and the mends: no NaN from equal
// fade-in speeds or equal force limits.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "ride_fixture.h"
#include "sim/ride_local.h"
#include "sim/roost.h"
#include "sim/ruts.h"

namespace {

// erode_depth, lower, upper, displacement, radius, max slope, off speed, on speed
const float EROSION[8] = {1, 50, 150, 2, 4, 0.25f, 10, 15};

class RutTest : public RideTest {
 protected:
  void SetUp() override {
    RideTest::SetUp();
    saved_erode = setting_erode;
    for (int i = 0; i < TILE_MAX; i++) std::memcpy(terrain->erosion[i], EROSION, sizeof EROSION);
    bike = add_bike("cr125", 0, 512, 512);
    bike->front_contact.depth = bike->rear_contact.depth = 0;
    bike->rut_head = bike->rut_tail = 0;
  }
  void TearDown() override {
    setting_erode = saved_erode;
    if (fine) {
      track.terrain = terrain;
      free(fine->lightmap);
      free(fine->chunk_dirty_bits);
      test_terrain_free(fine);
    }
    track.lighting = Lighting{};
    RideTest::TearDown();
  }
  // The wheel's body moving at speed along x, pushed by force on the ground.
  WheelContact* wheel(float speed, float fx, float fz, float depth = 0.05f) {
    WheelContact* w = &bike->rear_contact;
    dBodySetLinearVel(w->body, speed, 0, 0);
    v3_set(w->point, 300, GROUND, 400);
    w->depth = depth;
    w->feedback.f1[0] = fx;
    w->feedback.f1[1] = 900;  // the weight on the tyre never counts
    w->feedback.f1[2] = fz;
    return w;
  }
  int32_t records(void) const { return (bike->rut_tail - bike->rut_head + RUT_RING) % RUT_RING; }
  // A flat terrain of 1 ft samples with a light map, so that single
  // samples show the dig; the bike stays on the coarse one.
  Terrain* fine_terrain(void) {
    fine = test_terrain_create(6, 1.0f, [](float, float) { return GROUND; });
    for (int i = 0; i < TILE_MAX; i++) std::memcpy(fine->erosion[i], EROSION, sizeof EROSION);
    fine->lightmap = (uint8_t*)calloc((size_t)fine->side * fine->side * 3, 1);
    fine->render_method = 2;
    fine->lightmap_chunks = 1;
    fine->chunk_dirty_bits = (uint8_t*)calloc(1, 1);
    fine->revision = 1;
    track.lighting.ambient[0] = track.lighting.ambient[1] = track.lighting.ambient[2] = 1.0f;
    track.terrain = fine;
    return fine;
  }
  void put_record(float x, float z, float fx, float fz) {
    bike->rut_ring[bike->rut_tail] = RutRecord{x, z, fx, fz};
    bike->rut_tail = (bike->rut_tail + 1) % RUT_RING;
  }
  // Moves the whole bike so that its chassis stands at (x, z).
  void chassis_to(float x, float z) {
    const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
    bike_translate_bodies(bike, x - (float)p[0], 0, z - (float)p[2]);
  }
  BikeRecord* bike = nullptr;
  Terrain* fine = nullptr;
  float saved_erode;
};

float smooth(float d, float radius) {
  float t = d / radius;
  return d <= radius ? 1 - 3 * t * t + 2 * t * t * t : 0;
}

}  // namespace

TEST_F(RutTest, WhatAContactRecords) {
  struct Case {
    const char* what;
    float lower, speed, fx, fz, depth;
    bool kept;
    float scale;  // of the force, when kept
  };
  const Case cases[] = {
      {"fast and pushing", 50, 20, 300, -40, 0.05f, true, 1},
      {"fading in", 50, 12.5f, 300, 0, 0.05f, true, 0.5f},
      {"below the off speed", 50, 5, 300, 0, 0.05f, false, 0},
      {"push at the lower force", 50, 20, 50, 0, 0.05f, false, 0},
      {"not touching", 50, 20, 300, 0, 0, false, 0},
      {"no lower force, above 1/32 lbf", 0, 20, 0.0315f, 0, 0.05f, true, 1},
      {"no lower force, 1/32 lbf", 0, 20, 0.03125f, 0, 0.05f, false, 0},
  };
  for (const Case& c : cases) {
    bike->rut_head = bike->rut_tail = 0;
    terrain->erosion[0][ERODE_LOWER] = c.lower;
    rut_record(bike, wheel(c.speed, c.fx, c.fz, c.depth));
    EXPECT_EQ(records(), c.kept ? 1 : 0) << c.what;
    if (!c.kept) continue;
    const RutRecord& r = bike->rut_ring[0];
    EXPECT_EQ(r.x, 300.0f) << c.what;
    EXPECT_EQ(r.z, 400.0f) << c.what;
    EXPECT_FLOAT_EQ(r.fx, c.fx * c.scale) << c.what;
    EXPECT_FLOAT_EQ(r.fz, c.fz * c.scale) << c.what;
  }
}

TEST_F(RutTest, RingHoldsAtMost1023) {
  for (int i = 0; i < 1100; i++) rut_record(bike, wheel(20, 300, 0));
  EXPECT_EQ(records(), RUT_RING - 1);
  EXPECT_EQ(bike->rut_head, 0);
  EXPECT_EQ(bike->rut_tail, RUT_RING - 1);
}

// One record 20 ft behind: the rut sinks by the smooth bump of depth
// erode x 2^-11 x erode_depth, the heap 2 ft back against the push rises by
// as much, and the region is relit and marked for the ground textures.
TEST_F(RutTest, DigsBehindTheBikeByTheAmount) {
  setting_erode = 16;
  const float a = 16 * 0.00048828125f;  // erode_depth 1
  Terrain* t = fine_terrain();
  chassis_to(10, 10);
  put_record(40, 40, 300, 0);  // dig 1, move 2: heap at (38, 40)
  const int32_t revision = t->revision;
  bike_update_ruts(bike);
  EXPECT_EQ(records(), 0);
  EXPECT_EQ(t->revision, revision + 2);  // one bump down, one up
  EXPECT_EQ(t->modified, 1);
  EXPECT_NE(t->chunk_dirty_bits[0], 0);
  for (int z = 34; z <= 46; z++)
    for (int x = 32; x <= 46; x++) {
      float rut = std::hypot((float)x - 40, (float)z - 40), heap = std::hypot((float)x - 38, (float)z - 40);
      float expected = GROUND - a * smooth(rut, 4) + a * smooth(heap, 4);
      EXPECT_NEAR(t->heights[z * t->side + x], expected, 3e-6f) << x << " " << z;
    }
  EXPECT_NEAR(t->heights[40 * t->side + 40], GROUND - a + a * 0.5f, 3e-6f);
  // Relit around the dig, untouched far off.
  EXPECT_NE(t->lightmap[3 * (40 * t->side + 40)], 0);
  EXPECT_EQ(t->lightmap[3 * (10 * t->side + 10)], 0);
}

TEST_F(RutTest, AppliesOnlyRecordsLeftBehindFourATick) {
  setting_erode = 16;
  Terrain* t = fine_terrain();
  chassis_to(10, 10);
  for (int i = 0; i < 6; i++) put_record(40, 40, 300, 0);
  put_record(12, 12, 300, 0);  // under the bike: waits
  put_record(60, 60, 300, 0);
  const int32_t revision = t->revision;
  bike_update_ruts(bike);
  EXPECT_EQ(records(), 4);
  EXPECT_EQ(t->revision, revision + 8);
  bike_update_ruts(bike);
  EXPECT_EQ(records(), 2);  // stopped at the record within 10 ft
  EXPECT_EQ(t->revision, revision + 12);
  bike_update_ruts(bike);
  EXPECT_EQ(records(), 2);
  chassis_to(40, 10);
  bike_update_ruts(bike);
  EXPECT_EQ(records(), 0);
}

TEST_F(RutTest, SteepHeapIsUsedUpWithoutDigging) {
  setting_erode = 16;
  Terrain* t = fine_terrain();
  // Ground rising 1 ft per ft toward lower x, where the heap would go.
  for (int z = 0; z < t->side; z++)
    for (int x = 0; x < t->side; x++) t->heights[z * t->side + x] = GROUND + 64 - (float)x;
  std::vector<float> before(t->heights, t->heights + t->side * t->side);
  chassis_to(10, 10);
  put_record(40, 40, 300, 0);
  const int32_t revision = t->revision;
  bike_update_ruts(bike);
  EXPECT_EQ(records(), 0);
  EXPECT_EQ(t->revision, revision);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), t->heights));
}

// Mends: limits that meet make a step instead of 0 / 0.
TEST_F(RutTest, EqualLimitsStepInsteadOfNaN) {
  terrain->erosion[0][ERODE_OFF_SPEED] = terrain->erosion[0][ERODE_ON_SPEED] = 10;
  rut_record(bike, wheel(10, 300, 0));
  ASSERT_EQ(records(), 1);
  EXPECT_EQ(bike->rut_ring[0].fx, 300.0f);
  bike->rut_head = bike->rut_tail = 0;
  rut_record(bike, wheel(9.9f, 300, 0));
  EXPECT_EQ(records(), 0);

  setting_erode = 16;
  bike->rear_contact.depth = 0;
  Terrain* t = fine_terrain();
  t->erosion[0][ERODE_LOWER] = t->erosion[0][ERODE_UPPER] = 100;
  chassis_to(10, 10);
  bike->rut_head = bike->rut_tail = 0;
  put_record(40, 40, 300, 0);
  bike_update_ruts(bike);
  for (int i = 0; i < t->side * t->side; i++) ASSERT_TRUE(std::isfinite(t->heights[i])) << i;
  EXPECT_LT(t->heights[40 * t->side + 40], GROUND);
}

// Through the race tick: a bike riding on soft ground digs once erosion is
// on, and leaves the ground and its ring alone with erosion 0.
TEST_F(RutTest, RaceTickDigsOnlyWithErosionOn) {
  const float soft[8] = {1, 0, 100, 2, 4, 0.25f, 2, 6};
  for (int i = 0; i < TILE_MAX; i++) std::memcpy(terrain->erosion[i], soft, sizeof soft);
  for (float erode : {0.0f, 20.0f}) {
    bike_free(bike);
    rider_slots.bike[0] = nullptr;
    dJointGroupEmpty(phys_contacts);
    for (int i = 0; i < terrain->side * terrain->side; i++) terrain->heights[i] = GROUND;
    bike = add_bike("cr125", 0, 512, 512);
    game_setup(bike);
    setting_erode = erode;
    const int32_t revision = terrain->revision;
    for (int i = 0; i < 400; i++) {
      bike_set_throttle(bike, i < 40 ? 0.0f : 1.0f);
      race_tick();
    }
    float lowest = GROUND;
    for (int i = 0; i < terrain->side * terrain->side; i++) lowest = std::fmin(lowest, terrain->heights[i]);
    if (erode == 0) {
      EXPECT_EQ(terrain->revision, revision);
      EXPECT_EQ(lowest, GROUND);
      EXPECT_EQ(bike->rut_tail, 0);
    } else {
      EXPECT_GT(terrain->revision, revision);
      EXPECT_LT(lowest, GROUND);
    }
  }
}
