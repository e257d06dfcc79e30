// The track editor's state.
#include "editor/editor.h"

EditorState editor;
int32_t editor_hovered_widget = -1;
int32_t editor_hover_mouse[2] = {-1, -1};
char editor_pressed_text[112];
int32_t editor_key_up, editor_key_down, editor_key_mouse_right;
