// The tests' loopback race server. It reads and writes its datagrams through
// the client's codec and kind table; the bytes of each kind are held fixed by
// the codec's own test.
#include "race_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "shell/client_proto.h"

namespace {

double seconds_now(void) {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A datagram to the client: its kind and fields as the codec writes them.
std::vector<uint8_t> to_client(const ClientDatagram& d) {
  // The vector starts at 4096 bytes as room for the codec and is then cut to the length it
  // returns. A length of 0 gives an empty vector, which send() drops.
  std::vector<uint8_t> b(4096);
  b.resize((size_t)client_datagram_write(NET_TO_CLIENT, &d, b.data(), (int32_t)b.size()));
  return b;
}

ClientDatagram of_kind(int32_t kind) {
  ClientDatagram d = {};
  d.kind = kind;
  return d;
}

// Only the pointer into `text` is stored, so the string must stay alive and unchanged until
// to_client() has encoded the datagram.
ClientDatagram with_text(ClientDatagram d, const std::string& text) {
  d.text = (const uint8_t*)text.data();
  d.text_length = (int32_t)text.size();
  return d;
}

}  // namespace

double race_server_now(void) { return seconds_now(); }

int udp_bind_loopback(sockaddr_in* self, int port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  *self = {};
  self->sin_family = AF_INET;
  self->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  self->sin_port = htons((uint16_t)port);
  bind(fd, (sockaddr*)self, sizeof *self);
  socklen_t n = sizeof *self;
  // Reads the bound address back, because with port 0 the kernel picks the port and `self` would
  // otherwise still say 0.
  getsockname(fd, (sockaddr*)self, &n);
  return fd;
}

RaceServer::RaceServer(int32_t client_slot, int port) : slot(client_slot) {
  // The socket must exist before the thread starts, since run() polls `fd` at once.
  fd = udp_bind_loopback(&self, port);
  worker = std::thread([this] { run(); });
}

RaceServer::~RaceServer() { stop(); }

void RaceServer::stop() {
  {
    // The lock is released before the join: the worker needs it to see `quit`, and joining with it
    // held would deadlock.
    std::lock_guard<std::mutex> g(lock);
    quit = true;
  }
  if (worker.joinable()) worker.join();
  // Closed only after the worker has ended, as it uses the descriptor without checking it. Setting
  // it to -1 lets the destructor call stop() again after an explicit stop.
  if (fd >= 0) close(fd);
  fd = -1;
}

void RaceServer::set_race(const RaceServerRace& r) {
  std::lock_guard<std::mutex> g(lock);
  race = r;
}

void RaceServer::new_race(const RaceServerRace& r) {
  std::lock_guard<std::mutex> g(lock);
  // Kept aside until the client's restart arrives; `race` stays the old one until then, though
  // `number` already counts the new one.
  next_race = r;
  number++;
  phase = NEW_RACE;
  // Zero makes the next step() treat the send as due at once instead of waiting out the second.
  phase_time = 0;
}

void RaceServer::set_place(int32_t place) {
  std::lock_guard<std::mutex> g(lock);
  race.place = place;
  phase_time = 0;
}

void RaceServer::send_reliable(int32_t inner_kind, const std::string& payload) {
  std::lock_guard<std::mutex> g(lock);
  Outgoing m;
  m.sequence = next_out++;
  ClientDatagram d = with_text(of_kind(NET_RELIABLE), payload);
  d.sequence = m.sequence;
  // Encoded once here, so each resend carries the same bytes and sequence number.
  d.inner_kind = inner_kind;
  m.datagram = to_client(d);
  // Only a message that becomes the head of the queue goes out at once; behind others, it must not
  // shorten the wait of the one in flight.
  if (outgoing.empty()) resend_time = 0;
  outgoing.push_back(m);
}

void RaceServer::send_raw(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> g(lock);
  send(bytes);
}

void RaceServer::set_muted(bool m) {
  std::lock_guard<std::mutex> g(lock);
  muted = m;
}

void RaceServer::forget_client() {
  phase = IDLE;
  next_out = next_in = 0;
  outgoing.clear();
  early.clear();
}

int32_t RaceServer::tick() {
  std::lock_guard<std::mutex> g(lock);
  // `server_tick` keeps its last value after a race, so the phase decides whether it counts.
  return phase == RUNNING ? server_tick : 0;
}

int32_t RaceServer::race_number() {
  std::lock_guard<std::mutex> g(lock);
  return number;
}

RaceServerSeen RaceServer::seen() {
  std::lock_guard<std::mutex> g(lock);
  return observed;
}

bool RaceServer::wait_for(const std::function<bool(const RaceServerSeen&)>& test, double seconds) {
  double end = seconds_now() + seconds;
  // seen() returns a copy and releases the lock, so the test runs unlocked and may call the
  // server's public methods. The check after the loop catches what arrived during the last sleep,
  // and gives one check even for 0 seconds.
  while (seconds_now() < end) {
    if (test(seen())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return test(seen());
}

// Like the other private helpers, this expects the caller to hold `lock`, which is not recursive;
// a public locking method called from here would deadlock. While muted, datagrams are dropped but
// phases and timers still move on.
void RaceServer::send(const std::vector<uint8_t>& bytes) {
  if (!have_peer || muted || bytes.empty()) return;
  sendto(fd, bytes.data(), bytes.size(), 0, (const sockaddr*)&peer, sizeof peer);
}

void RaceServer::send_track() {
  ClientDatagram d = with_text(of_kind(NET_TRACK), race.track);
  d.race_number = number;
  d.race_length = race.race_length;
  d.laps = race.laps;
  d.gate_drop_tick = race.gate_drop_tick;
  memcpy(d.digest, race.digest, sizeof d.digest);
  send(to_client(d));
}

void RaceServer::send_riders(int32_t above) {
  for (const RaceServerRider& r : race.riders) {
    if (r.slot <= above) continue;
    ClientDatagram d = with_text(of_kind(NET_RIDER_INFO), r.info);
    d.race_number = number;
    d.slot = r.slot;
    send(to_client(d));
  }
}

void RaceServer::send_start() {
  // Both choices are members, so the text pointer refers to a string that outlives the encoding
  // below.
  ClientDatagram d = with_text(of_kind(NET_RACE_START), race.own_info.empty() ? observed.client_info : race.own_info);
  d.race_number = number;
  d.slot = race.place;
  send(to_client(d));
}

void RaceServer::handle(const uint8_t* data, int32_t n, const sockaddr_in& from, double now) {
  if (n < 1) return;
  observed.last_datagram = now;
  ClientDatagram d;
  if (!client_datagram_read(NET_TO_SERVER, data, n, &d)) return;
  if (d.kind == NET_CONNECT) {
    // The port alone tells clients apart. A repeated connect from the same port keeps the
    // handshake where it is and just gets another accept.
    if (have_peer && from.sin_port != peer.sin_port) forget_client();
    peer = from;
    have_peer = true;
    observed.connects++;
    ClientDatagram accept = of_kind(NET_ACCEPT);
    accept.client_slot = slot;
    accept.nonce = nonce;
    accept.protocol = CLIENT_SERVER_PROTOCOL;
    send(to_client(accept));
    if (phase == IDLE) phase = ACCEPTED;
    return;
  }
  if (!have_peer || from.sin_port != peer.sin_port) return;
  if (d.client_slot != slot || d.nonce != nonce) return;
  switch (d.kind) {
    case NET_CLIENT_INFO:
      observed.password_proof = d.password_proof;
      observed.client_info.assign((const char*)d.text, (size_t)d.text_length);
      if (phase == ACCEPTED) {
        phase = TRACK;
        phase_time = 0;
      }
      break;
    case NET_TRACK_ACK:
      if (phase == TRACK && d.race_number == number) {
        // The riders go out right away, and `phase_time = now` puts step()'s repeat a second
        // later. With no riders there is no acknowledgment to wait for, so the start follows
        // directly.
        phase = RIDERS;
        phase_time = now;
        send_riders(-1);
        if (race.riders.empty()) phase = START, phase_time = 0;
      }
      break;
    case NET_BIKE_ACK:
      if (d.race_number != number) return;
      // Only the last rider's acknowledgment moves on: with slots 1, 2 and 5 in that order, the
      // one for 5 does.
      if (phase == RIDERS && !race.riders.empty() && d.slot == race.riders.back().slot) {
        phase = START;
        phase_time = 0;
      }
      break;
    case NET_READY:
      if (d.race_number != number) return;
      observed.ready++;
      observed.race_number = number;
      // Repeated ready datagrams are counted but do not restart the clock of a running race.
      if (phase == START) {
        phase = RUNNING;
        race_start = now;
        server_tick = 1;
        sent_tick = 0;
        observed.states = 0;
      }
      break;
    case NET_STATE:
      if (d.race_number != number) return;
      observed.states++;
      observed.client_tick = d.client_tick;
      memcpy(observed.frame, d.frame, sizeof observed.frame);
      break;
    case NET_RESTART:
      if (phase == NEW_RACE && d.race_number == number) {
        race = next_race;
        phase = TRACK;
        phase_time = 0;
      }
      break;
    case NET_DISCONNECT:
      observed.disconnects++;
      // Answered before `have_peer` is cleared, since send() drops everything without a peer.
      send(to_client(of_kind(NET_DISCONNECT)));
      have_peer = false;
      forget_client();
      break;
    case NET_RELIABLE: {
      // Acknowledged before the duplicate check, because a repeat can mean that the earlier
      // acknowledgment was lost.
      ClientDatagram ack = of_kind(NET_ACK);
      ack.sequence = d.sequence;
      send(to_client(ack));
      if (d.sequence < next_in) return;
      early.push_back({d.sequence, d.inner_kind, std::string((const char*)d.text, (size_t)d.text_length)});
      // Deliver whatever is now in turn.
      for (bool more = true; more;) {
        more = false;
        // The scan starts over after each delivery, as the next in turn may sit anywhere. If 1
        // arrives before 0, it waits; when 0 comes, both are delivered and `next_in` becomes 2. A
        // second copy of a waiting message never matches again.
        for (size_t i = 0; i < early.size(); i++) {
          if (early[i].sequence != next_in) continue;
          observed.reliable.emplace_back(early[i].inner_kind, early[i].payload);
          next_in++;
          early.erase(early.begin() + (long)i);
          more = true;
          break;
        }
      }
      break;
    }
    case NET_ACK:
      observed.client_acks++;
      // Only the head of the queue is ever in flight, so a late or repeated acknowledgment removes
      // nothing. Clearing `resend_time` lets the next message leave in the coming step().
      if (!outgoing.empty() && d.sequence == outgoing.front().sequence) {
        outgoing.erase(outgoing.begin());
        observed.acks++;
        resend_time = 0;
      }
      break;
    default: break;
  }
}

// Handshake datagrams once a second, the race's time and states at 32 a second.
void RaceServer::step(double now) {
  if (!have_peer) return;
  const bool due = now - phase_time >= 1.0;
  switch (phase) {
    case TRACK:
      if (due) send_track(), phase_time = now;
      break;
    case RIDERS:
      if (due) send_riders(-1), phase_time = now;
      break;
    case START:
      if (due) send_start(), phase_time = now;
      break;
    case NEW_RACE:
      if (due) {
        ClientDatagram d = of_kind(NET_NEW_RACE);
        d.race_number = number;
        send(to_client(d));
        phase_time = now;
      }
      break;
    case RUNNING: {
      // Derived from elapsed time, so a late pass skips ticks rather than falling behind: 0.5 s
      // into the race gives 1 + 64 = 65.
      server_tick = 1 + (int32_t)((now - race_start) * 128.0);
      // At 128 ticks a second, a gap of 4 gives the 32 sends a second.
      if (server_tick - sent_tick < 4) break;
      sent_tick = server_tick;
      ClientDatagram d = of_kind(server_tick < race.states_after ? NET_TIME : NET_STATE);
      d.race_number = number;
      d.server_tick = server_tick;
      d.client_tick = observed.client_tick;
      if (d.kind == NET_STATE) {
        for (const RaceServerRider& r : race.riders) {
          if (d.entry_count == CLIENT_STATE_ENTRIES_MAX) break;
          ClientStateEntry& e = d.entries[d.entry_count++];
          e.slot = r.slot;
          e.ping = 2;
          e.tick = server_tick;
          if (!r.frame.empty())
            memcpy(e.frame, r.frame.data(), r.frame.size() < sizeof e.frame ? r.frame.size() : sizeof e.frame);
        }
      }
      send(to_client(d));
      break;
    }
    default: break;
  }
  // Runs in every phase once there is a peer, and repeats the head each half second until it is
  // acknowledged.
  if (!outgoing.empty() && now >= resend_time) {
    send(outgoing.front().datagram);
    resend_time = now + 0.5;
  }
}

void RaceServer::run(void) {
  uint8_t buffer[2048];
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock);
      if (quit) return;
    }
    pollfd p = {fd, POLLIN, 0};
    // Waits without the lock so that the tests' calls can get in. The 2 ms limit keeps step() and
    // the `quit` check going when nothing arrives.
    poll(&p, 1, 2);
    std::lock_guard<std::mutex> g(lock);
    double now = seconds_now();
    for (;;) {
      sockaddr_in from = {};
      socklen_t len = sizeof from;
      // Drains all that is queued; MSG_DONTWAIT makes the call fail instead of blocking once the
      // socket is empty, which ends the loop.
      ssize_t got = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, (sockaddr*)&from, &len);
      if (got < 0) break;
      handle(buffer, (int32_t)got, from, now);
    }
    // After the drain, so that phases changed by handle() are acted on in the same pass.
    step(now);
  }
}
