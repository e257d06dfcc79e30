// The setting widgets with their options, ranges and initial values.
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "shell/cfg.h"
#include "shell/session_local.h"

GameSettings settings;

namespace {

const char* no_yes[] = {"No", "Yes"};
const char* skills[] = {"Novice", "Amateur", "Expert"};
const char* gate_kinds[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
const char* texture_dims[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
const char* compress_kinds[] = {"No", "Yes", "Always"};
const char* render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy", "Shaders/Direct"};
const char* playback_modes[] = {"Playback Only", "Race Against"};
// The display modes are added behind these two when the mode list is built.
const char* fixed_video_modes[] = {"Default Fullscreen", "Windowed"};

const char* gate_names[GATE_COUNT] = {
    "Gate 1",  "Gate 2",  "Gate 3",  "Gate 4",  "Gate 5",  "Gate 6",  "Gate 7",  "Gate 8",
    "Gate 9",  "Gate 10", "Gate 11", "Gate 12", "Gate 13", "Gate 14", "Gate 15", "Gate 16",
    "Gate 17", "Gate 18", "Gate 19", "Gate 20", "Gate 21", "Gate 22", "Gate 23", "Gate 24",
    "Gate 25", "Gate 26", "Gate 27", "Gate 28", "Gate 29", "Gate 30", "Gate 31", "Gate 32",
    "Gate 33", "Gate 34", "Gate 35", "Gate 36", "Gate 37", "Gate 38", "Gate 39", "Gate 40",
};

char server_text[SERVER_NAME_MAX + 1];

// The server the "Server" field offers on a fresh start.
const char default_server[] = "race.brakkan.example";

template <int N>
UiChoice choice(const char* name, const char* (&options)[N], int32_t index) {
  return UiChoice{name, options, N, index, {-1, -1, -1, -1}};
}

UiSlider slider(const char* name, double value, double step, double minimum, double maximum) {
  return UiSlider{name, value, step, minimum, maximum, {-1, -1, -1, -1}, 0, 0};
}

}  // namespace

const char* settings_choice_text(const UiChoice* c) {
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
  GameSettings& s = settings;
  setup_reset();
  free(s.track.options);
  free(s.track_folders);
  s.track = UiChoice{"Track", nullptr, 0, 0, {-1, -1, -1, -1}};
  s.track_folders = nullptr;
  s.record_demo = choice("Record Demo", no_yes, 0);
  s.robot_skill = choice("Robot Skill", skills, 0);
  s.minutes = slider("Minutes", 0, 1, 0, 60);
  s.laps = slider("Laps", 5, 1, 0, 50);
  for (int i = 0; i < GATE_COUNT; i++) {
    // Gates 18 and 19 robots, 20 the player, 21 to 23 robots.
    int kind = 0;
    if (i == 17 || i == 18 || (i >= 20 && i <= 22)) kind = 2;
    if (i == 19) kind = 1;
    s.gates[i] = choice(gate_names[i], gate_kinds, kind);
  }
  s.ghost_fade_distance = slider("Ghost Fade Distance", 10, 1, 0, 40);
  s.time_trial_abort = choice("Backing Up Aborts Attempt", no_yes, 1);
  s.video_mode = choice("Video Mode", fixed_video_modes, 0);
  memset(server_text, 0, sizeof server_text);
  s.server = UiTextField{"Server", SERVER_NAME_MAX, server_text, 0, 1, {-1, -1, -1, -1}};
  ui_text_set(&s.server, default_server);

  // The graphics widgets start at the normal preset; start-up then applies
  // the compatibility preset before the config is read.
  s.ground_detail = slider("Ground Geometric Detail", 70, 1, 0, 100);
  s.ground_texture_levels = slider("Ground Texture Levels", 9, 1, 0, 10);
  s.ground_texture_dim = choice("Ground Texture Resolution", texture_dims, 2);
  s.ground_mipmaps = choice("Enable Ground Mipmaps", no_yes, 1);
  s.texture_compress = choice("Compress Textures", compress_kinds, 1);
  s.render_texture = choice("Terrain Rendering Method", render_methods, 4);
  s.use_fbo = choice("Use Framebuffer Objects", no_yes, 1);
  s.use_shader = choice("Use Shader Programs", no_yes, 1);
  s.roost_density = slider("Roost Density", 1000, 10, 0, 1000);
  s.lens_flare = choice("Enable Lens Flares", no_yes, 1);
  s.reflections = choice("Enable Reflections", no_yes, 1);
  s.hide_rider = choice("Hide 1st Person Rider", no_yes, 0);
  s.rigid_camera = choice("Rigid 3rd person camera", no_yes, 0);
  s.model_detail = slider("Model Geometric Detail", 50, 1, 0, 100);
  s.model_texture_detail = slider("Model Texture Detail", 9, 1, 0, 10);
  s.fov = slider("Field Of View", 110, 1, 10, 170);
  s.first_person_height = slider("1st Person Height", 0, 0.03125, 0, 1);
  s.first_person_angle = slider("1st Person Angle", 0, 1, 0, 40);
  s.third_person_height = slider("3rd Person Height", 5, 1, 0, 20);
  s.third_person_distance = slider("3rd Person Distance", 10, 1, 5, 40);
  s.volume = slider("Volume", 10, 1, 0, 10);
  s.playback_mode = choice("Playback Mode", playback_modes, 0);

  cfg_xres = 640;
  cfg_yres = 480;
  draw_fps = draw_time = 0;
  draw_ping = 1;
  spy_mode = 0;
  billboard_lookahead = 8;
  message_lines = 5;
  // The machine's cores (up to a cap): every count gives the same race.
  setting_race_threads = 0;
  cfg_track_name = str_intern("rabbithill");
  memset(server_history, 0, sizeof server_history);
  bindings_reset_defaults();
}
