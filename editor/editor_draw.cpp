// The editor's map view: the terrain from straight above, the statues, the
// current mode's overlay and the side panel.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "core/font.h"
#include "core/mdl.h"
#include "core/shader.h"
#include "core/tex.h"
#include "editor/editor.h"
#include "shell/shell.h"
#include "view/view.h"

namespace {

// Draws a frame of the editor in OpenGL immediate mode: ground and statues from above, then the
// current mode's overlay, then the side panel. editor_draw sets the matrices and depth rules that
// the helpers rely on. Overlays are drawn in map coordinates at y = 0, with +x to the right and +z
// down the screen, and their angles start at +z and turn towards +x, so sine goes with x and
// cosine with z. Overlays run with a depth test that passes everything, so later drawing wins and
// each outline must come before its inner colour.
const float PI = 3.14159265358979f;
const float BLACK[3] = {0, 0, 0}, GREY[3] = {0.5f, 0.5f, 0.5f}, WHITE[3] = {1, 1, 1};
const float LABEL_TEXT[4] = {0.9f, 0.9f, 0.9f, 1};
const float LABEL_BOX[4] = {0, 0, 0, 0.25f};

// The zoom slider is logarithmic: 0 fits the terrain's full size into the window height, and each
// further 1 halves what is shown, so a value of 3 magnifies 8 times.
float zoom_factor(void) { return (float)pow(2.0, editor_zoom.value); }

// The ring unit: 1 % of the shown height, at least a foot.
float ring_unit(void) {
  // Dividing by the zoom keeps marks the same size on screen. A terrain of 4000 at factor 4 shows
  // 1000, which gives a unit of 10. Once the unit would drop below 1 it stays there, and marks
  // then grow on screen as the view closes in.
  float m = editor.terrain->world_size * 0.01f / zoom_factor();
  return m > 1 ? m : 1;
}

void colour(const float* c, float a = 1) { glColor4f(c[0], c[1], c[2], a); }

// A ring twice: wide in the outline colour, narrow in the inner one.
void point_ring(float x, float z, const float* outline, const float* inner, float alpha = 1) {
  // Both rings share the centre line at half a unit. In ring units the wide one covers 0.3125 to
  // 0.6875 and the narrow one 0.375 to 0.625, which leaves a rim of 0.0625 on either side in the
  // outline colour.
  const float m = ring_unit();
  colour(outline, alpha);
  editor_draw_ring(x, z, 0.5f * m, 0.375f * m);
  colour(inner, alpha);
  editor_draw_ring(x, z, 0.5f * m, 0.25f * m);
}

// Unlike editor_draw_ring this is a line of constant pixel width, so it suits real map radii such
// as the brush. GL_LINE_LOOP joins the last of the 64 points to the first.
void circle_loop(float x, float z, float r) {
  glBegin(GL_LINE_LOOP);
  for (int i = 0; i < 64; i++) {
    float a = (float)i * 2 * PI / 64;
    glVertex3f(x + r * sinf(a), 0, z + r * cosf(a));
  }
  glEnd();
}

void arc_points(float x, float z, float r, float from, float to) {
  // The step may not land on the end angle, so the end point is emitted on its own after the loop.
  // Without it the arc could stop short and the capsule's straight side would start from the wrong
  // place.
  for (float a = from; a < to; a += PI / 32) glVertex3f(x + r * sinf(a), 0, z + r * cosf(a));
  glVertex3f(x + r * sinf(to), 0, z + r * cosf(to));
}

void capsule_loop(float cx, float cz, float r) {
  const EditorState& e = editor;
  // The heading from the cursor to the anchor. Each end gets the half circle that faces away from
  // the other, and the line loop supplies the two straight sides between them. With the cursor
  // exactly on the anchor the heading is 0 and the two halves form a full circle.
  const float a = atan2f(e.anchor_x - cx, e.anchor_z - cz);
  glBegin(GL_LINE_LOOP);
  arc_points(cx, cz, r, a + PI / 2, a + 3 * PI / 2);
  arc_points(e.anchor_x, e.anchor_z, r, a - PI / 2, a + PI / 2);
  glEnd();
}

void draw_snap_square(float cx, float cz) {
  const Terrain* t = editor.terrain;
  const float P = (float)pow(2.0, editor_strength.value);
  // The side is the smallest doubling of the terrain spacing that reaches 2 to the power of the
  // strength slider. With a spacing of 1 and a strength of 3.5 the target is about 11.3, so the
  // side becomes 16. The loop needs a spacing above zero to end.
  float c = t->spacing;
  while (c < P) c *= 2;
  // Rounding down puts the square on a fixed grid, with the cursor inside it, for negative
  // positions too. With a side of 16, a cursor at x = 37 gives a corner at 32, and one at -3 gives
  // -16.
  const float x = c * floorf(cx / c), z = c * floorf(cz / c);
  glDisable(GL_TEXTURE_2D);
  colour(WHITE);
  glBegin(GL_LINE_LOOP);
  glVertex3f(x, 0, z);
  glVertex3f(x, 0, z + c);
  glVertex3f(x + c, 0, z + c);
  glVertex3f(x + c, 0, z);
  glEnd();
}

// Each gate is a half disc opened in its direction, with one ring at its position and another at
// the far end of its length. Numbers are drawn in a second pass so that no gate's lines cover the
// number of another.
void draw_gates(void) {
  const RaceLayout& L = track.layout;
  if (!L.checkpoints) return;
  glDisable(GL_TEXTURE_2D);
  for (int32_t i = 0; i < L.checkpoint_count; i++) {
    const TimingGate& g = L.checkpoints[i];
    const bool sel = i == editor.selected_gate;
    const float px = g.position[0], pz = g.position[2];
    const float a = atan2f(g.direction[0], g.direction[2]);
    colour(sel ? WHITE : BLACK);
    glBegin(GL_LINE_LOOP);
    // The small tolerance keeps the last point of the half circle, which the rounding of 32 added
    // steps could otherwise push just past the limit.
    for (float t = a - PI / 2; t <= a + PI / 2 + 1e-4f; t += PI / 32)
      glVertex3f(px + g.length * sinf(t), 0, pz + g.length * cosf(t));
    glVertex3f(px, 0, pz);
    glEnd();
    float dl = hypotf(g.direction[0], g.direction[2]);
    // A direction of zero length cannot be normalised, so the second ring then stays on the first
    // instead of going to a non-finite position.
    float ex = px, ez = pz;
    if (dl > 0) {
      ex += g.direction[0] / dl * g.length;
      ez += g.direction[2] / dl * g.length;
    }
    point_ring(px, pz, sel ? BLACK : GREY, sel ? WHITE : BLACK);
    point_ring(ex, ez, sel ? BLACK : GREY, sel ? WHITE : BLACK);
  }
  for (int32_t i = 0; i < L.checkpoint_count; i++) {
    const TimingGate& g = L.checkpoints[i];
    char text[16];
    snprintf(text, sizeof text, "%d", i);
    glPushMatrix();
    glTranslatef(g.position[0], 0, g.position[2]);
    // Text is laid out in x and y; this turn sends its up direction to -z, which is up on the map.
    // The scale of 25 is in map units, so the numbers grow with the zoom while the rings do not.
    glRotatef(-90, 1, 0, 0);
    glScalef(25, 25, 25);
    font_draw(text);
    glPopMatrix();
  }
  // Texturing and blending are switched off again after the text, so the state the next drawing
  // finds does not depend on font_draw.
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

// The circle shows the true width on the ground: a size of 20 with a width factor of 0.5 is 10
// wide, so the radius is 5. The small ring marks the centre and keeps its screen size.
void billboard_ring(const Billboard& b, const float* c, const float* outline) {
  colour(c);
  circle_loop(b.x, b.z, b.size * b.width_factor * 0.5f);
  point_ring(b.x, b.z, outline, c);
}

void draw_billboards(void) {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  const Billboard* b = (const Billboard*)track.billboards.data;
  // Billboards below first_editable_billboard get no ring here.
  for (int32_t i = track.first_editable_billboard; i < track.billboards.count; i++) billboard_ring(b[i], BLACK, GREY);
  const int32_t s = editor.selected_billboard;
  // The selected one is drawn a second time, after the others, so its white ring is not buried
  // where billboards crowd together.
  if (s >= 0 && s < track.billboards.count) billboard_ring(b[s], WHITE, BLACK);
}

void draw_statue_arrows(void) {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  const Statue* st = (const Statue*)track.statues.data;
  const float m = ring_unit();
  for (int32_t i = 0; i < track.statues.count; i++) {
    const bool sel = i == editor.selected_statue;
    glPushMatrix();
    glTranslatef(st[i].x, 0, st[i].z);
    // glRotatef wants degrees while the stored angle is in radians. An unturned arrow points to
    // -z, up the screen.
    glRotatef(st[i].angle * 180 / PI, 0, 1, 0);
    // The arrow's sizes below are in ring units, so this scale keeps it at 4 % of the shown
    // height, however large the statue is.
    glScalef(m, m, m);
    colour(sel ? BLACK : GREY);
    editor_draw_arrow(0.5f, 4, 0.375f);
    colour(sel ? WHITE : BLACK);
    editor_draw_arrow(0.5f, 4, 0.25f);
    glPopMatrix();
  }
}

void draw_statue_outlines(void) {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  const Statue* st = (const Statue*)track.statues.data;
  for (int32_t i = 0; i < track.statues.count; i++) {
    // A statue without a model has no wireframe to draw, though it still gets its arrow in statue
    // mode.
    if (!st[i].model) continue;
    const float* r = st[i].rotation;
    // Column-major for GL from the row-major orientation.
    const float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
    glPushMatrix();
    glBindTexture(GL_TEXTURE_2D, (GLuint)st[i].texture);
    glTranslatef(st[i].x, st[i].y, st[i].z);
    glMultMatrixf(m);
    colour(BLACK);
    mdl_draw_wireframe(st[i].model);
    glPopMatrix();
  }
}

// Draws every gradient, as the painting modes need them for reference, with a line, a cross and a
// ring at the start and a ring alone at the end. The cross is what tells the two ends apart.
void draw_gradients(void) {
  const EditorState& e = editor;
  const float m = ring_unit();
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (int32_t i = 0; i < e.gradients.count; i++) {
    const EditorGradient& g = ((const EditorGradient*)e.gradients.data)[i];
    const bool sel = i == e.selected_gradient;
    // Only the selected gradient is opaque, and only while gradients are being placed; otherwise
    // they stay at a quarter so the ground shows through.
    const float o = sel && e.mode == EDITOR_GRADIENT_PLACEMENT ? 1 : 0.25f;
    colour(WHITE, o);
    glBegin(GL_LINES);
    glVertex3f(g.start_x, 0, g.start_z);
    glVertex3f(g.end_x, 0, g.end_z);
    glVertex3f(g.start_x - 2 * m, 0, g.start_z);
    glVertex3f(g.start_x + 2 * m, 0, g.start_z);
    glVertex3f(g.start_x, 0, g.start_z - 2 * m);
    glVertex3f(g.start_x, 0, g.start_z + 2 * m);
    glEnd();
    point_ring(g.start_x, g.start_z, BLACK, WHITE, o);
    point_ring(g.end_x, g.end_z, BLACK, WHITE, o);
    if (sel) {
      colour(WHITE, 0.25f);
      // While a profile point is selected in edit mode, the circle marks that point's distance on
      // the map. In the other cases it passes through the end point and shows the reach of a
      // radial gradient. A selected index past the last point draws no circle.
      if (e.mode == EDITOR_GRADIENT_EDIT && e.selected_point >= 0) {
        if (e.selected_point < g.points.count)
          circle_loop(g.start_x, g.start_z, ((const GradientPoint*)g.points.data)[e.selected_point].distance);
      } else {
        circle_loop(g.start_x, g.start_z, hypotf(g.end_x - g.start_x, g.end_z - g.start_z));
      }
    }
  }
  glDisable(GL_BLEND);
}

// The indices i from 0 while i * step <= span whose x = from + i * step lies
// in lo..hi widened by one step (a line or sample out of the window draws
// nothing there); counted in integers, as a float stepped by 2.5 or 0.25
// stops advancing once it is large. Empty for a negative or non-finite span.
void visible_steps(float from, float span, float step, float lo, float hi, int64_t* first, int64_t* end) {
  *first = *end = 0;
  if (!(span >= 0) || !std::isfinite(span) || !std::isfinite(from)) return;
  const double last = floor((double)span / step);
  const double a = std::fmax(floor(((double)lo - from) / step) - 1, 0.0);
  const double b = std::fmin(ceil(((double)hi - from) / step) + 1, last);
  // A span wholly outside the window leaves the empty range set at the top, so callers can loop
  // without a test.
  if (b < a) return;
  *first = (int64_t)a;
  *end = (int64_t)b + 1;
}

// The selected gradient's profile as a graph from its start: distance
// along +x, height up the screen.
void draw_profile_graph(void) {
  // editor_profile_curve looks up the selected gradient itself, so this graph can only be drawn
  // for the selected one; another gradient's indices would be applied to the wrong points.
  const EditorState& e = editor;
  if (e.selected_gradient < 0 || e.selected_gradient >= e.gradients.count) return;
  const EditorGradient& g = ((const EditorGradient*)e.gradients.data)[e.selected_gradient];
  const int32_t n = g.points.count;
  if (n == 0) return;
  const GradientPoint* p = (const GradientPoint*)g.points.data;
  const uint8_t* types = (const uint8_t*)g.segment_types.data;
  const float d0 = p[0].distance, dN = p[n - 1].distance;
  glPushMatrix();
  glTranslatef(g.start_x, 0, g.start_z);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  colour(WHITE, 0.25f);
  glBegin(GL_QUADS);
  glVertex3f(d0, 0, 0);
  glVertex3f(dN, 0, 0);
  glVertex3f(dN, 0, -100);
  glVertex3f(d0, 0, -100);
  glEnd();
  // The window's map x range, in the graph's frame.
  float lo, hi, z;
  // Only the x range is needed, because the vertical extent of the grid is fixed at 100. Taking
  // off the gradient's start brings the range into the translated frame, where x equals distance
  // along the profile.
  editor_screen_to_map(0, 0, &lo, &z);
  editor_screen_to_map((float)window_width, 0, &hi, &z);
  lo -= g.start_x;
  hi -= g.start_x;
  const float steps[2] = {10, 2.5f}, alphas[2] = {0.25f, 0.0625f};
  // The coarse grid goes first, then the fine one at a quarter of its strength. Each fourth fine
  // line falls on a coarse one and darkens it a little more.
  for (int k = 0; k < 2; k++) {
    colour(BLACK, alphas[k]);
    glBegin(GL_LINES);
    for (int32_t i = 0; (float)i * steps[k] <= 100; i++) {
      glVertex3f(d0, 0, -(float)i * steps[k]);
      glVertex3f(dN, 0, -(float)i * steps[k]);
    }
    int64_t first, end;
    visible_steps(d0, dN - d0, steps[k], lo, hi, &first, &end);
    for (int64_t i = first; i < end; i++) {
      const float s = (float)i * steps[k];
      glVertex3f(d0 + s, 0, 0);
      glVertex3f(d0 + s, 0, -100);
    }
    glEnd();
  }
  glDisable(GL_BLEND);
  colour(BLACK);
  glBegin(GL_LINE_LOOP);
  // The loop starts on the base line below the first point and ends below the last, so closing it
  // draws the base line and outlines the area under the profile.
  glVertex3f(d0, 0, 0);
  for (int32_t b = 0; b < n; b++) {
    // A type belongs to the segment that starts at its point. The last point starts none, so it is
    // drawn as a plain vertex whatever its type.
    if (types[b] == 1 && b < n - 1) {
      const float span = p[b + 1].distance - p[b].distance;
      int64_t first, end;
      visible_steps(p[b].distance, span, 0.25f, lo, hi, &first, &end);
      for (int64_t i = first; i < end; i++) {
        const float t = p[b].distance + (float)i * 0.25f;
        // The next point adds its own vertex, so sampling stops before it. This also ends a
        // segment of zero length before the division by its span below.
        if (!(t < p[b + 1].distance)) break;
        glVertex3f(t, 0, -editor_profile_curve(b, (t - p[b].distance) / span));
      }
    } else {
      glVertex3f(p[b].distance, 0, -p[b].height);
    }
  }
  glVertex3f(dN, 0, 0);
  glEnd();
  // The rings sit at start plus distance and start minus height, the same places
  // editor_edit_gradient_points tests against the mouse; change the two together.
  for (int32_t b = 0; b < n; b++) {
    const bool sel = b == e.selected_point;
    point_ring(p[b].distance, -p[b].height, sel ? BLACK : GREY, sel ? WHITE : BLACK);
  }
  glPopMatrix();
}

void draw_decal_arrows(void) {
  Terrain* t = editor.terrain;
  if (!t->decals.data) return;
  float wx, wz;
  editor_screen_to_map((float)mouse_x, (float)mouse_y, &wx, &wz);
  // The index is asked for a square of 200 by 200 around the cursor, and the distance test below
  // trims that to a circle. A decal 80 away on both axes is in the square but about 113 away, so
  // it is skipped.
  const GrowArray* list = decal_index_query(t, wx - 100, wz - 100, wx + 100, wz + 100);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  const Decal* decals = (const Decal*)t->decals.data;
  const int32_t sel = editor.selected_decal;
  const bool has_sel = sel >= 0 && sel < t->decals.count;
  const bool hide = editor_hide_different.index == 1;
  const float m = ring_unit();
  for (int32_t k = 0; k < list->count; k++) {
    const int32_t i = ((const int32_t*)list->data)[k];
    const Decal& d = decals[i];
    if (hypotf(d.x - wx, d.z - wz) > 100) continue;
    // With the filter on, a decal must share both texture and pixels with the selected one. With
    // nothing selected there is nothing to match, so no arrows appear.
    if (hide && (!has_sel || d.texture != decals[sel].texture || d.pixels != decals[sel].pixels)) continue;
    bool in_selection = false;
    for (int32_t j = 0; j < editor.decal_selection.count; j++)
      if (((const int32_t*)editor.decal_selection.data)[j] == i) in_selection = true;
    const float* outline = GREY;
    const float* inner = BLACK;
    // The single selected decal takes precedence over membership of the selection: white on black
    // for it, grey on black for the rest of the selection, black on grey for others.
    if (i == sel) {
      outline = BLACK;
      inner = WHITE;
    } else if (in_selection) {
      outline = BLACK;
      inner = GREY;
    }
    glPushMatrix();
    glTranslatef(d.x, 0, d.z);
    glRotatef(d.angle * 180 / PI, 0, 1, 0);
    glScalef(m, m, m);
    colour(outline);
    editor_draw_arrow(0.5f, 4, 0.375f);
    colour(inner);
    editor_draw_arrow(0.5f, 4, 0.25f);
    glPopMatrix();
  }
}

void draw_tile_preview(int32_t texture) {
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  // Decal mode shows the tile's own colours instead of multiplying them by the current colour. The
  // mode is texture environment state that outlives this function, so modulation is put back
  // before returning.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  // Texture row 0 goes to the top edge, so v runs against y.
  glTexCoord2f(0, 0);
  glVertex2f(0, 1);
  glTexCoord2f(0, 1);
  glVertex2f(0, 0);
  glTexCoord2f(1, 1);
  glVertex2f(1, 0);
  glTexCoord2f(1, 0);
  glVertex2f(1, 1);
  glEnd();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_TEXTURE_2D);
}

// The side panel's drawing state: pen and pixels per unit.
struct Panel {
  UiPen pen;
  UiScale scale;
};

// Rows are 1.5 units apart, and each panel helper steps down before it draws. The order of calls
// in draw_panel is therefore the layout from top to bottom.
void row_down(Panel* p, float by = 1.5f) { ui_pen_move(&p->pen, 0, -by); }

void panel_button(Panel* p, UiButton* b, int32_t index, bool current = false) {
  row_down(p);
  ui_draw_button(b, current || editor_hovered_widget == index, &p->pen, &p->scale, 20, 0.5f);
}

void panel_slider(Panel* p, UiSlider* s, int32_t index) {
  row_down(p);
  ui_draw_slider(s, editor_hovered_widget == index, &p->pen, &p->scale, 20, 0.5f, 0.5f);
}

void panel_choice(Panel* p, UiChoice* c, int32_t index) {
  row_down(p);
  ui_draw_choice(c, editor_hovered_widget == index, &p->pen, &p->scale, 20, 0.5f, 0.5f);
}

void panel_label(Panel* p, const char* text) {
  row_down(p);
  ui_draw_label(text, LABEL_TEXT, LABEL_BOX, 20, 0);
}

void draw_panel(float h, float cx, float cz) {
  const EditorState& e = editor;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(-view_extent_x, view_extent_y, -1);
  // The panel works in units of 1/64 of the window height, with the origin at the top left and y
  // going up, so rows have negative y. At 960 pixels high a unit is 15 pixels, and the negative y
  // scale in the pen's setup turns rows into pixels counted downwards.
  const float a = 2 * h / 64;
  glScalef(a, a, a);
  Panel p = {{0, 0}, {(float)window_height / 64, -(float)window_height / 64}};
  editor_dummy.rect = {0, 0, (int32_t)(20.0f * (float)window_height / 64), window_height};
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBegin(GL_QUADS);
  glColor4f(0, 0, 0, 0.5f);
  glVertex2f(0, 0);
  glVertex2f(21, 0);
  glVertex2f(21, -64);
  glVertex2f(0, -64);
  // The second quad is a quarter unit wide and fades out the panel's right edge. Its first corner
  // takes the half opaque black still current from the quad before, so the colour calls must stay
  // between these vertices.
  glVertex2f(21, 0);
  glColor4f(0, 0, 0, 0);
  glVertex2f(21.25f, 0);
  glVertex2f(21.25f, -64);
  glColor4f(0, 0, 0, 0.5f);
  glVertex2f(21, -64);
  glEnd();
  glDisable(GL_BLEND);
  ui_pen_move(&p.pen, 0.5f, 0);
  // The loop index serves as both mode and widget number, so the mode buttons must keep the first
  // widget numbers, in the order of the modes.
  for (int32_t i = 0; i < EDITOR_MODE_COUNT; i++) panel_button(&p, &editor_mode_buttons[i], i, i == e.mode);
  panel_choice(&p, &editor_submode, EDITOR_W_SUBMODE);
  panel_button(&p, &editor_save_button, EDITOR_W_SAVE);
  panel_slider(&p, &editor_zoom, EDITOR_W_ZOOM);
  panel_slider(&p, &editor_strength, EDITOR_W_STRENGTH);
  panel_slider(&p, &editor_focus, EDITOR_W_FOCUS);
  panel_slider(&p, &editor_radius, EDITOR_W_RADIUS);
  char text[160];
  const float R = editor_brush_radius();
  snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", R, (float)editor_focus.value * R);
  panel_label(&p, text);
  snprintf(text, sizeof text, "Actual Strength: %.3f", pow(2.0, editor_strength.value));
  panel_label(&p, text);
  // Widgets of the other modes cannot be hit.
  for (int32_t i = EDITOR_W_BILLBOARD_SPACING; i < EDITOR_W_DUMMY; i++) ui_hide_rect(editor_widget_rect(i));
  // The mode's own widgets are drawn after the hiding above; the other way round, their rectangles
  // would be hidden as well.
  switch (e.mode) {
    case EDITOR_BILLBOARDS: {
      panel_slider(&p, &editor_billboard_spacing, EDITOR_W_BILLBOARD_SPACING);
      panel_slider(&p, &editor_billboard_height, EDITOR_W_HEIGHT);
      const char* name = nullptr;
      const int32_t s = e.selected_billboard;
      if (s >= 0 && s < track.billboards.count) {
        const Billboard* b = (const Billboard*)track.billboards.data + s;
        name = b->texture ? tex_get_name(b->texture) : nullptr;
      }
      panel_label(&p, name ? name : "[none]");
      break;
    }
    case EDITOR_GRADIENT_PLACEMENT:
      panel_button(&p, &editor_new_gradient_button, EDITOR_W_NEW_GRADIENT);
      panel_button(&p, &editor_copy_gradient_button, EDITOR_W_COPY_GRADIENT);
      if (e.selected_gradient >= 0 && e.selected_gradient < e.gradients.count) {
        const EditorGradient& g = ((const EditorGradient*)e.gradients.data)[e.selected_gradient];
        snprintf(text, sizeof text, "Length: %.2f", hypotf(g.end_x - g.start_x, g.end_z - g.start_z));
        panel_label(&p, text);
      }
      break;
    case EDITOR_GRADIENT_EDIT:
      panel_choice(&p, &editor_segment_type, EDITOR_W_SEGMENT_TYPE);
      panel_slider(&p, &editor_granularity, EDITOR_W_GRANULARITY);
      row_down(&p, 1.5f);
      panel_button(&p, &editor_set_from_terrain_button, EDITOR_W_SET_FROM_TERRAIN);
      panel_button(&p, &editor_flatten_button, EDITOR_W_FLATTEN);
      if (e.selected_gradient >= 0 && e.selected_gradient < e.gradients.count) {
        const EditorGradient& g = ((const EditorGradient*)e.gradients.data)[e.selected_gradient];
        const int32_t sp = e.selected_point;
        if (sp >= 0 && sp < g.points.count) {
          // For a curve this is the tangent at the point. For a straight segment, asking at the
          // next point yields the slope of the segment that leaves this one. At the last point
          // both give the slope of the final segment.
          const bool curve = ((const uint8_t*)g.segment_types.data)[sp] == 1;
          snprintf(text, sizeof text, "Slope: %.3f", editor_profile_slope(curve ? sp : sp + 1));
          panel_label(&p, text);
          snprintf(text, sizeof text, "Height: %.2f", ((const GradientPoint*)g.points.data)[sp].height);
          panel_label(&p, text);
        }
      }
      break;
    case EDITOR_TIMING_GATE: {
      const RaceLayout& L = track.layout;
      int32_t plain = 0, no_section = 0;
      // Layout entries hold a gate index, or that index plus LAYOUT_NO_SECTION. One gate can occur
      // in both forms across the laps, which is the mixed case. Without entries the count is 0 and
      // the gate reads as not referenced.
      const int32_t n = L.entries ? L.first_lap_count + L.normal_lap_count : 0;
      for (int32_t i = 0; i < n; i++) {
        if (L.entries[i] == e.selected_gate) plain++;
        if (L.entries[i] == e.selected_gate + LAYOUT_NO_SECTION) no_section++;
      }
      const char* label = plain > 0 && no_section > 0 ? "Switch Point: Mixed"
                          : no_section > 0            ? "Switch Point: No"
                          : plain > 0                 ? "Switch Point: Yes"
                                                      : "Gate not referenced";
      panel_label(&p, label);
      panel_button(&p, &editor_set_switch_button, EDITOR_W_SET_SWITCH);
      panel_button(&p, &editor_clear_switch_button, EDITOR_W_CLEAR_SWITCH);
      break;
    }
    case EDITOR_TILEMAP_EDIT: {
      panel_slider(&p, &editor_tile, EDITOR_W_TILE);
      // The preview reaches 4 units upwards from the pen, so the pen drops by 4.5 to leave half a
      // unit below the slider. The sideways half unit is taken back afterwards to keep later rows
      // aligned.
      ui_pen_move(&p.pen, 0.5f, -4.5f);
      int32_t tile = (int32_t)editor_tile.value;
      // The slider value indexes tile_textures directly, so it is held within 0 to 255.
      tile = tile < 0 ? 0 : tile > 255 ? 255 : tile;
      glPushMatrix();
      glScalef(4, 4, 4);
      draw_tile_preview(e.terrain->tile_textures[tile]);
      glPopMatrix();
      ui_pen_move(&p.pen, -0.5f, 0);
      break;
    }
    case EDITOR_DECALS:
      panel_slider(&p, &editor_decal_spacing, EDITOR_W_DECAL_SPACING);
      panel_choice(&p, &editor_orientation, EDITOR_W_ORIENTATION);
      panel_choice(&p, &editor_hide_different, EDITOR_W_HIDE_DIFFERENT);
      panel_choice(&p, &editor_level, EDITOR_W_LEVEL);
      break;
    default: break;
  }
  snprintf(text, sizeof text, "%.2f %.2f %.2f", cx, editor_height_at(cx, cz), cz);
  panel_label(&p, text);
  panel_label(&p, e.status ? e.status : "");
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

}  // namespace

void editor_draw_ring(float x, float z, float radius, float width) {
  const float r0 = radius - width / 2, r1 = radius + width / 2;
  glBegin(GL_QUAD_STRIP);
  // The first pair of vertices is repeated at i = 64, because a quad strip does not close by
  // itself.
  for (int i = 0; i <= 64; i++) {
    float a = (float)i * 2 * PI / 64;
    glVertex3f(x + r0 * sinf(a), 0, z + r0 * cosf(a));
    glVertex3f(x + r1 * sinf(a), 0, z + r1 * cosf(a));
  }
  glEnd();
}

// The arrow runs from a ring at the origin to a ring at -length on z, and its shaft stops at the
// centre lines of both. With r = 0.5 and a length of 4 the shaft spans z = -0.5 to -3.5, and the
// barbs go back to x = -1 and 1 at z = -2.5.
void editor_draw_arrow(float r, float length, float width) {
  editor_draw_ring(0, 0, r, width);
  editor_draw_ring(0, -length, r, width);
  const float w = width / 2;
  // The barbs run at 45 degrees, so their upright cut must be width times the square root of 2 for
  // them to look as thick as the shaft. h is half of that cut.
  const float h = width * 1.414214f * 0.5f;
  glBegin(GL_QUADS);
  glVertex3f(-w, 0, -r);
  glVertex3f(w, 0, -r);
  glVertex3f(w, 0, r - length);
  glVertex3f(-w, 0, r - length);
  glVertex3f(0, 0, r - length + h);
  glVertex3f(0, 0, r - length - h);
  glVertex3f(-0.25f * length - h, 0, r - 0.75f * length);
  glVertex3f(-0.25f * length, 0, r - 0.75f * length + h);
  glVertex3f(0, 0, r - length - h);
  glVertex3f(0, 0, r - length + h);
  glVertex3f(0.25f * length, 0, r - 0.75f * length + h);
  glVertex3f(0.25f * length + h, 0, r - 0.75f * length);
  glEnd();
}

void editor_draw_brush_outline(float cx, float cz) {
  glDisable(GL_TEXTURE_2D);
  colour(WHITE);
  // The radius slider is in window pixels, so the brush keeps its screen size while zooming. A
  // value of 50 in a window 1000 high, on a terrain of 4000 at factor 2, comes to 100 map units.
  const float R = (float)editor_radius.value * editor.terrain->world_size / ((float)window_height * zoom_factor());
  const float F = (float)editor_focus.value * R;
  // A negative anchor_x means that no anchor is set, so the brush is a circle; otherwise it is a
  // capsule from the cursor to the anchor. A focus of 0 would shrink the inner outline to nothing,
  // so it is left out.
  if (editor.anchor_x < 0) {
    if (editor_focus.value > 0) circle_loop(cx, cz, F);
    circle_loop(cx, cz, R);
  } else {
    if (editor_focus.value > 0) capsule_loop(cx, cz, F);
    capsule_loop(cx, cz, R);
  }
}

void editor_draw(void) {
  const EditorState& e = editor;
  Terrain* t = e.terrain;
  if (!t || !t->heights) return;
  float cx, cz;
  editor_screen_to_map((float)mouse_x, (float)mouse_y, &cx, &cz);
  // The terrain's camera is put under the cursor before the texture updates, which receive nothing
  // but the terrain.
  t->camera_position[0] = cx;
  t->camera_position[1] = 0;
  t->camera_position[2] = cz;
  t->camera_direction[0] = t->camera_direction[1] = t->camera_direction[2] = 0;
  for (int i = 0; i < 8; i++) ground_update_textures(t);

  const float w = view_extent_x, h = view_extent_y;
  glViewport(0, 0, window_width, window_height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-w, w, -h, h, -1000, 1000);
  if (shaders_enabled) {
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_envmat(identity);
  }
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_DEPTH_TEST);
  // Depth is written only while the test is enabled, so it stays on but passes everything. The
  // ground then fills the depth buffer that the statues are compared with later.
  glDepthFunc(GL_ALWAYS);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  // Looking straight down: map +z turns to screen down and height turns towards the viewer.
  glRotatef(90, 1, 0, 0);
  glTranslatef(0, -1, 0);
  // At factor 1 the terrain's size fills the view height of 2 * h. With h = 1, a terrain of 2000
  // and factor 4, k is 0.004 and the window shows 500. The translation that follows puts view_x
  // and view_z in the middle.
  const float k = zoom_factor() * 2 * h / t->world_size;
  glScalef(k, k, k);
  glTranslatef(-e.view_x, 0, -e.view_z);

  // The detail level is a global, so it is saved and put back around the one terrain draw that may
  // override it.
  const int32_t detail = ground_detail_level;
  if (e.mode != EDITOR_DECALS) ground_detail_level = 6;
  terrain_draw(t);
  ground_detail_level = detail;

  const Lighting& l = track.lighting;
  const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
  const float position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
  const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
  const float sun[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
  // OpenGL transforms a light position by the modelview matrix current at this call, so it must
  // come after the map transform. A w of 0 makes it a direction, as for a distant sun.
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
  glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);

  glDepthFunc(GL_LEQUAL);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.75f);
  // Outlines go in before the solid statues. The less-or-equal test lets a statue's faces cover
  // lines at equal depth.
  draw_statue_outlines();
  static const float above[3] = {0, 1000, 0};
  view_draw_statues(above);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  // The overlays lie at y = 0, below any raised ground, so from here on depth must not reject
  // them.
  glDepthFunc(GL_ALWAYS);

  switch (e.mode) {
    case EDITOR_RAISE:
    case EDITOR_LOWER:
    case EDITOR_SMOOTH:
    case EDITOR_SMUDGE:
    case EDITOR_TILEMAP_EDIT: editor_draw_brush_outline(cx, cz); break;
    case EDITOR_SNAP: draw_snap_square(cx, cz); break;
    case EDITOR_GRADIENT_LINEAR_PAINT:
    case EDITOR_GRADIENT_LINEAR_ADD:
    case EDITOR_GRADIENT_RADIAL_PAINT:
    case EDITOR_GRADIENT_RADIAL_ADD:
      draw_gradients();
      editor_draw_brush_outline(cx, cz);
      break;
    case EDITOR_GRADIENT_PLACEMENT: draw_gradients(); break;
    case EDITOR_GRADIENT_EDIT:
      if (e.selected_gradient >= 0) {
        draw_gradients();
        draw_profile_graph();
      }
      break;
    case EDITOR_TIMING_GATE: draw_gates(); break;
    case EDITOR_BILLBOARDS: draw_billboards(); break;
    case EDITOR_STATUES: draw_statue_arrows(); break;
    case EDITOR_DECALS: draw_decal_arrows(); break;
    default: break;
  }
  // The panel replaces the map's modelview matrix, so it has to come after every overlay.
  draw_panel(h, cx, cz);
  glDepthFunc(GL_LESS);
  glDisable(GL_TEXTURE_2D);
}
