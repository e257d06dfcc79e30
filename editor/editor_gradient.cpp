// Gradients: height profiles laid along a line on the map, their placement
// and editing, and the "edinfo" file that keeps them between sessions.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/con.h"
#include "core/vfs.h"
#include "editor/editor.h"
#include "shell/shell.h"
#include "view/view.h"
#include "track/track_edit.h"

namespace {

// Holds the height profiles that the gradient brushes sample, and the mouse handling that places
// and shapes them. Nearly every function works on the entry at editor.selected_gradient and does
// nothing, or returns 0, without one. Map positions become a distance along the axis, then a
// height, by way of editor_profile_height, which uses the curve and slope functions for curved
// segments. Presses set editor.drag and the drag functions act on it, so a press must come first.
// The saved file is a list of commands that the reader replays through the same creation
// functions.
EditorGradient* selected(void) {
  const int32_t s = editor.selected_gradient;
  return s >= 0 && s < editor.gradients.count ? (EditorGradient*)editor.gradients.data + s : nullptr;
}

GradientPoint* points(EditorGradient* g) { return (GradientPoint*)g->points.data; }
uint8_t* types(EditorGradient* g) { return (uint8_t*)g->segment_types.data; }

// Points and segment types are parallel arrays and must grow and shrink together. Type i describes
// the segment from point i to i + 1, with 1 for a curve; the last type has no segment.
void append_point(EditorGradient* g, float d, float h, uint8_t type) {
  const GradientPoint p = {d, h};
  grow_append(&g->points, &p);
  grow_append(&g->segment_types, &type);
}

void insert_point(EditorGradient* g, int32_t at, float d, float h, uint8_t type) {
  // A dummy is appended first to make room, and the data pointers are fetched only afterwards,
  // because growing may move the arrays. With 3 points and at = 1 the count becomes 4 and 2
  // entries shift up.
  append_point(g, 0, 0, 0);
  GradientPoint* p = points(g);
  uint8_t* t = types(g);
  const int32_t n = g->points.count;
  memmove(p + at + 1, p + at, (size_t)(n - 1 - at) * sizeof *p);
  memmove(t + at + 1, t + at, (size_t)(n - 1 - at));
  p[at] = {d, h};
  t[at] = type;
}

// The point's type goes with it, so the merged segment takes the type of the point before.
void remove_point(EditorGradient* g, int32_t at) {
  const int32_t n = g->points.count;
  memmove(points(g) + at, points(g) + at + 1, (size_t)(n - 1 - at) * sizeof(GradientPoint));
  memmove(types(g) + at, types(g) + at + 1, (size_t)(n - 1 - at));
  g->points.count--;
  g->segment_types.count--;
}

void clear_points(EditorGradient* g) { g->points.count = g->segment_types.count = 0; }

float length_of(const EditorGradient* g) { return hypotf(g->end_x - g->start_x, g->end_z - g->start_z); }

// True for a profile nobody has shaped: two points at most, all at height 0. Such a gradient can
// be stretched freely, while a shaped one keeps its length.
bool flat(EditorGradient* g) {
  if (g->points.count > 2) return false;
  for (int32_t i = 0; i < g->points.count; i++)
    if (points(g)[i].height != 0) return false;
  return true;
}

// A gradient of zero length yields a zero axis instead of dividing by zero; the linear height is
// then the profile at distance 0 everywhere.
void unit_axis(const EditorGradient* g, float* ux, float* uz) {
  const float L = length_of(g);
  *ux = L > 0 ? (g->end_x - g->start_x) / L : 0;
  *uz = L > 0 ? (g->end_z - g->start_z) / L : 0;
}

void mouse_map(float* x, float* z) { editor_screen_to_map((float)mouse_x, (float)mouse_y, x, z); }

// Rounds to the nearest multiple, and a grid of 0 turns snapping off. For 7.3 on a grid of 2.5,
// 3.42 rounds down to 3 and gives 7.5.
float snap(float v, float g) { return g != 0 ? floorf(v / g + 0.5f) * g : v; }

}  // namespace

float editor_profile_slope(int32_t i) {
  EditorGradient* g = selected();
  if (!g || g->points.count < 2) return 0;
  const GradientPoint* p = points(g);
  const uint8_t* t = types(g);
  const int32_t n = g->points.count;
  // A file may hold two points at one distance: that segment has no slope
  // rather than an infinite one that would reach the heights.
  auto s = [&](int32_t k) {
    const float run = p[k + 1].distance - p[k].distance;
    return run != 0 ? (p[k + 1].height - p[k].height) / run : 0.0f;
  };
  // An end point takes the slope of its only segment. Elsewhere a straight neighbour decides, the
  // earlier one first, so a curve meets a line without a kink. Between two curves the slopes are
  // averaged: 2 and 4 give 3.
  if (i < 1) return s(0);
  if (i >= n - 1) return s(n - 2);
  if (t[i - 1] != 1) return s(i - 1);
  if (t[i] != 1) return s(i);
  return (s(i - 1) + s(i)) * 0.5f;
}

float editor_profile_curve(int32_t i, float t) {
  EditorGradient* g = selected();
  if (!g || g->points.count == 0) return 0;
  const GradientPoint* p = points(g);
  if (i >= g->points.count - 1) return p[i].height;
  const float D = p[i + 1].distance - p[i].distance;
  // This is a cubic Hermite curve with t from 0 to 1, so slopes per unit of distance are
  // multiplied by the segment's length. With heights 0 and 10 and both slopes 0, t = 0.25 gives
  // 1.5625 and t = 0.5 gives 5.
  const float m0 = editor_profile_slope(i) * D;
  const float m1 = editor_profile_slope(i + 1) * D;
  const float h0 = p[i].height, h1 = p[i + 1].height;
  return h0 + m0 * t + (3 * (h1 - h0) - 2 * m0 - m1) * t * t + (m0 + m1 + 2 * (h0 - h1)) * t * t * t;
}

float editor_profile_height(float x) {
  EditorGradient* g = selected();
  if (!g || g->points.count == 0) return 0;
  const GradientPoint* p = points(g);
  const int32_t n = g->points.count;
  if (x < p[0].distance) return p[0].height;
  for (int32_t i = 0; i < n - 1; i++) {
    // The interval is open at its upper end, so a segment of zero length never matches and the
    // division below is never by zero. Distances outside the profile get the height of the nearest
    // end point.
    if (p[i].distance <= x && x < p[i + 1].distance) {
      const float f = (x - p[i].distance) / (p[i + 1].distance - p[i].distance);
      if (types(g)[i] == 1) return editor_profile_curve(i, f);
      return p[i].height + f * (p[i + 1].height - p[i].height);
    }
  }
  return p[n - 1].height;
}

float editor_linear_gradient_height(float x, float z) {
  EditorGradient* g = selected();
  if (!g) return 0;
  float ux, uz;
  unit_axis(g, &ux, &uz);
  // The projection on the axis ignores the sideways offset, so heights are constant across the
  // line. Behind the start the distance is negative and the first height applies.
  return editor_profile_height((x - g->start_x) * ux + (z - g->start_z) * uz);
}

float editor_radial_gradient_height(float x, float z) {
  EditorGradient* g = selected();
  if (!g) return 0;
  float ux, uz;
  unit_axis(g, &ux, &uz);
  const float qx = x - g->start_x, qz = z - g->start_z;
  float d;
  // Ahead of the start, height depends on the distance from it; behind, on the distance from the
  // axis line. For a start at the origin and an axis along +x, (30, 40) gives 50 and (-30, 40)
  // gives 40. On the dividing line both agree, so there is no step.
  if (qx * (g->end_x - g->start_x) + qz * (g->end_z - g->start_z) >= 0) {
    d = hypotf(qx, qz);
  } else {
    const float along = qx * ux + qz * uz;
    d = hypotf(qx - ux * along, qz - uz * along);
  }
  return editor_profile_height(d);
}

void editor_reset_profile(void) {
  EditorGradient* g = selected();
  if (!g) return;
  clear_points(g);
  append_point(g, 0, 0, 0);
  append_point(g, length_of(g), 0, 0);
  editor.selected_point = -1;
}

void editor_new_gradient(void) {
  EditorGradient g = {};
  g.start_x = editor.view_x;
  g.start_z = editor.view_z;
  g.end_x = g.start_x + 50;
  g.end_z = g.start_z;
  grow_init(&g.points, sizeof(GradientPoint));
  grow_init(&g.segment_types, 1);
  // The selection is set to the index the new entry is about to get, because editor_reset_profile
  // works on the selected gradient.
  editor.selected_gradient = editor.gradients.count;
  grow_append(&editor.gradients, &g);
  editor_reset_profile();
}

void editor_copy_gradient(void) {
  EditorGradient* src = selected();
  if (!src) {
    editor.status = "No gradient selected";
    return;
  }
  // Kept because editor_new_gradient changes the selection to the copy.
  const int32_t from = editor.selected_gradient;
  editor_new_gradient();
  // The list may have moved while growing.
  src = (EditorGradient*)editor.gradients.data + from;
  EditorGradient* g = selected();
  float ux, uz;
  unit_axis(src, &ux, &uz);
  // Shifts the copy 10 units at right angles to the axis so it does not cover the source. For an
  // axis along +x that is towards -z, up the screen.
  g->start_x = src->start_x + 10 * uz;
  g->start_z = src->start_z - 10 * ux;
  g->end_x = src->end_x + 10 * uz;
  g->end_z = src->end_z - 10 * ux;
  clear_points(g);
  for (int32_t i = 0; i < src->points.count; i++)
    append_point(g, points(src)[i].distance, points(src)[i].height, types(src)[i]);
}

void editor_pick_gradient_end(void) {
  float cx, cz;
  mouse_map(&cx, &cz);
  const float r = editor_pick_radius();
  // There is no early exit, so where ends overlap the last gradient in the list wins. A miss keeps
  // the current selection.
  for (int32_t i = 0; i < editor.gradients.count; i++) {
    const EditorGradient& g = ((const EditorGradient*)editor.gradients.data)[i];
    if (hypotf(cx - g.start_x, cz - g.start_z) <= r || hypotf(cx - g.end_x, cz - g.end_z) <= r) {
      editor.selected_gradient = i;
      editor.selected_point = -1;
    }
  }
}

void editor_gradient_placement_press(void) {
  EditorGradient* g = selected();
  if (!g) return;
  float cx, cz;
  mouse_map(&cx, &cz);
  const float r = editor_pick_radius();
  // The selected gradient's ends are tested before the others, so it can be dragged even where
  // another lies on top. Pressing on a different gradient only selects it; moving it takes another
  // press.
  if (hypotf(cx - g->start_x, cz - g->start_z) <= r) {
    editor.drag = 1;
  } else if (hypotf(cx - g->end_x, cz - g->end_z) <= r) {
    editor.drag = 2;
  } else {
    editor.drag = 0;
    editor_pick_gradient_end();
  }
}

void editor_gradient_placement_drag(void) {
  EditorGradient* g = selected();
  if (!g) return;
  float cx, cz;
  mouse_map(&cx, &cz);
  if (editor.drag == 1) {
    if (flat(g)) {
      g->start_x = cx;
      g->start_z = cz;
    } else {
      // Moving the start of a shaped gradient carries the end along, since changing the length
      // would no longer fit the stored distances.
      const float dx = cx - g->start_x, dz = cz - g->start_z;
      g->start_x += dx;
      g->start_z += dz;
      g->end_x += dx;
      g->end_z += dz;
    }
  } else if (editor.drag == 2) {
    if (flat(g) || g->points.count == 0) {
      g->end_x = cx;
      g->end_z = cz;
    } else {
      const float dx = cx - g->start_x, dz = cz - g->start_z;
      const float d = hypotf(dx, dz);
      if (d > 0) {
        // The end of a shaped gradient can only swing round the start, at the last point's
        // distance. With a last distance of 100 and the cursor 30 and 40 away, the end lands 60
        // and 80 away.
        const float last = points(g)[g->points.count - 1].distance;
        g->end_x = g->start_x + dx / d * last;
        g->end_z = g->start_z + dz / d * last;
      }
    }
  }
}

void editor_gradient_placement_release(void) {
  EditorGradient* g = selected();
  // The length of an unshaped gradient may have changed, so its two points are rebuilt to make the
  // last distance match.
  if (g && editor.drag != 0 && flat(g)) editor_reset_profile();
}

// The mouse is compared with the graph, not with the line on the map: distance runs along +x from
// the start and height towards -z.
void editor_edit_gradient_points(void) {
  EditorGradient* g = selected();
  if (!g) return;
  float cx, cz;
  mouse_map(&cx, &cz);
  const float r = editor_pick_radius();
  const int32_t n = g->points.count;
  for (int32_t i = 0; i < n; i++) {
    const GradientPoint& p = points(g)[i];
    if (hypotf(cx - (g->start_x + p.distance), cz - (g->start_z - p.height)) <= r) {
      editor.selected_point = i;
      editor.drag = 1;
      editor_segment_type.index = types(g)[i];
      return;
    }
  }
  editor.drag = 0;
  if (n < 2) return;
  // Pressing between two points inserts one at the cursor, whatever its height, and starts
  // dragging it. It inherits the type of the split segment, so both halves keep their kind.
  // Outside the profile nothing is added.
  for (int32_t k = 1; k < n; k++) {
    if (g->start_x + points(g)[k - 1].distance < cx && cx < g->start_x + points(g)[k].distance) {
      insert_point(g, k, cx - g->start_x, g->start_z - cz, types(g)[k - 1]);
      editor.selected_point = k;
      editor.drag = 1;
      editor_segment_type.index = types(g)[k];
      return;
    }
  }
}

void editor_gradient_point_drag(void) {
  EditorGradient* g = selected();
  const int32_t sel = editor.selected_point;
  if (!g || editor.drag != 1 || sel < 0 || sel >= g->points.count) return;
  float cx, cz;
  mouse_map(&cx, &cz);
  const float gran = (float)editor_granularity.value;
  const float d = snap(cx - g->start_x, gran), h = snap(g->start_z - cz, gran);
  GradientPoint* p = points(g);
  const int32_t n = g->points.count;
  // The end points keep their distance and move only in height, so the profile's extent stays
  // fixed.
  if (sel == 0 || sel == n - 1) {
    p[sel].height = h;
  } else if (p[sel - 1].distance < d && d < p[sel + 1].distance) {
    p[sel] = {d, h};
  } else {
    // An inner point dragged onto or past a neighbour is deleted, which keeps distances strictly
    // rising. Snapping counts: on a grid of 10, a cursor at 16 becomes 20 and removes a point
    // whose neighbour is at 20. The drag ends here so the next call does not move another point.
    remove_point(g, sel);
    editor.drag = 0;
    editor.selected_point = -1;
  }
}

void editor_segment_type_changed(void) {
  EditorGradient* g = selected();
  const int32_t sel = editor.selected_point;
  if (g && sel >= 0 && sel < g->points.count) types(g)[sel] = (uint8_t)editor_segment_type.index;
}

void editor_set_from_terrain(void) {
  EditorGradient* g = selected();
  if (!g) return;
  const Terrain* t = editor.terrain;
  const float L = length_of(g);
  clear_points(g);
  const float dx = g->end_x - g->start_x, dz = g->end_z - g->start_z;
  // Counted in integers: a float sum stops growing once it is large. Past
  // eight terrain sizes along the axis the ground is the map's edge, which
  // the straight run to the end point stands for.
  int64_t steps = L > 0 && std::isfinite(L) ? (int64_t)ceil((double)L / t->spacing) + 1 : 0;
  if (steps > 16 * (int64_t)t->side) steps = 16 * (int64_t)t->side;
  float s = 0;
  // Samples the ground once per terrain spacing, and the exact end is added after the loop. A
  // length of 10 with a spacing of 4 gives points at 0, 4, 8 and 10.
  for (int64_t i = 0; i < steps && s < L; i++, s += t->spacing)
    append_point(g, s, editor_base_height(t, t->exponent, g->start_x + dx * s / L, g->start_z + dz * s / L), 0);
  append_point(g, L, editor_base_height(t, t->exponent, g->end_x, g->end_z), 0);
  // Everything starts as a curve; the two passes below then drop points and turn level or evenly
  // sloping runs into straight segments.
  for (int32_t i = 0; i < g->segment_types.count; i++) types(g)[i] = 1;
  auto h_lin = [&](int32_t k) {
    const GradientPoint* p = points(g);
    return p[k - 1].height +
           (p[k].distance - p[k - 1].distance) / (p[k + 1].distance - p[k - 1].distance) * (p[k + 1].height - p[k - 1].height);
  };
  // Going backwards keeps the indices still to be visited valid after a removal. A point that lies
  // on the line between its neighbours is dropped and the joined segment becomes straight: heights
  // 5, 6, 7 at even distances leave 5 and 7.
  for (int32_t k = g->points.count - 2; k >= 1; k--) {
    if (fabsf(points(g)[k].height - h_lin(k)) < 0.0009765625f) {
      remove_point(g, k);
      types(g)[k - 1] = 0;
    }
  }
  // The second pass allows a larger error, but only between two curves, so the straight segments
  // just found keep their end points.
  for (int32_t k = g->points.count - 2; k >= 1; k--) {
    if (types(g)[k - 1] == 1 && types(g)[k] == 1 && fabsf(points(g)[k].height - h_lin(k)) < 0.0625f) remove_point(g, k);
  }
  editor.selected_point = -1;
}

// ---------------------------------------------------------------------------
// The "edinfo" file

int editor_save_edinfo(void) {
  char name[1100];
  if (!track.folder || !trk_file_name(name, sizeof name, track.folder, "edinfo")) {
    con_print("Can't open 'edinfo'\n");
    return 0;
  }
  std::string text;
  char line[256];
  for (int32_t i = 0; i < editor.gradients.count; i++) {
    EditorGradient* g = (EditorGradient*)editor.gradients.data + i;
    snprintf(line, sizeof line, "add_gradient %f %f %f %f\n", g->start_x, g->start_z, g->end_x, g->end_z);
    text += line;
    // Points carry no gradient number; they belong to the add_gradient line above them, so this
    // order must be kept.
    for (int32_t k = 0; k < g->points.count; k++) {
      snprintf(line, sizeof line, "add_point %d %f %f\n", types(g)[k], points(g)[k].distance, points(g)[k].height);
      text += line;
    }
  }
  // The old file is kept as a backup; a failure is reported by the save.
  return trk_file_write(name, text.data(), (int32_t)text.size());
}

namespace {

// The rest of the line after the word and its white space, or null when
// the line's first word is not exactly word.
const char* after_word(const char* line, const char* word) {
  while (*line && isspace((unsigned char)*line)) line++;
  const size_t n = strlen(word);
  if (strncmp(line, word, n) != 0) return nullptr;
  // The word must end here, so that a longer word with the same beginning is not accepted.
  if (line[n] && !isspace((unsigned char)line[n])) return nullptr;
  line += n;
  while (*line && isspace((unsigned char)*line)) line++;
  return line;
}

// Positions, distances and heights of a gradient lie within one terrain
// size of the map on every side; anything else is damage, and the drawing
// and Set From Terrain would walk it in feet.
bool in_bounds(const float* v, int n) {
  const float limit = 2.0f * editor.terrain->world_size;
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i]) || fabsf(v[i]) > limit) return false;
  return true;
}

}  // namespace

// Appends to the gradients already in the list and leaves the last one read selected. The editor's
// terrain must be set beforehand, since the bounds depend on its size.
void editor_read_edinfo(void) {
  char name[1100];
  if (!track.folder || !trk_file_name(name, sizeof name, track.folder, "edinfo")) return;
  VfsFile* f = vfs_open(name, "rb");
  if (!f) return;
  char line[1000];
  int32_t refused = 0;
  bool skipping = false;  // the points of a refused gradient go with it
  while (vfs_gets(f, line, sizeof line)) {
    const char* rest;
    if ((rest = after_word(line, "add_gradient"))) {
      float v[4];
      if (sscanf(rest, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4) continue;
      skipping = !in_bounds(v, 4);
      if (skipping) {
        refused++;
        continue;
      }
      editor_new_gradient();
      EditorGradient* g = selected();
      // A new gradient comes with two default points, which would otherwise stand in front of
      // those from the file.
      clear_points(g);
      g->start_x = v[0];
      g->start_z = v[1];
      g->end_x = v[2];
      g->end_z = v[3];
    } else if ((rest = after_word(line, "add_point"))) {
      int type;
      float d, h;
      if (sscanf(rest, "%d %f %f", &type, &d, &h) != 3 || skipping) continue;
      const float v[2] = {d, h};
      if (!in_bounds(v, 2)) {
        refused++;
        continue;
      }
      EditorGradient* g = selected();
      // Anything other than 1 is stored as 0, so the type array holds only the two known kinds.
      if (g) append_point(g, d, h, type == 1 ? 1 : 0);
    }
  }
  vfs_close(f);
  if (refused) {
    con_printf("Ignored %d out-of-range line%s in 'edinfo'", refused, refused == 1 ? "" : "s");
  }
}
