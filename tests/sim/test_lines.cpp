// The racing-line store: the lines file read and written back byte for
// byte, damaged files refused without reading past their end, bounded
// statistics, expected times and the choice of a slot to overwrite.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vfs.h"
#include "core/vfs_local.h"
#include "shell/shell.h"
#include "sim/lines.h"
#include "track/track.h"

namespace {

// A store of two first-lap and two further-lap sections for the track
// folder "aptrack", owned by the test.
class LinesTest : public ::testing::Test {
 protected:
  static constexpr int SECTIONS = 4;
  void SetUp() override {
    std::memset(&track.layout, 0, sizeof track.layout);
    RaceLayout& L = track.layout;
    L.first_lap_sections = 2;
    L.normal_lap_sections = 2;
    L.line_store = (AutoPilotLineSlot*)calloc(SECTIONS * LINE_SLOTS_PER_SECTION, sizeof(AutoPilotLineSlot));
    L.line_plans = (int32_t*)calloc(3 * SECTIONS, sizeof(int32_t));
    lines_empty_store();
    track.folder = "aptrack";
    setting_learn = 1;
    setting_verbosity = 0;
  }
  void TearDown() override {
    lines_empty_store();
    free(track.layout.line_store);
    free(track.layout.line_plans);
    std::memset(&track.layout, 0, sizeof track.layout);
    track.folder = nullptr;
    setting_learn = 0;
  }
  static std::string read_back(const char* name) {
    vfs_reset_for_tests();
    VfsFile* f = vfs_open((std::string("@aptrack/") + name).c_str(), "rb");
    if (!f) return "<none>";
    std::string out;
    char buffer[4096];
    int n;
    while ((n = vfs_read(f, buffer, sizeof buffer)) > 0) out.append(buffer, (size_t)n);
    vfs_close(f);
    return out;
  }
  static void write_input(const char* name, const std::string& text) {
    VfsFile* f = vfs_open((std::string("@aptrack/") + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    vfs_write(f, text.data(), (int)text.size());
    vfs_close(f);
    vfs_reset_for_tests();
  }
  static AutoPilotLineSlot* slot(int section, int i) { return &lines_section(section)[i]; }
  static void give_points(AutoPilotLineSlot* s, const std::vector<LinePoint>& p) {
    free(s->points);
    s->points = (float*)malloc(p.size() * sizeof(LinePoint));
    std::memcpy(s->points, p.data(), p.size() * sizeof(LinePoint));
    s->point_count = (int32_t)p.size();
  }
};

const char* const kFile =
    "ct03 4\n"
    "2\n"
    "2 300 700 6 290 680 1800 4200 1\n"
    "[100.500000 12.250000 -40.125000] 30.000000 0.100000\n"
    "[108.000000 12.500000 -40.000000] -31.500000 -0.015625\n"
    "1 1000000 1000000 0 1000000 1000000 0 0 0\n"
    "[0.000001 -0.000002 1234.567871] 0.000000 3.141593\n"
    "0\n"
    "0\n"
    "1\n"
    "3 128 256 0 1000000 1000000 0 0 2\n"
    "[1.000000 2.000000 3.000000] 4.000000 5.000000\n"
    "[6.000000 7.000000 8.000000] 9.000000 10.000000\n"
    "[11.000000 12.000000 13.000000] 14.000000 15.000000\n";

}  // namespace

TEST_F(LinesTest, ReadsAndWritesBackByteForByte) {
  write_input("lines_amateur", kFile);
  ASSERT_EQ(lines_load("lines_amateur"), 3);
  EXPECT_EQ(slot(0, 0)->point_count, 2);
  EXPECT_EQ(slot(0, 0)->sum_pair_ticks, 4200);
  EXPECT_EQ(slot(0, 0)->failures, 1);
  EXPECT_FLOAT_EQ(lines_points(slot(0, 0))[1].speed, -31.5f);
  EXPECT_EQ(slot(3, 0)->point_count, 3);
  // Every line read takes a new id, from 1 on.
  EXPECT_EQ(slot(0, 0)->id, 1);
  EXPECT_EQ(slot(0, 1)->id, 2);
  EXPECT_EQ(slot(3, 0)->id, 3);
  lines_save("lines_expert");
  EXPECT_EQ(read_back("lines_expert"), kFile);
}

TEST_F(LinesTest, EmptySlotsAreLeftOutSoPositionsClose) {
  give_points(slot(3, 40), {{1, 2, 3, 4, 5}});
  slot(3, 40)->tests = 7;
  lines_save("lines_novice");
  EXPECT_EQ(lines_load("lines_novice"), 1);
  EXPECT_EQ(slot(3, 0)->point_count, 1);
  EXPECT_EQ(slot(3, 0)->tests, 7);
  EXPECT_EQ(slot(3, 40)->point_count, 0);
}

TEST_F(LinesTest, WithLearningOffNothingIsWritten) {
  write_input("lines_novice", "ct03 4\n0\n0\n0\n0\n");
  give_points(slot(1, 0), {{1, 2, 3, 4, 5}});
  setting_learn = 0;
  lines_save("lines_novice");
  EXPECT_EQ(read_back("lines_novice"), "ct03 4\n0\n0\n0\n0\n");
}

// Damaged files: what was read before the damage stays, the rest of the file
// is not read, and nothing reads past the end of the data.
TEST_F(LinesTest, DamagedFilesAreRefused) {
  struct Case {
    const char* name;
    const char* text;
    int lines;         // lines read
    int first_points;  // points of section 0, slot 0
  };
  const Case cases[] = {
      {"empty file", "", 0, 0},
      {"wrong magic", "ct02 4\n1\n1 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", 0, 0},
      {"other section count", "ct03 5\n1\n1 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", 0, 0},
      {"cut in a point", "ct03 4\n1\n2 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n[1 2", 0, 0},
      {"cut in the numbers", "ct03 4\n2\n1 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n1 1 1", 1, 1},
      {"count far beyond the points", "ct03 4\n1\n2000000000 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", 0, 0},
      {"negative count", "ct03 4\n1\n-3 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", 0, 0},
      {"section count beyond the records", "ct03 4\n2000000000\n1 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", 1, 1},
      {"not a number", "ct03 4\n1\n1 1 1 0 1 1 0 0 0\n[nan 2 3] 4 5\n", 0, 0},
      {"infinite", "ct03 4\n1\n1 1 1 0 1 1 0 0 0\n[1 2 3] inf 5\n", 0, 0},
      {"missing bracket", "ct03 4\n1\n1 1 1 0 1 1 0 0 0\n1 2 3] 4 5\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_input("lines_novice", c.text);
    EXPECT_EQ(lines_load("lines_novice"), c.lines);
    EXPECT_EQ(slot(0, 0)->point_count, c.first_points);
    EXPECT_EQ(slot(0, 0)->point_count == 0, slot(0, 0)->points == nullptr);
    for (int s = 1; s < SECTIONS; s++) EXPECT_EQ(slot(s, 0)->point_count, 0);
  }
}

TEST_F(LinesTest, RecordsBeyondTheFortyFifthAreReadAndDropped) {
  std::string text = "ct03 4\n47\n";
  for (int i = 0; i < 47; i++) text += "1 " + std::to_string(100 + i) + " 1 0 1 1 0 0 0\n[1 2 3] 4 5\n";
  text += "1\n1 9 9 0 9 9 0 0 0\n[7 8 9] 1 2\n";
  write_input("lines_novice", text);
  EXPECT_EQ(lines_load("lines_novice"), 46);
  EXPECT_EQ(slot(0, 44)->section_ticks, 144);
  EXPECT_EQ(slot(1, 0)->section_ticks, 9);
}

// 44 lines of 1000 points in one section once took seconds to prune: a line
// longer than a line holds is read past, the rest of the file still loads.
TEST_F(LinesTest, LinesLongerThanALineHoldsAreReadPast) {
  auto record = [](int points, int ticks) {
    std::string r = std::to_string(points) + " " + std::to_string(ticks) + " 1 0 1 1 0 0 0\n";
    for (int k = 0; k < points; k++) r += "[" + std::to_string(k % 2 ? 10 : -10) + " 0 " + std::to_string(k) + "] 4 5\n";
    return r;
  };
  std::string text = "ct03 4\n45\n";
  for (int i = 0; i < 43; i++) text += record(1000, 100 + i);
  text += record(LINES_POINTS_MAX + 1, 143) + record(LINES_POINTS_MAX, 144);
  text += "1\n" + record(2, 9);
  write_input("lines_novice", text);
  EXPECT_EQ(lines_load("lines_novice"), 2);
  for (int i = 0; i < 44; i++) EXPECT_EQ(slot(0, i)->point_count, 0) << i;
  EXPECT_EQ(slot(0, 44)->point_count, LINES_POINTS_MAX);
  EXPECT_EQ(slot(0, 44)->section_ticks, 144);
  EXPECT_EQ(slot(1, 0)->section_ticks, 9);
  lines_prune_crowded();
  EXPECT_EQ(slot(0, 44)->point_count, LINES_POINTS_MAX);
}

TEST_F(LinesTest, StatisticsAreKeptBounded) {
  struct Case {
    const char* numbers;
    int tests, failures, sum_pair, sum_section;
  };
  const Case cases[] = {
      {"1 1 1 200000 1 1 400000 300000000 10", 50000, 2, 75000000, 100000},
      {"1 1 1 3 1 1 30 60 70000", 1, 35000, 20, 10},  // averages survive
      {"1 1 1 -5 1 1 -7 -9 -1", 0, 0, 0, 0},  // a negative test count would divide by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbers);
    write_input("lines_novice", std::string("ct03 4\n1\n") + c.numbers + "\n[1 2 3] 4 5\n");
    ASSERT_EQ(lines_load("lines_novice"), 1);
    const AutoPilotLineSlot* s = slot(0, 0);
    EXPECT_EQ(s->tests, c.tests);
    EXPECT_EQ(s->failures, c.failures);
    EXPECT_EQ(s->sum_pair_ticks, c.sum_pair);
    EXPECT_EQ(s->sum_section_ticks, c.sum_section);
    EXPECT_GE(lines_slot_expected_time(s), 0);
  }
}

TEST(LinesSlot, ExpectedTime) {
  struct Case {
    int pair_ticks, tests, failures, sum_pair;
    int expected;
  };
  const Case cases[] = {
      {1280, 0, 0, 0, 1600},      // untested: a quarter over the recording
      {1280, 0, 1, 0, 2240},      // and five seconds for a failure
      {1280, 4, 0, 4000, 1000},   // measured
      {1280, 2, 2, 2000, 1320},   // half the penalty for half failures
      {1280, 1, 3, 900, 900 + 480},
  };
  for (const Case& c : cases) {
    AutoPilotLineSlot s = {};
    s.pair_ticks = c.pair_ticks;
    s.tests = c.tests;
    s.failures = c.failures;
    s.sum_pair_ticks = c.sum_pair;
    EXPECT_EQ(lines_slot_expected_time(&s), c.expected) << c.pair_ticks << " " << c.tests << " " << c.failures;
  }
}

TEST(LinesSlot, VictimChoice) {
  // 45 used lines, each starting 3 ft from the next, untested lines slower
  // the higher their index; reliable lines are the first `reliable`.
  auto section = [](int reliable) {
    std::vector<AutoPilotLineSlot> slots(LINE_SLOTS_PER_SECTION);
    static LinePoint points[LINE_SLOTS_PER_SECTION];
    for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
      AutoPilotLineSlot& s = slots[(size_t)i];
      points[i] = {0.0f, 0.0f, 3.0f * (float)(i / 2), 30.0f, 0.0f};  // pairs start together
      s.points = &points[i].x;
      s.point_count = 1;
      s.pair_ticks = 1000 + i;
      if (i < reliable) {
        s.tests = 10;
        s.sum_pair_ticks = 10 * (5000 + i);  // the slowest lines, but reliable
      }
    }
    return slots;
  };
  EXPECT_EQ(lines_pick_victim_slot(section(30).data()), 29);  // 23 or more reliable: all are candidates
  EXPECT_EQ(lines_pick_victim_slot(section(20).data()), 43);  // protected: the last line starts alone
  EXPECT_EQ(lines_pick_victim_slot(section(0).data()), 43);

  // A line starting 2 ft or more from all others competes with 3/4 of its time.
  std::vector<AutoPilotLineSlot> three(LINE_SLOTS_PER_SECTION);
  LinePoint p[3] = {{0, 0, 0, 1, 0}, {1.9f, 0, 0, 1, 0}, {10, 0, 0, 1, 0}};
  const int ticks[3] = {1000, 1000, 1300};  // 1250, 1250 and 1625 x 3/4 = 1218
  for (int i = 0; i < 3; i++) {
    three[(size_t)i].points = &p[i].x;
    three[(size_t)i].point_count = 1;
    three[(size_t)i].pair_ticks = ticks[i];
  }
  EXPECT_EQ(lines_pick_victim_slot(three.data()), 0);
  std::vector<AutoPilotLineSlot> none(LINE_SLOTS_PER_SECTION);
  EXPECT_EQ(lines_pick_victim_slot(none.data()), -1);
}

TEST(LinesSlot, Straddle) {
  LinePoint a = {0, 0, 0, 0, 0}, b = {10, 0, 0, 0, 0};
  struct Case {
    float pz, qz;
    bool straddles;
  };
  const Case cases[] = {{-1, 1, true}, {1, -1, true}, {1, 2, false}, {-1, -2, false}, {0, -1, true}, {0, 1, false}};
  for (const Case& c : cases) {
    LinePoint p = {5, 0, c.pz, 0, 0}, q = {6, 0, c.qz, 0, 0};
    EXPECT_EQ(lines_points_straddle(&a, &b, &p, &q), c.straddles) << c.pz << " " << c.qz;
  }
}

TEST_F(LinesTest, CrowdedFirstLapSectionsAreThinned) {
  // 45 lines along z at x = 0, 1, ...; line 7 runs across all of them.
  for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    float x = (float)i;
    if (i == 7) give_points(slot(0, i), {{-1, 0, 50, 1, 0}, {50, 0, 50, 1, 0}});
    else give_points(slot(0, i), {{x, 0, 0, 1, 0}, {x, 0, 100, 1, 0}});
    slot(0, i)->pair_ticks = 1000 + i;
    give_points(slot(2, i), {{x, 0, 0, 1, 0}, {x, 0, 100, 1, 0}});
  }
  lines_prune_crowded();
  int used0 = 0, used2 = 0;
  for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    used0 += slot(0, i)->point_count > 0;
    used2 += slot(2, i)->point_count > 0;
  }
  EXPECT_EQ(slot(0, 7)->point_count, 0);
  EXPECT_EQ(used0, 43);
  EXPECT_EQ(used2, 45);  // further-lap sections are left alone
}

// Long winding lines: the one crossing the most others goes.
TEST_F(LinesTest, CrowdedSectionOfLongLinesLosesTheOneCrossingMost) {
  const int N = 200;
  for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    std::vector<LinePoint> p;
    for (int k = 0; k < N; k++) {
      // Wiggling lines along z at x = 3i; line 30 sweeps across the first 20.
      float x = 3.0f * (float)i + (k % 2 ? 0.5f : -0.5f);
      if (i == 30) x = (float)(k % 40) * 1.5f;
      p.push_back({x, 0, 2.0f * (float)k, 1, 0});
    }
    give_points(slot(0, i), p);
    slot(0, i)->pair_ticks = 1000 + i;
  }
  lines_prune_crowded();
  EXPECT_EQ(slot(0, 30)->point_count, 0);
  int used = 0;
  for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) used += slot(0, i)->point_count > 0;
  EXPECT_EQ(used, 43);
}
