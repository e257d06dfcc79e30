// Non-blocking IPv4 UDP sockets for the network client. Nothing here prints:
// a failing call returns 0 or -1 and leaves the cause in sock_last_error.
#pragma once

#include <cstdint>

// A socket address as the network client keeps it: the length in use (16 for
// IPv4) and the system's IPv4 socket address (family, port and address in
// network byte order, the rest zero) at the start of the area.
struct SockAddr {
  int32_t length;
  alignas(8) unsigned char area[32];
};

// The error name of the last failing call ("WSAECONNREFUSED", or the decimal
// code when it has no name); null after a call that succeeded or found no
// datagram waiting. An unknown host leaves it null.
extern const char* sock_last_error;

// Fills address from "host" or "host:port" (port is default_port without a
// number after the last colon). Returns 1 when filled; 0 when the host is
// unknown or the port lies outside 1 .. 65535 (then sock_last_error is
// "WSAEINVAL").
int sock_resolve(SockAddr* address, const char* name, int default_port);
// A new non-blocking UDP socket, or -1.
int sock_open_udp(void);
// Sends one datagram; bytes sent, or -1.
int sock_sendto(int socket, const void* data, int length, const SockAddr* address);
// Receives one datagram and its sender; bytes received, or -1 (also when none
// is waiting, with sock_last_error null). A datagram longer than size is
// dropped with -1 and "WSAEMSGSIZE".
int sock_recvfrom(int socket, void* buffer, int size, SockAddr* address);
// Closes the socket; the system's result (0, or -1).
int sock_close(int socket);
// Ends this layer's use of the system's sockets at exit.
void sock_cleanup(void);

// Sets sock_last_error from errno.
void sock_error_name(void);
// Sets sock_last_error from a system error code: null for EINTR and EAGAIN,
// a fixed name, or the code in decimal when it has no name.
void sock_set_error(int system_error);
