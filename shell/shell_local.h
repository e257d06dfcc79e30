// What only the shell's own files (and its tests) share: the command line,
// the start-up options carried into the frame loop, the frame loop's time
// step, the control bindings and the config file.
#pragma once

#include <cstdint>

#include "shell/shell.h"

struct TovaAxis;

constexpr int32_t TICKS_PER_SECOND = 128;
constexpr double TICK_LENGTH = 1.0 / TICKS_PER_SECOND;  // seconds
constexpr int32_t AUDIO_SAMPLE_RATE = 88320;             // recorded audio, samples/s
constexpr int32_t AUDIO_SAMPLES_PER_TICK = 690;          // trunc(TICK_LENGTH * 88320)

// ---------------------------------------------------------------------------
// Command line

struct CmdlineCursor {
  int32_t count;       // words left
  char** words;        // the next word
  int32_t dashdash;    // set once "--" has been seen
};

// 1 when the next word is the option (consumed with its value), else 0.
// With value null the option is a flag and must match the word exactly.
// A valued option that is the last word gives 1 with *value null; a word
// that is exactly "--" sets the flag, is consumed and gives 0.
int32_t cmdline_match_option(CmdlineCursor* cursor, const char* name, const char** value);

// What the command line sets that start-up and the frame loop keep to
// themselves (the settings other folders read are in shell.h).
struct MainOptions {
  double lock_fps;           // frames/s, 0 or less: off
  int32_t warp;              // 100 ticks per offline frame, no waiting
  int32_t record_video;      // PPM frames on standard output
  int32_t glfinish;
  int32_t nosound;
  int32_t pause_notice;      // 1 unless "--hidden-pause"
  int32_t hud;               // 1 unless "--hidden-hud"
  int32_t depth;             // colour bits of the window
  const char* record_audio;  // file name, null for none
  float chase_center[3];     // feet, chase-camera target in the chassis frame
  int32_t nommx;
  const char* track_name;    // "--track", null for none
  const char* password;      // "--password", null for none
  int32_t size_given;        // "--width" or "--height" named a size for this run
  int32_t open_home;
  double max_detail_distance;  // accepted and unused
};

extern MainOptions main_options;

// Puts every option back to its start value (the start-up locals' initial values).
void main_options_reset(void);

// Parses the words after the program name into main_options and the
// settings. Returns -1 to go on, else the exit status: 1 after printing an
// error to standard error, 0 for "--open-home" (the caller opens the folder).
int cmdline_parse(int argc, char** argv);

// ---------------------------------------------------------------------------
// Shell settings that are plain globals (config keys in brackets)

extern int32_t cfg_xres, cfg_yres;       // ["xres"], ["yres"] windowed size
extern int32_t draw_fps, draw_time, draw_ping;  // overlay flags
extern int32_t draw_render_stats;
extern int32_t spy_mode;                 // ["spy"]
extern int32_t billboard_lookahead;      // ["billboard_optimize_lookahead"]
extern const char* cfg_track_name;       // ["track"], pooled
extern char server_history[16][128];     // ["server_name_histNN"], 0 newest
extern int32_t rotate_lineup;            // "--rotate-lineup"
extern int32_t accurate_skip;            // "--accurate-skip"
extern float fake_lag;                   // seconds, 0 .. 1
extern int32_t fake_loss;                // percent, 0 .. 100
extern const char* demo_argument;        // demo named on the command line
extern int32_t menu_page_changed;
extern int32_t opened_video_mode;
extern int32_t start_order[RIDER_SLOTS];

// Sane bounds for the values the config gives without a range of their own.
enum {
  CFG_RES_MIN = 64, CFG_RES_MAX = 16384,
  CFG_MESSAGE_LINES_MAX = 100,
};

// The windowed size of a fresh config, and what a size that cannot be shown
// falls back to.
enum { CFG_XRES_DEFAULT = 640, CFG_YRES_DEFAULT = 480 };

// "--lock-fps" rates the loop can keep (frames/s): below 1 a frame would wait
// longer than a quit may; above 1000 a tick would come once in many frames.
constexpr double LOCK_FPS_MIN = 1.0, LOCK_FPS_MAX = 1000.0;

// A decimal integer as "%d" reads it (leading blanks, a sign, digits; what
// follows is not looked at), read wide and clamped to lo..hi, so a value
// beyond the int range never wraps to the other end. 1 and *out set, or 0
// with *out untouched when the text holds no number.
int cfg_parse_int(const char* text, int32_t lo, int32_t hi, int32_t* out);

// An error or notice of start-up or the command line: on standard error, so
// a run from a terminal says why it stopped, and in the log.
void main_report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Frame loop time step. The clock and the event source are handed in, so
// that the step and the dealing of events to ticks run without a window.

struct LoopPorts {
  void* ctx;
  void (*now)(void* ctx, int32_t* seconds, int32_t* microseconds);
  void (*sleep)(void* ctx, int32_t seconds, int32_t microseconds);
  // 1 and the oldest event; 0 when none is queued.
  int (*next_event)(void* ctx, int32_t* code, int* pressed);
  // As next_event, for an event stamped no later than (seconds, microseconds).
  int (*next_event_until)(void* ctx, int32_t* code, int* pressed, int32_t seconds, int32_t microseconds);
  // Takes the platform's pending events into the queue without handing any
  // out; 0 once the window was asked to close. Null: there is nothing to take.
  int (*pump)(void* ctx);
};

struct LoopTiming {
  double previous;    // s, platform time of the previous frame
  double target;      // s, the time the simulation must reach
  double simulated;   // s, whole ticks run so far
  double lock_fps;    // frames/s; 0: off
  int32_t warp;
  int32_t online;     // a socket is open: no lock-fps or warp, step follows the server
  int32_t quit;       // the platform asked to close (the close box, SIGINT, SIGTERM)
  int32_t histogram[8];     // frames by measured time: bucket b < TICK_LENGTH * 2^b
  double step_min, step_max;  // s
};

// Online speed-up or slow-down: server tick S, race tick T, gate drop tick D.
double loop_online_scale(double step, int32_t server_tick, int32_t race_tick, int32_t gate_drop_tick);

// Starts the timing at now, keeping lock_fps, warp and online.
void loop_timing_reset(LoopTiming* timing, double now);
// The frame's time step: waits as the rules say, then advances target and
// game_time. Returns the step (s) and the frame's time in *now. The platform's
// events are taken at least once a frame and between slices of any wait; a
// close sets timing->quit and ends the wait.
double loop_time_step(LoopTiming* timing, const LoopPorts* ports, double* now,
                      int32_t server_tick, int32_t race_tick, int32_t gate_drop_tick);

struct TickHooks {
  void* ctx;
  void (*begin_tick)(void* ctx);                            // before the tick's events
  void (*event)(void* ctx, int32_t code, int pressed);      // one event of the tick
  void (*end_tick)(void* ctx);                              // controls, race tick
};

// Runs whole ticks until the simulated time reaches the target, handing each
// tick the events stamped up to its time (the last tick takes the rest).
// Returns the number of ticks run.
int32_t loop_run_ticks(LoopTiming* timing, const LoopPorts* ports, double now, const TickHooks* hooks);

// ---------------------------------------------------------------------------
// Control bindings

struct ControlBinding {
  const char* label;
  const char* config_key;
  const char* default_key;
  const char* key_name;  // pooled or the platform layer's text; null when an axis is bound
  int32_t key_code;      // 0 when none
  const char* axis_name; // null when a key is bound
  TovaAxis* axis;        // open axis handle or null
  float axis_min;        // raw/32768 that counts as 0
  float axis_max;        // raw/32768 that counts as 1
};

enum { BINDING_COUNT = 20, ANALOG_ROW_COUNT = 12 };  // CONTROL_COUNT (9) is in shell.h

// Indices into control_bindings, in page and config order.
enum {
  BIND_THROTTLE, BIND_FRONT_BRAKE, BIND_REAR_BRAKE, BIND_LEFT, BIND_RIGHT, BIND_CLUTCH,
  BIND_UPSHIFT, BIND_DOWNSHIFT, BIND_DAB, BIND_BACK_UP, BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD,
  BIND_PAUSE, BIND_STEP, BIND_REWIND, BIND_SKIP, BIND_PREV, BIND_NEXT, BIND_CHAT, BIND_SCREENSHOT,
};

// The control vector.
enum {
  CTRL_STEER, CTRL_THROTTLE, CTRL_FRONT_BRAKE, CTRL_REAR_BRAKE, CTRL_SHIFT,
  CTRL_CLUTCH, CTRL_DAB, CTRL_BACK_UP, CTRL_LEAN,
};

struct ControlRow {
  ControlBinding* binding;
  int32_t control;  // CTRL_*
  float weight;     // +1 or -1
  float value;      // 0 .. 1
};

extern ControlBinding control_bindings[BINDING_COUNT];
extern ControlRow control_rows[ANALOG_ROW_COUNT + 1];  // ends with a null binding

// Puts every binding back to its default key (minimum 0, maximum 1) and
// every row's value to 0.
void bindings_reset_defaults(void);
// Sets a binding from its config value. Always 1.
int cfg_parse_binding(ControlBinding* binding, const char* text);
// The config line of a binding into out (at most size bytes); 0 when
// neither a key nor an axis is bound (no line), else the length.
int binding_format(const ControlBinding* binding, char* out, int size);
// (raw / 32768 - minimum) / (maximum - minimum) clamped to 0..1, never NaN.
float binding_axis_value(int32_t raw, float minimum, float maximum);
// A key event: every key-bound row with that code takes 1 or 0.
void rows_key_event(ControlRow* rows, int32_t code, int pressed);
// Axis rows take their reading (read(axis) gives the raw value), then the
// nine controls are the weighted sums of the rows.
void rows_build_controls(ControlRow* rows, int32_t (*read)(TovaAxis* axis), float controls[CONTROL_COUNT]);
