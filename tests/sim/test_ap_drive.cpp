// The computer rider driver on real physics: it holds at the gate, launches
// after the drop and rides its chosen lines through the timing gates in
// order, scoring the lines it took; line recording of a human rider; the
// driver's small rules (personalities, the start routine, no lines).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ride_fixture.h"
#include "core/rng.h"
#include "sim/ap.h"
#include "sim/gate.h"
#include "sim/roost.h"
#include "track/track_edit.h"

namespace {

// A straight course heading -z from (1000, 1800): a gate every 150 ft, four
// per lap, every gate ending a section; one stored line per first-lap section.
constexpr int GATES = 4;
constexpr float START_X = 1000.0f, START_Z = 1800.0f, GATE_STEP = 150.0f, SPEED = 30.0f;

class DriveTest : public RideTest {
 protected:
  void SetUp() override {
    RideTest::SetUp();
    running_order.count = 0;
    setting_verbosity = 0;
    for (int k = 0; k < GATES; k++) {
      TimingGate& g = gates[k];
      g = TimingGate{};
      g.position[0] = START_X;
      g.position[1] = GROUND;
      g.position[2] = gate_z(k);
      g.direction[2] = -1.0f;
      g.length = 30.0f;
      entries[k] = k;
      entries[GATES + k] = k;
    }
    RaceLayout& L = track.layout;
    L.checkpoints = gates;
    L.checkpoint_count = GATES;
    L.entries = entries;
    L.first_lap_count = GATES;
    L.normal_lap_count = GATES;
    L.first_lap_sections = GATES;
    L.normal_lap_sections = GATES;
    L.line_store = (AutoPilotLineSlot*)calloc(2 * GATES * LINE_SLOTS_PER_SECTION, sizeof(AutoPilotLineSlot));
    L.line_plans = (int32_t*)calloc(3 * 2 * GATES, sizeof(int32_t));
    lines_empty_store();
    for (int i = 0; i < 2 * GATES * LINE_SLOTS_PER_SECTION; i++) L.line_store[i].last_picked_tick = LINES_NEVER_PICKED;
    L.five_second_span = 640;
    L.gate_drop_tick = 700;
    L.final_lap = 1000000;
    L.tick_counter = 0;
  }
  void TearDown() override {
    for (int s = 0; s < RIDER_SLOTS; s++) {
      bike_free(rider_slots.bike[s]);
      rider_slots.bike[s] = nullptr;
    }
    lines_empty_store();
    free(track.layout.line_store);
    free(track.layout.line_plans);
    std::memset(&track.layout, 0, sizeof track.layout);
    RideTest::TearDown();
  }
  static float gate_z(int k) { return START_Z - GATE_STEP * (float)(k + 1); }
  // Section k's line: from the gate before (the start for k = 0) to gate k;
  // the last one runs on, since a rider stops once it is 60 ft from the end.
  void store_lines(void) {
    for (int k = 0; k < GATES; k++) {
      float z0 = k == 0 ? START_Z - 2.0f : gate_z(k - 1);
      float z1 = gate_z(k) - (k == GATES - 1 ? 120.0f : 0.0f);
      std::vector<LinePoint> p;
      for (float z = z0; z > z1; z -= SPEED * 0.25f) p.push_back({START_X, 12.0f, z, SPEED, 0.0f});
      AutoPilotLineSlot* slot = &lines_section(k)[0];
      slot->points = (float*)malloc(p.size() * sizeof(LinePoint));
      std::memcpy(slot->points, p.data(), p.size() * sizeof(LinePoint));
      slot->point_count = (int32_t)p.size();
      slot->pair_ticks = slot->section_ticks = 1000;
      slot->id = lines_new_id();
    }
  }
  TimingGate gates[GATES];
  int32_t entries[2 * GATES];
};

}  // namespace

TEST_F(DriveTest, StartsFromTheGateAndRidesThroughTheGatesInOrder) {
  store_lines();
  BikeRecord* bike = add_bike("cr125", 0, START_X, START_Z, 0.01f, RIDER_COMPUTER);
  ap_set_personality(bike, "sorrel");
  const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
  float start_z = (float)p[2];
  // Before the drop the rider holds its bike at the gate.
  ticks(700);
  EXPECT_NEAR((float)dBodyGetPosition(bike->body[BODY_CHASSIS])[2], start_z, 1.0f);
  EXPECT_EQ(bike->plan_section, 1);  // the first line is already chosen
  EXPECT_EQ(bike->picked_line_ids[0], lines_section(0)[0].id);
  EXPECT_EQ(bike->front_brake, 1.0f);
  // After it, it rides forward along its line and through every gate.
  for (int t = 0; t < 128 * 25 && bike->gates_passed < GATES; t++) {
    race_tick();
    ASSERT_TRUE(finite(bike));
    EXPECT_LT(std::fabs((float)dBodyGetPosition(bike->body[BODY_CHASSIS])[0] - START_X), 4.0f);
  }
  ASSERT_EQ(bike->gates_passed, GATES);
  int32_t last = track.layout.gate_drop_tick;
  for (int k = 0; k < GATES; k++) {
    int32_t t = gate_get_time(bike, k);
    EXPECT_GT(t, last) << "gate " << k;
    last = t;
  }
  EXPECT_EQ(bike->crash_counter, 0);
  // Each completed pair of sections scores the line of its first section.
  EXPECT_EQ(lines_section(0)[0].tests, 1);
  EXPECT_EQ(lines_section(1)[0].tests, 1);
  EXPECT_EQ(lines_section(0)[0].failures, 0);
  EXPECT_EQ(lines_section(0)[0].sum_section_ticks, gate_get_time(bike, 0));
  EXPECT_EQ(lines_section(1)[0].best_pair_ticks, gate_get_time(bike, 2) - gate_get_time(bike, 0));
  // The further lap has no stored lines: the rider runs out of line and stops.
  ticks(128 * 10);
  EXPECT_LT(speed(bike), 3.0f);
}

// A rider coming up its line behind a bike standing on it slows down short of
// it and rides round it without touching it, though the two point the same
// way (its path box and the standing bike's are parallel); a bike standing
// beside the line, in the next lane, is passed at the line's speed.
TEST_F(DriveTest, ARiderSlowsForABikeStandingOnItsLineButNotForOneInTheNextLane) {
  store_lines();
  struct Case {
    const char* name;
    float aside;  // ft from the line
    bool slows;
  };
  for (const Case& c : {Case{"on the line", 0.0f, true}, Case{"in the next lane", 4.5f, false}}) {
    SCOPED_TRACE(c.name);
    track.layout.tick_counter = 0;
    for (int s = 0; s < 2; s++) {
      bike_free(rider_slots.bike[s]);
      rider_slots.bike[s] = nullptr;
    }
    BikeRecord* rider = add_bike("cr125", 0, START_X, START_Z, 0.01f, RIDER_COMPUTER);
    ap_set_personality(rider, "sorrel");
    const float standing_z = gate_z(1) + 20.0f;
    BikeRecord* standing = add_bike("cr125", 1, START_X + c.aside, standing_z, 0.0f);
    ticks(700);
    float slowest = 1e9f, passing = 0.0f;
    for (int t = 0; t < 128 * 20; t++) {
      // Its rider holds it upright on both brakes, foot down.
      bike_set_dab(standing, 1.0f);
      bike_set_front_brake(standing, 1.0f);
      bike_set_rear_brake(standing, 1.0f);
      bike_set_throttle(standing, 0.0f);
      race_tick();
      ASSERT_TRUE(finite(rider));
      float gap = (float)(dBodyGetPosition(rider->body[BODY_CHASSIS])[2] - dBodyGetPosition(standing->body[BODY_CHASSIS])[2]);
      if (gap > 0.0f && gap < 30.0f) slowest = std::fmin(slowest, speed(rider));
      if (std::fabs(gap) < 2.0f) passing = forward_speed(rider);
    }
    EXPECT_EQ(rider->crash_counter, 0);
    EXPECT_EQ(rider->bike_contact_tick, -1);  // never touched it
    EXPECT_LT((float)dBodyGetPosition(rider->body[BODY_CHASSIS])[2], standing_z - 20.0f);  // and got past it
    if (c.slows) {
      EXPECT_LT(slowest, 8.0f);
    } else {
      EXPECT_GT(passing, 0.8f * SPEED);
    }
  }
}

TEST_F(DriveTest, WithoutLinesTheRiderStandsWithBrakesOn) {
  BikeRecord* bike = add_bike("cr125", 0, START_X, START_Z, 0.01f, RIDER_COMPUTER);
  ap_set_personality(bike, "quill");
  for (int32_t tick : {10, 900, 3000}) {
    track.layout.tick_counter = tick;
    ap_drive(bike);
    EXPECT_EQ(bike->throttle, 0.0f) << tick;
    EXPECT_EQ(bike->front_brake, 1.0f);
    EXPECT_EQ(bike->rear_brake, 1.0f);
    EXPECT_EQ(bike->dab_input, 1.0f);
    EXPECT_EQ(bike->plan_section, 0);
  }
}

TEST(ApPersonality, TableAndLookup) {
  struct Case {
    const char* name;
    int row, mode_a, mode_b;
  };
  const Case cases[] = {{"quill", 1, 0, 0}, {"bramble", 2, 2, 1}, {"sorrel", 3, 1, 0}, {"tester", 4, 3, 3}};
  for (const Case& c : cases) {
    const AutoPilotPersonality* p = ap_personality(c.row);
    EXPECT_STREQ(p->name, c.name);
    EXPECT_EQ(p->mode_a, c.mode_a);
    EXPECT_EQ(p->mode_b, c.mode_b);
  }
  EXPECT_STREQ(ap_personality(99)->name, "empty");
  EXPECT_STREQ(ap_personality(-1)->name, "empty");
}

// A human rider carried through the gates: its path is sampled and offered
// one section late; the same ride again is refused as a duplicate.
TEST_F(DriveTest, HumanPathsAreRecordedAndDuplicatesRefused) {
  auto ride = [&](BikeRecord* bike) {
    const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
    float x0 = (float)p[0], z0 = (float)p[2];
    for (int32_t tick = 0; tick <= 2000; tick++) {
      track.layout.tick_counter = tick;
      // 0.25 ft a tick, 32 ft/s, straight along the course.
      const dReal* q = dBodyGetPosition(bike->body[BODY_CHASSIS]);
      bike_translate_bodies(bike, x0 - (float)q[0], 0, z0 - 0.25f * (float)tick - (float)q[2]);
      ap_record_lines(bike);
    }
  };
  BikeRecord* first = add_bike("cr125", 0, START_X, START_Z, 0.01f, RIDER_OWN);
  ride(first);
  ASSERT_GE(first->gates_passed, 3);
  const AutoPilotLineSlot* got = &lines_section(0)[0];
  ASSERT_GT(got->point_count, 0);
  EXPECT_EQ(got->section_ticks, gate_get_time(first, 0));  // measured from tick 0
  EXPECT_EQ(got->pair_ticks, gate_get_time(first, 1));
  EXPECT_EQ(got->point_count, (gate_get_time(first, 0) + 31) / 32 + (gate_get_time(first, 0) % 32 == 0));
  EXPECT_GT(lines_section(1)[0].point_count, 0);
  int32_t ids = track.layout.next_line_id;

  bike_free(first);
  rider_slots.bike[0] = nullptr;
  BikeRecord* second = add_bike("cr125", 0, START_X, START_Z, 0.01f, RIDER_OWN);
  ride(second);
  EXPECT_EQ(lines_section(0)[1].point_count, 0);  // a duplicate
  EXPECT_EQ(track.layout.next_line_id, ids);
}

// A sample the path buffer has no room for is dropped; the race goes on and
// the next sample with room is kept.
TEST_F(DriveTest, ARecordedPointWithNoRoomIsDropped) {
  BikeRecord* bike = add_bike("cr125", 0, START_X, START_Z, 0.01f, RIDER_OWN);
  ASSERT_EQ(bike->gates_passed, 0);
  GrowArray& path = bike->path_points[0];
  const GrowArray real = path;
  // A full buffer whose room cannot double.
  path.capacity = path.count = 1 << 30;
  track.layout.tick_counter = 0;
  ap_record_lines(bike);
  EXPECT_EQ(path.count, 1 << 30);
  EXPECT_EQ(path.data, real.data);
  path = real;
  track.layout.tick_counter = 32;
  ap_record_lines(bike);
  EXPECT_EQ(path.count, real.count + 1);
}

// The generated Rabbit Hill lines: every section has lines, they chain round
// a normal lap, and a computer rider from a starting place rides them
// through most of the lap's gates in order (recovering where it falls).
class RabbitHillRider : public RideTest {
 protected:
  void SetUp() override {
    RideTest::SetUp();
    running_order.count = 0;
    setting_verbosity = 0;
    particle_reset();  // as the race set-up does
    rng_seed(20261219);  // launch reactions drawn as in a race, not all alike
    grow_init(&track.statues, sizeof(Statue));
    test_link_build_folder("rabbithill");
    ASSERT_EQ(terrain_load(&ground, "@rabbithill", 1), 1);
    track.terrain = &ground;
    trk_read_timing_gates("@rabbithill/timing_gates");
    track.folder = "rabbithill";
    RaceLayout& L = track.layout;
    L.final_lap = 1000000;
    L.five_second_span = 640;
    L.gate_drop_tick = 700;
    L.tick_counter = 0;
  }
  void TearDown() override {
    // Live particles point at the roost types of the ground freed below.
    particle_reset();
    for (int s = 0; s < RIDER_SLOTS; s++) {
      bike_free(rider_slots.bike[s]);
      rider_slots.bike[s] = nullptr;
    }
    trk_free_layout();
    for (int32_t i = 0; i < track.statues.count; i++) free(((Statue*)track.statues.data)[i].shape);
    grow_free(&track.statues);
    trk_free_object_names();
    track.terrain = terrain;
    terrain_free(&ground);
    track.folder = nullptr;
    std::memset(&track.layout, 0, sizeof track.layout);
    RideTest::TearDown();
  }
  // One lane of the loaded lines round the normal laps, in one piece (a
  // landing may lie across a gate).
  static std::vector<LinePoint> lane_round_laps(int32_t lane) {
    std::vector<LinePoint> p;
    for (int32_t s = 1; s < lines_section_count(); s++) {
      const AutoPilotLineSlot& slot = lines_section(s)[lane];
      p.insert(p.end(), lines_points(&slot), lines_points(&slot) + slot.point_count);
    }
    return p;
  }
  // A computer rider at starting place p, settled on the ground.
  BikeRecord* rider_at(int p) {
    const RaceLayout& L = track.layout;
    float a = L.start_angles[p];
    float x = L.start_positions[p][0] + std::sin(a) * 0.625f, z = L.start_positions[p][2] + std::cos(a) * 0.625f;
    BikeRecord* bike = bike_create("cr125", p, "1", nullptr, nullptr, nullptr, nullptr);
    float y = terrain_height_at(&ground, x, z);
    for (int lift = 0; lift < 64; lift++, y += 0.25f) {
      bike_reset_bodies(bike);
      bike_rotate_bodies(bike, 0, 1, 0, a);
      bike_translate_bodies(bike, x, y, z);
      int touched = bike_collide_terrain(bike);
      dJointGroupEmpty(phys_contacts);
      if (!touched) break;
    }
    rider_slots.bike[p] = bike;
    rider_slots.kind[p] = RIDER_COMPUTER;
    ap_set_personality(bike, "quill");
    return bike;
  }
  Terrain ground = {};
};

TEST_F(RabbitHillRider, GeneratedLinesChainAndAreRiddenThroughTheGates) {
  const RaceLayout& L = track.layout;
  ASSERT_TRUE(gate_timing_on());
  for (const char* file : {"lines_novice", "lines_amateur", "lines_expert"}) {
    SCOPED_TRACE(file);
    EXPECT_GT(lines_load(file), 3 * lines_section_count() - 3);
    for (int32_t s = 0; s < lines_section_count(); s++) EXPECT_GT(lines_section(s)[0].point_count, 3) << s;
    // Rows of bumps are ridden on the ground, not jumped one by one: the
    // whoops along (960..1260, 1460), and the rhythm section from (440, 860)
    // to (620, 1000), whose jumps would land on the back of one crest and
    // run into the face of the next.
    struct Row {
      const char* name;
      float x0, x1, z0, z1;
      int points;  // at least this many in the box
    };
    for (const Row& row : {Row{"whoops", 980, 1240, 1430, 1490, 100}, Row{"rhythm", 436, 622, 855, 1004, 150}}) {
      SCOPED_TRACE(row.name);
      int points = 0;
      for (int32_t s = 0; s < lines_section_count(); s++)
        for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
          const AutoPilotLineSlot& slot = lines_section(s)[i];
          const LinePoint* p = lines_points(&slot);
          for (int32_t k = 0; k < slot.point_count; k++) {
            if (p[k].x < row.x0 || p[k].x > row.x1 || p[k].z < row.z0 || p[k].z > row.z1) continue;
            points++;
            EXPECT_GT(p[k].speed, 0.0f) << "(" << p[k].x << ", " << p[k].z << ")";
          }
        }
      EXPECT_GT(points, row.points);
    }
    // Round a normal lap and back: each lane closes on itself.
    static ApCostMatrix cost;
    static uint8_t back[64 * AP_BACK_BLOCK];
    ASSERT_LE(L.normal_lap_sections, 64);
    ap_chain_costs(back, cost, L.first_lap_sections, L.normal_lap_sections, 3);
    for (int lane = 0; lane < LINE_SLOTS_PER_SECTION && lines_section(L.first_lap_sections)[lane].point_count > 0; lane++)
      EXPECT_LT(cost[lane][lane], AP_UNREACHABLE) << lane;
  }
  // One rider per skill level from the middle place, for two and a half
  // minutes of race: the slower lines get less far.
  struct Ride {
    const char* file;
    int gates;
  };
  for (const Ride& r : {Ride{"lines_expert", 12}, Ride{"lines_amateur", 12}, Ride{"lines_novice", 9}}) {
    SCOPED_TRACE(r.file);
    lines_load(r.file);
    ap_log_lap_estimates();
    track.layout.tick_counter = 0;
    running_order.count = 0;
    int place = L.start_count / 2;
    bike_free(rider_slots.bike[place]);
    BikeRecord* bike = rider_at(place);
    for (int t = 0; t < 128 * 150 && bike->gates_passed < r.gates; t++) {
      race_tick();
      ASSERT_TRUE(finite(bike));
    }
    EXPECT_GE(bike->gates_passed, r.gates);
    // In order; a gate missed while finding the line again counts as skipped.
    int32_t last = L.gate_drop_tick, missed = 0;
    for (int k = 0; k < bike->gates_passed; k++) {
      int32_t t = gate_get_time(bike, k);
      if (t == -1) {
        missed++;
        continue;
      }
      EXPECT_GT(t, last) << "gate " << k;
      last = t;
    }
    EXPECT_LE(missed, 2);
  }
}

// The generated lanes (the lines of every section after the start, in slot
// order across the track) lie far enough apart that riders in neighbouring
// lanes clear each other, and each lane joins itself across every section
// boundary, round the lap too, so a rider keeping to its lane never cuts
// across; every start line joins one lane. Each lane's speed suits its own
// turns: the inner lane of a turn is not ridden at the outer lane's speed.
TEST_F(RabbitHillRider, GeneratedLanesKeepApartAndEachJoinsItself) {
  const RaceLayout& L = track.layout;
  constexpr float CLEAR = 4.0f;    // ft between lanes at least
  constexpr float LATERAL = 18.0f;  // ft/s^2 at most in a turn, from three points a quarter second apart
  // x-z distance from a point to a line's polyline.
  auto to_line = [](const LinePoint& p, const AutoPilotLineSlot& line) {
    const LinePoint* q = lines_points(&line);
    float best = 1e30f;
    for (int32_t k = 0; k + 1 < line.point_count; k++) {
      float ax = q[k + 1].x - q[k].x, az = q[k + 1].z - q[k].z, l2 = ax * ax + az * az;
      float u = l2 > 1e-6f ? std::fmax(0.0f, std::fmin(1.0f, ((p.x - q[k].x) * ax + (p.z - q[k].z) * az) / l2)) : 0.0f;
      best = std::fmin(best, std::hypot(p.x - q[k].x - u * ax, p.z - q[k].z - u * az));
    }
    return best;
  };
  for (const char* file : {"lines_novice", "lines_amateur", "lines_expert"}) {
    SCOPED_TRACE(file);
    lines_load(file);
    const int32_t sections = lines_section_count();
    ASSERT_GT(sections, L.first_lap_sections);
    int32_t lanes = 0;
    while (lanes < LINE_SLOTS_PER_SECTION && lines_section(1)[lanes].point_count > 0) lanes++;
    EXPECT_GE(lanes, 5);
    for (int32_t s = 1; s < sections; s++) {
      const AutoPilotLineSlot* slots = lines_section(s);
      const AutoPilotLineSlot* next = lines_section(s + 1 < sections ? s + 1 : L.first_lap_sections);
      for (int32_t k = 0; k < lanes; k++) {
        ASSERT_GT(slots[k].point_count, 2) << "section " << s << " lane " << k;
        EXPECT_TRUE(ap_lines_connect(&slots[k], &next[k])) << "section " << s << " lane " << k;
        const LinePoint* p = lines_points(&slots[k]);
        float closest = 1e30f, hardest = 0.0f;
        for (int32_t i = 0; i < slots[k].point_count; i++) {
          if (k + 1 < lanes) closest = std::fmin(closest, to_line(p[i], slots[k + 1]));
          if (i == 0 || i + 1 == slots[k].point_count || p[i - 1].speed < 0 || p[i].speed < 0 || p[i + 1].speed < 0)
            continue;
          float o[3];
          ap_arc_center(&p[i - 1], &p[i], &p[i + 1], o);
          hardest = std::fmax(hardest, p[i].speed * p[i].speed / std::hypot(p[i].x - o[0], p[i].z - o[2]));
        }
        if (k + 1 < lanes) EXPECT_GE(closest, CLEAR) << "section " << s << " lanes " << k << " and " << k + 1;
        EXPECT_LE(hardest, LATERAL) << "section " << s << " lane " << k;
      }
    }
    for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
      if (lines_section(0)[i].point_count == 0) continue;
      int joins = 0;
      for (int32_t k = 0; k < lanes; k++) joins += ap_lines_connect(&lines_section(0)[i], &lines_section(1)[k]);
      EXPECT_EQ(joins, 1) << "start line " << i;
    }
  }
}

// Over the crests of the rhythm section the generated lines are ridden on
// the ground: the speed over each crest leaves the wheels loaded (v^2 times
// the ground's bend along the line under three quarters of g), so that a
// bike leaning in the turn there neither leaves the ground nor slides.
TEST_F(RabbitHillRider, GeneratedLinesKeepTheWheelsDownOverTheRhythmCrests) {
  const float x0 = 436, x1 = 622, z0 = 855, z1 = 1004;  // the rhythm section
  for (const char* file : {"lines_novice", "lines_amateur", "lines_expert"}) {
    SCOPED_TRACE(file);
    ASSERT_GT(lines_load(file), 0);
    float worst = 0.0f, wx = 0.0f, wz = 0.0f;
    int feet = 0;
    for (int32_t s = 0; s < lines_section_count(); s++)
      for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
        const AutoPilotLineSlot& slot = lines_section(s)[i];
        const LinePoint* p = lines_points(&slot);
        for (int32_t k = 0; k + 1 < slot.point_count; k++) {
          const LinePoint &a = p[k], &b = p[k + 1];
          if (a.x < x0 || a.x > x1 || a.z < z0 || a.z > z1) continue;
          float dx = b.x - a.x, dz = b.z - a.z, l = std::hypot(dx, dz);
          if (l < 1.0f) continue;
          dx /= l, dz /= l;
          // Every foot along the step, the bend over 4 ft either side.
          for (float f = 0.0f; f < l; f += 1.0f, feet++) {
            float x = a.x + dx * f, z = a.z + dz * f;
            float bend = (2.0f * terrain_height_at(&ground, x, z) - terrain_height_at(&ground, x - 4 * dx, z - 4 * dz) -
                          terrain_height_at(&ground, x + 4 * dx, z + 4 * dz)) /
                         16.0f;
            float va = std::fabs(a.speed), v = va + (std::fabs(b.speed) - va) * f / l;
            if (v * v * bend > worst) worst = v * v * bend, wx = x, wz = z;
          }
        }
      }
    EXPECT_GT(feet, 1000);
    EXPECT_LT(worst, 0.75f * 32.0f) << "at (" << wx << ", " << wz << ")";
  }
}

// After a jump's touch-down a lane slows only for what lies ahead of it: it
// never brakes after the landing to speed up past the landing speed again
// before the next jump. Braking there makes the rider brake hard as the bike
// lands, with the riders behind it still in the air and unable to brake.
TEST_F(RabbitHillRider, GeneratedLinesDoNotBrakeAfterALandingOnlyToSpeedUpAgain) {
  for (const char* file : {"lines_novice", "lines_amateur", "lines_expert"}) {
    SCOPED_TRACE(file);
    ASSERT_GT(lines_load(file), 0);
    int landings = 0;
    for (int32_t lane = 0; lane < 5; lane++) {
      const std::vector<LinePoint> p = lane_round_laps(lane);
      for (size_t k = 0; k + 1 < p.size(); k++) {
        if (!(p[k].speed < 0.0f && p[k + 1].speed >= 0.0f)) continue;
        landings++;
        // Two seconds on the ground after the touch-down, or up to the next jump.
        float landed = p[k + 1].speed, low = landed;
        for (size_t j = k + 1; j < p.size() && j <= k + 8 && p[j].speed >= 0.0f; j++) {
          low = std::fmin(low, p[j].speed);
          EXPECT_FALSE(low < landed - 1.5f && p[j].speed > landed)
              << "lane " << lane << " lands at (" << p[k + 1].x << ", " << p[k + 1].z << ") at " << landed
              << " ft/s, brakes to " << low << " and is at " << p[j].speed << " by (" << p[j].x << ", " << p[j].z
              << ")";
        }
      }
    }
    EXPECT_GT(landings, 30);
  }
}

// Every jump of the lanes is taken going straight and lands onto straight
// ground: a bike that leaves a lip while turning lands leaned and off its
// line, into the riders beside it.
TEST_F(RabbitHillRider, GeneratedLinesJumpGoingStraight) {
  for (const char* file : {"lines_novice", "lines_expert"}) {
    SCOPED_TRACE(file);
    ASSERT_GT(lines_load(file), 0);
    int flights = 0;
    float worst = 0.0f, wx = 0.0f, wz = 0.0f;
    for (int32_t lane = 0; lane < 5; lane++) {
      const std::vector<LinePoint> p = lane_round_laps(lane);
      auto heading = [&](size_t k) { return std::atan2(p[k + 1].z - p[k].z, p[k + 1].x - p[k].x); };
      for (size_t a = 1; a + 6 < p.size(); a++) {
        if (!(p[a].speed < 0.0f && p[a - 1].speed >= 0.0f)) continue;
        size_t b = a;
        while (b + 5 < p.size() && p[b].speed < 0.0f) b++;
        flights++;
        // From the run to the lip to a second after the touch-down.
        float turn = std::fabs(std::remainder(heading(b + 4) - heading(a - 1), 2.0f * (float)M_PI));
        if (turn > worst) worst = turn, wx = p[a].x, wz = p[a].z;
      }
    }
    EXPECT_GE(flights, 20);
    EXPECT_LT(worst, 0.14f) << "the jump from (" << wx << ", " << wz << ")";
  }
}

// Along the middle lane round the lap the ground has no drop steeper than
// the steepest face of a jump (the double's, about 0.5): a feature that
// stops short of the ground leaves a step that throws a rider rolling off it.
TEST_F(RabbitHillRider, TheLapsGroundHasNoDrops) {
  ASSERT_GT(lines_load("lines_amateur"), 0);
  float steepest = 0.0f, sx = 0.0f, sz = 0.0f;
  int feet = 0;
  for (int32_t s = 1; s < lines_section_count(); s++) {
    const AutoPilotLineSlot& slot = lines_section(s)[1];
    const LinePoint* p = lines_points(&slot);
    for (int32_t k = 0; k + 1 < slot.point_count; k++) {
      float dx = p[k + 1].x - p[k].x, dz = p[k + 1].z - p[k].z, l = std::hypot(dx, dz);
      for (float f = 0.0f; f + 1.0f <= l; f += 1.0f, feet++) {
        float x = p[k].x + dx * f / l, z = p[k].z + dz * f / l;
        float slope = std::fabs(terrain_height_at(&ground, x + dx / l, z + dz / l) - terrain_height_at(&ground, x, z));
        if (slope > steepest) steepest = slope, sx = x, sz = z;
      }
    }
  }
  EXPECT_GT(feet, 5000);
  EXPECT_LT(steepest, 0.6f) << "at (" << sx << ", " << sz << ")";
}

TEST_F(DriveTest, StopsAndFinishesAreChargedToThePickedLines) {
  store_lines();
  BikeRecord* bike = add_bike("cr125", 0, START_X, START_Z, 0.01f, RIDER_COMPUTER);
  ap_set_personality(bike, "quill");
  struct Case {
    const char* name;
    int32_t crossed_ago;  // ticks since gate 1 was crossed
    int failures0, failures1;
  };
  // Gates 0 and 1 passed: the rider is in section 2, which has no line of
  // its own here; section 1's line takes the second failure only when the
  // crossing is under a second old.
  const Case cases[] = {{"just crossed", 100, 0, 1}, {"long ago", 200, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int s = 0; s < 3; s++) lines_section(s)[0].failures = 0;
    gate_truncate(bike, 0);
    gate_set_time(bike, 0, 900);
    gate_set_time(bike, 1, 1000);
    bike->gates_passed = 2;
    track.layout.tick_counter = 1000 + c.crossed_ago;
    for (int s = 0; s < 3; s++) bike->picked_line_ids[s] = lines_section(s)[0].id;
    bike->stopped = 1;
    ap_record_lines(bike);
    EXPECT_EQ(bike->stopped, 2);
    EXPECT_EQ(lines_section(0)[0].failures, c.failures0);
    EXPECT_EQ(lines_section(1)[0].failures, c.failures1);
    EXPECT_EQ(lines_section(2)[0].failures, 1);
    for (int s = 0; s < 4; s++) EXPECT_EQ(bike->picked_line_ids[s], 0);
    // Charged once: the stop is now accounted.
    ap_record_lines(bike);
    EXPECT_EQ(lines_section(2)[0].failures, 1);
  }
  // No pick (id 0) charges nothing, not even the empty slots that have id 0.
  ap_charge_failure(bike, 3);
  for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) EXPECT_EQ(lines_section(3)[i].failures, 0) << i;

  // At the finish the rest of the own line eases off to a quarter.
  bike->line_points.count = 0;
  for (int i = 0; i < 10; i++) {
    LinePoint p = {START_X, 12.0f, START_Z - 100.0f - 10.0f * (float)i, 40.0f, 0.0f};
    grow_append(&bike->line_points, &p);
  }
  bike->line_index = 10;
  float K = ap_line_progress(bike);
  ap_lines_finished(bike);
  const LinePoint* own = (const LinePoint*)bike->line_points.data;
  int k = (int)K;
  EXPECT_FLOAT_EQ(own[k].speed, 40.0f);
  EXPECT_FLOAT_EQ(own[9].speed, 40.0f * (0.25f + 0.75f / (float)(10 - k)));
}

TEST_F(DriveTest, LineChoiceHoldsBackRecentPicksAndBlendsTheJoin) {
  store_lines();
  // A second line for section 0, 1 ft beside the first, ending 1 ft from it.
  AutoPilotLineSlot* first = &lines_section(0)[0];
  AutoPilotLineSlot* second = &lines_section(0)[1];
  second->points = (float*)malloc((size_t)first->point_count * sizeof(LinePoint));
  std::memcpy(second->points, first->points, (size_t)first->point_count * sizeof(LinePoint));
  second->point_count = first->point_count;
  for (int i = 0; i < second->point_count; i++) second->points[5 * i] += 1.0f;
  second->pair_ticks = second->section_ticks = 1000;
  second->id = lines_new_id();
  BikeRecord* bike = add_bike("cr125", 0, START_X + 3.0f, START_Z + 2.0f, 0.01f, RIDER_COMPUTER);
  ap_set_personality(bike, "quill");
  track.layout.tick_counter = 1000;
  first->last_picked_tick = 1000 - 192;  // 1.5 s ago: half its weight
  ap_drive(bike);
  EXPECT_EQ(bike->picked_line_ids[0], second->id);
  EXPECT_EQ(bike->plan_section, 1);
  EXPECT_EQ(first->last_picked_tick, 1000);  // it ends within 3 ft of the chosen one
  EXPECT_EQ(second->last_picked_tick, 1000);
  // Five copies of the first point, the first four blended from the chassis
  // onto the line, then the line itself.
  ASSERT_EQ(bike->line_points.count, 5 + second->point_count);
  const LinePoint* own = (const LinePoint*)bike->line_points.data;
  const LinePoint* line = lines_points(second);
  EXPECT_EQ(own[5].x, line[0].x);
  EXPECT_EQ(own[5].z, line[0].z);
  const dReal* c = dBodyGetPosition(bike->body[BODY_CHASSIS]);
  for (int i = 1; i < 5; i++) {
    EXPECT_GT(own[i].x, line[0].x - 0.01f) << i;
    EXPECT_LT(own[i].x, (float)c[0] + 0.01f) << i;
  }
  // The target is the first own point more than 10 ft from the start.
  int k = 1;
  while (k < bike->line_points.count && std::fabs(own[k].z - own[0].z) <= 10.0f) k++;
  EXPECT_EQ(bike->line_index, k);
  EXPECT_EQ(bike->progress_tick, 3840);
}

// Eight riders side by side at the gate each take a line from their own
// place and get round the first turns. Neighbours on converging lines rub
// and bump; riders knocked down may fall behind (with drawn reaction times
// two or three of the eight do), a rider never touched may not.
TEST_F(RabbitHillRider, AFieldOfRidersLeavesTheGateTogether) {
  const RaceLayout& L = track.layout;
  lines_load("lines_amateur");
  ap_log_lap_estimates();
  const int riders = 8;
  std::vector<BikeRecord*> bikes;
  for (int p = 0; p < riders; p++) bikes.push_back(rider_at(L.start_count / 2 - riders / 2 + p));
  std::vector<bool> touched(riders, false);
  for (int t = 0; t < 128 * 40; t++) {
    race_tick();
    for (int p = 0; p < riders; p++) touched[p] = touched[p] || bikes[p]->bike_contact_tick >= 0;
  }
  int round = 0;
  for (int p = 0; p < riders; p++) {
    BikeRecord* bike = bikes[p];
    EXPECT_TRUE(finite(bike));
    round += bike->gates_passed >= 3;
    if (!touched[p]) {
      EXPECT_GE(bike->gates_passed, 3) << bike->slot;
    }
  }
  EXPECT_GE(round, riders / 2);
}
