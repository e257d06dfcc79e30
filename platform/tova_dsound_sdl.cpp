// A DirectSound-like output on one SDL audio device: per-sound buffers of
// 8-bit mono samples, each with its own play cursor, looping, volume in
// hundredths of a decibel, pan and frequency, mixed into the device stream
// by the device's callback. Every buffer change takes the device lock, so the
// callback never sees half a change; a buffer lock holds it until the unlock.
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/tova_audio_local.h"

// Plays sounds through one SDL audio device that pulls its data. Once tova_ds_create has opened
// the device, ds_callback walks the device's linked list and adds up whatever is playing, stepping
// each cursor at that sound's own rate. Calls on a sound edit the fields the callback reads,
// mostly through with_buffer, which puts the device lock around the edit. Sample memory is counted
// apart from the sounds, so duplicates share bytes but not cursors. A sound outlives its device:
// it is then unlinked, refuses most calls and still has to be released.
enum { DEVICE_RATE = 44100 };  // samples/s of the mixed stream

// The memory of a buffer, shared with its duplicates.
struct DsMemory {
  int refs;
  uint32_t size;  // bytes
  // Points just past this struct, into the same allocation, so it is not freed on its own.
  uint8_t* bytes;
};

struct TovaDsBuffer {
  TovaDsDevice* device;  // null once the device is released
  TovaDsBuffer* next;
  TovaDsBuffer* prev;
  DsMemory* memory;
  // Creation flags; they decide whether the volume, pan and frequency setters work or answer
  // TOVA_DS_UNAVAILABLE.
  uint32_t caps;
  uint32_t original_rate;
  uint32_t rate;
  int32_t volume;  // hundredths of a decibel, -10000..0
  int32_t pan;     // -10000..10000
  float gain[2];   // linear, from volume and pan
  uint64_t cursor; // bytes in 32.32 fixed point
  bool playing;
  bool looping;
  // While set, the mixer skips the sound, and locking or playing it fails until
  // tova_ds_buffer_restore.
  bool lost;
  bool locked;
};

struct TovaDsDevice {
  SDL_AudioDeviceID id;
  int32_t rate;  // of the device stream
  TovaDsBuffer* buffers;
};

std::atomic<int> tova_ds_fail_create;

static std::atomic<uint64_t> played_frames;
static std::atomic<uint64_t> played_sounding;

void tova_ds_played_for_tests(uint64_t* frames, uint64_t* sounding) {
  *frames = played_frames.load();
  *sounding = played_sounding.load();
}

// Must run after a change of volume or pan, since the mixer reads only the gains. A volume of
// -2000 is -20 dB, so the level is 10^-1 = 0.1.
static void set_gains(TovaDsBuffer* b) {
  // -10000 is silence by definition, not merely -100 dB.
  float level = b->volume <= TOVA_DSVOLUME_MIN ? 0.0f : powf(10.0f, (float)b->volume / 2000.0f);
  // Pan quietens only the far side: 2000 leaves the right at 1 and takes the left to 0.1.
  float left = b->pan > 0 ? powf(10.0f, (float)-b->pan / 2000.0f) : 1.0f;
  float right = b->pan < 0 ? powf(10.0f, (float)b->pan / 2000.0f) : 1.0f;
  if (b->pan >= TOVA_DSPAN_RIGHT) left = 0.0f;
  if (b->pan <= TOVA_DSPAN_LEFT) right = 0.0f;
  b->gain[0] = level * left;
  b->gain[1] = level * right;
}

static void ds_callback(void* user, Uint8* stream, int len) {
  TovaDsDevice* d = (TovaDsDevice*)user;
  int16_t* out = (int16_t*)stream;
  int frames = len / 4;
  enum { CHUNK = 1024 };  // frames mixed at a time, small enough for the audio thread's stack
  // Sums are kept in float so that loud sounds may pass the 16-bit range together and are clipped
  // once, after the last one is added.
  float acc[2 * CHUNK];
  uint64_t sounding = 0;
  for (int at = 0; at < frames; at += CHUNK) {
    int n = frames - at < CHUNK ? frames - at : CHUNK;
    memset(acc, 0, sizeof(float) * 2 * (size_t)n);
    for (TovaDsBuffer* b = d->buffers; b; b = b->next) {
      // With a size of 0, end would be 0 and the modulo below would divide by zero.
      if (!b->playing || b->lost || b->memory->size == 0) continue;
      const uint8_t* bytes = b->memory->bytes;
      uint64_t end = (uint64_t)b->memory->size << 32;
      // Bytes to advance per output frame. A rate of 22050 on a 44100 device gives 0x80000000,
      // half a byte, so each byte is used for two frames.
      uint64_t step = ((uint64_t)b->rate << 32) / (uint64_t)d->rate;
      for (int k = 0; k < n; k++) {
        // Samples are unsigned with 128 as silence: 0 becomes -32768 and 255 becomes 32512.
        float s = (float)(bytes[b->cursor >> 32] - 128) * 256.0f;
        acc[2 * k] += s * b->gain[0];
        acc[2 * k + 1] += s * b->gain[1];
        b->cursor += step;
        if (b->cursor >= end) {
          // A one-shot sound rewinds at its end, so the next play starts from the beginning; the
          // break leaves the rest of the chunk to the other sounds.
          if (!b->looping) {
            b->playing = false;
            b->cursor = 0;
            break;
          }
          // The overshoot is kept so that loops stay in step: 100.25 in a 100-byte buffer becomes
          // 0.25. The modulo also copes with a step longer than the whole buffer.
          b->cursor %= end;
        }
      }
    }
    for (int k = 0; k < 2 * n; k++) {
      float v = acc[k];
      int16_t s = (int16_t)(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v);
      out[2 * at + k] = s;
      // Counts nonzero samples, not frames, so a frame heard on both sides adds 2.
      sounding += s != 0;
    }
  }
  played_frames += (uint64_t)frames;
  played_sounding += sounding;
}

TovaDsDevice* tova_ds_create(void) {
  if (tova_ds_fail_create.load()) return nullptr;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  TovaDsDevice* d = new TovaDsDevice{};
  SDL_AudioSpec want{};
  want.freq = DEVICE_RATE;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = ds_callback;
  want.userdata = d;
  SDL_AudioSpec have{};
  // No format changes are allowed, so SDL converts for the hardware and the callback can rely on
  // four-byte stereo frames.
  d->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (d->id == 0) {
    delete d;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // Set while the device is still paused, because the callback divides by it.
  d->rate = have.freq;
  SDL_PauseAudioDevice(d->id, 0);
  return d;
}

int tova_ds_set_cooperative_level(TovaDsDevice* device, TovaWindow*, int level) {
  // One process shares the device with others; the window plays no part.
  return device && level == TOVA_DSSCL_NORMAL ? TOVA_DS_OK : TOVA_DS_INVALID;
}

void tova_ds_release(TovaDsDevice* d) {
  if (!d) return;
  SDL_LockAudioDevice(d->id);
  for (TovaDsBuffer* b = d->buffers; b;) {
    TovaDsBuffer* next = b->next;
    b->device = nullptr;
    b->playing = false;
    b->next = b->prev = nullptr;
    b = next;
  }
  d->buffers = nullptr;
  SDL_UnlockAudioDevice(d->id);
  // Closing comes after the unlock because it waits for the audio thread, which may need the lock.
  // The device struct must last until then, as the callback reads it.
  SDL_CloseAudioDevice(d->id);
  delete d;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

static void buffer_link(TovaDsDevice* d, TovaDsBuffer* b) {
  SDL_LockAudioDevice(d->id);
  b->device = d;
  b->prev = nullptr;
  b->next = d->buffers;
  if (d->buffers) d->buffers->prev = b;
  d->buffers = b;
  SDL_UnlockAudioDevice(d->id);
}

int tova_ds_create_buffer(TovaDsDevice* d, const TovaDsBufferDesc* desc, TovaDsBuffer** out) {
  *out = nullptr;
  if (!d || !desc || desc->channels != 1 || desc->bits != 8 || desc->block_align != 1 ||
      desc->bytes < TOVA_DSBSIZE_MIN || desc->bytes > TOVA_DSBSIZE_MAX || desc->rate < TOVA_DSFREQUENCY_MIN ||
      desc->rate > TOVA_DSFREQUENCY_MAX || desc->bytes_per_second != desc->rate)
    return TOVA_DS_INVALID;
  // Header and samples share one block, so the last release needs a single free.
  DsMemory* m = (DsMemory*)malloc(sizeof(DsMemory) + desc->bytes);
  TovaDsBuffer* b = (TovaDsBuffer*)calloc(1, sizeof(TovaDsBuffer));
  if (!m || !b) {
    free(m);
    free(b);
    return TOVA_DS_ERR;
  }
  m->refs = 1;
  m->size = desc->bytes;
  m->bytes = (uint8_t*)(m + 1);
  memset(m->bytes, 128, desc->bytes);
  b->memory = m;
  b->caps = desc->flags;
  b->original_rate = b->rate = (uint32_t)desc->rate;
  b->volume = 0;
  b->pan = 0;
  set_gains(b);
  buffer_link(d, b);
  *out = b;
  return TOVA_DS_OK;
}

int tova_ds_duplicate_buffer(TovaDsDevice* d, TovaDsBuffer* source, TovaDsBuffer** out) {
  *out = nullptr;
  if (!d || !source || source->device != d) return TOVA_DS_INVALID;
  TovaDsBuffer* b = (TovaDsBuffer*)calloc(1, sizeof(TovaDsBuffer));
  if (!b) return TOVA_DS_ERR;
  // Under the lock the callback can't move the source's cursor in the middle of the copy.
  SDL_LockAudioDevice(d->id);
  *b = *source;
  b->memory->refs++;
  SDL_UnlockAudioDevice(d->id);
  b->playing = false;
  b->locked = false;
  b->cursor = 0;
  // Also replaces the list links copied from the source, which still point at the source's
  // neighbours.
  buffer_link(d, b);
  *out = b;
  return TOVA_DS_OK;
}

void tova_ds_buffer_release(TovaDsBuffer* b) {
  if (!b) return;
  TovaDsDevice* d = b->device;
  if (d) {
    // A locked buffer already holds the device lock from tova_ds_buffer_lock, so the one unlock
    // below balances both cases.
    if (!b->locked) SDL_LockAudioDevice(d->id);
    if (b->prev) b->prev->next = b->next;
    else d->buffers = b->next;
    if (b->next) b->next->prev = b->prev;
    SDL_UnlockAudioDevice(d->id);
  }
  if (--b->memory->refs == 0) free(b->memory);
  free(b);
}

// Runs f on a live buffer with the device held still.
template <typename F>
static int with_buffer(TovaDsBuffer* b, F f) {
  if (!b || !b->device) return TOVA_DS_ERR;
  SDL_LockAudioDevice(b->device->id);
  int r = f();
  SDL_UnlockAudioDevice(b->device->id);
  return r;
}

int tova_ds_buffer_lock(TovaDsBuffer* b, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                        void** part2, uint32_t* bytes2) {
  *part1 = *part2 = nullptr;
  *bytes1 = *bytes2 = 0;
  if (!b || !b->device || b->locked) return TOVA_DS_ERR;
  uint32_t size = b->memory->size;
  // The range may wrap but not exceed the buffer. With size 1000, offset 900 and 300 bytes, part1
  // is the last 100 bytes and part2 the first 200.
  if (offset >= size || bytes > size || bytes == 0) return TOVA_DS_INVALID;
  SDL_LockAudioDevice(b->device->id);
  if (b->lost) {
    SDL_UnlockAudioDevice(b->device->id);
    return TOVA_DS_BUFFERLOST;
  }
  b->locked = true;
  *part1 = b->memory->bytes + offset;
  *bytes1 = size - offset < bytes ? size - offset : bytes;
  if (*bytes1 < bytes) {
    *part2 = b->memory->bytes;
    *bytes2 = bytes - *bytes1;
  }
  return TOVA_DS_OK;  // the device stays locked until the unlock
}

int tova_ds_buffer_unlock(TovaDsBuffer* b) {
  if (!b || !b->device || !b->locked) return TOVA_DS_ERR;
  b->locked = false;
  SDL_UnlockAudioDevice(b->device->id);
  return TOVA_DS_OK;
}

int tova_ds_buffer_restore(TovaDsBuffer* b) {
  return with_buffer(b, [&] {
    // Lost contents come back as silence, and the caller has to write the samples again.
    if (b->lost) memset(b->memory->bytes, 128, b->memory->size);
    b->lost = false;
    return TOVA_DS_OK;
  });
}

int tova_ds_buffer_set_position(TovaDsBuffer* b, uint32_t position) {
  return with_buffer(b, [&] {
    if (position >= b->memory->size) return (int)TOVA_DS_INVALID;
    b->cursor = (uint64_t)position << 32;
    return (int)TOVA_DS_OK;
  });
}

int tova_ds_buffer_get_position(TovaDsBuffer* b, uint32_t* position) {
  *position = 0;
  return with_buffer(b, [&] {
    *position = (uint32_t)(b->cursor >> 32);
    return TOVA_DS_OK;
  });
}

// Doesn't rewind: a stopped sound resumes at its cursor, and a playing one just takes the new
// looping flag.
int tova_ds_buffer_play(TovaDsBuffer* b, int looping) {
  return with_buffer(b, [&] {
    if (b->lost) return (int)TOVA_DS_BUFFERLOST;
    b->looping = looping != 0;
    b->playing = true;
    return (int)TOVA_DS_OK;
  });
}

int tova_ds_buffer_stop(TovaDsBuffer* b) {
  return with_buffer(b, [&] {
    b->playing = false;
    return TOVA_DS_OK;
  });
}

int tova_ds_buffer_set_frequency(TovaDsBuffer* b, uint32_t rate) {
  return with_buffer(b, [&] {
    if (!(b->caps & TOVA_DSBCAPS_CTRLFREQUENCY)) return (int)TOVA_DS_UNAVAILABLE;
    // Translated before the range check, so the original rate is what gets tested.
    if (rate == TOVA_DSFREQUENCY_ORIGINAL) rate = b->original_rate;
    if (rate < TOVA_DSFREQUENCY_MIN || rate > TOVA_DSFREQUENCY_MAX) return (int)TOVA_DS_INVALID;
    b->rate = rate;
    return (int)TOVA_DS_OK;
  });
}

int tova_ds_buffer_set_volume(TovaDsBuffer* b, int32_t volume) {
  return with_buffer(b, [&] {
    if (!(b->caps & TOVA_DSBCAPS_CTRLVOLUME)) return (int)TOVA_DS_UNAVAILABLE;
    if (volume < TOVA_DSVOLUME_MIN || volume > TOVA_DSVOLUME_MAX) return (int)TOVA_DS_INVALID;
    b->volume = volume;
    set_gains(b);
    return (int)TOVA_DS_OK;
  });
}

int tova_ds_buffer_set_pan(TovaDsBuffer* b, int32_t pan) {
  return with_buffer(b, [&] {
    if (!(b->caps & TOVA_DSBCAPS_CTRLPAN)) return (int)TOVA_DS_UNAVAILABLE;
    if (pan < TOVA_DSPAN_LEFT || pan > TOVA_DSPAN_RIGHT) return (int)TOVA_DS_INVALID;
    b->pan = pan;
    set_gains(b);
    return (int)TOVA_DS_OK;
  });
}

int tova_ds_buffer_get_volume(TovaDsBuffer* b, int32_t* volume) {
  return with_buffer(b, [&] {
    *volume = b->volume;
    return TOVA_DS_OK;
  });
}

int tova_ds_buffer_get_pan(TovaDsBuffer* b, int32_t* pan) {
  return with_buffer(b, [&] {
    *pan = b->pan;
    return TOVA_DS_OK;
  });
}

int tova_ds_buffer_get_frequency(TovaDsBuffer* b, uint32_t* rate) {
  return with_buffer(b, [&] {
    *rate = b->rate;
    return TOVA_DS_OK;
  });
}

int tova_ds_buffer_is_playing(TovaDsBuffer* b) {
  // Stays 0 for a null buffer or a released device, as with_buffer then skips the lambda.
  int playing = 0;
  with_buffer(b, [&] {
    playing = b->playing;
    return TOVA_DS_OK;
  });
  return playing;
}

void tova_ds_lose_buffers_for_tests(TovaDsDevice* d) {
  SDL_LockAudioDevice(d->id);
  for (TovaDsBuffer* b = d->buffers; b; b = b->next) {
    b->lost = true;
    b->playing = false;
  }
  SDL_UnlockAudioDevice(d->id);
}
