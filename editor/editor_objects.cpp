// The timing-gate, billboard and statue tools: picks, drags and commands on
// the track's own object arrays.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/mdl.h"
#include "core/tex.h"
#include "editor/editor.h"
#include "shell/shell.h"
#include "track/shape.h"
#include "view/view.h"

namespace {

const float TWO_PI = 6.28318530717959f;

void mouse_map(float* x, float* z) { editor_screen_to_map((float)mouse_x, (float)mouse_y, x, z); }

float dist(float ax, float az, float bx, float bz) { return hypotf(ax - bx, az - bz); }

void gate_end(const TimingGate& g, float* x, float* z) {
  // The direction need not have unit length, so it is normalised in the ground plane first.
  // Direction (3, 0, 4) with length 10 has d = 5 and puts the end at an offset of (6, 8). A zero
  // direction puts it on the gate's own position.
  const float d = hypotf(g.direction[0], g.direction[2]);
  *x = g.position[0] + (d > 0 ? g.direction[0] / d : 0) * g.length;
  *z = g.position[2] + (d > 0 ? g.direction[2] / d : 0) * g.length;
}

Billboard* billboards(void) { return (Billboard*)track.billboards.data; }
Statue* statues(void) { return (Statue*)track.statues.data; }

bool billboard_exists(int32_t i) { return i >= 0 && i < track.billboards.count; }
bool statue_exists(int32_t i) { return i >= 0 && i < track.statues.count; }

// The first billboard within r of (x, z), searched cyclically after the
// selected one; -1 when none.
int32_t billboard_search(float x, float z, float r) {
  const int32_t n = track.billboards.count;
  if (n <= 0) return -1;
  int32_t s = editor.selected_billboard;
  // The selection may be -1 or lie past the end after deletions, so it is clamped to a valid index
  // first.
  s = s < 0 ? 0 : s > n - 1 ? n - 1 : s;
  // Starting at k = 1 tests the selected billboard last, so repeated clicks step through
  // overlapping ones. With n = 4 and s = 2 the order is 3, 0, 1, 2.
  for (int32_t k = 1; k <= n; k++) {
    const int32_t i = (s + k) % n;
    if (dist(billboards()[i].x, billboards()[i].z, x, z) < r) return i;
  }
  return -1;
}

void add_billboard_copy(float x, float z) {
  // The caller must have checked that the selection exists. The source is copied by value, so it
  // does not depend on the array staying in place while a billboard is added.
  const Billboard src = billboards()[editor.selected_billboard];
  const char* name = src.texture ? tex_get_name(src.texture) : nullptr;
  const int32_t i = trk_add_billboard(x, src.height_above_ground, z, src.size, src.width_factor, name);
  editor.added_billboard = i;
  // The colour is not among the arguments of the add call, so its three bytes are copied
  // afterwards.
  memcpy(billboards()[i].colour, src.colour, 3);
}

// True for angles a full turn or more below zero. editor_statue_drag uses this to keep such
// statues in that range while turning them.
int32_t float_turns_upright(float angle) { return angle <= -TWO_PI; }

}  // namespace

// ---------------------------------------------------------------------------
// Timing gates

void editor_gate_press(void) {
  EditorState& e = editor;
  const RaceLayout& L = track.layout;
  float cx, cz;
  mouse_map(&cx, &cz);
  const float r = editor_pick_radius();
  // The drag state is 1 for moving the gate, 2 for pulling its far end and 0 for a selection
  // without a drag.
  e.drag = 0;
  // The handles of all gates are tried before any gate's area, so a handle lying inside another
  // gate's area can still be grabbed.
  for (int32_t i = 0; L.checkpoints && i < L.checkpoint_count; i++) {
    const TimingGate& g = L.checkpoints[i];
    float ex, ez;
    gate_end(g, &ex, &ez);
    if (dist(g.position[0], g.position[2], cx, cz) < r) {
      e.selected_gate = i;
      e.drag = 1;
      return;
    }
    if (dist(ex, ez, cx, cz) < r) {
      e.selected_gate = i;
      e.drag = 2;
      return;
    }
  }
  for (int32_t i = 0; L.checkpoints && i < L.checkpoint_count; i++) {
    const TimingGate& g = L.checkpoints[i];
    const float dx = cx - g.position[0], dz = cz - g.position[2];
    // Accepts a half disc in front of the gate: closer than its length and on the side its
    // direction points to. For a gate at the origin with direction (1, 0, 0) and length 10, (3, 4)
    // selects it and (-3, 4) does not.
    if (hypotf(dx, dz) < g.length && dx * g.direction[0] + dz * g.direction[2] > 0) {
      e.selected_gate = i;
      return;
    }
  }
  e.selected_gate = -1;
}

void editor_gate_drag(void) {
  EditorState& e = editor;
  const RaceLayout& L = track.layout;
  if (e.terrain->heights_locked || !L.checkpoints || e.selected_gate < 0 || e.selected_gate >= L.checkpoint_count)
    return;
  TimingGate& g = L.checkpoints[e.selected_gate];
  float cx, cz;
  mouse_map(&cx, &cz);
  if (e.drag == 1) {
    // Direction and length stay as they are, so the far end moves along with the gate.
    g.position[0] = cx;
    g.position[1] = 0;
    g.position[2] = cz;
  } else if (e.drag == 2) {
    g.direction[0] = cx - g.position[0];
    g.direction[1] = 0;
    g.direction[2] = cz - g.position[2];
    // Keeping the length equal to that of the new direction makes gate_end return the mouse
    // position, so the handle stays under the mouse.
    g.length = hypotf(g.direction[0], g.direction[2]);
  } else {
    // Leaves before the modified flag is set, since a plain selection changes nothing.
    return;
  }
  e.terrain->modified = 1;
}

void editor_set_switch_point(int32_t on) {
  const RaceLayout& L = track.layout;
  const int32_t gate = editor.selected_gate;
  if (!L.entries) return;
  // The entries of the first lap and the normal lap lie one after the other in a single array, and
  // both are searched.
  const int32_t n = L.first_lap_count + L.normal_lap_count;
  for (int32_t i = 0; i < n; i++) {
    // An entry holds either the plain gate index or that index plus LAYOUT_NO_SECTION. Switching
    // on removes the offset and switching off adds it, for each entry that refers to the selected
    // gate; entries already in the wanted form are left alone.
    if (on && L.entries[i] == gate + LAYOUT_NO_SECTION) L.entries[i] = gate;
    else if (!on && L.entries[i] == gate) L.entries[i] = gate + LAYOUT_NO_SECTION;
  }
}

// ---------------------------------------------------------------------------
// Billboards

void editor_billboard_press(void) {
  EditorState& e = editor;
  float cx, cz;
  mouse_map(&cx, &cz);
  const int32_t hit = billboard_search(cx, cz, editor_pick_radius());
  if (hit >= 0) {
    e.selected_billboard = hit;
    // Without an added billboard editor_billboard_trail does nothing, so dragging after a pick
    // does not scatter copies.
    e.added_billboard = -1;
    // The slider takes over the picked billboard's height, so the next adjustment starts from
    // there.
    editor_billboard_height.value = billboards()[hit].height_above_ground;
  } else if (billboard_exists(e.selected_billboard)) {
    add_billboard_copy(cx, cz);
  }
}

void editor_billboard_trail(void) {
  EditorState& e = editor;
  if (!billboard_exists(e.selected_billboard) || !billboard_exists(e.added_billboard)) return;
  float cx, cz;
  mouse_map(&cx, &cz);
  const Billboard& a = billboards()[e.added_billboard];
  // The spacing slider counts in billboard widths: size 4, width factor 1.5 and spacing 2 give a
  // distance of 12.
  const float D = a.width_factor * a.size * (float)editor_billboard_spacing.value;
  // Compares with all billboards, not just those of this trail, so older ones also keep their
  // distance.
  for (int32_t i = 0; i < track.billboards.count; i++)
    if (dist(billboards()[i].x, billboards()[i].z, cx, cz) < D) return;
  add_billboard_copy(cx, cz);
}

void editor_billboard_height_changed(void) {
  const int32_t s = editor.selected_billboard;
  if (!billboard_exists(s)) return;
  Billboard& b = billboards()[s];
  b.height_above_ground = (float)editor_billboard_height.value;
  // y is the absolute height, so it has to be recomputed from the ground whenever the height above
  // ground changes.
  b.y = editor_height_at(b.x, b.z) + b.height_above_ground;
}

void editor_delete_billboard(void) {
  float cx, cz;
  mouse_map(&cx, &cz);
  const int32_t hit = billboard_search(cx, cz, editor_pick_radius());
  // Billboards below first_editable_billboard cannot be deleted here.
  if (hit < track.first_editable_billboard || hit < 0) return;
  Billboard* b = billboards();
  // The ranges overlap, hence memmove. With 5 billboards and hit = 2, the last two move down by
  // one.
  memmove(b + hit, b + hit + 1, (size_t)(track.billboards.count - 1 - hit) * sizeof *b);
  track.billboards.count--;
}

// ---------------------------------------------------------------------------
// Statues

void editor_statue_press(void) {
  EditorState& e = editor;
  float cx, cz;
  mouse_map(&cx, &cz);
  const float r = editor_pick_radius();
  const float m = editor.terrain->world_size * 0.01f / (float)pow(2.0, editor_zoom.value);
  // The turning handle keeps roughly the same distance on screen, but at least 4 map units. A
  // world of 2048 at zoom 1 gives m = 10.24 and g = 40.96; at zoom 8 m drops below 1 and g is 4.
  const float g = 4 * (m > 1 ? m : 1);
  for (int32_t i = 0; i < track.statues.count; i++) {
    if (dist(statues()[i].x, statues()[i].z, cx, cz) < r) {
      e.selected_statue = i;
      e.drag = 1;
      return;
    }
  }
  for (int32_t i = 0; i < track.statues.count; i++) {
    const Statue& s = statues()[i];
    // The handle lies opposite to (sin, cos) of the angle, matching the atan2f in
    // editor_statue_drag: at angle 0 it sits at z - g, and a mouse there yields angle 0 again.
    if (dist(s.x - g * sinf(s.angle), s.z - g * cosf(s.angle), cx, cz) < r) {
      e.selected_statue = i;
      e.drag = 2;
      return;
    }
  }
  e.drag = 0;
  e.selected_statue = -1;
}

void editor_statue_drag(void) {
  EditorState& e = editor;
  if (!statue_exists(e.selected_statue) || e.terrain->heights_locked) return;
  Statue& s = statues()[e.selected_statue];
  float cx, cz;
  mouse_map(&cx, &cz);
  if (e.drag == 1) {
    s.x = cx;
    s.y = 0;
    s.z = cz;
    trk_reseat_statue(&s);
    e.terrain->modified = 1;
    // Needed because x and z changed; turning a statue leaves them alone and skips the rebuild.
    statue_grid_rebuild();
  } else if (e.drag == 2 && s.angle < 3.25f) {
    const float a = atan2f(s.x - cx, s.z - cz);
    // Subtracting two full turns keeps the heading but puts the result between about -15.7 and
    // -9.4, still below the limit of -6.28, so the statue stays in its range for the next drag.
    s.angle = float_turns_upright(s.angle) ? a - 2 * TWO_PI : a;
    trk_reseat_statue(&s);
    e.terrain->modified = 1;
  }
}

void editor_delete_statue(void) {
  if (editor.terrain->heights_locked) return;
  float cx, cz;
  mouse_map(&cx, &cz);
  const float r = editor_pick_radius();
  for (int32_t i = track.first_editable_statue; i < track.statues.count; i++) {
    Statue* s = statues();
    if (dist(s[i].x, s[i].z, cx, cz) >= r) continue;
    // The statue owns its shape, which must be freed before the memmove overwrites the pointer.
    free(s[i].shape);
    memmove(s + i, s + i + 1, (size_t)(track.statues.count - 1 - i) * sizeof *s);
    track.statues.count--;
    statue_grid_rebuild();
    editor.terrain->modified = 1;
    return;
  }
}

void editor_add_statue(void) {
  const int32_t sel = editor.selected_statue;
  if (editor.terrain->heights_locked || !statue_exists(sel)) return;
  float cx, cz;
  mouse_map(&cx, &cz);
  const Statue src = statues()[sel];
  trk_add_statue(cx, src.height_above_ground, cz, src.angle, src.model ? mdl_get_name(src.model) : nullptr,
                 src.texture ? tex_get_name(src.texture) : nullptr, src.shape ? shape_get_name(src.shape) : nullptr);
  statue_grid_rebuild();
  editor.terrain->modified = 1;
}

void editor_interpolate_statues(void) {
  const int32_t sel = editor.selected_statue;
  const int32_t n = track.statues.count;
  // At least one statue must lie between the selected one and the last. With n = 5 the highest
  // usable selection is 2, which moves only statue 3.
  if (editor.terrain->heights_locked || sel < 0 || sel > n - 3) return;
  Statue* s = statues();
  // The whole run is checked before anything moves, so a mismatch leaves all statues in place.
  for (int32_t k = sel + 1; k < n; k++) {
    if (s[k].model != s[sel].model || s[k].texture != s[sel].texture) {
      editor.status = "Bad match for interpolate!";
      return;
    }
  }
  const float fx = s[sel].x, fz = s[sel].z, lx = s[n - 1].x, lz = s[n - 1].z;
  for (int32_t k = sel + 1; k <= n - 2; k++) {
    // Both ends stay fixed and the rest are spaced evenly by index: with sel = 2 and n = 6,
    // statues 3 and 4 get t = 1/3 and 2/3.
    const float t = (float)(k - sel) / (float)(n - 1 - sel);
    s[k].x = fx + t * (lx - fx);
    s[k].y = 0;
    s[k].z = fz + t * (lz - fz);
    trk_reseat_statue(&s[k]);
    editor.terrain->modified = 1;
  }
  statue_grid_rebuild();
}
