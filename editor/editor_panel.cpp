// The side panel's widgets and what each does when used.
#include "editor/editor.h"
#include "shell/shell.h"

namespace {

// The lengths of these option arrays are repeated by hand in the UiChoice definitions below (3, 2,
// 5, 2 and 4), so a new option needs its count raised there as well.
const char* submode_options[] = {"Assign", "Raise Only", "Lower Only"};
const char* segment_options[] = {"Line", "Curve"};
const char* orientation_options[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
const char* yes_no_options[] = {"No", "Yes"};
const char* level_options[] = {"Top", "Under Current", "Over Current", "Bottom"};

}  // namespace

// A button's index is passed straight to editor_set_mode, so the order here must match the numeric
// values of the mode constants.
UiButton editor_mode_buttons[EDITOR_MODE_COUNT] = {
    {"Raise", {}},
    {"Lower", {}},
    {"Smooth", {}},
    {"Smudge", {}},
    {"Snap", {}},
    {"Gradient Linear Paint", {}},
    {"Gradient Linear Add", {}},
    {"Gradient Radial Paint", {}},
    {"Gradient Radial Add", {}},
    {"Gradient Placement", {}},
    {"Gradient Edit", {}},
    {"Timing Gate", {}},
    {"Billboards", {}},
    {"Statues", {}},
    {"Tilemap Edit", {}},
    {"Decals", {}},
};
UiChoice editor_submode = {"SubMode", submode_options, 3, 0, {}};
UiButton editor_save_button = {"Save", {}};
// The value is an exponent of two: the view code divides distances by 2^zoom, so 1 halves them, -3
// makes them eight times as large and 8 divides them by 256. The '-' key moves it by 0.5 rather
// than by the slider's own step.
UiSlider editor_zoom = {"Zoom", 1, 0.125, -3, 8, {}, 0, 0};
UiSlider editor_strength = {"Strength", 3, 0.25, -5, 5, {}, 0, 0};
UiSlider editor_focus = {"Focus", 0.5, 0.03125, 0, 1, {}, 0, 0};
UiSlider editor_radius = {"Radius", 64, 1, 1, 128, {}, 0, 0};
// Measured in billboard widths, as used by editor_billboard_trail. The decal tool has a separate
// slider with the same label.
UiSlider editor_billboard_spacing = {"Spacing", 1, 0.25, 0.25, 1000, {}, 0, 0};
// Height above ground of the selected billboard. Picking a billboard overwrites the value, and
// using the slider writes it back.
UiSlider editor_billboard_height = {"Height", 0, 0.25, -50, 50, {}, 0, 0};
UiButton editor_new_gradient_button = {"New Gradient", {}};
UiButton editor_copy_gradient_button = {"Copy Gradient", {}};
UiChoice editor_segment_type = {"Segment Type", segment_options, 2, 0, {}};
UiSlider editor_granularity = {"Granularity", 0, 0.0625, 0, 1, {}, 0, 0};
UiButton editor_set_from_terrain_button = {"Set From Terrain", {}};
UiButton editor_flatten_button = {"Flatten", {}};
UiButton editor_set_switch_button = {"Set AI Switch Point", {}};
UiButton editor_clear_switch_button = {"Clear AI Switch Point", {}};
UiSlider editor_tile = {"Tile", 0, 1, 0, 255, {}, 0, 0};
UiSlider editor_decal_spacing = {"Spacing", 0.75, 0.0625, 0.25, 4, {}, 0, 0};
UiChoice editor_orientation = {"Orientation", orientation_options, 5, 2, {}};
UiChoice editor_hide_different = {"Hide different", yes_no_options, 2, 0, {}};
UiChoice editor_level = {"Level", level_options, 4, 2, {}};
UiButton editor_dummy = {"dummy", {}};

// The position in this list is the widget index: 0 to 15 are the mode buttons, 16 is the submode,
// 17 the save button, and so on. The order must match the EDITOR_W_ constants, and a new mode
// button shifts all the widgets after it. The extra last slot holds the null that ends the list
// for the hit test.
UiRect* const editor_hit_list[EDITOR_WIDGET_COUNT + 1] = {
    &editor_mode_buttons[0].rect,  &editor_mode_buttons[1].rect,  &editor_mode_buttons[2].rect,
    &editor_mode_buttons[3].rect,  &editor_mode_buttons[4].rect,  &editor_mode_buttons[5].rect,
    &editor_mode_buttons[6].rect,  &editor_mode_buttons[7].rect,  &editor_mode_buttons[8].rect,
    &editor_mode_buttons[9].rect,  &editor_mode_buttons[10].rect, &editor_mode_buttons[11].rect,
    &editor_mode_buttons[12].rect, &editor_mode_buttons[13].rect, &editor_mode_buttons[14].rect,
    &editor_mode_buttons[15].rect, &editor_submode.rect,          &editor_save_button.rect,
    &editor_zoom.rect,             &editor_strength.rect,         &editor_focus.rect,
    &editor_radius.rect,           &editor_billboard_spacing.rect, &editor_billboard_height.rect,
    &editor_new_gradient_button.rect, &editor_copy_gradient_button.rect, &editor_segment_type.rect,
    &editor_granularity.rect,      &editor_set_from_terrain_button.rect, &editor_flatten_button.rect,
    &editor_set_switch_button.rect, &editor_clear_switch_button.rect, &editor_tile.rect,
    &editor_decal_spacing.rect,    &editor_orientation.rect,      &editor_hide_different.rect,
    &editor_level.rect,            &editor_dummy.rect,            nullptr,
};

UiRect* editor_widget_rect(int32_t index) {
  // An index outside the widgets gives null, and so does the position of the terminator itself.
  return index >= 0 && index < EDITOR_WIDGET_COUNT ? editor_hit_list[index] : nullptr;
}

void editor_update_hover(void) {
  // The hit test runs only when the mouse has moved. If rectangles change under a resting mouse,
  // the old hover stays until the next movement.
  if (mouse_x == editor_hover_mouse[0] && mouse_y == editor_hover_mouse[1]) return;
  editor_hover_mouse[0] = mouse_x;
  editor_hover_mouse[1] = mouse_y;
  editor_hovered_widget = ui_hit_test_list(editor_hit_list);
}

void editor_panel_input(int32_t code) {
  // The target is the stored hover, not a fresh hit test, so editor_update_hover has to run first,
  // as it does in editor_handle_key.
  const int32_t w = editor_hovered_widget;
  // The mode buttons occupy the first indices, so the widget index doubles as the mode number.
  if (w >= 0 && w < EDITOR_MODE_COUNT) {
    // A button acts only when ui_button_input reports a use; other codes over it have no effect
    // here.
    if (ui_button_input(&editor_mode_buttons[w], code)) editor_set_mode(w);
    return;
  }
  switch (w) {
    // The plain choices and sliders need no follow-up here, because their values are read where
    // they are used, as editor_zoom is for the arrow-key step.
    case EDITOR_W_SUBMODE: ui_choice_input(&editor_submode, code); break;
    case EDITOR_W_ORIENTATION: ui_choice_input(&editor_orientation, code); break;
    case EDITOR_W_HIDE_DIFFERENT: ui_choice_input(&editor_hide_different, code); break;
    case EDITOR_W_LEVEL: ui_choice_input(&editor_level, code); break;
    case EDITOR_W_SAVE:
      // Runs the same save as the 's' key.
      if (ui_button_input(&editor_save_button, code)) editor_save();
      break;
    case EDITOR_W_ZOOM: ui_slider_input(&editor_zoom, code); break;
    case EDITOR_W_STRENGTH: ui_slider_input(&editor_strength, code); break;
    case EDITOR_W_FOCUS: ui_slider_input(&editor_focus, code); break;
    case EDITOR_W_RADIUS: ui_slider_input(&editor_radius, code); break;
    case EDITOR_W_BILLBOARD_SPACING: ui_slider_input(&editor_billboard_spacing, code); break;
    case EDITOR_W_GRANULARITY: ui_slider_input(&editor_granularity, code); break;
    case EDITOR_W_TILE: ui_slider_input(&editor_tile, code); break;
    case EDITOR_W_DECAL_SPACING: ui_slider_input(&editor_decal_spacing, code); break;
    case EDITOR_W_HEIGHT:
      ui_slider_input(&editor_billboard_height, code);
      // Runs after the slider so that it sees the new value. It follows any code sent to this
      // widget, whether or not the value changed, and does nothing when no billboard is selected.
      editor_billboard_height_changed();
      break;
    case EDITOR_W_SET_SWITCH:
      // Setting and clearing share one function; the argument decides whether the selected gate's
      // layout entries lose or gain the offset.
      if (ui_button_input(&editor_set_switch_button, code)) editor_set_switch_point(1);
      break;
    case EDITOR_W_CLEAR_SWITCH:
      if (ui_button_input(&editor_clear_switch_button, code)) editor_set_switch_point(0);
      break;
    case EDITOR_W_SEGMENT_TYPE:
      ui_choice_input(&editor_segment_type, code);
      // Must follow the choice input, so that the new segment type is already stored when the
      // change is applied.
      editor_segment_type_changed();
      break;
    case EDITOR_W_NEW_GRADIENT:
      if (ui_button_input(&editor_new_gradient_button, code)) editor_new_gradient();
      break;
    case EDITOR_W_COPY_GRADIENT:
      if (ui_button_input(&editor_copy_gradient_button, code)) editor_copy_gradient();
      break;
    case EDITOR_W_SET_FROM_TERRAIN:
      if (ui_button_input(&editor_set_from_terrain_button, code)) editor_set_from_terrain();
      break;
    case EDITOR_W_FLATTEN:
      // Does the same as the 'f' key.
      if (ui_button_input(&editor_flatten_button, code)) editor_reset_profile();
      break;
    default: break;
  }
}
