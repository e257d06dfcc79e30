// The software mixer of the waveOut and readback drivers. Voices are 8-bit
// unsigned mono, resampled by nearest-sample stepping in 32.32 fixed point.
// Each side of a voice stands in one of 32 gain lists, so the loudest sides
// are found by walking the lists from gain 31 down; a budget caps how many
// are heard. A change of gain waits for the waveform's next zero crossing,
// which keeps volume changes from clicking.
#include <cstdlib>
#include <cstring>

#include "platform/tova_audio_local.h"

enum { GAIN_STEPS = 32, LEFT = 0, RIGHT = 1 };

// Process-wide: the gain tables and the gain lists of both sides.
static struct {
  bool ready;
  int8_t table[GAIN_STEPS][256];  // row 0 unused: gain 0 is never mixed
  TovaSoundNode* lists[2][GAIN_STEPS];
} mix;

static void mixer_init(void) {
  memset(mix.lists, 0, sizeof mix.lists);
  for (int g = 1; g < GAIN_STEPS; g++) {
    for (int u = 0; u < 256; u++) {
      int d = u - 128;
      // The offset is |d| - 1, so that the bytes just beside 128 are silent too.
      int m = d == 0 ? 0 : (abs(d) - 1) * g / 32;
      mix.table[g][u] = (int8_t)(d < 0 ? -m : m);
    }
  }
  mix.ready = true;
}

static void node_link(TovaSoundNode* node, int side) {
  TovaSoundNode** head = &mix.lists[side][node->gain];
  node->prev = nullptr;
  node->next = *head;
  if (*head) (*head)->prev = node;
  *head = node;
}

static void node_unlink(TovaSoundNode* node, int side) {
  if (node->prev) node->prev->next = node->next;
  else if (mix.lists[side][node->gain] == node) mix.lists[side][node->gain] = node->next;
  if (node->next) node->next->prev = node->prev;
  node->next = node->prev = nullptr;
}

static void voice_link(TovaSound* v) {
  node_link(&v->side[LEFT], LEFT);
  if (v->flags & TOVA_SOUND_STEREO) node_link(&v->side[RIGHT], RIGHT);
}

static void voice_unlink(TovaSound* v) {
  node_unlink(&v->side[LEFT], LEFT);
  if (v->flags & TOVA_SOUND_STEREO) node_unlink(&v->side[RIGHT], RIGHT);
}

static void voice_set_gains(TovaSound* v) {
  bool linked = v->flags & TOVA_SOUND_PLAYING;
  if (linked) voice_unlink(v);
  uint32_t volume = (uint32_t)v->volume;
  v->side[LEFT].gain = (uint8_t)(((uint32_t)(0x7FFF - v->pan) * volume) >> 26);
  v->side[RIGHT].gain = (uint8_t)((volume * (uint32_t)(v->pan + 0x8000)) >> 26);
  if (linked) voice_link(v);
}

TovaSound* tova_sound_create_mixed(TovaMixer* mixer, int32_t count, const uint8_t* samples, int32_t rate) {
  if (!mix.ready) mixer_init();
  if (count < 0 || rate < 0 || (count > 0 && !samples)) {
    tova_log_printf("Bad sound: %d samples at %d\n", (int)count, (int)rate);
    return nullptr;
  }
  // 64 bits: 32,768 samples at 88,320 samples/s already pass 2^31.
  int64_t length = rate ? (int64_t)count * mixer->rate / rate : count;
  if (length > 0x7FFFFFFF) {
    tova_log_printf("Sound too long: %d samples at %d\n", (int)count, (int)rate);
    return nullptr;
  }
  TovaSampleBlock* block = (TovaSampleBlock*)malloc(sizeof(TovaSampleBlock) + (size_t)length);
  TovaSound* v = (TovaSound*)calloc(1, sizeof(TovaSound));
  if (!block || !v) {
    free(block);
    free(v);
    return nullptr;
  }
  block->refs = 1;
  block->length = (int32_t)length;
  block->bytes = (uint8_t*)(block + 1);
  for (int64_t k = 0; k < length; k++) block->bytes[k] = samples[k * count / length];
  v->block = block;
  v->side[LEFT].voice = v->side[RIGHT].voice = v;
  v->device_rate = mixer->rate;
  v->rate = mixer->rate;
  v->flags = mixer->stereo ? TOVA_SOUND_STEREO : 0;
  v->volume = 0x7FFF;
  v->pan = mixer->stereo ? 0 : -0x8000;
  voice_set_gains(v);
  return v;
}

TovaSound* tova_sound_duplicate_mixed(TovaSound* voice) {
  TovaSound* v = (TovaSound*)malloc(sizeof(TovaSound));
  if (!v) return nullptr;
  *v = *voice;
  for (TovaSoundNode& n : v->side) {
    n.voice = v;
    n.next = n.prev = nullptr;
    n.prev_gain = 0;
  }
  v->flags &= TOVA_SOUND_LOOP | TOVA_SOUND_STEREO;
  v->block->refs++;
  return v;
}

void tova_sound_destroy_mixed(TovaSound* voice) {
  if (!voice) return;
  if (voice->flags & TOVA_SOUND_PLAYING) voice_unlink(voice);
  if (--voice->block->refs == 0) free(voice->block);
  free(voice);
}

int tova_sound_play_mixed(TovaSound* voice) {
  voice->flags = (uint8_t)((voice->flags | TOVA_SOUND_RESTART) & ~(TOVA_SOUND_FINISHED | TOVA_SOUND_ENDED));
  if (!(voice->flags & TOVA_SOUND_PLAYING)) {
    voice->flags |= TOVA_SOUND_PLAYING;
    voice_link(voice);
  }
  return 1;
}

int tova_sound_stop_mixed(TovaSound* voice) {
  voice->flags |= TOVA_SOUND_FINISHED;
  return 1;
}

int tova_sound_set_rate_mixed(TovaSound* voice, int32_t rate) {
  voice->rate = rate;
  return 1;
}

int tova_sound_set_volume_mixed(TovaSound* voice, int32_t volume) {
  voice->volume = volume < 0 ? 0 : volume > 0x7FFF ? 0x7FFF : volume;
  voice_set_gains(voice);
  return 1;
}

int tova_sound_set_pan_mixed(TovaSound* voice, int32_t pan) {
  if (!(voice->flags & TOVA_SOUND_STEREO) || pan < -0x8000) pan = -0x8000;
  if (pan > 0x7FFF) pan = 0x7FFF;
  voice->pan = pan;
  voice_set_gains(voice);
  return 1;
}

int tova_sound_set_loop_mixed(TovaSound* voice, int flag) {
  voice->flags = (uint8_t)((voice->flags & ~TOVA_SOUND_LOOP) | (flag & 1));
  return 1;
}

int32_t tova_sound_position_mixed(TovaSound* voice) {
  if ((voice->flags & (TOVA_SOUND_PLAYING | TOVA_SOUND_RESTART)) != TOVA_SOUND_PLAYING) return 0;
  return (int32_t)voice->side[LEFT].pos;
}

int tova_sound_write_mixed(TovaSound* voice, int32_t count, const uint8_t* bytes, int32_t position) {
  int64_t length = voice->block->length;
  if (length == 0 || count <= 0 || !bytes) return 1;
  int64_t start = position;
  if (count > length) {
    bytes += count - length;
    start += count - length;
    count = (int32_t)length;
  }
  start %= length;
  if (start < 0) start += length;  // a position before the start counts back from the end
  int64_t first = length - start < count ? length - start : count;
  memcpy(voice->block->bytes + start, bytes, (size_t)first);
  memcpy(voice->block->bytes, bytes + first, (size_t)(count - first));
  return 1;
}

// Samples per output in 32.32 fixed point; the fraction is built from
// floor(2^31 / device rate), a hair under the exact value.
static uint64_t voice_step(const TovaSound* v) {
  uint32_t rate = (uint32_t)v->rate, dev = (uint32_t)v->device_rate;
  uint64_t whole = rate / dev;
  uint64_t frac = (uint64_t)(rate % dev) * ((1u << 31) / dev) * 2;
  return (whole << 32) + frac;
}

// Outputs left before the position passes the end of the samples.
static uint64_t run_length(uint64_t at, uint64_t end, uint64_t step) {
  return at >= end ? 0 : (end - at - 1) / step + 1;
}

// Mixes one side of a voice into acc, audibly or not; returns with the
// node's position moved on by n outputs.
static void mix_node(TovaSoundNode* node, int32_t* acc, int32_t n, bool audible) {
  TovaSound* v = node->voice;
  const uint8_t* bytes = v->block->bytes;
  const uint64_t length = (uint64_t)v->block->length;
  const bool loop = v->flags & TOVA_SOUND_LOOP;
  int a = audible && !(v->flags & TOVA_SOUND_FINISHED) ? node->gain : 0;
  const int b = node->prev_gain;
  // A voice with no samples, or one standing still (rate 0 or less), has
  // nothing to step through: it is silent and keeps its place.
  if (length == 0 || v->rate <= 0 || v->device_rate <= 0) {
    node->prev_gain = 0;
    if (v->flags & TOVA_SOUND_RESTART) node->pos = node->frac = 0;
    if (length == 0 && !loop) v->flags |= TOVA_SOUND_ENDED;
    return;
  }
  const uint64_t end = length << 32;
  const uint64_t step = voice_step(v);
  uint64_t at = ((uint64_t)node->pos << 32) | node->frac;
  if (at >= end) at = 0;
  int32_t k = 0;
  bool ended = false;

  // Hold the old gain until the waveform crosses the zero line.
  if (b != 0 && (a != b || (v->flags & TOVA_SOUND_RESTART))) {
    const int8_t* t = mix.table[b];
    const uint8_t side = bytes[at >> 32] & 0x80;
    uint64_t run = run_length(at, end, step);
    while (k < n && run > 0 && (bytes[at >> 32] & 0x80) == side) {
      acc[k++] += t[bytes[at >> 32]];
      at += step;
      run--;
    }
    // The samples ended during the hold, also when that was the block's
    // last output: left at the end, the next block would play them again.
    if (run == 0) {
      at = 0;
      // A pending restart plays the voice again rather than ending it.
      if (!loop && !(v->flags & TOVA_SOUND_RESTART)) ended = true;
    }
  }
  node->prev_gain = (uint8_t)a;
  if (v->flags & TOVA_SOUND_RESTART) at = 0;

  // A stopped voice ends with the hold.
  if (!ended && k < n && !(v->flags & TOVA_SOUND_FINISHED)) {
    if (a != 0) {
      const int8_t* t = mix.table[a];
      while (k < n) {
        uint64_t run = run_length(at, end, step);
        if (run > (uint64_t)(n - k)) run = (uint64_t)(n - k);
        if (step == (1ull << 32)) {
          // Same rate: one byte per output, no fraction to carry.
          const uint8_t* p = bytes + (at >> 32);
          for (uint64_t j = 0; j < run; j++) acc[k + j] += t[p[j]];
          at += run << 32;
        } else {
          for (uint64_t j = 0; j < run; j++) {
            acc[k + j] += t[bytes[at >> 32]];
            at += step;
          }
        }
        k += (int32_t)run;
        if (at >= end) {
          if (!loop) {
            ended = true;
            at = 0;
            break;
          }
          // Wrap keeping the overshoot, so a loop repeats every length samples.
          at = (((at >> 32) % length) << 32) | (at & 0xFFFFFFFFu);
        }
      }
    } else {
      uint64_t moved = (uint64_t)(n - k) * (uint64_t)v->rate / (uint64_t)v->device_rate;
      uint64_t pos = (at >> 32) + moved;
      if (pos >= length) {
        if (loop) pos %= length;
        else {
          ended = true;
          pos = 0;
        }
      }
      at = pos << 32;
    }
  }
  if (ended) v->flags |= TOVA_SOUND_ENDED;
  node->pos = (uint32_t)(at >> 32);
  node->frac = (uint32_t)at;
}

void tova_mix(TovaMixer* mixer) {
  const int32_t n = mixer->samples;
  const bool stereo = mixer->stereo && mixer->right;
  memset(mixer->left, 0, sizeof(int32_t) * (size_t)n);
  if (stereo) memset(mixer->right, 0, sizeof(int32_t) * (size_t)n);
  if (mix.ready) {
    int32_t budget = mixer->budget;
    for (int g = GAIN_STEPS - 1; g >= 0; g--) {
      TovaSoundNode* l = mix.lists[LEFT][g];
      TovaSoundNode* r = mix.lists[RIGHT][g];
      // Alternate the sides so a budget that runs out in one gain list
      // takes from both.
      while (l || r) {
        if (l) {
          bool audible = budget > 0 && g >= 1;
          if (audible) budget--;
          mix_node(l, mixer->left, n, audible);
          l = l->next;
        }
        if (r) {
          bool audible = budget > 0 && g >= 1;
          if (audible) budget--;
          mix_node(r, stereo ? mixer->right : mixer->left, n, audible && stereo);
          r = r->next;
        }
      }
    }
    for (int g = 0; g < GAIN_STEPS; g++) {
      TovaSoundNode* node = mix.lists[LEFT][g];
      while (node) {
        TovaSoundNode* next = node->next;
        TovaSound* v = node->voice;
        v->flags &= (uint8_t)~TOVA_SOUND_RESTART;
        v->side[RIGHT].pos = v->side[LEFT].pos;
        v->side[RIGHT].frac = v->side[LEFT].frac;
        if (v->flags & (TOVA_SOUND_FINISHED | TOVA_SOUND_ENDED)) {
          voice_unlink(v);
          v->flags &= (uint8_t)~(TOVA_SOUND_FINISHED | TOVA_SOUND_ENDED | TOVA_SOUND_PLAYING);
        }
        node = next;
      }
    }
  }
  uint8_t* out = mixer->output;
  for (int32_t k = 0; k < n; k++) {
    int32_t l = mixer->left[k];
    l = l < -128 ? -128 : l > 127 ? 127 : l;
    if (stereo) {
      int32_t r = mixer->right[k];
      r = r < -128 ? -128 : r > 127 ? 127 : r;
      out[2 * k] = (uint8_t)(l + 128);
      out[2 * k + 1] = (uint8_t)(r + 128);
    } else {
      out[k] = (uint8_t)(l + 128);
    }
  }
}
