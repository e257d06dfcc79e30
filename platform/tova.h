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

// ---------------------------------------------------------------------------
// Input events, names and devices

// ---------------------------------------------------------------------------
// Audio output

// Closes an open audio output (live or readback).
void tova_audio_close(TovaAudio* audio);
