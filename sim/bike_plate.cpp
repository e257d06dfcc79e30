// The number plate's colours, given by tags in the bike skin's info text.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/bike.h"

namespace {

// Three numbers after tag, each clamped to 0..1 and scaled to a byte; the
// colour stays as it is unless all three are there.
void tag_colour(const char* text, const char* tag, uint8_t out[3]) {
  const char* at = std::strstr(text, tag);
  if (!at) return;
  float v[3];
  if (std::sscanf(at + std::strlen(tag), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3) return;
  for (int i = 0; i < 3; i++) out[i] = (uint8_t)(std::fmin(std::fmax(v[i], 0.0f), 1.0f) * 255.0f);
}

}  // namespace

void bike_plate_colours(const char* info_text, uint8_t background[3], uint8_t foreground[3]) {
  std::memset(background, 255, 3);
  std::memset(foreground, 0, 3);
  if (!info_text) return;
  tag_colour(info_text, "[numberbackground:", background);
  tag_colour(info_text, "[numberforeground:", foreground);
}
