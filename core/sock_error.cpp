// The names of socket errors. The network client prints these inside its own
// messages, and servers' operators know them by the Windows Sockets names, so
// the system's error codes are first put into those codes and then named.
#include <cerrno>
#include <cstdio>

#include "core/sock.h"

// Turns a system error number into the text that a failing socket call leaves in sock_last_error.
// sock_error_name passes errno to sock_set_error, which goes through two tables in turn: errno to
// Windows Sockets code, then code to name. An interrupted call and a socket with nothing waiting
// both end as null, and an errno outside the first table ends as its decimal text. The pointer
// refers to a string constant or to the one shared buffer, so the reader must not free it, and the
// next error replaces it.
const char* sock_last_error;

namespace {

// The lookup stores the name pointer itself in sock_last_error, so names must be constants that
// outlive the call. The search runs from the top and does not rely on the order of the rows.
struct SockErrorName {
  int code;  // Windows Sockets code
  const char* name;
};

// Sorted by code.
const SockErrorName sock_error_names[] = {
    {6, "WSA_INVALID_HANDLE"},
    {8, "WSA_NOT_ENOUGH_MEMORY"},
    {87, "WSA_INVALID_PARAMETER"},
    {995, "WSA_OPERATION_ABORTED"},
    {996, "WSA_IO_INCOMPLETE"},
    {997, "WSA_IO_PENDING"},
    {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},
    {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},
    {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},
    {10101, "WSAEDISCON"},
    {10102, "WSAENOMORE"},
    {10103, "WSAECANCELLED"},
    {10104, "WSAEINVALIDPROCTABLE"},
    {10105, "WSAEINVALIDPROVIDER"},
    {10106, "WSAEPROVIDERFAILEDINIT"},
    {10107, "WSASYSCALLFAILURE"},
    {10108, "WSASERVICE_NOT_FOUND"},
    {10109, "WSATYPE_NOT_FOUND"},
    {10110, "WSA_E_NO_MORE"},
    {10111, "WSA_E_CANCELLED"},
    {10112, "WSAEREFUSED"},
    {11001, "WSAHOST_NOT_FOUND"},
    {11002, "WSATRY_AGAIN"},
    {11003, "WSANO_RECOVERY"},
    {11004, "WSANO_DATA"},
    {11005, "WSA_QOS_RECEIVERS"},
    {11006, "WSA_QOS_SENDERS"},
    {11007, "WSA_QOS_NO_SENDERS"},
    {11008, "WSA_QOS_NO_RECEIVERS"},
    {11009, "WSA_QOS_REQUEST_CONFIRMED"},
    {11010, "WSA_QOS_ADMISSION_FAILURE"},
    {11011, "WSA_QOS_POLICY_FAILURE"},
    {11012, "WSA_QOS_BAD_STYLE"},
    {11013, "WSA_QOS_BAD_OBJECT"},
    {11014, "WSA_QOS_TRAFFIC_CTRL_ERROR"},
    {11015, "WSA_QOS_GENERIC_ERROR"},
    {11016, "WSA_QOS_ESERVICETYPE"},
    {11017, "WSA_QOS_EFLOWSPEC"},
    {11018, "WSA_QOS_EPROVSPECBUF"},
    {11019, "WSA_QOS_EFILTERSTYLE"},
    {11020, "WSA_QOS_EFILTERTYPE"},
    {11021, "WSA_QOS_EFILTERCOUNT"},
    {11022, "WSA_QOS_EOBJLENGTH"},
    {11023, "WSA_QOS_EFLOWCOUNT"},
    {11024, "WSA_QOS_EUNKNOWNPSOBJ"},
    {11025, "WSA_QOS_EPOLICYOBJ"},
    {11026, "WSA_QOS_EFLOWDESC"},
    {11027, "WSA_QOS_EPSFLOWSPEC"},
    {11028, "WSA_QOS_EPSFILTERSPEC"},
    {11029, "WSA_QOS_ESDMODEOBJ"},
    {11030, "WSA_QOS_ESHAPERATEOBJ"},
    {11031, "WSA_QOS_RESERVED_PETYPE"},
};

// These two codes have no row in sock_error_names. sock_set_error tests for them before it
// searches for a name; without that test EAGAIN would come out as a decimal number.
enum { SOCK_WSAEINTR = 10004, SOCK_WSAEWOULDBLOCK = 10035 };

// Several system errors may share one code, so the mapping cannot be reversed: EPERM and EACCES
// both give 10013 and are both reported as "WSAEACCES".
struct SockErrnoCode {
  int system_error;  // errno
  int code;          // Windows Sockets code
};

// The system's errors that a socket call can give, with the code that means
// the same. EAGAIN and EWOULDBLOCK are one value on Linux.
const SockErrnoCode sock_errno_codes[] = {
    {EINTR, SOCK_WSAEINTR},
    {EAGAIN, SOCK_WSAEWOULDBLOCK},
    {ENOMEM, 8},
    {EBADF, 10009},
    {EPERM, 10013},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
};

// Holds the decimal text of an error without a name until the next one.
char sock_unknown_error[16];

}  // namespace

// Two linear searches: ECONNREFUSED finds 10061 in the first table, and 10061 finds
// "WSAECONNREFUSED" in the second. A new errno needs a row in the first table, and its code one in
// the second, before it gets a name.
void sock_set_error(int system_error) {
  // -1 occurs in neither table and is not one of the two quiet codes, so an errno without a row
  // falls through to the decimal text.
  int code = -1;
  for (const SockErrnoCode& e : sock_errno_codes) {
    if (e.system_error == system_error) {
      code = e.code;
      break;
    }
  }
  if (code == SOCK_WSAEINTR || code == SOCK_WSAEWOULDBLOCK) {
    // A non-blocking socket with nothing to do is no error.
    sock_last_error = nullptr;
    return;
  }
  for (const SockErrorName& e : sock_error_names) {
    if (e.code == code) {
      sock_last_error = e.name;
      return;
    }
  }
  // Prints the system's own number, since code is still -1 for an unmapped errno: EPIPE, 32 on
  // Linux, becomes "32". The longest int, "-2147483648", takes 12 bytes with its terminator and
  // fits the 16.
  snprintf(sock_unknown_error, sizeof sock_unknown_error, "%d", system_error);
  sock_last_error = sock_unknown_error;
}

// Call this straight after the failing system call: another library call in between, such as a
// close, may change errno.
void sock_error_name(void) { sock_set_error(errno); }
