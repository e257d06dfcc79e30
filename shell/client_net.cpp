// The network client's connection: contacting the server, the handshake
// that follows races, rider states every fourth tick, reliable messages in
// order, and leaving.

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "core/vfs.h"
#include "platform/tova.h"
#include "shell/cfg.h"
#include "shell/client_local.h"
#include "shell/console.h"
#include "shell/main_local.h"
#include "shell/menu_local.h"
#include "shell/session_local.h"
#include "shell/shell_local.h"
#include "sim/bike.h"
#include "sim/frame.h"
#include "sim/gate.h"
#include "sim/race.h"
#include "view/view.h"

// The global client holds the connection, and its state decides which race datagrams are acted on
// and, outside a running race, which datagram is repeated once a second. client_step drives it
// all: it opens the socket once an address is set, stores the player's own frame, drains the
// socket, checks for silence and then sends. Received bytes pass through client_handle_datagram to
// the handler in their kind's row. Reliable messages wait in two lists, outgoing until
// acknowledged and early until their turn comes. A handler or the silence check may close the
// connection, so client.socket is tested again after them.
ClientConnection client;
ClientRider client_riders[RIDER_SLOTS];
int32_t client_server_tick;
const char* client_password;
int32_t client_fake_lag_count;
int32_t client_lineup[RIDER_SLOTS];
int32_t client_status;

namespace {

// Server reliable messages held ahead of their turn: at most this many
// sequence numbers past the next one; later ones go unacknowledged and the
// server sends them again.
constexpr int64_t EARLY_WINDOW = 64;

// The oldest entry is at index 0, and client_fake_lag_count tells how many are in use. The block
// is kept across connections, as client_disconnect only sets the count to 0.
FakeLagEntry* fake_lag_queue;  // allocated on first use

// Held outside client because give_up resets that struct. client_status_text returns this buffer
// itself, so the text changes with the next failed attempt.
char no_answer_text[160];  // "No answer from HOST:PORT" of the last attempt

// Seconds on the platform's monotonic clock. The server's silence is
// measured in real time: game time falls behind it when frames are slow.
double clock_now(void) {
  int32_t s = 0, us = 0;
  tova_time(&s, &us);
  return s + us * 1e-6;
}

void print(const char* text) { con_print(text); }


// A socket error comes back at the rate of the sends (every datagram to a
// closed port is refused): its first time is printed, the repeats are only
// counted, and their count is printed once the run ends (a datagram from
// the server, another error, or the connection closing).
struct ErrorRun {
  char name[64];
  int32_t count;
} error_run;

void end_error_run(void) {
  // A run of one has been printed in full already. Three refusals in a row print the error once,
  // then "ended after 3 times".
  if (error_run.count > 1) con_printf("%.60s ended after %d times\n", error_run.name, (int)error_run.count);
  error_run.count = 0;
}

// The error of a send (from_send) or a receive.
void socket_error(bool from_send, const char* name) {
  if (!name) return;
  if (error_run.count > 0 && strcmp(error_run.name, name) == 0) {
    if (error_run.count < INT32_MAX) error_run.count++;
    return;
  }
  // The old run is closed before its name is overwritten, so its count is printed under the right
  // name.
  end_error_run();
  snprintf(error_run.name, sizeof error_run.name, "%s", name);
  error_run.count = 1;
  if (from_send) con_printf("sendto error (%.60s)", error_run.name);
  else con_printf("%.60s\n", error_run.name);
}

void free_list(ReliableMessage** list) {
  while (*list) {
    ReliableMessage* m = *list;
    *list = m->next;
    free(m);
  }
}

// Sends bytes to the server; 1 when it went out, else 0 after the message.
int send_bytes(const void* data, int32_t length) {
  if (client.socket < 0 || length <= 0) return 0;
  if (sock_sendto(client.socket, data, length, &client.server) < 0) {
    // socket_error ignores a null name, so a failed send without one is passed on as an empty
    // string and still counted.
    socket_error(true, sock_last_error ? sock_last_error : "");
    return 0;
  }
  return 1;
}

int send_datagram(const ClientDatagram& d) {
  uint8_t buffer[CLIENT_RECEIVE_SIZE];
  int32_t n = client_datagram_write(NET_TO_SERVER, &d, buffer, sizeof buffer);
  return send_bytes(buffer, n);
}

// Slot and nonce start every datagram to the server but the connect. The race number is filled in
// for all kinds, since the codec writes only the fields that the kind's row lists.
ClientDatagram header(int32_t kind) {
  ClientDatagram d = {};
  d.kind = kind;
  d.client_slot = race_mode.client_slot;
  d.nonce = client.nonce;
  d.race_number = client.race_number;
  return d;
}

// Built without header, because slot and nonce come only with the server's accept. For the same
// reason just a flag tells that there is a password; its proof is computed from the nonce and
// follows in send_client_info.
int send_connect(void) {
  ClientDatagram d = {};
  d.kind = NET_CONNECT;
  d.password_flag = client_password ? 1 : 0;
  d.protocol = CLIENT_PROTOCOL;
  return send_datagram(d);
}

int send_client_info(void) {
  char text[982];
  client_build_rider_info(text, sizeof text);
  ClientDatagram d = header(NET_CLIENT_INFO);
  d.password_proof = client_password_proof(client_password, client.nonce);
  d.text = (const uint8_t*)text;
  d.text_length = (int32_t)strlen(text);
  // The current rider info goes out here in full, so a pending change is done with; otherwise
  // running_step would queue the same text again.
  rider_info_changed = 0;
  return send_datagram(d);
}

int send_simple(int32_t kind) {
  ClientDatagram d = header(kind);
  if (kind == NET_BIKE_ACK) d.slot = client.last_rider;
  return send_datagram(d);
}

BikeRecord* slot_bike(int32_t slot) { return slot >= 0 && slot < RIDER_SLOTS ? rider_slots.bike[slot] : nullptr; }

// A second frame for a tick already stored changes nothing.
void ring_store(int32_t slot, const uint8_t* frame, int32_t tick) {
  const SnapshotRing& r = snap_rings[slot];
  // Only the newest entry is compared. That covers the player's own slot, where two steps can fall
  // on the same tick; for the others take_states has already turned away ticks that do not rise.
  if (r.ticks[r.last] == tick) return;
  snap_store(slot, frame, tick);
}

// Setting timer to 0 lets client_step send the new state's datagram without waiting out the second
// since the last one. Where client.state is assigned directly, the timer runs on.
void set_state(int32_t state) {
  client.state = state;
  client.timer = 0;
}

// The exact track folder name, pooled, or null.
const char* find_track(const uint8_t* name, int32_t n) {
  for (int32_t i = 0; i < main_track_count; i++) {
    const char* f = main_track_list[i].folder;
    // The name is not terminated. Comparing lengths first keeps memcmp inside f and stops a name
    // that is only the beginning of a folder's name from matching.
    if (f && (int32_t)strlen(f) == n && memcmp(f, name, (size_t)n) == 0) return f;
  }
  return nullptr;
}

// A server tick past this (97 days of racing) is taken as this, so that the
// tick counters that count on from it, and the race's sums of ticks (the
// gate drop plus a second, a tick less another), cannot overflow.
constexpr int32_t SERVER_TICK_MAX = 1 << 30;

// The floor depends on the use: 0 for a race length, -1 for a gate time, INT32_MIN for none. With
// a floor of 0, -5 becomes 0 and 2000000000 becomes 1073741824.
int32_t tick_in_range(int32_t tick, int32_t lowest) {
  return tick < lowest ? lowest : tick > SERVER_TICK_MAX ? SERVER_TICK_MAX : tick;
}

void take_track(const ClientDatagram& d) {
  const char* folder = find_track(d.text, d.text_length);
  if (!folder) {
    char name[160];
    client_text_copy(name, sizeof name, d.text, d.text_length);
    client_clean_text(name);
    con_printf("Can't find track '%.150s'\n", name);
    // Without the track there is no race to join. From here client_step repeats the disconnect
    // until the server answers it or the silence limit passes.
    client.state = CLIENT_LEAVING;
    return;
  }
  client.race_number = d.race_number;
  client.race_length = tick_in_range(d.race_length, 0);
  client.laps = d.laps;
  client.gate_drop_tick = tick_in_range(d.gate_drop_tick, 0);
  memcpy(client.track_digest, d.digest, 20);
  client.track_name = str_intern(folder);
  set_state(CLIENT_TRACK_KNOWN);
  // The last race's riders must be gone before the server names the new ones. Setting last_rider
  // to NO_SLOT as well lets client_take_rider_info begin again from the lowest slot.
  memset(client_riders, 0, sizeof client_riders);
  race_mode.race_slot = NO_SLOT;
  client.last_rider = NO_SLOT;
  client_server_tick = 0;
  // Zero stands for no server tick seen yet, which makes take_time set the local tick counter from
  // the first positive one.
  client.highest_server_tick = 0;
  client.last_lap_reported = 0;
  // The new race counts its ticks from 0 again.
  memset(race_mode.last_state_tick, 0, sizeof race_mode.last_state_tick);
  snap_clear_all();
}

void start_race(const ClientDatagram& d) {
  // A place outside the slots (or warm-up) is not a race start.
  if (d.slot < 0 || d.slot > NO_SLOT) return;
  // The text in this datagram describes the player himself. His line-up code has to be set before
  // the codes are copied into client_lineup, as the race set-up is handed only that array.
  client_riders[race_mode.client_slot].lineup_code = CLIENT_CODE_PLAYER;
  client_parse_rider_info(race_mode.client_slot, d.text, d.text_length);
  race_mode.race_slot = d.slot;
  for (int32_t s = 0; s < RIDER_SLOTS; s++) client_lineup[s] = client_riders[s].lineup_code;
  session_track_choice = client.track_name;
  session_setup_race(client_lineup, 0, settings.record_demo.index, client.race_length, client.laps, 0);
  set_state(CLIENT_RACE_SET_UP);
  // The comparison comes after the set-up because track then holds the track of this race. On a
  // mismatch the state is replaced, but timer is still 0 from set_state, so the disconnect need
  // not wait a second.
  if (memcmp(track.digest, client.track_digest, 20) != 0) {
    con_printf("Client track modified - does not match server's track (%.100s)\n",
               client.track_name ? client.track_name : "");
    client.state = CLIENT_LEAVING;
  }
}

// The ticks of kinds 10 and 11.
void take_time(const ClientDatagram& d) {
  RaceLayout& L = track.layout;
  // The server sends back a tick it got from this client, and 0 counts as none. With the local
  // counter at 1000 and an echo of 990 the ping is 10 ticks.
  if (d.client_tick != 0 && race_mode.client_slot < RIDER_SLOTS) {
    // Any echoed tick from the server, so the difference is held to an int.
    int64_t ping = (int64_t)L.tick_counter - d.client_tick;
    client_riders[race_mode.client_slot].ping = (int32_t)(ping > INT32_MAX ? INT32_MAX : ping < INT32_MIN ? INT32_MIN : ping);
  }
  const int32_t server_tick = tick_in_range(d.server_tick, INT32_MIN);
  // The local counter jumps to the server's tick just once a race, so this test must come before
  // highest_server_tick is raised below. Later datagrams leave the counter alone.
  if (client.highest_server_tick == 0 && server_tick > 0) L.tick_counter = server_tick;
  // Datagrams can arrive out of order, so only a higher tick counts. client_step adds to
  // client_server_tick between them, and this assignment also pulls back an estimate that has run
  // ahead.
  if (server_tick > client.highest_server_tick) {
    client.highest_server_tick = server_tick;
    client_server_tick = server_tick;
  }
  if (client.state == CLIENT_RACE_SET_UP) {
    // Ticks to seconds to minutes, rounded to the nearest: a length of 290 seconds gives 4.83,
    // plus 0.5 is 5.33, printed as 5. The text appears once a race, since the state moves on to
    // CLIENT_RUNNING below.
    int32_t minutes = (int32_t)(client.race_length * TICK_LENGTH / 60.0 + 0.5);
    if (client.race_length && client.laps) con_printf("%d minutes + %d laps", (int)minutes, (int)client.laps);
    else if (!client.laps) con_printf("%d minutes", (int)minutes);
    else con_printf("%d laps", (int)client.laps);
  }
  client.state = CLIENT_RUNNING;
}

void take_states(const ClientDatagram& d) {
  for (int32_t i = 0; i < d.entry_count; i++) {
    const ClientStateEntry& e = d.entries[i];
    if (e.slot >= RIDER_SLOTS || rider_slots.kind[e.slot] != RIDER_REMOTE) continue;
    BikeRecord* bike = rider_slots.bike[e.slot];
    const int32_t tick = tick_in_range(e.tick, INT32_MIN);
    // A repeated or late frame would move the rider back, so only newer ticks pass. This also
    // keeps the tick difference given to frame_apply above zero.
    if (!bike || tick <= race_mode.last_state_tick[e.slot]) continue;
    // The difference needs the previous last_state_tick, so the frame is applied before that is
    // updated. In warm-up, with race_slot at NO_SLOT, the bike is left alone but the ping and the
    // snapshot ring still follow the server.
    if (race_mode.race_slot < RIDER_SLOTS) frame_apply(bike, e.frame, 5, tick - race_mode.last_state_tick[e.slot]);
    client_riders[e.slot].ping = e.ping;
    race_mode.last_state_tick[e.slot] = tick;
    ring_store(e.slot, e.frame, tick);
  }
  // The entries that could be read have been used by now, but the datagram's own ticks are not:
  // take_time, and with it the move to CLIENT_RUNNING, is left to a complete one.
  if (d.entries_short) {
    print("State packet too small");
    return;
  }
  take_time(d);
}

void deliver(const uint8_t* payload, int32_t n, int32_t inner) {
  // Counted before the payload is looked at, so a message of an unknown inner kind or an unmatched
  // control string still uses up its number and does not block those behind it.
  client.next_in_sequence++;
  char text[CLIENT_RECEIVE_SIZE + 1];
  if (inner == NET_INNER_TEXT) {
    client_text_copy(text, sizeof text, payload, n);
    client_clean_text(text);
    print(text);
  } else if (inner == NET_INNER_TIMING) {
    client_timing_events(payload, n);
  } else if (inner == NET_INNER_CONTROL) {
    // Control strings match the whole payload: one with a zero byte inside
    // is none of them.
    if (n > 0 && memchr(payload, 0, (size_t)n)) return;
    client_text_copy(text, sizeof text, payload, n);
    client_server_command(text);
  }
}

void take_reliable(const ClientDatagram& d, const uint8_t* data, int32_t length) {
  // Taken in 64 bits, as the difference of two arbitrary ints can overflow 32. If 10 is next, then
  // 10 is delivered, 12 is held, 9 is acknowledged and dropped, and 74 is ignored without an
  // acknowledgment.
  const int64_t ahead = (int64_t)d.sequence - client.next_in_sequence;
  if (ahead >= EARLY_WINDOW) return;
  ClientDatagram ack = header(NET_ACK);
  ack.sequence = d.sequence;
  send_datagram(ack);
  // A message already delivered was acknowledged again above, because its coming again suggests
  // that the first acknowledgment was lost.
  if (ahead < 0) return;
  if (ahead > 0) {
    // Held whole until its turn; a longer one is dropped and comes again.
    if (length > CLIENT_ENVELOPE_MAX) return;
    // One copy per sequence: the window bounds what is held.
    for (const ReliableMessage* h = client.early; h; h = h->next)
      if (h->sequence == d.sequence) return;
    ReliableMessage* m = (ReliableMessage*)mem_xmalloc(sizeof(ReliableMessage));
    memset(m, 0, sizeof *m);
    m->sequence = d.sequence;
    m->length = length;
    memcpy(m->datagram, data, (size_t)length);
    // The list is kept in rising order of sequence, so the delivery loop below needs to look only
    // at its head.
    ReliableMessage** at = &client.early;
    while (*at && (*at)->sequence <= m->sequence) at = &(*at)->next;
    m->next = *at;
    *at = m;
    return;
  }
  deliver(d.text, d.text_length, d.inner_kind);
  while (client.early && client.socket >= 0) {
    ReliableMessage* m = client.early;
    // A gap ends the run: once 10 is delivered, held messages 11 and 12 follow, but 14 stays until
    // 13 has come. A number already passed fails the equality test below and is just freed.
    if (m->sequence > client.next_in_sequence) break;
    client.early = m->next;
    ClientDatagram e;
    if (m->sequence == client.next_in_sequence && client_datagram_read(NET_TO_CLIENT, m->datagram, m->length, &e))
      deliver(e.text, e.text_length, e.inner_kind);
    free(m);
  }
}

// An empty address matches nothing, not even another empty one. The length is checked against the
// area before memcmp relies on it.
bool same_address(const SockAddr* a, const SockAddr* b) {
  return a->length == b->length && a->length > 0 && a->length <= (int32_t)sizeof a->area &&
         memcmp(a->area, b->area, (size_t)a->length) == 0;
}

// The next datagram, through the fake-lag queue when lag or loss is set;
// its length, or -1 when none is ready.
int32_t next_datagram(uint8_t* buffer, SockAddr* sender) {
  if (fake_lag <= 0 && fake_loss <= 0) {
    return sock_recvfrom(client.socket, buffer, CLIENT_RECEIVE_SIZE, sender);
  }
  if (!fake_lag_queue) fake_lag_queue = (FakeLagEntry*)mem_xmalloc(sizeof(FakeLagEntry) * FAKE_LAG_ENTRIES);
  while (client_fake_lag_count < FAKE_LAG_ENTRIES) {
    FakeLagEntry& e = fake_lag_queue[client_fake_lag_count];
    int32_t n = sock_recvfrom(client.socket, e.data, sizeof e.data, &e.sender);
    if (n < 0) break;
    // Each unit of fake_loss covers 327 of the 32768 values, about one percent: 50 drops values
    // below 16350, close to half. The count does not move, so the next datagram overwrites the
    // dropped one.
    if (rand() % 32768 < fake_loss * 327) continue;
    e.length = n;
    e.arrival = game_time;
    client_fake_lag_count++;
  }
  // Entries are in order of arrival and share one lag, so if the first is not due, none is. With a
  // lag of 0.1, a datagram from 5.0 is released once game_time is past 5.1.
  if (client_fake_lag_count == 0 || !(fake_lag_queue[0].arrival + fake_lag < game_time)) {
    // The name left by the read that ended the loop is cleared, so client_receive takes the -1 as
    // nothing due and reports no error.
    sock_last_error = nullptr;
    return -1;
  }
  FakeLagEntry& e = fake_lag_queue[0];
  int32_t n = e.length < CLIENT_RECEIVE_SIZE ? e.length : CLIENT_RECEIVE_SIZE;
  memcpy(buffer, e.data, (size_t)n);
  *sender = e.sender;
  client_fake_lag_count--;
  // The count is already one lower, so it is the number of entries behind the first: of three
  // waiting, two move down.
  memmove(&fake_lag_queue[0], &fake_lag_queue[1], sizeof(FakeLagEntry) * (size_t)client_fake_lag_count);
  return n;
}

// Closes the connection without a notice (the server is gone, or has let
// the client go) and, unless the player asked for it, brings him back to
// the Multiplayer page with the address in its Server field, where Connect
// tries again.
void give_up(int32_t status) {
  // Copied first, because client_disconnect sets connect_address to null and the Server field is
  // filled after it.
  char address[128];
  snprintf(address, sizeof address, "%s", connect_address ? connect_address : "");
  client_disconnect(0);
  client_status = status;
  if (status == CLIENT_STATUS_NONE) return;
  if (address[0]) {
    ui_text_set(&settings.server, address);
    settings.server.cursor = (int32_t)strlen(settings.server.text);
  }
  menu_open_page(MENU_MULTIPLAYER);
}

// Nothing from the server for too long: while contacting it, nobody
// answers at that address; later, the server or the way to it is gone.
// Leaving, the client stops waiting for the server's goodbye.
void check_silence(void) {
  if (!(clock_now() - client.last_heard >= CLIENT_SILENCE_LIMIT)) return;
  if (client.state == CLIENT_LEAVING) {
    give_up(CLIENT_STATUS_NONE);
  } else if (client.state == CLIENT_CONTACTING) {
    // The text is built while connect_address is still set; give_up clears it.
    char address[140];
    client_address_text(connect_address, address, sizeof address);
    snprintf(no_answer_text, sizeof no_answer_text, "No answer from %s", address);
    con_printf("%s\n", no_answer_text);
    give_up(CLIENT_STATUS_NO_ANSWER);
  } else {
    print("Lost contact with the server\n");
    give_up(CLIENT_STATUS_LOST);
  }
}

}  // namespace

const char* client_status_text(void) {
  switch (client_status) {
    case CLIENT_STATUS_CONTACTING: return "Contacting server...";
    case CLIENT_STATUS_CONNECTED: return "Connected";
    case CLIENT_STATUS_NO_ANSWER: return no_answer_text;
    case CLIENT_STATUS_LOST: return "Lost contact with the server";
    case CLIENT_STATUS_DISCONNECTED: return "Disconnected by the server";
    default: return nullptr;
  }
}

void client_status_clear(void) { client_status = CLIENT_STATUS_NONE; }

const float* client_status_colour(int32_t status) {
  static const float waiting[3] = {1, 1, 0.4f}, good[3] = {0.4f, 1, 0.4f}, failed[3] = {1, 0.45f, 0.35f};
  if (status == CLIENT_STATUS_CONNECTED) return good;
  if (status == CLIENT_STATUS_CONTACTING) return waiting;
  // CLIENT_STATUS_NONE ends up here too, so the colour has a meaning only while client_status_text
  // is not null.
  return failed;
}

void client_address_text(const char* address, char* out, int32_t size) {
  if (size <= 0) return;
  if (!address) address = "";
  // As the resolver reads it: a number after the last colon is the port.
  const char* colon = strrchr(address, ':');
  char* end = nullptr;
  // strtol leaves end where it started when it finds no number. So "host:7000" is copied as it
  // stands, while "host" gets a colon and the default port.
  if (colon) strtol(colon + 1, &end, 10);
  if (colon && end != colon + 1) snprintf(out, (size_t)size, "%.100s", address);
  else snprintf(out, (size_t)size, "%.100s:%d", address, (int)CLIENT_DEFAULT_PORT);
}

int32_t client_gate_reach(void) {
  const RaceLayout& L = track.layout;
  int64_t laps = L.laps > 0 ? L.laps : 0;
  // A race on time: at most a lap a second.
  if (L.race_length > 0) laps += L.race_length / 128;
  int64_t per = L.normal_lap_count > 0 ? L.normal_lap_count : 0;
  int64_t first = L.first_lap_count > 0 ? L.first_lap_count : 0;
  // With 10 gates in the first lap, 12 in the later ones and 3 laps, the reach is 10 + 12 * 5 + 16
  // = 86. A race length of 7680 ticks would add 60 laps to the 3. The sum is made in 64 bits, so
  // large counts reach the cap below without overflowing.
  int64_t reach = first + per * (laps + 2) + 16;
  return reach < GATE_TIMES_MAX ? (int32_t)reach : GATE_TIMES_MAX;
}

void client_text_copy(char* out, int32_t size, const uint8_t* text, int32_t n) {
  if (size <= 0) return;
  if (!text || n < 0) n = 0;
  // One byte is kept for the terminator: with a size of 4, ten bytes of text are cut to three.
  // Null text or a negative length gives an empty string.
  if (n > size - 1) n = size - 1;
  if (n) memcpy(out, text, (size_t)n);
  out[n] = 0;
}

namespace {

// The server has given the client a place.
bool joined(void) { return race_mode.client_slot < RIDER_SLOTS; }
bool in_state(int32_t a, int32_t b) { return client.state == a || client.state == b; }
// Keeps late datagrams of an earlier race away from the tables of the present one.
bool current(const ClientDatagram* d) { return d->race_number == client.race_number; }

}  // namespace

void client_take_server_full(const ClientDatagram*, const uint8_t*, int32_t) { print("Server is full\n"); }

void client_take_accept(const ClientDatagram* d, const uint8_t*, int32_t) {
  // Repeated connects can bring several accepts. Only the first counts, so slot and nonce stay
  // fixed for the whole connection.
  if (client.state != CLIENT_CONTACTING) return;
  if (d->client_slot < 0 || d->client_slot >= RIDER_SLOTS) return;
  // Slot and nonce are stored even if the version turns out wrong, because the disconnect sent
  // while leaving carries both.
  race_mode.client_slot = d->client_slot;
  client.nonce = d->nonce;
  if (d->protocol != CLIENT_SERVER_PROTOCOL) {
    print("Server version does not match client version\n");
    set_state(CLIENT_LEAVING);
  } else {
    set_state(CLIENT_ACCEPTED);
    client_status = CLIENT_STATUS_CONNECTED;
  }
}

void client_take_track(const ClientDatagram* d, const uint8_t*, int32_t) {
  // Right after the accept the race number is still 0 and any track will do. In CLIENT_NEW_RACE
  // the number has been set by client_take_new_race, and only that race's track is taken.
  if (joined() && in_state(CLIENT_ACCEPTED, CLIENT_NEW_RACE) && (client.race_number == 0 || current(d)))
    take_track(*d);
}

void client_take_rider_info(const ClientDatagram* d, const uint8_t*, int32_t) {
  if (!joined() || !in_state(CLIENT_TRACK_KNOWN, CLIENT_RECEIVING_RIDERS) || !current(d)) return;
  if (d->slot < 0 || d->slot >= RIDER_SLOTS) return;
  // Riders are taken in rising slot order: with last_rider at 4, slot 5 passes while 3 and 4 are
  // repeats. NO_SLOT lies above the real slots, so it needs its own test or the first rider would
  // be refused.
  if (client.last_rider != NO_SLOT && d->slot <= client.last_rider) return;
  client_parse_rider_info(d->slot, d->text, d->text_length);
  client_riders[d->slot].lineup_code = CLIENT_CODE_NETWORK;
  client.last_rider = d->slot;
  // Called for each new rider, even when the state stays the same, because the zeroed timer makes
  // his acknowledgment go out at once.
  set_state(CLIENT_RECEIVING_RIDERS);
}

void client_take_race_start(const ClientDatagram* d, const uint8_t*, int32_t) {
  if (joined() && in_state(CLIENT_TRACK_KNOWN, CLIENT_RECEIVING_RIDERS) && current(d)) start_race(*d);
}

void client_take_time(const ClientDatagram* d, const uint8_t*, int32_t) {
  if (joined() && in_state(CLIENT_RACE_SET_UP, CLIENT_RUNNING) && current(d)) take_time(*d);
}

void client_take_states(const ClientDatagram* d, const uint8_t*, int32_t) {
  if (joined() && in_state(CLIENT_RACE_SET_UP, CLIENT_RUNNING) && current(d)) take_states(*d);
}

void client_take_new_race(const ClientDatagram* d, const uint8_t*, int32_t) {
  // The numbers are compared unsigned: the one after 2147483647 is negative as an int32_t, yet
  // still counts as the later race.
  if (joined() && in_state(CLIENT_RACE_SET_UP, CLIENT_RUNNING) &&
      (uint32_t)d->race_number > (uint32_t)client.race_number) {
    client.race_number = d->race_number;
    client.state = CLIENT_NEW_RACE;
  }
}

void client_take_disconnect(const ClientDatagram*, const uint8_t*, int32_t) {
  print("Disconnected\n");
  // The answer to the client's own leaving is no news to the player.
  const bool asked = client.state == CLIENT_LEAVING;
  // The state had to be read before this call, since give_up resets client.
  give_up(asked ? CLIENT_STATUS_NONE : CLIENT_STATUS_DISCONNECTED);
}

void client_take_refusal(const ClientDatagram* d, const uint8_t*, int32_t) {
  char text[CLIENT_RECEIVE_SIZE + 1];
  client_text_copy(text, sizeof text, d->text, d->text_length);
  client_clean_text(text);
  print(text);
  set_state(CLIENT_LEAVING);
}

void client_take_reliable(const ClientDatagram* d, const uint8_t* data, int32_t length) {
  take_reliable(*d, data, length);
}

void client_take_ack(const ClientDatagram* d, const uint8_t*, int32_t) {
  // Only the first message of the queue is being sent, so an acknowledgment with another number is
  // an old repeat. Removing it lets the next message go out.
  if (client.outgoing && client.outgoing->sequence == d->sequence) {
    ReliableMessage* m = client.outgoing;
    client.outgoing = m->next;
    free(m);
  }
}

void client_handle_datagram(const uint8_t* data, int32_t length, const SockAddr* sender) {
  // A UDP socket takes datagrams from any sender. Others are dropped here, before they could reset
  // the silence clock.
  if (!same_address(sender, &client.server)) return;
  ClientDatagram d;
  if (!client_datagram_read(NET_TO_CLIENT, data, length, &d)) return;
  // The server answers: its silence and any run of socket errors end.
  client.last_heard = clock_now();
  end_error_run();
  const ClientKind* row = client_kind_find(NET_TO_CLIENT, d.kind);
  // A row may have no handler, as NET_SERVER_VALUE has none; such a datagram still shows that the
  // server is there.
  if (row->handle) row->handle(&d, data, length);
}

void client_receive(void) {
  uint8_t buffer[CLIENT_RECEIVE_SIZE];
  // Tested on every round because a handler, such as the one for the server's disconnect, may have
  // closed the socket.
  while (client.socket >= 0) {
    SockAddr sender = {};
    int32_t n = next_datagram(buffer, &sender);
    if (n < 0) {
      socket_error(false, sock_last_error);
      return;
    }
    client_handle_datagram(buffer, n, &sender);
  }
}

void client_disconnect(int notice) {
  end_error_run();
  if (client.socket >= 0) {
    // The goodbye needs the socket, the slot and the nonce, so it goes before all of them are
    // reset. It is sent once, and no answer is awaited.
    if (notice && send_datagram(header(NET_DISCONNECT))) print("Disconnecting\n");
    sock_close(client.socket);
  }
  free_list(&client.outgoing);
  free_list(&client.early);
  // This overwrites the socket and both list heads, so they must be closed and freed by now. The
  // fresh value has socket -1, which the other functions read as not connected.
  client = ClientConnection{};
  // Leaving by choice (the menus, shutdown) leaves nothing to tell.
  if (notice) client_status = CLIENT_STATUS_NONE;
  // Without an address client_step returns at once; left in place, it would open a new connection
  // on the next step.
  connect_address = nullptr;
  race_mode.connected = 0;
  race_mode.client_slot = NO_SLOT;
  race_mode.race_slot = NO_SLOT;
  client_server_tick = 0;
  memset(race_mode.last_state_tick, 0, sizeof race_mode.last_state_tick);
  client_fake_lag_count = 0;
  // The server's commands may have changed this flag and the two off-course values. They go back
  // to their offline values here so that nothing carries over into a later race.
  setup_no_arcade = 0;
  rider_info_changed = 0;
  off_course_scale = 1.5f;
  off_course_bias = 10.0f;
}

void client_queue_reliable(int32_t inner_kind, const void* payload, int32_t length) {
  if (client.socket < 0) {
    print("Not connected to server");
    return;
  }
  if (length < 0) length = 0;
  if (length > CLIENT_PAYLOAD_MAX) length = CLIENT_PAYLOAD_MAX;
  ReliableMessage* m = (ReliableMessage*)mem_xmalloc(sizeof(ReliableMessage));
  // The zeros matter: resend_time 0 makes the message due as soon as it is first in the queue, and
  // a null next marks the end of the list.
  memset(m, 0, sizeof *m);
  m->sequence = client.next_out_sequence++;
  ClientDatagram d = header(NET_RELIABLE);
  d.sequence = m->sequence;
  d.inner_kind = inner_kind;
  d.text = (const uint8_t*)payload;
  d.text_length = length;
  // Encoded once, here, so each resend repeats the same bytes. A longer payload was cut above to
  // fit this buffer.
  m->length = client_datagram_write(NET_TO_SERVER, &d, m->datagram, sizeof m->datagram);
  ReliableMessage** at = &client.outgoing;
  while (*at) at = &(*at)->next;
  *at = m;
}

void client_build_rider_info(char* buffer, int32_t size) {
  int32_t b = bike_setup.bike.index;
  ClientRiderText t = {};
  t.model = bike_choice_names[b >= 0 && b < BIKE_CHOICE_COUNT ? b : 0];
  const UiChoice* choices[4] = {&bike_setup.rider_texture, &bike_setup.bike_texture, &bike_setup.wheel_texture,
                                &bike_setup.head_texture};
  // The order must match choices above and the skins of ClientRider: riding gear, bike, wheels,
  // helmet.
  const int lists[4] = {SKIN_RIDER, SKIN_BIKE, SKIN_WHEELS, SKIN_HEAD};
  for (int i = 0; i < 4; i++) {
    const GrowArray& names = skin_lists[lists[i]].names;
    int32_t k = choices[i]->index;
    t.skins[i] = k >= 0 && k < names.count ? ((const char* const*)names.data)[k] : nullptr;
  }
  t.number = bike_setup.number.text;
  t.name = bike_setup.name.text;
  client_rider_text_write(buffer, size, &t);
}

void client_parse_rider_info(int32_t slot, const uint8_t* text, int32_t length) {
  if (slot < 0 || slot >= RIDER_SLOTS) return;
  ClientRiderText t;
  client_rider_text_read(text, length, &t);
  ClientRider& r = client_riders[slot];
  r.model = t.model;
  r.number = t.number;
  r.name = t.name;
  for (int i = 0; i < 4; i++) r.skins[i] = t.skins[i];
}

void client_server_command(const char* text) {
  float v;
  if (strcmp(text, "no_arcade") == 0) {
    // The setting stays as the player chose it; only the bikes lose arcade.
    setup_no_arcade = 1;
    if (bike_setup.arcade.index) print("Arcade physics disabled");
    for (int32_t s = 0; s < RIDER_SLOTS; s++)
      if (rider_slots.kind[s] == RIDER_OWN && rider_slots.bike[s]) bike_set_arcade(rider_slots.bike[s], 0);
  } else if (sscanf(text, "off_course_bias %f", &v) == 1) {
    off_course_bias = v;
  } else if (sscanf(text, "off_course_scale %f", &v) == 1) {
    off_course_scale = v;
  } else if (strcmp(text, "sendready") == 0) {
    client.send_ready = 1;
  } else {
    const char* p = text;
    while (*p == ' ' || *p == '\t') p++;
    // The ten letters must be a whole word: "senddenied now" matches, "senddeniedx" does not.
    if (strncmp(p, "senddenied", 10) == 0 && (p[10] == 0 || p[10] == ' ' || p[10] == '\t')) {
      print("Send file denied");
      client.send_ready = 0;
      if (outgoing_file) vfs_close(outgoing_file);
      outgoing_file = nullptr;
      outgoing_file_text[0] = 0;
    }
  }
}

void client_timing_events(const uint8_t* payload, int32_t length) {
  static ClientTimingEvents e;
  // client_take_reliable makes no race check, so a message from an earlier race is recognised
  // here, by the number inside its payload.
  if (!client_timing_read(payload, length, &e) || e.race_number != client.race_number) return;
  const int32_t reach = client_gate_reach();
  // A rider moves on by at most a lap's gates per message from where he
  // was, however long the race: a bike's crossing list grows with its
  // progress, never by a server's word alone.
  const RaceLayout& L = track.layout;
  int32_t lap = L.first_lap_count > L.normal_lap_count ? L.first_lap_count : L.normal_lap_count;
  if (lap < 1) lap = 1;
  // Progress is noted for all riders before any entry is applied, so several entries for one rider
  // share one limit. With 20 gates passed and a lap of 12, gate 32 is accepted and 33 is skipped,
  // whatever came earlier in the message.
  static int32_t passed_before[RIDER_SLOTS];
  for (int32_t s = 0; s < RIDER_SLOTS; s++)
    passed_before[s] = rider_slots.bike[s] ? gate_count_passed(rider_slots.bike[s]) : 0;
  for (int32_t i = 0; i < e.count; i++) {
    int32_t s = e.entries[i].slot;
    // The player's own gate times are not taken from the server; running_step reports them to it
    // from his bike.
    if (s < 0 || s >= RIDER_SLOTS || s == race_mode.client_slot || !rider_slots.bike[s]) continue;
    const int32_t gate = e.entries[i].gate;
    if (gate < 0 || gate >= reach || (int64_t)gate > (int64_t)passed_before[s] + lap) continue;
    gate_set_time(rider_slots.bike[s], gate, tick_in_range(e.entries[i].tick, -1));
    gate_truncate(rider_slots.bike[s], gate + 1);
  }
  results_compute();
}

const char* client_skin_path(int32_t skin, const char* model, const char* name) {
  if (!name || !*name || strcmp(name, "default") == 0 || skin < 0 || skin > 3) return nullptr;
  const char* prefix = nullptr;
  if (skin == 0) prefix = "rider_body-";
  else if (skin == 3) prefix = "rider_head-";
  else if (skin == 2) prefix = "wheels-";
  else
    for (int32_t i = 0; i < BIKE_CHOICE_COUNT; i++)
      if (model && strcmp(model, bike_choice_names[i]) == 0) prefix = bike_skin_prefixes[i];
  if (!prefix) return nullptr;
  char wanted[300];
  int n = snprintf(wanted, sizeof wanted, "%s%s.png", prefix, name);
  // snprintf returns the full length even when it had to cut. Names over 291 characters are given
  // up, as a cut one could match the wrong file, and ".scram" still fits in the next buffer.
  if (n <= 0 || n >= (int)sizeof wanted - 8) return nullptr;
  char scrambled[310];
  snprintf(scrambled, sizeof scrambled, "%s.scram", wanted);
  // Only an image the data holds: the peer's text never becomes a path.
  const char* const* files = vfs_list_files();
  for (int32_t i = 0; files && files[i]; i++) {
    const char* slash = strrchr(files[i], '/');
    const char* base = slash ? slash + 1 : files[i];
    bool plain = strcmp(base, wanted) == 0;
    if (!plain && strcmp(base, scrambled) != 0) continue;
    char path[1100];
    // The 6 is the length of ".scram": whichever form the data holds, the path returned ends in
    // ".png".
    size_t len = strlen(files[i]) - (plain ? 0 : 6);
    if (len + 2 > sizeof path) return nullptr;
    path[0] = '@';
    memcpy(path + 1, files[i], len);
    path[len + 1] = 0;
    return str_intern(path);
  }
  return nullptr;
}

int client_socket_open(void) { return client.socket >= 0; }

int client_request_restart(const char** error) {
  ClientDatagram d = header(NET_RESTART_REQUEST);
  d.value = 1;
  uint8_t buffer[16];
  int32_t n = client_datagram_write(NET_TO_SERVER, &d, buffer, sizeof buffer);
  // Sent directly, not through the reliable queue, so nothing repeats it if it is lost. A result
  // of 1 means only that it left the socket.
  if (client.socket >= 0 && sock_sendto(client.socket, buffer, n, &client.server) >= 0) return 1;
  *error = sock_last_error;
  return 0;
}

int client_rider_row(int32_t slot, MenuRiderRow* row) {
  if (slot < 0 || slot >= RIDER_SLOTS) return 0;
  const ClientRider& r = client_riders[slot];
  if (r.lineup_code != CLIENT_CODE_PLAYER && r.lineup_code != CLIENT_CODE_NETWORK) return 0;
  row->ping_ticks = r.ping;
  row->number = r.number ? r.number : "";
  row->bike = r.model ? r.model : "";
  row->name = r.name ? r.name : "";
  return 1;
}

namespace {

void open_connection(void) {
  client_status = CLIENT_STATUS_NONE;
  if (!fixed_files_ok) {
    print("Fixed file mismatch\n");
    // Each failure here clears the address. Otherwise client_step would try again, and print the
    // same message, on every step.
    connect_address = nullptr;
    return;
  }
  if (!sock_resolve(&client.server, connect_address, CLIENT_DEFAULT_PORT)) {
    print("Can't resolve address\n");
    connect_address = nullptr;
    return;
  }
  client.socket = sock_open_udp();
  if (client.socket < 0) {
    print("Can't create socket\n");
    connect_address = nullptr;
    return;
  }
  race_mode.connected = 1;
  snap_clear_all();
  client.state = CLIENT_CONTACTING;
  // The first connect goes out below, so the timer starts from now and client_step repeats it a
  // second later.
  client.timer = game_time;
  client.last_heard = clock_now();
  client_status = CLIENT_STATUS_CONTACTING;
  if (send_connect()) print("Contacting server\n");
}

void send_file_chunk(void) {
  if (!client.send_ready || !outgoing_file || game_time < client.next_chunk_time) return;
  // Four chunks of up to 256 bytes a second, so at most 1024 bytes of the file are queued per
  // second.
  client.next_chunk_time = game_time + 0.25;
  uint8_t chunk[10 + 256];
  memcpy(chunk, "sendpart -", 10);
  int n = vfs_read(outgoing_file, chunk + 10, 256);
  if (n > 0) {
    client_queue_reliable(NET_INNER_CONTROL, chunk, 10 + n);
  } else {
    vfs_close(outgoing_file);
    outgoing_file = nullptr;
    // The closing text takes the same reliable queue as the chunks, so its sequence number puts it
    // after the last of them.
    client_queue_reliable(NET_INNER_CONTROL, outgoing_file_text, (int32_t)strlen(outgoing_file_text));
  }
}

void running_step(void) {
  RaceLayout& L = track.layout;
  BikeRecord* bike = slot_bike(race_mode.client_slot);
  if (race_mode.race_slot < RIDER_SLOTS && bike) {
    int32_t passed = gate_count_passed(bike);
    // Despite its name, last_lap_reported holds a count of gates, and any change in the count is
    // reported.
    if (passed != client.last_lap_reported) {
      client.last_lap_reported = passed;
      uint8_t lap[12];
      const int32_t* times = (const int32_t*)bike->gate_times.data;
      // Times are indexed from 0, so after three gates the latest is times[2], sent as gate 2.
      // With none passed, gate -1 goes out with tick 0.
      int32_t tick = passed > 0 && passed <= bike->gate_times.count ? times[passed - 1] : 0;
      int32_t n = client_lap_event_write(client.race_number, passed - 1, tick, lap, sizeof lap);
      client_queue_reliable(NET_INNER_TIMING, lap, n);
    }
    if (L.tick_counter % 4 == 0) {
      ClientDatagram d = header(NET_STATE);
      d.server_tick = client.highest_server_tick;
      d.client_tick = L.tick_counter;
      frame_pack(bike, d.frame);
      send_datagram(d);
    }
  }
  // While page 7 or 2 is open the change waits with its flag set, so several changes made there go
  // out as one message.
  if (rider_info_changed && menu_page != 7 && menu_page != 2) {
    char text[465];
    client_build_rider_info(text, sizeof text);
    client_queue_reliable(NET_INNER_RIDER_INFO, text, (int32_t)strlen(text));
    rider_info_changed = 0;
  }
}

}  // namespace

void client_step(void) {
  if (!connect_address) return;
  if (client.socket < 0) {
    open_connection();
    if (client.socket < 0) return;
  }
  if (client_server_tick > 0) client_server_tick++;
  BikeRecord* own = slot_bike(race_mode.client_slot);
  // The frame is stored before anything is received, under the tick it belongs to, as take_time
  // may move tick_counter.
  if (race_mode.race_slot < RIDER_SLOTS && own) {
    uint8_t frame[CLIENT_FRAME_SIZE];
    frame_pack(own, frame);
    ring_store(race_mode.client_slot, frame, track.layout.tick_counter);
  }
  client_receive();
  // client_receive can end the connection, as can the silence check after it. client is then
  // reset, and nothing below may send from it.
  if (client.socket < 0) return;
  check_silence();
  if (client.socket < 0) return;
  send_file_chunk();
  // One message at a time: the first is sent every half second until client_take_ack removes it,
  // and those behind it wait.
  if (client.outgoing && client.outgoing->resend_time < game_time) {
    client.outgoing->resend_time = game_time + 0.5;
    send_bytes(client.outgoing->datagram, client.outgoing->length);
  }
  if (client.state == CLIENT_RUNNING) {
    running_step();
    return;
  }
  // The handshake does not use the reliable queue. Its datagrams are simply repeated each second
  // until an answer moves the state on.
  if (client.timer + 1.0 > game_time) return;
  client.timer = game_time;
  switch (client.state) {
    case CLIENT_CONTACTING: send_connect(); break;
    case CLIENT_ACCEPTED:
      if (send_client_info()) print("Sending client info\n");
      break;
    case CLIENT_TRACK_KNOWN:
      if (send_simple(NET_TRACK_ACK)) print("Sending track acknowledgment\n");
      break;
    case CLIENT_RECEIVING_RIDERS:
      if (send_simple(NET_BIKE_ACK)) con_printf("Sending bike acknowledgment %d\n", (int)client.last_rider);
      break;
    case CLIENT_RACE_SET_UP: send_simple(NET_READY); break;
    case CLIENT_NEW_RACE:
      if (send_simple(NET_RESTART)) print("Sending restart\n");
      break;
    case CLIENT_LEAVING:
      if (send_simple(NET_DISCONNECT)) print("Disconnecting\n");
      break;
    default: break;
  }
}
