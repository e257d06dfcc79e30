// Decal tools: adding copies of the selected decal (and its selection),
// moving the selection along, selecting by area, picking and deleting, with
// the decal index kept in step.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "shell/shell.h"
#include "view/view.h"

namespace {

const float PI = 3.1415927f;

// Fetched anew at each use, because appending to the list may move it.
Decal* decals(void) { return (Decal*)editor.terrain->decals.data; }
int32_t decal_count(void) { return editor.terrain->decals.count; }
bool has_array(void) { return editor.terrain && editor.terrain->decals.data; }
// Both -1 and an index past the end count as no selection.
bool selected_exists(void) { return editor.selected_decal >= 0 && editor.selected_decal < decal_count(); }

int32_t* selection(void) { return (int32_t*)editor.decal_selection.data; }

bool same_image(const Decal& a, const Decal& b) { return a.texture == b.texture && a.pixels == b.pixels; }

// With "Hide different" on, only decals with the reference's image count.
bool passes(const Decal& d, const Decal* reference) {
  // With the filter on and no reference decal, nothing passes.
  if (editor_hide_different.index != 1) return true;
  return reference && same_image(d, *reference);
}

// The size of the on-screen handles in map units, shrinking as the zoom grows but not below 1. A
// world of 16384 at zoom 3 gives 163.84 / 8 = 20.48, and half of that is the pick radius.
float unit_m(void) {
  const float m = editor.terrain->world_size * 0.01f / (float)pow(2.0, editor_zoom.value);
  return m > 1 ? m : 1;
}

// The turning handle lies 4 units from the centre, towards -z at angle 0. editor_decal_drag
// inverts this with atan2f(d.x - cx, d.z - cz).
void arrow_tip(const Decal& d, float* x, float* z) {
  const float m = unit_m();
  *x = d.x - 4 * m * sinf(d.angle);
  *z = d.z - 4 * m * cosf(d.angle);
}

float dist(float ax, float az, float bx, float bz) { return hypotf(ax - bx, az - bz); }

// Angles change through here so that the stored sine and cosine stay in step with them.
void set_angle(Decal* d, float a) {
  d->angle = a;
  d->sin_angle = sinf(a);
  d->cos_angle = cosf(a);
}

float random_angle(void) { return (float)rand() * 3.051851e-05f * 6.2831855f - 3.1415927f; }

// Inserts the decal at k and moves every stored index at or above k up.
void insert_decal(const Decal& d, int32_t k) {
  Terrain* t = editor.terrain;
  // The append only makes room. It may move the array, so d must not refer to an element of it;
  // editor_add_decal passes local copies. The selected_decal index is not adjusted here and is
  // left to the caller.
  grow_append(&t->decals, &d);
  Decal* a = decals();
  memmove(a + k + 1, a + k, (size_t)(t->decals.count - 1 - k) * sizeof *a);
  a[k] = d;
  for (int32_t j = 0; j < editor.decal_selection.count; j++)
    if (selection()[j] >= k) selection()[j]++;
  // The shift comes before the insert, or the new decal's own entry k would be moved up with the
  // others.
  decal_index_shift(t, k, +1);
  decal_index_insert(t, k);
}

// Returns the place in the selection list, not a decal index.
int32_t selection_find(int32_t i) {
  for (int32_t j = 0; j < editor.decal_selection.count; j++)
    if (selection()[j] == i) return j;
  return -1;
}

void selection_remove_at(int32_t j) {
  memmove(selection() + j, selection() + j + 1, (size_t)(editor.decal_selection.count - 1 - j) * sizeof(int32_t));
  editor.decal_selection.count--;
}

void mouse_map(float* x, float* z) { editor_screen_to_map((float)mouse_x, (float)mouse_y, x, z); }

}  // namespace

// List order is drawing order, and a run is a stretch of neighbours with the same image. For
// images A A B B A and i = 3, level 2 gives 4, just after the run, and level 1 gives 2, its start.
// Those two levels need a valid i.
int32_t editor_decal_insert_position(int32_t i) {
  const int32_t n = decal_count();
  const Decal* a = decals();
  switch (editor_level.index) {
    case 0: return n;
    case 3: return 0;
    case 2:
      for (int32_t k = i + 1; k < n; k++)
        if (!same_image(a[k], a[i])) return k;
      return n;
    default: {
      int32_t k = i;
      while (k > 0 && same_image(a[k - 1], a[i])) k--;
      return k;
    }
  }
}

// Turns the selected decals about the old reference and sets them down around the new one; s
// scales the distances, not the sizes. With the reference at (0,0) turning from 0 to a quarter
// turn, a decal at (0,-10) goes to (-10,0). The reference must not be in the selection itself, or
// it would move twice.
void editor_transform_decal_selection(const Decal* old_state, const Decal* new_state, float s) {
  Terrain* t = editor.terrain;
  const float d = new_state->angle - old_state->angle;
  const float u = s * cosf(d), w = s * sinf(d);
  for (int32_t j = 0; j < editor.decal_selection.count; j++) {
    const int32_t e = selection()[j];
    // The decal leaves the index while it still has its old place and angle, and returns once both
    // are final.
    decal_index_remove(t, e);
    Decal& E = decals()[e];
    const float dx = E.x - old_state->x, dz = E.z - old_state->z;
    const float turn = E.angle - old_state->angle;
    E.x = new_state->x + u * dx + w * dz;
    E.z = new_state->z - w * dx + u * dz;
    float a = new_state->angle + turn;
    // Brings the angle back into -pi to pi: 4 becomes about -2.283.
    if (a < -PI || a > PI) {
      const float f = (a + PI) * 0.1591549431f;
      a = (f - floorf(f)) * 6.283185307f - PI;
    }
    set_angle(&E, a);
    decal_index_insert(t, e);
  }
}

// Inserts a copy of the selected decal, copies the selection as well, then carries the new group
// by the motion from A to B. The originals stay where they are, and the copies become the selected
// decals.
void editor_add_decal(int32_t duplicate) {
  if (!has_array() || !selected_exists()) return;
  EditorState& e = editor;
  float cx, cz;
  mouse_map(&cx, &cz);
  // Held by value, since the insertions below shift the array and may move it.
  const Decal D = decals()[e.selected_decal];
  const Decal A = D;
  Decal B = D;
  const float sp = (float)editor_decal_spacing.value;
  // A duplicate goes a fixed step towards the mouse: spacing 1.5 and size 20 give 30 feet. With
  // the mouse exactly on the decal the direction stays zero and the copy starts at the same point.
  if (duplicate) {
    float ux = cx - D.x, uz = cz - D.z;
    const float len = hypotf(ux, uz);
    if (len > 0) {
      ux /= len;
      uz /= len;
    }
    B.x = D.x + sp * D.size * ux;
    B.z = D.z + sp * D.size * uz;
  } else {
    B.x = cx;
    B.z = cz;
  }
  switch (editor_orientation.index) {
    case 1: set_angle(&B, random_angle()); break;
    case 2: set_angle(&B, atan2f(D.x - cx, D.z - cz)); break;
    case 3: {
      // Chains decals end to end. The point q is the front end of the old decal, half a step from
      // its centre, and the copy points from q to the mouse. A duplicate puts its back end on q;
      // otherwise its front end lands on the mouse.
      const float h = 0.5f * sp * D.size;
      const float qx = D.x - h * D.sin_angle, qz = D.z - h * D.cos_angle;
      set_angle(&B, atan2f(qx - cx, qz - cz));
      if (duplicate) {
        B.x = qx - h * B.sin_angle;
        B.z = qz - h * B.cos_angle;
      } else {
        B.x = cx + h * B.sin_angle;
        B.z = cz + h * B.cos_angle;
      }
      break;
    }
    case 4: {
      float n[3];
      terrain_triangle_normal(e.terrain, B.x, B.z, n);
      const float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (len > 0) {
        n[0] /= len;
        n[2] /= len;
      }
      // The angle follows the horizontal part of the ground normal. Below 1/32 of its length the
      // ground is nearly level and has no clear direction, so the angle is random.
      if (n[0] * n[0] + n[2] * n[2] < 0.0009765625f) set_angle(&B, random_angle());
      else set_angle(&B, atan2f(n[0], n[2]));
      break;
    }
    default: break;
  }
  const int32_t k = editor_decal_insert_position(e.selected_decal);
  insert_decal(B, k);
  e.selected_decal = k;
  for (int32_t j = 0; j < e.decal_selection.count; j++) {
    const Decal K = decals()[selection()[j]];
    const int32_t k2 = editor_decal_insert_position(selection()[j]);
    // insert_decal does not touch selected_decal, so it is moved here: with the new copy at 4 and
    // an insertion at 2, it becomes 5.
    if (k2 <= e.selected_decal) e.selected_decal++;
    insert_decal(K, k2);
    // The entry now names the copy, so the transform below moves the copy and not the original.
    selection()[j] = k2;
  }
  editor_transform_decal_selection(&A, &B, 1);
}

void editor_select_decals(int32_t toggle, float r) {
  if (!has_array()) return;
  EditorState& e = editor;
  float cx, cz;
  mouse_map(&cx, &cz);
  const float p = 0.5f * unit_m();
  // The radius never falls below the pick radius, so a small brush can still hit a decal.
  const float R = p > r ? p : r;
  const Decal* ref = selected_exists() ? &decals()[e.selected_decal] : nullptr;
  for (int32_t i = 0; i < decal_count(); i++) {
    // Keeps the reference out of its own selection, as editor_transform_decal_selection needs.
    if (i == e.selected_decal || !passes(decals()[i], ref)) continue;
    float tx, tz;
    arrow_tip(decals()[i], &tx, &tz);
    if (!(dist(decals()[i].x, decals()[i].z, cx, cz) < R || dist(tx, tz, cx, cz) < R)) continue;
    const int32_t j = selection_find(i);
    if (j >= 0) {
      // Without toggle, decals already selected stay so, and a sweep can pass over them
      // repeatedly.
      if (toggle) selection_remove_at(j);
    } else {
      grow_append(&e.decal_selection, &i);
    }
  }
}

void editor_pick_decal(void) {
  if (!has_array()) return;
  EditorState& e = editor;
  float cx, cz;
  mouse_map(&cx, &cz);
  const float p = 0.5f * unit_m();
  const Decal* ref = selected_exists() ? &decals()[e.selected_decal] : nullptr;
  // Centres are tried on the whole list before any arrow tip, so a centre wins where handles
  // overlap. The pass number becomes the drag kind: 1 moves, 2 turns.
  for (int pass = 1; pass <= 2; pass++) {
    for (int32_t i = 0; i < decal_count(); i++) {
      const Decal& d = decals()[i];
      if (!passes(d, ref)) continue;
      float x = d.x, z = d.z;
      if (pass == 2) arrow_tip(d, &x, &z);
      if (dist(x, z, cx, cz) < p) {
        // Pressing the decal already selected keeps the selection, so the group can be dragged
        // together.
        if (i != e.selected_decal) e.decal_selection.count = 0;
        e.drag = pass;
        e.selected_decal = i;
        return;
      }
    }
  }
  // A press on empty ground lays a copy, and drag 0 makes the held mouse continue it as a trail.
  e.drag = 0;
  editor_add_decal(0);
}

void editor_delete_decal(float r) {
  if (!has_array()) return;
  EditorState& e = editor;
  Terrain* t = e.terrain;
  float cx, cz;
  mouse_map(&cx, &cz);
  if (r == 0) r = 0.5f * unit_m();
  const bool have_s = selected_exists();
  // A copy, because the reference may itself be deleted in the loop while the image filter and the
  // search for a successor still need it.
  const Decal S = have_s ? decals()[e.selected_decal] : Decal{};
  int32_t i = 0;
  while (i < decal_count()) {
    const Decal& d = decals()[i];
    if (!passes(d, have_s ? &S : nullptr) || dist(d.x, d.z, cx, cz) >= r) {
      i++;
      continue;
    }
    // After a deletion i stays put, since the next decal has slid into its place. The deleted
    // entry leaves the selection first; the later ones then drop by one: deleting 3 turns {2, 5}
    // into {2, 4}.
    const int32_t j = selection_find(i);
    if (j >= 0) selection_remove_at(j);
    decal_index_remove(t, i);
    memmove(decals() + i, decals() + i + 1, (size_t)(decal_count() - 1 - i) * sizeof(Decal));
    t->decals.count--;
    for (int32_t k = 0; k < e.decal_selection.count; k++)
      if (selection()[k] >= i) selection()[k]--;
    decal_index_shift(t, i, -1);
    if (e.selected_decal > i) e.selected_decal--;
    else if (e.selected_decal == i) e.selected_decal = -1;
  }
  if (e.selected_decal == -1) {
    e.decal_selection.count = 0;
    // When the reference was deleted, the last remaining decal with the same image takes over, so
    // there is still one to copy from.
    if (have_s)
      for (int32_t k = decal_count() - 1; k >= 0; k--)
        if (same_image(decals()[k], S)) {
          e.selected_decal = k;
          break;
        }
  }
}

// One tick of a held press in the Decals mode: move, turn or lay a trail.
void editor_decal_drag(void) {
  EditorState& e = editor;
  if (!has_array() || !selected_exists()) return;
  Terrain* t = e.terrain;
  float cx, cz;
  mouse_map(&cx, &cz);
  Decal& d = decals()[e.selected_decal];
  if (e.drag == 1) {
    if (fabsf(cx - d.x) < 0.001f && fabsf(cz - d.z) < 0.001f) return;
    decal_index_remove(t, e.selected_decal);
    // Taken by value before the change, since d refers to the live element and the transform needs
    // both states.
    const Decal old = d;
    d.x = cx;
    d.z = cz;
    decal_index_insert(t, e.selected_decal);
    const Decal now = decals()[e.selected_decal];
    editor_transform_decal_selection(&old, &now, 1);
  } else if (e.drag == 2) {
    const float a = atan2f(d.x - cx, d.z - cz);
    if (fabsf(a - d.angle) < 0.001f) return;
    decal_index_remove(t, e.selected_decal);
    const Decal old = d;
    set_angle(&d, a);
    decal_index_insert(t, e.selected_decal);
    const Decal now = decals()[e.selected_decal];
    editor_transform_decal_selection(&old, &now, 1);
  } else {
    // A copy is laid once the mouse is more than one step away. That copy becomes the selected
    // decal, so the next distance is measured from it.
    const float sp = (float)editor_decal_spacing.value;
    float far = dist(cx, cz, d.x, d.z);
    if (editor_orientation.index == 3) {
      // For chained decals the distance to the front end, where the next one joins, counts if it
      // is shorter.
      const float h = 0.5f * sp * d.size;
      const float behind = dist(cx, cz, d.x - h * sinf(d.angle), d.z - h * cosf(d.angle));
      if (behind < far) far = behind;
    }
    if (far > sp * d.size) editor_add_decal(0);
  }
}
