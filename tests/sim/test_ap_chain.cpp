// Line chains and lap plans on a tiny hand-made store: line prices per mode,
// arc centres, which lines connect, the cheapest chains and the plans.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "shell/shell.h"
#include "sim/ap.h"
#include "track/track.h"

namespace {

constexpr float PI_F = 3.1415927f;

TEST(ApChain, LinePrices) {
  struct Case {
    int tests, failures, sum_section;
    int cost[4];
  };
  const Case cases[] = {
      {4, 0, 4000, {1000000, 1000000, 1000, 7000}},
      {10, 0, 12800, {1280, 1280, 1280, 8000}},
      {10, 10, 12800, {1600, 1645, 1920, 10000}},
      {0, 0, 0, {1000000, 1000000, 1000000, 0}},
      {3, 1, 3000, {1000000, 1000000, 1000 + 640, 7000}},
      {1, 5, 100, {1000000, 1000000, 740, 100000}},
  };
  for (const Case& c : cases) {
    AutoPilotLineSlot s = {};
    s.tests = c.tests;
    s.failures = c.failures;
    s.sum_section_ticks = c.sum_section;
    for (int mode = 0; mode < 4; mode++)
      EXPECT_EQ(ap_line_cost(&s, mode), c.cost[mode]) << c.tests << " tests " << c.failures << " failures, mode " << mode;
  }
}

TEST(ApChain, ArcCentre) {
  LinePoint a = {15, 3, 7, 0, 0}, b = {5, 9, 17, 0, 0}, c = {-5, 0, 7, 0, 0};  // on a circle of 10 round (5, 7)
  float o[3];
  ap_arc_center(&a, &b, &c, o);
  EXPECT_NEAR(o[0], 5.0f, 1e-4f);
  EXPECT_NEAR(o[2], 7.0f, 1e-4f);
  EXPECT_EQ(o[1], 3.0f);
  LinePoint p = {0, 0, 0, 0, 0}, q = {1, 0, 0, 0, 0}, r = {2, 0, 0, 0, 0};  // in line
  ap_arc_center(&p, &q, &r, o);
  EXPECT_GT(std::fabs(o[2]), 999999.0f);
}

// Lines on circles round the origin: lane 0 of radius 100, lane 1 of 110.
// First lap: section 0 from -60 to 0 degrees; further laps: section 1 from
// 0 to 180 and section 2 from 180 to 360.
class ChainTest : public ::testing::Test {
 protected:
  static constexpr int SECTIONS = 3;
  void SetUp() override {
    std::memset(&track.layout, 0, sizeof track.layout);
    RaceLayout& L = track.layout;
    L.first_lap_sections = 1;
    L.normal_lap_sections = 2;
    L.line_store = (AutoPilotLineSlot*)calloc(SECTIONS * LINE_SLOTS_PER_SECTION, sizeof(AutoPilotLineSlot));
    L.line_plans = (int32_t*)calloc(3 * SECTIONS, sizeof(int32_t));
    lines_empty_store();
    const float from[3] = {-60, 0, 180}, to[3] = {0, 180, 360};
    for (int s = 0; s < SECTIONS; s++)
      for (int lane = 0; lane < 2; lane++) {
        AutoPilotLineSlot* slot = &lines_section(s)[lane];
        std::vector<LinePoint> p;
        for (float a = from[s]; a < to[s] - 0.1f; a += 6.0f) {
          float r = lane ? 110.0f : 100.0f, t = a * PI_F / 180.0f;
          p.push_back({r * std::cos(t), 0, r * std::sin(t), 30, 0});
        }
        slot->points = (float*)malloc(p.size() * sizeof(LinePoint));
        std::memcpy(slot->points, p.data(), p.size() * sizeof(LinePoint));
        slot->point_count = (int32_t)p.size();
        slot->id = lines_new_id();
      }
  }
  void TearDown() override {
    lines_empty_store();
    free(track.layout.line_store);
    free(track.layout.line_plans);
    std::memset(&track.layout, 0, sizeof track.layout);
  }
  // Five tests whose average section time is the cost.
  static void price(int s, int lane, int cost, int tests = 5) {
    AutoPilotLineSlot* slot = &lines_section(s)[lane];
    slot->tests = tests;
    slot->sum_section_ticks = cost * tests;
  }
  static int32_t id(int s, int lane) { return lines_section(s)[lane].id; }
  static ApCostMatrix cost;
  static uint8_t back[8 * AP_BACK_BLOCK];
};
ApCostMatrix ChainTest::cost;
uint8_t ChainTest::back[8 * AP_BACK_BLOCK];

}  // namespace

TEST_F(ChainTest, LinesConnectOnlyAlongTheirArc) {
  AutoPilotLineSlot* s0 = lines_section(0);
  AutoPilotLineSlot* s1 = lines_section(1);
  EXPECT_TRUE(ap_lines_connect(&s0[0], &s1[0]));
  EXPECT_TRUE(ap_lines_connect(&s0[1], &s1[1]));
  EXPECT_FALSE(ap_lines_connect(&s0[0], &s1[1]));  // 10 ft off the arc
  EXPECT_FALSE(ap_lines_connect(&s0[0], &s0[2]));  // an empty slot
  // Arriving more than 15 ft/s faster than the next line starts.
  LinePoint* first = (LinePoint*)s1[0].points;
  first[0].speed = 14.0f;
  EXPECT_FALSE(ap_lines_connect(&s0[0], &s1[0]));
  first[0].speed = -16.0f;  // the speed counts without its air sign
  EXPECT_TRUE(ap_lines_connect(&s0[0], &s1[0]));
}

TEST_F(ChainTest, ChainsAndPlansFollowThePrices) {
  price(0, 0, 300);
  price(0, 1, 200);  // cheaper alone, but it leads onto the dearer lane
  price(1, 0, 1000);
  price(1, 1, 800);
  price(2, 0, 500);
  price(2, 1, 2000);

  ap_chain_costs(back, cost, 1, 2, 0);
  EXPECT_EQ(cost[0][0], 1500);
  EXPECT_EQ(cost[1][1], 2800);
  EXPECT_EQ(cost[0][1], AP_UNREACHABLE);
  EXPECT_EQ(cost[2][2], AP_UNREACHABLE);
  EXPECT_EQ(back[0 * LINE_SLOTS_PER_SECTION + 0], 0);  // lane 0 of section 2 leads back to lane 0
  EXPECT_EQ(back[1 * LINE_SLOTS_PER_SECTION + 0], AP_NO_LINE);

  ap_chain_costs(back, cost, 0, 3, 0);
  EXPECT_EQ(cost[0][0], 300 + 1000 + 500);
  EXPECT_EQ(cost[1][1], 200 + 800 + 2000);

  int32_t plan[SECTIONS] = {};
  ap_plan_laps(plan, 0);
  EXPECT_EQ(plan[0], id(0, 0));
  EXPECT_EQ(plan[1], id(1, 0));
  EXPECT_EQ(plan[2], id(2, 0));

  // Under four tests mode 0 prices lane 0 of section 2 out: the plan moves
  // to lane 1 for the whole lap, the first lap included.
  price(2, 0, 500, 4);
  ap_plan_laps(plan, 0);
  EXPECT_EQ(plan[0], id(0, 1));
  EXPECT_EQ(plan[1], id(1, 1));
  EXPECT_EQ(plan[2], id(2, 1));
  // Mode 2 prices lines with one test.
  ap_log_lap_estimates();
  const int32_t* mode2 = track.layout.line_plans + 2 * SECTIONS;
  EXPECT_EQ(mode2[1], id(1, 0));
  EXPECT_EQ(mode2[2], 0);  // priced, but with four tests not planned
}

TEST_F(ChainTest, NoClosedLapPlansNothingAfterTheFirstSection) {
  for (int s = 0; s < SECTIONS; s++) price(s, 0, 100), price(s, 1, 100);
  // Lane 0 of section 2 is moved off both arcs: no lap closes.
  LinePoint* p = (LinePoint*)lines_section(2)[0].points;
  for (int i = 0; i < lines_section(2)[0].point_count; i++) p[i].x += 40.0f;
  LinePoint* q = (LinePoint*)lines_section(2)[1].points;
  for (int i = 0; i < lines_section(2)[1].point_count; i++) q[i].x += 40.0f;
  int32_t plan[SECTIONS] = {7, 7, 7};
  ap_plan_laps(plan, 0);
  EXPECT_EQ(plan[1], id(1, 0));  // slot 0 of the normal lap's first section
  EXPECT_EQ(plan[2], 0);
}
