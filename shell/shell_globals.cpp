// Definitions of the shell's settings and globals, with their start values,
// and the hooks the shell installs into the race tick and the track loader.
#include "shell/shell.h"

int32_t viewed_slot;

int setting_practice = 0;
int setting_fugly;
int setting_editor;

int gfx_ground_skip_levels = 1;
int gfx_fbo_capable;
int gfx_shader_capable;
int32_t gfx_use_shader = 1;
int32_t gfx_render_texture;

int32_t main_quit;
int32_t menu_page = MENU_CLOSED;
int32_t menu_hovered_item;
int32_t paused;
const char* connect_address;

ShellEditorHooks shell_editor_hooks;

void shell_hooks_install(void) {
  static const RaceHooks race = {results_compute, demo_write_tick, demo_read_tick, demo_time_trial_lap};
  race_hooks_install(&race);
  trk_hooks.loading_screen = shell_loading_screen;
}
