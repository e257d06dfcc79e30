// Every datagram kind of the race server's protocol, one row per kind and
// direction: its number, name, the client's handler and its fields in wire
// order (all little-endian). The same number means another datagram in the
// other direction (13, 14), so a kind is always looked up with its direction.
// A new kind is one row here; the codec in client_proto.cpp reads and writes
// it from the row, and the client dispatches on the row's handler.

#include <cstddef>

#include "shell/client_local.h"
#include "shell/client_proto.h"

#define I32(m) {CLIENT_FIELD_I32, offsetof(ClientDatagram, m), 4}
#define U8(m) {CLIENT_FIELD_U8, offsetof(ClientDatagram, m), 1}
#define ZEROS(n) {CLIENT_FIELD_ZEROS, 0, n}
#define BYTES(m) {CLIENT_FIELD_BYTES, offsetof(ClientDatagram, m), sizeof(ClientDatagram::m)}
#define REST {CLIENT_FIELD_REST, offsetof(ClientDatagram, text), 0}
#define STATES {CLIENT_FIELD_STATES, offsetof(ClientDatagram, entries), CLIENT_STATE_ENTRY_SIZE}
// What the server gave in its accept: every datagram to it but the connect
// starts with them.
#define FROM_CLIENT I32(client_slot), I32(nonce)

const ClientKind client_kinds[] = {
    // To the server.
    {NET_TO_SERVER, NET_CONNECT, "connect", nullptr, {I32(password_flag), ZEROS(4), I32(protocol)}},
    {NET_TO_SERVER, NET_CLIENT_INFO, "client info", nullptr, {FROM_CLIENT, I32(password_proof), ZEROS(28), REST}},
    {NET_TO_SERVER, NET_TRACK_ACK, "track acknowledgment", nullptr, {FROM_CLIENT, I32(race_number)}},
    {NET_TO_SERVER, NET_BIKE_ACK, "bike acknowledgment", nullptr, {FROM_CLIENT, I32(race_number), I32(slot)}},
    {NET_TO_SERVER, NET_READY, "ready", nullptr, {FROM_CLIENT, I32(race_number)}},
    {NET_TO_SERVER, NET_STATE, "own state", nullptr,
     {FROM_CLIENT, I32(race_number), I32(server_tick), I32(client_tick), BYTES(frame)}},
    {NET_TO_SERVER, NET_RESTART_REQUEST, "restart request", nullptr, {FROM_CLIENT, I32(value)}},
    {NET_TO_SERVER, NET_RESTART, "restart", nullptr, {FROM_CLIENT, I32(race_number)}},
    {NET_TO_SERVER, NET_DISCONNECT, "disconnect", nullptr, {FROM_CLIENT}},
    {NET_TO_SERVER, NET_RELIABLE, "reliable message", nullptr, {FROM_CLIENT, I32(sequence), U8(inner_kind), REST}},
    {NET_TO_SERVER, NET_ACK, "acknowledgment", nullptr, {FROM_CLIENT, I32(sequence)}},
    // To the client.
    {NET_TO_CLIENT, NET_SERVER_FULL, "server full", client_take_server_full, {}},
    {NET_TO_CLIENT, NET_ACCEPT, "accept", client_take_accept, {I32(client_slot), I32(nonce), I32(protocol)}},
    {NET_TO_CLIENT, NET_TRACK, "track", client_take_track,
     {I32(race_number), I32(race_length), I32(laps), I32(gate_drop_tick), BYTES(digest), REST}},
    {NET_TO_CLIENT, NET_RIDER_INFO, "rider info", client_take_rider_info, {I32(race_number), I32(slot), REST}},
    {NET_TO_CLIENT, NET_RACE_START, "race start", client_take_race_start, {I32(race_number), I32(slot), REST}},
    {NET_TO_CLIENT, NET_TIME, "time", client_take_time, {I32(race_number), I32(server_tick), I32(client_tick)}},
    {NET_TO_CLIENT, NET_STATE, "rider states", client_take_states,
     {I32(race_number), I32(server_tick), I32(client_tick), STATES}},
    {NET_TO_CLIENT, NET_SERVER_VALUE, "server value", nullptr, {I32(value)}},
    {NET_TO_CLIENT, NET_NEW_RACE, "new race", client_take_new_race, {I32(race_number)}},
    {NET_TO_CLIENT, NET_DISCONNECT, "disconnect", client_take_disconnect, {}},
    {NET_TO_CLIENT, NET_REFUSAL, "refusal", client_take_refusal, {REST}},
    {NET_TO_CLIENT, NET_RELIABLE, "reliable message", client_take_reliable, {I32(sequence), U8(inner_kind), REST}},
    {NET_TO_CLIENT, NET_ACK, "acknowledgment", client_take_ack, {I32(sequence)}},
};

const int32_t client_kind_count = (int32_t)(sizeof client_kinds / sizeof client_kinds[0]);
