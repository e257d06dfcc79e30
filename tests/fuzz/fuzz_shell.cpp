// Fuzz targets of the shell's files and datagrams: demos, points series,
// the config file, bike setups, engine sound tables and character files,
// the editor's "edinfo", and the client's datagram handler with a client
// connected to a loopback server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "core/vfs.h"
#include "editor/editor.h"
#include "fuzz_util.h"
#include "shell/cfg.h"
#include "shell/client_local.h"
#include "shell/client_proto.h"
#include "shell/demo.h"
#include "shell/main_local.h"
#include "shell/series.h"
#include "shell/session_local.h"
#include "shell/shell.h"
#include "shell/shell_local.h"
#include "shell/snd.h"
#include "sim/bike.h"
#include "sim/frame.h"
#include "sim/race.h"
#include "view/view.h"

namespace {

ListEntry fuzz_tracks[2] = {{"fz", "Fuzz"}, {"rabbithill", "Rabbit Hill"}};

void use_fuzz_tracks(void) {
  main_track_list = fuzz_tracks;
  main_track_count = 2;
}

void write_seed(const char* dir, const std::string& name, const std::string& bytes) {
  std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << bytes;
}

// A demo played: its header sets up the race on its track, its frames move
// the bikes for a few seconds of ticks.
void fuzz_demo(const uint8_t* data, size_t size) {
  use_fuzz_tracks();
  static std::string path = fuzz_home() + "fuzz.qzdemo";
  fuzz_put("fuzz.qzdemo", data, size);
  demo_argument = path.c_str();
  int32_t none[RIDER_SLOTS] = {};
  session_setup_race(none, 1, 0, 0, 3, 0);
  for (int i = 0; i < 300 && demo_reader; i++) race_tick();
  demo_play_close();
  demo_argument = nullptr;
}

// The game's own recording of two computer riders on the fixture track.
void demo_seeds(const char* dir) {
  use_fuzz_tracks();
  session_track_choice = "fz";
  int32_t codes[RIDER_SLOTS] = {2, 2};
  session_setup_race(codes, 0, 1, 0, 3, 0);
  for (int i = 0; i < track.layout.gate_drop_tick + 200; i++) race_tick();
  demo_record_stop();
  VfsFile* f = vfs_open("@demos/default.qzdemo", "rb");
  std::string bytes;
  char buffer[4096];
  int n;
  while (f && (n = vfs_read(f, buffer, sizeof buffer)) > 0) bytes.append(buffer, (size_t)n);
  if (f) vfs_close(f);
  write_seed(dir, "recorded.qzdemo", bytes);
}

// A series file and its standings: read, the overall places, the next
// line-up and the standings table.
void fuzz_series(const uint8_t* data, size_t size) {
  use_fuzz_tracks();
  std::vector<std::string> parts = fuzz_split(data, size);
  fuzz_put("cups/x.series", parts[0]);
  PointsSeries s;
  VfsFile* f = vfs_open("@cups/x.series", "rb");
  if (!f) return;
  int ok = series_read(f, "cups/x.series", &s);
  vfs_close(f);
  if (!ok) return;
  if (parts.size() > 1) {
    fuzz_put("cups/x.series_standings", parts[1]);
    if (VfsFile* st = vfs_open(s.standings_path, "rb")) {
      series_read_standings(&s, st);
      vfs_close(st);
    }
  }
  series_compute_overall(&s);
  int32_t codes[RIDER_SLOTS];
  series_lineup(&s, codes);
  SeriesStanding rows[RIDER_SLOTS];
  char cell[64];
  for (int32_t m = 0, meetings = series_meeting_count(&s); m < meetings && m < 64; m++) {
    if (m % SERIES_EVENTS_PER_BLOCK == 0) series_block_rows(&s, m / SERIES_EVENTS_PER_BLOCK, rows);
    for (int32_t slot = 0; slot <= s.robot_count; slot++) series_meeting_cell(&s, m, slot, cell, sizeof cell);
  }
  for (int32_t e = 0; e < s.event_count; e++) series_event_ticks(&s.events[e]);
  free(s.events);
}

// The config file over the start-up settings.
void fuzz_config(const uint8_t* data, size_t size) {
  static bool ready = (settings_reset(), true);
  (void)ready;
  std::string path = fuzz_put("config", data, size);
  cfg_read_file(path.c_str());
}

// The config file as the game writes it at exit.
void config_seeds(const char* dir) {
  settings_reset();
  cfg_write_file((std::string(dir) + "/config").c_str());
}

void fuzz_setup(const uint8_t* data, size_t size) {
  fuzz_put("setups/fuzz", data, size);
  setup_read_file("fuzz");
  setup_reset();
}

// A sound table (with the build's sample files) and a character file.
void fuzz_sound(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = fuzz_split(data, size);
  fuzz_put("engine_sound/fuzz.soundtable", parts[0]);
  snd_table_get("@engine_sound/fuzz.soundtable");
  if (parts.size() > 1) {
    fuzz_put("engine_sound/fuzz.braap", parts[1]);
    EngineBlock engine = *snd_builtin_block(SND_BLOCK_FOUR_STROKE);
    if (VfsFile* f = vfs_open("@engine_sound/fuzz.braap", "rb")) {
      snd_read_braap(&engine, f);
      vfs_close(f);
    }
  }
  snd_free_tables();
}

// The editor's gradients and points, read as the editor starts on the
// fixture terrain.
void fuzz_edinfo(const uint8_t* data, size_t size) {
  static Terrain ground;
  static bool loaded;
  if (!loaded) {
    if (!terrain_load(&ground, "@fz", 1)) abort();  // the fixture itself must load
    loaded = true;
  }
  track.folder = "fz";
  fuzz_put("fz/edinfo", data, size);
  editor_init(nullptr, &ground);
  for (float x = -10.0f; x < 300.0f; x += 37.0f) editor_profile_height(x);
  editor_free();
  track.folder = nullptr;
}

// ---------------------------------------------------------------------------
// The client's datagrams

int server_fd = -1;
std::string server_address;

void open_server(void) {
  if (server_fd >= 0) return;
  server_fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in self = {};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof self;
  if (server_fd < 0 || bind(server_fd, (sockaddr*)&self, sizeof self) != 0 ||
      getsockname(server_fd, (sockaddr*)&self, &n) != 0)
    abort();
  server_address = "127.0.0.1:" + std::to_string(ntohs(self.sin_port));
}

// A client that has just contacted the loopback server.
void connect_client(void) {
  // The menus' settings as start-up builds them: a client that gives up
  // puts its address into the Multiplayer page's Server field.
  static bool ready = (settings_reset(), true);
  (void)ready;
  open_server();
  client_disconnect(0);
  use_fuzz_tracks();
  fixed_files_ok = 1;
  connect_address = server_address.c_str();
  client_step();
  char drop[2048];
  while (recv(server_fd, drop, sizeof drop, MSG_DONTWAIT) > 0) {
  }
}

// Each part of the input is one datagram from the server, a client step
// after each.
void fuzz_client(const uint8_t* data, size_t size) {
  connect_client();
  game_time = 100.0;
  for (const std::string& part : fuzz_split(data, size)) {
    client_handle_datagram((const uint8_t*)part.data(), (int32_t)part.size(), &client.server);
    if (client.socket < 0) break;
    game_time += 0.05;
    client_step();
    // As the frame loop has it: the race runs once the server's time has
    // come, a spectator's (warm-up, no race slot) too.
    if (track.folder && client_server_tick > 0) race_tick();
  }
  client_disconnect(0);
}

std::string datagram(const ClientDatagram& d) {
  uint8_t b[CLIENT_RECEIVE_SIZE];
  int32_t n = client_datagram_write(NET_TO_CLIENT, &d, b, sizeof b);
  return std::string((const char*)b, (size_t)(n > 0 ? n : 0));
}

ClientDatagram of_kind(int32_t kind, const char* text = nullptr) {
  ClientDatagram d = {};
  d.kind = kind;
  d.race_number = 7;
  if (text) {
    d.text = (const uint8_t*)text;
    d.text_length = (int32_t)strlen(text);
  }
  return d;
}

// A server's handshake and race as the protocol has them, with the fixture
// track's digest.
void client_seeds(const char* dir) {
  use_fuzz_tracks();
  session_track_choice = "fz";
  int32_t codes[RIDER_SLOTS] = {1};
  session_setup_race(codes, 0, 0, 0, 3, 0);
  const std::string sep(FUZZ_SEPARATOR, 4);
  ClientDatagram accept = of_kind(NET_ACCEPT);
  accept.race_number = 0;
  accept.client_slot = 3;
  accept.nonce = 0x5eed;
  accept.protocol = CLIENT_SERVER_PROTOCOL;
  ClientDatagram t = of_kind(NET_TRACK, "fz");
  t.laps = 3;
  t.race_length = 128 * 60;
  memcpy(t.digest, track.digest, 20);
  ClientDatagram rider = of_kind(NET_RIDER_INFO, "kx450f(2013)|g|b|w|h\n5555\nBob");
  rider.slot = 5;
  ClientDatagram start = of_kind(NET_RACE_START, "yz450f(2013)\n1\nMe");
  start.slot = 3;
  ClientDatagram time = of_kind(NET_TIME);
  time.server_tick = 500;
  time.client_tick = 480;
  ClientDatagram state = of_kind(NET_STATE);
  state.server_tick = 504;
  state.entry_count = 1;
  state.entries[0] = {5, 12, 490, {}};
  ClientDatagram reliable = of_kind(NET_RELIABLE, "hello from the server");
  reliable.sequence = 0;
  reliable.inner_kind = NET_INNER_TEXT;
  ClientDatagram control = of_kind(NET_RELIABLE, "offcourse 5 2");
  control.sequence = 1;
  control.inner_kind = NET_INNER_CONTROL;
  ClientDatagram ack = of_kind(NET_ACK);
  const std::string handshake = datagram(accept) + sep + datagram(t) + sep + datagram(rider) + sep + datagram(start);
  write_seed(dir, "handshake", handshake);
  write_seed(dir, "race", handshake + sep + datagram(time) + sep + datagram(state) + sep + datagram(state));
  write_seed(dir, "reliable", handshake + sep + datagram(time) + sep + datagram(control) + sep + datagram(reliable) +
                                  sep + datagram(ack));
  // Values at the ends of an int, which once overflowed the ping, the tick
  // counter and the half-time lap.
  ClientDatagram extreme_time = time;
  extreme_time.server_tick = INT32_MAX;
  extreme_time.client_tick = INT32_MIN + 1;
  write_seed(dir, "time_at_the_ends", handshake + sep + datagram(time) + sep + datagram(extreme_time));
  ClientDatagram many_laps = t;
  many_laps.laps = INT32_MAX;
  write_seed(dir, "laps_at_the_top", datagram(accept) + sep + datagram(many_laps) + sep + datagram(start) + sep +
                                         datagram(time));
  write_seed(dir, "new_race", handshake + sep + datagram(time) + sep + datagram(of_kind(NET_NEW_RACE)) + sep +
                                  datagram(t) + sep + datagram(of_kind(NET_DISCONNECT)));

  // The handshake, the race's first datagrams and a timing event, with every
  // 32-bit field in turn at the ends of an int and at -1 (a gate drop at the
  // top once overflowed the starting gate).
  ClientTimingEvents events = {};
  events.race_number = 7;
  events.count = 1;
  events.entries[0] = {5, 2, 600};
  uint8_t payload[64];
  ClientDatagram timing = of_kind(NET_RELIABLE);
  timing.sequence = 0;
  timing.inner_kind = NET_INNER_TIMING;
  struct Field {
    const char* name;
    int32_t step;  // which datagram of the sequence
    std::function<void(ClientDatagram&, ClientTimingEvents&, int32_t)> set;
  };
  const Field fields[] = {
      {"accept_slot", 0, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.client_slot = v; }},
      {"accept_nonce", 0, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.nonce = v; }},
      {"accept_protocol", 0, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.protocol = v; }},
      {"track_race", 1, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.race_number = v; }},
      {"track_length", 1, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.race_length = v; }},
      {"track_laps", 1, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.laps = v; }},
      {"track_gate_drop", 1, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.gate_drop_tick = v; }},
      {"rider_race", 2, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.race_number = v; }},
      {"rider_slot", 2, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.slot = v; }},
      {"start_race", 3, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.race_number = v; }},
      {"start_place", 3, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.slot = v; }},
      {"time_race", 4, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.race_number = v; }},
      {"time_server_tick", 4, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.server_tick = v; }},
      {"time_client_tick", 4, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.client_tick = v; }},
      {"state_race", 5, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.race_number = v; }},
      {"state_server_tick", 5, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.server_tick = v; }},
      {"state_client_tick", 5, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.client_tick = v; }},
      {"state_entry_tick", 5, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.entries[0].tick = v; }},
      {"reliable_sequence", 6, [](ClientDatagram& d, ClientTimingEvents&, int32_t v) { d.sequence = v; }},
      {"timing_race", 6, [](ClientDatagram&, ClientTimingEvents& e, int32_t v) { e.race_number = v; }},
      {"timing_slot", 6, [](ClientDatagram&, ClientTimingEvents& e, int32_t v) { e.entries[0].slot = v; }},
      {"timing_gate", 6, [](ClientDatagram&, ClientTimingEvents& e, int32_t v) { e.entries[0].gate = v; }},
      {"timing_tick", 6, [](ClientDatagram&, ClientTimingEvents& e, int32_t v) { e.entries[0].tick = v; }},
  };
  const struct {
    const char* name;
    int32_t value;
  } ends[] = {{"min", INT32_MIN}, {"max", INT32_MAX}, {"minus1", -1}};
  for (const Field& f : fields)
    for (const auto& end : ends) {
      ClientDatagram steps[7] = {accept, t, rider, start, time, state, timing};
      ClientTimingEvents e = events;
      f.set(steps[f.step], e, end.value);
      steps[6].text = payload;
      steps[6].text_length = client_timing_write(&e, payload, sizeof payload);
      std::string bytes;
      for (const ClientDatagram& d : steps) bytes += (bytes.empty() ? "" : sep) + datagram(d);
      write_seed(dir, std::string("ends_") + f.name + "_" + end.name, bytes);
    }
  // A spectator's starting gate falls a second after the server's drop.
  ClientDatagram late_drop = t;
  late_drop.gate_drop_tick = INT32_MAX;
  ClientDatagram watching = start;
  watching.slot = NO_SLOT;
  write_seed(dir, "spectator_gate_drop_at_the_top", datagram(accept) + sep + datagram(late_drop) + sep +
                                                         datagram(rider) + sep + datagram(watching) + sep +
                                                         datagram(time) + sep + datagram(state));
}

}  // namespace

const FuzzTarget fuzz_shell_targets[] = {
    {"demo", FUZZ_GAME_DATA | FUZZ_GL | FUZZ_TRACK | FUZZ_WORLD, fuzz_demo, demo_seeds},
    {"series", FUZZ_GAME_DATA, fuzz_series, nullptr},
    {"config", 0, fuzz_config, config_seeds},
    {"setup", FUZZ_GAME_DATA, fuzz_setup, nullptr},
    {"sound", FUZZ_GAME_DATA, fuzz_sound, nullptr},
    {"edinfo", FUZZ_TRACK, fuzz_edinfo, nullptr},
    {"client", FUZZ_GAME_DATA | FUZZ_GL | FUZZ_TRACK | FUZZ_WORLD, fuzz_client, client_seeds},
    {nullptr, 0, nullptr, nullptr},
};
