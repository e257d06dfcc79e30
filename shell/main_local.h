// Start-up, the frame loop and the binding capture: what their files share.
#pragma once

#include <cstdint>
#include <cstdio>

#include "shell/shell_local.h"

struct TovaAxis;
struct VfsFile;

enum ViewMode { VIEW_RIDER, VIEW_CHASE, VIEW_TRACKSIDE, VIEW_EDITOR, VIEW_TITLE };

// The loop's state for the life of the process.
struct MainLoop {
  ViewMode view;
  LoopTiming timing;
  int32_t remembered_page;       // menu_page at the start of the tick's events
  int32_t drag;                  // "cursor-left" is held
  float controls[CONTROL_COUNT]; // rebuilt every tick
  int32_t sit_dab_latch;         // "Sticky Sit/Dab": sitting or dabbing until the next press
  float sit_dab_last;            // the sit/dab value of the previous tick that set it
  TovaAxis* cursor_axis_x;       // "cursor-x", null when it did not open
  TovaAxis* cursor_axis_y;
  // The fixed key codes, resolved by name once the window exists.
  int32_t key_up, key_down, key_left, key_right, key_enter, key_keypad_enter, key_esc, key_pause;
  int32_t key_cursor_left, key_cursor_right, key_page_up, key_page_down;
};

extern MainLoop main_loop;

extern int32_t cursor_x, cursor_y;         // raw cursor axis readings of this frame
extern int32_t frame_step_histogram[8];
extern double frame_step_min, frame_step_max;  // seconds
extern VfsFile* main_audio_record_file;        // "--record-audio" file, null when none

// One "--record-video" picture: the PPM header and the rows as given
// (bottom row first). 0 when the output is gone (a closed pipe).
int video_write_frame(FILE* out, int32_t width, int32_t height, const uint8_t* rgb);
// Takes the time as the previous frame's; simulated and target time 0.
void main_loop_start(void);
// The view mode as the track, the viewed slot and its bike allow.
void main_loop_settle_view(void);
// One input event of a tick, by the loop's key rules.
void main_loop_event(int32_t code, int pressed);
// After a tick's events: the controls rebuilt and set on the player's bike.
void main_loop_tick_end(void);
// Completed laps of the running order's leader (0 within the first lap).
int32_t main_leader_laps(void);
// "--warp": once the leader has completed the final lap, the line-up moves
// on by one place and the race is set up again. 1 when it was.
int main_loop_warp(void);
// Runs frames until main_quit is set or the window is gone.
void main_loop_run(void);

// Binding capture: the binding waiting for a key or an axis, null when none.
extern ControlBinding* binding_capture;
// Starts a capture for the binding, watching every centred joystick axis.
void menu_watch_pots(ControlBinding* binding);
// A pressed event while capturing: "esc" cancels, a named code binds.
void binding_capture_key(int32_t code);
// After a tick's events: an axis pushed past half travel binds.
void binding_capture_axes(void);
// Resolves every binding's key name to its code or opens its axis.
void bindings_resolve(void);
// Closes every binding's open axis.
void bindings_close_axes(void);

// Start-up's lists: a track (folder and display name) or a demo (data name
// and display name).
struct ListEntry {
  const char* folder;
  const char* display;
};

extern ListEntry* main_track_list;  // parallel to the "Track" choice's options
extern int32_t main_track_count;
extern ListEntry* main_demo_list;
extern int32_t main_demo_count;
extern int32_t hud_tach_texture, hud_shifter_texture, hud_pitboard_texture, title_texture;

// The whole run: start-up, frame loop, shutdown. Returns the exit status.
// Every track with a terrain file, sorted by display name, into the "Track"
// choice. Returns the count.
int32_t main_build_track_list(void);
// Every "demos/*.qzdemo" data name with its display name. Returns the count.
int32_t main_build_demo_list(void);
// Selects the track of that folder in the "Track" choice, if listed.
void main_select_start_track(const char* folder);

enum { WINDOW_FITS, WINDOW_TOO_SMALL, WINDOW_TOO_LARGE };
// The windowed size to open for width x height on a display of that size
// (0 x 0: not known): the size itself when it fits (WINDOW_FITS: at least
// CFG_RES_MIN, at most the display and CFG_RES_MAX each way), else the
// default size within the display and why it did not.
int main_fit_window_size(int32_t width, int32_t height, int32_t display_width, int32_t display_height,
                         int32_t* out_width, int32_t* out_height);
// "xres" x "yres" as main_fit_window_size leaves them for the display, with
// a message on standard error and in the log when they had to change.
void main_check_window_size(void);
