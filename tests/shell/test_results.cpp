// The running order, cut-track penalties, the end of the race and
// "results.txt".
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/mem.h"
#include "session_test_util.h"
#include "shell/results.h"
#include "shell/series.h"
#include "sim/bike.h"
#include "sim/gate.h"
#include "view/view.h"

namespace {

// First lap three gates, every further lap two: laps end at gates 2, 4, 6 ...
struct Results : SessionTest {
  TimingGate gates[3] = {};
  int32_t entries[5] = {0, 1, 2, 1, 2};
  void SetUp() override {
    SessionTest::SetUp();
    std::memset(&track.layout, 0, sizeof track.layout);
    RaceLayout& L = track.layout;
    L.checkpoints = gates;
    L.checkpoint_count = 3;
    L.entries = entries;
    L.first_lap_count = 3;
    L.normal_lap_count = 2;
    L.gate_drop_tick = 64;
    L.laps = 2;
    L.final_lap = 2;
    track.folder = "fixture";
    running_order.count = 0;
    results_final = 0;
    series_pending = series_pending_event = -1;
  }
  void TearDown() override {
    free_bikes();
    running_order.count = 0;
    results_final = 0;
    track.folder = nullptr;
    std::memset(&track.layout, 0, sizeof track.layout);
    SessionTest::TearDown();
  }
  BikeRecord* rider(int32_t slot, const char* number, std::vector<int32_t> ticks, int32_t kind = RIDER_COMPUTER) {
    BikeRecord* b = bike_create("kx125", slot, number, nullptr, nullptr, nullptr, nullptr);
    rider_slots.bike[slot] = b;
    rider_slots.kind[slot] = kind;
    for (int32_t t : ticks) grow_append(&b->gate_times, &t);
    b->gates_passed = (int32_t)ticks.size();
    return b;
  }
  static std::vector<int32_t> slots_of(const RunningOrder& o) {
    std::vector<int32_t> s;
    for (int32_t i = 0; i < o.count; i++) s.push_back(o.rows[i].slot);
    return s;
  }
};

TEST_F(Results, RunningOrderOverGateAndTimeStates) {
  struct Rider {
    int32_t slot;
    std::vector<int32_t> ticks;
  };
  struct Case {
    const char* name;
    std::vector<Rider> riders;
    std::vector<int32_t> order;
  };
  const Case cases[] = {
      {"more gates first", {{1, {10, 20}}, {2, {10, 20, 30}}}, {2, 1}},
      {"equal gates: earlier last crossing first", {{1, {10, 25}}, {2, {12, 20}}}, {2, 1}},
      {"equal gates and time: lower slot first", {{9, {10, 20}}, {4, {10, 20}}}, {4, 9}},
      {"a rider not started comes last with time 0", {{0, {}}, {3, {50}}, {5, {}}}, {3, 0, 5}},
      {"finished riders ahead of those still on their lap", {{6, {10, 20, 30, 40, 50}}, {7, {5, 15, 25}}, {8, {1, 2, 3, 4}}}, {6, 8, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    free_bikes();
    for (const Rider& r : c.riders) rider(r.slot, "1", r.ticks);
    RunningOrder o;
    results_build_order(&o);
    EXPECT_EQ(slots_of(o), c.order);
    for (int32_t i = 0; i < o.count; i++) {
      if (o.rows[i].gates_passed == 0) {
        EXPECT_EQ(o.rows[i].time, 0);
      }
    }
  }
}

// The heap sort agrees with a plain sort on every arrangement it may meet.
TEST_F(Results, HeapSortMatchesTheComparator) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; round++) {
    std::vector<RunningOrderRow> rows(1 + rng() % 160);
    for (size_t i = 0; i < rows.size(); i++)
      rows[i] = {(int32_t)i, (int32_t)(rng() % 4), (int32_t)(rng() % 3)};
    std::shuffle(rows.begin(), rows.end(), rng);
    std::vector<RunningOrderRow> want = rows;
    std::sort(want.begin(), want.end(),
              [](const RunningOrderRow& a, const RunningOrderRow& b) { return results_cmp_order(&a, &b) > 0; });
    results_sort(rows.data(), (int32_t)rows.size());
    for (size_t i = 0; i < rows.size(); i++) ASSERT_EQ(rows[i].slot, want[i].slot) << "round " << round;
  }
}

TEST_F(Results, CutTrackPenaltyFromTheOthersTimes) {
  // The clean rider sets the expected times: 100 ticks a gate.
  rider(0, "1", {100, 200, 300, 400, 500, 600, 700});
  struct Case {
    const char* name;
    std::vector<int32_t> ticks;
    int32_t penalty;
  };
  const Case cases[] = {
      {"clean", {110, 210, 310}, 0},
      {"missed a first-lap gate: 200 + 128 expected, 50 ridden", {100, -1, 150}, 278},
      {"missed the first gate: timed from the start", {-1, 150}, 178},
      {"missed a further-lap gate", {100, 200, 300, 400, -1, 450}, 278},
      {"slow enough through the cut: no penalty", {100, -1, 500}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BikeRecord* b = rider(1, "2", c.ticks);
    results_build_order(&running_order);
    EXPECT_EQ(results_cut_penalty(b), c.penalty);
    bike_free(b);
    rider_slots.bike[1] = nullptr;
  }
}

TEST_F(Results, NoRiderGivesTheStretchAMinute) {
  rider(0, "1", {100, -1, 300});
  results_build_order(&running_order);
  EXPECT_EQ(results_section_time(0, 2), 7680);
}

// Laps 2 and 3 take 100 and 150 ticks, so the best lap is 100 long.
TEST_F(Results, PenaltyTakesWholeLapsWhileTheRiderKeepsMoreThanTheFirstLap) {
  BikeRecord* b = rider(0, "1", {100, 200, 300, 350, 400, 500, 550});
  struct Case {
    int32_t gates, penalty;
    int32_t want_gates, want_added;
  };
  const Case cases[] = {
      {7, 50, 7, 50},    // below a lap: time only
      {7, 278, 3, 78},   // two laps off, the rest as time
      {5, 250, 3, 150},  // one lap off; then only the first lap is left
      {3, 500, 3, 500},  // nothing beyond the first lap to take
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.penalty);
    RunningOrderRow row = {0, c.gates, 1000};
    results_apply_penalty(&row, b, c.penalty);
    EXPECT_EQ(row.gates_passed, c.want_gates);
    EXPECT_EQ(row.time, 1000 + c.want_added);
  }
}

// A best lap whose length is unknown (a missing crossing) takes no laps and
// never loops.
TEST_F(Results, PenaltyWithoutALapLengthBecomesTime) {
  BikeRecord* b = rider(0, "1", {100, 200, -1, 350, 400});
  RunningOrderRow row = {0, 5, 1000};
  results_apply_penalty(&row, b, 300);
  EXPECT_EQ(row.gates_passed, 5);
  EXPECT_EQ(row.time, 1300);
}

TEST_F(Results, TimedRaceFinalLapIsTheLeadersLapsPlusTheExtraPlusOne) {
  RaceLayout& L = track.layout;
  L.race_length = 1000;
  L.half_time_lap = L.final_lap = 1000000;
  rider(0, "1", {100, 200, 300, 400, 500});  // two laps done
  L.tick_counter = 499;
  results_compute();
  EXPECT_EQ(L.half_time_lap, 1000000);
  L.tick_counter = 500;
  results_compute();
  EXPECT_EQ(L.half_time_lap, 3);
  EXPECT_EQ(L.final_lap, 1000000);
  L.tick_counter = 1000;
  results_compute();
  EXPECT_EQ(L.final_lap, 2 + 2 + 1);
}

// Extra laps near the top of an int (a demo header, a series event or the
// server's track datagram): the final lap is held at the top, not wrapped.
TEST_F(Results, TimedRaceWithHugeExtraLapsHoldsTheFinalLap) {
  RaceLayout& L = track.layout;
  L.race_length = 1000;
  rider(0, "1", {100, 200, 300, 400, 500});
  for (int32_t laps : {INT32_MAX, INT32_MAX - 2, INT32_MIN}) {
    L.laps = laps;
    L.half_time_lap = L.final_lap = 1000000;
    L.tick_counter = 1000;
    results_compute();
    EXPECT_EQ(L.final_lap, laps > 0 ? INT32_MAX : laps + 2 + 1) << laps;
    results_compute();  // and the next look at the leader's lap
    EXPECT_EQ(L.final_lap, laps > 0 ? INT32_MAX : laps + 2 + 1) << laps;
  }
}

TEST_F(Results, RaceIsOverOnlyWhenEveryRiderHasFinished) {
  BikeRecord* a = rider(0, "7", {164, 264, 364, 464, 564}, RIDER_OWN);
  BikeRecord* b = rider(1, "12", {150, -1, 400, 500});
  a->finished = 1;
  results_compute();
  EXPECT_EQ(results_final, 0);
  EXPECT_EQ(running_order.count, 2);
  gate_set_time(b, 4, 600);
  b->gates_passed = 5;
  b->finished = 1;
  results_compute();
  EXPECT_EQ(results_final, 1);
  EXPECT_EQ(slots_of(race_results), (std::vector<int32_t>{0, 1}));
  // The cut costs rider 12: 328 expected over gates 0 to 2, 250 ridden.
  EXPECT_EQ(race_results.rows[1].time, 678);
  // Final results stay as they are.
  a->gates_passed = 0;
  results_compute();
  EXPECT_EQ(running_order.rows[0].gates_passed, 5);
}

// Offline, a computer rider stuck out on the course holds the race open only
// until the winner has been in for half the winner's race time and a minute:
// then the board goes final and "results.txt" is written. The player is
// always waited for.
TEST_F(Results, ComputerRiderLeftFarBehindDoesNotHoldTheRaceOpen) {
  BikeRecord* a = rider(0, "7", {164, 264, 364, 464, 564});
  rider(1, "12", {150, 250});
  a->finished = 1;
  RaceLayout& L = track.layout;
  const int32_t limit = 564 + (564 - 64) / 2 + 60 * 128;
  L.tick_counter = limit;
  results_compute();
  EXPECT_EQ(results_final, 0);
  EXPECT_TRUE(home.read("results.txt").empty());
  L.tick_counter = limit + 1;
  results_compute();
  EXPECT_EQ(results_final, 1);
  EXPECT_EQ(slots_of(race_results), (std::vector<int32_t>{0, 1}));
  EXPECT_NE(home.read("results.txt").find("|    2 |"), std::string::npos);

  results_final = 0;
  rider_slots.kind[1] = RIDER_OWN;
  L.tick_counter = limit + 100000;
  results_compute();
  EXPECT_EQ(results_final, 0);
}

TEST_F(Results, ResultsFileOfASmallRace) {
  BikeRecord* a = rider(0, "7", {164, 264, 364, 464, 564}, RIDER_OWN);
  BikeRecord* b = rider(1, "12", {150, -1, 400, 500, 600});
  a->finished = b->finished = 1;
  results_compute();
  ASSERT_EQ(results_final, 1);
  std::string text = home.read("results.txt");
  ASSERT_FALSE(text.empty());
  const std::string first = "Time=0.00|Laps=2|Track=fixture|Date=";
  ASSERT_EQ(text.compare(0, first.size(), first), 0) << text;
  std::string rest = text.substr(text.find("\r\n") + 2);
  char rows[512];
  snprintf(rows, sizeof rows,
           " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
           "   7 | %12s |    2 |   0:03.906 |    2 |   0:01.562\r\n"
           "  12 | %12s |    2 |   0:04.796 |    2 |   0:01.562\r\n",
           a->model.name, b->model.name);
  const std::string gates_a = "\r\n5\r\n   0.781    1.562    2.344\r\n   3.125    3.906\r\n";
  const std::string gates_b = "\r\n5\r\n   0.672       -1    2.625\r\n   3.406    4.188\r\n";
  EXPECT_EQ(rest, std::string(rows) + gates_a + gates_b);
}

TEST_F(Results, OnlyFinishedRidersAreWrittenAndAnUnwritableFileIsSkipped) {
  BikeRecord* a = rider(0, "7", {164, 264, 364, 464, 564});
  rider(1, "12", {150});
  a->finished = 1;
  results_build_order(&race_results);
  ASSERT_EQ(results_write_file("@results.txt"), 1);
  std::string text = home.read("results.txt");
  EXPECT_NE(text.find("   7 |"), std::string::npos);
  EXPECT_EQ(text.find("  12 |"), std::string::npos);
  // A folder cannot be made below a file.
  EXPECT_EQ(results_write_file((home.home() + "/results.txt/results.txt").c_str()), 0);
}

}  // namespace
