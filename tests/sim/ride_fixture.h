// A bike riding on a large flat in-memory terrain, stepped by the race tick.
#pragma once

#include <cmath>

#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/col.h"
#include "sim/race.h"
#include "sim/roost.h"
#include "sim/sim_local.h"
#include "sim_test_world.h"
#include "track/track.h"

// The particle pool's nodes in index order, which the game reaches only
// through its free and active lists.
extern RoostParticle particle_nodes[PARTICLE_POOL];

class RideTest : public PhysicsTest {
 protected:
  static constexpr float GROUND = 10.0f;
  void SetUp() override;
  void TearDown() override;
  // A bike in slot standing on the ground at (x, z), turned by yaw about +y
  // from facing -z (positive yaw turns it to the left).
  BikeRecord* add_bike(const char* model, int slot, float x, float z, float yaw = 0.0f, int kind = RIDER_OWN);
  void ticks(int n);
  // The game's default riding setup (stability 100, arcade off): the
  // leaning controller, automatic shifting, clutch engaged.
  void game_setup(BikeRecord* bike);
  float speed(const BikeRecord* bike) const;          // chassis, ft/s
  float forward_speed(const BikeRecord* bike) const;  // along the chassis' -z, ft/s
  float up_y(const BikeRecord* bike) const;           // y of the chassis' up axis
  float heading(const BikeRecord* bike) const;        // yaw of the chassis, radians, left positive
  bool finite(const BikeRecord* bike) const;
};
