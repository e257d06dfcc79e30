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

namespace {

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
  if (const SettingRow* k = setting_row(key)) {
    switch (k->kind) {
      case CFG_INT: cfg_set_int(key, value); break;
      case CFG_TRACK: cfg_track_name = str_intern(value); break;
      case CFG_CHOICE: ui_choice_set_by_name((UiChoice*)k->stored, value); break;
      case CFG_NUMBER:
        if (setup_is_number(value)) ui_slider_set_from_text((UiSlider*)k->stored, value);
        break;
      case CFG_SERVER: ui_text_set((UiTextField*)k->stored, value); break;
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
  for (int r = 0; r < setting_row_count; r++) {
    const SettingRow& k = setting_rows[r];
    switch (k.kind) {
      case CFG_INT: put(vfs_printf(f, "%s=%d\n", k.key, *(int32_t*)k.stored)); break;
      case CFG_TRACK: put(vfs_printf(f, "track=%.900s\n", track_folder())); break;
      case CFG_CHOICE:
        put(vfs_printf(f, "%s=%.900s\n", k.key, settings_choice_text((UiChoice*)k.stored)));
        break;
      case CFG_NUMBER: put(vfs_printf(f, "%s=%f\n", k.key, ((UiSlider*)k.stored)->value)); break;
      case CFG_SERVER: put(vfs_printf(f, "server_name=%.127s\n", ((UiTextField*)k.stored)->text)); break;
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
    if (k.stored == &settings.time_trial_abort && !setup_write(f)) ok = false;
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
  const SettingRow* k = setting_row(key);
  if (!k || k->kind != CFG_INT) return 0;
  return read_int((int32_t*)k->stored, value, (int32_t)k->lo, (int32_t)k->hi);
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
