// The game shell's records and settings that the lower folders read. This
// header holds declarations only, so that platform, core, sim and world may
// include it; the shell's own files define and set them.
#pragma once

#include <cstdint>

struct TovaWindow;
struct TovaAudio;
struct BikeRecord;
struct EngineSound;

// ---------------------------------------------------------------------------
// Rider slots

enum { RIDER_SLOTS = 160, NO_SLOT = 160 };

enum RiderKind : int32_t {
  RIDER_OWN = 0,       // the player's own bike
  RIDER_REMOTE = 1,    // remote, replayed or empty
  RIDER_COMPUTER = 2,  // computer rider
};

struct RiderSlotTable {
  BikeRecord* bike[RIDER_SLOTS];      // the slot's bike or null
  int32_t kind[RIDER_SLOTS];          // RiderKind; an empty slot has kind 1
  EngineSound* sound[RIDER_SLOTS];    // the slot's engine sound, null while it has none
};

extern RiderSlotTable rider_slots;
extern int32_t viewed_slot;  // the rider whose view, HUD and sound are shown

struct RunningOrderRow {
  int32_t slot;
  int32_t gates_passed;
  int32_t time;  // ticks
};

struct RunningOrder {
  RunningOrderRow rows[RIDER_SLOTS];  // row 0 is the leader
  int32_t count;
};

extern RunningOrder running_order;

// ---------------------------------------------------------------------------
// Settings set at start-up from the config, the menus and the command line

extern float setting_erode;            // 0 .. 100, rut depth scale; ruts only above 0
extern int32_t setting_roost_rate;     // particles per hundred ticks per wheel
extern int setting_learn;              // 1: the lines files are written at shutdown
extern int setting_practice;           // 1: every computer rider is a tester
extern int setting_verbosity;          // 0 normal, 1 "--debug", 2 "--super-debug"
extern int shaders_enabled;            // 1 once the shader programs are built and in use
extern int setting_texture_skip;       // top mip levels dropped from large textures
extern int setting_texture_compress;   // 0 never, 1 "[compress]" PNGs, 2 every PNG
extern int setting_no_vertex_arrays;   // 1: blocks without a display list drawn immediate
extern float setting_model_lod_scale;  // scales the camera distance of model LOD
extern float setting_model_lod_bias;   // lowers the model LOD switch distances
extern int setting_reflections;        // 0: no reflective pass

// ---------------------------------------------------------------------------
// Globals of start-up and the main loop

extern int32_t message_lines;  // on-screen console lines, at most (default 5)
extern double game_time;       // seconds, advanced by the main loop

extern TovaWindow* main_window;  // the game's window, null before it opens
extern TovaAudio* main_audio;    // the open audio output, null while none is open

extern int window_width, window_height;  // drawable size in pixels, set every frame
extern int mouse_x, mouse_y;             // mouse in window pixels, y down

// Event codes resolved at start-up from "left", "right", "enter",
// "keypad enter" and "cursor-left".
extern int ui_key_left, ui_key_right, ui_key_enter, ui_key_keypad_enter, ui_key_mouse_left;

extern int render_stat_vertices, render_stat_triangles;

// ---------------------------------------------------------------------------
// Race state the simulation reads

extern float off_course_scale;   // 1.5 unless the server says otherwise
extern float off_course_bias;    // seconds, 10.0 unless the server says otherwise
extern float own_start_position[3];  // feet, the player's chassis at the set-up
extern int32_t false_start_hold;     // ticks

extern int time_trial;        // non-zero while a time trial is ridden
extern int32_t tt_best_lap;   // ticks, 0 for none
extern int32_t tt_last_lap;   // ticks, 0 for none

// Network client connection state.
extern int client_connected;
extern int32_t client_slot;   // the player's bike on the server, NO_SLOT for none
extern int32_t race_slot;     // the player's slot in the race, NO_SLOT: spectator
extern int32_t client_last_state_tick[RIDER_SLOTS];

// ---------------------------------------------------------------------------
// The physics world, created at start-up with gravity (0, -32, 0)

#include <ode/ode.h>

extern dWorldID phys_world;         // every body and joint of the simulation
extern dJointGroupID phys_contacts;  // this tick's contact joints, emptied after each step

// Graphics settings the terrain loader reads (computed once at start-up)

extern float gfx_ground_tolerance;     // LOD tolerance, 0.125 / "Ground Geometric Detail"
extern int32_t gfx_ground_texture_size;  // texels per ground tile edge, 32 .. 1024
extern int gfx_ground_mipmaps;         // 1: ground textures get mip levels
extern int gfx_terrain_shaders;        // 1: shaders in use and a "Shaders/" terrain method chosen
