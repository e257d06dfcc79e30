// The settings that live in menu widgets, and the config file that dumps
// them. Shell-local: the menu pages draw these records, start-up and the
// frame loop read them, cfg_read and cfg_write fill and dump them.
#pragma once

#include <cstdint>

#include "core/ui.h"
#include "shell/shell_local.h"

enum { GATE_COUNT = 40, SERVER_HISTORY = 16, SERVER_NAME_MAX = 127 };

// Index of the windowed entry of "Video Mode"; 0 is "Default Fullscreen".
enum { VIDEO_MODE_WINDOWED = 1 };

struct GameSettings {
  // race
  UiChoice track;                // "Track": display names, parallel to track_folders
  const char** track_folders;
  UiChoice record_demo;          // "Record Demo"
  UiChoice robot_skill;          // "Robot Skill"
  UiSlider minutes;              // "Minutes"
  UiSlider laps;                 // "Laps"
  UiChoice gates[GATE_COUNT];    // "Gate 1" .. "Gate 40"
  UiSlider ghost_fade_distance;  // feet
  UiChoice time_trial_abort;     // "Backing Up Aborts Attempt"
  // multiplayer
  UiChoice video_mode;           // "Video Mode"
  UiTextField server;            // "Server"
  // graphics
  UiSlider ground_detail;
  UiSlider ground_texture_levels;
  UiChoice ground_texture_dim;
  UiChoice ground_mipmaps;
  UiChoice texture_compress;
  UiChoice render_texture;       // "Terrain Rendering Method"
  UiChoice use_fbo;              // hidden "Use Framebuffer Objects", read only from old files
  UiChoice use_shader;
  UiSlider roost_density;
  UiChoice lens_flare;
  UiChoice reflections;
  UiChoice hide_rider;
  UiChoice rigid_camera;
  UiSlider model_detail;
  UiSlider model_texture_detail;
  UiSlider fov;                  // degrees
  UiSlider first_person_height;  // feet
  UiSlider first_person_angle;   // degrees
  UiSlider third_person_height;  // feet
  UiSlider third_person_distance;  // feet
  UiSlider volume;
  UiChoice playback_mode;
};

extern GameSettings settings;

// Every setting back to the widgets' initial values (and the plain config
// globals and bindings to their defaults).
void settings_reset(void);
// The "Use Compatibility Settings" preset into the twelve graphics widgets.
void settings_use_compatibility_preset(void);
// The current option's text of a choice ("" for a choice without options).
const char* settings_choice_text(const UiChoice* choice);

// Reads name ("@config" in the game) and sets the settings line by line;
// a missing file leaves them all as they are.
void cfg_read_file(const char* name);
// Writes every setting to name through a temporary file renamed over it, so
// a failed write leaves the old file whole. 1 when written, else 0 (silent).
int cfg_write_file(const char* name);
void cfg_read(void);
void cfg_write(void);
// Sets the integer setting of a config key from text ("%d"), clamped to the
// key's range as the config file reads it; 0 (nothing set) when the text
// holds no number or the key is not an integer one.
int cfg_set_int(const char* key, const char* value);

// One row per config key, in the order the config file holds them: its kind,
// where the config, the menus and the console store it (a menu widget or a
// plain integer), its widget's label, options, default and range, the field
// its reader reads (set by the apply step) and its console command. The
// config reader and writer, settings_reset, the apply step and the console's
// setting commands all walk this one table (cfg_rows.cpp).
enum CfgKind {
  CFG_INT,      // int32_t, "%d", clamped to the row's range
  CFG_TRACK,    // the "Track" choice's folder / cfg_track_name
  CFG_CHOICE,   // UiChoice, its option text
  CFG_NUMBER,   // UiSlider, "%f", clamped to its range
  CFG_SERVER,   // the "Server" text field
  CFG_GATES,    // the forty "slot%02d" lines of the "Gate N" choices
  CFG_HISTORY,  // the sixteen "server_name_hist%02d" lines
};

// When the apply step hands a row's value to its reader: never (the shell
// reads the widget itself where it acts on it), at once (start-up, then
// after every menu key and console command that changed it), or at start-up
// only (the reader is built once: a change waits for the next start).
enum ApplyWhen { APPLY_NONE, APPLY_AT_ONCE, APPLY_AT_START };
enum AppliedKind { APPLIED_INT, APPLIED_FLOAT, APPLIED_CALL };

struct SettingApplied {
  ApplyWhen when;
  AppliedKind kind;
  void* field;              // int32_t or float: the reader's copy
  void (*call)(double v);   // APPLIED_CALL: sets what the reader reads from v
};

// How a console command word matches the line after its '/'.
enum CommandMatch { MATCH_EXACT, MATCH_PREFIX, MATCH_WORD };
enum CommandKind {
  COMMAND_NONE,
  COMMAND_TOGGLE,      // flips an integer; "<message> ON" / "<message> OFF"
  COMMAND_SET_INT,     // the argument through the row's range; "<message> <value>"
  COMMAND_SET_NUMBER,  // the argument into the slider; message, or usage without a number
};

struct SettingCommand {
  const char* word;
  CommandMatch match;
  CommandKind kind;
  const char* message;
  const char* usage;
};

struct SettingRow {
  const char* key;
  CfgKind kind;
  void* stored;
  const char* label;     // the widget's label
  const char** options;  // a choice's options
  int32_t option_count;
  double initial;        // default: an integer's value, a choice's index, a slider's value
  double lo, hi, step;   // an integer's or a slider's range, a slider's step; hi: the server field's length
  const char* text;      // default text of the track and the server field
  SettingApplied applied;
  SettingCommand command;
};

enum { SETTING_ROWS_MAX = 64 };
extern const SettingRow setting_rows[];
extern const int setting_row_count;

// The row of a config key; null for a key of no row.
const SettingRow* setting_row(const char* key);

// The apply step: every row's reader set from its stored value (start-up,
// after the config is read), or only the at-once rows whose stored value
// changed since (after a menu key or a console command).
void settings_apply_all(void);
void settings_apply_changed(void);
// The rows with a reader's copy by index, for the tests that walk them: the
// count, and a row's config key (null outside).
int settings_applied_count(void);
const char* settings_applied_key(int row);
