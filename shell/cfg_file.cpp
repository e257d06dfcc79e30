// The config file: "key=value" lines, read once at start-up and written once
// at shutdown in one fixed order. Numbers are read and written in the C
// locale whatever the user's locale is, so a file moves between machines.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/mem.h"
#include "core/vfs.h"
#include "shell/cfg.h"
#include "shell/session_local.h"
#include "sim/race.h"

namespace {

enum CfgKind {
  CFG_INT,      // int32, "%d"
  CFG_RES,      // int32, "%d", clamped to a usable window size
  CFG_LINES,    // int32, "%d", clamped to the lines the console can show
  CFG_THREADS,  // int32, "%d", clamped to 0 (the machine's cores up to a cap) .. RACE_THREADS_MAX
  CFG_TRACK,    // the "Track" choice's folder / cfg_track_name
  CFG_CHOICE,   // UiChoice, its option text
  CFG_NUMBER,   // UiSlider, "%f", clamped to its range
  CFG_SERVER,   // the "Server" text field
  CFG_GATES,    // the forty "slot%02d" lines
  CFG_HISTORY,  // the sixteen "server_name_hist%02d" lines
};

struct CfgKey {
  const char* key;
  CfgKind kind;
  void* target;
};

// Game keys in the order they are written. The bike setup block (setup_write)
// belongs after "time_trial_abort" once the setup lands.
const CfgKey game_keys[] = {
    {"xres", CFG_RES, &cfg_xres},
    {"yres", CFG_RES, &cfg_yres},
    {"draw_fps", CFG_INT, &draw_fps},
    {"draw_time", CFG_INT, &draw_time},
    {"draw_ping", CFG_INT, &draw_ping},
    {"spy", CFG_INT, &spy_mode},
    {"track", CFG_TRACK, nullptr},
    {"record", CFG_CHOICE, &settings.record_demo},
    {"skill", CFG_CHOICE, &settings.robot_skill},
    {"minutes", CFG_NUMBER, &settings.minutes},
    {"laps", CFG_NUMBER, &settings.laps},
    {"slot", CFG_GATES, nullptr},
    {"ghost_fade_distance", CFG_NUMBER, &settings.ghost_fade_distance},
    {"time_trial_abort", CFG_CHOICE, &settings.time_trial_abort},
    {"video_mode", CFG_CHOICE, &settings.video_mode},
    {"server_name", CFG_SERVER, &settings.server},
    {"server_name_hist", CFG_HISTORY, nullptr},
    {"ground_detail", CFG_NUMBER, &settings.ground_detail},
    {"ground_texture_detail", CFG_NUMBER, &settings.ground_texture_levels},
    {"ground_texture_dim", CFG_CHOICE, &settings.ground_texture_dim},
    {"ground_mipmaps", CFG_CHOICE, &settings.ground_mipmaps},
    {"texture_compress", CFG_CHOICE, &settings.texture_compress},
    {"render_texture", CFG_CHOICE, &settings.render_texture},
    {"use_shader", CFG_CHOICE, &settings.use_shader},
    {"roost_density", CFG_NUMBER, &settings.roost_density},
    {"lens_flare", CFG_CHOICE, &settings.lens_flare},
    {"reflections", CFG_CHOICE, &settings.reflections},
    {"hide_rider", CFG_CHOICE, &settings.hide_rider},
    {"rigid_camera", CFG_CHOICE, &settings.rigid_camera},
    {"model_detail", CFG_NUMBER, &settings.model_detail},
    {"model_texture_detail", CFG_NUMBER, &settings.model_texture_detail},
    {"fov", CFG_NUMBER, &settings.fov},
    {"first_person_height", CFG_NUMBER, &settings.first_person_height},
    {"first_person_angle", CFG_NUMBER, &settings.first_person_angle},
    {"third_person_height", CFG_NUMBER, &settings.third_person_height},
    {"third_person_distance", CFG_NUMBER, &settings.third_person_distance},
    {"volume", CFG_NUMBER, &settings.volume},
    {"playback_mode", CFG_CHOICE, &settings.playback_mode},
    {"billboard_optimize_lookahead", CFG_INT, &billboard_lookahead},
    {"message_lines", CFG_LINES, &message_lines},
    {"race_threads", CFG_THREADS, &setting_race_threads},
};

// The range of an integer key's value; false for the other kinds.
bool int_range(CfgKind kind, int32_t* lo, int32_t* hi) {
  switch (kind) {
    case CFG_INT: *lo = INT32_MIN, *hi = INT32_MAX; return true;
    case CFG_RES: *lo = CFG_RES_MIN, *hi = CFG_RES_MAX; return true;
    case CFG_LINES: *lo = 0, *hi = CFG_MESSAGE_LINES_MAX; return true;
    case CFG_THREADS: *lo = 0, *hi = RACE_THREADS_MAX; return true;
    default: return false;
  }
}

bool read_int(int32_t* target, const char* value, int32_t lo, int32_t hi) {
  return cfg_parse_int(value, lo, hi, target) != 0;
}

bool match_numbered(const char* key, const char* prefix, int count, int* index) {
  char name[32];
  for (int i = 0; i < count; i++) {
    snprintf(name, sizeof name, "%s%02d", prefix, i);
    if (strcmp(key, name) == 0) {
      *index = i;
      return true;
    }
  }
  return false;
}

void apply(const char* key, const char* value) {
  // The bike setup block is offered the line first.
  if (setup_parse_key(key, value)) return;
  for (const CfgKey& k : game_keys) {
    if (k.kind == CFG_GATES || k.kind == CFG_HISTORY || strcmp(key, k.key) != 0) continue;
    switch (k.kind) {
      case CFG_INT:
      case CFG_RES:
      case CFG_LINES:
      case CFG_THREADS: cfg_set_int(key, value); break;
      case CFG_TRACK: cfg_track_name = str_intern(value); break;
      case CFG_CHOICE: ui_choice_set_by_name((UiChoice*)k.target, value); break;
      case CFG_NUMBER:
        if (setup_is_number(value)) ui_slider_set_from_text((UiSlider*)k.target, value);
        break;
      case CFG_SERVER: ui_text_set((UiTextField*)k.target, value); break;
      default: break;
    }
    return;
  }
  for (ControlBinding& b : control_bindings) {
    if (strcmp(key, b.config_key) == 0) {
      cfg_parse_binding(&b, value);
      return;
    }
  }
  if (strcmp(key, "ground_texture_distance") == 0) return;
  if (strcmp(key, "use_fbo") == 0) {
    if (ui_choice_set_by_name(&settings.use_fbo, value))
      ui_choice_set_by_name(&settings.render_texture, settings.use_fbo.index ? "Hardware/Direct" : "Hardware/Copy");
    return;
  }
  int i;
  if (match_numbered(key, "slot", GATE_COUNT, &i)) {
    ui_choice_set_by_name(&settings.gates[i], value);
  } else if (match_numbered(key, "server_name_hist", SERVER_HISTORY, &i)) {
    if (strlen(value) <= 126) strcpy(server_history[i], value);
  }
}

// The folder name the "track" line carries.
const char* track_folder(void) {
  const UiChoice& t = settings.track;
  if (settings.track_folders && t.index >= 0 && t.index < t.count) return settings.track_folders[t.index];
  return cfg_track_name ? cfg_track_name : "";
}

bool write_all(VfsFile* f) {
  bool ok = true;
  auto put = [&](int n) {
    if (n < 0) ok = false;
  };
  for (const CfgKey& k : game_keys) {
    switch (k.kind) {
      case CFG_INT:
      case CFG_RES:
      case CFG_LINES:
      case CFG_THREADS: put(vfs_printf(f, "%s=%d\n", k.key, *(int32_t*)k.target)); break;
      case CFG_TRACK: put(vfs_printf(f, "track=%.900s\n", track_folder())); break;
      case CFG_CHOICE:
        put(vfs_printf(f, "%s=%.900s\n", k.key, settings_choice_text((UiChoice*)k.target)));
        break;
      case CFG_NUMBER: put(vfs_printf(f, "%s=%f\n", k.key, ((UiSlider*)k.target)->value)); break;
      case CFG_SERVER: put(vfs_printf(f, "server_name=%.127s\n", ((UiTextField*)k.target)->text)); break;
      case CFG_GATES:
        for (int i = 0; i < GATE_COUNT; i++)
          put(vfs_printf(f, "slot%02d=%s\n", i, settings_choice_text(&settings.gates[i])));
        break;
      case CFG_HISTORY:
        for (int i = 0; i < SERVER_HISTORY; i++)
          put(vfs_printf(f, "server_name_hist%02d=%.127s\n", i, server_history[i]));
        break;
    }
    // The bike setup block.
    if (k.target == &settings.time_trial_abort && !setup_write(f)) ok = false;
  }
  char line[1100];
  for (const ControlBinding& b : control_bindings) {
    int n = binding_format(&b, line, sizeof line);
    if (n > 0) put(vfs_write(f, line, n) == n ? 0 : -1);
  }
  if (vfs_flush(f) != 0) ok = false;
  return ok;
}

}  // namespace

int cfg_set_int(const char* key, const char* value) {
  for (const CfgKey& k : game_keys) {
    int32_t lo, hi;
    if (strcmp(key, k.key) == 0 && int_range(k.kind, &lo, &hi)) return read_int((int32_t*)k.target, value, lo, hi);
  }
  return 0;
}

int cfg_parse_int(const char* text, int32_t lo, int32_t hi, int32_t* out) {
  if (!text) return 0;
  char* end = nullptr;
  // Beyond its own range strtoll gives that range's end, itself beyond int's.
  long long v = strtoll(text, &end, 10);
  if (end == text) return 0;
  *out = v < lo ? lo : (v > hi ? hi : (int32_t)v);
  return 1;
}

void cfg_read_file(const char* name) {
  CLocale c_locale;
  VfsFile* f = vfs_open(name, "rb");
  if (!f) return;
  char line[1024];
  while (vfs_gets(f, line, sizeof line)) {
    char* eq = strchr(line, '=');
    if (!eq) continue;
    *eq = 0;
    char* value = eq + 1;
    size_t n = strlen(value);
    while (n > 0 && (value[n - 1] == '\r' || value[n - 1] == '\n')) value[--n] = 0;
    apply(line, value);
  }
  vfs_close(f);
}

int cfg_write_file(const char* name) {
  CLocale c_locale;
  // A full disk or a crash never leaves a cut-off config: the save helper
  // keeps the old file until the new one is whole.
  VfsSave save;
  if (!vfs_save_open(&save, name)) return 0;
  write_all(save.file);
  return vfs_save_close(&save);
}

void cfg_read(void) {
  cfg_read_file("@config");
}

void cfg_write(void) {
  cfg_write_file("@config");
}
