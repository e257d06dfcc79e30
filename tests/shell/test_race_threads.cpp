// The race tick on several threads gives the single-threaded tick's race,
// byte for byte: 40 bikes on the built track, computer riders and the
// player's bike, twenty seconds after the gate drops, and the demo recorded
// of it; that demo plays back the same on one thread and on four.
#include <cstring>
#include <string>
#include <vector>

#include "core/rng.h"
#include "session_test_util.h"
#include "shell/demo.h"
#include "shell/shell.h"
#include "sim/frame.h"
#include "sim/gate.h"
#include "sim/race.h"
#include "sim/roost.h"

namespace {

struct RaceThreads : BuiltTrackTest {
  int32_t saved_threads = 0;
  void SetUp() override {
    BuiltTrackTest::SetUp();
    saved_threads = setting_race_threads;
  }
  void TearDown() override {
    demo_play_close();
    demo_record_stop();
    setting_race_threads = saved_threads;
    race_threads_stop();
    BuiltTrackTest::TearDown();
  }

  template <typename T>
  static void put(std::vector<uint8_t>* out, const T& v) {
    const uint8_t* p = (const uint8_t*)&v;
    out->insert(out->end(), p, p + sizeof v);
  }

  // Every body's pose and velocities and the record fields that carry a
  // bike's ride from tick to tick, of every slot; the particles; then the
  // random generator.
  static std::vector<uint8_t> state(void) {
    std::vector<uint8_t> out;
    for (int m = 0; m < RIDER_SLOTS; m++) {
      const BikeRecord* bike = rider_slots.bike[m];
      if (!bike) continue;
      for (int b = 0; b < BIKE_BODIES; b++) {
        dBodyID body = bike->body[b];
        for (const dReal* v : {dBodyGetPosition(body), dBodyGetQuaternion(body), dBodyGetLinearVel(body),
                               dBodyGetAngularVel(body)})
          out.insert(out.end(), (const uint8_t*)v, (const uint8_t*)(v + 4));
      }
      put(&out, bike->gates_passed);
      put(&out, bike->crash_counter);
      put(&out, bike->settle_counter);
      put(&out, bike->gear);
      put(&out, bike->crank_speed);
      put(&out, bike->throttle);
      put(&out, bike->steer);
      put(&out, bike->dab_amount);
      put(&out, bike->finished);
      put(&out, bike->stopped);
      for (int32_t g = 0; g < bike->gates_passed; g++) put(&out, gate_get_time(bike, g));
      put(&out, bike->front_contact.depth);
      put(&out, bike->rear_contact.depth);
    }
    for (int i = 0; i < running_order.count; i++) put(&out, running_order.rows[i].slot);
    // The thrown dirt: how many particles fly, how many show, the highest.
    int32_t shown = 0;
    put(&out, particle_highest_above_ground(&shown));
    put(&out, shown);
    put(&out, particle_active_count());
    put(&out, rng_next());
    return out;
  }

  // A fresh load of the track, the line-up, and the race from the gate drop
  // (moved up to the end of the riders' five-second hold) to the seconds
  // after it given, recorded as the demo.
  std::vector<uint8_t> race(int32_t threads, int* moving, int seconds = 20) {
    if (track.folder) trk_unload();
    track.folder = nullptr;
    setting_race_threads = threads;
    int32_t codes[RIDER_SLOTS] = {};
    codes[0] = 1;
    for (int m = 1; m < 40; m++) codes[m] = 2;
    track.layout.tick_counter = 0;
    session_setup_race(codes, 0, 1, 0, 3, 0);
    EXPECT_STREQ(track.folder, "rabbithill");
    track.layout.gate_drop_tick = track.layout.five_second_span;
    const int ticks = track.layout.gate_drop_tick + seconds * 128;
    std::vector<float> start;
    for (int m = 0; m < 40; m++) {
      const dReal* p = dBodyGetPosition(rider_slots.bike[m]->body[BODY_CHASSIS]);
      start.insert(start.end(), {(float)p[0], (float)p[2]});
    }
    for (int t = 0; t < ticks; t++) race_tick();
    EXPECT_EQ(race_thread_count(), threads);
    *moving = 0;
    for (int m = 1; m < 40; m++) {
      const dReal* p = dBodyGetPosition(rider_slots.bike[m]->body[BODY_CHASSIS]);
      float dx = (float)p[0] - start[2 * m], dz = (float)p[2] - start[2 * m + 1];
      if (dx * dx + dz * dz > 100.0f * 100.0f) ++*moving;
    }
    return state();
  }

  // The recorded demo, once its recording has stopped.
  std::string demo(void) {
    demo_record_stop();
    return home.read("demos/default.qzdemo");
  }

  // The demo in the home folder played from its start on threads for that
  // many ticks: every bike's state each second.
  std::vector<uint8_t> playback(int32_t threads, int ticks, int* ticks_played) {
    setting_race_threads = threads;
    int32_t none[RIDER_SLOTS] = {};
    session_setup_race(none, 1, 0, 0, 3, 0);
    std::vector<uint8_t> out;
    *ticks_played = 0;
    if (!demo_reader) return out;
    for (int t = 1; t <= ticks; t++, ++*ticks_played) {
      race_tick();
      if (t % 128 == 0) {
        std::vector<uint8_t> s = state();
        out.insert(out.end(), s.begin(), s.end());
      }
    }
    return out;
  }
};

size_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t first = 0;
  while (first < a.size() && first < b.size() && a[first] == b[first]) first++;
  return first;
}

}  // namespace

TEST_F(RaceThreads, FourThreadsRideTheOneThreadRaceByteForByte) {
  int moving1 = 0, moving4 = 0;
  std::vector<uint8_t> one = race(1, &moving1);
  std::string demo1 = demo();
  std::vector<uint8_t> four = race(4, &moving4);
  std::string demo4 = demo();
  // The riders left the gate and rode on in a pack, so the comparison
  // covers the ride and the contacts between bikes.
  EXPECT_GT(moving1, 20);
  ASSERT_EQ(one.size(), four.size());
  EXPECT_EQ(first_difference(one, four), one.size()) << "first difference in the race's state";
  // The demos hold every tick of both races: the same bytes.
  EXPECT_GT(demo4.size(), 20u * 128 * 40 * FRAME_BYTES);
  EXPECT_TRUE(demo1 == demo4) << "demos of " << demo1.size() << " and " << demo4.size() << " bytes differ";
}

// A demo recorded on four threads plays back the same on four and on one.
TEST_F(RaceThreads, FourThreadDemoPlaysTheSameOnOneThread) {
  int moving = 0;
  race(4, &moving, 8);
  std::string recorded = demo();
  EXPECT_GT(recorded.size(), 8u * 128 * 40 * FRAME_BYTES);
  const int ticks = track.layout.five_second_span + 8 * 128;
  int played4 = 0, played1 = 0;
  std::vector<uint8_t> back4 = playback(4, ticks, &played4);
  std::vector<uint8_t> back1 = playback(1, ticks, &played1);
  EXPECT_EQ(played4, ticks);
  ASSERT_EQ(back1.size(), back4.size());
  EXPECT_GT(back4.size(), 0u);
  EXPECT_EQ(first_difference(back1, back4), back1.size()) << "first difference in the playback";
}
