/*
 * Tests the contact code from its small helpers up to whole shapes. The first tests cover pure
 * calculations: solver parameters from stiffness and damping, friction and rolling resistance by
 * ground tile, and the repair of normals. The later ones place bodies in an ODE world and let
 * spheres, sphere sets and wheels touch the ground or each other. They then read the reported
 * depth, normal and point, and count the joints or read the forces left on the bodies. No test
 * body steps the world, so joints and forces are still there to be read after a call.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "shell/shell.h"
#include "sim/col.h"
#include "sim/sim_local.h"
#include "sim_test_world.h"

TEST(SoftParams, ConvertStiffnessAndDamping) {
  // A wheel at half its section radius: m = 0.5, k = 4000, c = 487.5.
  float m = 0.5f, m3 = m * m * m, erp, cfm;
  // The tick is 1/128 s, so stiffness adds 4000 / 128 = 31.25 to the damping of 487.5. The sum,
  // 518.75, divides both results: cfm is 1 over it and erp is the stiffness share.
  col_soft_params(24000.0f * m3 + 1000.0f, 2300.0f * m3 + 200.0f, &erp, &cfm);
  EXPECT_FLOAT_EQ(cfm, 1.0f / 518.75f);
  EXPECT_FLOAT_EQ(erp, 31.25f / 518.75f);
  col_soft_params(2500.0f, 250.0f, &erp, &cfm);
  EXPECT_FLOAT_EQ(cfm, 1.0f / (2500.0f / 128.0f + 250.0f));
}

class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t = test_terrain_create(3, 2.0f, [](float, float) { return 0.0f; });
    // Tile 1: two friction points and two rolling-resistance points.
    t->friction_key[1][0] = 10; t->friction[1][0] = 1.0f;
    // The keys are speeds and the values belong to those speeds; between two keys the lookup
    // blends.
    t->friction_key[1][1] = 20; t->friction[1][1] = 0.5f;
    t->roll_resist_key[1][0] = 10; t->roll_resist[1][0][0] = 2; t->roll_resist[1][0][1] = 4;
    t->roll_resist_key[1][1] = 20; t->roll_resist[1][1][0] = 6; t->roll_resist[1][1][1] = 12;
    // Tile 2: a first key of 0 means one constant value.
    t->friction_key[2][0] = 0; t->friction[2][0] = 0.8f;
    // This second point is a decoy: a lookup that ignored the zero first key would return 0.1 at
    // high speed instead of 0.8.
    t->friction_key[2][1] = 5; t->friction[2][1] = 0.1f;
    t->roll_resist_key[2][0] = 0; t->roll_resist[2][0][0] = 3; t->roll_resist[2][0][1] = 9;
    // Tile 3 holds every eight points.
    for (int i = 0; i < 8; i++) {
      // Keys run from 1 to 8 and friction falls from 1.0 to 0.3. No slot is left unused to mark an
      // end, so the lookup must stop at the array bound.
      t->friction_key[3][i] = 1.0f + i;
      t->friction[3][i] = 1.0f - 0.1f * i;
    }
    int n = 1 << t->exponent;
    // The tiles sit in three corners. x runs fastest in the map, so n - 1 is the far x edge at the
    // lowest z, and n * n - 1 is the far corner.
    t->tilemap[0] = 1;
    t->tilemap[n - 1] = 2;
    t->tilemap[n * n - 1] = 3;
  }
  void TearDown() override { test_terrain_free(t); }
  Terrain* t;
};

// The blend is linear in squared speed, not in speed. For tile 1, 250 lies halfway between 100 and
// 400 and gives 0.75. For tile 3, 6.25 is 0.45 of the way from 4 to 9, giving 0.855. Below the
// first key and above the last, the end value holds.
TEST_F(SurfaceTest, FrictionByTileAndSquaredSpeed) {
  struct Case {
    int tile;
    float speed;
    float friction;
  } cases[] = {
      {1, 5, 1.0f}, {1, 10, 1.0f}, {1, std::sqrt(250.0f), 0.75f}, {1, 20, 0.5f}, {1, 99, 0.5f},
      {2, 0, 0.8f}, {2, 50, 0.8f}, {3, 0.5f, 1.0f}, {3, 100, 0.3f},
      {3, 2.5f, 0.9f - 0.1f * (6.25f - 4.0f) / (9.0f - 4.0f)},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(col_tile_friction(t, c.tile, c.speed * c.speed), c.friction, 1e-5f) << c.tile << " " << c.speed;
}

// Speed 15 is halfway between keys 10 and 20, so the pair is (4, 8), midway between (2, 4) and (6,
// 12). Outside the keys the end pair holds.
TEST_F(SurfaceTest, RollingResistanceIsLinearInSpeed) {
  float a, b;
  col_tile_roll_resist(t, 1, 15, &a, &b);
  EXPECT_FLOAT_EQ(a, 4.0f);
  EXPECT_FLOAT_EQ(b, 8.0f);
  col_tile_roll_resist(t, 1, 3, &a, &b);
  EXPECT_FLOAT_EQ(a, 2.0f);
  col_tile_roll_resist(t, 1, 300, &a, &b);
  EXPECT_FLOAT_EQ(b, 12.0f);
  col_tile_roll_resist(t, 2, 300, &a, &b);
  EXPECT_FLOAT_EQ(a, 3.0f);
  EXPECT_FLOAT_EQ(b, 9.0f);
}

TEST_F(SurfaceTest, TileUnderAPointClampsToTheBorder) {
  int n = 1 << t->exponent;
  float far = 2.0f * t->spacing * n + 50.0f;
  EXPECT_EQ(col_tile_at(t, 0.5f, 0.5f), 1);
  EXPECT_EQ(col_tile_at(t, -40.0f, -3.0f), 1);
  EXPECT_EQ(col_tile_at(t, far, -3.0f), 2);
  EXPECT_EQ(col_tile_at(t, far, far), 3);
  // Converting NaN or infinity to an integer is undefined in C++, so these inputs have to be
  // caught before the conversion. NaN lands on the first tile and positive infinity on the last.
  EXPECT_EQ(col_tile_at(t, NAN, NAN), 1);
  EXPECT_EQ(col_tile_at(t, INFINITY, INFINITY), 3);
}

// A downward part is dropped and the rest scaled to length 1, so (0.6, -0.8, 0) becomes (1, 0, 0).
// If almost nothing horizontal remains, as with 0.01, the result is straight up. An upward normal
// is only brought to unit length.
TEST(NormalCorrection, NeverPointsDown) {
  float a[3] = {0.6f, -0.8f, 0.0f};
  col_correct_normal(a);
  EXPECT_FLOAT_EQ(a[0], 1.0f);
  EXPECT_FLOAT_EQ(a[1], 0.0f);
  float b[3] = {0.01f, -1.0f, 0.0f};
  col_correct_normal(b);
  EXPECT_FLOAT_EQ(b[1], 1.0f);
  float c[3] = {0.0f, 2.0f, 0.0f};
  col_correct_normal(c);
  EXPECT_FLOAT_EQ(c[1], 1.0f);
}

class ContactTest : public PhysicsTest {
 protected:
  dBodyID body_at(float x, float y, float z) {
    dBodyID b = dBodyCreate(phys_world);
    dMass m;
    // The radius of 0.5 shapes only the inertia; the spheres used for contact are given
    // separately.
    dMassSetSphereTotal(&m, 1.0, 0.5);
    dBodySetMass(b, &m);
    dBodySetPosition(b, x, y, z);
    return b;
  }
};

// The mode argument decides what an overlap does: -1 fills the report, 0 adds a contact joint and
// 1 applies forces directly. The return value tells of the overlap even when no body is given.
TEST_F(ContactTest, SpherePairs) {
  Sphere a = {{0, 0, 0}, 1, 0.7f, 25000, 2500}, b = {{1.5f, 0, 0}, 1, 0.4f, 800, 80};
  ContactReport rep;
  rep.depth = 42.0f;
  EXPECT_EQ(col_sphere_pair(&a, nullptr, &b, nullptr, -1, &rep), 1);  // no bodies: no report
  EXPECT_EQ(rep.depth, 42.0f);
  dBodyID body = body_at(1.5f, 0, 0);
  EXPECT_EQ(col_sphere_pair(&a, nullptr, &b, body, -1, &rep), 1);
  // The centres are 1.5 apart and the radii add up to 2, so the depth is 0.5. The normal points
  // from the first sphere to the second, and the point is the middle of the overlap from 0.5 to
  // 1.0.
  EXPECT_FLOAT_EQ(rep.depth, 0.5f);
  EXPECT_FLOAT_EQ(rep.normal[0], 1.0f);
  EXPECT_FLOAT_EQ(rep.point[0], 0.75f);
  EXPECT_FLOAT_EQ(rep.velocity[0], 0.0f);
  EXPECT_EQ(dBodyGetNumJoints(body), 0);
  // Joint mode attaches a contact; touching spheres do not overlap.
  EXPECT_EQ(col_sphere_pair(&a, nullptr, &b, body, 0, nullptr), 1);
  EXPECT_EQ(dBodyGetNumJoints(body), 1);
  b.centre[0] = 2.0f;
  EXPECT_EQ(col_sphere_pair(&a, nullptr, &b, body, 0, nullptr), 0);
}

// The depth is 2 - 0.2 = 1.8, so even half the given stiffness would push with 22500, far above
// the limit of 1000. The bodies get equal and opposite forces, and no joint is made.
TEST_F(ContactTest, PenaltyForceIsClamped) {
  Sphere a = {{0, 0, 0}, 1, 1, 25000, 2500}, b = {{0.2f, 0, 0}, 1, 1, 25000, 2500};
  dBodyID ba = body_at(0, 0, 0), bb = body_at(0.2f, 0, 0);
  EXPECT_EQ(col_sphere_pair(&a, ba, &b, bb, 1, nullptr), 1);
  EXPECT_NEAR(dBodyGetForce(bb)[0], 1000.0, 1e-3);
  EXPECT_NEAR(dBodyGetForce(ba)[0], -1000.0, 1e-3);
  EXPECT_EQ(dBodyGetNumJoints(ba), 0);
}

TEST_F(ContactTest, SphereSetOnFlatGroundMakesOneJointPerSphere) {
  const char text[] = "3\n0 0 0 0.5 0.9 1 1\n1 0 0 0.5 0.9 1 1\n0 5 0 0.5 0.9 1 1\n";
  SphereSet* cached = shape_parse("@t.shp", text, (int32_t)sizeof text - 1);
  ASSERT_NE(cached, nullptr);
  SphereSet* set = (SphereSet*)malloc(sizeof(SphereSet) + 3 * sizeof(Sphere) + 8);
  std::memcpy(set, cached, sizeof(SphereSet) + 3 * sizeof(Sphere) + 7);
  // A set is one block with its spheres behind the header, so after memcpy this pointer still
  // leads into the original. The test writes world positions into the spheres, while source_set
  // supplies the local centres and must outlive the copy.
  set->spheres = (Sphere*)(set + 1);
  set->source_set = cached;
  dBodyID body = body_at(10, 0.4f, 10);
  // The rotation is a packed 3 by 3 matrix of nine values, unlike ODE's dMatrix3, which pads each
  // row to four.
  float pos[3] = {10, 0.4f, 10}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The result says whether anything touched, not how many spheres did: two touch here, each 0.1
  // deep.
  EXPECT_EQ(col_sphereset_terrain(set, body, pos, rot, terrain), 1);
  EXPECT_EQ(dBodyGetNumJoints(body), 2);  // the sphere 5 ft up touches nothing
  EXPECT_FLOAT_EQ(set->spheres[1].centre[0], 11.0f);
  // A set out of reach of another keeps the world positions of its last test.
  float far[3] = {100, 0, 100};
  EXPECT_EQ(col_sphereset_pair(set, body, far, rot, set, body, pos, rot, -1), 0);
  EXPECT_FLOAT_EQ(set->spheres[1].centre[0], 11.0f);
  free(set);
  free(cached);
}

TEST_F(ContactTest, NonFiniteContactsNeverReachTheSolver) {
  dBodyID body = body_at(10, 0.2f, 10);
  dContact c;
  std::memset(&c, 0, sizeof c);
  c.surface.mode = CONTACT_MODE_SOFT;
  c.geom.normal[1] = 1;
  c.geom.depth = NAN;
  EXPECT_EQ(col_contact_joint(&c, body, nullptr, nullptr), 0);
  c.geom.depth = 0.1;
  // Depth is valid again, so this refusal is due to the friction alone. ODE itself accepts
  // infinite mu as unlimited friction, but this function does not.
  c.surface.mu = INFINITY;
  EXPECT_EQ(col_contact_joint(&c, body, nullptr, nullptr), 0);
  c.surface.mu = 1;
  EXPECT_EQ(col_contact_joint(&c, body, nullptr, nullptr), 1);
  // A wheel whose body went NaN finds no cells and makes no joint.
  WheelContact w = {};
  w.body = body_at(NAN, NAN, NAN);
  w.axle[0] = 1;
  w.ring_radius = 0.75f;
  w.section_radius = 1.0f / 3.0f;
  // A stale depth is planted to show that a miss resets it to 0.
  w.depth = 0.5f;
  EXPECT_EQ(col_wheel_terrain_contact(terrain, &w, 1.0f), 0);
  EXPECT_EQ(w.depth, 0.0f);
  EXPECT_EQ(dBodyGetNumJoints(w.body), 0);
  float centre[3] = {NAN, 0, 0}, p[3], n[3], d;
  EXPECT_EQ(col_sphere_terrain_find(terrain, centre, 1.0f, p, n, &d), 0);
}

TEST_F(ContactTest, WheelOnFlatGround) {
  WheelContact w = {};
  w.body = body_at(20, 0.75f + 1.0f / 3.0f - 0.1f, 20);
  w.axle[0] = 1;
  w.ring_radius = 0.75f;
  w.section_radius = 1.0f / 3.0f;
  ASSERT_EQ(col_wheel_terrain_contact(terrain, &w, 1.0f), 1);
  EXPECT_NEAR(w.depth, 0.1f, 1e-5f);
  EXPECT_NEAR(w.normal[1], 1.0f, 1e-6f);
  EXPECT_NEAR(w.point[0], 20.0f, 1e-5f);
  EXPECT_NEAR(w.point[1], -0.1f, 1e-5f);
  EXPECT_NEAR(w.point[2], 20.0f, 1e-5f);
  EXPECT_EQ(dBodyGetNumJoints(w.body), 1);
  // At rest no rolling-resistance force.
  EXPECT_EQ(dBodyGetForce(w.body)[0], 0.0);
  // Lifted clear: depth 0, the last contact's point stays.
  dBodySetPosition(w.body, 20, 5, 20);
  EXPECT_EQ(col_wheel_terrain_contact(terrain, &w, 1.0f), 0);
  // Because the old point survives a miss, depth has to be checked before point or normal is used.
  EXPECT_EQ(w.depth, 0.0f);
  EXPECT_NEAR(w.point[1], -0.1f, 1e-5f);
  // A wheel on the first-found search gives the same face contact.
  dBodySetPosition(w.body, 20, 1.0f, 20);
  float p[3], n[3], d;
  ASSERT_EQ(col_wheel_terrain_first(terrain, &w, p, n, &d), 1);
  EXPECT_NEAR(d, 0.75f + 1.0f / 3.0f - 1.0f, 1e-5f);
}

TEST_F(ContactTest, SetAgainstWheelKeepsTheGroundContact) {
  WheelContact w = {};
  w.body = body_at(20, 0.75f + 1.0f / 3.0f - 0.1f, 20);
  w.axle[0] = 1;
  w.ring_radius = 0.75f;
  w.section_radius = 1.0f / 3.0f;
  ASSERT_EQ(col_wheel_terrain_contact(terrain, &w, 1.0f), 1);
  const char text[] = "1 0 0 0 0.3 0.5 800 80";
  SphereSet* cached = shape_parse("@s.shp", text, (int32_t)sizeof text - 1);
  // With a single sphere, a local struct and sphere can replace the allocated block. The working
  // positions then go to the local sphere and leave the parsed set as it was.
  SphereSet copy = *cached;
  Sphere sphere = cached->spheres[0];
  copy.spheres = &sphere;
  copy.source_set = cached;
  dBodyID other = body_at(20, 1.9f, 20);
  // The top of the ring is at 1.7333, so the sphere centre is 0.1667 above it. The radii add up to
  // 0.6333, which gives a clear overlap.
  float pos[3] = {20, 1.9f, 20}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(col_sphereset_wheel(&copy, other, pos, rot, &w, 0), 1);
  EXPECT_NEAR(w.depth, 0.1f, 1e-5f);  // still the ground contact
  // With no ground contact the wheel's record shows the bike contact.
  w.depth = 0.0f;
  EXPECT_EQ(col_sphereset_wheel(&copy, other, pos, rot, &w, -1), 1);
  EXPECT_GT(w.depth, 0.0f);
  EXPECT_NEAR(w.normal[1], 1.0f, 1e-5f);
  // A sphere on the axle pairs with the ring's fallback point straight above.
  const char big_text[] = "1 0 0 0 0.5 0.5 800 80";
  SphereSet* big = shape_parse("@b.shp", big_text, (int32_t)sizeof big_text - 1);
  SphereSet big_copy = *big;
  Sphere big_sphere = big->spheres[0];
  big_copy.spheres = &big_sphere;
  big_copy.source_set = big;
  const dReal* wc = dBodyGetPosition(w.body);
  // A centre on the axle is equally far from the whole ring, so there is no nearest point. The
  // distance to the ring is sqrt(0.04 + 0.5625) = 0.776, which the radii 0.5 + 0.3333 still cover;
  // the 0.3 sphere would not reach.
  float on_axle[3] = {(float)wc[0] + 0.2f, (float)wc[1], (float)wc[2]};
  // Without this reset the contact from the call before would be kept, and the normal would still
  // point up.
  w.depth = 0.0f;
  EXPECT_EQ(col_sphereset_wheel(&big_copy, other, on_axle, rot, &w, -1), 1);
  EXPECT_NEAR(w.normal[1], -0.75f / std::sqrt(0.04f + 0.5625f), 1e-4f);
  free(big);
  free(cached);
}

// The depth is divided by the section radius and capped at 1 to give m. Stiffness is 24000 m³ +
// 1000 and damping 2300 m³ + 200: at m = 0.3 the cube is 0.027, giving 1648 and 262.1.
TEST(WheelStiffness, GrowsWithTheCubeOfTheDepth) {
  struct Case {
    float depth, m, k, c;
  } cases[] = {
      {0.1f, 0.3f, 1648.0f, 262.1f},
      {1.0f / 6.0f, 0.5f, 4000.0f, 487.5f},
      {0.5f, 1.0f, 25000.0f, 2500.0f},  // pressed in beyond the section radius
  };
  for (const Case& c : cases) {
    float k, d;
    EXPECT_NEAR(col_wheel_stiffness(c.depth, 1.0f / 3.0f, &k, &d), c.m, 1e-5f);
    EXPECT_NEAR(k, c.k, 0.05f);
    EXPECT_NEAR(d, c.c, 0.01f);
  }
}

// The angle is in radians and its sign does not matter. The first 30 degrees cost 0.25 of the
// grip, the next 30 only 0.125.
TEST(ArcadeGrip, FallsWithLeanToAFloor) {
  const float deg = 3.14159265f / 180.0f;
  EXPECT_FLOAT_EQ(bike_arcade_grip(0), 1.0f);
  EXPECT_NEAR(bike_arcade_grip(30 * deg), 0.75f, 1e-5f);
  EXPECT_NEAR(bike_arcade_grip(-30 * deg), 0.75f, 1e-5f);
  EXPECT_NEAR(bike_arcade_grip(60 * deg), 0.625f, 1e-6f);
}

TEST_F(ContactTest, FirstFoundTakesTheCentreFaceNotTheDeepest) {
  test_terrain_free(terrain);
  // Flat at 0 with one raised sample under the tyre 0.9 ft behind the centre.
  terrain = test_terrain_create(5, 0.5f, [](float x, float z) { return (x == 10.0f && z == 11.0f) ? 0.8f : 0.0f; });
  // The track holds its own pointer to the ground and has to follow the replacement, or it would
  // not match the terrain under test.
  track.terrain = terrain;
  WheelContact w = {};
  // The centre is set off the grid lines, inside a cell of flat ground, and 0.05 lower than a
  // wheel just touching it.
  w.body = body_at(10.1f, 0.833333f + 0.333333f - 0.05f, 10.1f);
  w.axle[0] = 1;
  w.ring_radius = 0.833333f;
  w.section_radius = 0.333333f;
  float p[3], n[3], first_depth, deepest;
  ASSERT_EQ(col_wheel_terrain_first(terrain, &w, p, n, &first_depth), 1);
  EXPECT_NEAR(first_depth, 0.05f, 1e-4f);
  EXPECT_NEAR(n[1], 1.0f, 1e-6f);
  ASSERT_EQ(col_wheel_terrain_find(terrain, &w, p, n, &deepest), 1);
  // At z = 11 the underside of the tyre is about 0.37 up while the raised sample reaches 0.8, so
  // the full search finds a much deeper contact than the 0.05 under the centre.
  EXPECT_GT(deepest, first_depth + 0.01f);
  EXPECT_GE(n[1], 0.0f);
  EXPECT_NEAR(v3_len(n), 1.0f, 1e-5f);
}
