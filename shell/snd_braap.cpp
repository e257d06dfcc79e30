// Sound character files (".braap"): per bike the sound table, the exhaust
// pipe's reflections and the cycle-to-cycle irregularities, one directive a
// line, "#" starting a comment.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/vfs.h"
#include "shell/snd.h"
#include "sim/bike.h"

namespace {

constexpr float SPEED_OF_SOUND = 1140.63f;  // ft/s

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// After leading blanks, word followed by a blank or the end: what follows it.
const char* match_word(const char* line, const char* word) {
  while (is_blank(*line)) line++;
  size_t n = strlen(word);
  if (strncmp(line, word, n) != 0) return nullptr;
  if (line[n] && !is_blank(line[n])) return nullptr;
  return line + n;
}

// Numbers read one after another, as a scanf would: at most max, stopping at
// the first that does not read. *rest (when given) is left after the last.
int32_t read_floats(const char* p, float* out, int32_t max, const char** rest = nullptr) {
  int32_t n = 0;
  while (n < max) {
    char* end;
    float v = strtof(p, &end);
    if (end == p) break;
    out[n++] = v;
    p = end;
  }
  if (rest) *rest = p;
  return n;
}

int32_t read_ints(const char* p, int32_t* out, int32_t max) {
  int32_t n = 0;
  while (n < max) {
    char* end;
    long v = strtol(p, &end, 10);
    if (end == p) break;
    out[n++] = (int32_t)(v < -1000000 ? -1000000 : v > 1000000 ? 1000000 : v);
    p = end;
  }
  return n;
}

void apply_line(EngineBlock* e, char* line) {
  if (char* hash = strchr(line, '#')) *hash = 0;
  const char* rest;
  if ((rest = match_word(line, "pipe"))) {
    float f[3] = {5.0f, 0.9182072f, -0.85f};
    int32_t taps[2] = {0, 15};
    const char* after;
    // The tap numbers follow only once both lengths and the gain read.
    if (read_floats(rest, f, 3, &after) == 3) read_ints(after, taps, 2);
    snd_pipe_setup(e, f[0], f[1], f[2], taps[0], taps[1]);
  } else if ((rest = match_word(line, "minrpm"))) {
    read_floats(rest, &e->minimum_rpm, 1);
  } else if ((rest = match_word(line, "lowtorque"))) {
    read_floats(rest, &e->low_torque, 1);
  } else if ((rest = match_word(line, "hightorque"))) {
    read_floats(rest, &e->high_torque, 1);
  } else if ((rest = match_word(line, "bias"))) {
    e->bias_count = read_floats(rest, e->bias, SND_LIST_MAX);
  } else if ((rest = match_word(line, "scale"))) {
    e->scale_count = read_floats(rest, e->scale, SND_LIST_MAX);
  } else if ((rest = match_word(line, "soundtable"))) {
    while (is_blank(*rest)) rest++;
    char name[SND_LINE_MAX];
    size_t n = strlen(rest);
    while (n > 0 && is_blank(rest[n - 1])) n--;
    if (n == 0) return;
    memcpy(name, rest, n);
    name[n] = 0;
    if (const SoundTable* t = snd_table_get(name)) e->table = t;
  }
}

}  // namespace

void snd_pipe_setup(EngineBlock* e, float l1, float l2, float gain, int32_t first, int32_t last) {
  first = first < 0 ? 0 : first > SND_TAPS - 1 ? SND_TAPS - 1 : first;
  last = last < first ? first : last > SND_TAPS - 1 ? SND_TAPS - 1 : last;
  float m = l1 < l2 ? l1 : l2;
  int32_t n = last - first;
  for (int32_t i = first; i <= last; i++) {
    float t = (float)(i - first);
    float length = n == 0 ? l1 : l1 - m * (t + t * t / (float)(n * n)) / (float)(n + 1);
    // Out to the pipe's end and back. A length that would reach outside the
    // ring (or is not a number) is held to the ring's span.
    float samples = 2.0f * (float)SND_RATE * length / SPEED_OF_SOUND;
    int32_t d = samples >= 1.0f ? (samples < (float)(SND_RING - 1) ? (int32_t)samples : SND_RING - 1) : 1;
    e->pipe_delays[i] = SND_RING - d;
    e->pipe_gains[i] = gain / (float)(n + 1);
  }
}

VfsFile* snd_default_braap(const BikeRecord* bike) {
  if (!bike) return nullptr;
  const char* c = bike_get_class(bike);
  if (!c) return nullptr;
  static const char* const files[][2] = {{"50", "@default50.braap"},
                                         {"125", "@default125.braap"},
                                         {"250f", "@default250f.braap"},
                                         {"250", "@default250.braap"},
                                         {"450f", "@default450f.braap"}};
  for (const auto& f : files)
    if (strcmp(c, f[0]) == 0) return vfs_open(f[1], "rb");
  return nullptr;
}

void snd_read_braap(EngineBlock* e, VfsFile* file) {
  snd_pipe_setup(e, 1.0f, 1.0f, 0.0f, 0, SND_TAPS - 1);
  char line[SND_LINE_MAX];
  while (vfs_gets(file, line, sizeof line)) apply_line(e, line);
  if (e->bias_count <= 0) {
    e->bias[0] = 0.0f;
    e->bias_count = 1;
  }
  if (e->scale_count <= 0) {
    e->scale[0] = 1.0f;
    e->scale_count = 1;
  }
}
