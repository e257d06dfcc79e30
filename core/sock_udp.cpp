// Non-blocking IPv4 UDP sockets on POSIX: name resolution with getaddrinfo,
// one datagram per send and receive.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/sock.h"

static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr_in) <= sizeof(SockAddr::area));

namespace {

// Reads the port after a colon as "%d" would: leading blanks, a sign, digits.
// Returns 0 when no number is there; a number too large for a long reads as
// LONG_MIN or LONG_MAX, which the caller refuses with every other bad port.
int sock_read_port(const char* text, long* port) {
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (end == text) return 0;
  *port = value;
  return 1;
}

// With IP_RECVERR set, an ICMP error (a port nobody listens on) also waits on
// the socket's error queue, where it would hold receive memory until read.
void sock_drain_error_queue(int socket) {
  unsigned char data[64];
  unsigned char control[512];
  for (int i = 0; i < 64; i++) {
    iovec io = {data, sizeof data};
    msghdr msg = {};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (recvmsg(socket, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) break;
  }
}

// Names the error of a failed call, then clears what the system queued for it.
void sock_fail(int socket) {
  int error = errno;
  sock_set_error(error);
  if (error != EAGAIN && error != EINTR) sock_drain_error_queue(socket);
}

}  // namespace

int sock_resolve(SockAddr* address, const char* name, int default_port) {
  sock_last_error = nullptr;
  memset(address, 0, sizeof *address);
  address->length = sizeof(sockaddr_in);

  char* copy = nullptr;
  const char* host = name;
  long port = default_port;
  if (const char* colon = strrchr(name, ':')) {
    long number = 0;
    if (sock_read_port(colon + 1, &number)) {
      // A port that does not fit 16 bits is refused rather than wrapped onto
      // some other port.
      if (number < 1 || number > 65535) {
        sock_last_error = "WSAEINVAL";
        return 0;
      }
      copy = strdup(name);
      if (!copy) return 0;
      copy[colon - name] = 0;
      host = copy;
      port = number;
    }
  }

  sockaddr_in in = {};
  in.sin_family = AF_INET;
  in.sin_port = htons(static_cast<uint16_t>(port & 0xffff));
  memcpy(address->area, &in, sizeof in);

  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  int failed = getaddrinfo(host, nullptr, &hints, &found);
  free(copy);
  if (failed || !found) {
    if (found) freeaddrinfo(found);
    return 0;
  }
  in.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  memcpy(address->area, &in, sizeof in);
  freeaddrinfo(found);
  return 1;
}

int sock_open_udp(void) {
  sock_last_error = nullptr;
  // Close-on-exec: the game starts other programs (the desktop's file opener).
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    sock_error_name();
    return -1;
  }
  int flags = fcntl(s, F_GETFL);
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
    sock_error_name();
    close(s);
    return -1;
  }
  // Report a datagram refused by the peer's machine on the next call, as the
  // client expects from an unconnected socket; without this Linux keeps quiet.
  int on = 1;
  setsockopt(s, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  return s;
}

int sock_sendto(int socket, const void* data, int length, const SockAddr* address) {
  sock_last_error = nullptr;
  if (length < 0 || address->length < 0 || address->length > static_cast<int32_t>(sizeof address->area)) {
    sock_set_error(EINVAL);
    return -1;
  }
  ssize_t sent = sendto(socket, data, static_cast<size_t>(length), 0,
                        reinterpret_cast<const sockaddr*>(address->area),
                        static_cast<socklen_t>(address->length));
  if (sent < 0) {
    sock_fail(socket);
    return -1;
  }
  return static_cast<int>(sent);
}

int sock_recvfrom(int socket, void* buffer, int size, SockAddr* address) {
  sock_last_error = nullptr;
  if (size < 0) {
    sock_set_error(EINVAL);
    return -1;
  }
  socklen_t from_length = sizeof(sockaddr_in);
  // MSG_TRUNC gives the datagram's real length: a longer datagram than the
  // buffer is an error, never a silently cut message.
  ssize_t got = recvfrom(socket, buffer, static_cast<size_t>(size), MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(address->area), &from_length);
  if (got < 0) {
    sock_fail(socket);
    return -1;
  }
  if (got > size) {
    sock_set_error(EMSGSIZE);
    return -1;
  }
  address->length = static_cast<int32_t>(from_length);
  return static_cast<int>(got);
}

int sock_close(int socket) { return close(socket); }

// POSIX sockets need no library start-up or shutdown; shutdown still calls
// this at exit, where other systems release their socket library.
void sock_cleanup(void) {}
