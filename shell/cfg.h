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

// The settings that the world pass and the cameras read through copies of
// their own: every copy set from its setting (start-up, after the config
// is read), or only those whose setting changed since (after a menu key or
// a console command).
void settings_apply_all(void);
void settings_apply_changed(void);
// The rows of that table by index, for the tests that walk it: the count,
// and a row's config key (null outside).
int settings_applied_count(void);
const char* settings_applied_key(int row);
