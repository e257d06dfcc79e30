// Messages to the user: one log line and one line of the console ring each.
#pragma once

#include <cstdint>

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

extern int32_t message_lines;  // on-screen console lines, at most (default 5)
extern double game_time;       // seconds, advanced by the main loop
extern int setting_verbosity;  // 0 normal, 1 "--debug", 2 "--super-debug"
