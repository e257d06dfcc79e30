// Computer riders leave the gate cleanly: of twelve on the built track, at
// every skill, at most a quarter fall in the first 15 s after the drop and
// no pile-up holds back more than a quarter of the field.
#include "session_test_util.h"
#include "shell/shell.h"
#include "sim/race.h"

namespace {

struct RobotStart : BuiltTrackTest {};

TEST_F(RobotStart, TwelveRidersRideOffTheGateWithoutAPileUp) {
  for (int32_t skill = 0; skill < 3; skill++) {
    SCOPED_TRACE(skill);
    if (track.folder) trk_unload();
    track.folder = nullptr;
    int32_t codes[RIDER_SLOTS] = {};
    for (int m = 0; m < 12; m++) codes[m] = 2;
    track.layout.tick_counter = 0;
    session_setup_race(codes, 0, 0, 0, 2, skill);
    ASSERT_STREQ(track.folder, "rabbithill");
    float start[12][2];
    for (int m = 0; m < 12; m++) {
      const dReal* p = dBodyGetPosition(rider_slots.bike[m]->body[BODY_CHASSIS]);
      start[m][0] = (float)p[0], start[m][1] = (float)p[2];
    }
    int falls = 0;
    int32_t was[12] = {};
    const int32_t end = track.layout.gate_drop_tick + 15 * 128;
    while (track.layout.tick_counter < end) {
      race_tick();
      for (int m = 0; m < 12; m++) {
        int32_t c = rider_slots.bike[m]->crash_counter;
        if (c > 0 && was[m] == 0) falls++;
        was[m] = c;
      }
    }
    int away = 0;
    for (int m = 0; m < 12; m++) {
      const dReal* p = dBodyGetPosition(rider_slots.bike[m]->body[BODY_CHASSIS]);
      float dx = (float)p[0] - start[m][0], dz = (float)p[2] - start[m][1];
      if (dx * dx + dz * dz > 200.0f * 200.0f) away++;
    }
    EXPECT_LE(falls, 3);
    EXPECT_GE(away, 9);
  }
}

}  // namespace
