// The tests' loopback race server. Its datagrams are laid out here byte by
// byte, not through the client's own writer, so a layout fault on either side
// shows.
#include "race_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

double seconds_now(void) {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void put32(std::vector<uint8_t>& b, int32_t v) {
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, int32_t v) {
  b.push_back((uint8_t)(v & 255));
  b.push_back((uint8_t)((v >> 8) & 255));
}
void put_text(std::vector<uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
int32_t get32(const uint8_t* p) {
  return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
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
  getsockname(fd, (sockaddr*)self, &n);
  return fd;
}

RaceServer::RaceServer(int32_t client_slot, int port) : slot(client_slot) {
  fd = udp_bind_loopback(&self, port);
  worker = std::thread([this] { run(); });
}

RaceServer::~RaceServer() { stop(); }

void RaceServer::stop() {
  {
    std::lock_guard<std::mutex> g(lock);
    quit = true;
  }
  if (worker.joinable()) worker.join();
  if (fd >= 0) close(fd);
  fd = -1;
}

void RaceServer::set_race(const RaceServerRace& r) {
  std::lock_guard<std::mutex> g(lock);
  race = r;
}

void RaceServer::new_race(const RaceServerRace& r) {
  std::lock_guard<std::mutex> g(lock);
  next_race = r;
  number++;
  phase = NEW_RACE;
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
  m.datagram.push_back(17);
  put32(m.datagram, m.sequence);
  m.datagram.push_back((uint8_t)inner_kind);
  put_text(m.datagram, payload);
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
  while (seconds_now() < end) {
    if (test(seen())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return test(seen());
}

void RaceServer::send(const std::vector<uint8_t>& bytes) {
  if (!have_peer || muted) return;
  sendto(fd, bytes.data(), bytes.size(), 0, (const sockaddr*)&peer, sizeof peer);
}

void RaceServer::send_track() {
  std::vector<uint8_t> b{4};
  put32(b, number);
  put32(b, race.race_length);
  put32(b, race.laps);
  put32(b, race.gate_drop_tick);
  b.insert(b.end(), race.digest, race.digest + 20);
  put_text(b, race.track);
  send(b);
}

void RaceServer::send_riders(int32_t above) {
  for (const RaceServerRider& r : race.riders) {
    if (r.slot <= above) continue;
    std::vector<uint8_t> b{6};
    put32(b, number);
    put32(b, r.slot);
    put_text(b, r.info);
    send(b);
  }
}

void RaceServer::send_start() {
  std::vector<uint8_t> b{8};
  put32(b, number);
  put32(b, race.place);
  put_text(b, race.own_info.empty() ? observed.client_info : race.own_info);
  send(b);
}

void RaceServer::handle(const uint8_t* d, int32_t n, const sockaddr_in& from, double now) {
  if (n < 1) return;
  observed.last_datagram = now;
  const int kind = d[0];
  if (kind == 0) {
    if (n != 13) return;
    if (have_peer && from.sin_port != peer.sin_port) forget_client();
    peer = from;
    have_peer = true;
    observed.connects++;
    std::vector<uint8_t> b{2};
    put32(b, slot);
    put32(b, nonce);
    put32(b, 6);
    send(b);
    if (phase == IDLE) phase = ACCEPTED;
    return;
  }
  if (!have_peer || from.sin_port != peer.sin_port || n < 9) return;
  if (get32(d + 1) != slot || get32(d + 5) != nonce) return;
  const int32_t race_field = n >= 13 ? get32(d + 9) : 0;
  switch (kind) {
    case 3:
      if (n < 41) return;
      observed.password_proof = get32(d + 9);
      observed.client_info.assign((const char*)d + 41, (size_t)(n - 41));
      if (phase == ACCEPTED) {
        phase = TRACK;
        phase_time = 0;
      }
      break;
    case 5:
      if (phase == TRACK && race_field == number) {
        phase = RIDERS;
        phase_time = now;
        send_riders(-1);
        if (race.riders.empty()) phase = START, phase_time = 0;
      }
      break;
    case 7:
      if (n < 17 || race_field != number) return;
      if (phase == RIDERS) {
        int32_t highest = get32(d + 13);
        if (!race.riders.empty() && highest == race.riders.back().slot) {
          phase = START;
          phase_time = 0;
        }
      }
      break;
    case 9:
      if (race_field != number) return;
      observed.ready++;
      observed.race_number = number;
      if (phase == START) {
        phase = RUNNING;
        race_start = now;
        server_tick = 1;
        sent_tick = 0;
        observed.states = 0;
      }
      break;
    case 11:
      if (n != 60 || race_field != number) return;
      observed.states++;
      observed.client_tick = get32(d + 17);
      memcpy(observed.frame, d + 21, 39);
      break;
    case 14:
      if (phase == NEW_RACE && race_field == number) {
        race = next_race;
        phase = TRACK;
        phase_time = 0;
      }
      break;
    case 15: {
      observed.disconnects++;
      std::vector<uint8_t> b{15};
      send(b);
      have_peer = false;
      forget_client();
      break;
    }
    case 17: {
      if (n < 14) return;
      int32_t seq = get32(d + 9);
      std::vector<uint8_t> ack{18};
      put32(ack, seq);
      send(ack);
      if (seq < next_in) return;
      early.push_back(std::vector<uint8_t>(d, d + n));
      // Deliver whatever is now in turn.
      for (bool more = true; more;) {
        more = false;
        for (size_t i = 0; i < early.size(); i++) {
          if (get32(early[i].data() + 9) != next_in) continue;
          observed.reliable.emplace_back(early[i][13], std::string((const char*)early[i].data() + 14, early[i].size() - 14));
          next_in++;
          early.erase(early.begin() + (long)i);
          more = true;
          break;
        }
      }
      break;
    }
    case 18:
      if (n < 13) return;
      observed.client_acks++;
      if (!outgoing.empty() && get32(d + 9) == outgoing.front().sequence) {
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
        std::vector<uint8_t> b{14};
        put32(b, number);
        send(b);
        phase_time = now;
      }
      break;
    case RUNNING: {
      server_tick = 1 + (int32_t)((now - race_start) * 128.0);
      if (server_tick - sent_tick < 4) break;
      sent_tick = server_tick;
      if (server_tick < race.states_after) {
        std::vector<uint8_t> t{10};
        put32(t, number);
        put32(t, server_tick);
        put32(t, observed.client_tick);
        send(t);
        break;
      }
      std::vector<uint8_t> b{11};
      put32(b, number);
      put32(b, server_tick);
      put32(b, observed.client_tick);
      put32(b, (int32_t)race.riders.size());
      for (const RaceServerRider& r : race.riders) {
        put16(b, r.slot);
        put16(b, 2);
        put32(b, server_tick);
        std::vector<uint8_t> f = r.frame;
        f.resize(39);
        b.insert(b.end(), f.begin(), f.end());
      }
      send(b);
      break;
    }
    default: break;
  }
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
    poll(&p, 1, 2);
    std::lock_guard<std::mutex> g(lock);
    double now = seconds_now();
    for (;;) {
      sockaddr_in from = {};
      socklen_t len = sizeof from;
      ssize_t got = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, (sockaddr*)&from, &len);
      if (got < 0) break;
      handle(buffer, (int32_t)got, from, now);
    }
    step(now);
  }
}
