// The DirectSound driver mixes nothing itself: every voice is a sound buffer
// of the DirectSound-like layer, and volume, pan, rate, looping and the play
// position are handed to it. A copy of each voice's samples is kept so that
// a buffer the system has lost can be filled again. Main thread only.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/tova_audio_local.h"

enum { DEFAULT_RATE = 22050 };  // samples/s of a voice made with rate 0

// Hundredths of a decibel at levels i / 1024, built on first use.
static struct {
  bool ready;
  int16_t table[1025];
} att;

static void attenuation_init(void) {
  att.table[0] = -10000;
  att.table[1024] = 0;
  for (int i = 1; i < 1024; i++) att.table[i] = (int16_t)(log10(i * (1.0 / 1024) * 100000) * 2000 - 10000);
  att.ready = true;
}

int32_t tova_dsound_attenuation(int32_t level) {
  if (!att.ready) attenuation_init();
  if (level < 0) return -10000;
  if (level > 0x7FFF) return 0;
  int i = level >> 5, f = level & 31;
  return att.table[i] + (((att.table[i + 1] - att.table[i]) * f) >> 5);
}

static TovaDsoundVoice* voice_of(TovaSound* sound) {
  return reinterpret_cast<TovaDsoundVoice*>(sound);
}

static TovaSound* sound_of(TovaDsoundVoice* voice) {
  return reinterpret_cast<TovaSound*>(voice);
}

static TovaAudio* ds_open(TovaWindow* window) {
  TovaDsoundDevice* device = (TovaDsoundDevice*)calloc(1, sizeof(TovaDsoundDevice));
  if (!device) return nullptr;
  device->ds = tova_ds_create();
  if (!device->ds || tova_ds_set_cooperative_level(device->ds, window, TOVA_DSSCL_NORMAL) != TOVA_DS_OK) {
    tova_ds_release(device->ds);
    free(device);
    return nullptr;
  }
  return reinterpret_cast<TovaAudio*>(device);
}

static void ds_close(TovaAudio* audio) {
  TovaDsoundDevice* device = reinterpret_cast<TovaDsoundDevice*>(audio);
  if (!device) return;
  tova_ds_release(device->ds);
  free(device);
}

static TovaAudio* ds_open_readback(TovaWindow*, int32_t, int32_t) {
  return nullptr;
}

static int ds_commit(TovaAudio*) {
  return 1;
}

static const uint8_t* ds_update(TovaAudio*) {
  return nullptr;
}

// Copies bytes of the voice, already in its sample copy, into the buffer at
// position (the lock wraps). A lost buffer is restored and filled whole from
// the sample copy, so no samples are lost with it.
static int buffer_copy(TovaDsoundVoice* v, uint32_t position, uint32_t count, const uint8_t* bytes) {
  void *p1, *p2;
  uint32_t n1, n2;
  int r = tova_ds_buffer_lock(v->buffer, position, count, &p1, &n1, &p2, &n2);
  if (r == TOVA_DS_BUFFERLOST) {
    if (tova_ds_buffer_restore(v->buffer) != TOVA_DS_OK) return 0;
    position = 0;
    count = (uint32_t)v->samples->length;
    bytes = v->samples->bytes;
    r = tova_ds_buffer_lock(v->buffer, position, count, &p1, &n1, &p2, &n2);
  }
  if (r != TOVA_DS_OK) return 0;
  memcpy(p1, bytes, n1);
  if (p2) memcpy(p2, bytes + n1, n2);
  tova_ds_buffer_unlock(v->buffer);
  return 1;
}

static int dsound_fill(TovaDsoundVoice* v) {
  return buffer_copy(v, 0, (uint32_t)v->samples->length, v->samples->bytes);
}

static void ds_destroy(TovaSound* sound);

static TovaSound* ds_create(TovaAudio* audio, int32_t count, const uint8_t* samples, int32_t rate) {
  TovaDsoundDevice* device = reinterpret_cast<TovaDsoundDevice*>(audio);
  if (!device || count < TOVA_DSBSIZE_MIN || count > TOVA_DSBSIZE_MAX || !samples || rate < 0) {
    tova_log_printf("Bad sound: %d samples at %d\n", (int)count, (int)rate);
    return nullptr;
  }
  TovaDsoundVoice* v = (TovaDsoundVoice*)calloc(1, sizeof(TovaDsoundVoice));
  TovaDsoundSamples* copy = (TovaDsoundSamples*)malloc(sizeof(TovaDsoundSamples) + (size_t)count);
  if (!v || !copy) {
    free(v);
    free(copy);
    return nullptr;
  }
  copy->refs = 1;
  copy->length = count;
  copy->bytes = (uint8_t*)(copy + 1);
  memcpy(copy->bytes, samples, (size_t)count);
  v->device = device;
  v->samples = copy;
  v->volume = 0x7FFF;
  v->pan = 0;
  TovaDsBufferDesc desc{};
  desc.flags = TOVA_DSBCAPS_STATIC | TOVA_DSBCAPS_CTRLVOLUME | TOVA_DSBCAPS_CTRLPAN;
  if (rate == 0) desc.flags |= TOVA_DSBCAPS_CTRLFREQUENCY;
  desc.bytes = (uint32_t)count;
  desc.channels = 1;
  desc.bits = 8;
  desc.rate = rate ? rate : DEFAULT_RATE;
  desc.block_align = 1;
  desc.bytes_per_second = desc.rate;
  if (tova_ds_create_buffer(device->ds, &desc, &v->buffer) != TOVA_DS_OK || !dsound_fill(v)) {
    tova_log_printf("Can't create sound buffer: %d samples at %d\n", (int)count, (int)desc.rate);
    ds_destroy(sound_of(v));
    return nullptr;
  }
  return sound_of(v);
}

static TovaSound* ds_duplicate(TovaSound* sound) {
  TovaDsoundVoice* src = voice_of(sound);
  TovaDsoundVoice* v = (TovaDsoundVoice*)calloc(1, sizeof(TovaDsoundVoice));
  if (!v) return nullptr;
  v->device = src->device;
  v->samples = src->samples;
  v->samples->refs++;
  v->flags = src->flags & 1;
  // The duplicated buffer keeps the source's volume and pan; so does the voice.
  v->volume = src->volume;
  v->pan = src->pan;
  if (tova_ds_duplicate_buffer(src->device->ds, src->buffer, &v->buffer) != TOVA_DS_OK) {
    ds_destroy(sound_of(v));
    return nullptr;
  }
  return sound_of(v);
}

static void ds_destroy(TovaSound* sound) {
  TovaDsoundVoice* v = voice_of(sound);
  if (!v) return;
  tova_ds_buffer_release(v->buffer);
  if (v->samples && --v->samples->refs == 0) free(v->samples);
  free(v);
}

static int ds_play(TovaSound* sound) {
  TovaDsoundVoice* v = voice_of(sound);
  tova_ds_buffer_set_position(v->buffer, 0);
  int r = tova_ds_buffer_play(v->buffer, v->flags & 1);
  if (r == TOVA_DS_BUFFERLOST) {
    // Refill the restored buffer and try once more.
    if (!dsound_fill(v)) return 0;
    r = tova_ds_buffer_play(v->buffer, v->flags & 1);
  }
  return r == TOVA_DS_OK;
}

static int ds_stop(TovaSound* sound) {
  return tova_ds_buffer_stop(voice_of(sound)->buffer) == TOVA_DS_OK;
}

static int ds_set_rate(TovaSound* sound, int32_t rate) {
  // A rate of 0 or less is refused here rather than taken as the buffer's own.
  if (rate <= 0) return 0;
  return tova_ds_buffer_set_frequency(voice_of(sound)->buffer, (uint32_t)rate) == TOVA_DS_OK;
}

static int dsound_apply(TovaDsoundVoice* v) {
  int32_t p = v->pan;
  int32_t pan = p >= 0 ? -tova_dsound_attenuation(0x7FFF - p) : tova_dsound_attenuation(0x7FFF + p);
  // 64 bits: the volume is stored as given, so the product may pass 2^31.
  int64_t level = ((int64_t)(abs(p) / 2 + 0x4000) * v->volume) / 0x8000;
  int32_t clamped = level < -1 ? -1 : level > 0x8000 ? 0x8000 : (int32_t)level;
  int32_t volume = tova_dsound_attenuation(clamped);
  if (tova_ds_buffer_set_volume(v->buffer, volume) != TOVA_DS_OK) return 0;
  return tova_ds_buffer_set_pan(v->buffer, pan) == TOVA_DS_OK;
}

static int ds_set_volume(TovaSound* sound, int32_t volume) {
  TovaDsoundVoice* v = voice_of(sound);
  v->volume = volume;
  return dsound_apply(v);
}

static int ds_set_pan(TovaSound* sound, int32_t pan) {
  TovaDsoundVoice* v = voice_of(sound);
  v->pan = pan < -0x7FFF ? -0x7FFF : pan > 0x7FFF ? 0x7FFF : pan;
  return dsound_apply(v);
}

static int ds_set_loop(TovaSound* sound, int flag) {
  TovaDsoundVoice* v = voice_of(sound);
  v->flags = (v->flags & ~1u) | (uint32_t)(flag & 1);
  return 1;
}

static int32_t ds_position(TovaSound* sound) {
  uint32_t position = 0;
  if (tova_ds_buffer_get_position(voice_of(sound)->buffer, &position) != TOVA_DS_OK) return 0;
  return (int32_t)position;
}

static int ds_write(TovaSound* sound, int32_t count, const uint8_t* bytes, int32_t position) {
  TovaDsoundVoice* v = voice_of(sound);
  int64_t length = v->samples->length;
  if (count <= 0 || !bytes) return 1;
  int64_t p = position;
  if (count > length) {
    bytes += count - length;
    p += count - length;
    count = (int32_t)length;
  }
  p %= length;
  if (p < 0) p += length;
  int64_t first = length - p < count ? length - p : count;
  memcpy(v->samples->bytes + p, bytes, (size_t)first);
  memcpy(v->samples->bytes, bytes + first, (size_t)(count - first));
  return buffer_copy(v, (uint32_t)p, (uint32_t)count, bytes);
}

const TovaAudioDriver tova_audio_dsound = {
    ds_open,      ds_open_readback, ds_close, ds_commit,   ds_update,     ds_create,
    ds_duplicate, ds_destroy,       ds_play,  ds_stop,     ds_set_rate,   ds_set_volume,
    ds_set_pan,   ds_set_loop,      ds_position, ds_write,
};
