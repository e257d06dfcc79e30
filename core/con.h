// Messages to the user: one log line and one line of the console ring each.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/tova.h"

struct MessageRing {
  char lines[1000][128];  // 127 characters and a zero byte each
  int32_t next;           // the line the next message overwrites
  int32_t shown;          // newest lines shown on screen, at most message_lines
  double expiry;          // game_time (s) at which the main loop retires a shown line
};

extern MessageRing message_ring;

// Prints one message: a log line (with a colour reset after text holding an
// escape) and a ring line cut at 127 characters.
void con_print(const char* text);
// con_print of the formatted text (up to 2047 characters).
void con_printf(const char* format, ...) TOVA_PRINTF(1, 2);
void con_vprintf(const char* format, va_list args);

extern int32_t message_lines;  // on-screen console lines, at most (default 5)
extern double game_time;       // seconds, advanced by the main loop
extern int setting_verbosity;  // 0 normal, 1 "--debug", 2 "--super-debug"
