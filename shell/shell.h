// The game shell's own records and settings: start-up, the frame loop, the
// menus and the cameras' control. The lower folders' records that the shell
// sets live in their owners' headers, included here for the shell's files.
#pragma once

#include <cstdint>

#include "core/app.h"
#include "core/con.h"
#include "core/mdl.h"
#include "core/shader.h"
#include "core/tex.h"
#include "core/ui.h"
#include "sim/sim.h"
#include "track/track.h"
#include "view/view.h"

struct dxBody;

// The program: start-up, the frame loop until quit, shutdown; the exit status.
int main_run(int argc, char** argv);

// Installs the hooks through which the race tick and the track loader reach
// the shell (results, demo ticks, the time-trial lap, the loading screen).
void shell_hooks_install(void);

extern int32_t viewed_slot;  // the rider whose view, HUD and sound are shown

// Rebuilds the running order and, once the race is over, makes the results;
// installed as the race tick's results hook.
void results_compute(void);

// Shows the loading screen with text for one frame while a track or a race is
// being set up; nothing without a window or a drawable frame.
void shell_loading_screen(const char* text);

// ---------------------------------------------------------------------------
// Settings set at start-up from the config, the menus and the command line

extern int setting_practice;  // 1: every computer rider is a tester
extern int setting_fugly;     // "--fugly": flat shading, no sky box
extern int setting_editor;    // "--editor": Tab and a loaded track start the editor

// Graphics settings computed once at start-up from the Graphics widgets and
// the command line that only the shell reads (the others are beside their
// readers: the ground ones in track/track.h and view/view.h, the model ones
// in core/mdl.h).
extern int gfx_ground_skip_levels;  // 0 .. 10 top ground-texture levels skipped
extern int gfx_fbo_capable;         // framebuffer objects present
extern int gfx_shader_capable;      // fragment shaders and more than 3 texture units
// What the window's opening reads of the settings, beside what the GL
// context offers: "use_shader" (1: build the shader programs) and the
// "render_texture" choice's index.
extern int32_t gfx_use_shader;
extern int32_t gfx_render_texture;

// ---------------------------------------------------------------------------
// Globals of start-up and the main loop

// The menu pages by number, the values of menu_page.
enum MenuPage : int32_t {
  MENU_CLOSED = -1,
  MENU_MAIN = 0,
  MENU_NEW_RACE = 1,
  MENU_PICKER = 2,
  MENU_PLAYBACK = 3,
  MENU_SERIES_LIST = 4,
  MENU_STANDINGS = 5,
  MENU_TIME_TRIAL = 6,
  MENU_BIKE_SETUP = 7,
  MENU_SUSPENSION = 8,
  MENU_STABILITY = 9,
  MENU_CONTROLS = 10,
  MENU_GRAPHICS = 11,
  MENU_ADVANCED_GRAPHICS = 12,
  MENU_MULTIPLAYER = 13,
  MENU_CONSOLE = 16,
  MENU_EXIT = 18,
};

extern int32_t main_quit;            // set by the menu's quit; the loop ends at the next frame
extern int32_t menu_page;            // open MenuPage, MENU_CLOSED while the menu is closed
extern int32_t menu_hovered_item;    // highlighted item of the open page
extern int32_t paused;               // race ticks are not run while set
extern const char* connect_address;  // "--connect" host, null when offline

// The rider's name for the trackside overlay: online the network rider
// table's, offline the player's own name on the own bike; null when none.
const char* shell_rider_name(int32_t slot);

// Demos, once per race tick: this tick's frames of the recording and of the
// demo being played (nothing while none is open); installed as race hooks.
void demo_write_tick(void);
void demo_read_tick(void);
// A time trial's lap switch after the player completed a lap: the lap timed,
// the best lap kept as the ghost, a new ghost and a new last lap started.
void demo_time_trial_lap(void);

// ---------------------------------------------------------------------------
// The editor, reached through the hooks it installs at start-up; with none
// installed each call does nothing (and the key is not taken).

struct ShellEditorHooks {
  void (*release_held)(void);                    // lets go of held buttons and keys
  void (*draw)(void);                            // one frame of the editor's view
  int32_t (*handle_key)(int32_t code, int32_t pressed);  // 1 when the editor took the key
  void (*update)(void);                          // once per frame while it is shown
  // The input codes of "up", "down" and "cursor-right", once resolved.
  void (*keys_resolved)(int32_t up, int32_t down, int32_t mouse_right);
};
extern ShellEditorHooks shell_editor_hooks;

// ---------------------------------------------------------------------------
// Chase and trackside camera control (their state is the view's)

// The nine control values rebuilt every tick, in this order.
enum {
  CONTROL_STEER, CONTROL_THROTTLE, CONTROL_FRONT_BRAKE, CONTROL_REAR_BRAKE, CONTROL_SHIFT,
  CONTROL_CLUTCH, CONTROL_SIT_DAB, CONTROL_BACK_UP, CONTROL_LEAN, CONTROL_COUNT,
};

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
