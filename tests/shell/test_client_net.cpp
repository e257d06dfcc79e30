// The network client against a fake race server on a loopback socket: the
// handshake, a race announcement, rider states, reliable messages both ways
// with resends, datagrams from a stranger, and leaving.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/con.h"
#include "race_server.h"
#include "session_test_util.h"
#include "shell/client_local.h"
#include "shell/main_local.h"
#include "shell/menu_local.h"
#include "shell/shell_local.h"
#include "sim/bike.h"
#include "sim/frame.h"
#include "track/track_test_util.h"
#include "view/view.h"

namespace {

// A UDP socket bound to a free loopback port.
struct Peer {
  int fd = -1;
  sockaddr_in self = {};
  sockaddr_in client = {};  // the last sender
  // Binding fills self with the address and the port that was chosen, which port() later hands to
  // the client.
  Peer() { fd = udp_bind_loopback(&self); }
  ~Peer() { close(fd); }
  // The port is held in network byte order and must be turned round before it is printed into an
  // address.
  int port() const { return ntohs(self.sin_port); }
  // The next datagram within a short wait, or an empty vector.
  std::vector<uint8_t> receive(int wait_ms = 200) {
    pollfd p = {fd, POLLIN, 0};
    // A timeout gives 0 and an error a negative value; both come back as an empty vector.
    if (poll(&p, 1, wait_ms) <= 0) return {};
    std::vector<uint8_t> b(2048);
    socklen_t n = sizeof client;
    // The sender's address goes into client, and send() answers to it. A test must therefore
    // receive once before it can send.
    ssize_t got = recvfrom(fd, b.data(), b.size(), 0, (sockaddr*)&client, &n);
    b.resize(got > 0 ? (size_t)got : 0);
    return b;
  }
  // Encodes the datagram as a server would and sends it from this peer's own socket. The source
  // address is what tells the real server from a stranger, so a second Peer can send the same
  // bytes and must be ignored.
  void send_to(const sockaddr_in& to, const ClientDatagram& d) {
    uint8_t b[CLIENT_RECEIVE_SIZE];
    int32_t n = client_datagram_write(NET_TO_CLIENT, &d, b, sizeof b);
    ASSERT_GT(n, 0);
    sendto(fd, b, (size_t)n, 0, (const sockaddr*)&to, sizeof to);
  }
  void send(const ClientDatagram& d) { send_to(client, d); }
  void drain() {
    // Reads until 20 ms pass without a datagram. It ends because the client sends when it is
    // stepped, and nothing steps it here.
    while (!receive(20).empty()) {
    }
  }
};

// Texts of the result point into a copy that lives until the next call.
ClientDatagram parsed(const std::vector<uint8_t>& b) {
  // The argument is often a temporary, while the result's text points into the bytes. The static
  // copy keeps them alive, but a second call overwrites them, so the text must be used before
  // then.
  static std::vector<uint8_t> held;
  held = b;
  ClientDatagram d = {};
  EXPECT_TRUE(client_datagram_read(NET_TO_SERVER, held.data(), (int32_t)held.size(), &d));
  return d;
}

// Fields not set here stay zero, including the slot, the sequence number and the digest; callers
// fill in what their kind needs.
ClientDatagram to_client(int32_t kind, int32_t race = 0) {
  ClientDatagram d = {};
  d.kind = kind;
  d.race_number = race;
  return d;
}

// Works on a copy of the datagram but only points at the text, which must live until the datagram
// is sent. The length leaves out the terminating zero.
ClientDatagram with_text(ClientDatagram d, const char* text) {
  d.text = (const uint8_t*)text;
  d.text_length = (int32_t)strlen(text);
  return d;
}

// Finds the text anywhere within any line of the ring, whatever its age. SetUp empties the ring,
// so a match comes from the running test.
bool ring_has(const char* text) {
  for (const auto& line : message_ring.lines)
    if (strstr(line, text)) return true;
  return false;
}

// Joins the real client to a fake server in one thread. Game time stands still unless step moves
// it, so resend times are under the test's control, while real time passes only in short waits for
// the loopback socket. The usual round is next_sent to hear the client, server.send to answer,
// settle to let the client take the answer, and drain before listening for the datagram of a new
// state.
struct ClientNet : SessionTest {
  Peer server;
  std::string address;
  ListEntry tracks[1] = {{"nettrack", "Net Track"}};
  ListEntry* saved_tracks = nullptr;
  int32_t saved_track_count = 0;
  void SetUp() override {
    SessionTest::SetUp();
    saved_tracks = main_track_list;
    saved_track_count = main_track_count;
    memset(&message_ring, 0, sizeof message_ring);
    main_track_list = tracks;
    main_track_count = 1;
    // With 0 here the client gives up before it opens a socket.
    fixed_files_ok = 1;
    game_time = 100.0;
    track.layout.tick_counter = 0;
    // The track datagrams from to_client carry a zeroed digest as well, so the two agree until a
    // test changes one.
    memset(track.digest, 0, sizeof track.digest);
    address = "127.0.0.1:" + std::to_string(server.port());
    // Points into the address member, which must therefore outlive the connection and not be
    // changed during it.
    connect_address = address.c_str();
    client_password = "hunter2";
  }
  void TearDown() override {
    // Goes offline first, while the address and the track list that the client was given still
    // exist.
    client_disconnect(0);
    client_password = nullptr;
    main_track_list = saved_tracks;
    main_track_count = saved_track_count;
    SessionTest::TearDown();
  }
  // One client step after time moves on by dt seconds.
  void step(double dt = 0.0) {
    // Time moves before the step, so anything that falls due within dt is handled in this very
    // step.
    game_time += dt;
    client_step();
  }
  // Steps until the server hears a datagram (a few tries, a second apart).
  std::vector<uint8_t> next_sent(double dt = 1.01) {
    for (int i = 0; i < 3; i++) {
      step(dt);
      // Returns the oldest datagram waiting, which may have been sent in an earlier state. Callers
      // drain first when that matters.
      std::vector<uint8_t> b = server.receive(50);
      if (!b.empty()) return b;
    }
    return {};
  }
  // The client stepped until it has taken what the server sent.
  void settle() {
    // The sleeps give the loopback socket real time to deliver, while game time stands still, so
    // no timed resend falls due by waiting here.
    for (int i = 0; i < 20; i++) {
      usleep(1000);
      step();
    }
  }
  // Walks the handshake up to the running state.
  void handshake() {
    // Hearing the client first is needed: it gives the server the address that send() uses.
    std::vector<uint8_t> b = next_sent(0);
    ASSERT_FALSE(b.empty());
    ClientDatagram accept = to_client(NET_ACCEPT);
    accept.client_slot = 3;
    accept.nonce = 0x5eed;
    // The client's connect datagram carries 16, but the accept must carry 6; an accept with 5 is
    // refused.
    accept.protocol = 6;
    server.send(accept);
    settle();
    ASSERT_EQ(client.state, CLIENT_ACCEPTED);
    server.drain();
    ClientDatagram t = with_text(to_client(NET_TRACK, 7), "nettrack");
    t.laps = 3;
    server.send(t);
    settle();
    ASSERT_EQ(client.state, CLIENT_TRACK_KNOWN);
    // This rider has slot 0 and the next one slot 5. Riders must come in increasing slot order, or
    // the later one is ignored.
    server.send(with_text(to_client(NET_RIDER_INFO, 7), "kx450f(2013)|g|b|w|h\n5555\nBob"));
    ClientDatagram r = with_text(to_client(NET_RIDER_INFO, 7), "rmz450(2013)\n9\nCat");
    r.slot = 5;
    server.send(r);
    settle();
    ClientDatagram start = with_text(to_client(NET_RACE_START, 7), "yz450f(2013)\n1\nMe");
    // The place in the race, 2, differs from the client slot, 3, so a mix-up of the two would
    // show.
    start.slot = 2;
    server.send(start);
    settle();
    ASSERT_EQ(client.state, CLIENT_RACE_SET_UP);
    ClientDatagram time = to_client(NET_TIME, 7);
    // The first time datagram starts the race clock: the tests that use this helper begin at tick
    // 500.
    time.server_tick = 500;
    server.send(time);
    settle();
    ASSERT_EQ(client.state, CLIENT_RUNNING);
    server.drain();
  }
};

TEST_F(ClientNet, HandshakeFollowsTheServersRace) {
  std::vector<uint8_t> b = next_sent(0);
  ASSERT_EQ(b.size(), 13u);
  ClientDatagram d = parsed(b);
  EXPECT_EQ(d.kind, NET_CONNECT);
  EXPECT_EQ(d.password_flag, 1);
  EXPECT_EQ(d.protocol, 16);
  EXPECT_TRUE(ring_has("Contacting server"));

  // A stranger's accept is ignored; so is a second accept after the first.
  Peer stranger;
  // This accept is valid in itself, with a slot and the right protocol. Just the sending address
  // is wrong, so that alone must keep the client contacting.
  ClientDatagram accept = to_client(NET_ACCEPT);
  accept.client_slot = 9;
  accept.nonce = 1;
  accept.protocol = 6;
  stranger.send_to(server.client, accept);
  settle();
  EXPECT_EQ(client.state, CLIENT_CONTACTING);
  EXPECT_EQ(race_mode.client_slot, NO_SLOT);
  accept.client_slot = 3;
  accept.nonce = 0x5eed;
  server.send(accept);
  settle();
  EXPECT_EQ(client.state, CLIENT_ACCEPTED);
  // The client is no longer contacting, so the slot must stay at 3.
  accept.client_slot = 4;
  server.send(accept);
  settle();
  EXPECT_EQ(race_mode.client_slot, 3);

  b = next_sent();
  d = parsed(b);
  ASSERT_EQ(d.kind, NET_CLIENT_INFO);
  EXPECT_EQ(d.client_slot, 3);
  EXPECT_EQ(d.nonce, 0x5eed);
  // The password is answered by a proof made from it and the server's nonce, so the nonce of the
  // accept must have been stored.
  EXPECT_EQ(d.password_proof, client_password_proof("hunter2", 0x5eed));
  std::string info((const char*)d.text, (size_t)d.text_length);
  // Position 0 means that the text begins with the name of the chosen bike.
  EXPECT_EQ(info.find(bike_choice_names[bike_setup.bike.index]), 0u) << info;

  // A track the client lacks ends the attempt.
  ClientDatagram t = with_text(to_client(NET_TRACK, 7), "elsewhere");
  server.send(t);
  settle();
  EXPECT_EQ(client.state, CLIENT_LEAVING);
  EXPECT_TRUE(ring_has("Can't find track 'elsewhere'"));
  // Puts the state back by hand, so the test can go on over the same connection without a new
  // handshake.
  client.state = CLIENT_ACCEPTED;

  t = with_text(to_client(NET_TRACK, 7), "nettrack");
  // 128 ticks make a second, so this is 120 seconds, announced further down as "2 minutes".
  t.race_length = 128 * 120;
  t.laps = 2;
  server.send(t);
  settle();
  EXPECT_EQ(client.state, CLIENT_TRACK_KNOWN);
  EXPECT_EQ(client.race_number, 7);
  EXPECT_STREQ(client.track_name, "nettrack");
  server.drain();
  d = parsed(next_sent());
  EXPECT_EQ(d.kind, NET_TRACK_ACK);
  EXPECT_EQ(d.race_number, 7);

  // Riders arrive in increasing slot order; an older race's are ignored.
  ClientDatagram r = with_text(to_client(NET_RIDER_INFO, 7), "kx450f(2013)|g|b|w|h\n5555\nBob");
  r.slot = 5;
  server.send(r);
  ClientDatagram late = with_text(to_client(NET_RIDER_INFO, 7), "crf\n1\nLate");
  // Slot 4 comes after slot 5 has been taken, so it counts as out of order and leaves no row.
  late.slot = 4;
  server.send(late);
  ClientDatagram old = with_text(to_client(NET_RIDER_INFO, 6), "crf\n1\nOld");
  old.slot = 6;
  server.send(old);
  settle();
  EXPECT_EQ(client.state, CLIENT_RECEIVING_RIDERS);
  EXPECT_EQ(client.last_rider, 5);
  MenuRiderRow row;
  ASSERT_TRUE(client_rider_row(5, &row));
  // The number sent was "5555": three characters are kept.
  EXPECT_STREQ(row.number, "555");
  EXPECT_STREQ(row.name, "Bob");
  // The fields after the bike name are the skins, g, b, w and h, so index 3 is the last one.
  EXPECT_STREQ(client_riders[5].skins[3], "h");
  EXPECT_FALSE(client_rider_row(4, &row));
  EXPECT_FALSE(client_rider_row(6, &row));
  server.drain();
  d = parsed(next_sent());
  EXPECT_EQ(d.kind, NET_BIKE_ACK);
  // The acknowledgment names the last rider accepted, not the last one received.
  EXPECT_EQ(d.slot, 5);

  ClientDatagram start = with_text(to_client(NET_RACE_START, 7), "yz450f(2013)\n1\nMe");
  start.slot = 2;
  server.send(start);
  settle();
  EXPECT_EQ(client.state, CLIENT_RACE_SET_UP);
  EXPECT_EQ(race_mode.race_slot, 2);
  // The rider table goes by client slot: the player is entry 3, although the race slot is 2.
  EXPECT_EQ(client_riders[3].lineup_code, CLIENT_CODE_PLAYER);
  EXPECT_EQ(client_riders[5].lineup_code, CLIENT_CODE_NETWORK);
  server.drain();
  d = parsed(next_sent());
  EXPECT_EQ(d.kind, NET_READY);

  // The first time sets the tick counter; later ones only raise the server tick.
  ClientDatagram time = to_client(NET_TIME, 7);
  time.server_tick = 500;
  server.send(time);
  settle();
  EXPECT_EQ(client.state, CLIENT_RUNNING);
  EXPECT_EQ(track.layout.tick_counter, 500);
  EXPECT_GE(client_server_tick, 500);
  EXPECT_TRUE(ring_has("2 minutes + 2 laps"));
  time.server_tick = 900;
  // The echoed tick gives the ping: the counter stands at 500, so 500 - 480 = 20. The counter
  // itself must not jump to 900, which only raises the highest server tick.
  time.client_tick = 480;
  server.send(time);
  settle();
  EXPECT_EQ(track.layout.tick_counter, 500);
  EXPECT_EQ(client.highest_server_tick, 900);
  EXPECT_EQ(client_riders[3].ping, 20);

  // A new race, then its track: the riders are forgotten.
  ClientDatagram next = to_client(NET_NEW_RACE, 8);
  server.send(next);
  settle();
  EXPECT_EQ(client.state, CLIENT_NEW_RACE);
  server.drain();
  d = parsed(next_sent());
  EXPECT_EQ(d.kind, NET_RESTART);
  EXPECT_EQ(d.race_number, 8);
  server.send(with_text(to_client(NET_TRACK, 8), "nettrack"));
  settle();
  EXPECT_EQ(client.state, CLIENT_TRACK_KNOWN);
  // The rider of race 7 must not carry over into race 8, and the race slot is unset until the next
  // race start.
  EXPECT_FALSE(client_rider_row(5, &row));
  EXPECT_EQ(race_mode.race_slot, NO_SLOT);

  // The password must not show up in a line on the screen, whatever the handshake printed.
  for (const auto& line : message_ring.lines) EXPECT_EQ(strstr(line, "hunter2"), nullptr) << line;
}

// The server's ticks may be anything: the ping from an echoed tick near the
// bottom and a server tick at the top once overflowed.
TEST_F(ClientNet, ExtremeTicksInATimeDatagramStayWithinAnInt) {
  handshake();
  ASSERT_EQ(track.layout.tick_counter, 500);
  ClientDatagram time = to_client(NET_TIME, 7);
  time.server_tick = INT32_MAX;
  // 500 - (INT32_MIN + 1) is 500 + 2147483647, beyond an int, so the ping must stop at INT32_MAX.
  time.client_tick = INT32_MIN + 1;
  server.send(time);
  settle();
  EXPECT_EQ(client_riders[3].ping, INT32_MAX);
  // Server ticks are held to 2^30, which leaves room to count on and to subtract without overflow.
  EXPECT_EQ(client.highest_server_tick, 1 << 30);
  EXPECT_GE(client_server_tick, 1 << 30);
  // The margin of 100 allows for ticks the client has added by itself since the datagram.
  EXPECT_LT(client_server_tick, (1 << 30) + 100);
  time.client_tick = INT32_MAX;
  server.send(time);
  settle();
  // This difference, -2147483147, still fits in an int and is kept as it is, negative.
  EXPECT_EQ(client_riders[3].ping, 500 - INT32_MAX);
  // The first time datagram of a connection sets the tick counter.
  client.highest_server_tick = 0;
  server.send(time);
  settle();
  // The limit of 2^30 holds for the tick counter too, not just for the server tick.
  EXPECT_EQ(track.layout.tick_counter, 1 << 30);
}

TEST_F(ClientNet, DigestMismatchLeavesTheServer) {
  std::vector<uint8_t> b = next_sent(0);
  ClientDatagram accept = to_client(NET_ACCEPT);
  accept.client_slot = 3;
  accept.protocol = 6;
  server.send(accept);
  settle();
  ClientDatagram t = with_text(to_client(NET_TRACK, 2), "nettrack");
  // One differing byte is enough: the track has the right name but other contents.
  t.digest[0] = 1;
  server.send(t);
  settle();
  ClientDatagram start = with_text(to_client(NET_RACE_START, 2), "yz\n1\nMe");
  server.send(start);
  settle();
  EXPECT_EQ(client.state, CLIENT_LEAVING);
  EXPECT_TRUE(ring_has("Client track modified"));
  // Clears the acknowledgments sent earlier, so that the next datagram heard is the notice of
  // leaving.
  server.drain();
  ClientDatagram d = parsed(next_sent());
  EXPECT_EQ(d.kind, NET_DISCONNECT);
  EXPECT_EQ(d.client_slot, 3);
  // Until the server answers, the client is only leaving. The answer closes the socket and clears
  // the address.
  server.send(to_client(NET_DISCONNECT));
  settle();
  EXPECT_FALSE(client_socket_open());
  EXPECT_EQ(connect_address, nullptr);
  EXPECT_TRUE(ring_has("Disconnected"));
}

TEST_F(ClientNet, VersionMismatchRefuses) {
  // Run for its effect: the server learns the client's address, without which the accept could not
  // be sent.
  next_sent(0);
  ClientDatagram accept = to_client(NET_ACCEPT);
  accept.client_slot = 3;
  accept.protocol = 5;
  server.send(accept);
  settle();
  EXPECT_EQ(client.state, CLIENT_LEAVING);
  EXPECT_TRUE(ring_has("Server version does not match client version"));
}

TEST_F(ClientNet, RiderStatesReachTheRingAndTheBike) {
  handshake();
  TestTerrain ground(6, 4.0f, 0.0f);
  track.terrain = &ground.t;
  // The frame of a bike in top gear goes to the remote bike of slot 5.
  BikeRecord* source = bike_create("cr125", 9, "9", nullptr, nullptr, nullptr, nullptr);
  source->gear = 4;
  BikeRecord* remote = bike_create("cr125", 5, "5", nullptr, nullptr, nullptr, nullptr);
  rider_slots.bike[5] = remote;
  rider_slots.kind[5] = RIDER_REMOTE;
  BikeRecord* own = bike_create("cr125", 6, "6", nullptr, nullptr, nullptr, nullptr);
  rider_slots.bike[6] = own;
  rider_slots.kind[6] = RIDER_OWN;  // an own bike is never moved by states

  ClientDatagram s = to_client(NET_STATE, 7);
  s.server_tick = 600;
  s.entry_count = 3;
  // The values are the slot, the ping and the tick, followed by the packed frame.
  s.entries[0] = {5, 12, 490, {}};
  frame_pack(source, s.entries[0].frame);
  s.entries[1] = {6, 1, 490, {}};
  frame_pack(source, s.entries[1].frame);
  s.entries[2] = {200, 1, 490, {}};  // no such slot
  server.send(s);
  // From a stranger: the same datagram with a newer tick is ignored.
  Peer stranger;
  // The newer tick means that age can't be the reason for ignoring it; what is left is the sender.
  s.entries[0].tick = 495;
  stranger.send_to(server.client, s);
  settle();
  EXPECT_EQ(remote->gear, 4);
  EXPECT_NE(own->gear, 4);
  EXPECT_EQ(race_mode.last_state_tick[5], 490);
  // The entry for an own bike is skipped whole, so not even its tick is noted.
  EXPECT_EQ(race_mode.last_state_tick[6], 0);
  EXPECT_EQ(client_riders[5].ping, 12);
  const SnapshotRing& r = snap_rings[5];
  EXPECT_EQ(r.ticks[r.last], 490);
  // The ring keeps the packed bytes as they came, next to their tick.
  EXPECT_EQ(0, memcmp(r.frames[r.last], s.entries[0].frame, FRAME_BYTES));
  EXPECT_EQ(client.highest_server_tick, 600);

  // An older frame changes nothing; a truncated datagram keeps its tick out.
  remote->gear = 1;
  // 480 is below the 490 already held for this slot, so the gear set to 1 by hand must survive.
  s.entries[0].tick = 480;
  s.entry_count = 1;
  s.server_tick = 700;
  uint8_t b[CLIENT_RECEIVE_SIZE];
  int32_t n = client_datagram_write(NET_TO_CLIENT, &s, b, sizeof b);
  // The bytes are altered after encoding and sent raw, because the writer itself would store the
  // count that matches the entries.
  b[13] = 2;  // promises a second entry that is not there
  sendto(server.fd, b, (size_t)n, 0, (sockaddr*)&server.client, sizeof server.client);
  settle();
  EXPECT_EQ(remote->gear, 1);
  // The size is checked before anything is used: the server tick of 700 is dropped along with the
  // entries.
  EXPECT_EQ(client.highest_server_tick, 600);
  EXPECT_TRUE(ring_has("State packet too small"));
  // This bike is in no rider slot, so the test has to free it; the other two stay in rider_slots.
  bike_free(source);
  // The terrain is local to this test, so the global pointer must not outlive it.
  track.terrain = nullptr;
}

TEST_F(ClientNet, ServerReliableMessagesAreDeliveredOnceInOrder) {
  handshake();
  ClientDatagram m1 = with_text(to_client(NET_RELIABLE), "off_course_scale 2.5");
  // Sent ahead of message 0 on purpose, to see it acknowledged at once but held back.
  m1.sequence = 1;
  m1.inner_kind = NET_INNER_CONTROL;
  server.send(m1);
  settle();
  ClientDatagram ack = parsed(server.receive());
  EXPECT_EQ(ack.kind, NET_ACK);
  EXPECT_EQ(ack.sequence, 1);
  EXPECT_FLOAT_EQ(off_course_scale, 1.5f);  // held until message 0 arrives

  ClientDatagram m0 = with_text(to_client(NET_RELIABLE), "off_course_bias 12.5");
  m0.sequence = 0;
  m0.inner_kind = NET_INNER_CONTROL;
  server.send(m0);
  settle();
  EXPECT_EQ(parsed(server.receive()).sequence, 0);
  EXPECT_FLOAT_EQ(off_course_bias, 12.5f);
  // Message 0 closes the gap, so message 1 is delivered with it, without being sent again.
  EXPECT_FLOAT_EQ(off_course_scale, 2.5f);
  EXPECT_EQ(client.next_in_sequence, 2);

  // A duplicate is acknowledged again and not delivered.
  off_course_bias = 1.0f;
  // The value was set to 1 by hand just before, so a second delivery would show as 12.5. The
  // server still needs an acknowledgment, as its first one may have been lost.
  server.send(m0);
  settle();
  EXPECT_EQ(parsed(server.receive()).sequence, 0);
  EXPECT_FLOAT_EQ(off_course_bias, 1.0f);

  ClientDatagram text = with_text(to_client(NET_RELIABLE), "Welcome to the server");
  text.sequence = 2;
  text.inner_kind = NET_INNER_TEXT;
  server.send(text);
  // The blanks in front show that the command word is found after leading blanks.
  ClientDatagram denied = with_text(to_client(NET_RELIABLE), "  senddenied too big");
  denied.sequence = 3;
  denied.inner_kind = NET_INNER_CONTROL;
  server.send(denied);
  settle();
  EXPECT_TRUE(ring_has("Welcome to the server"));
  EXPECT_TRUE(ring_has("Send file denied"));
}

TEST_F(ClientNet, ClientReliableMessagesAreResentUntilAcknowledged) {
  handshake();
  // Two messages are queued, but one at a time is under way: the second is first sent once the
  // first has been acknowledged.
  client_queue_reliable(NET_INNER_TEXT, "hello", 5);
  client_queue_reliable(NET_INNER_TEXT, "second", 6);
  std::vector<uint8_t> b = next_sent(0.01);
  ClientDatagram d = parsed(b);
  ASSERT_EQ(d.kind, NET_RELIABLE);
  EXPECT_EQ(d.sequence, 0);
  EXPECT_EQ(d.inner_kind, NET_INNER_TEXT);
  EXPECT_EQ(std::string((const char*)d.text, (size_t)d.text_length), "hello");
  EXPECT_EQ(d.client_slot, 3);

  step(0.1);  // within half a second: no resend
  EXPECT_TRUE(server.receive(30).empty());
  // 0.1 and 0.6 make 0.7 seconds since the first copy, past the half second after which the head
  // is sent again.
  d = parsed(next_sent(0.6));
  EXPECT_EQ(d.sequence, 0);

  // An acknowledgment of another message leaves the head in place.
  ClientDatagram ack = to_client(NET_ACK);
  // Message 1 has not been sent yet, so its acknowledgment must not remove message 0 from the
  // queue.
  ack.sequence = 1;
  server.send(ack);
  settle();
  d = parsed(next_sent(0.6));
  EXPECT_EQ(d.sequence, 0);
  ack.sequence = 0;
  server.send(ack);
  settle();
  d = parsed(next_sent(0.6));
  EXPECT_EQ(d.sequence, 1);
  EXPECT_EQ(std::string((const char*)d.text, (size_t)d.text_length), "second");
  ack.sequence = 1;
  server.send(ack);
  settle();
  // The acknowledged head is taken off the queue, and an empty queue is a null pointer.
  EXPECT_EQ(client.outgoing, nullptr);
  server.drain();  // copies sent before the acknowledgment
  step(0.6);
  EXPECT_TRUE(server.receive(30).empty());

  // Payloads are cut to the envelope's room.
  std::vector<uint8_t> big(600, 'x');
  client_queue_reliable(NET_INNER_TEXT, big.data(), (int32_t)big.size());
  // 600 bytes go in and CLIENT_PAYLOAD_MAX come out: the excess is dropped, not sent as a second
  // message.
  d = parsed(next_sent(0.01));
  EXPECT_EQ(d.text_length, CLIENT_PAYLOAD_MAX);
}

TEST_F(ClientNet, LeavingSendsOneNoticeAndResetsEverything) {
  handshake();
  client_queue_reliable(NET_INNER_TEXT, "pending", 7);
  // Differs from the default of 10, so that the reset on leaving can be seen.
  off_course_bias = 3.0f;
  client_disconnect(1);
  // No step comes between: the notice is sent from within client_disconnect. Nothing else is
  // waiting, as the handshake drained the socket.
  std::vector<uint8_t> b = server.receive();
  ASSERT_EQ(b.size(), 9u);
  ClientDatagram d = parsed(b);
  EXPECT_EQ(d.kind, NET_DISCONNECT);
  EXPECT_EQ(d.client_slot, 3);
  EXPECT_EQ(d.nonce, 0x5eed);
  EXPECT_TRUE(server.receive(30).empty());
  EXPECT_TRUE(ring_has("Disconnecting"));
  EXPECT_FALSE(client_socket_open());
  EXPECT_EQ(connect_address, nullptr);
  EXPECT_EQ(race_mode.client_slot, NO_SLOT);
  EXPECT_EQ(race_mode.race_slot, NO_SLOT);
  EXPECT_EQ(client_server_tick, 0);
  // The message still pending is discarded with the connection.
  EXPECT_EQ(client.outgoing, nullptr);
  EXPECT_FLOAT_EQ(off_course_bias, 10.0f);
  client_queue_reliable(NET_INNER_TEXT, "late", 4);
  EXPECT_TRUE(ring_has("Not connected to server"));
  step(1.0);  // offline: nothing is sent
  EXPECT_TRUE(server.receive(30).empty());
}

TEST_F(ClientNet, FixedFileMismatchNeverConnects) {
  fixed_files_ok = 0;
  step();
  EXPECT_FALSE(client_socket_open());
  // With the address cleared, later steps have nothing to connect to and do not try again.
  EXPECT_EQ(connect_address, nullptr);
  EXPECT_TRUE(ring_has("Fixed file mismatch"));
}

}  // namespace

namespace {

TEST_F(ClientNet, FakeLagHoldsDatagramsUntilTheirTime) {
  fake_lag = 0.5f;
  next_sent(0);
  ClientDatagram accept = to_client(NET_ACCEPT);
  accept.client_slot = 3;
  accept.protocol = 6;
  server.send(accept);
  usleep(2000);
  // Read at time T, this datagram is due at T + 0.5. The next step reaches T + 0.4, where it must
  // still wait, and the one after that T + 0.6, where it is handled.
  step(0.01);  // queued now, at this game time
  step(0.4);
  EXPECT_EQ(client.state, CLIENT_CONTACTING);
  step(0.2);
  EXPECT_EQ(client.state, CLIENT_ACCEPTED);
  // A stranger's datagram is queued like any other and then ignored.
  Peer stranger;
  ClientDatagram refusal = with_text(to_client(NET_REFUSAL), "go away");
  stranger.send_to(server.client, refusal);
  usleep(2000);
  step(0.01);
  step(0.6);
  EXPECT_EQ(client.state, CLIENT_ACCEPTED);
  // Both datagrams have left the queue, so one that is ignored does not stay behind in it.
  EXPECT_EQ(client_fake_lag_count, 0);
  // The lag is a global and would hold up the datagrams of later tests.
  fake_lag = 0.0f;
}

}  // namespace

namespace {

// Needs the session's data but no server, so it does without the socket of ClientNet.
struct ClientSkins : SessionTest {};

TEST_F(ClientSkins, OnlyImagesTheDataHoldsBecomeSkins) {
  const char* cr = nullptr;
  // The two arrays run in parallel: the index whose skin prefix is "cr125-" gives the bike name
  // that belongs to it.
  for (int i = 0; i < BIKE_CHOICE_COUNT; i++)
    if (strcmp(bike_skin_prefixes[i], "cr125-") == 0) cr = bike_choice_names[i];
  ASSERT_NE(cr, nullptr);
  struct Case {
    // 0 is the rider's body, 1 the bike, 2 the wheels and 3 the head; 4 is out of range. Only the
    // bike's skin needs a model, because its file name starts with the model's prefix.
    int32_t skin;
    const char* model;
    const char* name;
    const char* ends;  // the path's end, null: no skin
  } cases[] = {
      {0, nullptr, "alt1", "rider_body-alt1.png"},
      {3, nullptr, "alt2", "rider_head-alt2.png"},
      {2, nullptr, "alt1", "wheels-alt1.png"},
      {1, cr, "alt1", "cr125-alt1.png"},
      {1, "no such model", "alt1", nullptr},
      {0, nullptr, "default", nullptr},
      {0, nullptr, "", nullptr},
      {0, nullptr, nullptr, nullptr},
      {0, nullptr, "alt9", nullptr},
      {0, nullptr, "../../../etc/passwd", nullptr},
      {0, nullptr, "alt1.png\n", nullptr},
      {4, nullptr, "alt1", nullptr},
  };
  for (const Case& c : cases) {
    // Besides an unknown model or image, the names "default", empty and null give no path, and
    // neither does a name with directories or an ending in it.
    const char* path = client_skin_path(c.skin, c.model, c.name);
    if (!c.ends) {
      EXPECT_EQ(path, nullptr) << (c.name ? c.name : "(null)");
      continue;
    }
    ASSERT_NE(path, nullptr) << c.name << " " << c.ends;
    EXPECT_EQ(path[0], '@');
    std::string p = path;
    // Only the end is compared, since the directory in front depends on where the data is.
    EXPECT_EQ(p.substr(p.size() - strlen(c.ends)), c.ends);
  }
}

}  // namespace
