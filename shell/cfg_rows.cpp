// Every config key in one row, in the order the config file holds them:
// where it is stored, its widget's label, options, default and range, the
// field its reader reads and its console command. A new setting is one row
// here (plus its widget in GameSettings when it has one, and its item on a
// menu page).
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/con.h"
#include "core/mdl.h"
#include "core/tex.h"
#include "shell/cfg.h"
#include "sim/race.h"
#include "view/view.h"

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

#define OPTIONS(list) list, (int32_t)std::size(list)

double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The readers that read a value worked out from the setting.
void apply_ground_detail(double v) { gfx_ground_tolerance = (float)(0.125 / v); }
void apply_ground_texture_levels(double v) { gfx_ground_skip_levels = (int)clamp(10 - v, 0, 10); }
void apply_ground_texture_dim(double v) { gfx_ground_texture_size = 32 << (int)v; }
void apply_model_detail(double v) { view_set_model_detail((int32_t)v); }
void apply_model_texture_detail(double v) { setting_texture_skip = (int)clamp(10 - v, 0, 10); }

constexpr SettingApplied at_once_int(void* field) { return {APPLY_AT_ONCE, APPLIED_INT, field, nullptr}; }
constexpr SettingApplied at_once_float(void* field) { return {APPLY_AT_ONCE, APPLIED_FLOAT, field, nullptr}; }
constexpr SettingApplied at_once_call(void (*call)(double)) { return {APPLY_AT_ONCE, APPLIED_CALL, nullptr, call}; }
constexpr SettingApplied at_start_int(void* field) { return {APPLY_AT_START, APPLIED_INT, field, nullptr}; }
constexpr SettingApplied at_start_call(void (*call)(double)) { return {APPLY_AT_START, APPLIED_CALL, nullptr, call}; }

constexpr SettingCommand toggle(const char* word, const char* what) {
  return {word, MATCH_EXACT, COMMAND_TOGGLE, what, nullptr};
}

constexpr double INT_LO = INT32_MIN, INT_HI = INT32_MAX;

}  // namespace

// The columns: key, kind, stored, label, options, option count, default,
// lo, hi, step, default text, applied field, console command.
const SettingRow setting_rows[] = {
    {"xres", CFG_INT, &cfg_xres, nullptr, nullptr, 0, CFG_XRES_DEFAULT, CFG_RES_MIN, CFG_RES_MAX, 0, nullptr, {}, {}},
    {"yres", CFG_INT, &cfg_yres, nullptr, nullptr, 0, CFG_YRES_DEFAULT, CFG_RES_MIN, CFG_RES_MAX, 0, nullptr, {}, {}},
    {"draw_fps", CFG_INT, &draw_fps, nullptr, nullptr, 0, 0, INT_LO, INT_HI, 0, nullptr, {},
     toggle("togglefps", "FPS display")},
    {"draw_time", CFG_INT, &draw_time, nullptr, nullptr, 0, 0, INT_LO, INT_HI, 0, nullptr, {},
     toggle("toggletime", "Time display")},
    {"draw_ping", CFG_INT, &draw_ping, nullptr, nullptr, 0, 1, INT_LO, INT_HI, 0, nullptr, {},
     toggle("toggleping", "Ping display")},
    {"spy", CFG_INT, &spy_mode, nullptr, nullptr, 0, 0, INT_LO, INT_HI, 0, nullptr, {},
     toggle("togglespy", "Spy mode")},
    // The race set-up reads the race's widgets when it starts a race.
    {"track", CFG_TRACK, &settings.track, "Track", nullptr, 0, 0, 0, 0, 0, "rabbithill", {}, {}},
    {"record", CFG_CHOICE, &settings.record_demo, "Record Demo", OPTIONS(no_yes), 0, 0, 0, 0, nullptr, {}, {}},
    {"skill", CFG_CHOICE, &settings.robot_skill, "Robot Skill", OPTIONS(skills), 0, 0, 0, 0, nullptr, {}, {}},
    {"minutes", CFG_NUMBER, &settings.minutes, "Minutes", nullptr, 0, 0, 0, 60, 1, nullptr, {}, {}},
    {"laps", CFG_NUMBER, &settings.laps, "Laps", nullptr, 0, 5, 0, 50, 1, nullptr, {}, {}},
    // Gates 18 and 19 robots, 20 the player, 21 to 23 robots (settings_reset).
    {"slot", CFG_GATES, &settings.gates, nullptr, OPTIONS(gate_kinds), 0, 0, 0, 0, nullptr, {}, {}},
    {"ghost_fade_distance", CFG_NUMBER, &settings.ghost_fade_distance, "Ghost Fade Distance", nullptr, 0, 10, 0,
     40, 1, nullptr, at_once_float(&view_ghost_fade_distance), {}},
    {"time_trial_abort", CFG_CHOICE, &settings.time_trial_abort, "Backing Up Aborts Attempt", OPTIONS(no_yes), 1,
     0, 0, 0, nullptr, {}, {}},
    // The window opens in this mode; "Switch To Selected Mode Now" reads it too.
    {"video_mode", CFG_CHOICE, &settings.video_mode, "Video Mode", OPTIONS(fixed_video_modes), 0, 0, 0, 0,
     nullptr, {}, {}},
    {"server_name", CFG_SERVER, &settings.server, "Server", nullptr, 0, 0, 0, SERVER_NAME_MAX, 0,
     "race.brakkan.example", {}, {}},
    {"server_name_hist", CFG_HISTORY, &server_history, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, {}, {}},
    // Graphics: the ground and the textures are built once, at start-up. The
    // defaults are the normal preset; start-up applies the compatibility
    // preset before the config is read.
    {"ground_detail", CFG_NUMBER, &settings.ground_detail, "Ground Geometric Detail", nullptr, 0, 70, 0, 100, 1,
     nullptr, at_start_call(apply_ground_detail), {}},
    {"ground_texture_detail", CFG_NUMBER, &settings.ground_texture_levels, "Ground Texture Levels", nullptr, 0, 9,
     0, 10, 1, nullptr, at_start_call(apply_ground_texture_levels), {}},
    {"ground_texture_dim", CFG_CHOICE, &settings.ground_texture_dim, "Ground Texture Resolution",
     OPTIONS(texture_dims), 2, 0, 0, 0, nullptr, at_start_call(apply_ground_texture_dim), {}},
    {"ground_mipmaps", CFG_CHOICE, &settings.ground_mipmaps, "Enable Ground Mipmaps", OPTIONS(no_yes), 1, 0, 0, 0,
     nullptr, at_start_int(&gfx_ground_mipmaps), {}},
    {"texture_compress", CFG_CHOICE, &settings.texture_compress, "Compress Textures", OPTIONS(compress_kinds), 1,
     0, 0, 0, nullptr, at_start_int(&setting_texture_compress), {}},
    {"render_texture", CFG_CHOICE, &settings.render_texture, "Terrain Rendering Method", OPTIONS(render_methods),
     4, 0, 0, 0, nullptr, at_start_int(&gfx_render_texture), {}},
    {"use_shader", CFG_CHOICE, &settings.use_shader, "Use Shader Programs", OPTIONS(no_yes), 1, 0, 0, 0, nullptr,
     at_start_int(&gfx_use_shader), {}},
    {"roost_density", CFG_NUMBER, &settings.roost_density, "Roost Density", nullptr, 0, 1000, 0, 1000, 10, nullptr,
     at_once_int(&setting_roost_rate), {}},
    {"lens_flare", CFG_CHOICE, &settings.lens_flare, "Enable Lens Flares", OPTIONS(no_yes), 1, 0, 0, 0, nullptr,
     at_once_int(&view_lens_flares), {}},
    {"reflections", CFG_CHOICE, &settings.reflections, "Enable Reflections", OPTIONS(no_yes), 1, 0, 0, 0, nullptr,
     at_once_int(&setting_reflections), {}},
    {"hide_rider", CFG_CHOICE, &settings.hide_rider, "Hide 1st Person Rider", OPTIONS(no_yes), 0, 0, 0, 0, nullptr,
     at_once_int(&view_hide_rider), {}},
    {"rigid_camera", CFG_CHOICE, &settings.rigid_camera, "Rigid 3rd person camera", OPTIONS(no_yes), 0, 0, 0, 0,
     nullptr, at_once_int(&chase_rigid), {}},
    {"model_detail", CFG_NUMBER, &settings.model_detail, "Model Geometric Detail", nullptr, 0, 50, 0, 100, 1,
     nullptr, at_once_call(apply_model_detail), {}},
    {"model_texture_detail", CFG_NUMBER, &settings.model_texture_detail, "Model Texture Detail", nullptr, 0, 9, 0,
     10, 1, nullptr, at_start_call(apply_model_texture_detail), {}},
    // The rider camera and the chase camera.
    {"fov", CFG_NUMBER, &settings.fov, "Field Of View", nullptr, 0, 110, 10, 170, 1, nullptr,
     at_once_float(&camera_fov), {"fov", MATCH_PREFIX, COMMAND_SET_NUMBER, "fov set", "Usage: fov <degrees>"}},
    {"first_person_height", CFG_NUMBER, &settings.first_person_height, "1st Person Height", nullptr, 0, 0, 0, 1,
     0.03125, nullptr, at_once_float(&camera_first_person_height), {}},
    {"first_person_angle", CFG_NUMBER, &settings.first_person_angle, "1st Person Angle", nullptr, 0, 0, 0, 40, 1,
     nullptr, at_once_float(&camera_first_person_angle), {}},
    {"third_person_height", CFG_NUMBER, &settings.third_person_height, "3rd Person Height", nullptr, 0, 5, 0, 20, 1,
     nullptr, at_once_float(&chase_height), {}},
    {"third_person_distance", CFG_NUMBER, &settings.third_person_distance, "3rd Person Distance", nullptr, 0, 10, 5,
     40, 1, nullptr, at_once_float(&chase_distance), {}},
    // The frame loop hands the volume to the engine sound every frame.
    {"volume", CFG_NUMBER, &settings.volume, "Volume", nullptr, 0, 10, 0, 10, 1, nullptr, {}, {}},
    {"playback_mode", CFG_CHOICE, &settings.playback_mode, "Playback Mode", OPTIONS(playback_modes), 0, 0, 0, 0,
     nullptr, {}, {}},
    {"billboard_optimize_lookahead", CFG_INT, &billboard_lookahead, nullptr, nullptr, 0, 8, INT_LO, INT_HI, 0,
     nullptr, at_once_int(&view_billboard_lookahead),
     {"bbopt", MATCH_PREFIX, COMMAND_SET_INT, "Billboard optimization window is now", nullptr}},
    // The console reads its own record.
    {"message_lines", CFG_INT, &message_lines, nullptr, nullptr, 0, 5, 0, CFG_MESSAGE_LINES_MAX, 0, nullptr, {},
     {"messagelines", MATCH_WORD, COMMAND_SET_INT, "Maximum showing messages is now", nullptr}},
    // The race tick reads its own record; 0 is the machine's cores up to a
    // cap, and every count gives the same race.
    {"race_threads", CFG_INT, &setting_race_threads, nullptr, nullptr, 0, 0, 0, RACE_THREADS_MAX, 0, nullptr, {},
     {}},
};

const int setting_row_count = (int)std::size(setting_rows);
static_assert(std::size(setting_rows) <= SETTING_ROWS_MAX, "the apply step keeps a value per row");

const SettingRow* setting_row(const char* key) {
  for (const SettingRow& r : setting_rows)
    if (r.kind != CFG_GATES && r.kind != CFG_HISTORY && strcmp(r.key, key) == 0) return &r;
  return nullptr;
}
