// The track editor: what the shell and the track loader call.
#pragma once

#include <cstdint>

#include "core/mem.h"
#include "core/ui.h"

struct TovaWindow;
struct Terrain;

// The modes, numbered as the mode buttons of the side panel.
enum EditorMode {
  EDITOR_RAISE, EDITOR_LOWER, EDITOR_SMOOTH, EDITOR_SMUDGE, EDITOR_SNAP,
  EDITOR_GRADIENT_LINEAR_PAINT, EDITOR_GRADIENT_LINEAR_ADD, EDITOR_GRADIENT_RADIAL_PAINT,
  EDITOR_GRADIENT_RADIAL_ADD, EDITOR_GRADIENT_PLACEMENT, EDITOR_GRADIENT_EDIT, EDITOR_TIMING_GATE,
  EDITOR_BILLBOARDS, EDITOR_STATUES, EDITOR_TILEMAP_EDIT, EDITOR_DECALS,
  EDITOR_MODE_COUNT
};

enum { EDITOR_UNDO_SLOTS = 8, EDITOR_PRESS_WIDGET = 65536 };

struct GradientPoint {
  float distance;  // feet along the axis from the start
  float height;    // feet
};

// One straight-line gradient with its height profile; both lists always
// hold the same count.
struct EditorGradient {
  float start_x, start_z;
  float end_x, end_z;
  GrowArray points;         // of GradientPoint, in increasing distance
  GrowArray segment_types;  // one byte per point: 0 line, 1 curve, to the next point
};

struct EditorUndoSlot {
  uint8_t* light;   // side^2 x 3
  uint8_t* normal;  // side^2 x 3, null when the terrain has no normal map
  float* heights;   // side^2
};

struct EditorState {
  TovaWindow* window;
  Terrain* terrain;
  float* base_heights;  // the heights of the last snapshot; the brushes read these
  int32_t changed;      // heights changed since the last snapshot
  float view_x, view_z; // map position at the centre of the view, feet
  int32_t press;        // 0 none, 1 over the map, widget + EDITOR_PRESS_WIDGET
  int32_t pan_held;
  int32_t tick_count;   // ticks since the last left-button press
  float pan_last_x, pan_last_y;
  float anchor_x, anchor_z;  // anchor_x < 0: none
  int32_t mode;
  int32_t selected_gate;
  int32_t drag;
  float smudge_x, smudge_z;
  GrowArray gradients;  // of EditorGradient
  int32_t selected_point;
  int32_t selected_gradient;
  int32_t selected_billboard;
  int32_t added_billboard;
  int32_t selected_statue;
  int32_t selected_decal;
  GrowArray decal_selection;  // of int32
  EditorUndoSlot undo[EDITOR_UNDO_SLOTS];
  int32_t undo_next;   // the slot the next snapshot writes
  int32_t undo_count;  // valid snapshots
  const char* status;
};

extern EditorState editor;
extern int32_t editor_hovered_widget;     // side-panel widget under the mouse, -1 over the map
extern int32_t editor_hover_mouse[2];     // where it was last worked out
extern char editor_pressed_text[112];     // the "Pressed" status texts

// Input codes of the keys the editor knows by name, resolved at start-up.
extern int32_t editor_key_up, editor_key_down, editor_key_mouse_right;

// ---------------------------------------------------------------------------
// State, undo and saving

// Starts the editor on a loaded terrain (the track loader, with "--editor").
void editor_init(TovaWindow* window, Terrain* terrain);
// Releases what editor_init allocated.
void editor_free(void);
// Installs the editor's hooks into the track loader (with "--editor", the
// editor starts on each loaded track and ends before it is unloaded) and into
// the shell's frame loop; called once at start-up.
void editor_install(void);
// Takes a snapshot into the undo ring when the heights changed.
void editor_snapshot(void);
void editor_undo(void);
void editor_save(void);
// "OK" and a snapshot when the mode changes, then the new mode.
void editor_set_mode(int32_t mode);

// View quantities: feet per pixel, map position of a window pixel, pick and
// brush radius in feet.
float editor_scale(void);
void editor_screen_to_map(float px, float py, float* x, float* z);
float editor_pick_radius(void);
float editor_brush_radius(void);
// Live height at a map point on the terrain's triangles.
float editor_height_at(float x, float z);

// ---------------------------------------------------------------------------
// Side panel

enum {
  EDITOR_W_SUBMODE = 16, EDITOR_W_SAVE, EDITOR_W_ZOOM, EDITOR_W_STRENGTH, EDITOR_W_FOCUS, EDITOR_W_RADIUS,
  EDITOR_W_BILLBOARD_SPACING, EDITOR_W_HEIGHT, EDITOR_W_NEW_GRADIENT, EDITOR_W_COPY_GRADIENT,
  EDITOR_W_SEGMENT_TYPE, EDITOR_W_GRANULARITY, EDITOR_W_SET_FROM_TERRAIN, EDITOR_W_FLATTEN,
  EDITOR_W_SET_SWITCH, EDITOR_W_CLEAR_SWITCH, EDITOR_W_TILE, EDITOR_W_DECAL_SPACING, EDITOR_W_ORIENTATION,
  EDITOR_W_HIDE_DIFFERENT, EDITOR_W_LEVEL, EDITOR_W_DUMMY, EDITOR_WIDGET_COUNT
};

extern UiButton editor_mode_buttons[EDITOR_MODE_COUNT];
extern UiChoice editor_submode;  // "Assign", "Raise Only", "Lower Only"
extern UiButton editor_save_button;
extern UiSlider editor_zoom, editor_strength, editor_focus, editor_radius;
extern UiSlider editor_billboard_spacing, editor_billboard_height;
extern UiButton editor_new_gradient_button, editor_copy_gradient_button;
extern UiChoice editor_segment_type;
extern UiSlider editor_granularity;
extern UiButton editor_set_from_terrain_button, editor_flatten_button;
extern UiButton editor_set_switch_button, editor_clear_switch_button;
extern UiSlider editor_tile;
extern UiSlider editor_decal_spacing;
extern UiChoice editor_orientation, editor_hide_different, editor_level;
extern UiButton editor_dummy;
// The rectangles of the 38 widgets in index order, ended by null.
extern UiRect* const editor_hit_list[EDITOR_WIDGET_COUNT + 1];

// The rectangle of a widget by index.
UiRect* editor_widget_rect(int32_t index);
// Hands the code to the widget under the mouse and carries out its action.
void editor_panel_input(int32_t code);
// Works the hovered widget out again when the mouse moved since last time.
void editor_update_hover(void);

// ---------------------------------------------------------------------------
// Keys, ticks and drawing (called by the frame loop in the editor view)

// 1 when the editor used the event.
int32_t editor_handle_key(int32_t code, int32_t pressed);
// Lets go of the held button and pan, as a release would: the frame loop
// calls it while a menu takes the events and when it leaves the editor view.
void editor_release_held(void);
void editor_update(void);
void editor_draw(void);

// Map-view drawing routines, in the ground plane with the current colour.
void editor_draw_ring(float x, float z, float radius, float width);
void editor_draw_arrow(float r, float length, float width);
void editor_draw_brush_outline(float cx, float cz);

// Paints the Tile slider's tile into every tile-map entry whose centre lies
// within r of the segment (feet), with transitions around it.
void editor_paint_tiles(float x0, float z0, float x1, float z1, float r);
// Gives the corners in mask of entry (tx, tz) the ground type, by the tile
// that has the resulting corners; nothing when no tile has them.
void editor_fit_transition(int32_t tx, int32_t tz, int32_t type, int32_t mask);

// Gradients: the profile of the selected gradient (0 without one) and its
// height at a map point, along its axis or around its start.
float editor_profile_height(float distance);
float editor_profile_slope(int32_t i);
float editor_profile_curve(int32_t i, float t);
float editor_linear_gradient_height(float x, float z);
float editor_radial_gradient_height(float x, float z);
void editor_reset_profile(void);
void editor_new_gradient(void);
void editor_copy_gradient(void);
void editor_set_from_terrain(void);
void editor_pick_gradient_end(void);
// Presses, per-tick drags and the release of the two gradient modes.
void editor_gradient_placement_press(void);
void editor_gradient_placement_drag(void);
void editor_gradient_placement_release(void);
void editor_edit_gradient_points(void);
void editor_gradient_point_drag(void);
// The "Segment Type" choice changed: the selected point takes it.
void editor_segment_type_changed(void);
// The gradient file "edinfo" of the track folder; the saver returns 0 after
// its message when the file cannot be written.
int editor_save_edinfo(void);
void editor_read_edinfo(void);

// Timing gates, billboards and statues: presses, per-tick drags and commands.
void editor_gate_press(void);
void editor_gate_drag(void);
// on 1: the selected gate ends a racing-line section; 0: it does not.
void editor_set_switch_point(int32_t on);
void editor_billboard_press(void);
void editor_billboard_trail(void);
void editor_billboard_height_changed(void);
void editor_delete_billboard(void);
void editor_statue_press(void);
void editor_statue_drag(void);
void editor_delete_statue(void);
void editor_add_statue(void);
void editor_interpolate_statues(void);

// Writes the track as the scene file "track.pov" of the track folder.
void editor_export_pov(void);
// A scene identifier made from a data name.
struct VfsFile;
void editor_pov_ident(VfsFile* file, const char* name);

// Decals: where a copy of decal i goes in the drawing order, adding copies
// of the selected decal and its selection, moving the selection with a
// reference decal, selecting, picking, deleting and the per-tick drag.
struct Decal;
int32_t editor_decal_insert_position(int32_t i);
void editor_add_decal(int32_t duplicate);
void editor_transform_decal_selection(const Decal* old_state, const Decal* new_state, float factor);
void editor_select_decals(int32_t toggle, float radius);
void editor_pick_decal(void);
// Radius 0: the pick radius.
void editor_delete_decal(float radius);
void editor_decal_drag(void);

// Base-height samplers of the brushes, on the triangles of a coarser level.
float editor_base_height_sample(const Terrain* terrain, int32_t level, int32_t ix, int32_t iz);
float editor_base_height(const Terrain* terrain, int32_t level, float x, float z);
