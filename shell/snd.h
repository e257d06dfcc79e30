// Engine sound: every bike's engine synthesised from recorded engine cycles
// (sound tables by rpm and load), one table cycle per engine cycle, through a
// comb filter for the exhaust pipe, into a looping 8-bit voice whose rate,
// volume and pan follow the listener.
#pragma once

#include <cstdint>

#include "shell/shell.h"

struct BikeRecord;
struct TovaSound;
struct VfsFile;

enum {
  SND_RING = 32768,        // samples of the output ring and of the voice
  SND_RATE = 44100,        // synthesis rate, samples/s
  SND_LEAD = 4410,         // how far the synthesis stays ahead of playback
  SND_MAX_BATCH = 8820,    // most samples synthesised in one call
  SND_TAPS = 16,
  SND_LIST_MAX = 100,      // bias and scale list entries
  SND_PLAYERS = 4,
  SND_LINE_MAX = 1024,     // character file line bytes
};

struct SoundTableCell {
  const float* samples;
  int32_t count;        // samples
  int32_t cycles;       // engine cycles in the samples, at least 1
  int32_t* remap;       // cycle order, each entry below cycles; null for none
  int32_t remap_count;
  float row_key;        // rpm
  float column_key;     // load 0..1
};

// Loaded once per name and kept for the whole run.
struct SoundTable {
  char* name;
  int32_t rows, columns;
  SoundTableCell* cells;  // rows x columns, row order
  SoundTable* next;
};

struct EngineBlock {
  const SoundTable* table;
  float cycles_per_revolution;  // 0.5 four-stroke, 1.0 two-stroke
  float low_torque;             // engine torque that maps to load 0
  float high_torque;            // engine torque that maps to load 1
  float minimum_rpm;
  int32_t pipe_delays[SND_TAPS];  // SND_RING minus the delay in samples
  float pipe_gains[SND_TAPS];
  float bias[SND_LIST_MAX];       // rpm added per cycle, in turn
  float scale[SND_LIST_MAX];      // rpm factor per cycle, in turn
  int32_t bias_count, scale_count;
};

// One table cell being played during the current engine cycle.
struct SoundPlayer {
  const float* samples;
  int32_t count;
  float gain;
  uint32_t position;  // 22.10 fixed point
  uint32_t step;
};

struct EngineSound {
  TovaSound* voice;  // null when no audio output is open
  EngineBlock engine;
  float ring[SND_RING];  // synthesised output; also the pipe's memory
  float cycle_frequency;  // engine cycles/s
  int32_t phase_step;     // cycle phase per sample for cycle_frequency
  float gain;             // 0 silences a replayed bike without a frame
  float previous_rpm;
  int32_t write_index;
  int32_t cycle_phase;    // 24-bit fraction of the current cycle
  int32_t cycle_counter;
  SoundPlayer players[SND_PLAYERS];
};

// ---------------------------------------------------------------------------
// Tables and character files

// The built-in tables and engine blocks, made on first use.
const SoundTable* snd_builtin_table(int two_stroke);
// The table of that name: reused when loaded before, else read from the
// SOUNDTABLE file; null (with the messages printed) when it fails to load.
const SoundTable* snd_table_get(const char* name);
// Frees every table, sample file and built-in block.
void snd_free_tables(void);

enum SndBlockKind { SND_BLOCK_FOUR_STROKE, SND_BLOCK_TWO_STROKE, SND_BLOCK_50CC };
const EngineBlock* snd_builtin_block(SndBlockKind kind);

// Sets taps first..last of a pipe of lengths l1 and l2 (feet) and total gain.
void snd_pipe_setup(EngineBlock* engine, float l1, float l2, float gain, int32_t first, int32_t last);
// The class default character file of the bike, opened "rb"; null for none.
VfsFile* snd_default_braap(const BikeRecord* bike);
// Reads an open character file into engine (the pipe turned off first).
void snd_read_braap(EngineBlock* engine, VfsFile* file);

// ---------------------------------------------------------------------------
// Voices

// A new sound, set up for bike; null when memory runs out.
EngineSound* snd_engine_new(BikeRecord* bike, const char* sound_name);
// Destroys the voice and frees the sound (null does nothing).
void snd_engine_free(EngineSound* sound);
// Creates the voice when audio is open, resets the state and reads the
// character file of sound_name (or the bike's bike skin).
void snd_engine_setup(EngineSound* sound, BikeRecord* bike, const char* sound_name);
// Synthesises what the voice needs to stay ahead and sets rate, volume, pan.
void snd_engine_synthesize(BikeRecord* bike, EngineSound* sound, float frame_gain);

// The frame's gain of every engine sound: 0 paused or editing, 1 with the
// menu closed, else 0 for the own bike and 0.25 for another; times volume / 10.
float snd_frame_gain(int is_paused, int editing, int menu_open, int own_viewed, double volume);
// Feeds every slot with a bike and a voice, then commits; nothing without audio.
void snd_engine_feed(float gain);
