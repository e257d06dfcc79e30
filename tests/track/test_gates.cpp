// The "timing_gates" reader and writer and the line store they size.
#include <cmath>
#include <string>

#include "track/track_local.h"
#include "track/track_test_util.h"

namespace {

// Gives each test a scratch home folder, flat ground at height 3 and the track arrays, and reads
// layouts from text into the global track. The arrays take the ground's address, so ground has to
// be declared before them.
struct GatesTest : ::testing::Test {
  ScratchHome home;
  TestTerrain ground{6, 2.0f, 3.0f};
  TrackArrays arrays{&ground.t};
  // Drops the previous layout and zeroes its counts first, so one test can parse several texts and
  // a count seen afterwards comes from the latest one.
  void parse(const std::string& text) {
    trk_free_layout();
    RaceLayout& L = track.layout;
    L.checkpoint_count = L.first_lap_count = L.normal_lap_count = L.first_lap_sections = L.normal_lap_sections = 0;
    L.start_count = 0;
    trk_parse_timing_gates(text.c_str(), (int32_t)text.size());
  }
};

// Each record is a length, a position and a direction. The gates are numbered from 0 in file
// order, so lap entries may name 0 to 2; tests append the laps, without which the text is refused.
const char* kGates =
    "checkpoints:\n"
    "10 [1 2 3] [0 0 1]\n"
    "12 [4 5 6] [1 0 0]\n"
    "14 [7 8 9] [0 0 -1]\n";

TEST_F(GatesTest, LayoutWithoutStartingGate) {
  parse(std::string(kGates) + "firstlap:\n0 100001 2\nnormallap:\n100001 2 0\n");
  const RaceLayout& L = track.layout;
  ASSERT_NE(L.checkpoints, nullptr);
  EXPECT_EQ(L.start_count, 0);
  EXPECT_EQ(L.checkpoint_count, 3);
  EXPECT_EQ(L.first_lap_count, 3);
  EXPECT_EQ(L.normal_lap_count, 3);
  // An entry below 100000 ends a section, while 100000 and up only flags a gate to pass. In "0
  // 100001 2" the entries 0 and 2 end sections, which makes two; the normal lap's 2 and 0 make two
  // more, hence the four sections of line slots below.
  EXPECT_EQ(L.first_lap_sections, 2);
  EXPECT_EQ(L.normal_lap_sections, 2);
  EXPECT_FLOAT_EQ(L.checkpoints[1].length, 12);
  EXPECT_FLOAT_EQ(L.checkpoints[2].position[1], 8);
  EXPECT_FLOAT_EQ(L.checkpoints[2].direction[2], -1);
  EXPECT_EQ(L.entries[1], 100001);
  // Line store: 4 sections x 45 empty slots, plans zeroed.
  ASSERT_NE(L.line_store, nullptr);
  for (int i = 0; i < 4 * LINE_SLOTS_PER_SECTION; i++) {
    const AutoPilotLineSlot& s = L.line_store[i];
    EXPECT_EQ(s.points, nullptr);
    EXPECT_EQ(s.point_count, 0);
    EXPECT_EQ(s.section_ticks, 1000000);
    EXPECT_EQ(s.pair_ticks, 1000000);
    EXPECT_EQ(s.best_section_ticks, 1000000);
    EXPECT_EQ(s.best_pair_ticks, 1000000);
    EXPECT_EQ(s.tests + s.failures + s.id + s.sum_pair_ticks + s.sum_section_ticks, 0);
  }
  for (int i = 0; i < 3 * 4; i++) EXPECT_EQ(L.line_plans[i], 0);
  EXPECT_EQ(L.next_line_id, 0);
}

// Malformed layouts: each must leave no layout (and never crash).
TEST_F(GatesTest, RefusedLayouts) {
  const std::string cases[] = {
      "",
      "checkpoints:\n",                                                  // no gate
      std::string(kGates),                                               // no laps
      std::string(kGates) + "firstlap:\n0 1 2\n",                        // no further lap
      std::string(kGates) + "normallap:\n0 1 2\n",                       // no first lap
      std::string(kGates) + "firstlap:\n100000 100001\nnormallap:\n0\n",  // first lap without a section
      "Checkpoints:\n10 [1 2 3] [0 0 1]\nfirstlap:\n0\nnormallap:\n0\n",   // keywords are exact
      "checkpoints\n10 [1 2 3] [0 0 1]\nfirstlap:\n0\nnormallap:\n0\n",
      "checkpoints:\nnan [1 2 3] [0 0 1]\nfirstlap:\n0\nnormallap:\n0\n",  // a NaN gate ends the gates
      "checkpoints:\n10 [1 2 3] [0 0 1\nfirstlap:\n0\nnormallap:\n0\n",    // damaged record
  };
  for (const std::string& c : cases) {
    parse(c);
    EXPECT_EQ(track.layout.checkpoints, nullptr) << c;
    EXPECT_EQ(track.layout.line_store, nullptr) << c;
    // The count must be cleared too: the texts without laps fail only after three good gates have
    // been read.
    EXPECT_EQ(track.layout.checkpoint_count, 0) << c;
  }
}

TEST_F(GatesTest, EntriesAreTidied) {
  parse(std::string(kGates) + "firstlap:\n-4 7 100009 250003\nnormallap:\n1 99999999\n");
  const RaceLayout& L = track.layout;
  ASSERT_NE(L.entries, nullptr);
  EXPECT_EQ(L.entries[0], 0);       // negative: gate 0, ends a section
  EXPECT_EQ(L.entries[1], 2);       // past the last gate: the last gate
  EXPECT_EQ(L.entries[2], 100002);  // flagged, gate clamped
  EXPECT_EQ(L.entries[3], 100002);  // 250003 mod 100000 = 50003, clamped
  EXPECT_EQ(L.first_lap_sections, 2);
  // 99999999 is flagged as well, so only the entry 1 ends a section.
  EXPECT_EQ(L.normal_lap_sections, 1);
}

TEST_F(GatesTest, CrlfAndExtraBlanksRead) {
  parse("checkpoints:\r\n10 [ 1 2 3 ] [ 0 0 1 ]\r\nfirstlap:\r\n0\r\nnormallap:\r\n0\r\n");
  EXPECT_NE(track.layout.checkpoints, nullptr);
}

TEST_F(GatesTest, StartingGatePlacesAndAngles) {
  parse("startinggate:\n[10 0.5 20] 4.0\n[14 0.5 20] 3.14159265358979\n[18 0.5 20] -1.0\n" + std::string(kGates) +
        "firstlap:\n0\nnormallap:\n0\n");
  const RaceLayout& L = track.layout;
  EXPECT_EQ(L.start_count, 3);
  // Angles are brought into -pi to pi: 4.0 becomes about -2.283, while pi itself stays as it is.
  EXPECT_NEAR(L.start_angles[0], 4.0f - 2.0f * (float)M_PI, 1e-5f);
  EXPECT_FLOAT_EQ(L.start_angles[1], (float)M_PI);
  EXPECT_FLOAT_EQ(L.start_angles[2], -1.0f);
  // One statue per place, 3 ft behind it, seated above the ground.
  ASSERT_EQ(track.statues.count, 3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(L.start_statues[i], i);
    const Statue& s = ((Statue*)track.statues.data)[i];
    float a = L.start_angles[i];
    // An angle of 0 faces along +z, so behind means subtracting (sin a, cos a) times 3. The second
    // place, at z = 20 and facing pi, has its statue at z = 23.
    EXPECT_NEAR(s.x, L.start_positions[i][0] - 3 * std::sin(a), 1e-4f);
    EXPECT_NEAR(s.z, L.start_positions[i][2] - 3 * std::cos(a), 1e-4f);
    // The place's middle number is a height above the ground, here 0.5 over ground at 3.
    EXPECT_FLOAT_EQ(s.y, 3.0f + 0.5f);
  }
}

TEST_F(GatesTest, TooManyPlacesKeepTheFirst160AndNoLayout) {
  std::string text = "startinggate:\n";
  for (int i = 0; i < 170; i++) text += "[" + std::to_string(i) + " 0 5] 0\n";
  parse(text + kGates + "firstlap:\n0\nnormallap:\n0\n");
  // The 161st place stands where "checkpoints:" belongs, so the gates and laps are refused, yet
  // the places already read and their statues are kept.
  EXPECT_EQ(track.layout.start_count, 160);
  EXPECT_EQ(track.statues.count, 160);
  EXPECT_EQ(track.layout.checkpoints, nullptr);
}

TEST_F(GatesTest, HugeCountsStopAtTheLimits) {
  std::string text = "checkpoints:\n";
  for (int i = 0; i < 300; i++) text += "5 [1 1 1] [1 0 0]\n";
  parse(text + "firstlap:\n0\nnormallap:\n0\n");
  EXPECT_EQ(track.layout.checkpoints, nullptr);  // the 257th gate stands where "firstlap:" belongs
  text = std::string(kGates) + "firstlap:\n0\nnormallap:\n";
  for (int i = 0; i < 400; i++) text += "1 ";
  parse(text);
  ASSERT_NE(track.layout.checkpoints, nullptr);
  // Too many entries are cut off rather than refused, since nothing has to follow the normal lap.
  // The limit is for this lap alone: the first lap's entry comes on top of the 256.
  EXPECT_EQ(track.layout.normal_lap_count, 256);
}

TEST_F(GatesTest, SavedLayoutReadsBack) {
  parse("startinggate:\n[10 0.5 20] 0.5\n[14 0.25 21] -0.5\n" + std::string(kGates) +
        "firstlap:\n0 100001 2 0\nnormallap:\n100001 2 0\n");
  TextOut out = {};
  trk_format_timing_gates(&out);
  // This copies the struct but not the gates and entries it points to, which the second parse
  // releases. They are copied into vectors first; entries holds the first lap followed directly by
  // the normal lap.
  RaceLayout before = track.layout;
  std::vector<int32_t> entries(before.entries, before.entries + before.first_lap_count + before.normal_lap_count);
  std::vector<TimingGate> gates(before.checkpoints, before.checkpoints + before.checkpoint_count);
  std::string text(out.data, (size_t)out.length);
  text_free(&out);
  parse(text);
  const RaceLayout& L = track.layout;
  EXPECT_EQ(L.start_count, before.start_count);
  for (int i = 0; i < L.start_count; i++) {
    EXPECT_FLOAT_EQ(L.start_angles[i], before.start_angles[i]);
    for (int c = 0; c < 3; c++) EXPECT_FLOAT_EQ(L.start_positions[i][c], before.start_positions[i][c]);
  }
  ASSERT_EQ(L.checkpoint_count, (int)gates.size());
  // Comparing bytes demands exactly the same floats. The gates use small whole numbers, which
  // survive being written as decimals.
  for (size_t i = 0; i < gates.size(); i++) EXPECT_EQ(memcmp(&L.checkpoints[i], &gates[i], sizeof(TimingGate)), 0);
  ASSERT_EQ(L.first_lap_count + L.normal_lap_count, (int)entries.size());
  for (size_t i = 0; i < entries.size(); i++) EXPECT_EQ(L.entries[i], entries[i]);
}

TEST_F(GatesTest, SaveWritesThroughTheHomeFolder) {
  track.folder = "savetest";
  parse(std::string(kGates) + "firstlap:\n0\nnormallap:\n0\n");
  ASSERT_EQ(trk_save_timing_gates(), 1);
  std::string first = home.read("savetest/timing_gates");
  EXPECT_NE(first.find("checkpoints:\n"), std::string::npos);
  // Saving again replaces the file (the old one is kept as a numbered backup).
  track.layout.checkpoints[0].length = 99;
  ASSERT_EQ(trk_save_timing_gates(), 1);
  EXPECT_NE(home.read("savetest/timing_gates").find("99.000000"), std::string::npos);
  // The backup must hold the first save byte for byte, not the edited layout.
  EXPECT_EQ(home.read("savetest/timing_gates.~1~"), first);
}

TEST_F(GatesTest, MissingFileMeansNoLayoutAndNoPlaces) {
  // A stale count is planted so that the zero below shows the reader clearing it even when there
  // is no file to read.
  track.layout.start_count = 5;
  trk_read_timing_gates("@nosuchtrack/timing_gates");
  EXPECT_EQ(track.layout.start_count, 0);
  EXPECT_EQ(track.layout.checkpoints, nullptr);
}

}  // namespace
