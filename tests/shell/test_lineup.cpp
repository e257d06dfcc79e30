// The race set-up: line-up codes to slots and kinds, the roster shuffle and
// gate drop from the tick counter, bikes settled at the gate, restarts.
#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/rng.h"
#include "core/tex.h"
#include "session_test_util.h"
#include "shell/cfg.h"
#include "shell/client_local.h"
#include "shell/console.h"
#include "shell/main_local.h"
#include "sim/bike.h"
#include "sim/col.h"

namespace {

using Lineup = SessionTest;

struct CodeCase {
  const char* what;
  std::vector<int32_t> codes;   // the first slots; the rest are 0
  std::string kinds;            // per slot: 'P' player, 'C' computer, '.' empty
  int32_t viewed;
};

TEST_F(Lineup, CodesGiveSlotsAndKinds) {
  const CodeCase cases[] = {
      {"no rider at all", {}, "C.....", 0},
      {"player and computer riders", {1, 2, 2}, "PCC...", 0},
      {"a second player code is empty", {0, 1, 1, 2}, ".P.C..", 1},
      {"computer riders only", {0, 0, 2, 2}, "..CC..", 2},
      {"demo and network codes are empty offline", {5, 0, 2}, "..C...", 0},
      {"unknown codes are empty", {7, 999, 2}, "..C...", 0},
      {"class and number codes", {3, 4, 1057, 1}, "CCCP..", 3},
  };
  for (const CodeCase& c : cases) {
    int32_t codes[RIDER_SLOTS] = {};
    for (size_t i = 0; i < c.codes.size(); i++) codes[i] = c.codes[i];
    session_shuffle_roster(7);
    LineupEntry out[RIDER_SLOTS];
    int32_t viewed = -1;
    session_resolve_lineup(codes, out, &viewed);
    std::string kinds;
    for (int m = 0; m < 6; m++)
      kinds += out[m].player ? 'P' : out[m].kind == RIDER_COMPUTER ? 'C' : out[m].kind == RIDER_REMOTE ? '.' : '?';
    EXPECT_EQ(kinds, c.kinds) << c.what;
    EXPECT_EQ(viewed, c.viewed) << c.what;
    for (int m = 6; m < RIDER_SLOTS; m++) EXPECT_EQ(out[m].kind, RIDER_REMOTE) << c.what;
    for (int m = 0; m < RIDER_SLOTS; m++) {
      EXPECT_EQ(out[m].kind == RIDER_COMPUTER, out[m].roster >= 0) << c.what;
      EXPECT_EQ(out[m].kind == RIDER_OWN, out[m].player == 1) << c.what;
    }
    if (strcmp(c.what, "class and number codes") == 0) {
      EXPECT_NE(strstr(roster[out[0].roster].model, "125"), nullptr);
      EXPECT_NE(strstr(roster[out[1].roster].model, "250"), nullptr);
      EXPECT_STREQ(roster[out[2].roster].number, "57");
    }
  }
}

TEST_F(Lineup, RosterRowsAndTheirLimits) {
  session_shuffle_roster(1);
  EXPECT_STREQ(roster[0].number, "20");
  EXPECT_STREQ(roster[0].model, "kx125");
  EXPECT_STREQ(roster[61].number, "81");
  EXPECT_STREQ(roster[61].model, "crf250");
  EXPECT_STREQ(roster[61].personality, "sorrel");
  EXPECT_STREQ(roster[61].skins[0], "@rider_body-alt2.png");
  EXPECT_STREQ(roster[61].skins[2], "@crf250-alt2.png");
  EXPECT_STREQ(roster[39].model, "yz250f_se(2006)");
  EXPECT_EQ(roster[23].skins[1], nullptr);  // row "43": ----
  // Every roster row once, then empty slots: there are only 80 riders.
  int32_t codes[RIDER_SLOTS];
  for (int32_t& c : codes) c = 2;
  LineupEntry out[RIDER_SLOTS];
  int32_t viewed;
  session_resolve_lineup(codes, out, &viewed);
  std::vector<int> seen(ROSTER_ROWS, 0);
  for (int m = 0; m < ROSTER_ROWS; m++) seen[out[m].roster]++;
  EXPECT_EQ(seen, std::vector<int>(ROSTER_ROWS, 1));
  for (int m = ROSTER_ROWS; m < RIDER_SLOTS; m++) EXPECT_EQ(out[m].kind, RIDER_REMOTE);
  // Code 3 once every 125 is taken: the next roster entry is used as it is.
  for (int32_t& c : codes) c = 0;
  for (int m = 0; m < 21; m++) codes[m] = 3;
  session_shuffle_roster(1);
  session_resolve_lineup(codes, out, &viewed);
  for (int m = 0; m < 20; m++) EXPECT_NE(strstr(roster[out[m].roster].model, "125"), nullptr) << m;
  EXPECT_EQ(out[20].roster, roster_order[20]);
  EXPECT_EQ(strstr(roster[out[20].roster].model, "125"), nullptr);
}

// The generator seeded with the tick counter, 79 draws for the shuffle, then
// the gate drop.
int32_t expected_gate_drop(uint32_t tick, std::vector<int32_t>* order) {
  std::vector<int32_t> o(ROSTER_ROWS);
  for (int i = 0; i < ROSTER_ROWS; i++) o[i] = i;
  rng_seed(tick);
  for (int i = ROSTER_ROWS - 1; i >= 1; i--) std::swap(o[i], o[(rng_next() >> 16) % (uint32_t)i]);
  *order = o;
  double u = (rng_next() & 0x7fffffff) / 2147483648.0;
  return (int32_t)((13 + 2 * u) * 128);
}

TEST_F(Lineup, GateDropAndRosterFollowTheTickCounter) {
  session_track_choice = nullptr;  // no track: the set-up stops after the clock
  int32_t codes[RIDER_SLOTS] = {1, 2, 2};
  for (uint32_t tick : {0u, 1u, 5000u, 123456u}) {
    std::vector<int32_t> order;
    int32_t want = expected_gate_drop(tick, &order);
    track.layout.tick_counter = (int32_t)tick;
    session_setup_race(codes, 0, 0, 0, 3, 0);
    EXPECT_EQ(track.layout.gate_drop_tick, want) << tick;
    EXPECT_GE(want, 1664);
    EXPECT_LE(want, 1919);
    EXPECT_EQ(std::vector<int32_t>(roster_order, roster_order + ROSTER_ROWS), order) << tick;
    EXPECT_EQ(track.layout.tick_counter, 0);
    EXPECT_EQ(track.layout.five_second_span, 640);
    EXPECT_EQ(rider_slots.bike[0], nullptr);
  }
  // Two set-ups with no tick between them draw the same.
  track.layout.tick_counter = 0;
  session_setup_race(codes, 0, 0, 0, 3, 0);
  int32_t first = track.layout.gate_drop_tick;
  session_setup_race(codes, 0, 0, 0, 3, 0);
  EXPECT_EQ(track.layout.gate_drop_tick, first);
}

TEST_F(Lineup, SettlingOverAHoleIsBounded) {
  TestTerrain ground(6, 4.0f, 0.0f);
  ground.at(32, 32) = -1000.0f;  // a pit far deeper than the lifts reach
  std::vector<uint8_t> tiles(64 * 64, 0);
  ground.t.tilemap = tiles.data();
  for (int i = 0; i < TILE_MAX; i++) ground.t.friction[i][0] = 1.0f;
  track.terrain = &ground.t;
  BikeRecord* bike = bike_create("kx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(session_settle_bike(bike, 128.5f, 128.5f, 0.0f), 0);
  const dReal* p = dBodyGetPosition(bike_get_chassis_body(bike));
  EXPECT_LT(p[1], 0.0);
  // On flat ground next to it the bike clears at once, just above the ground.
  EXPECT_EQ(session_settle_bike(bike, 60.0f, 60.0f, 0.0f), 1);
  bike_free(bike);
  ground.t.tilemap = nullptr;
  track.terrain = nullptr;
}

struct RabbitHill : BuiltTrackTest {
  std::vector<float> positions() {
    std::vector<float> out;
    for (int m = 0; m < RIDER_SLOTS; m++) {
      if (!rider_slots.bike[m]) continue;
      for (int b = 0; b < BIKE_BODIES; b++) {
        const dReal* p = dBodyGetPosition(rider_slots.bike[m]->body[b]);
        out.insert(out.end(), {(float)p[0], (float)p[1], (float)p[2]});
      }
    }
    return out;
  }
};

// Where the chassis of a bike in its rest pose lands (x, z) when turned by a
// and moved to (x, z).
void placed_chassis(float x, float z, float a, float* cx, float* cz) {
  BikeRecord* probe = bike_create("450sxf(2013)", 159, "0", nullptr, nullptr, nullptr, nullptr);
  bike_reset_bodies(probe);
  bike_rotate_bodies(probe, 0, 1, 0, a);
  bike_translate_bodies(probe, x, 0, z);
  const dReal* p = dBodyGetPosition(bike_get_chassis_body(probe));
  *cx = (float)p[0];
  *cz = (float)p[2];
  bike_free(probe);
}

// The lowest point of a wheel above the ground below it (feet).
float wheel_clearance(const WheelContact& w) {
  const dReal* p = dBodyGetPosition(w.body);
  return (float)p[1] - w.ring_radius - w.section_radius - terrain_height_at(track.terrain, (float)p[0], (float)p[2]);
}

TEST_F(RabbitHill, LineUpStandsSettledAtTheGate) {
  int32_t codes[RIDER_SLOTS] = {};
  const int riders = 12;
  codes[0] = 1;
  for (int m = 1; m < riders; m++) codes[m] = 2;
  track.layout.tick_counter = 0;
  session_setup_race(codes, 0, 0, 0, 3, 1);
  ASSERT_STREQ(track.folder, "rabbithill");
  const RaceLayout& L = track.layout;
  ASSERT_GT(L.start_count, 0);
  EXPECT_EQ(viewed_slot, 0);
  EXPECT_EQ(L.half_time_lap, 2);
  EXPECT_EQ(L.final_lap, 3);
  EXPECT_EQ(line_file_index, 1);
  for (int i = 0; i < L.start_count; i++) EXPECT_EQ(L.start_pieces[i], 1.0f);
  for (int m = 0; m < RIDER_SLOTS; m++) {
    BikeRecord* bike = rider_slots.bike[m];
    if (m >= riders) {
      EXPECT_EQ(bike, nullptr);
      EXPECT_EQ(rider_slots.kind[m], RIDER_REMOTE);
      EXPECT_EQ(rider_slots.sound[m], nullptr);
      continue;
    }
    ASSERT_NE(bike, nullptr) << m;
    EXPECT_NE(rider_slots.sound[m], nullptr) << m;  // without audio open: no voice
    EXPECT_EQ(rider_slots.kind[m], m == 0 ? RIDER_OWN : RIDER_COMPUTER);
    EXPECT_EQ(bike->slot, m);
    // At its place: the bike's rest pose turned to the place's heading and
    // moved there, both wheels within one lift of the ground and clear of it.
    float x, z, a;
    session_start_place(m, &x, &z, &a);
    float hx, hz;
    placed_chassis(x, z, a, &hx, &hz);
    const dReal* c = dBodyGetPosition(bike_get_chassis_body(bike));
    EXPECT_NEAR(c[0], hx, 1e-3) << m;
    EXPECT_NEAR(c[2], hz, 1e-3) << m;
    for (const WheelContact* w : {&bike->front_contact, &bike->rear_contact}) {
      float gap = wheel_clearance(*w);
      EXPECT_GT(gap, -0.05f) << m;
      EXPECT_LT(gap, 0.3f) << m;
    }
    EXPECT_EQ(bike_collide_terrain(bike), 0) << m;
    bike_translate_bodies(bike, 0, -0.25f, 0);
    EXPECT_NE(bike_collide_terrain(bike), 0) << m << ": one lift lower touches";
    dJointGroupEmpty(phys_contacts);
    bike_translate_bodies(bike, 0, 0.25f, 0);
  }
  EXPECT_NE(std::string(bike_get_number(rider_slots.bike[0])), "");
  // The roster's skins reach the bikes: not all one colour.
  std::set<std::string> bike_skins;
  for (int m = 1; m < riders; m++) {
    const RosterRow& row = roster[roster_order[m - 1]];
    EXPECT_STREQ(bike_get_number(rider_slots.bike[m]), row.number);
    const char* want = row.skins[2];
    const char* got = rider_slots.bike[m]->bike_skin[0] ? tex_get_name(rider_slots.bike[m]->bike_skin[0]) : nullptr;
    if (want) {
      ASSERT_NE(got, nullptr) << m;
      EXPECT_NE(std::string(got).find(want + 1), std::string::npos) << got << " " << want;
    }
    if (got) bike_skins.insert(got);
  }
  EXPECT_GT(bike_skins.size(), 1u);
  EXPECT_FLOAT_EQ(own_start_position[0], (float)dBodyGetPosition(bike_get_chassis_body(rider_slots.bike[0]))[0]);
  // No two bikes overlap: their chassis stand apart.
  for (int i = 0; i < riders; i++)
    for (int j = i + 1; j < riders; j++) {
      const dReal* p = dBodyGetPosition(bike_get_chassis_body(rider_slots.bike[i]));
      const dReal* q = dBodyGetPosition(bike_get_chassis_body(rider_slots.bike[j]));
      EXPECT_GT(std::hypot(p[0] - q[0], p[2] - q[2]), 2.5) << i << " " << j;
    }
}

TEST_F(RabbitHill, RestartPutsTheBikesBack) {
  int32_t codes[RIDER_SLOTS] = {1, 2, 2, 2, 2};
  track.layout.tick_counter = 0;
  session_setup_race(codes, 0, 0, 0, 3, 0);
  std::vector<float> start = positions();
  ASSERT_EQ(start.size(), 5u * BIKE_BODIES * 3);
  for (int m = 0; m < 5; m++) bike_translate_bodies(rider_slots.bike[m], 40.0f, 3.0f, -20.0f);
  track.layout.tick_counter = 0;
  session_setup_race(codes, 0, 0, 0, 3, 0);
  EXPECT_EQ(positions(), start);
}

// The trackside free camera (digit 0) opens 5 ft above the viewed bike,
// whoever rides it; with no bike viewed it stays where it was.
TEST_F(RabbitHill, FreeCameraStartsAboveTheViewedBike) {
  const TrackCamera saved = free_camera;
  for (int32_t first : {1, 2}) {
    free_camera.position[0] = free_camera.position[1] = free_camera.position[2] = 0;
    int32_t codes[RIDER_SLOTS] = {first, 2, 2};
    session_setup_race(codes, 0, 0, 0, 3, 0);
    ASSERT_NE(rider_slots.bike[viewed_slot], nullptr);
    const dReal* c = dBodyGetPosition(bike_get_chassis_body(rider_slots.bike[viewed_slot]));
    EXPECT_FLOAT_EQ(free_camera.position[0], (float)c[0]) << first;
    EXPECT_FLOAT_EQ(free_camera.position[1], (float)c[1] + 5.0f) << first;
    EXPECT_FLOAT_EQ(free_camera.position[2], (float)c[2]) << first;
  }
  free_camera = saved;
}

// Laps as a demo header, a series event or the server's track datagram may
// give them: the half-time lap of the top int once overflowed.
TEST_F(RabbitHill, LapsAtTheTopOfAnIntSetUpTheirLaps) {
  int32_t codes[RIDER_SLOTS] = {1, 2};
  const struct {
    int32_t laps, half;
  } cases[] = {{INT32_MAX, 1073741824}, {INT32_MIN, -1073741823}, {5, 3}};
  for (const auto& c : cases) {
    session_setup_race(codes, 0, 0, 0, c.laps, 0);
    EXPECT_EQ(track.layout.half_time_lap, c.half) << c.laps;
    EXPECT_EQ(track.layout.final_lap, c.laps) << c.laps;
  }
}

TEST_F(RabbitHill, ForceReloadLoadsTheTrackAgainOnce) {
  int32_t codes[RIDER_SLOTS] = {1, 2};
  session_setup_race(codes, 0, 0, 0, 3, 0);
  int32_t loaded = tex_generation;
  session_setup_race(codes, 0, 0, 0, 3, 0);
  EXPECT_EQ(tex_generation, loaded);  // the same track stays
  force_reload = 1;
  session_setup_race(codes, 0, 0, 0, 3, 0);
  EXPECT_EQ(tex_generation, loaded + 1);
  EXPECT_EQ(force_reload, 0);
  ASSERT_NE(track.folder, nullptr);
  EXPECT_STREQ(track.folder, "rabbithill");
}

TEST_F(RabbitHill, TimeTrialStartsOneGateBeforeTheFinish) {
  int32_t codes[RIDER_SLOTS] = {1, 2, 2};
  session_setup_race(codes, 0, 0, 0, 3, 0);
  session_setup_race(nullptr, 0, 0, 0, 1000, 0);
  EXPECT_EQ(time_trial, 1);
  EXPECT_EQ(track.layout.tick_counter, 38400);
  ASSERT_NE(rider_slots.bike[0], nullptr);
  EXPECT_EQ(rider_slots.kind[0], RIDER_OWN);
  for (int m = 1; m < RIDER_SLOTS; m++) EXPECT_EQ(rider_slots.bike[m], nullptr);
  const RaceLayout& L = track.layout;
  ASSERT_GT(L.checkpoint_count, 0);
  int32_t e = L.entries[L.first_lap_count - 2];
  if (e >= LAYOUT_NO_SECTION) e -= LAYOUT_NO_SECTION;
  const TimingGate& g = L.checkpoints[e];
  float hx, hz;
  placed_chassis(g.position[0], g.position[2], atan2f(-g.direction[0], -g.direction[2]), &hx, &hz);
  const dReal* c = dBodyGetPosition(bike_get_chassis_body(rider_slots.bike[0]));
  EXPECT_NEAR(c[0], hx, 1e-3);
  EXPECT_NEAR(c[2], hz, 1e-3);
  // The restart puts it back there.
  bike_translate_bodies(rider_slots.bike[0], 100, 5, 100);
  session_reset_to_gate();
  const dReal* d = dBodyGetPosition(bike_get_chassis_body(rider_slots.bike[0]));
  EXPECT_NEAR(d[0], hx, 1e-3);
  EXPECT_NEAR(d[2], hz, 1e-3);
}

}  // namespace

TEST_F(RabbitHill, NetworkRidersComeFromTheServersTables) {
  memset(client_riders, 0, sizeof client_riders);
  ClientRider& r = client_riders[4];
  r.lineup_code = CLIENT_CODE_NETWORK;
  r.model = bike_choice_names[0];
  r.number = "42";
  r.name = "Net";
  r.skins[0] = "alt1";
  r.skins[3] = "../../x";  // not an image of the data: the model's own look
  client_riders[5].lineup_code = CLIENT_CODE_NETWORK;  // no names came: stays empty
  int32_t codes[RIDER_SLOTS] = {};
  codes[0] = 1;
  codes[4] = CLIENT_CODE_NETWORK;
  codes[5] = CLIENT_CODE_NETWORK;
  track.layout.tick_counter = 0;
  session_setup_race(codes, 0, 0, 0, 3, 0);
  ASSERT_NE(rider_slots.bike[0], nullptr);
  ASSERT_NE(rider_slots.bike[4], nullptr);
  EXPECT_EQ(rider_slots.kind[4], RIDER_REMOTE);
  EXPECT_STREQ(rider_slots.bike[4]->number, "42");
  EXPECT_EQ(rider_slots.bike[5], nullptr);
  memset(client_riders, 0, sizeof client_riders);
}

// "--warp": once the leader has completed the race's laps, the line-up moves
// on by one place and the race is set up again from the New Race settings.
TEST_F(RabbitHill, WarpRestartsTheRaceWithTheLineUpMovedOn) {
  const double saved_laps = settings.laps.value, saved_minutes = settings.minutes.value;
  settings.laps.value = 1;
  settings.minutes.value = 0;
  for (int32_t& c : start_order) c = 0;
  start_order[0] = start_order[1] = 2;
  start_order[RIDER_SLOTS - 1] = 2;  // the last place comes round to the first
  track.layout.tick_counter = 0;
  session_setup_race(start_order, 0, 0, 0, 1, 1);
  ASSERT_NE(rider_slots.bike[0], nullptr);
  const RaceLayout& L = track.layout;
  ASSERT_GT(L.first_lap_count, 0);
  running_order.count = 2;
  running_order.rows[0] = {0, L.first_lap_count - 1, 9000};
  running_order.rows[1] = {1, 2, 8000};
  track.layout.tick_counter = 9000;
  EXPECT_EQ(main_leader_laps(), 0);
  EXPECT_EQ(main_loop_warp(), 0) << "the lap is not done";
  EXPECT_EQ(start_order[0], 2);
  running_order.rows[0].gates_passed = L.first_lap_count;
  EXPECT_EQ(main_leader_laps(), 1);
  ASSERT_EQ(main_loop_warp(), 1);
  EXPECT_EQ(std::vector<int32_t>(start_order, start_order + 4), (std::vector<int32_t>{2, 2, 2, 0}));
  EXPECT_EQ(start_order[RIDER_SLOTS - 1], 0);
  EXPECT_EQ(L.tick_counter, 0) << "a new race";
  EXPECT_EQ(L.final_lap, 1);
  for (int m = 0; m < 3; m++) EXPECT_NE(rider_slots.bike[m], nullptr) << m;
  EXPECT_EQ(rider_slots.bike[3], nullptr);
  settings.laps.value = saved_laps;
  settings.minutes.value = saved_minutes;
  for (int32_t& c : start_order) c = 0;
}
