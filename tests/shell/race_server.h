// A race server of the tests' own, on 127.0.0.1 and a free port: it serves
// one client at a time through the whole protocol (accept, client info, the
// track, the rider tables, the race start, time and rider states of its own
// remote riders, reliable messages both ways, new races and leaving) from a
// thread of its own, started by the constructor and stopped by stop() or the
// destructor. Tests script races and read back what the client sent.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

// A UDP socket bound to 127.0.0.1 and the port, or a free one for port 0
// (self gets the address).
int udp_bind_loopback(sockaddr_in* self, int port = 0);

// A rider the server moves: its slot, rider-info text and the frame it sends
// for it every fourth tick (39 bytes, stamped with the server's tick).
struct RaceServerRider {
  int32_t slot;
  std::string info;
  std::vector<uint8_t> frame;
};

// One race of the server.
struct RaceServerRace {
  std::string track;
  uint8_t digest[20] = {};
  int32_t race_length = 0;  // ticks, 0: laps only
  int32_t laps = 3;
  int32_t gate_drop_tick = 1700;
  int32_t place = 0;        // the client's start place (race slot)
  int32_t states_after = 64;  // ticks of time datagrams alone before rider states
  std::string own_info;     // the client's rider-info text in the race start
  std::vector<RaceServerRider> riders;
};

// What the client sent, as the server saw it.
struct RaceServerSeen {
  int32_t connects = 0;
  std::string client_info;      // the last client-info text
  int32_t password_proof = 0;
  int32_t race_number = 0;      // the race the client said it is ready for
  int32_t ready = 0;            // ready datagrams of the current race
  int32_t states = 0;           // state datagrams of the current race
  int32_t client_tick = 0;      // the last state's client tick
  uint8_t frame[39] = {};       // the last state's frame
  std::vector<std::pair<int32_t, std::string>> reliable;  // delivered: inner kind, payload
  int32_t acks = 0;             // acknowledgments of the server's messages
  int32_t client_acks = 0;      // every acknowledgment datagram the client sent
  int32_t disconnects = 0;
  double last_datagram = 0;     // race_server_now() of the last datagram from the client
};

// Seconds on the server's clock (monotonic).
double race_server_now(void);

struct RaceServer {
  // On the port, or a free one for 0 (a server started again where the
  // last one stopped).
  explicit RaceServer(int32_t client_slot = 3, int port = 0);
  ~RaceServer();
  int port() const { return ntohs(self.sin_port); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
  void stop();

  // The race the next handshake (or new_race) announces; the first one is
  // race number 1.
  void set_race(const RaceServerRace& race);
  // Announces the next race (number + 1) and serves it once the client
  // answers with its restart.
  void new_race(const RaceServerRace& race);
  // The start place sent from now on.
  void set_place(int32_t place);
  // Queues a reliable message (sent until acknowledged, in order).
  void send_reliable(int32_t inner_kind, const std::string& payload);
  // Sends bytes to the client as they are (hostile datagrams).
  void send_raw(const std::vector<uint8_t>& bytes);
  // A muted server goes on reading what the client sends but answers
  // nothing (a server that hangs, or a way to it that is cut).
  void set_muted(bool muted);
  // The server's tick in the running race, 0 before it runs.
  int32_t tick();
  int32_t race_number();

  RaceServerSeen seen();
  // Waits up to `seconds` for the test on what was seen; true when it held.
  bool wait_for(const std::function<bool(const RaceServerSeen&)>& test, double seconds);

 private:
  enum Phase { IDLE, ACCEPTED, TRACK, RIDERS, START, RUNNING, NEW_RACE };
  struct Outgoing {
    int32_t sequence;
    std::vector<uint8_t> datagram;
  };
  int fd = -1;
  sockaddr_in self = {};
  sockaddr_in peer = {};
  bool have_peer = false;
  bool muted = false;
  int32_t slot;
  int32_t nonce = 0x1234567;
  std::mutex lock;
  std::thread worker;
  bool quit = false;
  Phase phase = IDLE;
  RaceServerRace race;
  RaceServerRace next_race;
  int32_t number = 1;
  double phase_time = 0;    // seconds of the last handshake send
  double race_start = 0;    // seconds when the race began to run
  int32_t server_tick = 0;
  int32_t sent_tick = 0;    // last tick whose states went out
  int32_t next_out = 0, next_in = 0;
  std::vector<Outgoing> outgoing;
  double resend_time = 0;
  struct Early {
    int32_t sequence;
    int32_t inner_kind;
    std::string payload;
  };
  std::vector<Early> early;  // reliable messages ahead of their turn
  RaceServerSeen observed;

  void run();
  // A new connection (the client's goodbye, or a connect from another
  // socket): its handshake and reliable numbers start again.
  void forget_client();
  void handle(const uint8_t* data, int32_t n, const sockaddr_in& from, double now);
  void step(double now);
  void send(const std::vector<uint8_t>& bytes);
  void send_track();
  void send_riders(int32_t above);
  void send_start();
};
