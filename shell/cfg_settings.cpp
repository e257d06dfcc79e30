// The settings back to their rows' defaults, and the compatibility preset.
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "shell/cfg.h"
#include "shell/session_local.h"

// Each entry of setting_rows gives a storage place, a kind and the defaults, and reset_row
// rebuilds the widget or integer there from them. settings_reset runs setup_reset first, then
// walks the table, fills in by hand one choice that has no place in the table walk, and ends with
// the key bindings. The preset works differently: it changes values and chosen options of widgets
// that already exist and picks choices by name, so their option lists must be in place before it
// runs.
GameSettings settings;

namespace {

const char* gate_names[GATE_COUNT] = {
    "Gate 1",  "Gate 2",  "Gate 3",  "Gate 4",  "Gate 5",  "Gate 6",  "Gate 7",  "Gate 8",
    "Gate 9",  "Gate 10", "Gate 11", "Gate 12", "Gate 13", "Gate 14", "Gate 15", "Gate 16",
    "Gate 17", "Gate 18", "Gate 19", "Gate 20", "Gate 21", "Gate 22", "Gate 23", "Gate 24",
    "Gate 25", "Gate 26", "Gate 27", "Gate 28", "Gate 29", "Gate 30", "Gate 31", "Gate 32",
    "Gate 33", "Gate 34", "Gate 35", "Gate 36", "Gate 37", "Gate 38", "Gate 39", "Gate 40",
};

char server_text[SERVER_NAME_MAX + 1];

const char* fbo_no_yes[] = {"No", "Yes"};

constexpr UiRect NO_RECT = {-1, -1, -1, -1};

// A row's widget or integer back to the row's default.
void reset_row(const SettingRow& r) {
  switch (r.kind) {
    case CFG_INT: *(int32_t*)r.stored = (int32_t)r.initial; break;
    case CFG_CHOICE:
      *(UiChoice*)r.stored = UiChoice{r.label, r.options, r.option_count, (int32_t)r.initial, NO_RECT};
      break;
    case CFG_NUMBER:
      *(UiSlider*)r.stored = UiSlider{r.label, r.initial, r.step, r.lo, r.hi, NO_RECT, 0, 0};
      break;
    case CFG_TRACK: {
      // The options are the installed tracks, listed at start-up.
      UiChoice* t = (UiChoice*)r.stored;
      // The widget's option array and track_folders are heap blocks owned here, so both are freed
      // before their pointers are overwritten. Both end up null, which free accepts, so resetting
      // twice in a row works.
      free(t->options);
      free(settings.track_folders);
      *t = UiChoice{r.label, nullptr, 0, 0, NO_RECT};
      settings.track_folders = nullptr;
      // The option list is empty at this point, so the wanted track is kept by name, not by index.
      cfg_track_name = str_intern(r.text);
      break;
    }
    case CFG_SERVER: {
      UiTextField* f = (UiTextField*)r.stored;
      memset(server_text, 0, sizeof server_text);
      *f = UiTextField{r.label, (int32_t)r.hi, server_text, 0, 1, NO_RECT};
      ui_text_set(f, r.text);
      break;
    }
    case CFG_GATES:
      for (int i = 0; i < GATE_COUNT; i++) {
        // Gates 18 and 19 robots, 20 the player, 21 to 23 robots.
        int kind = 0;
        // i counts from 0, so i == 19 is the entry labelled "Gate 20". Gates outside 18 to 23 keep
        // option 0.
        if (i == 17 || i == 18 || (i >= 20 && i <= 22)) kind = 2;
        if (i == 19) kind = 1;
        ((UiChoice*)r.stored)[i] = UiChoice{gate_names[i], r.options, r.option_count, kind, NO_RECT};
      }
      break;
    case CFG_HISTORY: memset(r.stored, 0, sizeof server_history); break;
  }
}

}  // namespace

const char* settings_choice_text(const UiChoice* c) {
  // An index outside the list gives an empty string, never null: with two options, index 2 or -1
  // returns "".
  if (!c->options || c->index < 0 || c->index >= c->count) return "";
  return c->options[c->index];
}

void settings_use_compatibility_preset(void) {
  GameSettings& s = settings;
  s.ground_detail.value = 70;
  ui_choice_set_by_name(&s.ground_mipmaps, "Yes");
  ui_choice_set_by_name(&s.ground_texture_dim, "64x64");
  ui_choice_set_by_name(&s.texture_compress, "No");
  ui_choice_set_by_name(&s.render_texture, "Software");
  s.ground_texture_levels.value = 9;
  ui_choice_set_by_name(&s.use_shader, "Yes");
  s.model_detail.value = 50;
  s.model_texture_detail.value = 9;
  ui_choice_set_by_name(&s.lens_flare, "Yes");
  ui_choice_set_by_name(&s.reflections, "Yes");
  s.roost_density.value = 1000;
}

void settings_reset(void) {
  setup_reset();
  for (int i = 0; i < setting_row_count; i++) reset_row(setting_rows[i]);
  // Read only from old config files, into "Terrain Rendering Method".
  settings.use_fbo = UiChoice{"Use Framebuffer Objects", fbo_no_yes, 2, 1, NO_RECT};
  bindings_reset_defaults();
}
