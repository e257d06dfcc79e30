// UDP sockets on the loopback address only.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/sock.h"

namespace {

sockaddr_in addr_in(const SockAddr& a) {
  sockaddr_in in;
  memcpy(&in, a.area, sizeof in);
  return in;
}

std::string addr_text(const SockAddr& a) {
  sockaddr_in in = addr_in(a);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(in.sin_port));
}

// A label longer than DNS allows: the lookup fails on this machine without
// asking any name server.
const std::string kBadHost = std::string(70, 'q') + ".test";

// Waits (bounded) until the socket has a datagram or an error to report.
bool wait_readable(int s) {
  pollfd p = {s, POLLIN, 0};
  return poll(&p, 1, 5000) == 1;
}

// Binds s to an ephemeral loopback port and returns the port.
int bind_loopback(int s) {
  sockaddr_in in = {};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) return -1;
  socklen_t len = sizeof in;
  getsockname(s, reinterpret_cast<sockaddr*>(&in), &len);
  return ntohs(in.sin_port);
}

}  // namespace

TEST(SockResolve, NamesAndPorts) {
  struct Case {
    std::string name;
    int result;
    const char* address;  // when result is 1
    int port;             // the port stored, filled even when the lookup fails
    const char* error;
  } cases[] = {
      {"localhost", 1, "127.0.0.1", 19800, nullptr},
      {"127.0.0.1", 1, "127.0.0.1", 19800, nullptr},
      {"127.0.0.1:19800", 1, "127.0.0.1", 19800, nullptr},
      {"127.0.0.1:7000", 1, "127.0.0.1", 7000, nullptr},
      {"localhost:1", 1, "127.0.0.1", 1, nullptr},
      {"127.0.0.1:65535", 1, "127.0.0.1", 65535, nullptr},
      {"127.0.0.1:7000x", 1, "127.0.0.1", 7000, nullptr},  // read as "%d" reads it
      // Ports that do not fit are refused, never wrapped onto another port.
      {"127.0.0.1:0", 0, nullptr, 0, "WSAEINVAL"},
      {"127.0.0.1:65536", 0, nullptr, 0, "WSAEINVAL"},
      {"127.0.0.1:85336", 0, nullptr, 0, "WSAEINVAL"},
      {"127.0.0.1:-1", 0, nullptr, 0, "WSAEINVAL"},
      {"127.0.0.1:99999999999999999999", 0, nullptr, 0, "WSAEINVAL"},
      // Unknown hosts leave no error name; no number after the colon keeps the
      // default port and looks up the whole text.
      {kBadHost, 0, nullptr, 19800, nullptr},
      {kBadHost + ":7000", 0, nullptr, 7000, nullptr},
      {kBadHost + ":abc", 0, nullptr, 19800, nullptr},
      {"", 0, nullptr, 19800, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sock_set_error(ECONNRESET);  // cleared by the call
    SockAddr a;
    memset(&a, 0xAB, sizeof a);
    ASSERT_EQ(sock_resolve(&a, c.name.c_str(), 19800), c.result);
    if (c.error) {
      ASSERT_NE(sock_last_error, nullptr);
      EXPECT_STREQ(sock_last_error, c.error);
    } else {
      EXPECT_EQ(sock_last_error, nullptr);
    }
    EXPECT_EQ(a.length, 16);
    sockaddr_in in = addr_in(a);
    EXPECT_EQ(ntohs(in.sin_port), c.port);
    if (c.result) {
      EXPECT_EQ(in.sin_family, AF_INET);
      EXPECT_EQ(addr_text(a), std::string(c.address) + ":" + std::to_string(c.port));
    }
    for (size_t i = 8; i < sizeof a.area; i++) EXPECT_EQ(a.area[i], 0) << "byte " << i;
  }
}

TEST(SockUdp, TwoSocketsExchangeDatagrams) {
  int a = sock_open_udp();
  int b = sock_open_udp();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  int port = bind_loopback(b);
  ASSERT_GT(port, 0);

  SockAddr to_b;
  ASSERT_EQ(sock_resolve(&to_b, ("127.0.0.1:" + std::to_string(port)).c_str(), 19800), 1);

  // Nothing waiting yet: the non-blocking receive returns at once, no error.
  char buf[64];
  SockAddr from;
  EXPECT_EQ(sock_recvfrom(b, buf, sizeof buf, &from), -1);
  EXPECT_EQ(sock_last_error, nullptr);

  EXPECT_EQ(sock_sendto(a, "ping", 4, &to_b), 4);
  EXPECT_EQ(sock_sendto(a, "second", 6, &to_b), 6);
  ASSERT_TRUE(wait_readable(b));
  memset(&from, 0, sizeof from);
  ASSERT_EQ(sock_recvfrom(b, buf, sizeof buf, &from), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  EXPECT_EQ(from.length, 16);
  EXPECT_EQ(addr_in(from).sin_family, AF_INET);
  EXPECT_EQ(addr_text(from).rfind("127.0.0.1:", 0), 0u);
  // One datagram per call.
  ASSERT_EQ(sock_recvfrom(b, buf, sizeof buf, &from), 6);
  EXPECT_EQ(std::string(buf, 6), "second");
  EXPECT_EQ(sock_recvfrom(b, buf, sizeof buf, &from), -1);
  EXPECT_EQ(sock_last_error, nullptr);

  // The reply goes back to the sender's address as received.
  EXPECT_EQ(sock_sendto(b, "pong", 4, &from), 4);
  ASSERT_TRUE(wait_readable(a));
  SockAddr from_b;
  ASSERT_EQ(sock_recvfrom(a, buf, sizeof buf, &from_b), 4);
  EXPECT_EQ(std::string(buf, 4), "pong");
  EXPECT_EQ(addr_text(from_b), "127.0.0.1:" + std::to_string(port));

  // An empty datagram is a datagram, not "nothing waiting".
  EXPECT_EQ(sock_sendto(a, "", 0, &to_b), 0);
  ASSERT_TRUE(wait_readable(b));
  EXPECT_EQ(sock_recvfrom(b, buf, sizeof buf, &from), 0);
  EXPECT_EQ(sock_last_error, nullptr);

  EXPECT_EQ(sock_close(a), 0);
  EXPECT_EQ(sock_close(b), 0);
  sock_cleanup();
}

TEST(SockUdp, LongDatagramIsAnErrorNotACutMessage) {
  int a = sock_open_udp();
  int b = sock_open_udp();
  int port = bind_loopback(b);
  ASSERT_GT(port, 0);
  SockAddr to_b;
  ASSERT_EQ(sock_resolve(&to_b, ("127.0.0.1:" + std::to_string(port)).c_str(), 19800), 1);
  char big[100];
  memset(big, 'x', sizeof big);
  ASSERT_EQ(sock_sendto(a, big, sizeof big, &to_b), 100);
  ASSERT_EQ(sock_sendto(a, "ok", 2, &to_b), 2);
  ASSERT_TRUE(wait_readable(b));
  char buf[10];
  SockAddr from;
  EXPECT_EQ(sock_recvfrom(b, buf, sizeof buf, &from), -1);
  ASSERT_NE(sock_last_error, nullptr);
  EXPECT_STREQ(sock_last_error, "WSAEMSGSIZE");
  // The long one is gone; the next arrives whole.
  ASSERT_TRUE(wait_readable(b));
  EXPECT_EQ(sock_recvfrom(b, buf, sizeof buf, &from), 2);
  EXPECT_EQ(sock_last_error, nullptr);
  sock_close(a);
  sock_close(b);
}

TEST(SockUdp, RefusedPortIsReported) {
  // A port that was free a moment ago and is closed again.
  int probe = socket(AF_INET, SOCK_DGRAM, 0);
  int port = bind_loopback(probe);
  ASSERT_GT(port, 0);
  close(probe);

  int a = sock_open_udp();
  ASSERT_GE(a, 0);
  SockAddr to;
  ASSERT_EQ(sock_resolve(&to, ("127.0.0.1:" + std::to_string(port)).c_str(), 19800), 1);
  ASSERT_EQ(sock_sendto(a, "hello", 5, &to), 5);
  pollfd p = {a, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  char buf[16];
  SockAddr from;
  EXPECT_EQ(sock_recvfrom(a, buf, sizeof buf, &from), -1);
  ASSERT_NE(sock_last_error, nullptr);
  EXPECT_STREQ(sock_last_error, "WSAECONNREFUSED");
  // Reported once; then the socket is quiet and usable again.
  EXPECT_EQ(sock_recvfrom(a, buf, sizeof buf, &from), -1);
  EXPECT_EQ(sock_last_error, nullptr);
  int b = sock_open_udp();
  int port_b = bind_loopback(b);
  SockAddr to_b;
  ASSERT_EQ(sock_resolve(&to_b, ("127.0.0.1:" + std::to_string(port_b)).c_str(), 19800), 1);
  EXPECT_EQ(sock_sendto(a, "again", 5, &to_b), 5);
  ASSERT_TRUE(wait_readable(b));
  EXPECT_EQ(sock_recvfrom(b, buf, sizeof buf, &from), 5);
  sock_close(a);
  sock_close(b);
}

TEST(SockUdp, ClosedSocketFailsWithItsName) {
  int a = sock_open_udp();
  ASSERT_GE(a, 0);
  ASSERT_EQ(sock_close(a), 0);
  char buf[4];
  SockAddr from;
  EXPECT_EQ(sock_recvfrom(a, buf, sizeof buf, &from), -1);
  ASSERT_NE(sock_last_error, nullptr);
  EXPECT_STREQ(sock_last_error, "WSAEBADF");
  EXPECT_EQ(sock_close(a), -1);
}

TEST(SockError, Names) {
  struct Case {
    int system_error;
    const char* name;  // null: no error
  } cases[] = {
      {EAGAIN, nullptr},
      {EWOULDBLOCK, nullptr},
      {EINTR, nullptr},
      {ECONNREFUSED, "WSAECONNREFUSED"},
      {ECONNRESET, "WSAECONNRESET"},
      {EMSGSIZE, "WSAEMSGSIZE"},
      {ENETUNREACH, "WSAENETUNREACH"},
      {EHOSTUNREACH, "WSAEHOSTUNREACH"},
      {EADDRINUSE, "WSAEADDRINUSE"},
      {EACCES, "WSAEACCES"},
      {EINVAL, "WSAEINVAL"},
      {ENOMEM, "WSA_NOT_ENOUGH_MEMORY"},
      {EREMOTE, "WSAEREMOTE"},
      // No name: the code in decimal.
      {EIO, "5"},
      {4242, "4242"},
      {-3, "-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system_error);
    sock_set_error(c.system_error);
    if (c.name) {
      ASSERT_NE(sock_last_error, nullptr);
      EXPECT_STREQ(sock_last_error, c.name);
    } else {
      EXPECT_EQ(sock_last_error, nullptr);
    }
  }
  errno = ENOTSOCK;
  sock_error_name();
  EXPECT_STREQ(sock_last_error, "WSAENOTSOCK");
}
