// The console: menu page 16's command line with its history, the command
// interpreter, chat, the camera path's keyframes, setup files, ".trackinfo"
// files and file uploads.
#pragma once

#include <cstdint>

#include "core/ui.h"

struct VfsFile;

enum {
  CONSOLE_HISTORY = 100,      // entries, entry 0 the line being typed
  CONSOLE_LINE = 120,         // bytes of a history entry
  CONSOLE_SCROLL_MAX = 950,   // ring lines the page scrolls back at most
  CONSOLE_CHAT_MAX = 466,     // bytes of a chat payload
  CONSOLE_PATH = 1024,        // bytes of a file name built from a command
};

// Inner kinds of the reliable messages the console sends.
enum { CONSOLE_KIND_CHAT = 19, CONSOLE_KIND_FILE = 24 };

extern UiTextField console_field;  // label "> ", 119 characters, insert mode
extern char console_history[CONSOLE_HISTORY][CONSOLE_LINE];
extern int32_t console_history_count;  // 1 .. 100
extern int32_t console_history_pos;    // entry shown while browsing
extern int32_t console_scroll;         // 0 .. 950
extern double chat_last_time;          // game seconds of the last accepted chat line
extern int32_t force_reload;           // the next race set-up reloads the track
// The upload in progress, read in chunks by the network client; null for none.
extern VfsFile* outgoing_file;
// "namefile " and the file's name, sent by the network client when the upload ends.
extern char outgoing_file_text[CONSOLE_PATH];

// Services of the network client that the console uses; the lead connects
// them. A null entry makes its command say that it is not available.
struct ConsoleHooks {
  int (*client_socket_open)(void);
  void (*client_queue_reliable)(int32_t kind, const void* payload, int32_t length);
};
extern ConsoleHooks console_hooks;

// History, field, scroll, chat timer and upload back to their start values.
void console_reset(void);
// One key for the command field: enter runs the line, up and down browse
// the history, page up and down scroll the ring, the rest edits the field.
void console_line_key(int32_t code);
// Runs a command or sends chat: 1 when the line is done with, 0 when it
// stays in the field.
int console_execute(const char* line);
// A keyframe from the free camera at the race tick counter.
void console_add_keyframe(void);
// Removes the keyframe nearest in time to now (the earlier at equal distance).
void console_delete_keyframe(int32_t now);
// Starts an upload of "@outgoing/" + the name after the command word.
void console_sendfile(const char* line);
// Writes "@" + folder + ".trackinfo" for the loaded track; 0 when no track
// is loaded or the file cannot be created.
int console_save_trackinfo(void);
