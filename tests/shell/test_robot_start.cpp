// Computer riders leave the gate cleanly: of twelve, and of a full gate of
// forty, on the built track, at most a quarter fall in the first 15 s after
// the drop, no pile-up holds back more than a quarter of the field (down or
// below 5 ft/s at one time from 5 s to 15 s after the drop, once every rider
// is away), and three quarters are well away from the gate at 15 s.
#include "session_test_util.h"
#include "shell/shell.h"
#include "sim/race.h"

namespace {

struct RobotStart : BuiltTrackTest {};

TEST_F(RobotStart, TwelveAndFortyRidersRideOffTheGateWithoutAPileUp) {
  struct Case {
    int riders;
    int32_t skill;
  };
  // A full gate once, the costliest case to run, at the fastest lines: its
  // riders come into the narrowing fastest.
  const Case cases[] = {{12, 0}, {12, 1}, {12, 2}, {40, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.riders << " riders, skill " << c.skill);
    if (track.folder) trk_unload();
    track.folder = nullptr;
    int32_t codes[RIDER_SLOTS] = {};
    for (int m = 0; m < c.riders; m++) codes[m] = 2;
    track.layout.tick_counter = 0;
    session_setup_race(codes, 0, 0, 0, 2, c.skill);
    ASSERT_STREQ(track.folder, "rabbithill");
    float start[40][2];
    for (int m = 0; m < c.riders; m++) {
      const dReal* p = dBodyGetPosition(rider_slots.bike[m]->body[BODY_CHASSIS]);
      start[m][0] = (float)p[0], start[m][1] = (float)p[2];
    }
    int falls = 0, held_most = 0;
    int32_t was[40] = {};
    const int32_t drop = track.layout.gate_drop_tick, end = drop + 15 * 128;
    while (track.layout.tick_counter < end) {
      race_tick();
      int held = 0;
      for (int m = 0; m < c.riders; m++) {
        const BikeRecord* bike = rider_slots.bike[m];
        if (bike->crash_counter > 0 && was[m] == 0) falls++;
        was[m] = bike->crash_counter;
        const dReal* v = dBodyGetLinearVel(bike->body[BODY_CHASSIS]);
        held += bike->crash_counter > 0 || v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < 25.0;
      }
      if (track.layout.tick_counter > drop + 5 * 128 && held > held_most) held_most = held;
    }
    int away = 0;
    for (int m = 0; m < c.riders; m++) {
      const dReal* p = dBodyGetPosition(rider_slots.bike[m]->body[BODY_CHASSIS]);
      float dx = (float)p[0] - start[m][0], dz = (float)p[2] - start[m][1];
      if (dx * dx + dz * dz > 200.0f * 200.0f) away++;
    }
    EXPECT_LE(falls, c.riders / 4);
    EXPECT_LE(held_most, c.riders / 4);
    EXPECT_GE(away, c.riders - c.riders / 4);
  }
}

}  // namespace
