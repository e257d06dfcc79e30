// The editor's input events: panel or map, strokes, panning, zoom, modes
// and the single-key commands.
#include <cctype>
#include <cmath>
#include <cstdio>

#include "editor/editor.h"
#include "shell/shell.h"
#include "view/view.h"

namespace {

// Modes whose strokes follow an anchor.
bool anchored_mode(int32_t mode) {
  // These tests depend on the numeric order of the mode constants, so a mode inserted between the
  // two ends of a range joins it without any change here.
  return (mode >= EDITOR_RAISE && mode <= EDITOR_SMUDGE) ||
         (mode >= EDITOR_GRADIENT_LINEAR_PAINT && mode <= EDITOR_GRADIENT_EDIT) || mode == EDITOR_TILEMAP_EDIT;
}

// Covers the same modes that take a snapshot in press_action, so one of their strokes is bracketed
// by a snapshot at the press and another at the release.
bool snapshot_mode(int32_t mode) { return mode >= EDITOR_RAISE && mode <= EDITOR_SNAP; }

void mouse_map(float* x, float* z) { editor_screen_to_map((float)mouse_x, (float)mouse_y, x, z); }

void press_action(void) {
  EditorState& e = editor;
  switch (e.mode) {
    case EDITOR_SMUDGE:
      // Smudge also needs the point where the stroke began, so it is stored before falling through
      // to the snapshot shared with the other height brushes.
      mouse_map(&e.smudge_x, &e.smudge_z);
      [[fallthrough]];
    case EDITOR_RAISE:
    case EDITOR_LOWER:
    case EDITOR_SMOOTH:
    case EDITOR_SNAP:
      e.status = "OK";
      editor_snapshot();
      break;
    case EDITOR_GRADIENT_PLACEMENT: editor_gradient_placement_press(); break;
    case EDITOR_GRADIENT_EDIT: editor_edit_gradient_points(); break;
    case EDITOR_TIMING_GATE: editor_gate_press(); break;
    case EDITOR_BILLBOARDS: editor_billboard_press(); break;
    case EDITOR_STATUES: editor_statue_press(); break;
    case EDITOR_DECALS: editor_pick_decal(); break;
    default: break;  // the other modes' picks belong to their tools
  }
}

void release_action(void) {
  EditorState& e = editor;
  // A negative anchor_x means that no anchor is set, which is what the 'l' command tests. The
  // anchor therefore lasts for one stroke at most.
  if (anchored_mode(e.mode)) e.anchor_x = e.anchor_z = -1;
  if (snapshot_mode(e.mode)) {
    e.status = "OK";
    editor_snapshot();
  }
  if (e.mode == EDITOR_GRADIENT_PLACEMENT) editor_gradient_placement_release();
}

// Float arithmetic, clamped, stored into the slider's double.
void step_slider(UiSlider* s, float by, bool clamp_low, bool clamp_high) {
  // The two limits are switched separately, so a key is checked only against the end it moves
  // towards.
  float v = (float)s->value + by;
  if (clamp_low && v < (float)s->minimum) v = (float)s->minimum;
  if (clamp_high && v > (float)s->maximum) v = (float)s->maximum;
  s->value = v;
}

// Digits '1' .. '9' pick these modes.
const int32_t DIGIT_MODES[9] = {EDITOR_SMOOTH,
                                EDITOR_SNAP,
                                EDITOR_GRADIENT_LINEAR_PAINT,
                                EDITOR_GRADIENT_LINEAR_ADD,
                                EDITOR_GRADIENT_RADIAL_PAINT,
                                EDITOR_GRADIENT_RADIAL_ADD,
                                EDITOR_GRADIENT_PLACEMENT,
                                EDITOR_GRADIENT_EDIT,
                                EDITOR_TIMING_GATE};

int32_t character_command(int32_t code) {
  EditorState& e = editor;
  switch (code) {
    case '=': editor_zoom.value = editor_zoom.value + 0.5; return 1;
    // From -2.75 this gives -3.25, which is raised to the slider's minimum of -3.
    case '-': step_slider(&editor_zoom, -0.5f, true, false); return 1;
    case ']': step_slider(&editor_strength, (float)editor_strength.step, false, true); return 1;
    case '[': step_slider(&editor_strength, -(float)editor_strength.step, true, false); return 1;
    case 'i':
      // The key counts as handled in the other modes too, although nothing happens there.
      if (e.mode == EDITOR_STATUES) editor_interpolate_statues();
      return 1;
    case 'l':
      // Toggles the anchor: the first press pins it under the mouse, the next one clears it.
      if (anchored_mode(e.mode)) {
        if (e.anchor_x < 0) mouse_map(&e.anchor_x, &e.anchor_z);
        else e.anchor_x = e.anchor_z = -1;
      }
      return 1;
    case 's': editor_save(); return 1;
    case 'p':
      editor_export_pov();
      e.status = "Pov!";
      return 1;
    case 'u':
      e.status = "OK";
      editor_snapshot();
      return 1;
    case 8: editor_undo(); return 1;
    case 'f': editor_reset_profile(); return 1;
    default: break;
  }
  // '1' gives index 0 and so Smooth, '9' gives index 8 and so Timing Gate. The table must keep
  // nine entries for this range.
  if (code >= '1' && code <= '9') {
    editor_set_mode(DIGIT_MODES[code - '1']);
    return 1;
  }
  return 0;
}

int32_t decal_command(int32_t code) {
  EditorState& e = editor;
  switch (code) {
    case 127:
    case 'x': editor_delete_decal(0); return 1;
    // The lower-case keys pass a radius of 0, the upper-case ones the brush radius.
    case 'X': editor_delete_decal(editor_brush_radius()); return 1;
    case 'd': editor_add_decal(1); return 1;
    case 'm': editor_select_decals(1, 0); return 1;
    case 'M': editor_select_decals(0, editor_brush_radius()); return 1;
    case '{':
    case '}': {
      Terrain* t = e.terrain;
      if (t->decals.data && e.selected_decal >= 0 && e.selected_decal < t->decals.count) {
        // Held as a copy, so the reference values stay fixed even if the call rewrites the decal
        // array.
        const Decal ref = ((const Decal*)t->decals.data)[e.selected_decal];
        // The factors are 15/16 and 16/15, so one '{' followed by one '}' returns to the starting
        // size, apart from rounding.
        editor_transform_decal_selection(&ref, &ref, code == '{' ? 0.9375f : 1.0666667f);
      }
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

void editor_release_held(void) {
  EditorState& e = editor;
  // Only a press on the map is finished like a stroke; a widget press is simply forgotten. Without
  // a terrain the release work is skipped, but both flags are still cleared.
  if (e.press == 1 && e.terrain) release_action();
  e.press = 0;
  e.pan_held = 0;
}

int32_t editor_handle_key(int32_t code, int32_t pressed) {
  EditorState& e = editor;
  // Tab belongs to the frame loop; without a started editor nothing does.
  if (code == '\t' || !e.terrain || !e.base_heights) return 0;
  if (pressed && code >= 0 && code < 256) {
    // The range check above has to come first, because isprint is undefined for values outside
    // unsigned char other than EOF.
    if (isprint(code))
      snprintf(editor_pressed_text, sizeof editor_pressed_text, "Pressed 0x%02x ('%c')", code, code);
    else
      snprintf(editor_pressed_text, sizeof editor_pressed_text, "Pressed 0x%02x", code);
    e.status = editor_pressed_text;
  }
  // Must precede the routing below, which uses the hovered widget to choose between panel and map.
  editor_update_hover();
  // The extra test on code keeps a button binding of zero from matching an event with code 0.
  if (code == ui_key_mouse_left && code) {
    if (pressed) {
      e.tick_count = 0;
      if (editor_hovered_widget >= 0) {
        e.press = editor_hovered_widget + EDITOR_PRESS_WIDGET;
        editor_panel_input(code);
        return 0;
      }
      e.press = 1;
      press_action();
      return 1;
    }
    // The hover is not consulted on release, so a stroke begun on the map also ends when the mouse
    // has moved over the panel.
    if (e.press == 1) release_action();
    e.press = 0;
    return 1;
  }
  if (code == editor_key_mouse_right && code) {
    e.pan_held = pressed ? 1 : 0;
    if (pressed) {
      e.pan_last_x = (float)mouse_x;
      e.pan_last_y = (float)mouse_y;
    }
    return 1;
  }
  // Over the panel, the remaining keys go to the widget and their releases are swallowed, so the
  // single-key commands work only over the map.
  if (editor_hovered_widget >= 0) {
    if (pressed) editor_panel_input(code);
    return 1;
  }
  if (pressed && code) {
    // A quarter of the world at zoom 0, halved for each zoom unit: a world of 1024 moves by 128 at
    // zoom 1 and by 32 at zoom 3.
    const float step = 0.25f * e.terrain->world_size / (float)pow(2.0, editor_zoom.value);
    if (code == ui_key_left) {
      e.view_x -= step;
      return 1;
    }
    if (code == ui_key_right) {
      e.view_x += step;
      return 1;
    }
    if (code == editor_key_up) {
      e.view_z -= step;
      return 1;
    }
    if (code == editor_key_down) {
      e.view_z += step;
      return 1;
    }
  }
  if (!pressed || code < 0 || code >= 256) return 0;
  // These commands get the key first, so a mode-specific command cannot reuse one of their
  // characters.
  if (character_command(code)) return 1;
  if (e.mode == EDITOR_BILLBOARDS && (code == 127 || code == 'x')) {
    editor_delete_billboard();
    return 1;
  }
  if (e.mode == EDITOR_STATUES && (code == 127 || code == 'x')) {
    editor_delete_statue();
    return 1;
  }
  if (e.mode == EDITOR_STATUES && code == 'd') {
    editor_add_statue();
    return 1;
  }
  if (e.mode == EDITOR_DECALS) return decal_command(code);
  return 0;
}
