// con_print: every user-visible message goes to the log and the console ring.
#include "core/con.h"

#include <cstdio>
#include <cstring>

#include "platform/tova.h"

MessageRing message_ring;
int32_t message_lines = 5;
double game_time = 0.0;
int setting_verbosity = 0;

void con_print(const char* text) {
  size_t len = strlen(text);
  // A coloured message resets the terminal colour after itself in the log.
  const char* suffix = memchr(text, 27, len) ? "\033[0m" : "";
  if (len > 0 && text[len - 1] == '\n') tova_log_printf("%s%s", text, suffix);
  else tova_log_printf("%s%s\n", text, suffix);

  char* line = message_ring.lines[message_ring.next];
  message_ring.next = message_ring.next == 999 ? 0 : message_ring.next + 1;
  memset(line, 0, 128);
  memcpy(line, text, len < 127 ? len : 127);
  if (message_ring.shown < message_lines) message_ring.shown++;
  message_ring.expiry = game_time + 2.0;
}

void con_vprintf(const char* format, va_list args) {
  char text[2048];
  vsnprintf(text, sizeof text, format, args);
  con_print(text);
}

void con_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  con_vprintf(format, args);
  va_end(args);
}
