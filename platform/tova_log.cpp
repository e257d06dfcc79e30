// The time-stamped log file. The first message opens it (or, with no name,
// leaves it closed for good); every message is written with a single fwrite
// under a lock, so messages from the window and audio threads never
// interleave.
#include "platform/tova_local.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

// Formats log messages and keeps the text of the last error, which is held apart from the log and
// so is available even with no file open. Messages go through tova_log_printf, which handles
// opening, control strings and closing before log_write sees them. The lock is recursive because
// tova_log_printf, while holding it, reaches itself through log_open and also calls
// tova_log_close.
static struct {
  std::recursive_mutex lock;
  FILE* file = nullptr;
  bool first_done = false;  // the first message (opening step) was handled
  bool closed_for_good = false;
  bool flush = true;
} log_state;

static const char* last_error_text = "Unknown";
static char last_error_buf[1024];

static const char directive[] = "TOVA_LOGFILE=";
static const size_t directive_len = sizeof(directive) - 1;  // 13

static void log_open(const char* format) {
  // Set before anything is logged, since the two messages below re-enter tova_log_printf and would
  // otherwise open the file again.
  log_state.first_done = true;
  const char* env_name = getenv("TOVA_LOGFILE");
  const char* env_flags = getenv("TOVA_LOGFILE_FLAGS");
  const char* name = env_name;
  // The environment wins over a name given in the first message.
  if (!name && format && strncmp(format, directive, directive_len) == 0) name = format + directive_len;
  if (!name) return;
  const char* mode = "w";
  // ">>run.log" appends to run.log; ">run.log" and "run.log" both start it afresh.
  if (strncmp(name, ">>", 2) == 0) {
    mode = "a";
    name += 2;
  } else if (name[0] == '>') {
    name += 1;
  }
  if (env_flags) mode = env_flags;
  log_state.file = fopen(name, mode);
  if (!log_state.file) return;
  tova_log_printf("Logfile \"%s\" opened\n", name);
  tova_log_printf("TOVA 0.31\n");
}

static void log_write(const char* format, va_list args) {
  int32_t s, us;
  tova_time(&s, &us);
  char stack_buf[2048];
  // 3725 s and 420000 us print as "[1:02:05.42] ".
  int n = snprintf(stack_buf, sizeof stack_buf, "[%d:%02d:%02d.%02d] ", s / 3600, (s / 60) % 60, s % 60, us / 10000);
  va_list copy;
  // The first vsnprintf uses up its list, so it gets a copy and args stays fresh for the second
  // pass.
  va_copy(copy, args);
  int m = vsnprintf(stack_buf + n, sizeof stack_buf - n, format, copy);
  va_end(copy);
  if (m < 0) return;
  // Strictly less, because the terminating null needs a byte too.
  if ((size_t)(n + m) < sizeof stack_buf) {
    fwrite(stack_buf, 1, (size_t)(n + m), log_state.file);
  } else {
    std::string big((size_t)(n + m) + 1, '\0');
    memcpy(big.data(), stack_buf, (size_t)n);
    vsnprintf(big.data() + n, (size_t)m + 1, format, args);
    fwrite(big.data(), 1, (size_t)(n + m), log_state.file);
  }
  if (log_state.flush) {
    fflush(log_state.file);
    // fflush only hands the text to the kernel; this waits until it reaches storage.
    fdatasync(fileno(log_state.file));
  }
}

void tova_log_printf(const char* format, ...) {
  std::lock_guard<std::recursive_mutex> guard(log_state.lock);
  if (log_state.closed_for_good) return;
  if (!log_state.first_done) {
    log_open(format);
    // A directive is consumed here and not logged, even when the environment chose the file.
    if (format && strncmp(format, directive, directive_len) == 0) return;
  }
  // A null format ends logging: later calls return at the top until the test reset.
  if (!format) {
    tova_log_close();
    log_state.closed_for_good = true;
    return;
  }
  if ((unsigned char)format[0] == 0x13) {
    if (strcmp(format + 1, "FLUSH") == 0) log_state.flush = true;
    else if (strcmp(format + 1, "NOFLUSH") == 0) log_state.flush = false;
    return;
  }
  if (!log_state.file) return;
  va_list args;
  va_start(args, format);
  log_write(format, args);
  va_end(args);
}

void tova_log_close(void) {
  std::lock_guard<std::recursive_mutex> guard(log_state.lock);
  if (log_state.file) {
    fclose(log_state.file);
    log_state.file = nullptr;
  }
}

void tova_error(const char* text) {
  tova_log_printf("Error: %s\n", text);
  snprintf(last_error_buf, sizeof last_error_buf, "%s", text);
  last_error_text = last_error_buf;
}

// The text sits in a static buffer that the next tova_error overwrites.
const char* tova_last_error(void) {
  return last_error_text;
}

void tova_log_reset_for_tests(void) {
  std::lock_guard<std::recursive_mutex> guard(log_state.lock);
  tova_log_close();
  log_state.first_done = false;
  log_state.closed_for_good = false;
  log_state.flush = true;
  last_error_text = "Unknown";
}
