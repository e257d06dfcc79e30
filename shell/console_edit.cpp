// The console's line editor: the command field, its 100-line history and
// the scrolling of the message ring.
#include <cstring>

#include "core/vfs.h"
#include "shell/console.h"
#include "shell/main_local.h"

namespace {

// Feeds key codes into one command field: enter runs the text, the arrows swap it with the
// history, the page keys move the scroll count and other codes edit the field. History entry 0
// holds the unfinished line. Text typed over a shown entry is stored back before another entry is
// loaded, so browsing keeps edits.
char field_text[CONSOLE_LINE];

// A key whose configured code is 0 matches nothing, so code 0 falls through to the text field.
bool is_key(int32_t code, int32_t key) { return key != 0 && code == key; }

void set_field(const char* text) {
  ui_text_set(&console_field, text);
  console_field.cursor = (int32_t)strlen(console_field.text);
}

void store_entry(int32_t i, const char* text) {
  size_t n = strnlen(text, CONSOLE_LINE - 1);
  memcpy(console_history[i], text, n);
  console_history[i][n] = 0;
}

}  // namespace

UiTextField console_field = {"> ", CONSOLE_LINE - 1, field_text, 0, 1, {-1, -1, -1, -1}};
char console_history[CONSOLE_HISTORY][CONSOLE_LINE];
int32_t console_history_count = 1;
int32_t console_history_pos = 0;
int32_t console_scroll = 0;
double chat_last_time = 0;
int32_t force_reload = 0;
VfsFile* outgoing_file = nullptr;
char outgoing_file_text[CONSOLE_PATH];
ConsoleHooks console_hooks;

void console_reset(void) {
  memset(console_history, 0, sizeof console_history);
  console_history_count = 1;
  console_history_pos = 0;
  console_scroll = 0;
  chat_last_time = 0;
  force_reload = 0;
  memset(field_text, 0, sizeof field_text);
  console_field.cursor = 0;
  console_field.insert = 1;
  if (outgoing_file) vfs_close(outgoing_file);
  outgoing_file = nullptr;
  outgoing_file_text[0] = 0;
}

void console_line_key(int32_t code) {
  const MainLoop& m = main_loop;
  if (is_key(code, m.key_enter) || is_key(code, m.key_keypad_enter)) {
    // The command may print, open pages or even run a line that edits the
    // field, so it runs on a copy of the text.
    char line[CONSOLE_LINE];
    memcpy(line, console_field.text, CONSOLE_LINE);
    line[CONSOLE_LINE - 1] = 0;
    // A refused line leaves the field, the history and the browsing position as they were.
    if (!console_execute(line)) return;
    store_entry(0, line);
    if (console_history_count < CONSOLE_HISTORY) console_history_count++;
    // Starting at the old end moves each entry before it is overwritten. A count that has just
    // grown from 3 to 4 copies 2 to 3, 1 to 2 and 0 to 1; at 100 the former entry 99 is lost.
    for (int32_t k = console_history_count - 1; k >= 1; k--) memcpy(console_history[k], console_history[k - 1], CONSOLE_LINE);
    console_history[0][0] = 0;
    console_history_pos = 0;
    set_field("");
  } else if (is_key(code, m.key_up) || is_key(code, m.key_down)) {
    store_entry(console_history_pos, console_field.text);
    int32_t p = console_history_pos + (is_key(code, m.key_up) ? 1 : -1);
    if (p > console_history_count - 1) p = console_history_count - 1;
    if (p < 0) p = 0;
    console_history_pos = p;
    set_field(console_history[p]);
  } else if (is_key(code, m.key_page_up)) {
    if (console_scroll < CONSOLE_SCROLL_MAX) console_scroll++;
  } else if (is_key(code, m.key_page_down)) {
    if (console_scroll > 0) console_scroll--;
  } else {
    ui_text_input(&console_field, code);
  }
}
