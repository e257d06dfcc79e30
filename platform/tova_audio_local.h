// What only the audio files of the platform layer share: the software mixer,
// the three driver tables, and the small DirectSound-like and waveOut-like
// layers on SDL audio that the live drivers are written against.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/tova.h"

// ---------------------------------------------------------------------------
// Options of the audio drivers

// An integer option checked against lo..hi; a value outside is logged once
// per call and the default used.
int tova_audio_option_int(const char* name, int default_value, int lo, int hi);

enum {
  TOVA_SOUND_CHANNELS_DEFAULT = 16,  // sides mixed at once
  TOVA_SOUND_CHANNELS_MAX = 256,
  TOVA_SOUND_RATE_DEFAULT = 22050,  // samples/s
  TOVA_SOUND_RATE_MIN = 4000,
  TOVA_SOUND_RATE_MAX = 192000,
};

// ---------------------------------------------------------------------------
// Software mixer

// The mixing state of one driver: it mixes samples frames into output.
struct TovaMixer {
  uint8_t* output;  // samples bytes (mono) or 2 x samples (stereo, left first)
  int32_t* left;    // accumulators, samples each
  int32_t* right;   // null with mono output
  int32_t budget;   // sides heard per block ("sound-channels")
  int stereo;
  int32_t rate;     // output samples/s
  int32_t samples;  // frames per block
};

// The samples of a voice and its duplicates.
struct TovaSampleBlock {
  int32_t refs;
  int32_t length;  // bytes
  uint8_t* bytes;  // follows the record in the same allocation
};

struct TovaSoundNode {
  TovaSound* voice;
  TovaSoundNode* next;
  TovaSoundNode* prev;
  uint32_t pos;   // play position, a byte index into the samples
  uint32_t frac;  // in units of 2^-32 sample
  uint8_t gain;   // 0..31
  uint8_t prev_gain;  // the gain used in the previous block
};

enum {
  TOVA_SOUND_LOOP = 1,
  TOVA_SOUND_PLAYING = 2,   // linked in the gain lists
  TOVA_SOUND_STEREO = 4,    // the output has a right side
  TOVA_SOUND_RESTART = 8,   // the next mix starts from the beginning
  TOVA_SOUND_FINISHED = 16, // stopped: the next mix ends it
  TOVA_SOUND_ENDED = 32,    // the samples ran out during the block being mixed
};

// A voice of the software mixer.
struct TovaSound {
  TovaSoundNode side[2];  // left, right
  int32_t device_rate;    // the output rate at creation
  int32_t rate;           // playback samples/s
  int32_t volume;         // 0..0x7FFF
  int32_t pan;            // -0x8000..0x7FFF
  uint8_t flags;
  TovaSampleBlock* block;
};

TovaSound* tova_sound_create_mixed(TovaMixer* mixer, int32_t count, const uint8_t* samples, int32_t rate);
TovaSound* tova_sound_duplicate_mixed(TovaSound* voice);
void tova_sound_destroy_mixed(TovaSound* voice);
int tova_sound_play_mixed(TovaSound* voice);
int tova_sound_stop_mixed(TovaSound* voice);
int tova_sound_set_rate_mixed(TovaSound* voice, int32_t rate);
int tova_sound_set_volume_mixed(TovaSound* voice, int32_t volume);
int tova_sound_set_pan_mixed(TovaSound* voice, int32_t pan);
int tova_sound_set_loop_mixed(TovaSound* voice, int flag);
int32_t tova_sound_position_mixed(TovaSound* voice);
int tova_sound_write_mixed(TovaSound* voice, int32_t count, const uint8_t* bytes, int32_t position);
// Mixes one block of mixer->samples frames into mixer->output.
void tova_mix(TovaMixer* mixer);

// ---------------------------------------------------------------------------
// Drivers and the front end

extern const TovaAudioDriver tova_audio_dsound;
extern const TovaAudioDriver tova_audio_waveout;
extern const TovaAudioDriver tova_audio_readback;

// Replaces the driver tables the front end opens (null: the real one).
void tova_audio_use_drivers_for_tests(const TovaAudioDriver* dsound, const TovaAudioDriver* waveout,
                                      const TovaAudioDriver* readback);
// The driver table in use, null when none is open.
const TovaAudioDriver* tova_audio_current_driver(void);

// ---------------------------------------------------------------------------
// waveOut-like layer: an SDL audio device fed with queued blocks

enum {
  TOVA_WHDR_DONE = 1,      // played (or returned by a reset)
  TOVA_WHDR_PREPARED = 2,
  TOVA_WHDR_INQUEUE = 16,
};

struct TovaWaveHeader {
  uint8_t* data;
  uint32_t length;  // bytes
  std::atomic<uint32_t> flags;
  uint32_t played;  // bytes of this block already taken by the device
  TovaWaveHeader* next;
};

struct TovaWaveOut;

// Name and channel count of the default output device; 0 when there is none.
int tova_wave_get_caps(char* name, size_t name_size, int* channels);
// Opens the default device for 8-bit unsigned PCM; null on failure.
TovaWaveOut* tova_wave_open(int32_t rate, int channels);
int tova_wave_prepare(TovaWaveOut* wave, TovaWaveHeader* header);
int tova_wave_unprepare(TovaWaveOut* wave, TovaWaveHeader* header);
// Queues a prepared block; the device sets its done flag once played.
int tova_wave_write(TovaWaveOut* wave, TovaWaveHeader* header);
// Returns every queued block at once, each marked done.
void tova_wave_reset(TovaWaveOut* wave);
void tova_wave_close(TovaWaveOut* wave);

// Faults of a device, for tests: writes that fail, a device that stops
// taking blocks, a device with one channel.
struct TovaWaveFaults {
  std::atomic<int> fail_writes;
  std::atomic<int> stall;
  std::atomic<int> mono;
};
extern TovaWaveFaults tova_wave_faults;
// Bytes the device has taken from blocks, and how many of them were not 128.
void tova_wave_played_for_tests(uint64_t* bytes, uint64_t* sounding);

// The waveOut driver's counters, for tests.
int32_t tova_waveout_fragments_written(void);
int tova_waveout_error(void);
int tova_waveout_thread_running(void);

// ---------------------------------------------------------------------------
// DirectSound-like layer: per-sound buffers mixed into one SDL device stream

enum {
  TOVA_DS_OK = 0,
  TOVA_DS_ERR = -1,
  TOVA_DS_INVALID = -2,      // a parameter out of range
  TOVA_DS_UNAVAILABLE = -3,  // the buffer lacks that control
  TOVA_DS_BUFFERLOST = -4,
};

enum {
  TOVA_DSBCAPS_STATIC = 0x2,
  TOVA_DSBCAPS_CTRLFREQUENCY = 0x20,
  TOVA_DSBCAPS_CTRLPAN = 0x40,
  TOVA_DSBCAPS_CTRLVOLUME = 0x80,
};

enum {
  TOVA_DSSCL_NORMAL = 1,
  TOVA_DSVOLUME_MIN = -10000,  // hundredths of a decibel
  TOVA_DSVOLUME_MAX = 0,
  TOVA_DSPAN_LEFT = -10000,
  TOVA_DSPAN_RIGHT = 10000,
  TOVA_DSFREQUENCY_ORIGINAL = 0,
  TOVA_DSFREQUENCY_MIN = 100,
  TOVA_DSFREQUENCY_MAX = 200000,
  TOVA_DSBSIZE_MIN = 4,
  TOVA_DSBSIZE_MAX = 0x0FFFFFFF,
};

struct TovaDsBufferDesc {
  uint32_t flags;  // TOVA_DSBCAPS_*
  uint32_t bytes;
  int channels;    // 1 only
  int bits;        // 8 only
  int32_t rate;    // samples/s
  int block_align;
  int32_t bytes_per_second;
};

struct TovaDsDevice;
struct TovaDsBuffer;

// Opens the default output device; null on failure.
TovaDsDevice* tova_ds_create(void);
int tova_ds_set_cooperative_level(TovaDsDevice* device, TovaWindow* window, int level);
// Closes the device; buffers still alive stop and refuse later calls.
void tova_ds_release(TovaDsDevice* device);
int tova_ds_create_buffer(TovaDsDevice* device, const TovaDsBufferDesc* desc, TovaDsBuffer** out);
// A second buffer playing the same memory.
int tova_ds_duplicate_buffer(TovaDsDevice* device, TovaDsBuffer* source, TovaDsBuffer** out);
void tova_ds_buffer_release(TovaDsBuffer* buffer);
// Locks bytes from offset, wrapping past the end into a second part; the
// device holds still until the unlock.
int tova_ds_buffer_lock(TovaDsBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                        void** part2, uint32_t* bytes2);
int tova_ds_buffer_unlock(TovaDsBuffer* buffer);
// Makes a lost buffer usable again; its contents become silence.
int tova_ds_buffer_restore(TovaDsBuffer* buffer);
int tova_ds_buffer_set_position(TovaDsBuffer* buffer, uint32_t position);
int tova_ds_buffer_get_position(TovaDsBuffer* buffer, uint32_t* position);
int tova_ds_buffer_play(TovaDsBuffer* buffer, int looping);
int tova_ds_buffer_stop(TovaDsBuffer* buffer);
int tova_ds_buffer_set_frequency(TovaDsBuffer* buffer, uint32_t rate);
int tova_ds_buffer_set_volume(TovaDsBuffer* buffer, int32_t volume);
int tova_ds_buffer_set_pan(TovaDsBuffer* buffer, int32_t pan);
int tova_ds_buffer_get_volume(TovaDsBuffer* buffer, int32_t* volume);
int tova_ds_buffer_get_pan(TovaDsBuffer* buffer, int32_t* pan);
int tova_ds_buffer_get_frequency(TovaDsBuffer* buffer, uint32_t* rate);
int tova_ds_buffer_is_playing(TovaDsBuffer* buffer);

// Faults, for tests: a device that does not open; losing every buffer.
extern std::atomic<int> tova_ds_fail_create;
void tova_ds_lose_buffers_for_tests(TovaDsDevice* device);
// Frames the device stream has produced, and how many were not silent.
void tova_ds_played_for_tests(uint64_t* frames, uint64_t* sounding);

// The DirectSound driver's voice.
struct TovaDsoundSamples {
  int32_t refs;
  int32_t length;  // bytes
  uint8_t* bytes;  // follows the record in the same allocation
};

struct TovaDsoundDevice {
  TovaDsDevice* ds;
};

struct TovaDsoundVoice {
  TovaDsoundDevice* device;
  TovaDsBuffer* buffer;
  TovaDsoundSamples* samples;
  int32_t volume;  // as last set; 0x7FFF at creation
  int32_t pan;     // -0x7FFF..0x7FFF
  uint32_t flags;  // bit 0 loop
};

// Hundredths of a decibel for a level 0..0x7FFF (below: -10000, above: 0).
int32_t tova_dsound_attenuation(int32_t level);
