// The race without drawing: a track's data loads and 40 bikes race on it in a
// program linked without any GL library (this program's link is the check),
// so the track and the simulation stay below the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <ode/ode.h>

#include "core/vfs.h"
#include "core/vfs_local.h"
#include "sim/bike.h"
#include "sim/col.h"
#include "sim/race.h"
#include "sim/sim.h"
#include "test_util.h"
#include "track/track.h"

namespace {

TEST(RaceWithoutGl, RabbitHillLoadsAndFortyBikesRaceTenSeconds) {
  TempDir home;
  ScopedEnv xdg("XDG_DATA_HOME", home.path.c_str());
  ScopedEnv qz("QZ_HOME", BRAKKAN_BUILD_DIR);
  vfs_reset_for_tests();
  Terrain ground = {};
  track.terrain = &ground;
  trk_list_build();
  track.folder = "rabbithill";
  ASSERT_EQ(trk_load(), 1);
  // No drawing side: the data alone.
  EXPECT_EQ(ground.render_method, 1);
  EXPECT_EQ(track.map_texture, 0);
  ASSERT_GE(track.layout.start_count, 40);

  dInitODE();
  phys_world_create();
  rider_slots_clear();
  const RaceLayout& L = track.layout;
  for (int i = 0; i < 40; i++) {
    BikeRecord* bike = bike_create("450sxf(2013)", i, "1", nullptr, nullptr, nullptr, nullptr);
    bike_rotate_bodies(bike, 0, 1, 0, L.start_angles[i]);
    const float x = L.start_positions[i][0], z = L.start_positions[i][2];
    bike_translate_bodies(bike, x, terrain_height_at(&ground, x, z) + 0.5f, z);
    for (int k = 0; k < 100 && bike_collide_terrain(bike); k++) {
      dJointGroupEmpty(phys_contacts);
      bike_translate_bodies(bike, 0, 0.25f, 0);
    }
    dJointGroupEmpty(phys_contacts);
    bike_set_auto_shift(bike, 1);
    rider_slots.bike[i] = bike;
    rider_slots.kind[i] = RIDER_OWN;
  }
  // Ten seconds at part throttle from the gate.
  for (int t = 0; t < 1280; t++) {
    for (int i = 0; i < 40; i++) bike_set_throttle(rider_slots.bike[i], 0.4f);
    race_tick();
  }
  for (int i = 0; i < 40; i++) {
    const dReal* p = dBodyGetPosition(rider_slots.bike[i]->body[BODY_CHASSIS]);
    EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << i;
    bike_free(rider_slots.bike[i]);
    rider_slots.bike[i] = nullptr;
  }
  dJointGroupDestroy(phys_contacts);
  dWorldDestroy(phys_world);
  dCloseODE();
  trk_unload();
  track.terrain = nullptr;
  vfs_reset_for_tests();
}

}  // namespace
