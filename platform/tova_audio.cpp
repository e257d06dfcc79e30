// Audio front end: chooses and opens a driver, keeps it as the current one
// and forwards every call to it. Live audio tries the DirectSound-like driver
// first, then the waveOut-like one.
#include "platform/tova_audio_local.h"

// Routes audio calls through one shared table pointer, which is null until an open succeeds and
// again after a close. Opening picks the table, either the built-in one or a replacement set
// beforehand, and later calls use whatever is current. Voices carry no driver of their own, so
// they must be used and destroyed while the driver that made them is current.
static struct {
  const TovaAudioDriver* current;
  const TovaAudioDriver* dsound;    // null: the real table
  const TovaAudioDriver* waveout;
  const TovaAudioDriver* readback;
} front;

int tova_audio_option_int(const char* name, int default_value, int lo, int hi) {
  int v = tova_option_int(name, default_value);
  if (v < lo || v > hi) {
    // A value out of range gives the default, not the nearest limit: with 1..8 and default 4, 12
    // becomes 4. The default itself is not checked.
    tova_log_printf("%s %d out of range %d..%d, using %d\n", name, v, lo, hi, default_value);
    return default_value;
  }
  return v;
}

// Takes effect at the next open, since a driver already open stays current. A null argument brings
// back the built-in table.
void tova_audio_use_drivers_for_tests(const TovaAudioDriver* dsound, const TovaAudioDriver* waveout,
                                      const TovaAudioDriver* readback) {
  front.dsound = dsound;
  front.waveout = waveout;
  front.readback = readback;
}

const TovaAudioDriver* tova_audio_current_driver(void) {
  return front.current;
}

TovaAudio* tova_audio_open(TovaWindow* window) {
  // A second live open is refused, because current can serve only one driver and the voices of the
  // first would go to the wrong table.
  if (front.current) return nullptr;
  const TovaAudioDriver* dsound = front.dsound ? front.dsound : &tova_audio_dsound;
  const TovaAudioDriver* waveout = front.waveout ? front.waveout : &tova_audio_waveout;
  if (tova_option_bool("dsnd", 1)) {
    if (TovaAudio* audio = dsound->open(window)) {
      // Set only once the device has opened, so a failed attempt leaves the way free for the next
      // driver or a later call.
      front.current = dsound;
      return audio;
    }
  }
  if (tova_option_bool("waveout", 1)) {
    if (TovaAudio* audio = waveout->open(window)) {
      front.current = waveout;
      return audio;
    }
  }
  return nullptr;
}

TovaAudio* tova_audio_open_readback(TovaWindow* window, int32_t rate, int32_t samples_per_update) {
  const TovaAudioDriver* readback = front.readback ? front.readback : &tova_audio_readback;
  TovaAudio* audio = readback->open_readback(window, rate, samples_per_update);
  // On failure the earlier driver, if there was one, stays current.
  if (audio) front.current = readback;
  return audio;
}

void tova_audio_close(TovaAudio* audio) {
  if (!front.current) return;
  // The driver closes its device while still current; after that the forwarding calls return 0 or
  // null.
  front.current->close(audio);
  front.current = nullptr;
}

// With no driver open there is nothing to forward to: the calls report
// failure instead of following a null table.
int tova_audio_commit(TovaAudio* audio) {
  return front.current ? front.current->commit(audio) : 0;
}

const uint8_t* tova_audio_update(TovaAudio* audio) {
  // Null is also the normal answer from the DirectSound driver, which has no mixed block to give.
  return front.current ? front.current->update(audio) : nullptr;
}

TovaSound* tova_sound_create(TovaAudio* audio, int32_t count, const uint8_t* samples, int32_t rate) {
  return front.current ? front.current->create(audio, count, samples, rate) : nullptr;
}

TovaSound* tova_sound_duplicate(TovaSound* voice) {
  // The voice is tested here because a driver may read it straight away, as the DirectSound
  // duplicate does with its source.
  return front.current && voice ? front.current->duplicate(voice) : nullptr;
}

void tova_sound_destroy(TovaSound* voice) {
  // Does nothing once the driver is closed, so voices have to be destroyed before tova_audio_close
  // to be released.
  if (front.current && voice) front.current->destroy(voice);
}

int tova_sound_play(TovaSound* voice) {
  return front.current && voice ? front.current->play(voice) : 0;
}

int tova_sound_stop(TovaSound* voice) {
  return front.current && voice ? front.current->stop(voice) : 0;
}

int tova_sound_set_rate(TovaSound* voice, int32_t rate) {
  return front.current && voice ? front.current->set_rate(voice, rate) : 0;
}

int tova_sound_set_volume(TovaSound* voice, int32_t volume) {
  // The value is passed on unchanged; any limiting is left to the driver.
  return front.current && voice ? front.current->set_volume(voice, volume) : 0;
}

int tova_sound_set_pan(TovaSound* voice, int32_t pan) {
  return front.current && voice ? front.current->set_pan(voice, pan) : 0;
}

int tova_sound_set_loop(TovaSound* voice, int flag) {
  return front.current && voice ? front.current->set_loop(voice, flag) : 0;
}

int32_t tova_sound_get_position(TovaSound* voice) {
  // A 0 can mean no driver, no voice or the start of the samples, so it does not signal failure by
  // itself.
  return front.current && voice ? front.current->get_position(voice) : 0;
}

int tova_sound_write(TovaSound* voice, int32_t count, const uint8_t* bytes, int32_t position) {
  return front.current && voice ? front.current->write(voice, count, bytes, position) : 0;
}
