// What only the platform layer's own files share.
#pragma once

#include "platform/tova.h"

// Resets the log (and the last error) and option state so that tests can
// open the log again.
void tova_log_reset_for_tests(void);
void tova_options_reset_for_tests(void);
// Shifts the platform clock by a fixed amount, for tests of the time stamps.
void tova_time_offset_for_tests(int64_t microseconds);

// ---------------------------------------------------------------------------
// Window, input events and devices

#include <pthread.h>

#include <atomic>

struct SDL_Window;
union SDL_Event;

// The time-ordered event queue of a window: entry i is at (head + i) % 256;
// bit 31 of a code marks a release.
struct TovaEventRing {
  int32_t head;
  int32_t count;
  uint32_t code[256];
  int32_t seconds[256];
  int32_t microseconds[256];
};

// One input device of a window (the "cursor" pseudo-device, a joystick or the
// mouse), newest first in the window's list; the device's own data follows.
struct TovaDevice {
  TovaDevice* next;
  TovaWindow* window;
  const char* name;
  int32_t id;              // bits 16-30 of its button event codes
  int32_t open_count;      // open axes
  int32_t buttons_in_use;  // set once a button was named; the device then reports buttons
  int32_t button_count;
  int32_t axis_count;
  int (*enable_buttons)(TovaDevice* device);
  int (*open)(TovaDevice* device);
  void (*close)(TovaDevice* device);
  int32_t (*read_axis)(TovaDevice* device, int32_t index);
  void (*poll)(TovaDevice* device);
  void (*destroy)(TovaDevice* device);
};

struct TovaAxis {
  TovaDevice* device;
  int32_t index;
};

// Window flags.
enum {
  TOVA_WF_FULLSCREEN_ALLOWED = 2,
  TOVA_WF_THREADED = 4,
  TOVA_WF_FULLSCREEN_NOW = 8,
};

// A mode switch asked for by tova_set_video_mode and not yet done.
struct TovaModeRequest {
  int32_t pending;
  int32_t width;
  int32_t height;
  int32_t fullscreen;
};

struct TovaWindow {
  SDL_Window* sdl_window;
  void* gl_context;  // SDL_GLContext; null until tova_open_gl adds it
  TovaFrame frame;
  std::atomic<int32_t> width;  // drawable size, updated from every size event
  std::atomic<int32_t> height;
  int32_t depth;  // colour bits
  int32_t fullscreen_width;
  int32_t fullscreen_height;
  const char* title;
  // Lock order: window_mutex, then video_mutex, then event_mutex.
  pthread_mutex_t window_mutex;  // held from frame begin to frame end; recursive
  pthread_mutex_t video_mutex;   // every SDL video call, so two threads never meet in SDL
  pthread_mutex_t event_mutex;   // the event ring and the devices' event state
  TovaDevice* devices;
  const char** axis_names;
  TovaEventRing ring;
  uint32_t options;  // bit 2: threaded
  std::atomic<int32_t> close_flag;
  std::atomic<int32_t> busy;
  std::atomic<int32_t> closed_by_user;  // the close box was clicked
  std::atomic<uint8_t> flags;  // TOVA_WF_*; switched on the window's thread
  int32_t frame_depth;  // begin_frame calls not yet ended (main thread only)
  uint8_t keys_down[0x200 / 8];
  uint8_t mouse_down;  // bit n: window mouse button 0x2000 + n held
  TovaDevice* mouse_device;  // relative mouse device, null when there is none
  std::atomic<int32_t> want_relative_mouse;
  int32_t relative_mouse;
  // Message thread ("threaded"): owns the SDL window and pumps its events.
  pthread_t thread;
  pthread_cond_t thread_cond;  // with event_mutex
  int32_t thread_state;        // 0 starting, 1 window ready, 2 done or failed
  int32_t thread_go;           // set when the creator has finished the devices
  TovaModeRequest mode_request;  // under event_mutex
  int32_t want_gl;  // the SDL window is made for an OpenGL context
  int32_t sdl_joystick_inited;
};

// Event ring (under the window's event mutex when the window is shared).
void tova_event_push(TovaEventRing* ring, int32_t code, int32_t pressed, int32_t seconds, int32_t microseconds);
void tova_event_push_now(TovaEventRing* ring, int32_t code, int32_t pressed);
int tova_event_pop(TovaEventRing* ring, int32_t* code, int32_t* pressed, int32_t* seconds, int32_t* microseconds);
int tova_event_pop_until(TovaEventRing* ring, int32_t* code, int32_t* pressed, int32_t seconds,
                         int32_t microseconds);
void tova_window_event(TovaWindow* window, int32_t code, int32_t pressed, int32_t seconds, int32_t microseconds);
void tova_window_event_now(TovaWindow* window, int32_t code, int32_t pressed);
// Handles the window's pending system events (main thread without "threaded").
void tova_pump_messages(TovaWindow* window);
// Turns one SDL event into queued events, device state or window state.
void tova_handle_sdl_event(TovaWindow* window, const SDL_Event* event);

// Key tables. A row of the fixed map from SDL scancodes to set-1 scan codes.
struct TovaScancodeRow {
  int32_t sdl_scancode;
  int32_t scan;  // set-1 scan code, 0x100 added for extended keys
};
struct TovaKeyNameRow {
  int32_t scan;
  const char* name;
};
// The set-1 scan code (with 0x100 for extended keys) of an SDL scancode; 0 for none.
int32_t tova_scancode_to_scan(int32_t sdl_scancode);
const TovaScancodeRow* tova_scancode_rows(int32_t* count);
const TovaKeyNameRow* tova_builtin_key_rows(int32_t* count);
// The 512 fixed key names by scan code ("" where a code has none).
const char* const* tova_system_key_names(void);
// 0x1000 + scan code of a key name, or 0.
int32_t tova_key_name_to_code(const char* name);
// 1 when a and b are equal with blanks, white space and '_' alike and letters without case.
int tova_loose_compare(const char* a, const char* b);

// Names and devices.
// The stored copy of text (kept for the process); null when memory runs out.
const char* tova_intern(const char* text);
// The alias of name, or name itself.
const char* tova_lookup_alias(const char* name);
int32_t tova_device_id(TovaWindow* window, const char* name);
void tova_add_device(TovaWindow* window, TovaDevice* device);
void tova_poll_devices(TovaWindow* window);
void tova_close_devices(TovaWindow* window);
// Adds name to the window's axis names once; 0 when memory runs out.
int tova_add_axis_name(TovaWindow* window, const char* name);
// Creation at window open: joysticks (and the mouse without "dinputsticksonly"), then the cursor.
int tova_create_dinput_devices(TovaWindow* window);
int tova_create_cursor_device(TovaWindow* window);
// Frees the window's axis-name list.
void tova_free_axis_names(TovaWindow* window);
// The name of 0xDEAD and the window's mouse buttons, else null.
const char* tova_special_name(int32_t code);
// A zeroed window record with its mutexes and a copy of the title; null when
// memory runs out. tova_window_free releases what tova_window_alloc made.
TovaWindow* tova_window_alloc(const char* title);
void tova_window_free(TovaWindow* window);
// Device state fed from SDL events (under the event mutex): joystick and mouse
// buttons as device events, mouse motion into the relative mouse axes.
void tova_device_sdl_event(TovaWindow* window, const SDL_Event* event, int32_t seconds, int32_t microseconds);
// The full-screen size for a request of width x height: among the listed
// modes at least that large, the one with the least excess (the earlier on a
// tie); the desktop size when width or height is 0 or nothing fits.
void tova_choose_fullscreen_size(const TovaDisplayMode* modes, int32_t width, int32_t height, int32_t desktop_width,
                                 int32_t desktop_height, int32_t* out_width, int32_t* out_height);
// Lets the next window open read the "threaded" option again.
void tova_window_reset_for_tests(void);
