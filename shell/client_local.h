// The network client: the connection to one race server, its handshake,
// rider states, reliable messages and the other riders' tables.
#pragma once

#include <cstdint>

#include "core/sock.h"
#include "shell/client_proto.h"
#include "shell/shell.h"

struct BikeRecord;
struct VfsFile;

// One queued client reliable message (the whole envelope datagram).
struct ReliableMessage {
  double resend_time;  // game seconds, 0: send at once
  ReliableMessage* next;
  int32_t sequence;
  int32_t length;
  uint8_t datagram[CLIENT_ENVELOPE_MAX];
};

enum {
  CLIENT_CONTACTING = 0, CLIENT_ACCEPTED = 3, CLIENT_TRACK_KNOWN = 5, CLIENT_RECEIVING_RIDERS = 7,
  CLIENT_RACE_SET_UP = 9, CLIENT_RUNNING = 11, CLIENT_NEW_RACE = 14, CLIENT_LEAVING = 15,
};

struct ClientConnection {
  int socket = -1;
  SockAddr server;
  int32_t state;
  double timer;
  int32_t nonce;
  int32_t race_number, race_length, laps, gate_drop_tick;
  uint8_t track_digest[20];
  const char* track_name;
  int32_t highest_server_tick;
  int32_t next_out_sequence, next_in_sequence;
  ReliableMessage* outgoing;
  ReliableMessage* early;
  int32_t last_lap_reported;
  int32_t last_rider = NO_SLOT;  // highest slot received by kind 6 this race, NO_SLOT none
  int32_t send_ready;  // the server accepted the announced file
  double next_chunk_time;
  double last_heard;   // clock seconds of the last datagram from the server (or of contacting it)
};

// What the player is told about the connection, kept after it closed until
// the next connect or an offline race.
enum {
  CLIENT_STATUS_NONE = 0,
  CLIENT_STATUS_CONTACTING,    // "Contacting server..."
  CLIENT_STATUS_CONNECTED,     // "Connected"
  CLIENT_STATUS_NO_ANSWER,     // "No answer from HOST:PORT"
  CLIENT_STATUS_LOST,          // "Lost contact with the server"
  CLIENT_STATUS_DISCONNECTED,  // "Disconnected by the server"
};
// Seconds (real time) without a datagram from the server before the client
// gives up: while contacting it, or once connected.
constexpr double CLIENT_SILENCE_LIMIT = 10.0;
extern int32_t client_status;
// The status as a text for the screen; null for none.
const char* client_status_text(void);
// Forgets the status (the player left, or starts an offline race).
void client_status_clear(void);
// The status's colour (red, green, blue): yellow while contacting, green
// connected, red once the connection failed.
const float* client_status_colour(int32_t status);
// The server's address as HOST:PORT (the default port added when the
// address names none) into out.
void client_address_text(const char* address, char* out, int32_t size);

// Line-up codes the race set-up reads.
enum { CLIENT_CODE_NONE = 0, CLIENT_CODE_PLAYER = 1, CLIENT_CODE_NETWORK = 5 };

struct ClientRider {
  int32_t lineup_code;
  const char* model;
  const char* number;
  const char* name;
  const char* skins[4];  // riding gear, bike graphics, wheel graphics, helmet
  int32_t ping;          // ticks
};

struct FakeLagEntry {
  double arrival;
  int32_t length;
  SockAddr sender;
  uint8_t data[1024];
};
enum { FAKE_LAG_ENTRIES = 1024 };

extern ClientConnection client;
extern ClientRider client_riders[RIDER_SLOTS];
extern int32_t client_server_tick;   // the server's tick as estimated here, 0 none
extern const char* client_password;  // "--password", null for none; never printed
extern int32_t client_fake_lag_count;
// The line-up codes of the server's race as handed to the race set-up, which
// knows an online race by this array.
extern int32_t client_lineup[RIDER_SLOTS];

void client_step(void);
void client_receive(void);
void client_disconnect(int notice);
void client_queue_reliable(int32_t inner_kind, const void* payload, int32_t length);
void client_build_rider_info(char* buffer, int32_t size);
void client_parse_rider_info(int32_t slot, const uint8_t* text, int32_t length);
void client_server_command(const char* text);
void client_timing_events(const uint8_t* payload, int32_t length);
// Terminated copy of n bytes of peer text, cut to size - 1.
void client_text_copy(char* out, int32_t size, const uint8_t* text, int32_t n);
// The first race gate that no rider of this race can reach (its laps, or one
// lap a second of its length, with a margin; at most GATE_TIMES_MAX).
int32_t client_gate_reach(void);
// Handles one datagram from sender as if just received.
void client_handle_datagram(const uint8_t* data, int32_t length, const SockAddr* sender);
// The handlers of the server's datagrams, named in their rows of
// client_kinds (shell/client_kinds.cpp); each acts only in the connection
// states and race that the datagram belongs to.
void client_take_server_full(const ClientDatagram* d, const uint8_t* data, int32_t length);
void client_take_accept(const ClientDatagram* d, const uint8_t* data, int32_t length);
void client_take_track(const ClientDatagram* d, const uint8_t* data, int32_t length);
void client_take_rider_info(const ClientDatagram* d, const uint8_t* data, int32_t length);
void client_take_race_start(const ClientDatagram* d, const uint8_t* data, int32_t length);
void client_take_time(const ClientDatagram* d, const uint8_t* data, int32_t length);
void client_take_states(const ClientDatagram* d, const uint8_t* data, int32_t length);
void client_take_new_race(const ClientDatagram* d, const uint8_t* data, int32_t length);
void client_take_disconnect(const ClientDatagram* d, const uint8_t* data, int32_t length);
void client_take_refusal(const ClientDatagram* d, const uint8_t* data, int32_t length);
void client_take_reliable(const ClientDatagram* d, const uint8_t* data, int32_t length);
void client_take_ack(const ClientDatagram* d, const uint8_t* data, int32_t length);

// The data image of a received skin name (skin 0 riding gear, 1 bike
// graphics of the model, 2 wheel graphics, 3 helmet), null for the model's
// own look or a name the data does not hold.
const char* client_skin_path(int32_t skin, const char* model, const char* name);

// For the menus: the socket is open; the state; the restart request; a
// rider's row (1 when the slot holds the player or a network rider).
int client_socket_open(void);
int client_request_restart(const char** error);
struct MenuRiderRow;
int client_rider_row(int32_t slot, MenuRiderRow* row);
