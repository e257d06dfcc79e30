// Definitions of the shell's settings and globals, with their start values.
#include "shell/shell.h"

RiderSlotTable rider_slots;
int32_t viewed_slot;
RunningOrder running_order;

float setting_erode = 0.0f;
int32_t setting_race_threads = 0;
int32_t setting_roost_rate = 1000;
int setting_learn = 0;
int setting_practice = 0;
int setting_verbosity = 0;
int shaders_enabled = 0;
int setting_texture_skip = 0;
int setting_texture_compress = 0;
int setting_no_vertex_arrays = 0;
float setting_model_lod_scale = 1.0f;
float setting_model_lod_bias = 0.0f;
int setting_reflections = 1;

int32_t message_lines = 5;
double game_time = 0.0;

TovaWindow* main_window = nullptr;
TovaAudio* main_audio = nullptr;

int window_width, window_height;
int mouse_x, mouse_y;

int ui_key_left, ui_key_right, ui_key_enter, ui_key_keypad_enter, ui_key_mouse_left;

int render_stat_vertices, render_stat_triangles;

float off_course_scale = 1.5f;
float off_course_bias = 10.0f;
float own_start_position[3];
int32_t false_start_hold;

int time_trial;
int32_t tt_best_lap;
int32_t tt_last_lap;

int client_connected;
int32_t client_slot = NO_SLOT;
int32_t race_slot = NO_SLOT;
int32_t client_last_state_tick[RIDER_SLOTS];

dWorldID phys_world;
dJointGroupID phys_contacts;

int setting_fugly;
int setting_editor;

float gfx_ground_tolerance = 0.125f / 70.0f;
int gfx_ground_skip_levels = 1;
int gfx_ground_texture_size = 64;
int gfx_ground_mipmaps = 1;
int gfx_fbo_capable;
int gfx_shader_capable;
int gfx_terrain_shaders;

int32_t main_quit;
int32_t menu_page = -1;
int32_t menu_hovered_item;
int32_t paused;
const char* connect_address;
