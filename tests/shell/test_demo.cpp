// Demo files: the header as written and as read (and refused), frames that
// end early, a race recorded with the real race tick and played back to the
// same places, and seeking by seconds.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/vfs.h"
#include "session_test_util.h"
#include "shell/demo.h"
#include "shell/shell_local.h"
#include "sim/bike.h"
#include "sim/frame.h"
#include "sim/gate.h"
#include "sim/race.h"
#include "view/view.h"

namespace {

// Puts the demo reader and writer on hand-made bikes and a bare terrain, without a built track. A
// test either writes a demo file into the test home and opens it, or records one and reads its
// bytes back. Reader, writer, rider slots and track are globals shared with the other tests, so
// teardown closes both files first, then frees the bikes and puts the old terrain back. That last
// step matters because the track points at a member of this fixture, which dies with it.
struct DemoTest : SessionTest {
  Terrain cube = {};
  Terrain* saved_terrain = nullptr;
  void SetUp() override {
    SessionTest::SetUp();
    saved_terrain = track.terrain;
    // Frames store positions as fractions of the terrain's side, so a size is needed before a bike
    // can be packed or placed.
    cube.world_size = 1024.0f;
    track.terrain = &cube;
    demo_argument = nullptr;
    time_trial = 0;
  }
  void TearDown() override {
    demo_play_close();
    demo_record_stop();
    free_bikes();
    track.terrain = saved_terrain;
    SessionTest::TearDown();
  }
  // Playback moves remote riders, so a test that opens a demo without setting up a race has to
  // fill the slot itself.
  BikeRecord* replayed(int slot) {
    BikeRecord* bike = bike_create("cr125", slot, "1", nullptr, nullptr, nullptr, nullptr);
    rider_slots.bike[slot] = bike;
    rider_slots.kind[slot] = RIDER_REMOTE;
    return bike;
  }
};

// Two lines for each bike, as the header wants them: the model with its four skins, then the
// number. The numbers count up from 10, so bike_lines(2) gives 10 and 11.
std::string bike_lines(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += "cr125|gear|graphics|wheels|helmet\n" + std::to_string(10 + i) + "\n";
  return s;
}

}  // namespace

TEST_F(DemoTest, HeaderFieldsAreReadAsWritten) {
  home.write("demos/default.qzdemo",
             "QZ05 3 0 5\nrabbithill\n"
             "cr125|gear|graphics|wheels|helmet|extra\n1234\n"
             "kx250f|only the gear\n7\n"
             "yz250f||||\n\n");
  ASSERT_EQ(demo_play_open(), 1);
  EXPECT_EQ(demo_bike_count, 3);
  EXPECT_EQ(demo_version, 5);
  EXPECT_STREQ(demo_track, "rabbithill");
  EXPECT_EQ(demo_laps, 5);
  EXPECT_EQ(demo_race_length, 0);
  // 14 s at 128 ticks a second is 1792.
  EXPECT_EQ(demo_gate_drop, 1792);  // no gate drop given: 14 s
  EXPECT_STREQ(demo_models[0], "cr125");
  EXPECT_STREQ(demo_helmet_skins[0], "helmet");  // the sixth field is dropped
  // Numbers keep three characters: "1234" is read as "123".
  EXPECT_STREQ(demo_numbers[0], "123");
  EXPECT_STREQ(demo_body_skins[1], "only the gear");
  EXPECT_STREQ(demo_bike_skins[1], "");
  EXPECT_STREQ(demo_helmet_skins[1], "");
  // The last number line is blank but still has to be there; it reads as an empty number and not
  // as a missing line.
  EXPECT_STREQ(demo_numbers[2], "");
  EXPECT_EQ(demo_data_start, 102);
}

TEST_F(DemoTest, RecordedHeaderNamesTrackRaceAndRiders) {
  track.folder = "fixture";
  track.layout.race_length = 0;
  track.layout.laps = 4;
  // Differs from the 1792 used when a header gives no gate drop, so the 1700 in the file must come
  // from the layout.
  track.layout.gate_drop_tick = 1700;
  BikeRecord* a = bike_create("cr125", 0, "5", nullptr, nullptr, nullptr, nullptr);
  rider_slots.bike[0] = a;
  rider_slots.kind[0] = RIDER_OWN;
  rider_slots.bike[2] = bike_create("cr125", 2, "77", nullptr, nullptr, nullptr, nullptr);
  rider_slots.kind[2] = RIDER_COMPUTER;
  rider_slots.bike[3] = bike_create("cr125", 3, "9", nullptr, nullptr, nullptr, nullptr);
  rider_slots.kind[3] = RIDER_REMOTE;  // replayed bikes are not recorded offline
  demo_record_start();
  ASSERT_NE(demo_writer, nullptr);
  demo_write_tick();
  demo_record_stop();
  track.folder = nullptr;
  std::string text = home.read("demos/default.qzdemo");
  std::string header = "QZ05 2 0 4 1700\nfixture\ncr125||||\n5\ncr125||||\n77\n";
  // One tick writes one frame for each recorded bike, here slots 0 and 2. A frame for the remote
  // rider in slot 3 would make the file FRAME_BYTES longer.
  ASSERT_EQ(text.size(), header.size() + 2 * FRAME_BYTES);
  EXPECT_EQ(text.substr(0, header.size()), header);
  uint8_t frame[FRAME_BYTES];
  // Nothing has moved the bike since the tick was written, so packing it again must give the same
  // bytes. Its frame comes first because slot 0 does.
  frame_pack(a, frame);
  EXPECT_EQ(text.compare(header.size(), FRAME_BYTES, (const char*)frame, FRAME_BYTES), 0);
}

TEST_F(DemoTest, PendingNameRenamesTheRecording) {
  track.folder = "fixture";
  demo_record_start();
  ASSERT_NE(demo_writer, nullptr);
  // The name is set while the recording runs and takes effect when it stops, which also clears it,
  // so the next recording does not inherit it.
  strcpy(demo_pending_name, "mine.qzdemo");
  demo_record_stop();
  track.folder = nullptr;
  EXPECT_FALSE(home.read("demos/mine.qzdemo").empty());
  EXPECT_FALSE(std::filesystem::exists(home.home() + "/demos/default.qzdemo"));
  EXPECT_EQ(demo_pending_name[0], 0);
  // A name that leaves the demos folder is refused.
  demo_record_start();
  strcpy(demo_pending_name, "../escaped");
  demo_record_stop();
  EXPECT_FALSE(std::filesystem::exists(home.home() + "/escaped"));
  EXPECT_TRUE(std::filesystem::exists(home.home() + "/demos/default.qzdemo"));
}

TEST_F(DemoTest, MalformedHeadersAreRefused) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"not a demo", "PK\x03\x04 hello\n"},
      {"version 6", "QZ06 1 0 3 1800\nrabbithill\n" + bike_lines(1)},
      {"two numbers", "QZ05 1\nrabbithill\n" + bike_lines(1)},
      {"no track line", "QZ05 1 0 3 1800\n"},
      {"track line without its line feed", "QZ05 0 0 3 1800\nrabbithill"},
      {"a bike short", "QZ05 2 0 3 1800\nrabbithill\n" + bike_lines(1)},
      {"a number line missing", "QZ05 1 0 3 1800\nrabbithill\ncr125||||\n"},
      {"more bikes than slots", "QZ05 161 0 3 1800\nrabbithill\n" + bike_lines(161)},
      {"negative bike count", "QZ05 -1 0 3 1800\nrabbithill\n"},
      {"a line longer than 1023 bytes", "QZ05 1 0 3 1800\n" + std::string(1500, 'a') + "\n" + bike_lines(1)},
  };
  // A refused header must leave nothing half loaded: no open reader, no bike count, no track and
  // no models, even when the fault comes after lines that were read well. The case with 161 bikes
  // has all its lines, so only the count can be the reason.
  for (const Case& c : cases) {
    home.write("demos/default.qzdemo", c.text);
    EXPECT_EQ(demo_play_open(), 0) << c.what;
    EXPECT_EQ(demo_reader, nullptr) << c.what;
    EXPECT_EQ(demo_bike_count, 0) << c.what;
    EXPECT_EQ(demo_track, nullptr) << c.what;
    EXPECT_EQ(demo_models[0], nullptr) << c.what;
  }
  std::filesystem::remove(home.home() + "/demos/default.qzdemo");
  EXPECT_EQ(demo_play_open(), 0);
}

// Both bikes are packed at shifted places and then reset, so a bike found away from its model
// position can only have been moved by the file.
TEST_F(DemoTest, FramesEndingInATickLeaveTheRestWhereTheyWere) {
  BikeRecord* a = replayed(0);
  BikeRecord* b = replayed(4);
  uint8_t fa[FRAME_BYTES], fb[FRAME_BYTES];
  bike_translate_bodies(a, 100, 20, 100);
  frame_pack(a, fa);
  bike_translate_bodies(b, 300, 20, 300);
  frame_pack(b, fb);
  bike_reset_bodies(a);
  bike_reset_bodies(b);
  // Version 4 frames for a version-4 header: 26 bytes each, one and a half.
  std::string body = "QZ04 2 0 3 1800\nx\n" + bike_lines(2);
  body.append((const char*)fa, FRAME_BYTES_V4);
  // 13 of 26 bytes: the second bike's frame is cut in the middle and must be dropped whole, not
  // applied in part.
  body.append((const char*)fb, FRAME_BYTES_V4 / 2);
  home.write("demos/default.qzdemo", body);
  ASSERT_EQ(demo_play_open(), 1);
  EXPECT_EQ(demo_version, 4);
  demo_read_tick();
  EXPECT_NEAR(dBodyGetPosition(a->body[BODY_CHASSIS])[0], 100.0 + a->model.chassis_position[0], 1e-3);
  const dReal* pb = dBodyGetPosition(b->body[BODY_CHASSIS]);
  // The tolerance is tighter than for the first bike, as this one was never placed from a packed
  // frame.
  EXPECT_NEAR(pb[0], b->model.chassis_position[0], 1e-6);
  demo_read_tick();  // the file has ended: nothing moves, nothing breaks
  EXPECT_NEAR(dBodyGetPosition(a->body[BODY_CHASSIS])[0], 100.0 + a->model.chassis_position[0], 1e-3);
}

// ---------------------------------------------------------------------------
// A race on the built track, recorded and played back.

namespace {

struct DemoRace : BuiltTrackTest {
  void SetUp() override {
    BuiltTrackTest::SetUp();
    demo_argument = nullptr;
  }
  void TearDown() override {
    demo_play_close();
    demo_record_stop();
    BuiltTrackTest::TearDown();
  }
  // Three floats for each occupied slot, in slot order, so two results can be compared only when
  // the same slots are filled.
  std::vector<float> chassis() {
    std::vector<float> out;
    for (int m = 0; m < RIDER_SLOTS; m++)
      if (rider_slots.bike[m]) {
        const dReal* p = dBodyGetPosition(rider_slots.bike[m]->body[BODY_CHASSIS]);
        out.insert(out.end(), {(float)p[0], (float)p[1], (float)p[2]});
      }
    return out;
  }
  static float worst(const std::vector<float>& a, const std::vector<float>& b) {
    // Different rider counts give a distance that fails every upper limit, instead of reading past
    // the shorter list.
    if (a.size() != b.size()) return 1e9f;
    float w = 0.0f;
    for (size_t i = 0; i < a.size(); i++) w = std::fmax(w, std::fabs(a[i] - b[i]));
    return w;
  }
};

}  // namespace

TEST_F(DemoRace, PlaybackRetracesTheRecordedRaceAndSeeks) {
  int32_t codes[RIDER_SLOTS] = {2, 2};
  session_setup_race(codes, 0, 1, 0, 3, 0);
  ASSERT_STREQ(track.folder, "rabbithill");
  ASSERT_NE(demo_writer, nullptr);
  const int32_t drop = track.layout.gate_drop_tick;
  // 700 ticks are about 5.5 s of riding after the gate drop.
  const int TICKS = drop + 700;
  // Entry 0 is the start before any tick and entry i the places after tick i, so playback can be
  // compared index by index.
  std::vector<std::vector<float>> recorded{chassis()};
  for (int i = 0; i < TICKS; i++) {
    race_tick();
    recorded.push_back(chassis());
  }
  // Without this, bikes that never moved would pass the playback comparison too.
  ASSERT_GT(worst(recorded.front(), recorded.back()), 1.0f) << "the riders left the gate";

  // No riders are asked for here; the two bikes checked below come from the demo's header.
  int32_t none[RIDER_SLOTS] = {};
  session_setup_race(none, 1, 0, 0, 10, 0);
  EXPECT_EQ(demo_writer, nullptr);
  ASSERT_NE(demo_reader, nullptr);
  EXPECT_EQ(demo_bike_count, 2);
  EXPECT_EQ(track.layout.gate_drop_tick, drop);
  ASSERT_NE(rider_slots.bike[0], nullptr);
  ASSERT_NE(rider_slots.bike[1], nullptr);
  EXPECT_EQ(rider_slots.kind[0], RIDER_REMOTE);
  EXPECT_EQ(rider_slots.bike[2], nullptr);
  // A 24-bit fraction of the terrain's side.
  const float step = track.terrain->world_size / 16777215.0f * 2.0f + 1e-4f;
  EXPECT_LT(worst(chassis(), recorded[0]), step);
  float worst_seen = 0.0f;
  for (int i = 1; i <= TICKS; i++) {
    race_tick();
    worst_seen = std::fmax(worst_seen, worst(chassis(), recorded[i]));
  }
  EXPECT_LT(worst_seen, step);

  // Back one second: the frames of the ticks 130 and 129 before.
  int32_t now = track.layout.tick_counter;
  demo_seek(-1.0f);
  EXPECT_EQ(track.layout.tick_counter, now - 128);
  // After a seek the bikes stand at the entry one below the tick counter: the counter is at now -
  // 128, the places at now - 129. The forward seek below keeps the same offset, with now + 64 and
  // now + 63.
  EXPECT_LT(worst(chassis(), recorded[now - 129]), step);
  // Going back must also take back the crossings made after the new time, or the riders would keep
  // gates they have yet to reach.
  for (int m = 0; m < 2; m++)
    for (int32_t g = 0; g < rider_slots.bike[m]->gates_passed; g++) {
      int32_t t = gate_get_time(rider_slots.bike[m], g);
      EXPECT_TRUE(t >= 0 && t <= now - 128) << "gate " << g << " at " << t;
    }
  // Forward half a second.
  now = track.layout.tick_counter;
  demo_seek(0.5f);
  EXPECT_EQ(track.layout.tick_counter, now + 64);
  EXPECT_LT(worst(chassis(), recorded[now + 63]), step);
  // Past the end: playback stays where it was.
  now = track.layout.tick_counter;
  std::vector<float> here = chassis();
  // 1000 s is 128000 ticks, far beyond the recording. The places are compared exactly, since a
  // refused seek must not apply even one frame.
  demo_seek(1000.0f);
  EXPECT_EQ(track.layout.tick_counter, now);
  EXPECT_EQ(worst(chassis(), here), 0.0f);
}

TEST_F(DemoRace, TimeTrialLapKeepsTheGhostAndTimesTheLap) {
  session_setup_race(nullptr, 0, 0, 0, 1000, 0);
  ASSERT_STREQ(track.folder, "rabbithill");
  ASSERT_EQ(time_trial, 1);
  BikeRecord* own = rider_slots.bike[0];
  ASSERT_NE(own, nullptr);
  const RaceLayout& L = track.layout;
  ASSERT_GT(L.first_lap_count, 0);
  // The lap just ridden, one rider at one place.
  uint8_t frame[FRAME_BYTES];
  frame_pack(own, frame);
  // The number 8 marks the ghost, so the check below can tell that the bike in slot 1 was made
  // from this file.
  std::string lap = "QZ05 1 0 1000 1800\nrabbithill\ncr125||||\n8\n";
  for (int i = 0; i < 3; i++) lap.append((const char*)frame, FRAME_BYTES);
  home.write("rabbithill/lastlap.qzdemo", lap);
  int32_t n = L.first_lap_count, a = L.normal_lap_count;
  // Fills each crossing up to the end of the second lap; the two that bound the timed lap are then
  // overwritten. With n = 3 and a = 2 those are gates 2 and 4, and the lap is 41500 - 40000 = 1500
  // ticks.
  for (int32_t g = 0; g <= n - 1 + a; g++) gate_set_time(own, g, 40000 + g);
  gate_set_time(own, n - 1, 40000);
  gate_set_time(own, n - 1 + a, 41500);

  demo_time_trial_lap();
  EXPECT_EQ(tt_last_lap, 1500);
  EXPECT_EQ(tt_best_lap, 1500);
  // A first timed lap is also the best one, so the last lap's file must turn up byte for byte as
  // the fastest.
  EXPECT_EQ(home.read("rabbithill/fastlap.qzdemo"), lap);
  ASSERT_NE(demo_reader, nullptr);
  ASSERT_NE(rider_slots.bike[1], nullptr);
  EXPECT_EQ(rider_slots.kind[1], RIDER_REMOTE);
  EXPECT_STREQ(bike_get_number(rider_slots.bike[1]), "8");
  // The crossings are wound back to just before the gate that starts a timed lap: with n = 3 two
  // gates stay passed and gate 2 comes next.
  EXPECT_EQ(own->gates_passed, n - 1 > 0 ? n - 1 : 0);
  EXPECT_NE(demo_writer, nullptr);  // the next lap is recorded
}
