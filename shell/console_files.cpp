// Files the console writes and sends: the track information file and the
// start of a file upload to the race server.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/con.h"
#include "core/vfs.h"
#include "shell/cfg.h"
#include "shell/console.h"
#include "shell/main_local.h"
#include "view/view.h"

namespace {

// The track list's display name of the folder; the folder itself when it
// is not listed.
const char* display_name(const char* folder) {
  const UiChoice& c = settings.track;
  for (int32_t i = 0; i < main_track_count; i++) {
    if (main_track_list[i].folder && strcmp(main_track_list[i].folder, folder) == 0)
      return i < c.count && c.options && c.options[i] ? c.options[i] : folder;
  }
  return folder;
}

bool upload_name_ok(const char* name) {
  for (const char* p = name; *p; p++) {
    unsigned char c = (unsigned char)*p;
    if (!isalnum(c) && c != '_' && c != '.') return false;
  }
  return true;
}

}  // namespace

int console_save_trackinfo(void) {
  if (!track.folder) return 0;
  char path[CONSOLE_PATH];
  snprintf(path, sizeof path, "@%.900s.trackinfo", track.folder);
  VfsSave save;
  if (!vfs_save_open(&save, path)) return 0;
  VfsFile* f = save.file;
  const RaceLayout& L = track.layout;
  vfs_printf(f, "dir=%.900s\n", track.folder);
  vfs_printf(f, "longname=%.900s\n", display_name(track.folder));
  vfs_printf(f, "firstlap=%d\n", L.first_lap_count);
  vfs_printf(f, "normallap=%d\n", L.normal_lap_count);
  vfs_printf(f, "gatecount=%d\n", L.start_count);
  vfs_printf(f, "hash=");
  for (uint8_t b : track.digest) vfs_printf(f, "%02x", b);
  vfs_printf(f, "\n");
  return vfs_save_close(&save);
}

void console_sendfile(const char* line) {
  // The name follows the command word and the white space behind it.
  const char* s = line;
  if (*s == '/' || *s == '\\') s++;
  while (*s && isspace((unsigned char)*s)) s++;
  while (*s && !isspace((unsigned char)*s)) s++;
  while (*s && isspace((unsigned char)*s)) s++;
  const char* name = s;
  // Only plain names: no folders, no way out of the outgoing folder.
  if (!upload_name_ok(name)) {
    con_print("Filename may only contain alphanumeric characters, '_' or '.'");
    return;
  }
  const size_t prefix = strlen("@outgoing/");  // longer than "namefile "
  if (prefix + strlen(name) + 1 > CONSOLE_PATH) {
    con_print("Filename too long");
    return;
  }
  if (outgoing_file) {
    vfs_close(outgoing_file);
    outgoing_file = nullptr;
    con_print("Stopping previous transfer");
  }
  char path[CONSOLE_PATH];
  snprintf(path, sizeof path, "@outgoing/%s", name);
  // An empty name would open the folder itself.
  outgoing_file = name[0] ? vfs_open(path, "rb") : nullptr;
  if (!outgoing_file) {
    outgoing_file_text[0] = 0;
    con_print("Can't open file");
    return;
  }
  snprintf(outgoing_file_text, sizeof outgoing_file_text, "namefile %s", name);
  const ConsoleHooks& h = console_hooks;
  if (!h.client_socket_open || !h.client_queue_reliable) {
    vfs_close(outgoing_file);
    outgoing_file = nullptr;
    outgoing_file_text[0] = 0;
    con_print("File uploads are not available");
    return;
  }
  if (!h.client_socket_open()) con_print("Not connected to server");
  else h.client_queue_reliable(CONSOLE_KIND_FILE, "sendfile", 8);
  con_print("Sending file");
}
