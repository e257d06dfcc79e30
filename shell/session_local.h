// What the race set-up, the bike setup, the skin lists, the video modes,
// the screenshots and the bike-file check share with the rest of the shell
// (and its tests).
#pragma once

#include <cstdint>

#include "core/mem.h"
#include "core/ui.h"
#include "shell/shell.h"
#include <locale.h>

// Runs text-file I/O in the C locale on this thread only, whatever the
// user's locale, so numbers read and write the same everywhere.
struct CLocale {
  locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  locale_t old = c ? uselocale(c) : (locale_t)0;
  ~CLocale() {
    if (!c) return;
    uselocale(old);
    freelocale(c);
  }
};

struct BikeRecord;
struct VfsFile;

// ---------------------------------------------------------------------------
// Skin lists

// Parallel pooled texts: names[0] is "default" with a null path (the skin the
// model or rider brings by itself).
struct SkinList {
  GrowArray names;  // const char*, the choice's options
  GrowArray paths;  // const char*, "@..." data names, null for "default"
};

// Empties and refills the list with every data image whose base name starts
// with prefix, in the order of the sorted file list.
void skin_list_by_prefix(SkinList* list, const char* prefix);
// The path of entry index, null for "default" or an index out of range.
const char* skin_list_path(const SkinList* list, int32_t index);

enum { SKIN_RIDER, SKIN_HEAD, SKIN_BIKE, SKIN_WHEELS, SKIN_LISTS };
extern SkinList skin_lists[SKIN_LISTS];
// Builds the four lists (the bike list for the current "Bike" choice) and
// hands their names to the four skin choices.
void skin_lists_build(void);

// ---------------------------------------------------------------------------
// Bike setup

enum { SETUP_KEY_COUNT = 53, BIKE_CHOICE_COUNT = 45, STABILITY_VALUES = 15 };

// The setup widgets, drawn by the Bike Setup, Suspension and Gearing and
// Advanced Stability Setup pages.
struct BikeSetup {
  UiChoice bike;
  UiTextField name;    // at most 63 characters
  UiTextField number;  // at most 3 characters, overwrite mode
  UiChoice rider_texture, head_texture, bike_texture, wheel_texture;
  UiSlider stability;
  // The advanced values, in the order of the stability tables.
  UiSlider leveling, roll_damping, roll_limit_angle, roll_limit_factor;  // angle in degrees
  UiSlider steering_damping, steering_strength, direct_steering, max_steering_force;
  UiSlider slow_damping_speed, slow_damping_factor, land_damping_falloff, land_damping_factor;
  UiSlider full_lock_speed, restricted_lock_speed, restricted_lock;  // lock angle in degrees
  UiChoice arcade, front_brake, rear_brake, stop_wheelies, auto_shift, auto_dab, auto_align;
  UiChoice sticky_dab, reverse_steering, lean_indicator;
  UiSlider auto_clutch_rpms;   // rpm
  UiSlider brake_torque, rear_brake_torque;
  UiSlider max_dab_speed;      // miles per hour
  UiSlider front_sprocket, rear_sprocket;  // teeth
  UiSlider fork_compression, fork_rebound, fork_spring_rate, fork_preload, fork_oil_level;
  UiSlider shock_compression, shock_rebound, shock_spring_rate, shock_preload;
  UiSlider rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;
  UiSlider rider_mass_distribution;
};

extern BikeSetup bike_setup;
extern const char* const bike_choice_names[BIKE_CHOICE_COUNT];
extern const char* const bike_skin_prefixes[BIKE_CHOICE_COUNT];
extern int32_t setup_no_arcade;       // the race server disabled arcade physics
extern int32_t rider_info_changed;    // the network client sends the rider info again

// Every setup widget to its initial value (stability values of level 100)
// and the four skin choices to "default".
void setup_reset(void);
// Applies one "key=value" pair; 1 for a setup key, 0 (nothing changed) for
// any other key. Numbers that do not read keep the old value.
int setup_parse_key(const char* key, const char* value);
// 1 when the whole text is one finite number; "nan", "inf", words and
// trailing text are not, and keep a setting's old value.
int setup_is_number(const char* text);
// The 53 setup lines in their fixed order. 1 when all were written.
int setup_write(VfsFile* file);
// The fifteen advanced values from a stability level 0 .. 100.
void setup_stability_from_level(int32_t level);
// Hands every setup value to the bike through its setters.
void setup_apply_to_bike(BikeRecord* bike);
// The "Bike" choice's skin prefix.
const char* setup_bike_skin_prefix(void);
// Reads "@setups/" + name line by line; 0 (after a message) when it does not
// open. Applies the setup to the player's own bike when one is viewed.
int setup_read_file(const char* name);
// Writes "@setups/" + name; 0 after a message when it could not be written.
int setup_write_file(const char* name);
// The player's own bike: the viewed slot's bike when its kind is 0, else null.
BikeRecord* setup_own_bike(void);

// ---------------------------------------------------------------------------
// Video modes, screenshots, bike-file check

struct VideoModePair {
  int32_t width, height;  // 0, 0 for "Default Fullscreen" and "Windowed"
};

extern UiChoice* video_mode_choice;  // the "Video Mode" choice that is filled
extern VideoModePair* video_modes;   // parallel to its options
extern int32_t screenshot_counter;   // the next number once known, 0 before
extern int32_t fixed_files_ok;       // 1 when the bike files match the build

// Fills the video-mode choice with the two fixed options and every
// full-screen mode of the desktop's depth; keeps its current index.
void main_build_video_modes(void);
// The next free screenshot number (scans the data names before the first).
int32_t shot_next_number(void);
// Saves the window's picture as "@screenshot%03d.png"; 1 when written
// ("Saved ..."), 0 when not ("Screenshot ... failed").
int shot_save_screenshot(void);
// Digest of the generic bike files as 40 hex digits into hex (41 bytes).
void main_digest_fixed_files(char hex[41]);
// Sets fixed_files_ok from the digest and the built-in value.
void main_check_fixed_files(void);
extern const char* const fixed_files_expected;

// ---------------------------------------------------------------------------
// Race set-up

enum { ROSTER_ROWS = 80, LINE_FILES = 3 };

struct RosterRow {
  const char* number;
  const char* personality;
  const char* model;
  const char* skins[4];  // riding gear, helmet, bike graphics, wheel graphics; null: default
};

extern RosterRow roster[ROSTER_ROWS];  // in number order, "20" to "99"
extern int32_t roster_order[ROSTER_ROWS];  // the shuffled order of this race
extern const char* const line_file_names[LINE_FILES];
extern int32_t line_file_index;  // the lines file in use, -1 for none

// One rider of the line-up as the codes give it.
struct LineupEntry {
  int32_t kind;    // RiderKind; an empty slot has kind 1 and no model
  int32_t roster;  // index into roster, -1 for none
  int32_t player;  // 1 for the player's own bike
  int32_t demo;    // index of the demo's bike it replays, -1 for none
};

// Builds the roster's skin names (once) and the shuffled order from a seed.
void session_shuffle_roster(uint32_t seed);
// The gate drop tick from the next number of the shared generator: 13 to
// 15 s.
int32_t session_random_gate_drop(void);
// What the 160 codes give offline with no network riders: code 0 takes the
// next bike of the demo being played; the roster in roster_order. viewed is
// the viewed slot the codes choose.
void session_resolve_lineup(const int32_t codes[RIDER_SLOTS], LineupEntry out[RIDER_SLOTS], int32_t* viewed);
// The model name bike_create gets for an old name (four aliases).
const char* session_model_alias(const char* name);
// Online, the place of the k-th rider besides the player (k from 0) when the
// player stands at own_place: after the gate's places, skipping the player's.
int32_t session_online_place(int32_t k, int32_t own_place);
// The start place p of a line-up: ground x, z and heading a.
void session_start_place(int32_t p, float* x, float* z, float* a);
// Settles the bike on the ground at (x, z) facing a: lifted 0.25 ft at a time
// while it touches; gives up after a bounded number of lifts. 1 when clear.
int session_settle_bike(BikeRecord* bike, float x, float z, float a);
enum { SETTLE_MAX_LIFTS = 400 };  // 100 ft above the first height

// Sets up a race: start_order null for a time trial; race_length in ticks
// (0: laps only); line_skill 0 .. 2. Demos and network riders are left to
// their own files.
void session_setup_race(const int32_t* start_order, int play_demo, int record_demo, int32_t race_length,
                        int32_t laps, int32_t line_skill);
// Frees every slot's bike; every slot empty with kind 1.
void session_free_bikes(void);
// A time trial's restart: ghosts removed, the player one gate before the
// first-lap finish.
void session_reset_to_gate(void);
// The track the race menu chooses, null for none. Set by start-up.
extern const char* session_track_choice;
