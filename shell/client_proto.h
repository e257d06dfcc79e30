// The race server's wire format: every datagram the client sends or takes,
// the reliable envelope's inner messages, the rider-info text and the
// password proof. All reads and writes go through one bounded cursor that
// never steps past its buffer and remembers an overflow until the message is
// finished, so a short or oversized datagram is refused as a whole.
#pragma once

#include <cstdint>

enum {
  CLIENT_DEFAULT_PORT = 19800,
  CLIENT_RECEIVE_SIZE = 1023,      // bytes read per datagram
  CLIENT_PROTOCOL = 16,            // sent in the connect datagram
  CLIENT_SERVER_PROTOCOL = 6,      // the only server protocol accepted
  CLIENT_FRAME_SIZE = 39,          // a version-5 rider frame
  CLIENT_STATE_ENTRY_SIZE = 47,    // one rider in a rider-states datagram
  CLIENT_STATE_ENTRIES_MAX = (CLIENT_RECEIVE_SIZE - 17) / CLIENT_STATE_ENTRY_SIZE,
  CLIENT_ENVELOPE_MAX = 484,       // a server envelope held whole until its turn
  CLIENT_PAYLOAD_MAX = 466,        // a client envelope's payload
  CLIENT_TIMING_ENTRIES_MAX = (CLIENT_RECEIVE_SIZE - 5 - 8) / 12,
};

// Datagram kinds (first byte); each kind's fields are its row of
// client_kinds, one row per direction.
enum {
  NET_CONNECT = 0, NET_SERVER_FULL = 1, NET_ACCEPT = 2, NET_CLIENT_INFO = 3, NET_TRACK = 4,
  NET_TRACK_ACK = 5, NET_RIDER_INFO = 6, NET_BIKE_ACK = 7, NET_RACE_START = 8, NET_READY = 9,
  NET_TIME = 10, NET_STATE = 11, NET_RESTART_REQUEST = 13, NET_SERVER_VALUE = 13, NET_RESTART = 14,
  NET_NEW_RACE = 14, NET_DISCONNECT = 15, NET_REFUSAL = 16, NET_RELIABLE = 17, NET_ACK = 18,
};

// Inner kinds of reliable messages.
enum { NET_INNER_RIDER_INFO = 3, NET_INNER_TEXT = 19, NET_INNER_TIMING = 21, NET_INNER_CONTROL = 24 };

// Which way a datagram travels: the same kind number means different
// layouts in the two directions.
enum { NET_TO_SERVER = 0, NET_TO_CLIENT = 1 };

// ---------------------------------------------------------------------------
// Bounded cursor

struct ClientCursor {
  uint8_t* data;       // null for a reader over constant bytes (see read)
  const uint8_t* in;   // the bytes read
  int32_t size;        // bytes available
  int32_t pos;
  int overflow;        // sticky: set by any access past size
};

ClientCursor client_reader(const void* data, int32_t length);
ClientCursor client_writer(void* buffer, int32_t capacity);
uint8_t client_get_u8(ClientCursor* c);
int32_t client_get_u16(ClientCursor* c);  // unsigned 16-bit little-endian
int32_t client_get_i32(ClientCursor* c);
// Copies n bytes out (zeros when they are not all there).
void client_get_bytes(ClientCursor* c, void* out, int32_t n);
// The bytes from here to the end: their start and count; the cursor ends.
const uint8_t* client_get_rest(ClientCursor* c, int32_t* n);
void client_put_u8(ClientCursor* c, int32_t v);
void client_put_i32(ClientCursor* c, int32_t v);
void client_put_bytes(ClientCursor* c, const void* bytes, int32_t n);

// ---------------------------------------------------------------------------
// Datagrams

struct ClientStateEntry {
  int32_t slot, ping, tick;
  uint8_t frame[CLIENT_FRAME_SIZE];
};

// Every field any datagram carries; each kind uses the fields of its row in
// client_kinds. Texts and payloads point into the parsed buffer and have no
// terminator.
struct ClientDatagram {
  int32_t kind;
  int32_t client_slot, nonce;
  int32_t password_flag, password_proof, protocol;
  int32_t race_number, race_length, laps, gate_drop_tick;
  uint8_t digest[20];
  int32_t slot;            // rider info: the rider; race start: the race slot; bike ack: highest slot
  int32_t server_tick, client_tick;  // state/time: highest server tick, client tick (echoed)
  int32_t value;           // server value, restart request
  int32_t sequence, inner_kind;
  uint8_t frame[CLIENT_FRAME_SIZE];  // the client's state
  ClientStateEntry entries[CLIENT_STATE_ENTRIES_MAX];
  int32_t entry_count;     // entries read
  int32_t entries_short;   // rider states: the count promised more than the datagram holds
  const uint8_t* text;     // rider info, track name, refusal, payload
  int32_t text_length;
};

// What one field of a layout is on the wire, in the order the row lists it.
enum ClientFieldType : uint8_t {
  CLIENT_FIELD_END = 0,  // the layout ends
  CLIENT_FIELD_I32,      // 4 bytes little-endian, an int32_t member
  CLIENT_FIELD_U8,       // 1 byte, an int32_t member
  CLIENT_FIELD_ZEROS,    // size bytes written as zeros, skipped when read
  CLIENT_FIELD_BYTES,    // size bytes, a byte array member
  CLIENT_FIELD_REST,     // the bytes to the end: text and text_length
  CLIENT_FIELD_STATES,   // a 4-byte count, then that many rider states (entries, entry_count)
};
struct ClientField {
  uint8_t type;
  uint16_t offset;  // of the member in ClientDatagram
  uint16_t size;    // bytes, ZEROS and BYTES
};

// What the client does with a datagram the server sent (data and length are
// the whole datagram as received).
typedef void (*ClientHandler)(const ClientDatagram* d, const uint8_t* data, int32_t length);

enum { CLIENT_FIELDS_MAX = 8 };
// One datagram kind in one direction: its number (the first byte), its
// name, what the client does on receiving it (null: nothing, or a kind only
// the server receives) and its fields after the kind byte.
struct ClientKind {
  uint8_t direction;
  uint8_t kind;
  const char* name;
  ClientHandler handle;
  ClientField fields[CLIENT_FIELDS_MAX];
};
// Every kind in both directions (shell/client_kinds.cpp), and the row of a
// kind travelling that way, null for none.
extern const ClientKind client_kinds[];
extern const int32_t client_kind_count;
const ClientKind* client_kind_find(int direction, int32_t kind);

// Builds the datagram of that direction from its row's fields into buffer;
// its length, or 0 when the kind has no row or the datagram does not fit.
int32_t client_datagram_write(int direction, const ClientDatagram* d, void* buffer, int32_t capacity);
// Parses a datagram of that direction by its row's fields; 1 when its kind
// has a row and every fixed field is there (rider states: see
// entries_short), else 0 with no text and no entries.
int client_datagram_read(int direction, const void* data, int32_t length, ClientDatagram* d);

// ---------------------------------------------------------------------------
// Inner messages

struct ClientTimingEntry {
  int32_t slot, gate, tick;
};
struct ClientTimingEvents {
  int32_t race_number;
  int32_t count;
  ClientTimingEntry entries[CLIENT_TIMING_ENTRIES_MAX];
};
// Parses a timing-events payload; 0 when short, its count negative or
// larger than the payload holds.
int client_timing_read(const void* payload, int32_t length, ClientTimingEvents* out);
int32_t client_timing_write(const ClientTimingEvents* e, void* buffer, int32_t capacity);
// A lap event's 12 bytes.
int32_t client_lap_event_write(int32_t race_number, int32_t gate, int32_t tick, void* buffer, int32_t capacity);

// ---------------------------------------------------------------------------
// Rider-info text and password proof

struct ClientRiderText {
  const char* model;
  const char* skins[4];  // riding gear, bike graphics, wheel graphics, helmet; null unset
  const char* number;
  const char* name;
};
// Writes the long form when it stays below size, else the short form
// (model, number, name); the text is always terminated. Null texts are empty.
void client_rider_text_write(char* buffer, int32_t size, const ClientRiderText* t);
// Splits a received text of length n; the fields are pooled copies (null
// when missing); the number keeps its first 3 characters.
void client_rider_text_read(const uint8_t* text, int32_t n, ClientRiderText* out);

// Makes a server's text safe for the log and the screen, in place: every
// byte below 32 becomes '?' except line feeds, tabs and the ESC of a colour
// escape (ESC '[' digits and ';' then 'm').
void client_clean_text(char* text);

// The proof for the nonce: digest bytes 0..3 of password + nonce as a
// big-endian number.
int32_t client_password_proof(const char* password, int32_t nonce);
