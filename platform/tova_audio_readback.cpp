// The readback driver plays nothing: each update mixes exactly one block into
// memory, so recorded sound keeps step with the simulation however long a
// frame takes. Everything runs on the main thread, without a lock.
#include <cstdlib>

#include "platform/tova_audio_local.h"

// The largest block: ten bytes a frame must stay within one allocation.
enum { READBACK_SAMPLES_MAX = 1 << 24 };

static TovaMixer* mixer_of(TovaAudio* audio) {
  return reinterpret_cast<TovaMixer*>(audio);
}

static TovaAudio* rb_open(TovaWindow*) {
  return nullptr;
}

static TovaAudio* rb_open_readback(TovaWindow* window, int32_t rate, int32_t samples) {
  (void)window;
  tova_log_printf("Opening readback audio...\n");
  if (rate <= 0 || samples <= 0 || samples > READBACK_SAMPLES_MAX) {
    tova_log_printf("Bad readback format: %d samples per update at %d\n", (int)samples, (int)rate);
    return nullptr;
  }
  TovaMixer* m = (TovaMixer*)calloc(1, sizeof(TovaMixer));
  // Left and right accumulators, then the output block of left-right pairs.
  uint8_t* memory = (uint8_t*)malloc((size_t)samples * 10);
  if (!m || !memory) {
    free(m);
    free(memory);
    tova_log_printf("Malloc failed\n");
    return nullptr;
  }
  m->left = (int32_t*)memory;
  m->right = (int32_t*)(memory + (size_t)samples * 4);
  m->output = memory + (size_t)samples * 8;
  m->budget = tova_audio_option_int("sound-channels", TOVA_SOUND_CHANNELS_DEFAULT, 0, TOVA_SOUND_CHANNELS_MAX);
  m->stereo = 1;
  m->rate = rate;
  m->samples = samples;
  tova_log_printf("Audio opened!\n");
  return reinterpret_cast<TovaAudio*>(m);
}

static void rb_close(TovaAudio* audio) {
  TovaMixer* m = mixer_of(audio);
  if (!m) return;
  free(m->left);
  free(m);
}

static int rb_commit(TovaAudio*) {
  return 1;
}

static const uint8_t* rb_update(TovaAudio* audio) {
  TovaMixer* m = mixer_of(audio);
  tova_mix(m);
  return m->output;
}

static TovaSound* rb_create(TovaAudio* audio, int32_t count, const uint8_t* samples, int32_t rate) {
  return tova_sound_create_mixed(mixer_of(audio), count, samples, rate);
}

const TovaAudioDriver tova_audio_readback = {
    rb_open,
    rb_open_readback,
    rb_close,
    rb_commit,
    rb_update,
    rb_create,
    tova_sound_duplicate_mixed,
    tova_sound_destroy_mixed,
    tova_sound_play_mixed,
    tova_sound_stop_mixed,
    tova_sound_set_rate_mixed,
    tova_sound_set_volume_mixed,
    tova_sound_set_pan_mixed,
    tova_sound_set_loop_mixed,
    tova_sound_position_mixed,
    tova_sound_write_mixed,
};
