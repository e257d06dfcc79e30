// Each bike's engine voice: table cycles played one per engine cycle at the
// firing rate, summed with the pipe's delayed reflections into the output
// ring, converted to 8 bits and written into a looping voice a little ahead
// of its play cursor. The voice's rate carries the Doppler shift; volume and
// pan follow the bike's distance and side from the listener.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <ode/ode.h>

#include "core/vfs.h"
#include "platform/tova.h"
#include "shell/shell_local.h"
#include "shell/snd.h"
#include "sim/bike.h"
#include "sim/race.h"
#include "view/view.h"

namespace {

constexpr float SPEED_OF_SOUND = 1140.63f;  // ft/s
constexpr int32_t PHASE_ONE = 1 << 24;
constexpr int32_t RING_MASK = SND_RING - 1;
// At most one new engine cycle starts per sample.
constexpr float MAX_CYCLE_FREQUENCY = (float)SND_RATE / 2.0f;

int32_t phase_step_of(float frequency) {
  return (int32_t)lrintf(frequency / (float)SND_RATE * (float)PHASE_ONE);
}

bool ends_with_f(const char* text) {
  size_t n = strlen(text);
  return n > 0 && text[n - 1] == 'f';
}

// The character file for name: its extension replaced by ".braap", then the
// text from each last "-" of its last path component, then the class default.
VfsFile* open_braap(const char* name, const BikeRecord* bike) {
  if (name) {
    char path[SND_LINE_MAX];
    size_t n = strlen(name);
    if (n + 7 <= sizeof path) {
      memcpy(path, name, n + 1);
      char* slash = strrchr(path, '/');
      char* base = slash ? slash + 1 : path;
      char* end = strrchr(base, '.');
      if (!end) end = path + n;
      for (;;) {
        strcpy(end, ".braap");
        if (VfsFile* f = vfs_open(path, "rb")) return f;
        *end = 0;
        end = strrchr(base, '-');
        if (!end) break;
      }
    }
  }
  return snd_default_braap(bike);
}

// Row (or column) pair around value and the fraction between them.
void lookup(const SoundTableCell* cells, int32_t count, int32_t stride, bool rows, float value, int32_t* a,
            int32_t* b, float* fraction) {
  int32_t i = 0;
  while (i < count && !((rows ? cells[i * stride].row_key : cells[i * stride].column_key) > value)) i++;
  int32_t lo = i - 1 < 0 ? 0 : (i - 1 > count - 1 ? count - 1 : i - 1);
  int32_t hi = i > count - 1 ? count - 1 : i;
  *a = lo;
  *b = hi;
  if (lo == hi) {
    *fraction = 1.0f;
    return;
  }
  float ka = rows ? cells[lo * stride].row_key : cells[lo * stride].column_key;
  float kb = rows ? cells[hi * stride].row_key : cells[hi * stride].column_key;
  // The count stops at the first key above value, so kb > value >= ka.
  float f = (value - ka) / (kb - ka);
  *fraction = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

void start_player(SoundPlayer* p, const SoundTableCell* cell, float gain, uint32_t counter, float frequency) {
  uint32_t k = counter;
  if (cell->remap_count > 0) k = (uint32_t)cell->remap[counter % (uint32_t)cell->remap_count];
  float cycle_length = (float)cell->count / (float)cell->cycles;
  p->samples = cell->samples;
  p->count = cell->count;
  p->gain = gain;
  p->position = (uint32_t)((float)(k % (uint32_t)cell->cycles) * cycle_length) << 10;
  p->step = (uint32_t)(frequency / (float)SND_RATE * cycle_length * 1024.0f);
}

void start_cycle(EngineSound* s, float rpm, float load) {
  EngineBlock& e = s->engine;
  uint32_t c = (uint32_t)s->cycle_counter;
  float R = (rpm + e.bias[c % (uint32_t)e.bias_count]) * e.scale[c % (uint32_t)e.scale_count];
  if (!(R > e.minimum_rpm)) R = e.minimum_rpm;
  s->cycle_phase -= PHASE_ONE;
  c++;
  s->cycle_counter = (int32_t)c;
  float f = R * e.cycles_per_revolution / 60.0f;
  f = f > 5.0f ? (f < MAX_CYCLE_FREQUENCY ? f : MAX_CYCLE_FREQUENCY) : 5.0f;
  if (f != s->cycle_frequency) {
    s->cycle_frequency = f;
    s->phase_step = phase_step_of(f);
  }
  const SoundTable* t = e.table;
  int32_t ra, rb, ca, cb;
  float fr, fc;
  lookup(t->cells, t->rows, t->columns, true, R, &ra, &rb, &fr);
  lookup(t->cells, t->columns, 1, false, load, &ca, &cb, &fc);
  const SoundTableCell* cells = t->cells;
  int32_t w = t->columns;
  start_player(&s->players[0], &cells[ra * w + ca], (1 - fr) * (1 - fc), c, f);
  start_player(&s->players[1], &cells[rb * w + ca], fr * (1 - fc), c, f);
  start_player(&s->players[2], &cells[ra * w + cb], (1 - fr) * fc, c, f);
  start_player(&s->players[3], &cells[rb * w + cb], fr * fc, c, f);
}

void synthesize(EngineSound* s, float rpm, float load, int32_t n, uint8_t* bytes) {
  const EngineBlock& e = s->engine;
  float* ring = s->ring;
  int32_t w = s->write_index;
  for (int32_t k = 0; k < n; k++) {
    float out = 0.0f;
    // The stored delay is the ring size less the delay, so adding it goes
    // the delay back around the ring.
    for (int32_t t = 0; t < SND_TAPS; t++) out += e.pipe_gains[t] * ring[(w + e.pipe_delays[t]) & RING_MASK];
    for (SoundPlayer& p : s->players) {
      uint32_t i = p.position >> 10;
      // A player that runs past its samples before the next cycle plays silence.
      if (i < (uint32_t)p.count) out += p.gain * p.samples[i];
      p.position += p.step;
    }
    if (!(out > -16.0f)) out = -16.0f;  // also a value that is not a number
    if (out > 16.0f) out = 16.0f;
    ring[w] = out;
    s->cycle_phase += s->phase_step;
    if (s->cycle_phase > PHASE_ONE - 1) {
      float r = s->previous_rpm + (rpm - s->previous_rpm) * (float)k / (float)n;
      start_cycle(s, r, load);
    }
    w = (w + 1) & RING_MASK;
  }
  s->write_index = w;
  s->previous_rpm = rpm;
  int32_t from = (w - n) & RING_MASK;
  for (int32_t k = 0; k < n; k++) {
    long v = lrintf(ring[(from + k) & RING_MASK] * 127.0f + 127.0f);
    bytes[k] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// Online some bikes go unheard: the own bike of a spectator that is not
// viewed, and remote bikes whose news is a second old or more, or that are
// out of the race while the client's own bike is not.
float slot_gain(int32_t m, float gain) {
  if (!race_mode.connected) return gain;
  int32_t kind = rider_slots.kind[m];
  if (race_mode.race_slot == NO_SLOT && kind == RIDER_OWN && m != viewed_slot) return 0.0f;
  BikeRecord* own = race_mode.client_slot >= 0 && race_mode.client_slot < RIDER_SLOTS ? rider_slots.bike[race_mode.client_slot] : nullptr;
  if (kind == RIDER_REMOTE && own) {
    int32_t age = track.layout.tick_counter - race_mode.last_state_tick[m];
    if (m != race_mode.client_slot && (double)age * TICK_LENGTH >= 1.0) return 0.0f;
    if (race_bike_out(rider_slots.bike[m]) && !race_bike_out(own)) return 0.0f;
  }
  return gain;
}

}  // namespace

EngineSound* snd_engine_new(BikeRecord* bike, const char* sound_name) {
  EngineSound* s = (EngineSound*)calloc(1, sizeof(EngineSound));
  if (s) snd_engine_setup(s, bike, sound_name);
  return s;
}

void snd_engine_free(EngineSound* sound) {
  if (!sound) return;
  if (sound->voice) tova_sound_destroy(sound->voice);
  free(sound);
}

void snd_engine_setup(EngineSound* s, BikeRecord* bike, const char* sound_name) {
  // A voice left from before goes first, so set-up never leaks one.
  if (s->voice) tova_sound_destroy(s->voice);
  s->voice = nullptr;
  if (main_audio) {
    static uint8_t silence[SND_RING];
    memset(silence, 128, sizeof silence);
    s->voice = tova_sound_create(main_audio, SND_RING, silence, 0);
    if (s->voice) {
      tova_sound_set_loop(s->voice, 1);
      tova_sound_set_volume(s->voice, 0);
      tova_sound_play(s->voice);
    }
  }
  memset(s->ring, 0, sizeof s->ring);
  s->cycle_frequency = 10.0f;
  s->phase_step = phase_step_of(s->cycle_frequency);
  s->gain = 1.0f;
  s->previous_rpm = 1000.0f;
  s->write_index = 11025;
  s->cycle_phase = 0;
  s->cycle_counter = 0;

  const char* c = bike ? bike_get_class(bike) : nullptr;
  SndBlockKind kind = SND_BLOCK_FOUR_STROKE;
  if (c && strcmp(c, "50") == 0) kind = SND_BLOCK_50CC;
  else if (c && !ends_with_f(c)) kind = SND_BLOCK_TWO_STROKE;
  s->engine = *snd_builtin_block(kind);

  const char* name = sound_name ? sound_name : (bike ? bike_get_bike_skin(bike) : nullptr);
  if (VfsFile* f = open_braap(name, bike)) {
    snd_read_braap(&s->engine, f);
    vfs_close(f);
  }

  const SoundTableCell& first = s->engine.table->cells[0];
  for (SoundPlayer& p : s->players) {
    p.samples = first.samples;
    p.count = first.count;
    p.gain = 0.0f;
    p.position = p.step = 0;
  }
}

void snd_engine_synthesize(BikeRecord* bike, EngineSound* s, float frame_gain) {
  if (!s->voice) return;
  const EngineBlock& e = s->engine;
  float rpm = bike_get_rpm(bike);
  float torque = bike_engine_torque(bike);
  float span = e.high_torque - e.low_torque;
  // An empty torque span is a step: load 1 from the high torque up.
  float load = span != 0.0f ? (torque - e.low_torque) / span : (torque >= e.high_torque ? 1.0f : 0.0f);
  load = load > 0.0f ? (load < 1.0f ? load : 1.0f) : 0.0f;

  int32_t position = tova_sound_get_position(s->voice);
  int32_t n = (position + SND_LEAD - s->write_index) & RING_MASK;
  if (n > SND_MAX_BATCH) n = SND_MAX_BATCH;
  if (n > 0) {
    uint8_t bytes[SND_MAX_BATCH];
    synthesize(s, rpm, load, n, bytes);
    tova_sound_write(s->voice, n, bytes, (s->write_index - n) & RING_MASK);
  }

  dBodyID chassis = bike_get_chassis_body(bike);
  const dReal* bp = dBodyGetPosition(chassis);
  const dReal* bv = dBodyGetLinearVel(chassis);
  float d[3], u[3] = {0, 0, 0};
  for (int i = 0; i < 3; i++) d[i] = view_point.position[i] - (float)bp[i];
  float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  float distance = 0.0f, factor = 1.0f;
  bool apart = d2 >= 1.0f / 1024.0f;
  if (apart) {
    distance = sqrtf(d2);
    for (int i = 0; i < 3; i++) u[i] = d[i] / distance;
    float listener = listener_velocity[0] * u[0] + listener_velocity[1] * u[1] + listener_velocity[2] * u[2];
    float source = (float)bv[0] * u[0] + (float)bv[1] * u[1] + (float)bv[2] * u[2];
    float num = 1.0f - listener / SPEED_OF_SOUND;
    float den = 1.0f - source / SPEED_OF_SOUND;
    // A bike at the speed of sound towards the listener has no finite
    // shift: it gets the same floor as a near-sonic one.
    factor = den != 0.0f && num <= 8.0f * den ? num / den : 0.125f;
  }
  float rate = factor * (float)SND_RATE;
  if (!(rate > 100.0f)) rate = 100.0f;
  if (rate > 1000000.0f) rate = 1000000.0f;
  tova_sound_set_rate(s->voice, (int32_t)rate);

  float attenuation = (distance - 1.0f) / 48.0f + 1.0f;
  if (!(attenuation > 1.0f)) attenuation = 1.0f;
  float volume = 32767.0f * frame_gain * s->gain / attenuation;
  if (!(volume > 0.0f)) volume = 0.0f;
  if (volume > 32767.0f) volume = 32767.0f;
  tova_sound_set_volume(s->voice, (int32_t)volume);

  // Columns of the view matrix are its right, up and backward axes.
  const float* m = view_point.matrix;
  float side = u[0] * m[0] + u[1] * m[3] + u[2] * m[6];
  tova_sound_set_pan(s->voice, apart ? (int32_t)(-side * 32767.0f) : 0);
}

float snd_frame_gain(int is_paused, int editing, int menu_open, int own_viewed, double volume) {
  float g = 1.0f;
  if (is_paused || editing) g = 0.0f;
  else if (menu_open) g = own_viewed ? 0.0f : 0.25f;
  return g * (float)volume * 0.1f;
}

void snd_engine_feed(float gain) {
  if (!main_audio) return;
  for (int32_t m = 0; m < RIDER_SLOTS; m++) {
    EngineSound* s = rider_slots.sound[m];
    if (rider_slots.bike[m] && s && s->voice) snd_engine_synthesize(rider_slots.bike[m], s, slot_gain(m, gain));
  }
  tova_audio_commit(main_audio);
}
