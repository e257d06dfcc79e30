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

// Rebuilds the running order and, once the race is over, makes the results;
// called after every accepted gate crossing and by the race tick.
void results_compute(void);

// Shows the loading screen with text for one frame while a track or a race is
// being set up; nothing without a window or a drawable frame.
void shell_loading_screen(const char* text);

// ---------------------------------------------------------------------------
// Settings set at start-up from the config, the menus and the command line

extern float setting_erode;            // 0 .. 100, rut depth scale; ruts only above 0
extern int32_t setting_roost_rate;     // particles per hundred ticks per wheel
extern int32_t setting_race_threads;   // threads of the race tick; 0 (default) the machine's cores up to a cap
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

// The rider's name for the trackside overlay: online the network rider
// table's, offline the player's own name on the own bike; null when none.
const char* shell_rider_name(int32_t slot);

// Demos, once per race tick: this tick's frames of the recording and of the
// demo being played (nothing while none is open).
void demo_write_tick(void);
void demo_read_tick(void);
// A time trial's lap switch after the player completed a lap: the lap timed,
// the best lap kept as the ghost, a new ghost and a new last lap started.
void demo_time_trial_lap(void);

// ---------------------------------------------------------------------------
// The physics world, created at start-up with gravity (0, -32, 0)

#include <ode/ode.h>

extern dWorldID phys_world;         // every body and joint of the simulation
extern dJointGroupID phys_contacts;  // this tick's contact joints, emptied after each step

// ---------------------------------------------------------------------------
// Start-up, command line and frame loop: what the world and the editor read

extern int setting_fugly;              // "--fugly": flat shading, no sky box
extern int setting_editor;             // "--editor": Tab and a loaded track start the editor

// Graphics settings computed once at start-up from the Graphics widgets and
// the command line (the model ones are the setting_ values above).
extern float gfx_ground_tolerance;     // terrain LOD error tolerance, 0.125 / ground detail
extern int gfx_ground_skip_levels;     // 0 .. 10 top ground-texture levels skipped
extern int gfx_ground_texture_size;    // pixels, 32 .. 1024
extern int gfx_ground_mipmaps;         // 0: ground textures without mip levels
extern int gfx_fbo_capable;            // framebuffer objects present
extern int gfx_shader_capable;         // fragment shaders and more than 3 texture units
extern int gfx_terrain_shaders;        // terrain drawn with the shader methods

extern int32_t main_quit;          // set by the menu's quit; the loop ends at the next frame
extern int32_t menu_page;          // open menu page, -1 while the menu is closed
extern int32_t menu_hovered_item;  // highlighted item of the open page
extern int32_t paused;             // race ticks are not run while set
extern const char* connect_address;  // "--connect" host, null when offline

// ---------------------------------------------------------------------------
// Chase and trackside cameras

struct TrackCamera;
struct Terrain;
struct dxBody;

// The nine control values rebuilt every tick, in this order.
enum {
  CONTROL_STEER, CONTROL_THROTTLE, CONTROL_FRONT_BRAKE, CONTROL_REAR_BRAKE, CONTROL_SHIFT,
  CONTROL_CLUTCH, CONTROL_SIT_DAB, CONTROL_BACK_UP, CONTROL_LEAN, CONTROL_COUNT,
};

extern int32_t tv_camera;         // selected trackside camera, -1 for the free camera
extern int32_t tv_auto;           // 1: the director aims and picks the cameras
extern TrackCamera free_camera;   // fov 90 at start
extern float free_camera_speed;   // ft/s along its view, -100 .. 100
extern float chase_offset[3];     // chassis frame, feet; "--chase-center" changes it
extern float chase_distance;      // "3rd Person Distance", feet
extern float chase_height;        // "3rd Person Height", feet
extern int32_t chase_rigid;       // "Rigid 3rd person camera"
extern float orbit_yaw, orbit_distance, orbit_height;  // radians, feet, feet

// Ground height around (x, z) smoothed over radius r (feet).
float main_mean_ground_height(const Terrain* terrain, float x, float z, float radius);
// One tick of aiming camera at target p moving at u: steered by the
// controls, or with tv_auto by the director (snap: straight onto the target).
void main_aim_tv_camera(TrackCamera* camera, const float controls[CONTROL_COUNT], const float target[3],
                        const float velocity[3], int snap);
// Chase camera behind (own bike) or orbiting (another rider) the chassis
// at target with rotation (3 rows of 3) and velocity; position and matrix out.
void camera_chase_place(const float target[3], const float rotation[9], const float velocity[3], int own,
                        float position[3], float matrix[9]);
// Draws the chase view of the chassis body (own: the player's own bike).
void camera_render_chase(dxBody* chassis, int own);
// Per tick, another rider viewed: orbit in the chase view; trackside aiming
// (gates_passed of the viewed bike, its chassis position and velocity, the
// velocity 0 while paused).
void camera_orbit_control(const float controls[CONTROL_COUNT]);
void camera_trackside_control(const float controls[CONTROL_COUNT], int32_t gates_passed, const float target[3],
                              const float velocity[3]);
