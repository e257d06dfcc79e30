/*
 * Gives riding tests a flat world and runs bikes through the race tick. SetUp lays level ground
 * and empties the global rider slots, add_bike puts a bike into one of them, and ticks then
 * advances the race. The measuring functions read the bodies' state straight from ODE and change
 * nothing. TearDown frees whatever bikes the slots still hold, so tests do not free them.
 */
#include "ride_fixture.h"

#include <cstring>

#include "sim/roost.h"

void RideTest::SetUp() {
  PhysicsTest::SetUp();
  // The base fixture has already made a terrain, which is released before the flat one takes its
  // place. The track must be pointed at the new one too.
  test_terrain_free(terrain);
  terrain = test_terrain_create(7, 8.0f, [](float, float) { return GROUND; });
  track.terrain = terrain;
  std::memset(&rider_slots, 0, sizeof rider_slots);
  for (int s = 0; s < RIDER_SLOTS; s++) rider_slots.kind[s] = RIDER_REMOTE;
  std::memset(&track.layout, 0, sizeof track.layout);
  race_mode.connected = 0;
  particle_reset();  // an earlier test's dirt points at its own freed terrain
}

void RideTest::TearDown() {
  for (int s = 0; s < RIDER_SLOTS; s++) {
    bike_free(rider_slots.bike[s]);
    rider_slots.bike[s] = nullptr;
    rider_slots.kind[s] = RIDER_REMOTE;
  }
  PhysicsTest::TearDown();
}

// The slot owns the bike from here on. Use a slot once per test, since TearDown frees only the
// bike it finds there.
BikeRecord* RideTest::add_bike(const char* model, int slot, float x, float z, float yaw, int kind) {
  BikeRecord* bike = bike_create(model, slot, "1", nullptr, nullptr, nullptr, nullptr);
  bike_rotate_bodies(bike, 0, 1, 0, yaw);
  bike_translate_bodies(bike, x, GROUND, z);
  // Lifts the bike in steps of 0.25 until it no longer touches the ground, at most 25 units. Each
  // try's contact joints are emptied so that none reach the first tick.
  for (int i = 0; i < 100 && bike_collide_terrain(bike); i++) {
    dJointGroupEmpty(phys_contacts);
    bike_translate_bodies(bike, 0, 0.25f, 0);
  }
  dJointGroupEmpty(phys_contacts);
  rider_slots.bike[slot] = bike;
  rider_slots.kind[slot] = kind;
  return bike;
}

void RideTest::ticks(int n) {
  for (int i = 0; i < n; i++) race_tick();
}

float RideTest::speed(const BikeRecord* bike) const {
  const dReal* v = dBodyGetLinearVel(bike->body[BODY_CHASSIS]);
  return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float RideTest::forward_speed(const BikeRecord* bike) const {
  const dReal* v = dBodyGetLinearVel(bike->body[BODY_CHASSIS]);
  const dReal* r = dBodyGetRotation(bike->body[BODY_CHASSIS]);
  // ODE stores rotations as rows of four, so elements 2, 6 and 10 are the body's z axis in world
  // space. Forward is -z, hence the minus sign: rolling backwards gives a negative speed.
  return (float)-(v[0] * r[2] + v[1] * r[6] + v[2] * r[10]);
}

// The height of the body's own up axis: 1 upright, 0 lying on its side, -1 upside down.
float RideTest::up_y(const BikeRecord* bike) const { return (float)dBodyGetRotation(bike->body[BODY_CHASSIS])[5]; }

float RideTest::heading(const BikeRecord* bike) const {
  const dReal* r = dBodyGetRotation(bike->body[BODY_CHASSIS]);
  // The yaw that bike_rotate_bodies gives: forward (-z) turned about +y.
  return (float)std::atan2(r[2], r[10]);
}

bool RideTest::finite(const BikeRecord* bike) const {
  for (int b = 0; b < BIKE_BODIES; b++) {
    const dReal* p = dBodyGetPosition(bike->body[b]);
    const dReal* v = dBodyGetLinearVel(bike->body[b]);
    for (int i = 0; i < 3; i++)
      if (!std::isfinite(p[i]) || !std::isfinite(v[i])) return false;
  }
  return true;
}

void RideTest::game_setup(BikeRecord* bike) {
  bike_set_leveling(bike, 20);
  bike_set_roll_damping(bike, 80);
  // Angles are passed in radians: 35 degrees is about 0.611.
  bike_set_roll_limit_angle(bike, 35 * 0.017453292519943295f);
  bike_set_roll_limit_factor(bike, 32);
  bike_set_steering_damping(bike, 45);
  bike_set_steering_strength(bike, 75);
  bike_set_max_steering_force(bike, 400);
  bike_set_direct_steering(bike, 0);
  bike_set_slow_damping_speed(bike, 40);
  bike_set_slow_damping_factor(bike, 2);
  bike_set_land_damping_falloff(bike, 0.25f);
  bike_set_land_damping_factor(bike, 2);
  bike_set_full_lock_speed(bike, 10);
  bike_set_restricted_lock_speed(bike, 50);
  bike_set_restricted_lock(bike, 5 * 0.017453292519943295f);
  bike_set_arcade(bike, 0);
  bike_set_auto_shift(bike, 1);
  bike_set_clutch(bike, 1);
}
