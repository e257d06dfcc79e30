// The waveOut driver: live output through the software mixer. A thread of its
// own keeps a few 1/64 s fragments queued on the device, each mixed under the
// mixer mutex; every voice call from the main thread takes the same mutex, so
// a voice never changes in the middle of a block.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/tova_audio_local.h"

enum {
  FRAGMENTS = 64,           // the ring of blocks, 1/64 s each
  MIXAHEAD_MAX = 32,        // fragments kept queued at most
  WAIT_STEP_US = 15000,     // sleep while waiting for a fragment
  WAIT_TIMEOUT_US = 1000000,
};

// One waveOut output per process.
static struct {
  TovaWaveOut* wave;  // null when closed
  std::atomic<int32_t> written;  // fragments since the thread started
  int32_t mixahead;              // fragments
  // Separate flags, each written whole: the thread's error report can
  // never swallow a stop request.
  std::atomic<bool> stop;
  std::atomic<bool> error;
  bool write_error_logged;  // a failing device is reported once per open
  bool timeout_logged;
  TovaWaveHeader headers[FRAGMENTS];
  bool queued[FRAGMENTS];   // the last write of the fragment succeeded
  uint8_t* fragments;       // FRAGMENTS x block bytes
  uint32_t block_bytes;     // samples x channels
  std::thread thread;
  std::atomic<bool> running;
  std::mutex lock;          // the mixer mutex
  TovaMixer mixer;
} wo;

int32_t tova_waveout_fragments_written(void) {
  return wo.written.load();
}

int tova_waveout_error(void) {
  return wo.error.load();
}

int tova_waveout_thread_running(void) {
  return wo.running.load();
}

static void set_error(void) {
  wo.error.store(true);
}

static void mix_thread(void) {
  tova_log_printf("Audio thread begin\n");
  for (int h = 0; h < FRAGMENTS; h++) {
    TovaWaveHeader* header = &wo.headers[h];
    header->data = wo.fragments + (size_t)h * wo.block_bytes;
    header->length = wo.block_bytes;
    header->flags.store(0);
    header->played = 0;
    header->next = nullptr;
    wo.queued[h] = false;
    if (!tova_wave_prepare(wo.wave, header)) {
      if (!wo.error.load()) tova_log_printf("Audio thread: Can't prepare header\n");
      set_error();
    }
  }
  int i = 0;
  while (!wo.stop.load()) {
    wo.written++;
    wo.mixer.output = wo.headers[i].data;
    {
      std::lock_guard<std::mutex> hold(wo.lock);
      tova_mix(&wo.mixer);
    }
    wo.queued[i] = tova_wave_write(wo.wave, &wo.headers[i]) != 0;
    if (!wo.queued[i]) {
      if (!wo.write_error_logged) tova_log_printf("Audio thread: Write error\n");
      wo.write_error_logged = true;
      set_error();
      // Nothing was queued to wait for: keep the pace of a playing device.
      tova_sleep(0, WAIT_STEP_US);
    }
    i = (i + 1) % FRAGMENTS;
    if (wo.written.load() >= wo.mixahead) {
      int j = (i - wo.mixahead + FRAGMENTS) % FRAGMENTS;
      int waited = 0;
      while (!wo.stop.load() && wo.queued[j] && !(wo.headers[j].flags.load() & TOVA_WHDR_DONE)) {
        tova_sleep(0, WAIT_STEP_US);
        waited += WAIT_STEP_US;
        if (waited >= WAIT_TIMEOUT_US) {
          // A stuck device: reset it (which returns every queued fragment)
          // and carry on mixing.
          tova_wave_reset(wo.wave);
          if (!wo.timeout_logged) tova_log_printf("Audio thread: Timeout on fragment %d\n", (int)wo.written.load());
          wo.timeout_logged = true;
          waited = 0;
        }
      }
    }
  }
  tova_wave_reset(wo.wave);
  for (TovaWaveHeader& header : wo.headers) tova_wave_unprepare(wo.wave, &header);
  tova_log_printf("Audio thread end\n");
}

static void wo_close(TovaAudio*);

static TovaAudio* wo_open(TovaWindow*) {
  tova_log_printf("Opening waveOut audio...\n");
  if (wo.wave) {
    tova_log_printf("Audio already open\n");
    return nullptr;
  }
  wo.written.store(0);
  wo.stop.store(false);
  wo.error.store(false);
  wo.write_error_logged = wo.timeout_logged = false;
  wo.mixer = TovaMixer{};
  char name[256];
  int channels = 0;
  if (!tova_wave_get_caps(name, sizeof name, &channels)) {
    tova_log_printf("No audio device\n");
    return nullptr;
  }
  tova_log_printf("Found a %s\n", name);
  int rate = tova_audio_option_int("sound-rate", TOVA_SOUND_RATE_DEFAULT, TOVA_SOUND_RATE_MIN, TOVA_SOUND_RATE_MAX);
  int ms = tova_option_int("sound-mixahead", 125);
  // Clamped before scaling, so no value can overflow: 0 or less gives one
  // fragment of lead, 500 ms or more the whole 32.
  ms = ms < 0 ? 0 : ms > 1000 ? 1000 : ms;
  int mixahead = ms * 64 / 1000;
  wo.mixahead = mixahead < 1 ? 1 : mixahead > MIXAHEAD_MAX ? MIXAHEAD_MAX : mixahead;
  wo.mixer.budget = tova_audio_option_int("sound-channels", TOVA_SOUND_CHANNELS_DEFAULT, 0, TOVA_SOUND_CHANNELS_MAX);
  wo.mixer.rate = rate;
  wo.mixer.samples = rate / 64;
  wo.mixer.stereo = channels == 2;
  channels = wo.mixer.stereo ? 2 : 1;
  tova_log_printf("Waveout rate: %d\n", rate);
  tova_log_printf("Waveout channels: %d\n", (int)wo.mixer.budget);
  tova_log_printf("Waveout mixahead: %d\n", (int)(wo.mixahead * 1000 / 64));
  wo.wave = tova_wave_open(rate, channels);
  if (!wo.wave) {
    tova_log_printf("Can't open waveOut\n");
    return nullptr;
  }
  wo.block_bytes = (uint32_t)wo.mixer.samples * (uint32_t)channels;
  wo.fragments = (uint8_t*)malloc((size_t)FRAGMENTS * wo.block_bytes);
  wo.mixer.left = (int32_t*)malloc((size_t)wo.mixer.samples * 4 * (size_t)channels);
  if (!wo.fragments || !wo.mixer.left) {
    tova_log_printf("malloc() failed\n");
    wo_close(nullptr);
    return nullptr;
  }
  memset(wo.fragments, 128, (size_t)FRAGMENTS * wo.block_bytes);
  wo.mixer.right = wo.mixer.stereo ? wo.mixer.left + wo.mixer.samples : nullptr;
  try {
    wo.running.store(true);
    wo.thread = std::thread(mix_thread);
  } catch (...) {
    wo.running.store(false);
    tova_log_printf("Can't create thread\n");
    wo_close(nullptr);
    return nullptr;
  }
  tova_log_printf("Audio opened!\n");
  return reinterpret_cast<TovaAudio*>(&wo);
}

static void wo_close(TovaAudio*) {
  if (!wo.wave) {
    tova_log_printf("Can't close audio, not open\n");
    return;
  }
  tova_log_printf("Closing audio\n");
  if (wo.running.load()) {
    wo.stop.store(true);
    wo.thread.join();
    wo.running.store(false);
    wo.stop.store(false);
  }
  tova_wave_close(wo.wave);
  wo.wave = nullptr;
  free(wo.fragments);
  wo.fragments = nullptr;
  free(wo.mixer.left);
  wo.mixer.left = wo.mixer.right = nullptr;
}

static TovaAudio* wo_open_readback(TovaWindow*, int32_t, int32_t) {
  return nullptr;
}

static int wo_commit(TovaAudio*) {
  return 1;
}

static const uint8_t* wo_update(TovaAudio*) {
  return nullptr;
}

// Voice calls: the mixer operations under the mixer mutex.
static TovaSound* wo_create(TovaAudio*, int32_t count, const uint8_t* samples, int32_t rate) {
  std::lock_guard<std::mutex> hold(wo.lock);
  return tova_sound_create_mixed(&wo.mixer, count, samples, rate);
}

static TovaSound* wo_duplicate(TovaSound* v) {
  std::lock_guard<std::mutex> hold(wo.lock);
  return tova_sound_duplicate_mixed(v);
}

static void wo_destroy(TovaSound* v) {
  std::lock_guard<std::mutex> hold(wo.lock);
  tova_sound_destroy_mixed(v);
}

static int wo_play(TovaSound* v) {
  std::lock_guard<std::mutex> hold(wo.lock);
  return tova_sound_play_mixed(v);
}

static int wo_stop(TovaSound* v) {
  std::lock_guard<std::mutex> hold(wo.lock);
  return tova_sound_stop_mixed(v);
}

static int wo_set_rate(TovaSound* v, int32_t rate) {
  std::lock_guard<std::mutex> hold(wo.lock);
  return tova_sound_set_rate_mixed(v, rate);
}

static int wo_set_volume(TovaSound* v, int32_t volume) {
  std::lock_guard<std::mutex> hold(wo.lock);
  return tova_sound_set_volume_mixed(v, volume);
}

static int wo_set_pan(TovaSound* v, int32_t pan) {
  std::lock_guard<std::mutex> hold(wo.lock);
  return tova_sound_set_pan_mixed(v, pan);
}

static int wo_set_loop(TovaSound* v, int flag) {
  std::lock_guard<std::mutex> hold(wo.lock);
  return tova_sound_set_loop_mixed(v, flag);
}

static int32_t wo_position(TovaSound* v) {
  std::lock_guard<std::mutex> hold(wo.lock);
  return tova_sound_position_mixed(v);
}

static int wo_write(TovaSound* v, int32_t count, const uint8_t* bytes, int32_t position) {
  std::lock_guard<std::mutex> hold(wo.lock);
  return tova_sound_write_mixed(v, count, bytes, position);
}

const TovaAudioDriver tova_audio_waveout = {
    wo_open,     wo_open_readback, wo_close,  wo_commit,     wo_update,     wo_create,
    wo_duplicate, wo_destroy,      wo_play,   wo_stop,       wo_set_rate,   wo_set_volume,
    wo_set_pan,  wo_set_loop,      wo_position, wo_write,
};
