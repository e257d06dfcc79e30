// The race server's datagrams: every kind survives a round trip, and short,
// oversized or garbled datagrams are refused without reading past their end
// (each parse reads from a heap copy of exactly the datagram's length).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/rmd160.h"
#include "shell/client_proto.h"

namespace {

// Byte i is seed * 31 + i, kept to its low eight bits, so different small seeds give frames that
// differ at each place. Seed 7 starts at 217 and ends at 255 over 39 bytes; seed 8 starts at 248
// and wraps to 0 at its ninth byte.
std::vector<uint8_t> frame_bytes(int seed) {
  std::vector<uint8_t> f(CLIENT_FRAME_SIZE);
  for (int i = 0; i < CLIENT_FRAME_SIZE; i++) f[i] = (uint8_t)(seed * 31 + i);
  return f;
}

// Parses exactly these bytes from their own heap block.
int parse(int direction, const std::vector<uint8_t>& bytes, ClientDatagram* d) {
  // An empty datagram still gets a one-byte block, so the reader has a real pointer while the
  // length it is told stays 0.
  uint8_t* copy = new uint8_t[bytes.size() ? bytes.size() : 1];
  if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
  int ok = client_datagram_read(direction, copy, (int32_t)bytes.size(), d);
  // Texts point into the block: keep them for the caller's checks.
  static std::vector<uint8_t> held;
  // The bytes move to a static vector before the block is freed, and the text pointer is rebased
  // by its offset. A datagram's text therefore lasts only until the next call of parse, which
  // reuses the vector.
  held.assign(copy, copy + bytes.size());
  // This runs for refused datagrams too, and callers pass an uninitialised ClientDatagram, so the
  // reader has to set text to null itself when it refuses.
  if (d->text) d->text = held.data() + (d->text - copy);
  delete[] copy;
  return ok;
}

// The buffer starts at full receive size and shrinks to the length the writer returned. A refused
// write returns 0 and so gives an empty vector, which is why callers check the size before they
// index the bytes.
std::vector<uint8_t> build(int direction, const ClientDatagram& d) {
  std::vector<uint8_t> out(CLIENT_RECEIVE_SIZE);
  int32_t n = client_datagram_write(direction, &d, out.data(), (int32_t)out.size());
  out.resize((size_t)n);
  return out;
}

// One row of the round-trip table. The size counts the bytes before the text; for the state sent
// to clients it also counts the two entries that sample adds, 17 + 2 * 47 = 111.
struct KindCase {
  int direction;
  int kind;
  size_t size;  // fixed part, text excluded
  const char* text;
};

// One datagram of each kind in each direction, with its fields set.
ClientDatagram sample(const KindCase& k) {
  // Fields are filled whether or not the kind carries them, since the writer picks out what its
  // layout needs. Only the entries and the text depend on the row.
  ClientDatagram d = {};
  d.kind = k.kind;
  d.client_slot = 42;
  // The top bit is set, so the value is negative as an int32_t and a sign or width mistake on the
  // way would change it. The negative client_tick below does the same for ticks.
  d.nonce = (int32_t)0xdeadbeef;
  d.password_flag = 1;
  d.password_proof = 0x01020304;
  d.protocol = k.direction == NET_TO_SERVER ? CLIENT_PROTOCOL : CLIENT_SERVER_PROTOCOL;
  d.race_number = 77;
  d.race_length = 128 * 600;
  d.laps = 3;
  d.gate_drop_tick = 1800;
  for (int i = 0; i < 20; i++) d.digest[i] = (uint8_t)(200 + i);
  d.slot = 17;
  d.server_tick = 123456;
  d.client_tick = -5;
  d.value = 1;
  d.sequence = 9;
  d.inner_kind = NET_INNER_CONTROL;
  std::vector<uint8_t> f = frame_bytes(3);
  memcpy(d.frame, f.data(), CLIENT_FRAME_SIZE);
  if (k.kind == NET_STATE && k.direction == NET_TO_CLIENT) {
    d.entry_count = 2;
    for (int i = 0; i < 2; i++) {
      d.entries[i].slot = 159 - i;
      // Ping travels in two bytes, so 65535 is the largest value that fits. A signed 16-bit read
      // would bring it back as -1.
      d.entries[i].ping = 65535 - i;
      d.entries[i].tick = 1000 + i;
      std::vector<uint8_t> g = frame_bytes(i + 7);
      memcpy(d.entries[i].frame, g.data(), CLIENT_FRAME_SIZE);
    }
  }
  if (k.text) {
    // The text is borrowed from the table's string literal, which outlives the datagram, and its
    // length leaves out the terminator.
    d.text = (const uint8_t*)k.text;
    d.text_length = (int32_t)strlen(k.text);
  }
  return d;
}

// Rows are also picked by position: kinds[1] must stay the client info and kinds[17] the state
// sent to clients, because later tests index them. New rows belong at the end, or those indices
// must move too.
const KindCase kinds[] = {
    {NET_TO_SERVER, NET_CONNECT, 13, nullptr},
    {NET_TO_SERVER, NET_CLIENT_INFO, 41, "yz450f(2013)|a|b|c|d\n12\nRider"},
    {NET_TO_SERVER, NET_TRACK_ACK, 13, nullptr},
    {NET_TO_SERVER, NET_BIKE_ACK, 17, nullptr},
    {NET_TO_SERVER, NET_READY, 13, nullptr},
    {NET_TO_SERVER, NET_STATE, 60, nullptr},
    {NET_TO_SERVER, NET_RESTART_REQUEST, 13, nullptr},
    {NET_TO_SERVER, NET_RESTART, 13, nullptr},
    {NET_TO_SERVER, NET_DISCONNECT, 9, nullptr},
    {NET_TO_SERVER, NET_RELIABLE, 14, "hello there"},
    {NET_TO_SERVER, NET_ACK, 13, nullptr},
    {NET_TO_CLIENT, NET_SERVER_FULL, 1, nullptr},
    {NET_TO_CLIENT, NET_ACCEPT, 13, nullptr},
    {NET_TO_CLIENT, NET_TRACK, 37, "rabbithill"},
    {NET_TO_CLIENT, NET_RIDER_INFO, 9, "kx450f(2013)\n7\nSam"},
    {NET_TO_CLIENT, NET_RACE_START, 9, "kx450f(2013)\n7\nSam"},
    {NET_TO_CLIENT, NET_TIME, 13, nullptr},
    {NET_TO_CLIENT, NET_STATE, 17 + 2 * 47, nullptr},
    {NET_TO_CLIENT, NET_SERVER_VALUE, 5, nullptr},
    {NET_TO_CLIENT, NET_NEW_RACE, 5, nullptr},
    {NET_TO_CLIENT, NET_DISCONNECT, 1, nullptr},
    {NET_TO_CLIENT, NET_REFUSAL, 1, "Wrong password"},
    {NET_TO_CLIENT, NET_RELIABLE, 6, "sendready"},
    {NET_TO_CLIENT, NET_ACK, 5, nullptr},
};

// The fields each kind carries, compared after the trip.
void expect_same(const KindCase& k, const ClientDatagram& a, const ClientDatagram& b) {
  SCOPED_TRACE(testing::Message() << "direction " << k.direction << " kind " << k.kind);
  EXPECT_EQ(a.kind, b.kind);
  // A null text and an empty one compare equal here, so a kind without text passes however the
  // reader marks its absence.
  std::string ta = a.text ? std::string((const char*)a.text, (size_t)a.text_length) : "";
  std::string tb = b.text ? std::string((const char*)b.text, (size_t)b.text_length) : "";
  EXPECT_EQ(ta, tb);
  bool to_server = k.direction == NET_TO_SERVER;
  // A connect carries no slot or nonce, so neither is compared for it. The other kinds sent to the
  // server begin with both, right after the kind byte.
  if (to_server && k.kind != NET_CONNECT) {
    EXPECT_EQ(a.client_slot, b.client_slot);
    EXPECT_EQ(a.nonce, b.nonce);
  }
  // Some kind numbers are used in both directions with different layouts, so kinds sent to clients
  // are shifted by 100. State is 11 towards the server and 111 towards a client; the highest kind
  // in the table is 18, so the two ranges can't meet.
  switch (to_server ? k.kind : 100 + k.kind) {
    case NET_CONNECT:
      EXPECT_EQ(a.password_flag, b.password_flag);
      EXPECT_EQ(a.protocol, b.protocol);
      break;
    case NET_CLIENT_INFO: EXPECT_EQ(a.password_proof, b.password_proof); break;
    // The bike ack is the track ack's layout with a slot added, so it goes on to the race number
    // check. The reliable kinds below share the sequence check with the acks in the same way.
    case NET_BIKE_ACK: EXPECT_EQ(a.slot, b.slot); [[fallthrough]];
    case NET_TRACK_ACK:
    case NET_READY:
    case NET_RESTART: EXPECT_EQ(a.race_number, b.race_number); break;
    case NET_STATE:
      EXPECT_EQ(a.race_number, b.race_number);
      EXPECT_EQ(a.server_tick, b.server_tick);
      EXPECT_EQ(a.client_tick, b.client_tick);
      EXPECT_EQ(0, memcmp(a.frame, b.frame, CLIENT_FRAME_SIZE));
      break;
    case NET_RESTART_REQUEST: EXPECT_EQ(a.value, b.value); break;
    case NET_RELIABLE:
    case 100 + NET_RELIABLE: EXPECT_EQ(a.inner_kind, b.inner_kind); [[fallthrough]];
    case NET_ACK:
    case 100 + NET_ACK: EXPECT_EQ(a.sequence, b.sequence); break;
    case 100 + NET_ACCEPT:
      EXPECT_EQ(a.client_slot, b.client_slot);
      EXPECT_EQ(a.nonce, b.nonce);
      EXPECT_EQ(a.protocol, b.protocol);
      break;
    case 100 + NET_TRACK:
      EXPECT_EQ(a.race_number, b.race_number);
      EXPECT_EQ(a.race_length, b.race_length);
      EXPECT_EQ(a.laps, b.laps);
      EXPECT_EQ(a.gate_drop_tick, b.gate_drop_tick);
      EXPECT_EQ(0, memcmp(a.digest, b.digest, 20));
      break;
    case 100 + NET_RIDER_INFO:
    case 100 + NET_RACE_START:
      EXPECT_EQ(a.race_number, b.race_number);
      EXPECT_EQ(a.slot, b.slot);
      break;
    case 100 + NET_STATE:
      // A wrong count leaves the function here, before the loop would compare entries that the
      // reader never filled.
      ASSERT_EQ(a.entry_count, b.entry_count);
      EXPECT_EQ(b.entries_short, 0);
      for (int i = 0; i < a.entry_count; i++) {
        EXPECT_EQ(a.entries[i].slot, b.entries[i].slot);
        EXPECT_EQ(a.entries[i].ping, b.entries[i].ping);
        EXPECT_EQ(a.entries[i].tick, b.entries[i].tick);
        EXPECT_EQ(0, memcmp(a.entries[i].frame, b.entries[i].frame, CLIENT_FRAME_SIZE));
      }
      // The state sent to clients opens with the same race number and two ticks as the time
      // datagram, so those are checked by its case.
      [[fallthrough]];
    case 100 + NET_TIME:
      EXPECT_EQ(a.race_number, b.race_number);
      EXPECT_EQ(a.server_tick, b.server_tick);
      EXPECT_EQ(a.client_tick, b.client_tick);
      break;
    case 100 + NET_SERVER_VALUE: EXPECT_EQ(a.value, b.value); break;
    case 100 + NET_NEW_RACE: EXPECT_EQ(a.race_number, b.race_number); break;
    default: break;
  }
}

TEST(ClientProto, EveryKindRoundTripsAtItsSize) {
  for (const KindCase& k : kinds) {
    ClientDatagram d = sample(k);
    std::vector<uint8_t> bytes = build(k.direction, d);
    size_t text = k.text ? strlen(k.text) : 0;
    // A size mismatch ends the test at once; an empty result would otherwise be indexed on the
    // next line.
    ASSERT_EQ(bytes.size(), k.size + text) << "direction " << k.direction << " kind " << k.kind;
    ASSERT_EQ(bytes[0], k.kind);
    ClientDatagram back;
    ASSERT_TRUE(parse(k.direction, bytes, &back)) << "kind " << k.kind;
    expect_same(k, d, back);
  }
}

// Every field set, each to a value of its own, so a field written at another
// field's place shows in the bytes.
ClientDatagram wire_sample(int direction, int32_t kind) {
  ClientDatagram d = {};
  d.kind = kind;
  d.client_slot = 0x11;
  d.nonce = (int32_t)0xdeadbeef;
  d.password_flag = 0x21;
  d.password_proof = 0x01020304;
  d.protocol = direction == NET_TO_SERVER ? CLIENT_PROTOCOL : CLIENT_SERVER_PROTOCOL;
  d.race_number = 0x31;
  d.race_length = 0x00012c00;
  d.laps = 0x41;
  d.gate_drop_tick = 0x0708;
  for (int i = 0; i < 20; i++) d.digest[i] = (uint8_t)(0xa0 + i);
  d.slot = 0x51;
  d.server_tick = 0x0001e240;
  d.client_tick = -5;
  d.value = 0x61;
  d.sequence = 0x71;
  d.inner_kind = NET_INNER_CONTROL;
  for (int i = 0; i < CLIENT_FRAME_SIZE; i++) d.frame[i] = (uint8_t)(0x80 + i);
  d.entry_count = 2;
  for (int e = 0; e < 2; e++) {
    d.entries[e].slot = 0x9f - e;
    // The pings are 0xfffe and 0xffff, the top of the two-byte range, and go out as feff and ffff.
    d.entries[e].ping = 0xfffe + e;
    d.entries[e].tick = 0x03e8 + e;
    for (int i = 0; i < CLIENT_FRAME_SIZE; i++) d.entries[e].frame[i] = (uint8_t)(0x10 * (e + 1) + i);
  }
  // Static, because the returned datagram keeps a pointer to it. Its eight bytes, 61627c630a370a5a
  // in hex, are also what the garbage test searches for to tell which rows end in text.
  static const char text[] = "ab|c\n7\nZ";
  d.text = (const uint8_t*)text;
  d.text_length = (int32_t)sizeof text - 1;
  return d;
}

std::string hex(const uint8_t* b, size_t n) {
  std::string s;
  // Two digits and the terminator that snprintf adds.
  char two[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(two, sizeof two, "%02x", b[i]);
    s += two;
  }
  return s;
}

std::vector<uint8_t> unhex(const char* h) {
  std::vector<uint8_t> b;
  // Both digits of a pair must be there, so an odd digit at the end is dropped and sscanf never
  // starts on the terminator.
  for (size_t i = 0; h[i] && h[i + 1]; i += 2) {
    unsigned v = 0;
    sscanf(h + i, "%2x", &v);
    b.push_back((uint8_t)v);
  }
  return b;
}

// The bytes each kind goes out as, in each direction, for wire_sample: what
// a server speaking the protocol sends and expects, fixed here once.
struct WireCase {
  int direction;
  // The kinds are plain numbers here, not the NET_ constants, so renumbering a constant fails the
  // test instead of quietly changing the table with it.
  int32_t kind;
  // Lower-case hex, as hex() prints it, since the two are compared as strings. In the state sent
  // to clients, 40e20100 is tick 123456 and fbffffff is -5, low byte first; 02000000 is the entry
  // count, and each entry takes 47 bytes: two of slot, two of ping, four of tick and 39 of frame.
  const char* bytes;
};
const WireCase wire[] = {
    {NET_TO_SERVER, 0, "00210000000000000010000000"},
    {NET_TO_SERVER, 3, "0311000000efbeadde040302010000000000000000000000000000000000000000000000000000000061627c630a370a5a"},
    {NET_TO_SERVER, 5, "0511000000efbeadde31000000"},
    {NET_TO_SERVER, 7, "0711000000efbeadde3100000051000000"},
    {NET_TO_SERVER, 9, "0911000000efbeadde31000000"},
    {NET_TO_SERVER, 11, "0b11000000efbeadde3100000040e20100fbffffff808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6"},
    {NET_TO_SERVER, 13, "0d11000000efbeadde61000000"},
    {NET_TO_SERVER, 14, "0e11000000efbeadde31000000"},
    {NET_TO_SERVER, 15, "0f11000000efbeadde"},
    {NET_TO_SERVER, 17, "1111000000efbeadde710000001861627c630a370a5a"},
    {NET_TO_SERVER, 18, "1211000000efbeadde71000000"},
    {NET_TO_CLIENT, 1, "01"},
    {NET_TO_CLIENT, 2, "0211000000efbeadde06000000"},
    {NET_TO_CLIENT, 4, "0431000000002c01004100000008070000a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b361627c630a370a5a"},
    {NET_TO_CLIENT, 6, "06310000005100000061627c630a370a5a"},
    {NET_TO_CLIENT, 8, "08310000005100000061627c630a370a5a"},
    {NET_TO_CLIENT, 10, "0a3100000040e20100fbffffff"},
    {NET_TO_CLIENT, 11, "0b3100000040e20100fbffffff020000009f00feffe8030000101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435369e00ffffe9030000202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f40414243444546"},
    {NET_TO_CLIENT, 13, "0d61000000"},
    {NET_TO_CLIENT, 14, "0e31000000"},
    {NET_TO_CLIENT, 15, "0f"},
    {NET_TO_CLIENT, 16, "1061627c630a370a5a"},
    {NET_TO_CLIENT, 17, "11710000001861627c630a370a5a"},
    {NET_TO_CLIENT, 18, "1271000000"},
};

TEST(ClientProto, EveryKindGoesOutAsItsFixedBytes) {
  // One row per kind and direction, each with its bytes below.
  EXPECT_EQ(client_kind_count, (int32_t)(sizeof wire / sizeof wire[0]));
  for (int direction : {NET_TO_SERVER, NET_TO_CLIENT}) {
    // All 256 values of the kind byte are tried in both directions, so a layout added without a
    // row in the table fails here as well as in the count above.
    for (int32_t kind = 0; kind < 256; kind++) {
      SCOPED_TRACE(testing::Message() << "direction " << direction << " kind " << kind);
      const WireCase* want = nullptr;
      for (const WireCase& w : wire)
        if (w.direction == direction && w.kind == kind) want = &w;
      ClientDatagram d = wire_sample(direction, kind);
      uint8_t out[CLIENT_RECEIVE_SIZE];
      int32_t n = client_datagram_write(direction, &d, out, sizeof out);
      if (!want) {
        // A kind of no layout in that direction is neither written nor read.
        EXPECT_EQ(n, 0);
        uint8_t byte = (uint8_t)kind;
        ClientDatagram back;
        EXPECT_FALSE(client_datagram_read(direction, &byte, 1, &back));
        continue;
      }
      EXPECT_EQ(hex(out, (size_t)n), want->bytes);
      // Read back, each field comes out as it went in: written again it
      // gives the same bytes.
      std::vector<uint8_t> bytes = unhex(want->bytes);
      ClientDatagram back;
      ASSERT_TRUE(parse(direction, bytes, &back));
      EXPECT_EQ(back.kind, kind);
      // The text in back still points into the vector held by parse, so this write must come
      // before the next parse.
      n = client_datagram_write(direction, &back, out, sizeof out);
      EXPECT_EQ(hex(out, (size_t)n), want->bytes);
    }
  }
}

TEST(ClientProto, GarbageOfEveryKindIsRefusedOrReadInBounds) {
  // Random tails after each kind byte, every length up to 80 bytes; each
  // parse reads a heap block of exactly that length, so a read past the
  // end shows under the address sanitizer.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    // A linear congruential generator with a fixed start, so a failure repeats exactly. The byte
    // is taken from bits 16 to 23 because the low bits of such a generator repeat after very short
    // cycles.
    seed = seed * 1103515245u + 12345u;
    return (uint8_t)(seed >> 16);
  };
  for (const WireCase& w : wire) {
    for (size_t n = 1; n <= 80; n++) {
      std::vector<uint8_t> bytes(n);
      bytes[0] = (uint8_t)w.kind;
      for (size_t i = 1; i < n; i++) bytes[i] = next();
      ClientDatagram d;
      int ok = parse(w.direction, bytes, &d);
      // The fixed part is the row's full length less the eight text bytes, if it has them: the
      // client info row is 49 bytes, which leaves 41. The state sent to clients is set to 17 on
      // the next line, since a datagram with no whole entry is still accepted.
      size_t fixed = unhex(w.bytes).size() - (strstr(w.bytes, "61627c630a370a5a") ? 8 : 0);
      if (w.direction == NET_TO_CLIENT && w.kind == NET_STATE) fixed = 17;
      // Any length from the fixed part up is accepted, also for kinds without text, so extra bytes
      // at the end are no reason to refuse. The longest fixed part is 60, so lengths up to 80
      // cover both outcomes for each row.
      EXPECT_EQ(ok, n >= fixed ? 1 : 0) << "direction " << w.direction << " kind " << w.kind << " length " << n;
      if (!ok) {
        // The datagram was not initialised, so these hold only if the reader clears the text and
        // the entry count even when it refuses.
        EXPECT_EQ(d.text, nullptr);
        EXPECT_EQ(d.entry_count, 0);
      }
      if (d.text) {
        EXPECT_GE(d.text_length, 0);
        EXPECT_LE((size_t)d.text_length, n);
      }
      EXPECT_LE(d.entry_count, CLIENT_STATE_ENTRIES_MAX);
    }
  }
}

TEST(ClientProto, FieldsAreLittleEndianAtTheirOffsets) {
  ClientDatagram d = sample(kinds[1]);  // client info
  std::vector<uint8_t> b = build(NET_TO_SERVER, d);
  EXPECT_EQ(b[1], 42);
  // The nonce 0xdeadbeef lies low byte first at offsets 5 to 8, and the proof 0x01020304 at 9 to
  // 12.
  EXPECT_EQ(b[5], 0xef);
  EXPECT_EQ(b[8], 0xde);
  EXPECT_EQ(b[9], 0x04);
  EXPECT_EQ(b[12], 0x01);
  // The 28 bytes between the proof and the text go out as zeros, which brings the fixed part to
  // 41.
  for (int i = 13; i < 41; i++) EXPECT_EQ(b[i], 0) << i;
  // The same datagram goes out again as a connect. Its text and nonce are still set, yet the
  // result is 13 bytes with zeros at 5 to 8, so the writer ignores fields that the kind doesn't
  // carry.
  d.kind = NET_CONNECT;
  d.password_flag = 1;
  b = build(NET_TO_SERVER, d);
  ASSERT_EQ(b.size(), 13u);
  EXPECT_EQ(b[1], 1);
  for (int i = 5; i < 9; i++) EXPECT_EQ(b[i], 0);
  EXPECT_EQ(b[9], 16);
}

TEST(ClientProto, ShortDatagramsOfEveryKindAreRefused) {
  for (const KindCase& k : kinds) {
    std::vector<uint8_t> bytes = build(k.direction, sample(k));
    size_t fixed = k.size;
    // From 17 bytes on, a cut state is accepted with fewer entries, so only the cuts inside its
    // header must fail.
    if (k.kind == NET_STATE && k.direction == NET_TO_CLIENT) fixed = 17;  // entries judged apart
    for (size_t n = 0; n < fixed; n++) {
      ClientDatagram d;
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + (long)n);
      EXPECT_FALSE(parse(k.direction, cut, &d)) << "kind " << k.kind << " cut to " << n;
      EXPECT_EQ(d.text, nullptr);
      EXPECT_EQ(d.entry_count, 0);
    }
  }
}

TEST(ClientProto, GarbageAndOddCountsAreRefusedOrCut) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int ok;
    int entries;
    // A flag, not the number missing: a count of 5 with room for 2 entries gives 1 here, not 3.
    int entries_short;
  };
  // Builds a state of zeros whose count, at offset 13, is independent of the room behind it: whole
  // entries of 47 bytes plus some extra bytes. An extra of 46 is the longest tail that still holds
  // no entry.
  auto states = [](int32_t count, int entries, int extra) {
    std::vector<uint8_t> b(17 + 47 * entries + extra, 0);
    b[0] = NET_STATE;
    memcpy(&b[13], &count, 4);
    return b;
  };
  std::vector<Case> cases = {
      {"unknown kind", {200, 1, 2, 3, 4}, 0, 0, 0},
      {"kind 12", {12, 0, 0, 0, 0}, 0, 0, 0},
      {"empty", {}, 0, 0, 0},
      {"count larger than the entries", states(5, 2, 0), 1, 2, 1},
      {"negative count", states(-1, 1, 0), 1, 0, 1},
      {"huge count", states(0x7fffffff, 1, 30), 1, 1, 1},
      {"count of zero with trailing bytes", states(0, 0, 46), 1, 0, 0},
      {"entry one byte short", states(1, 0, 46), 1, 0, 1},
      {"exact entries", states(3, 3, 0), 1, 3, 0},
  };
  for (const Case& c : cases) {
    ClientDatagram d;
    EXPECT_EQ(parse(NET_TO_CLIENT, c.bytes, &d), c.ok) << c.name;
    EXPECT_EQ(d.entry_count, c.entries) << c.name;
    EXPECT_EQ(d.entries_short, c.entries_short) << c.name;
  }
  // The most a full receive buffer can hold.
  std::vector<uint8_t> full = states(CLIENT_STATE_ENTRIES_MAX + 1, CLIENT_STATE_ENTRIES_MAX, 0);
  full.resize(CLIENT_RECEIVE_SIZE, 0);
  ClientDatagram d;
  EXPECT_TRUE(parse(NET_TO_CLIENT, full, &d));
  EXPECT_EQ(d.entry_count, CLIENT_STATE_ENTRIES_MAX);
  EXPECT_EQ(d.entries_short, 1);
}

TEST(ClientProto, WritesThatDoNotFitGiveNothing) {
  ClientDatagram d = sample(kinds[1]);
  uint8_t small[20];
  // The fixed part alone needs 41 bytes. The writer reports 0 rather than a partial length, so a
  // cut datagram can't be mistaken for a whole one.
  EXPECT_EQ(client_datagram_write(NET_TO_SERVER, &d, small, sizeof small), 0);
  d = sample(kinds[17]);
  // The writer refuses a count above the limit outright, where the reader cuts it down.
  d.entry_count = CLIENT_STATE_ENTRIES_MAX + 1;
  uint8_t big[2048];
  EXPECT_EQ(client_datagram_write(NET_TO_CLIENT, &d, big, sizeof big), 0);
  d.kind = 99;
  EXPECT_EQ(client_datagram_write(NET_TO_CLIENT, &d, big, sizeof big), 0);
}

TEST(ClientProto, CursorOverflowIsSticky) {
  uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  ClientCursor c = client_reader(bytes, 6);
  EXPECT_EQ(client_get_i32(&c), 0x04030201);
  EXPECT_EQ(client_get_i32(&c), 0);  // two bytes left: overflow
  EXPECT_TRUE(c.overflow);
  // One byte would fit here, but after an overflow reads give 0 instead of 5. A caller can thus
  // read a whole layout and check the flag once at the end.
  EXPECT_EQ(client_get_u8(&c), 0);  // the two bytes stay unread once overflowed
  int32_t n = -1;
  client_get_rest(&c, &n);
  EXPECT_EQ(n, 0);
  uint8_t out[8];
  // With five bytes of space the first value fills four and the second doesn't fit. The single
  // byte after it would fit, yet is dropped as well, so pos stays at 4.
  ClientCursor w = client_writer(out, 5);
  client_put_i32(&w, 7);
  client_put_i32(&w, 8);
  client_put_u8(&w, 9);
  EXPECT_TRUE(w.overflow);
  EXPECT_EQ(w.pos, 4);
}

TEST(ClientProto, TimingEventsAreBounded) {
  ClientTimingEvents e = {};
  e.race_number = 4;
  e.count = 2;
  e.entries[0] = {3, 5, 700};
  e.entries[1] = {159, 0, 1};
  uint8_t buf[64];
  int32_t n = client_timing_write(&e, buf, sizeof buf);
  // The header is the race number and the count, four bytes each, followed by twelve bytes for
  // each event.
  ASSERT_EQ(n, 8 + 24);
  ClientTimingEvents back;
  ASSERT_TRUE(client_timing_read(buf, n, &back));
  EXPECT_EQ(back.race_number, 4);
  ASSERT_EQ(back.count, 2);
  EXPECT_EQ(back.entries[1].slot, 159);
  EXPECT_EQ(back.entries[0].tick, 700);
  // One byte short refuses the whole message and clears the count, unlike a state datagram, which
  // keeps its complete entries.
  EXPECT_FALSE(client_timing_read(buf, n - 1, &back));
  EXPECT_EQ(back.count, 0);
  // This count times 12 is 3221225472, which wraps to -1073741824 in 32 bits. A length check done
  // in int32_t could take that as fitting, so the count has to be bounded without the wrap.
  int32_t huge = 0x10000000;
  memcpy(buf + 4, &huge, 4);
  EXPECT_FALSE(client_timing_read(buf, n, &back));
  // A negative count makes the needed size negative too, 8 - 36 = -28, so comparing it with the
  // length alone would let it through.
  int32_t negative = -3;
  memcpy(buf + 4, &negative, 4);
  EXPECT_FALSE(client_timing_read(buf, n, &back));
  EXPECT_FALSE(client_timing_read(buf, 7, &back));
}

TEST(ClientProto, RiderTextLongAndShortForms) {
  ClientRiderText t = {"yz450f(2013)", {"gear", "graphics", "wheels", "helmet"}, "12", "Ann"};
  char buf[982];
  client_rider_text_write(buf, sizeof buf, &t);
  EXPECT_STREQ(buf, "yz450f(2013)|gear|graphics|wheels|helmet\n12\nAnn");
  // Skins without a name go as empty texts.
  ClientRiderText bare = {"kx", {nullptr, "g", nullptr, nullptr}, nullptr, "B"};
  client_rider_text_write(buf, sizeof buf, &bare);
  EXPECT_STREQ(buf, "kx||g||\n\nB");
  // The long form must stay below the space: exactly at it gives the short form.
  std::string name(982 - strlen("yz450f(2013)||||\n12\n") - 1, 'n');
  ClientRiderText longer = {"yz450f(2013)", {}, "12", name.c_str()};
  client_rider_text_write(buf, sizeof buf, &longer);
  EXPECT_EQ(strchr(buf, '|') != nullptr, true);
  // One more character no longer fits with the skins. The short form drops them and their bars: 16
  // characters plus the 962 of the name make 978.
  name += "n";
  // Appending may move the string's storage, so the pointer is taken again.
  longer.name = name.c_str();
  client_rider_text_write(buf, sizeof buf, &longer);
  EXPECT_EQ(strchr(buf, '|'), nullptr);
  EXPECT_EQ(strncmp(buf, "yz450f(2013)\n12\nnnn", 19), 0);
  EXPECT_LT(strlen(buf), sizeof buf);
}

TEST(ClientProto, RiderTextIsSplitOnReceipt) {
  struct Case {
    const char* text;
    const char* model;
    // Entries left out of a row are null, which stands for a skin that must be unset. That differs
    // from an empty text.
    const char* skins[4];
    const char* number;
    const char* name;
  } cases[] = {
      {"yz|a|b|c|d\n12\nAnn", "yz", {"a", "b", "c", "d"}, "12", "Ann"},
      {"kx\n7\nSam", "kx", {}, "7", "Sam"},           // short form: skins unset
      {"kx\n12345\nLong", "kx", {}, "123", "Long"},   // number cut to 3
      {"rm|a|b\n1", "rm", {"a", "b"}, "1", nullptr},  // missing fields stay unset
      {"rm|a|b|c|d|e\n1\nX", "rm", {"a", "b", "c", "d|e"}, "1", "X"},
      {"only", "only", {}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ClientRiderText t;
    // The vector holds no terminator, so the splitter has to go by the length it is given, as with
    // text taken from a datagram.
    std::vector<uint8_t> bytes(c.text, c.text + strlen(c.text));
    client_rider_text_read(bytes.data(), (int32_t)bytes.size(), &t);
    // The ASSERT leaves only this lambda, which keeps a null text away from EXPECT_STREQ while the
    // remaining fields are still checked.
    auto same = [&](const char* got, const char* want, const char* field) {
      if (!want) EXPECT_EQ(got, nullptr) << c.text << " " << field;
      else {
        ASSERT_NE(got, nullptr) << c.text << " " << field;
        EXPECT_STREQ(got, want) << c.text << " " << field;
      }
    };
    same(t.model, c.model, "model");
    for (int i = 0; i < 4; i++) same(t.skins[i], c.skins[i], "skin");
    same(t.number, c.number, "number");
    same(t.name, c.name, "name");
  }
}

TEST(ClientProto, PasswordProofIsTheDigestOfPasswordAndNonce) {
  // A null password gives a proof of 0, while an empty one is hashed with the nonce like any other
  // and must give a nonzero value below.
  EXPECT_EQ(client_password_proof(nullptr, 1234), 0);
  auto expected = [](const char* p, int32_t nonce) {
    Rmd160Ctx ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, p, (uint32_t)strlen(p));
    // The nonce is hashed after the password as four bytes, low byte first: 0x11223344 goes in as
    // 44 33 22 11.
    uint8_t n[4] = {(uint8_t)nonce, (uint8_t)(nonce >> 8), (uint8_t)(nonce >> 16), (uint8_t)(nonce >> 24)};
    rmd160_update(&ctx, n, 4);
    rmd160_final(&ctx);
    return std::vector<uint8_t>(ctx.digest, ctx.digest + 4);
  };
  for (const char* p : {"", "secret"}) {
    int32_t proof = client_password_proof(p, 0x11223344);
    EXPECT_NE(proof, 0) << p;
    // On the wire (little-endian) the digest's first four bytes come reversed.
    ClientDatagram d = {};
    d.kind = NET_CLIENT_INFO;
    d.password_proof = proof;
    std::vector<uint8_t> b = build(NET_TO_SERVER, d);
    std::vector<uint8_t> want = expected(p, 0x11223344);
    // The proof holds the digest's first byte in its top eight bits, and the low byte is sent
    // first, so offset 9 carries digest byte 3 and offset 12 carries byte 0.
    EXPECT_EQ(b[9], want[3]);
    EXPECT_EQ(b[10], want[2]);
    EXPECT_EQ(b[11], want[1]);
    EXPECT_EQ(b[12], want[0]);
  }
}

TEST(ClientProto, ServerTextsLoseTheirControlBytes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain text", "plain text"},
      {"bell\a and back\bspace", "bell? and back?space"},
      {"two\nlines\tand a tab", "two\nlines\tand a tab"},
      {"\x1b[1;31mred\x1b[0m", "\x1b[1;31mred\x1b[0m"},
      {"\x1b]0;title\a", "?]0;title?"},
      {"\x1b[2J clear", "?[2J clear"},
      {"cut \x1b[12", "cut ?[12"},
      {"carriage\rreturn", "carriage?return"},
      {"\x7f and high \xc3\xa9", "\x7f and high \xc3\xa9"},
  };
  for (const Case& c : cases) {
    // The cleaning works in place, so each literal is first copied to a writable buffer.
    char text[64];
    snprintf(text, sizeof text, "%s", c.in);
    client_clean_text(text);
    EXPECT_STREQ(text, c.out) << c.in;
  }
  // Rider names and numbers are cleaned as they are split.
  const char info[] = "cr125|g\x1b]x\n4\a2\nNa\x1bme";
  ClientRiderText t;
  client_rider_text_read((const uint8_t*)info, (int32_t)strlen(info), &t);
  EXPECT_STREQ(t.skins[0], "g?]x");
  // The replaced byte still counts as a character, so this number is three long and just within
  // the cut.
  EXPECT_STREQ(t.number, "4?2");
  EXPECT_STREQ(t.name, "Na?me");
}

}  // namespace
