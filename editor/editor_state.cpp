// The editor's start and stop, its view mapping, the undo ring and saving.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/vfs.h"
#include "editor/editor.h"
#include "shell/shell.h"
#include "view/view.h"

namespace {

// Keeps one global editor state alive between editor_init and editor_free, with buffers sized from
// the terrain's side. Edits reach the undo ring through editor_snapshot, which copies heights,
// light and normals only when the changed flag is set; editor_undo steps back one slot and copies
// it into the terrain. The view functions turn window pixels into map units through one shared
// scale. Saving runs the track's savers as one group and leaves its result in the status line.
size_t samples_of(const Terrain* t) { return (size_t)t->side * (size_t)t->side; }

// Counts the leading plain ground tiles: those whose both ground types name
// the tile itself.
int32_t plain_tile_count(const Terrain* t) {
  int32_t n = 0;
  while (n < t->tile_count && n < TILE_MAX) {
    int32_t code = t->tile_codes[n];
    // Bits 8-15 and 16-23 must both equal the index: tile 2 needs 0x0202 there, whatever its low
    // byte. Counting stops at the first mismatch, so a plain tile after a transition tile is not
    // counted.
    if (((code >> 8) & 0xff) != n || ((code >> 16) & 0xff) != n) break;
    n++;
  }
  return n;
}

// Frees only the arrays inside a gradient. The struct itself lives in the editor's gradient list,
// so this must run before that list is freed.
void free_gradient(EditorGradient* g) {
  grow_free(&g->points);
  grow_free(&g->segment_types);
  g->points.count = g->points.capacity = 0;
  g->segment_types.count = g->segment_types.capacity = 0;
}

}  // namespace

void editor_init(TovaWindow* window, Terrain* terrain) {
  EditorState& e = editor;
  e.press = e.pan_held = e.tick_count = 0;
  e.window = window;
  e.terrain = terrain;
  e.anchor_x = e.anchor_z = -1;
  e.view_x = e.view_z = terrain->world_size * 0.5f;
  e.mode = EDITOR_RAISE;
  e.selected_gate = e.selected_point = e.selected_gradient = e.added_billboard = -1;
  e.selected_billboard = e.selected_statue = e.selected_decal = 0;
  grow_init(&e.gradients, sizeof(EditorGradient));
  grow_init(&e.decal_selection, sizeof(int32_t));
  const size_t n = samples_of(terrain);
  for (EditorUndoSlot& s : e.undo) {
    s.light = (uint8_t*)mem_xmalloc(n * 3);
    // Stays null for a terrain without a normal map; snapshot and undo test it before copying.
    s.normal = terrain->normalmap ? (uint8_t*)mem_xmalloc(n * 3) : nullptr;
    s.heights = (float*)mem_xmalloc(n * sizeof(float));
  }
  e.undo_next = e.undo_count = 0;
  e.base_heights = (float*)mem_xmalloc(n * sizeof(float));
  // Forces the first snapshot, which puts the starting terrain in slot 0. The buffers and ring
  // counters must be ready by now.
  e.changed = 1;
  e.status = "OK";
  editor_snapshot();
  int32_t plain = plain_tile_count(terrain);
  // Limits the choice to the leading plain tiles: 5 of them give 0 to 4, and none still leaves 0.
  editor_tile.maximum = plain > 0 ? plain - 1 : 0;
  if (editor_tile.value > editor_tile.maximum) editor_tile.value = editor_tile.maximum;
  editor_hovered_widget = -1;
  editor_read_edinfo();
  e.status = "OK";
}

void editor_free(void) {
  EditorState& e = editor;
  free(e.base_heights);
  e.base_heights = nullptr;
  for (EditorUndoSlot& s : e.undo) {
    free(s.normal);
    free(s.light);
    free(s.heights);
    // Clears the freed pointers, so no slot is left pointing at released memory.
    s = {};
  }
  for (int32_t i = 0; i < e.gradients.count; i++) free_gradient((EditorGradient*)e.gradients.data + i);
  grow_free(&e.gradients);
  grow_free(&e.decal_selection);
  e.gradients.count = e.gradients.capacity = 0;
  e.decal_selection.count = e.decal_selection.capacity = 0;
  // The terrain is only let go, not freed. With it null, a later editor_snapshot returns at once.
  e.terrain = nullptr;
}

void editor_snapshot(void) {
  EditorState& e = editor;
  // Without a change nothing is stored, so repeated calls do not fill the ring with equal states.
  if (!e.changed || !e.terrain || !e.base_heights) return;
  Terrain* t = e.terrain;
  const size_t n = samples_of(t);
  e.changed = 0;
  memcpy(e.base_heights, t->heights, n * sizeof(float));
  EditorUndoSlot& s = e.undo[e.undo_next];
  memcpy(s.heights, t->heights, n * sizeof(float));
  if (t->lightmap) memcpy(s.light, t->lightmap, n * 3);
  if (t->normalmap && s.normal) memcpy(s.normal, t->normalmap, n * 3);
  e.undo_next = (e.undo_next + 1) % EDITOR_UNDO_SLOTS;
  // The count stops at the ring's size; from then on each snapshot overwrites the oldest state.
  e.undo_count = e.undo_count + 1 < EDITOR_UNDO_SLOTS ? e.undo_count + 1 : EDITOR_UNDO_SLOTS;
}

void editor_undo(void) {
  EditorState& e = editor;
  e.status = "OK";
  // Stores pending edits first, so the newest slot matches the terrain and the one before it is
  // the state to return to.
  editor_snapshot();
  // The newest slot is the current state, so going back needs at least two: n stored states give n
  // - 1 undo steps.
  if (e.undo_count <= 1) {
    e.status = "No more undo levels!";
    return;
  }
  Terrain* t = e.terrain;
  const size_t n = samples_of(t);
  // Drops the newest state and reads the one before it. With states in slots 0, 1 and 2, undo_next
  // goes from 3 to 2 and slot 1 is restored. Adding the slot count keeps the index from going
  // negative.
  e.undo_next = (e.undo_next + EDITOR_UNDO_SLOTS - 1) % EDITOR_UNDO_SLOTS;
  e.undo_count--;
  const EditorUndoSlot& s = e.undo[(e.undo_next + EDITOR_UNDO_SLOTS - 1) % EDITOR_UNDO_SLOTS];
  memcpy(e.base_heights, s.heights, n * sizeof(float));
  memcpy(t->heights, s.heights, n * sizeof(float));
  if (t->lightmap) memcpy(t->lightmap, s.light, n * 3);
  if (t->normalmap && s.normal) memcpy(t->normalmap, s.normal, n * 3);
  // The terrain now equals a stored slot; a set flag would make the next snapshot store it again.
  e.changed = 0;
  t->revision++;
  ground_mark_region_dirty(t, 0, 0, t->side, t->side);
  e.status = "Undo!";
}

void editor_save(void) {
  // The track's files land together: every saver only writes its file
  // beside the old one, and the group's end puts them all in place, so a
  // kill leaves the whole old track or the whole new one. Each failure is
  // reported where it happens; the status line names the first.
  static char failed[160];
  const char* first = nullptr;
  if (track.folder) {
    char folder[1100];
    snprintf(folder, sizeof folder, "@%.1000s", track.folder);
    vfs_save_recover(folder);  // temporaries a killed save left behind
  }
  vfs_save_group_begin();
  // Each saver is called before first is tested, so all five run even after a failure, and the
  // earliest name is kept.
  if (!trk_save_billboards()) first = "billboards";
  if (!trk_save_timing_gates() && !first) first = "timing gates";
  if (!terrain_save(editor.terrain) && !first) first = "terrain";
  if (!trk_save_statues() && !first) first = "statues";
  if (!editor_save_edinfo() && !first) first = "gradients";
  if (vfs_save_group_end(!first)) {
    editor.status = "Saved!";
    return;
  }
  // All savers succeeded but ending the group failed, so the name comes from the file layer, cut
  // to what follows the last slash.
  if (!first) {
    first = vfs_save_failed_file();
    if (const char* slash = strrchr(first, '/')) first = slash + 1;
  }
  snprintf(failed, sizeof failed, "Save failed: %.140s", first);
  // The status holds a pointer, not a copy, which is why the buffer is static.
  editor.status = failed;
}

void editor_set_mode(int32_t mode) {
  // Closes the old mode's edits as their own undo step before the new mode starts.
  if (mode != editor.mode) {
    editor.status = "OK";
    editor_snapshot();
  }
  editor.mode = mode;
}

// ---------------------------------------------------------------------------
// View mapping

float editor_scale(void) {
  // Zoom is an exponent: at 0 the window's height spans the whole world, and each step up halves
  // that. A world of 1024 in a window 512 high gives 2 units per pixel at zoom 0 and 1 at zoom 1.
  float zoom = (float)pow(2.0, editor_zoom.value);
  return editor.terrain->world_size / ((float)window_height * zoom);
}

void editor_screen_to_map(float px, float py, float* x, float* z) {
  const float s = editor_scale();
  *x = editor.view_x + (px - (float)(window_width / 2)) * s;
  *z = editor.view_z + (py - (float)(window_height / 2)) * s;
}

float editor_pick_radius(void) {
  float zoom = (float)pow(2.0, editor_zoom.value);
  // One hundredth of the visible height, but at least 1 unit, then halved: a world of 1000 gives
  // radius 5 at zoom 0 and 0.5 at zoom 4.
  float m = editor.terrain->world_size * 0.01f / zoom;
  return 0.5f * (m > 1 ? m : 1);
}

// The radius setting is in pixels, so the brush covers less ground as the zoom grows.
float editor_brush_radius(void) { return (float)editor_radius.value * editor_scale(); }

float editor_height_at(float x, float z) {
  const Terrain* t = editor.terrain;
  const int32_t side = t->side;
  float gx = x / t->spacing, gz = z / t->spacing;
  float fi = floorf(gx), fk = floorf(gz);
  float fx = gx - fi, fz = gz - fk;
  int32_t i = (int32_t)fi, k = (int32_t)fk;
  auto h = [&](int32_t a, int32_t b) {
    // Points off the map read the nearest edge sample instead of memory outside the array.
    a = a < 0 ? 0 : a > side - 1 ? side - 1 : a;
    b = b < 0 ? 0 : b > side - 1 ? side - 1 : b;
    return t->heights[(size_t)b * side + a];
  };
  float h00 = h(i, k), h10 = h(i + 1, k), h01 = h(i, k + 1), h11 = h(i + 1, k + 1);
  // Cells alternate their diagonal like a chessboard, and each half is a flat triangle. With h00 =
  // 0, h10 = 4, h11 = 8, fx = 0.75 and fz = 0.25 the height is 3 + 1 = 4.
  if (((i + k) & 1) == 0) {
    // Diagonal (i, k)-(i+1, k+1).
    if (fx >= fz) return h00 + (h10 - h00) * fx + (h11 - h10) * fz;
    return h00 + (h11 - h01) * fx + (h01 - h00) * fz;
  }
  // Diagonal (i+1, k)-(i, k+1).
  if (fx + fz <= 1) return h00 + (h10 - h00) * fx + (h01 - h00) * fz;
  // The far triangle is measured back from h11; on the diagonal both formulas agree, so the
  // surface has no step.
  return h11 + (h01 - h11) * (1 - fx) + (h10 - h11) * (1 - fz);
}
