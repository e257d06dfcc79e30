// A waveOut-like output on an SDL audio device: the caller prepares blocks,
// queues them with a write and polls their done flags; the device's callback
// takes bytes from the oldest queued block and marks each block done once
// it has taken all of it. An empty queue plays silence.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/tova_audio_local.h"

// One open output and its queue, a list linked through the callers' own headers: writes append at
// the tail, the callback takes from the head, reset empties it. Nothing is copied at write time,
// so a block's data must stay valid until its done flag is set.
struct TovaWaveOut {
  SDL_AudioDeviceID device;
  TovaWaveHeader* head;  // queued blocks, oldest first; guarded by the device lock
  TovaWaveHeader* tail;
};

TovaWaveFaults tova_wave_faults;

// Totals over every output of the process. Filler silence is not counted; sounding counts the
// bytes that differ from 128.
static std::atomic<uint64_t> played_bytes;
static std::atomic<uint64_t> played_sounding;

void tova_wave_played_for_tests(uint64_t* bytes, uint64_t* sounding) {
  *bytes = played_bytes.load();
  *sounding = played_sounding.load();
}

// SDL runs this on its audio thread with the device lock held, so the list needs no further
// locking. With len 512 and blocks of 300 and 400 bytes, the first is finished and the second
// stops at played 212, where the next call resumes.
static void wave_callback(void* user, Uint8* stream, int len) {
  TovaWaveOut* w = (TovaWaveOut*)user;
  int at = 0;
  uint64_t sounding = 0;
  while (at < len && w->head && !tova_wave_faults.stall.load()) {
    TovaWaveHeader* h = w->head;
    uint32_t take = h->length - h->played;
    if (take > (uint32_t)(len - at)) take = (uint32_t)(len - at);
    memcpy(stream + at, h->data + h->played, take);
    for (uint32_t i = 0; i < take; i++) sounding += h->data[h->played + i] != 128;
    h->played += take;
    at += (int)take;
    if (h->played == h->length) {
      // Unlinked before the done flag is set, since the owner may reuse the header as soon as it
      // sees that flag.
      w->head = h->next;
      if (!w->head) w->tail = nullptr;
      h->next = nullptr;
      h->flags.fetch_and(~(uint32_t)TOVA_WHDR_INQUEUE);
      h->flags.fetch_or(TOVA_WHDR_DONE);
    }
  }
  // 128 is the midpoint of unsigned 8-bit sound, hence silence.
  memset(stream + at, 128, (size_t)(len - at));
  played_bytes += (uint64_t)at;
  played_sounding += sounding;
}

int tova_wave_get_caps(char* name, size_t name_size, int* channels) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  const char* driver = SDL_GetCurrentAudioDriver();
  const char* device = SDL_GetAudioDeviceName(0, 0);
  snprintf(name, name_size, "%.60s audio device%s%.120s", driver ? driver : "SDL", device ? " " : "",
           device ? device : "");
  *channels = tova_wave_faults.mono.load() ? 1 : 2;
  // SDL counts subsystem users, so this leaves an open output running.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return 1;
}

TovaWaveOut* tova_wave_open(int32_t rate, int channels) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  TovaWaveOut* w = new TovaWaveOut{};
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_U8;
  want.channels = (Uint8)channels;
  // Blocks are consumed in steps of 256 sample frames, about 12 ms at 22050 Hz.
  want.samples = 256;
  want.callback = wave_callback;
  want.userdata = w;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to what the hardware takes.
  w->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (w->device == 0) {
    delete w;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  SDL_PauseAudioDevice(w->device, 0);
  return w;
}

int tova_wave_prepare(TovaWaveOut*, TovaWaveHeader* header) {
  header->flags.fetch_or(TOVA_WHDR_PREPARED);
  return 1;
}

int tova_wave_unprepare(TovaWaveOut*, TovaWaveHeader* header) {
  // The callback may still be reading a queued block.
  if (header->flags.load() & TOVA_WHDR_INQUEUE) return 0;
  header->flags.fetch_and(~(uint32_t)TOVA_WHDR_PREPARED);
  return 1;
}

// A done block can be written again without a new prepare; a refused one leaves the queue
// unchanged.
int tova_wave_write(TovaWaveOut* w, TovaWaveHeader* header) {
  uint32_t flags = header->flags.load();
  if (!(flags & TOVA_WHDR_PREPARED) || (flags & TOVA_WHDR_INQUEUE) || tova_wave_faults.fail_writes.load()) return 0;
  SDL_LockAudioDevice(w->device);
  header->played = 0;
  header->next = nullptr;
  header->flags.store((flags & ~TOVA_WHDR_DONE) | TOVA_WHDR_INQUEUE);
  if (w->tail) w->tail->next = header;
  else w->head = header;
  w->tail = header;
  SDL_UnlockAudioDevice(w->device);
  return 1;
}

// Partly played blocks are also marked done, and their remainder is dropped.
void tova_wave_reset(TovaWaveOut* w) {
  SDL_LockAudioDevice(w->device);
  for (TovaWaveHeader* h = w->head; h;) {
    TovaWaveHeader* next = h->next;
    h->next = nullptr;
    h->flags.fetch_and(~(uint32_t)TOVA_WHDR_INQUEUE);
    h->flags.fetch_or(TOVA_WHDR_DONE);
    h = next;
  }
  w->head = w->tail = nullptr;
  SDL_UnlockAudioDevice(w->device);
}

void tova_wave_close(TovaWaveOut* w) {
  if (!w) return;
  tova_wave_reset(w);
  // Closing ends the callbacks, which use w, so it comes before the delete.
  SDL_CloseAudioDevice(w->device);
  delete w;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
