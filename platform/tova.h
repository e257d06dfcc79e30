// TOVA: the platform layer's contract. Everything above the platform folder
// reaches the window, input, clock, log, options and audio only through here.
// Functions return 0 or null on failure and never end the process.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define TOVA_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#define TOVA_NORETURN __attribute__((noreturn))
#else
#define TOVA_PRINTF(fmt, args)
#define TOVA_NORETURN
#endif

struct TovaWindow;
struct TovaAudio;

// ---------------------------------------------------------------------------
// Time, log file and options

// Platform time as (seconds, microseconds) on a monotonic clock. Always 1.
int tova_time(int32_t* seconds, int32_t* microseconds);
// Returns once at least (seconds, microseconds) of platform time has passed.
void tova_sleep(int32_t seconds, int32_t microseconds);

// Writes one time-stamped message to the log. The first call opens the log
// (a format beginning "TOVA_LOGFILE=" names the file when the environment
// does not); a format beginning 0x13 is a control message ("\023FLUSH",
// "\023NOFLUSH"); a null format closes the log for good.
void tova_log_printf(const char* format, ...) TOVA_PRINTF(1, 2);
void tova_log_close(void);
// Logs "Error: %s\n" and keeps the text for tova_last_error.
void tova_error(const char* text);
// The text of the last tova_error, "Unknown" before the first.
const char* tova_last_error(void);

// Platform options from TOVA_OPTIONS as "[name:value]" items.
int tova_option_bool(const char* name, int default_value);
int tova_option_int(const char* name, int default_value);

// ---------------------------------------------------------------------------
// Window, display modes and GL context

// A message box with a title; with no display the text goes to standard error.
void tova_message_box(const char* title, const char* text);
// Closes the GL window and frees it.
void tova_close_gl(TovaWindow* window);

// What tova_begin_frame hands out: the drawable size in pixels (no pixel
// pointer and no pitch with OpenGL).
struct TovaFrame {
  void* pixels;    // always null with OpenGL
  int32_t width;   // drawable width in pixels
  int32_t height;  // drawable height in pixels
  int32_t pitch;   // always 0 with OpenGL
  int32_t reserved;
};

// One full-screen mode; the list ends with an entry of three zeros.
struct TovaDisplayMode {
  int32_t width;
  int32_t height;
  int32_t depth;  // bits per pixel
};

// Flags of tova_open_gl / tova_open_window and tova_set_video_mode.
enum {
  TOVA_DEPTH_MASK = 0xff,         // colour depth in bits
  TOVA_NEVER_FULLSCREEN = 0x100,  // the window may never be full screen
  TOVA_FULLSCREEN = 0x200,        // open (or switch to) full screen
};

// The full-screen modes, the desktop mode first; built on the first call and
// kept for the process. Null when there is no display or no memory.
const TovaDisplayMode* tova_list_display_modes(void);
// Opens the window with an OpenGL compatibility context current on the calling
// thread. Width or height 0 gives the desktop size. Null on failure (logged).
TovaWindow* tova_open_gl(const char* title, int32_t width, int32_t height, int32_t flags, int32_t alpha_bits,
                         int32_t depth_bits, int32_t stencil_bits, int32_t accum_bits);
// The window alone, without GL; null on failure (logged).
TovaWindow* tova_open_window(const char* title, int32_t width, int32_t height, int32_t flags);
// Closes a window opened by tova_open_window and frees it.
void tova_close_window(TovaWindow* window);
// Locks the window and returns its frame, or null (nothing locked) when nothing
// can be drawn now: no GL, minimised or hidden, or a mode switch under way.
const TovaFrame* tova_begin_frame(TovaWindow* window);
// Swaps the buffers and unlocks the window. 0 once the window was closed by
// the user (or without GL), else 1.
int tova_end_frame(TovaWindow* window);
// Full screen at width x height (flags TOVA_FULLSCREEN; 0 x 0 is the desktop
// mode) or windowed at width x height (flags 0). Done at once on the window's
// own thread, else when the window thread next handles its messages. Always 1.
int tova_set_video_mode(TovaWindow* window, int32_t width, int32_t height, int32_t flags);
// 1 while the window is full screen.
int tova_is_fullscreen(TovaWindow* window);
// The size of the display the window opens on (SDL's display bounds): 1, or 0
// with width and height untouched when there is no display.
int tova_display_size(int32_t* width, int32_t* height);
// Why the last tova_open_gl or tova_open_window failed, in one line ("" when
// none did): the system's reason where it gave one.
const char* tova_window_failure(void);

// ---------------------------------------------------------------------------
// Input events, names and devices
//
// Event codes: 0x00-0xFF typed characters (press only), 0x1000 + PC set-1
// scan code (+0x100 for extended keys) keyboard keys, 0x2000-0x2002 the
// window's left, middle and right mouse buttons, 0xDEAD the close box, and
// device id (k << 16) | n button n of an input device.

struct TovaAxis;
struct TovaDevice;

enum {
  TOVA_KEY_BASE = 0x1000,
  TOVA_MOUSE_LEFT = 0x2000,
  TOVA_MOUSE_MIDDLE = 0x2001,
  TOVA_MOUSE_RIGHT = 0x2002,
  TOVA_CLOSE_BOX = 0xDEAD,
};

// The oldest queued event: 1 with its code and pressed flag, 0 when none.
int tova_next_event(TovaWindow* window, int32_t* code, int32_t* pressed);
// As tova_next_event, but only an event stamped at or before the given time.
int tova_next_event_until(TovaWindow* window, int32_t* code, int32_t* pressed, int32_t seconds,
                          int32_t microseconds);
// Takes the system's pending events into the window's queue without handing
// any out, so that a frame that runs no tick still sees a close. 0 once the
// close box was clicked or the program was asked to end (SIGINT, SIGTERM), as
// tova_end_frame then reports; else 1.
int tova_pump_events(TovaWindow* window);
// The event code a key name, alias or device button name ("Joystick1.key[3]",
// "Joystick1 button 3") stands for: 1 and *code set, else 0 with *code as it was.
int tova_parse_button(TovaWindow* window, int32_t* code, const char* name);
// The name of an event code (kept for the process), or null when it has none.
const char* tova_button_name(TovaWindow* window, int32_t code);
// Opens an axis by name ("cursor-x", "Joystick1.axis[0]", "Joystick1 axis 0");
// null when there is no such axis or its device does not open.
TovaAxis* tova_open_axis(TovaWindow* window, const char* name);
// Closes the axis and frees it; the device closes with its last axis.
void tova_close_axis(TovaAxis* axis);
// The axis's current raw value: about -32767..32767 for joysticks, client
// pixels for the cursor, motion since the last read for relative axes.
int32_t tova_read_axis(TovaAxis* axis);
// The null-terminated names of every joystick axis of the window.
const char* const* tova_list_axes(TovaWindow* window);
// Makes name stand for replacement in button and axis names; 0 when the name
// already has an alias or memory runs out.
int tova_alias(const char* name, const char* replacement);

// ---------------------------------------------------------------------------
// Audio output

// 8-bit unsigned mono voices (128 = silence) played through one current
// driver: DirectSound-like or waveOut-like live output on SDL audio, or the
// readback driver that mixes into memory. Volume runs from 0 (silent) to
// 0x7FFF (full), pan from -0x8000 (left) to 0x7FFF (right), 0 centre.
struct TovaSound;

// The sixteen operations of one audio driver, in this slot order.
struct TovaAudioDriver {
  TovaAudio* (*open)(TovaWindow* window);
  TovaAudio* (*open_readback)(TovaWindow* window, int32_t rate, int32_t samples_per_update);
  void (*close)(TovaAudio* audio);
  int (*commit)(TovaAudio* audio);
  const uint8_t* (*update)(TovaAudio* audio);
  TovaSound* (*create)(TovaAudio* audio, int32_t count, const uint8_t* samples, int32_t rate);
  TovaSound* (*duplicate)(TovaSound* voice);
  void (*destroy)(TovaSound* voice);
  int (*play)(TovaSound* voice);
  int (*stop)(TovaSound* voice);
  int (*set_rate)(TovaSound* voice, int32_t rate);
  int (*set_volume)(TovaSound* voice, int32_t volume);
  int (*set_pan)(TovaSound* voice, int32_t pan);
  int (*set_loop)(TovaSound* voice, int flag);
  int32_t (*get_position)(TovaSound* voice);
  int (*write)(TovaSound* voice, int32_t count, const uint8_t* bytes, int32_t position);
};

// Opens live audio: DirectSound-like when option "dsnd" (default yes) is on
// and it opens, else waveOut-like when option "waveout" (default yes) is on.
// Null when a driver is already open or none opens.
TovaAudio* tova_audio_open(TovaWindow* window);
// Opens the readback driver (stereo, rate samples/s, samples_per_update frames
// per update) whatever was open before. Null on failure.
TovaAudio* tova_audio_open_readback(TovaWindow* window, int32_t rate, int32_t samples_per_update);
// Closes an open audio output (live or readback) and forgets its driver.
void tova_audio_close(TovaAudio* audio);
// Ends the frame's voice changes. 1, or 0 with no driver open.
int tova_audio_commit(TovaAudio* audio);
// Readback only: mixes one block and returns its 2 x samples_per_update bytes
// (left, right, 8-bit unsigned); null with a live driver or none.
const uint8_t* tova_audio_update(TovaAudio* audio);

// The voice calls forward to the open driver; with none they return 0/null.
// A new voice of count samples at rate samples/s (0: the device's rate), not
// playing, full volume, centre pan, not looping. Null on failure.
TovaSound* tova_sound_create(TovaAudio* audio, int32_t count, const uint8_t* samples, int32_t rate);
// A second voice sharing the samples, not playing. Null on failure.
TovaSound* tova_sound_duplicate(TovaSound* voice);
void tova_sound_destroy(TovaSound* voice);
// Plays from the start. 1 on success.
int tova_sound_play(TovaSound* voice);
int tova_sound_stop(TovaSound* voice);
// Playback rate in samples/s. 1 on success (0 for a DirectSound voice made
// with a fixed rate).
int tova_sound_set_rate(TovaSound* voice, int32_t rate);
int tova_sound_set_volume(TovaSound* voice, int32_t volume);
int tova_sound_set_pan(TovaSound* voice, int32_t pan);
// Loop flag (bit 0); with DirectSound it takes effect at the next play.
int tova_sound_set_loop(TovaSound* voice, int flag);
// The play position in samples, 0 when not playing.
int32_t tova_sound_get_position(TovaSound* voice);
// Copies count bytes into the voice's samples as a ring starting at position;
// of more bytes than the voice holds only the last ones are kept. 1 on success.
int tova_sound_write(TovaSound* voice, int32_t count, const uint8_t* bytes, int32_t position);
