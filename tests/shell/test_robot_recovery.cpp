// A computer rider put off the course beside the first turn of the built
// track finds its way back onto a racing line within 10 s, through the race
// tick as the game runs it.
#include <cmath>
#include <cstring>

#include "session_test_util.h"
#include "shell/shell.h"
#include "sim/lines.h"
#include "sim/race.h"

namespace {

struct RobotRecovery : BuiltTrackTest {};

// Distance in x-z from (x, z) to the nearest stored line, point to point.
float distance_to_lines(float x, float z) {
  float best = 1e30f;
  for (int32_t s = 0; s < lines_section_count(); s++) {
    const AutoPilotLineSlot* slots = lines_section(s);
    for (int32_t i = 0; slots && i < LINE_SLOTS_PER_SECTION; i++) {
      const LinePoint* p = lines_points(&slots[i]);
      for (int32_t k = 0; k + 1 < slots[i].point_count; k++) {
        float ax = p[k].x, az = p[k].z, bx = p[k + 1].x - ax, bz = p[k + 1].z - az;
        float l2 = bx * bx + bz * bz;
        float t = l2 > 0.0f ? std::fmin(1.0f, std::fmax(0.0f, ((x - ax) * bx + (z - az) * bz) / l2)) : 0.0f;
        best = std::fmin(best, std::hypot(x - ax - t * bx, z - az - t * bz));
      }
    }
  }
  return best;
}

// Moves the bike by (dx, dz), keeping its height above the ground, and stops
// it as if it had rolled to a halt there (the rider's felt speeds too).
void move_bike(BikeRecord* bike, float dx, float dz) {
  const dReal* c = dBodyGetPosition(bike->body[BODY_CHASSIS]);
  float dy = terrain_height_at(track.terrain, (float)c[0] + dx, (float)c[2] + dz) -
             terrain_height_at(track.terrain, (float)c[0], (float)c[2]);
  bike_translate_bodies(bike, dx, dy + 0.25f, dz);
  for (dBodyID b : bike->body) {
    dBodySetLinearVel(b, 0, 0, 0);
    dBodySetAngularVel(b, 0, 0, 0);
  }
  std::memset(bike->rider_velocity_ring, 0, sizeof bike->rider_velocity_ring);
}

TEST_F(RobotRecovery, RiderOffTheCourseBesideTheFirstTurnIsBackOnALineWithin10s) {
  // Beside the first turn: outside it, and inside it across the infield.
  const float spots[2][2] = {{1043, 330}, {995, 449}};
  for (const auto& spot : spots) {
    SCOPED_TRACE(spot[0]);
    if (track.folder) trk_unload();
    track.folder = nullptr;
    int32_t codes[RIDER_SLOTS] = {};
    codes[0] = 2;
    track.layout.tick_counter = 0;
    session_setup_race(codes, 0, 0, 0, 2, 1);
    ASSERT_STREQ(track.folder, "rabbithill");
    ASSERT_GT(distance_to_lines(spot[0], spot[1]), 30.0f);
    BikeRecord* bike = rider_slots.bike[0];
    // Ride off the gate and along the start straight first.
    const int32_t placed = track.layout.gate_drop_tick + 10 * 128;
    while (track.layout.tick_counter < placed) race_tick();
    const dReal* c = dBodyGetPosition(bike->body[BODY_CHASSIS]);
    move_bike(bike, spot[0] - (float)c[0], spot[1] - (float)c[2]);
    float closest = 1e30f;
    while (track.layout.tick_counter < placed + 10 * 128 && closest > 4.0f) {
      race_tick();
      c = dBodyGetPosition(bike->body[BODY_CHASSIS]);
      closest = std::fmin(closest, distance_to_lines((float)c[0], (float)c[2]));
    }
    EXPECT_LE(closest, 4.0f) << "at (" << c[0] << ", " << c[2] << ") mode " << bike->ap_mode;
  }
}

}  // namespace
