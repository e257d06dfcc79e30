// The game's own formatted reader. It takes the input a byte at a time from
// the file's source, so loose files, archive members, gzip members and
// scrambled files read alike; its one byte of look-ahead is the file's
// pushed-back byte, which stays there after the call.
#include <climits>
#include <cstdarg>
#include <cstring>

#include "core/vfs_local.h"

namespace {

// One call's view of the file. Readers peek, decide, and consume only a byte they accept, so the
// byte that stops a conversion is still there for the next directive or the next call.
struct Input {
  VfsFile* file;
  int32_t consumed;  // bytes this call has taken and not left pushed back
  // A negative pushed value means no byte is held. The end of input is negative as well, so it is
  // never held and a later peek asks the source again.
  int peek() {
    if (file->pushed < 0) file->pushed = vfs_take_byte(file);
    return file->pushed;
  }
  // Valid only after a peek that returned a byte; it drops the held byte without fetching another.
  void consume() {
    file->pushed = -1;
    consumed++;
  }
};

enum Outcome { DONE, INPUT_FAILURE, MATCHING_FAILURE };

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space; false when the input ended.
bool skip_space(Input& in) {
  for (;;) {
    int c = in.peek();
    if (c < 0) return false;
    if (!is_space(c)) return true;
    in.consume();
  }
}

// Letters give 10 to 35 in either case. 99 lies above every base in use, so the caller's d >= base
// test also stops at punctuation and white space.
int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// base 0 takes the base from the prefix.
Outcome read_integer(Input& in, int base, long width, uint32_t* value) {
  // The width covers the sign and the 0x prefix as well as the digits.
  int c = in.peek();
  if (c < 0) return INPUT_FAILURE;
  bool negative = false;
  if ((c == '-' || c == '+') && width > 0) {
    negative = c == '-';
    in.consume();
    width--;
    c = in.peek();
  }
  uint32_t v = 0;
  bool digits = false;
  if (base == 0) {
    if (c >= '1' && c <= '9') {
      base = 10;
    } else if (c == '0' && width > 0) {
      in.consume();
      width--;
      // The leading zero is itself a digit, so "0" alone reads as 0. If an x follows, digits is
      // cleared again and at least one hex digit must come.
      digits = true;
      c = in.peek();
      if ((c == 'x' || c == 'X') && width > 0) {
        in.consume();
        width--;
        digits = false;
        base = 16;
      } else {
        base = 8;
      }
    } else {
      return MATCHING_FAILURE;
    }
  }
  while (width > 0) {
    c = in.peek();
    if (c < 0) break;
    int d = digit_value(c);
    if (d >= base) break;
    in.consume();
    width--;
    // Unsigned arithmetic wraps modulo 2^32 instead of overflowing: "4294967295" ends up as -1 in
    // an int32_t.
    v = v * (uint32_t)base + (uint32_t)d;
    digits = true;
  }
  if (!digits) return MATCHING_FAILURE;
  *value = negative ? 0u - v : v;
  return DONE;
}

// The width counts every character taken: sign, digits, point and exponent.
Outcome read_float(Input& in, long width, long double* value) {
  int c = in.peek();
  if (c < 0) return INPUT_FAILURE;
  bool negative = false;
  if ((c == '-' || c == '+') && width > 0) {
    negative = c == '-';
    in.consume();
    width--;
  }
  // All digits gather in m as if there were no point, and exponent counts those after it. "1.25e2"
  // gives m = 125 and exponent -2, then +2 from the suffix, so 125 * 10^0.
  long double m = 0;
  long exponent = 0;
  bool seen = false, point = false;
  while (width > 0) {
    c = in.peek();
    if (c >= '0' && c <= '9') {
      m = m * 10 + (c - '0');
      if (point) exponent--;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    seen = true;
    in.consume();
    width--;
  }
  if (!seen) return MATCHING_FAILURE;
  c = in.peek();
  if ((c == 'e' || c == 'E') && width > 0) {
    in.consume();
    width--;
    bool minus = false;
    c = in.peek();
    if ((c == '-' || c == '+') && width > 0) {
      minus = c == '-';
      in.consume();
      width--;
    }
    long e = 0;
    while (width > 0) {
      c = in.peek();
      if (c < '0' || c > '9') break;
      in.consume();
      width--;
      if (e < 100000) e = e * 10 + (c - '0');  // far past any finite value
    }
    exponent += minus ? -e : e;
  }
  long magnitude = exponent < 0 ? -exponent : exponent;
  long double p = 1;
  static const long double powers[] = {1e2048L, 1e1024L, 1e512L, 1e256L, 1e128L, 1e64L, 1e32L,
                                       1e16L,   1e8L,    1e4L,   1e2L,   1e1L};
  // Takes out whole 4096s so that the remainder fits the twelve bits the table covers. An exponent
  // too large for the type turns p into infinity.
  for (; magnitude >= 4096; magnitude -= 4096) p *= 1e4096L;
  // Multiplies in one power for each set bit: 13 is 8 + 4 + 1, so p = 1e8 * 1e4 * 1e1.
  for (int bit = 11; bit >= 0; bit--)
    if (magnitude & (1L << bit)) p *= powers[11 - bit];
  // Zero is handled apart because "0e9999" would otherwise multiply 0 by infinity and give NaN.
  long double v = m == 0 ? 0 : exponent < 0 ? (1 / p) * m : m * p;
  *value = negative ? -v : v;
  return DONE;
}

}  // namespace

// Returns the number of stored conversions. It is -1 when the input ends before the first one, or
// when literal text does not match, even if earlier conversions were already stored.
int vfs_scanf(VfsFile* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Input in{file, 0};
  int count = 0;
  const unsigned char* f = (const unsigned char*)format;
  for (;;) {
    if (!*f) break;
    if (is_space(*f)) {
      while (is_space(*f)) f++;
      // White space in the format matches any amount, including none, so the end of input is no
      // failure here.
      skip_space(in);
      continue;
    }
    if (*f != '%') {
      int c = in.peek();
      if (c != *f) {
        count = -1;
        break;
      }
      in.consume();
      f++;
      continue;
    }
    f++;
    // -1 means no width was given. Digits, "*" and size letters are accepted in any order.
    long width = -1;
    bool suppress = false;
    int size = 0;  // -1 short, 1 double, 2 long long / long double
    for (;; f++) {
      if (*f >= '0' && *f <= '9') {
        if (width < 0) width = 0;
        // The cap keeps a long run of digits from overflowing the width.
        if (width < 100000000) width = width * 10 + (*f - '0');
      } else if (*f == '*') {
        suppress = true;
      } else if (*f == 'h') {
        size = -1;
      } else if (*f == 'l') {
        size = size == 1 ? 2 : 1;
      } else if (*f == 'L' || *f == 'q') {
        size = 2;
      } else {
        break;
      }
    }
    int letter = *f;
    // Does not step past the terminator when the format ends right after "%".
    if (letter) f++;
    Outcome outcome = DONE;
    switch (letter) {
      case '%':
        if (in.peek() != '%') {
          count = -1;
          goto finished;
        }
        in.consume();
        continue;
      case 'd': case 'i': case 'o': case 'x': case 'X': {
        if (!skip_space(in)) {
          outcome = INPUT_FAILURE;
          break;
        }
        int base = letter == 'd' ? 10 : letter == 'i' ? 0 : letter == 'o' ? 8 : 16;
        uint32_t v = 0;
        outcome = read_integer(in, base, width < 0 ? 1000000 : width, &v);
        if (outcome == DONE && !suppress) {
          // Only "h" changes the integer target. "%ld" and "%lld" also store 32 bits and need an
          // int32_t pointer.
          if (size < 0) *va_arg(args, int16_t*) = (int16_t)v;
          else *va_arg(args, int32_t*) = (int32_t)v;
          count++;
        }
        break;
      }
      case 'f': {
        if (!skip_space(in)) {
          outcome = INPUT_FAILURE;
          break;
        }
        long double v = 0;
        outcome = read_float(in, width < 0 ? 1000000 : width, &v);
        if (outcome == DONE && !suppress) {
          if (size == 2) *va_arg(args, long double*) = v;
          else if (size == 1) *va_arg(args, double*) = (double)v;
          else *va_arg(args, float*) = (float)v;
          count++;
        }
        break;
      }
      case 's': {
        if (!skip_space(in)) {
          outcome = INPUT_FAILURE;
          break;
        }
        // The buffer needs width + 1 bytes, since the terminator is not counted in the width.
        char* out = suppress ? nullptr : va_arg(args, char*);
        long left = width < 0 ? 1000000 : width;
        long n = 0;
        while (n < left) {
          int c = in.peek();
          if (c < 0 || is_space(c)) break;
          in.consume();
          if (out) out[n] = (char)c;
          n++;
        }
        if (out) {
          out[n] = 0;
          count++;
        }
        break;
      }
      // Unlike the other conversions that store input, this one neither skips white space nor,
      // unlike "s" and "[", writes a terminator.
      case 'c': {
        char* out = suppress ? nullptr : va_arg(args, char*);
        long want = width < 0 ? 1 : width;
        for (long n = 0; n < want; n++) {
          int c = in.peek();
          if (c < 0) {
            outcome = INPUT_FAILURE;
            break;
          }
          in.consume();
          if (out) out[n] = (char)c;
        }
        if (outcome == DONE && out) count++;
        break;
      }
      case '[': {
        bool member[256] = {};
        bool negate = false;
        if (*f == '^') {
          negate = true;
          f++;
        }
        if (!*f) goto finished;
        member[*f] = true;  // the first is always a member, even "]"
        int previous = *f++;
        while (*f && *f != ']') {
          // A "-" just before the closing "]" is an ordinary member, not a range.
          if (*f == '-' && f[1] && f[1] != ']') {
            // c is an int so that a range ending at 255 can terminate.
            for (int c = previous; c <= f[1]; c++) member[c] = true;
            previous = f[1];
            f += 2;
            continue;
          }
          member[*f] = true;
          previous = *f++;
        }
        if (!*f) goto finished;
        f++;
        char* out = suppress ? nullptr : va_arg(args, char*);
        long left = width < 0 ? 1000000 : width;
        long n = 0;
        while (n < left) {
          int c = in.peek();
          if (c < 0) {
            if (n == 0) outcome = INPUT_FAILURE;
            break;
          }
          // One test serves both kinds of set: stop at a non-member, or at a member when negated.
          if (member[c] == negate) break;
          in.consume();
          if (out) out[n] = (char)c;
          n++;
        }
        // An empty match fails and leaves the caller's buffer untouched, without even a
        // terminator.
        if (outcome == DONE && n == 0) outcome = MATCHING_FAILURE;
        if (outcome == DONE && out) {
          out[n] = 0;
          count++;
        }
        break;
      }
      // Reached only if everything before it matched, and not counted in the result.
      case 'n':
        if (!suppress) {
          if (size < 0) *va_arg(args, int16_t*) = (int16_t)in.consumed;
          else *va_arg(args, int32_t*) = in.consumed;
        }
        continue;
      default:
        goto finished;  // a conversion this reader does not know
    }
    if (outcome == INPUT_FAILURE) {
      if (count == 0) count = -1;
      break;
    }
    if (outcome == MATCHING_FAILURE) break;
  }
finished:
  va_end(args);
  return count;
}

// INT32_MIN marks failure, so a file that really holds that number looks the same.
int32_t vfs_read_int(VfsFile* file) {
  int32_t v;
  if (vfs_scanf(file, "%d", &v) == 1) return v;
  return INT32_MIN;
}

int vfs_skip_comments(VfsFile* file) {
  int32_t n;
  do {
    // Must be cleared on each pass: a failed match never reaches %n, and an old count would keep
    // the loop going. With "# a\n5" the first pass sets 3; the second takes the line feed, stops
    // at "5" and leaves 0.
    n = 0;
    vfs_scanf(file, " #%*[^\n]%n", &n);
  } while (n > 0);
  return n;
}
