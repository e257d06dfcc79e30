// Online races against the tests' own loopback race server, through the
// frame loop's tick path (the client, the race set-up and the race tick) on
// the built track: two races in a row with a remote rider, the server's gate
// drop, starting places and riders, its control strings, and what a hostile
// server sends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <ode/ode.h>

#include "core/con.h"
#include "race_server.h"
#include "session_test_util.h"
#include "shell/cfg.h"
#include "shell/client_local.h"
#include "shell/main_local.h"
#include "shell/menu_local.h"
#include "shell/shell_local.h"
#include "sim/bike.h"
#include "sim/frame.h"
#include "sim/gate.h"
#include "view/view.h"

namespace {

bool ring_has(const char* text) {
  for (const auto& line : message_ring.lines)
    if (strstr(line, text)) return true;
  return false;
}

std::string with_zero(const char* a, const char* b) { return std::string(a) + std::string(1, '\0') + b; }

struct Online : BuiltTrackTest {
  RaceServer server;
  std::string address;
  ListEntry tracks[1] = {{"rabbithill", "Rabbit Hill"}};
  ListEntry* saved_tracks = nullptr;
  int32_t saved_track_count = 0;
  RaceServerRace race;

  void SetUp() override {
    BuiltTrackTest::SetUp();
    if (IsSkipped()) return;
    settings_reset();
    saved_tracks = main_track_list;
    saved_track_count = main_track_count;
    main_track_list = tracks;
    main_track_count = 1;
    memset(&message_ring, 0, sizeof message_ring);
    // The track as the game loads it gives the digest the server sends.
    int32_t codes[RIDER_SLOTS] = {2};
    session_setup_race(codes, 0, 0, 0, 3, 0);
    ASSERT_NE(track.folder, nullptr);
    race.track = "rabbithill";
    memcpy(race.digest, track.digest, 20);
    race.gate_drop_tick = 1700;
    race.place = 3;
    race.own_info = "rmz450(2013)|||rider_head-x|\n42\nServer Named";
    race.riders = {{5, "kx450f(2013)\n7\nRe\amote", frame_at(1)}};
    server.set_race(race);
    fixed_files_ok = 1;
    menu_page = -1;
    game_time = 100.0;
    address = server.address();
    connect_address = address.c_str();
  }
  void TearDown() override {
    if (!IsSkipped()) {
      client_disconnect(1);
      server.stop();
      main_track_list = saved_tracks;
      main_track_count = saved_track_count;
    }
    BuiltTrackTest::TearDown();
  }
  // A frame of a bike standing at start place p of the loaded track.
  std::vector<uint8_t> frame_at(int32_t p) {
    BikeRecord* bike = bike_create("kx450f(2013)", 9, "9", nullptr, nullptr, nullptr, nullptr);
    float x, z, a;
    session_start_place(p, &x, &z, &a);
    session_settle_bike(bike, x, z, a);
    std::vector<uint8_t> f(FRAME_BYTES);
    frame_pack(bike, f.data());
    bike_free(bike);
    return f;
  }
  // One tick of the frame loop.
  void tick() {
    game_time += TICK_LENGTH;
    main_loop_settle_view();
    main_loop_tick_end();
  }
  // Ticks (about 1 ms apart) until the test holds; false after max ticks.
  bool run_until(const std::function<bool()>& test, int max = 20000) {
    for (int i = 0; i < max; i++) {
      if (test()) return true;
      tick();
      std::this_thread::sleep_for(std::chrono::microseconds(700));
    }
    return test();
  }
  BikeRecord* bike(int32_t s) { return rider_slots.bike[s]; }
  // Chassis (x, z) against where a bike of that model stands at place p.
  void expect_at_place(int32_t s, int32_t p) {
    BikeRecord* b = bike(s);
    ASSERT_NE(b, nullptr) << s;
    BikeRecord* ref = bike_create(b->model.name, 9, "9", nullptr, nullptr, nullptr, nullptr);
    float x, z, a;
    session_start_place(p, &x, &z, &a);
    session_settle_bike(ref, x, z, a);
    const dReal* want = dBodyGetPosition(ref->body[BODY_CHASSIS]);
    const dReal* got = dBodyGetPosition(b->body[BODY_CHASSIS]);
    EXPECT_NEAR(got[0], want[0], 0.01) << "slot " << s << " place " << p;
    EXPECT_NEAR(got[2], want[2], 0.01) << "slot " << s << " place " << p;
    bike_free(ref);
  }
  // The chassis (x, z) where the frame puts it.
  void expect_at_frame(int32_t s, const std::vector<uint8_t>& frame) {
    BikeRecord* ref = bike_create("kx450f(2013)", 9, "9", nullptr, nullptr, nullptr, nullptr);
    frame_apply(ref, frame.data(), 5, 0);
    const dReal* want = dBodyGetPosition(ref->body[BODY_CHASSIS]);
    const dReal* got = dBodyGetPosition(bike(s)->body[BODY_CHASSIS]);
    EXPECT_NEAR(got[0], want[0], 2.0) << "slot " << s;
    EXPECT_NEAR(got[2], want[2], 2.0) << "slot " << s;
    bike_free(ref);
  }
  // Enter on the Multiplayer page's Connect button.
  void press_connect() {
    if (!ui_key_enter) ui_key_enter = 0x1105;
    main_loop.key_enter = ui_key_enter;
    menu_hovered_item = 1;
    menu_handle_key(ui_key_enter);
  }
  void reach_running() {
    ASSERT_TRUE(run_until([] { return client.state == CLIENT_RUNNING; })) << client.state;
  }
};

TEST_F(Online, TwoRacesInARowFollowTheServer) {
  ASSERT_TRUE(run_until([] { return client.state == CLIENT_RACE_SET_UP; })) << client.state;
  const RaceLayout& L = track.layout;
  // The server's gate drop, its ground locked, its places and riders.
  EXPECT_EQ(L.gate_drop_tick, 1700);
  ASSERT_NE(track.terrain, nullptr);
  EXPECT_EQ(track.terrain->heights_locked, 1);
  ASSERT_EQ(race_mode.race_slot, 3);
  ASSERT_NE(bike(3), nullptr);
  EXPECT_EQ(rider_slots.kind[3], RIDER_OWN);
  EXPECT_STREQ(bike(3)->model.name, "rmz450(2013)");
  EXPECT_STREQ(bike(3)->number, "42");
  ASSERT_NE(bike(5), nullptr);
  EXPECT_EQ(rider_slots.kind[5], RIDER_REMOTE);
  EXPECT_STREQ(client_riders[5].name, "Re?mote");  // a bell from the server is not shown
  ASSERT_GT(L.start_count, 0);
  expect_at_place(3, 3);
  expect_at_place(5, session_online_place(0, 3));
  EXPECT_EQ(session_online_place(0, L.start_count), L.start_count + 1);

  reach_running();
  ASSERT_TRUE(run_until([] { return race_mode.last_state_tick[5] > 0; }));
  // The first state jumps from the start place; the next ones stand still.
  const int32_t first_state = race_mode.last_state_tick[5];
  ASSERT_TRUE(run_until([&] { return race_mode.last_state_tick[5] > first_state + 8; }));
  expect_at_frame(5, race.riders[0].frame);
  // The player's state reaches the server.
  EXPECT_TRUE(server.wait_for([](const RaceServerSeen& s) { return s.states > 4; }, 5.0));
  // The first race runs on past the ticks the second one is checked at.
  ASSERT_TRUE(run_until([&] { return server.tick() > 400; }));
  const int32_t first_race_tick = race_mode.last_state_tick[5];
  EXPECT_GT(first_race_tick, 300);

  RaceServerRace second = race;
  second.place = 0;
  second.gate_drop_tick = 1800;
  second.riders[0].frame = frame_at(6);
  server.new_race(second);
  ASSERT_TRUE(run_until([] { return client.state == CLIENT_NEW_RACE; }));
  ASSERT_TRUE(run_until([] { return client.state == CLIENT_RUNNING && client.race_number == 2; }));
  EXPECT_EQ(L.gate_drop_tick, 1800);
  EXPECT_EQ(race_mode.race_slot, 0);
  // The remote rider's states of the new race are taken from its start.
  ASSERT_TRUE(run_until([&] { return server.tick() > second.states_after + 40; }));
  EXPECT_LT(server.tick(), first_race_tick);
  EXPECT_GE(race_mode.last_state_tick[5], second.states_after);
  EXPECT_LE(race_mode.last_state_tick[5], server.tick());
  expect_at_frame(5, second.riders[0].frame);
}

TEST_F(Online, ControlStringsAndHostileServerInput) {
  reach_running();
  ASSERT_NE(bike(3), nullptr);
  ASSERT_EQ(bike_setup.arcade.index, 1);
  ASSERT_EQ(bike_get_arcade(bike(3)), 1);

  // A control string is the whole payload: a zero byte inside makes it none.
  server.send_reliable(NET_INNER_CONTROL, with_zero("no_arcade", "x"));
  server.send_reliable(NET_INNER_TEXT, "hi\x1b]0;title\x07there \x1b[31mred\r");
  ASSERT_TRUE(run_until([] { return client.next_in_sequence >= 2; }));
  EXPECT_EQ(setup_no_arcade, 0);
  EXPECT_EQ(bike_get_arcade(bike(3)), 1);
  // Control bytes become '?', a colour escape stays.
  EXPECT_TRUE(ring_has("hi?]0;title?there \x1b[31mred?"));
  EXPECT_FALSE(ring_has("\x07"));

  // "no_arcade" turns arcade off on the bike and leaves the setting.
  server.send_reliable(NET_INNER_CONTROL, "no_arcade");
  ASSERT_TRUE(run_until([] { return setup_no_arcade == 1; }));
  EXPECT_EQ(bike_get_arcade(bike(3)), 0);
  EXPECT_EQ(bike_setup.arcade.index, 1);
  EXPECT_TRUE(ring_has("Arcade physics disabled"));

  // Timing events: a gate no rider of the race can reach is ignored.
  auto timing = [&](int32_t gate) {
    std::string p;
    auto put = [&](int32_t v) {
      for (int i = 0; i < 4; i++) p.push_back((char)((uint32_t)v >> (8 * i)));
    };
    put(client.race_number);
    put(1);
    put(5);
    put(gate);
    put(77);
    server.send_reliable(NET_INNER_TIMING, p);
  };
  const int32_t before = client.next_in_sequence;
  timing(2);
  timing(1 << 19);
  ASSERT_TRUE(run_until([&] { return client.next_in_sequence >= before + 2; }));
  EXPECT_EQ(bike(5)->gate_times.count, 3);
  EXPECT_LT(client_gate_reach(), 4096);

  // Reliable messages far ahead of their turn are neither acknowledged nor
  // held; near ones are held once each.
  const int32_t next = client.next_in_sequence;
  const int32_t acks = server.seen().client_acks;
  auto envelope = [&](int32_t seq) {
    std::vector<uint8_t> b{17};
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)((uint32_t)seq >> (8 * i)));
    b.push_back(NET_INNER_TEXT);
    for (char c : std::string("held")) b.push_back((uint8_t)c);
    return b;
  };
  for (int32_t k = 0; k < 200; k++) {
    server.send_raw(envelope(next + 1 + k % 100));
    if (k % 20 == 19) tick();
  }
  for (int i = 0; i < 100; i++) tick();
  int32_t held = 0;
  for (const ReliableMessage* m = client.early; m; m = m->next) {
    held++;
    EXPECT_LT(m->sequence, next + 64);
  }
  EXPECT_LE(held, 64);
  EXPECT_GT(held, 0);
  // Only the 63 within the window, each time it came (126 of the 200; a
  // late acknowledgment of an earlier message may come on top).
  EXPECT_TRUE(server.wait_for([&](const RaceServerSeen& s) { return s.client_acks - acks >= 100; }, 2.0));
  EXPECT_LE(server.seen().client_acks - acks, 140);
}

// The server goes silent in the middle of a race: within the silence limit
// the player is told, the connection closes and the Multiplayer page opens
// with the address in its Server field; the refused datagrams of those
// seconds give two lines, not one per datagram. The server started again on
// the same port is joined by Connect.
TEST_F(Online, ASilentServerIsLeftAndConnectJoinsItsNextRace) {
  reach_running();
  ASSERT_TRUE(run_until([] { return race_mode.last_state_tick[5] > 0; }));
  EXPECT_STREQ(client_status_text(), "Connected");
  const int port = server.port();
  const int32_t ring_before = message_ring.next;
  server.stop();
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_until([] { return !client_socket_open(); }, 100000));
  const double silence = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  EXPECT_LE(silence, 11.0);
  EXPECT_GE(silence, 9.0);
  EXPECT_TRUE(ring_has("Lost contact with the server"));
  EXPECT_STREQ(client_status_text(), "Lost contact with the server");
  EXPECT_EQ(menu_page, MENU_MULTIPLAYER);
  EXPECT_EQ(std::string(settings.server.text), address);
  EXPECT_EQ(connect_address, nullptr);
  int32_t errors = 0;
  for (int32_t k = ring_before; k != message_ring.next; k = (k + 1) % 1000)
    errors += strstr(message_ring.lines[k], "WSAE") != nullptr;
  EXPECT_GE(errors, 1) << "a refused datagram reports its error";
  EXPECT_LE(errors, 3);
  EXPECT_TRUE(ring_has("WSAECONNREFUSED ended after")) << "the run of errors ends with its count";
  // Closed, the client stays closed.
  for (int i = 0; i < 200; i++) tick();
  EXPECT_FALSE(client_socket_open());

  RaceServer again(3, port);
  ASSERT_EQ(again.port(), port);
  again.set_race(race);
  press_connect();
  EXPECT_EQ(menu_page, -1);
  ASSERT_TRUE(run_until([] { return client.state == CLIENT_RUNNING; })) << client.state;
  EXPECT_EQ(client.race_number, 1);
  EXPECT_STREQ(client_status_text(), "Connected");
  EXPECT_TRUE(run_until([&] { return again.seen().states > 4; }));
  client_disconnect(1);
  EXPECT_EQ(client_status_text(), nullptr) << "leaving by choice leaves nothing to tell";
}

// The server lets the client go: the player is told so on the Multiplayer
// page; the server's answer to the player's own leaving tells nothing.
TEST_F(Online, TheServersGoodbyeIsShownUnlessThePlayerLeft) {
  reach_running();
  menu_open_page(MENU_MULTIPLAYER);
  press_connect();  // "Disconnect" while connected
  EXPECT_EQ(client.state, CLIENT_LEAVING);
  ASSERT_TRUE(run_until([] { return !client_socket_open(); }));
  EXPECT_EQ(client_status_text(), nullptr);
  EXPECT_TRUE(server.wait_for([](const RaceServerSeen& s) { return s.disconnects >= 1; }, 5.0));

  snprintf(settings.server.text, (size_t)settings.server.max_length + 1, "%s", address.c_str());
  press_connect();
  ASSERT_TRUE(run_until([] { return client.state == CLIENT_RUNNING; })) << client.state;
  menu_page = -1;
  server.send_raw({NET_DISCONNECT});
  ASSERT_TRUE(run_until([] { return !client_socket_open(); }));
  EXPECT_STREQ(client_status_text(), "Disconnected by the server");
  EXPECT_EQ(menu_page, MENU_MULTIPLAYER);
  EXPECT_EQ(std::string(settings.server.text), address);
}

// A race on time, however long, bounds every bike's crossing list by its
// progress: a hostile gate far ahead is ignored, and one message moves a
// rider on by at most a lap.
TEST_F(Online, ARaceOnTimeBoundsEveryGateListByProgress) {
  race.laps = 0;
  race.race_length = 128 * 3600 * 24 * 30;  // a month
  server.set_race(race);
  reach_running();
  ASSERT_NE(bike(5), nullptr);
  ASSERT_EQ(track.layout.laps, 0);
  const int32_t lap = std::max(track.layout.first_lap_count, track.layout.normal_lap_count);
  ASSERT_GT(lap, 0);
  auto timing = [&](const std::vector<int32_t>& gates) {
    std::string p;
    auto put = [&](int32_t v) {
      for (int i = 0; i < 4; i++) p.push_back((char)((uint32_t)v >> (8 * i)));
    };
    put(client.race_number);
    put((int32_t)gates.size());
    for (int32_t g : gates) {
      put(5);
      put(g);
      put(INT32_MAX);  // the tick too is held to the race's range
    }
    server.send_reliable(NET_INNER_TIMING, p);
  };
  const int32_t before = client.next_in_sequence;
  timing({1000000});
  std::vector<int32_t> laps_ahead;
  for (int32_t k = 1; k <= 20; k++) laps_ahead.push_back(k * lap);
  timing(laps_ahead);
  timing({1000000});
  ASSERT_TRUE(run_until([&] { return client.next_in_sequence >= before + 3; }));
  EXPECT_EQ(bike(5)->gate_times.count, lap + 1) << "one lap on";
  EXPECT_EQ(gate_count_passed(bike(5)), lap + 1);
  EXPECT_LE(gate_get_time(bike(5), lap), 1 << 30);
  for (int32_t s = 0; s < RIDER_SLOTS; s++) {
    if (!bike(s)) continue;
    EXPECT_LE(bike(s)->gate_times.count, gate_count_passed(bike(s))) << s;
    EXPECT_LE(bike(s)->gate_times.capacity, 2 * lap + 64) << s;
  }
}

TEST_F(Online, ARaceStartOutsideTheSlotsIsIgnored) {
  race.place = 500;
  server.set_race(race);
  ASSERT_TRUE(run_until([] { return client.state == CLIENT_RECEIVING_RIDERS; }));
  // The server repeats its start every second; the client stays out of it.
  for (int i = 0; i < 1500; i++) {
    tick();
    std::this_thread::sleep_for(std::chrono::microseconds(700));
  }
  EXPECT_EQ(client.state, CLIENT_RECEIVING_RIDERS);
  EXPECT_EQ(race_mode.race_slot, NO_SLOT);
  server.set_place(2);
  ASSERT_TRUE(run_until([] { return client.state == CLIENT_RACE_SET_UP || client.state == CLIENT_RUNNING; }));
  EXPECT_EQ(race_mode.race_slot, 2);
  expect_at_place(3, 2);
}

}  // namespace

namespace {

struct OnlineFade : SessionTest {};

// A stale remote bike is hidden beside the client's own bike only.
TEST_F(OnlineFade, StaleRemoteBikesHideOnlyBesideTheClientsBike) {
  struct Case {
    bool client_bike;
    int32_t age;  // ticks since the remote rider's last state
    float fade;
  } cases[] = {{true, 200, 0}, {true, 127, 1}, {false, 200, 1}, {false, 10, 1}};
  race_mode.connected = 1;
  race_mode.client_slot = 3;
  race_mode.race_slot = 0;
  track.layout.tick_counter = 1000;
  for (const Case& c : cases) {
    BikeRecord* remote = bike_create("cr125", 5, "5", nullptr, nullptr, nullptr, nullptr);
    rider_slots.bike[5] = remote;
    rider_slots.kind[5] = RIDER_REMOTE;
    if (c.client_bike) {
      rider_slots.bike[3] = bike_create("cr125", 3, "3", nullptr, nullptr, nullptr, nullptr);
      rider_slots.kind[3] = RIDER_OWN;
    }
    race_mode.last_state_tick[5] = 1000 - c.age;
    EXPECT_EQ(view_bike_fade(5, 3, c.client_bike ? 3 : -1), c.fade) << c.client_bike << " " << c.age;
    free_bikes();
  }
  race_mode.last_state_tick[5] = 0;
  track.layout.tick_counter = 0;
  race_mode.connected = 0;
  race_mode.client_slot = NO_SLOT;
  race_mode.race_slot = NO_SLOT;
}

}  // namespace
