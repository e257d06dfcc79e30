// Timing gates: crossings in and out of order, sections, laps, lap times,
// the finish, layouts without timing, a bike driven through gates by the
// race tick, and the generated Rabbit Hill gates forming a lap.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ride_fixture.h"
#include "shell/results.h"
#include "sim/gate.h"
#include "track/track_edit.h"

namespace {

// Six gates on a circle of 300 ft around (1000, 1000), ridden anticlockwise
// (seen from above, x right and z up). The first lap starts before gate
// record 0 and goes once round to record 0 again; every further lap goes round.
constexpr int RECORDS = 6;
constexpr float RADIUS = 40.0f;  // each gate's length
const int32_t kEntries[] = {0, 100001, 2, 100003, 4, 100005, 0,  // first lap: n = 7, 4 section ends
                            100001, 2, 100003, 4, 100005, 0};    // further laps: a = 6, 3 section ends

class GateTest : public RideTest {
 protected:
  void SetUp() override {
    RideTest::SetUp();
    running_order.count = 0;
    // The gate tests set the running order themselves; results stay out.
    results_final = 1;
    make_layout();
    bike = add_bike("cr125", 0, 200, 200);
  }
  void make_layout(void) {
    for (int k = 0; k < RECORDS; k++) {
      float a = (float)k * 1.0471975512f;
      TimingGate& g = gates[k];
      g = TimingGate{};
      g.position[0] = 1000 + 300 * std::cos(a);
      g.position[1] = GROUND;
      g.position[2] = 1000 + 300 * std::sin(a);
      g.direction[0] = -std::sin(a);
      g.direction[2] = std::cos(a);
      g.length = RADIUS;
    }
    std::memcpy(entries, kEntries, sizeof entries);
    RaceLayout& L = track.layout;
    L.checkpoints = gates;
    L.checkpoint_count = RECORDS;
    L.entries = entries;
    L.first_lap_count = 7;
    L.normal_lap_count = 6;
    L.first_lap_sections = 4;
    L.normal_lap_sections = 3;
    L.gate_drop_tick = 50;
    L.final_lap = 1000000;
  }
  void TearDown() override {
    running_order.count = 0;
    results_final = 0;
    results_file_name = "@results.txt";
    std::memset(&track.layout, 0, sizeof track.layout);
    RideTest::TearDown();
  }
  // Moves the whole bike so that its front wheel is at (x, y, z).
  void put(float x, float z, float y = GROUND) {
    const dReal* p = dBodyGetPosition(bike->body[BODY_FRONT_WHEEL]);
    bike_translate_bodies(bike, x - (float)p[0], y - (float)p[1], z - (float)p[2]);
  }
  // A point d ft past gate record k along its direction and s ft to its side.
  void put_at(int k, float d, float s = 0, float y = GROUND) {
    const TimingGate& g = gates[k];
    put(g.position[0] + g.direction[0] * d - g.direction[2] * s, g.position[2] + g.direction[2] * d + g.direction[0] * s, y);
  }
  // One timing step at the given tick.
  void step_at(int32_t tick) {
    track.layout.tick_counter = tick;
    gate_crossing_step(bike);
  }
  // Visit v rides into gate record k at tick 100 + 20 v and out again.
  static int32_t visit_tick(int v) { return 100 + 20 * v; }
  void ride(const std::vector<int>& records, int first_visit = 0) {
    for (size_t i = 0; i < records.size(); i++) {
      int v = first_visit + (int)i;
      put_at(records[i], RADIUS * 0.5f);
      step_at(visit_tick(v));
      put(200, 200);
      step_at(visit_tick(v) + 10);
    }
  }
  std::vector<int32_t> times() const {
    std::vector<int32_t> t;
    for (int32_t g = 0; g < bike->gate_times.count; g++) t.push_back(gate_get_time(bike, g));
    return t;
  }
  TimingGate gates[RECORDS];
  int32_t entries[13];
  BikeRecord* bike = nullptr;
};

TEST_F(GateTest, CrossingsInAndOutOfOrder) {
  struct Case {
    const char* name;
    std::vector<int> records;     // gate records visited in turn
    int32_t gates_passed;
    std::vector<int> visit_of;    // per race gate: the visit that crossed it, -1 none
    int32_t laps;
  };
  const std::vector<int> lap1 = {0, 1, 2, 3, 4, 5, 0};
  const Case cases[] = {
      {"in order", lap1, 7, {0, 1, 2, 3, 4, 5, 6}, 1},
      {"two laps", {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0}, 13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2},
      {"one gate skipped", {0, 2}, 3, {0, -1, 1}, 0},
      {"two gates skipped", {0, 3}, 4, {0, -1, -1, 1}, 0},
      {"three ahead is too far", {0, 4}, 1, {0}, 0},
      {"skipped into the lap end", {0, 1, 2, 3, 4, 0}, 7, {0, 1, 2, 3, 4, -1, 5}, 1},
      {"never past an uncrossed lap end", {0, 1, 2, 3, 4, 5, 1, 2}, 6, {0, 1, 2, 3, 4, 5}, 0},
      // Riding the circle the wrong way: gate 3 is two ahead of gate 1, and
      // then gates 2 and 1 fill the gaps behind it.
      {"ridden backwards", {0, 5, 4, 3, 2, 1, 0}, 2, {0, 5, 4, 3}, 0},
      {"a gap filled from behind", {0, 2, 1, 2}, 3, {0, 2, 3}, 0},
      {"no gap: an old gate is not credited again", {0, 1, 2, 0, 1}, 3, {0, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gate_truncate(bike, 0);
    ride(c.records);
    EXPECT_EQ(gate_count_passed(bike), c.gates_passed);
    std::vector<int32_t> want;
    for (int v : c.visit_of) want.push_back(v < 0 ? -1 : visit_tick(v));
    EXPECT_EQ(times(), want);
    EXPECT_EQ(gate_lap_and_index(bike), c.laps);
    EXPECT_EQ(bike->finished, 0);
  }
}

TEST_F(GateTest, StandingInAGateCreditsItOnce) {
  put_at(0, 5);
  for (int32_t t = 100; t < 400; t++) step_at(t);
  EXPECT_EQ(bike->gates_passed, 1);
  EXPECT_EQ(times(), (std::vector<int32_t>{100}));
}

// Inside is within the gate's length of its position, on the side its
// direction points to; heights do not matter.
TEST_F(GateTest, OnlyInsideTheGatesReachCounts) {
  struct Case {
    float ahead, side, height;
    bool counts;
  };
  const Case cases[] = {
      {RADIUS - 1, 0, GROUND, true},    {RADIUS + 1, 0, GROUND, false},
      {0.25f, RADIUS - 1, GROUND, true}, {0.25f, -(RADIUS - 1), GROUND, true},
      {0.25f, RADIUS + 1, GROUND, false}, {-1, 0, GROUND, false},
      {-1, RADIUS * 0.5f, GROUND, false}, {20, 20, GROUND, true},
      {30, 30, GROUND, false},          {5, 0, GROUND + 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ahead << " ahead, " << c.side << " aside");
    gate_truncate(bike, 1);
    put_at(1, c.ahead, c.side, c.height);
    step_at(500);
    EXPECT_EQ(bike->gates_passed, c.counts ? 2 : 1);
    EXPECT_EQ(gate_get_time(bike, 1), c.counts ? 500 : -1);
  }
}

TEST_F(GateTest, SectionsAndLapEnds) {
  // Real sections begun after k gates, across the first lap and two more.
  const int32_t sections[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10};
  for (int32_t k = 0; k < 20; k++) EXPECT_EQ(gate_section_index(k), sections[k]) << k;
  for (int32_t g = -1; g < 19; g++) {
    EXPECT_EQ(gate_is_lap_end(g), g == 6 || g == 12 || g == 18) << g;
    EXPECT_EQ(gate_ends_section(g), g >= 0 && sections[g + 1] > sections[g]) << g;
  }
  EXPECT_EQ(gate_layout_entry(14), 2);  // gate 14 is the second of lap 3
  EXPECT_EQ(gate_layout_entry(-1), -1);
}

TEST_F(GateTest, LapTimesInTicks) {
  ride({0, 1, 2, 3, 4, 5});
  EXPECT_EQ(gate_lap_time(bike, 1), 0.0f);  // lap 1 not yet complete
  EXPECT_EQ(gate_lap_time(bike, -1), 0.0f);
  ride({0}, 6);  // tick 220
  // Lap 1 runs from the gate drop (tick 50).
  EXPECT_EQ(gate_lap_time(bike, 1), (float)(220 - 50) / 128.0f);
  ride({1, 2, 3, 4, 5, 0}, 7);  // the lap end at visit 12: tick 340
  EXPECT_EQ(gate_lap_and_index(bike), 2);
  EXPECT_EQ(gate_lap_time(bike, 2), (float)(340 - 220) / 128.0f);
  EXPECT_EQ(gate_lap_time(bike, -1), gate_lap_time(bike, 2));
  EXPECT_EQ(gate_lap_time(bike, 0), 0.0f);
  EXPECT_EQ(gate_lap_time(bike, 3), 0.0f);
  // Gates counted without their ticks (put forward by a seek): no time.
  gate_truncate(bike, 0);
  gate_truncate(bike, 13);
  EXPECT_EQ(gate_lap_and_index(bike), 2);
  EXPECT_EQ(gate_lap_time(bike, 1), 0.0f);
  EXPECT_EQ(gate_lap_time(bike, 2), 0.0f);
}

TEST_F(GateTest, FinishAfterTheLastLap) {
  struct Case {
    const char* name;
    int32_t final_lap;
    int32_t leader_gates;  // -1: no running order yet
    int finished_after;    // visits until the bike has finished, 0 never
  };
  const Case cases[] = {
      {"one lap", 1, -1, 7},
      {"two laps", 2, -1, 13},
      {"timed race still running", 1000000, -1, 0},
      {"leader past the last gate", 3, 19, 7},
      {"leader at the last gate", 3, 18, 19},
      {"no laps: the first lap end", 0, -1, 7},
  };
  std::vector<int> laps3;
  for (int l = 0; l < 3; l++)
    for (int k = 0; k < RECORDS; k++) laps3.push_back(k);
  laps3.push_back(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gate_truncate(bike, 0);
    track.layout.final_lap = c.final_lap;
    running_order.count = c.leader_gates >= 0 ? 1 : 0;
    running_order.rows[0].slot = 5;
    running_order.rows[0].gates_passed = c.leader_gates;
    int finished_at = 0;
    for (size_t v = 0; v < laps3.size() && !finished_at; v++) {
      ride({laps3[v]}, (int)v);
      if (bike->finished) finished_at = (int)v + 1;
    }
    EXPECT_EQ(finished_at, c.finished_after);
    if (!finished_at) continue;
    // A finished bike is timed no further.
    int32_t passed = bike->gates_passed;
    ride({1, 2, 3});
    EXPECT_EQ(bike->gates_passed, passed);
  }
}

TEST_F(GateTest, TruncateAndTimesSetFromOutside) {
  gate_set_time(bike, 3, 77);
  EXPECT_EQ(times(), (std::vector<int32_t>{-1, -1, -1, 77}));
  EXPECT_EQ(bike->gates_passed, 0);
  gate_set_time(bike, 1, 55);
  gate_set_time(bike, -1, 9);
  gate_set_time(bike, GATE_TIMES_MAX, 9);  // a damaged report allocates nothing
  EXPECT_EQ(times(), (std::vector<int32_t>{-1, 55, -1, 77}));
  ride({0, 1, 2, 3, 4, 5, 0});
  track.layout.final_lap = 1;
  ride({1, 2, 3, 4, 5, 0});
  ASSERT_EQ(bike->finished, 1);
  bike->stopped = 2;
  gate_truncate(bike, 13);  // not back: still finished
  EXPECT_EQ(bike->finished, 1);
  EXPECT_EQ(bike->stopped, 0);
  gate_truncate(bike, 5);
  EXPECT_EQ(bike->finished, 0);
  EXPECT_EQ(bike->gates_passed, 5);
  EXPECT_EQ(bike->gate_times.count, 5);
  gate_truncate(bike, -4);  // counts as 0
  EXPECT_EQ(bike->gates_passed, 0);
  EXPECT_EQ(bike->gate_times.count, 0);
}

// Each accepted crossing rebuilds the running order; the rider's finish
// ends the race and makes the results.
TEST_F(GateTest, ResultsFollowEachCrossing) {
  results_final = 0;
  results_file_name = BRAKKAN_BUILD_DIR "/gate_test_results.txt";
  track.layout.final_lap = 1;
  bike->stopped = 1;
  ride({0, 1, 2});
  ASSERT_EQ(running_order.count, 1);
  EXPECT_EQ(running_order.rows[0].gates_passed, 3);
  EXPECT_EQ(running_order.rows[0].time, 140);
  EXPECT_EQ(results_final, 0);
  ride({3, 4, 5, 0}, 3);
  EXPECT_EQ(bike->stopped, 0);
  EXPECT_EQ(bike->finished, 1);
  EXPECT_EQ(running_order.rows[0].gates_passed, 7);
  EXPECT_EQ(results_final, 1);
  EXPECT_EQ(race_results.count, 1);
}

// A layout that cannot time a race (no gates, or a lap without entries)
// answers every query with nothing and credits no crossing.
TEST_F(GateTest, NoTimingNeverDividesOrIndexesOutside) {
  struct Case {
    const char* name;
    void (*spoil)(RaceLayout* L);
  };
  const Case cases[] = {
      {"no gates", [](RaceLayout* L) { L->checkpoint_count = 0; }},
      {"no gate records", [](RaceLayout* L) { L->checkpoints = nullptr; }},
      {"no entries", [](RaceLayout* L) { L->entries = nullptr; }},
      {"empty first lap", [](RaceLayout* L) { L->first_lap_count = 0; }},
      {"empty further lap", [](RaceLayout* L) { L->normal_lap_count = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_layout();
    gate_truncate(bike, 0);
    gate_set_time(bike, 8, 40);
    gate_truncate(bike, 20);
    c.spoil(&track.layout);
    put_at(0, 5);
    step_at(300);
    EXPECT_EQ(bike->gates_passed, 20);
    EXPECT_FALSE(gate_timing_on());
    EXPECT_EQ(gate_lap_and_index(bike), 0);
    EXPECT_EQ(gate_lap_time(bike, 1), 0.0f);
    EXPECT_EQ(gate_lap_time(bike, -1), 0.0f);
    EXPECT_EQ(gate_section_index(25), 0);
    EXPECT_EQ(gate_layout_entry(9), -1);
    EXPECT_FALSE(gate_is_lap_end(6));
    EXPECT_FALSE(gate_ends_section(0));
    const float inside[3] = {gates[0].position[0], GROUND, gates[0].position[2]};
    EXPECT_FALSE(gate_point_inside(0, inside));
  }
  // An entry naming no gate record (the record deleted since) is never passed.
  make_layout();
  entries[1] = 100000 + RECORDS;
  gate_truncate(bike, 1);
  put_at(1, 5);
  step_at(300);
  EXPECT_EQ(bike->gates_passed, 1);
}

}  // namespace

// A bike ridden on the throttle down a line of five gates, timed by the race
// tick: the first lap ends at the third gate, the second at the fifth, and
// every crossing tick is the first tick the front wheel was inside.
TEST_F(GateTest, BikeRiddenThroughTheGatesByTheRaceTick) {
  bike_free(bike);
  rider_slots.bike[0] = nullptr;
  bike = add_bike("450sxf(2013)", 0, 512, 1900);
  game_setup(bike);
  track.layout.gate_drop_tick = 0;
  ticks(64);
  const dReal* p0 = dBodyGetPosition(bike->body[BODY_FRONT_WHEEL]);
  double h = heading(bike), fx = -std::sin(h), fz = -std::cos(h);
  for (int k = 0; k < 5; k++) {
    gates[k].position[0] = (float)(p0[0] + fx * (20.0 + 35.0 * k));
    gates[k].position[2] = (float)(p0[2] + fz * (20.0 + 35.0 * k));
    gates[k].direction[0] = (float)fx;
    gates[k].direction[2] = (float)fz;
    gates[k].length = 20;
  }
  const int32_t line[5] = {0, 100001, 2, 100003, 4};
  std::memcpy(entries, line, sizeof line);
  RaceLayout& L = track.layout;
  L.checkpoint_count = 5;
  L.first_lap_count = 3;
  L.normal_lap_count = 2;
  L.first_lap_sections = 2;
  L.normal_lap_sections = 1;
  std::vector<int32_t> first_inside(5, -1);
  for (int t = 0; t < 1500 && bike->gates_passed < 5; t++) {
    bike_set_throttle(bike, 0.6f);
    int32_t tick = L.tick_counter;
    race_tick();
    const dReal* w = dBodyGetPosition(bike->body[BODY_FRONT_WHEEL]);
    for (int k = 0; k < 5; k++) {
      double dx = w[0] - gates[k].position[0], dz = w[2] - gates[k].position[2];
      if (first_inside[k] < 0 && dx * dx + dz * dz <= 400.0 && dx * fx + dz * fz >= 0) first_inside[k] = tick;
    }
  }
  ASSERT_EQ(bike->gates_passed, 5);
  EXPECT_EQ(times(), first_inside);
  for (int k = 1; k < 5; k++) EXPECT_GT(first_inside[k], first_inside[k - 1]);
  EXPECT_EQ(gate_lap_and_index(bike), 2);
  EXPECT_EQ(gate_section_index(5), 3);
  EXPECT_EQ(gate_lap_time(bike, 1), (float)first_inside[2] / 128.0f);
  EXPECT_EQ(gate_lap_time(bike, 2), (float)(first_inside[4] - first_inside[2]) / 128.0f);
  EXPECT_EQ(bike->finished, 0);
}

// The generated track's gates, read by the track loader: each stands on the
// track facing the way of the lap, and a front wheel moved along the gates
// from any starting place is credited with every gate in turn, for the
// first lap and two more.
class RabbitHillGates : public RideTest {
 protected:
  void SetUp() override {
    RideTest::SetUp();
    running_order.count = 0;
    grow_init(&track.statues, sizeof(Statue));
    test_link_build_folder("rabbithill");
    ASSERT_EQ(terrain_load(&ground, "@rabbithill", 1), 1);
    trk_read_timing_gates("@rabbithill/timing_gates");
    // A timed race far from its end: the bike never finishes.
    track.layout.final_lap = 1000000;
    track.layout.race_length = 1 << 30;
    bike = add_bike("cr125", 0, 200, 200);
  }
  void TearDown() override {
    trk_free_layout();
    for (int32_t i = 0; i < track.statues.count; i++) free(((Statue*)track.statues.data)[i].shape);
    grow_free(&track.statues);
    trk_free_object_names();
    terrain_free(&ground);
    std::memset(&track.layout, 0, sizeof track.layout);
    RideTest::TearDown();
  }
  const TimingGate& record(int32_t g) {
    int32_t e = gate_layout_entry(g);
    if (e >= LAYOUT_NO_SECTION) e -= LAYOUT_NO_SECTION;
    return track.layout.checkpoints[e];
  }
  int tile_at(float x, float z) {
    int n = 1 << ground.exponent;
    int c = (int)(x / ground.double_spacing), r = (int)(z / ground.double_spacing);
    if (c < 0 || r < 0 || c >= n || r >= n) return -1;
    return ground.tilemap[r * n + c];
  }
  // Moves the front wheel in steps of at most 1 ft to (x, z), one timing
  // step per tick; false as soon as a crossing other than the next gate is
  // credited.
  bool move_to(float x, float z, float* at) {
    const float dx = x - at[0], dz = z - at[2];
    int steps = (int)std::ceil(std::sqrt(dx * dx + dz * dz)) + 1;
    for (int i = 1; i <= steps; i++) {
      float p[3] = {at[0] + dx * (float)i / (float)steps, GROUND, at[2] + dz * (float)i / (float)steps};
      const dReal* w = dBodyGetPosition(bike->body[BODY_FRONT_WHEEL]);
      bike_translate_bodies(bike, p[0] - (float)w[0], 0, p[2] - (float)w[2]);
      int32_t before = bike->gates_passed;
      track.layout.tick_counter++;
      gate_crossing_step(bike);
      if (bike->gates_passed != before && bike->gates_passed != before + 1) {
        ADD_FAILURE() << "gate " << bike->gates_passed - 1 << " credited after " << before << " at " << p[0] << ", " << p[2];
        return false;
      }
    }
    at[0] = x, at[2] = z;
    return true;
  }
  Terrain ground = {};
  BikeRecord* bike = nullptr;
};

TEST_F(RabbitHillGates, GatesFormALapRiddenInOrder) {
  const RaceLayout& L = track.layout;
  ASSERT_TRUE(gate_timing_on());
  ASSERT_GT(L.start_count, 0);
  const int32_t n = L.first_lap_count, a = L.normal_lap_count, last = n + 2 * a;
  EXPECT_EQ(L.entries[n - 1] % LAYOUT_NO_SECTION, L.entries[n + a - 1] % LAYOUT_NO_SECTION);  // laps end at one line
  for (int32_t g = 0; g < last; g++) {
    SCOPED_TRACE(g);
    const TimingGate& t = record(g);
    const int tile = tile_at(t.position[0], t.position[2]);
    EXPECT_TRUE(tile == 3 || tile == 6) << "tile " << tile;  // on the track: either racing-surface tile
    const float* before = g > 0 ? record(g - 1).position : L.start_positions[0];
    const float* after = record(g + 1).position;
    EXPECT_GT(t.direction[0] * (after[0] - before[0]) + t.direction[2] * (after[2] - before[2]), 0.0f);
  }
  // From every place to the first gate, then from the middle place round.
  auto ride = [&](int32_t place, int32_t gates) {
    SCOPED_TRACE(testing::Message() << "start place " << place);
    gate_truncate(bike, 0);
    float at[3] = {L.start_positions[place][0], GROUND, L.start_positions[place][2]};
    const dReal* w = dBodyGetPosition(bike->body[BODY_FRONT_WHEEL]);
    bike_translate_bodies(bike, at[0] - (float)w[0], 0, at[2] - (float)w[2]);
    track.layout.tick_counter++;
    gate_crossing_step(bike);
    EXPECT_EQ(bike->gates_passed, 0);  // no gate at the start
    for (int32_t g = 0; g < gates; g++) {
      // Just past the gate's line, where it is credited.
      const TimingGate& t = record(g);
      if (!move_to(t.position[0] + t.direction[0], t.position[2] + t.direction[2], at)) return;
      ASSERT_EQ(bike->gates_passed, g + 1);
    }
  };
  for (int32_t p = 0; p < L.start_count; p++) ride(p, 1);
  ride(L.start_count / 2, last);
  EXPECT_EQ(gate_lap_and_index(bike), 3);
  for (int32_t g = 1; g < last; g++) EXPECT_GT(gate_get_time(bike, g), gate_get_time(bike, g - 1));
  EXPECT_GT(gate_lap_time(bike, 3), 0.0f);
}
