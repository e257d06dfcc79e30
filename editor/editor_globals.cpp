// The track editor's state and the hooks through which the track loader and
// the shell reach it.
#include "editor/editor.h"
#include "shell/shell.h"

EditorState editor;
int32_t editor_hovered_widget = -1;
int32_t editor_hover_mouse[2] = {-1, -1};
char editor_pressed_text[112];
int32_t editor_key_up, editor_key_down, editor_key_mouse_right;

namespace {

void track_loaded(Terrain* terrain) {
  if (setting_editor) editor_init(main_window, terrain);
}

void track_unloading(void) {
  if (setting_editor) editor_free();
}

void keys_resolved(int32_t up, int32_t down, int32_t mouse_right) {
  editor_key_up = up;
  editor_key_down = down;
  editor_key_mouse_right = mouse_right;
}

}  // namespace

void editor_install(void) {
  trk_hooks.loaded = track_loaded;
  trk_hooks.unloading = track_unloading;
  shell_editor_hooks = {editor_release_held, editor_draw, editor_handle_key, editor_update, keys_resolved};
}
