// The console's command interpreter: the command table, chat with its rate
// limit, the commands of the camera and the sound, and the settings' commands
// from their rows of setting_rows.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "core/vfs.h"
#include "shell/cfg.h"
#include "shell/console.h"
#include "shell/demo.h"
#include "shell/hud_local.h"
#include "shell/main_local.h"
#include "shell/session_local.h"
#include "shell/snd.h"
#include "sim/bike.h"
#include "view/view.h"

// The overlay keeps its maxima here so that "renderstats" can clear them.
HudStatMaxima hud_stat_maxima;

namespace {

constexpr double DEG = 0.017453292519943295;

void print(const char* text) { con_print(text); }

void print_toggle(const char* what, int32_t on) {
  con_printf(on ? "%.60s ON" : "%.60s OFF", what);
}

void unavailable(const char* what) {
  con_printf("%.60s is not available", what);
}

const char* skip_space(const char* s) {
  while (*s && isspace((unsigned char)*s)) s++;
  return s;
}

// The bike of the viewed slot, whoever rides it; null when none.
BikeRecord* viewed_bike(void) {
  if (viewed_slot < 0 || viewed_slot >= RIDER_SLOTS) return nullptr;
  return rider_slots.bike[viewed_slot];
}

// The command's argument text when text (the line after its first
// character) matches word, else null.
const char* match(const char* text, const char* word, CommandMatch how) {
  size_t n = strlen(word);
  switch (how) {
    case MATCH_EXACT: return strcmp(text, word) == 0 ? text + n : nullptr;
    case MATCH_PREFIX: return strncmp(text, word, n) == 0 ? text + n : nullptr;
    case MATCH_WORD: {
      const char* s = skip_space(text);
      if (strncmp(s, word, n) != 0) return nullptr;
      return s[n] == 0 || isspace((unsigned char)s[n]) ? s + n : nullptr;
    }
  }
  return nullptr;
}

int chat(const char* line) {
  if (game_time <= chat_last_time + 2.0) {
    print("No one likes a spammer");
    return 0;
  }
  chat_last_time = game_time;
  const ConsoleHooks& h = console_hooks;
  if (!h.client_socket_open || !h.client_queue_reliable) {
    unavailable("Chat");
    return 1;
  }
  if (!h.client_socket_open()) {
    print("Not connected to server");
    return 1;
  }
  size_t n = strlen(line);
  h.client_queue_reliable(CONSOLE_KIND_CHAT, line, (int32_t)(n < (size_t)CONSOLE_CHAT_MAX ? n : (size_t)CONSOLE_CHAT_MAX));
  return 1;
}

int cmd_savetrackinfo(const char*) {
  if (console_save_trackinfo()) {
    con_printf("Track info saved to %.100s.trackinfo", track.folder);
  }
  return 1;
}

int cmd_renderstats(const char*) {
  draw_render_stats = 1;
  hud_stat_maxima = HudStatMaxima{};
  return 1;
}

int cmd_pipe(const char* args) {
  BikeRecord* bike = viewed_bike();
  if (!bike) return 0;
  const char* c = bike_get_class(bike);
  bool four_stroke = c && (strcmp(c, "250f") == 0 || strcmp(c, "450f") == 0);
  float l1 = four_stroke ? 5.0f : 1.75f;
  float l2 = four_stroke ? 0.91820717f : 0.3f;
  float gain = four_stroke ? -0.85f : -0.75f;
  int first = 0, last = 15;
  sscanf(args, "%f %f %f %d %d", &l1, &l2, &gain, &first, &last);
  // A slot without an engine sound (no audio output) has no pipe to set.
  if (EngineSound* sound = rider_slots.sound[viewed_slot]) snd_pipe_setup(&sound->engine, l1, l2, gain, first, last);
  print("Pipe updated");
  return 1;
}

int cmd_namedemo(const char* args) {
  if (time_trial || !demo_writer) {
    print("Not currently recording a demo");
    return 1;
  }
  const char* s = skip_space(args);
  size_t n = 0;
  while (s[n] && !isspace((unsigned char)s[n])) n++;
  // The name and ".qzdemo" must fit the recorder's buffer.
  if (n + 8 > DEMO_NAME_MAX) {
    print("Name too long");
    return 1;
  }
  if (n == 0) {
    // A bare ".qzdemo" would be a hidden file nobody finds in the demo list.
    print("Usage: namedemo <name>");
    return 1;
  }
  char* name = demo_pending_name;
  memcpy(name, s, n);
  name[n] = 0;
  const char* ext = ".qzdemo";
  if (n < 7 || strcmp(name + n - 7, ext) != 0) strcat(name, ext);
  print("Demo name updated");
  return 1;
}

int cmd_camangle(const char* args) {
  if (!viewed_bike()) return 0;
  float yaw, pitch;
  if (sscanf(args, "%f %f", &yaw, &pitch) < 2) {
    print("Usage: camangle <yaw> <pitch>");
    return 1;
  }
  free_camera.yaw = (float)(yaw * DEG);
  free_camera.pitch = (float)(pitch * DEG);
  free_camera.yaw_rate = 0;
  free_camera.pitch_rate = 0;
  print("Camera aimed");
  return 1;
}

int cmd_fpshist(const char*) {
  char line[256];
  int len = 0;
  for (int b = 0; b < 8; b++) {
    len += snprintf(line + len, sizeof line - (size_t)len, "%d=%d ", 128 >> b, frame_step_histogram[b]);
    // The loop copies its own counts every frame: both are cleared.
    frame_step_histogram[b] = 0;
    main_loop.timing.histogram[b] = 0;
  }
  print(line);
  return 1;
}

int cmd_forcereload(const char*) {
  force_reload = 1;
  print("Track will be reloaded on next restart");
  return 1;
}

// The setup file name: the rest of the line without the white space around it.
void setup_name(const char* args, char* out, size_t size) {
  const char* s = skip_space(args);
  size_t n = strlen(s);
  while (n > 0 && isspace((unsigned char)s[n - 1])) n--;
  if (n > size - 1) n = size - 1;
  memcpy(out, s, n);
  out[n] = 0;
}

int cmd_readsetup(const char* args) {
  char name[CONSOLE_PATH];
  setup_name(args, name, sizeof name);
  char path[CONSOLE_PATH];
  snprintf(path, sizeof path, "@setups/%.1015s", name);  // cut at 1023 characters
  // The name check of vfs_open keeps the path inside the setups folder.
  if (VfsFile* f = vfs_open(path, "rb")) {
    CLocale c_locale;
    char text[1024];
    while (vfs_gets(f, text, sizeof text)) {
      char* eq = strchr(text, '=');
      if (!eq) continue;
      *eq = 0;
      char* value = eq + 1;
      size_t n = strlen(value);
      while (n > 0 && (value[n - 1] == '\n' || value[n - 1] == '\r')) value[--n] = 0;
      setup_parse_key(text, value);
    }
    vfs_close(f);
    print("Setup updated");
  } else {
    print("Error reading setup");
  }
  rider_info_changed = 1;
  if (BikeRecord* bike = setup_own_bike()) setup_apply_to_bike(bike);
  return 1;
}

int cmd_writesetup(const char* args) {
  char name[CONSOLE_PATH];
  setup_name(args, name, sizeof name);
  // Reports its own failure; nothing is written then.
  if (setup_write_file(name)) print("Setup written");
  return 1;
}

int cmd_addkey(const char*) {
  console_add_keyframe();
  print("Keyframe added");
  return 1;
}

int cmd_deletekey(const char*) {
  console_delete_keyframe(track.layout.tick_counter);
  print("Keyframe deleted");
  return 1;
}

int cmd_clearkeys(const char*) {
  camera_keyframes.count = 0;
  print("Keyframes cleared");
  return 1;
}

int cmd_listkeys(const char*) {
  const CameraKeyframe* k = (const CameraKeyframe*)camera_keyframes.data;
  int32_t n = k ? camera_keyframes.count : 0;
  for (int32_t i = 0; i < n; i++) {
    con_printf("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f",
             k[i].position[0], k[i].position[1], k[i].position[2], k[i].rotation[0], k[i].rotation[1],
             k[i].rotation[2], k[i].rotation[3], k[i].tick * TICK_LENGTH);
  }
  return 1;
}

int cmd_togglekeycam(const char*) {
  camera_path_enabled = !camera_path_enabled;
  print_toggle("Keycam mode", camera_path_enabled);
  return 1;
}

const char* sendfile_line;  // the whole line for the upload

int cmd_sendfile(const char*) {
  console_sendfile(sendfile_line);
  return 1;
}

// A setting's command, from its row: the row's key and range, and its messages.
int run_setting_command(const SettingRow& r, const char* args) {
  const SettingCommand& c = r.command;
  switch (c.kind) {
    case COMMAND_TOGGLE: {
      int32_t* flag = (int32_t*)r.stored;
      *flag = !*flag;
      print_toggle(c.message, *flag);
      break;
    }
    case COMMAND_SET_INT:
      cfg_set_int(r.key, args);
      con_printf("%.60s %d", c.message, *(const int32_t*)r.stored);
      break;
    case COMMAND_SET_NUMBER: print(ui_slider_set_from_text((UiSlider*)r.stored, args) ? c.message : c.usage); break;
    case COMMAND_NONE: return 0;
  }
  return 1;
}

struct Command {
  const char* word;
  CommandMatch how;
  int (*run)(const char* args);
};

const Command commands[] = {
    {"savetrackinfo", MATCH_EXACT, cmd_savetrackinfo},
    {"renderstats", MATCH_EXACT, cmd_renderstats},
    {"pipe", MATCH_PREFIX, cmd_pipe},
    {"namedemo", MATCH_PREFIX, cmd_namedemo},
    {"camangle", MATCH_PREFIX, cmd_camangle},
    {"fpshist", MATCH_PREFIX, cmd_fpshist},
    {"forcereload", MATCH_EXACT, cmd_forcereload},
    {"readsetup", MATCH_PREFIX, cmd_readsetup},
    {"writesetup", MATCH_PREFIX, cmd_writesetup},
    {"addkey", MATCH_EXACT, cmd_addkey},
    {"deletekey", MATCH_EXACT, cmd_deletekey},
    {"rmkey", MATCH_EXACT, cmd_deletekey},
    {"clearkeys", MATCH_EXACT, cmd_clearkeys},
    {"listkeys", MATCH_EXACT, cmd_listkeys},
    {"togglekeycam", MATCH_EXACT, cmd_togglekeycam},
    {"sendfile", MATCH_WORD, cmd_sendfile},
};

}  // namespace

int console_execute(const char* line) {
  if (line[0] != '/' && line[0] != '\\') return chat(line);
  const char* text = line + 1;
  for (const Command& c : commands) {
    const char* args = match(text, c.word, c.how);
    if (!args) continue;
    sendfile_line = line;
    int used = c.run(args);
    settings_apply_changed();
    return used;
  }
  // The settings' commands, from their rows.
  for (int i = 0; i < setting_row_count; i++) {
    const SettingRow& r = setting_rows[i];
    if (r.command.kind == COMMAND_NONE) continue;
    const char* args = match(text, r.command.word, r.command.match);
    if (!args) continue;
    int used = run_setting_command(r, args);
    settings_apply_changed();
    return used;
  }
  return 0;
}
