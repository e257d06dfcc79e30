// The 2D frames of menus and HUD, the layout pen and widget rectangles.
#include <GL/gl.h>

#include "core/app.h"
#include "core/ui.h"
#include "core/ui_local.h"

// Sets up the GL matrix for menus and the HUD and, for menus, mirrors it in window pixels through
// the pen and scale. ui_rect_at can then place a widget without asking GL, as long as both move
// together through ui_pen_move. Each begin call pushes a matrix that ui_end_frame must pop, and
// reads view extents that must already be set.
float view_extent_x, view_extent_y;

const UiColorPair ui_colors_selected = {{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const UiColorPair ui_colors_row = {{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const UiColorPair ui_colors_button = {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const UiColorPair ui_colors_focused = {{0.9f, 0.9f, 0.9f, 0.8f}, {0.0f, 0.0f, 0.0f, 1.0f}};
const UiColorPair ui_colors_label = {{0.0f, 0.0f, 0.0f, 0.25f}, {0.9f, 0.9f, 0.9f, 1.0f}};

int32_t ui_trunc(float v) {
  // Out-of-range and not-a-number positions stay representable rather than
  // undefined; no window is that large.
  if (!(v == v)) return 0;
  if (v > 1e9f) return 1000000000;
  if (v < -1e9f) return -1000000000;
  return static_cast<int32_t>(v);
}

void ui_begin_menu_frame(float lines, float start_x, float start_y, UiPen* pen, UiScale* scale) {
  glPushMatrix();
  glLoadIdentity();
  const float X = view_extent_x;
  const float Y = view_extent_y;
  const float L = lines;
  float s;
  if (X / Y > 4.0f / 3.0f) {
    // Wider than 4:3: full height, centred across.
    glTranslatef(-Y * 4.0f / 3.0f, Y, -1.0f);
    // The pen also counts the left margin, in line units: X = 2, Y = 1 and 30 lines give (2 - 4/3)
    // * 30 / 2 = 10.
    pen->x = start_x + (X - Y * 4.0f / 3.0f) * L / (2.0f * Y);
    pen->y = start_y;
    scale->x = window_height / L;
    scale->y = -window_height / L;
    s = 2.0f * Y / L;
  } else {
    // Full width, centred up and down.
    glTranslatef(-X, 0.75f * X, -1.0f);
    pen->x = start_x;
    // The area is L * 4/3 units wide here. With X = Y = 1 and 30 lines, the band above it is 0.25
    // * 40 / 2 = 5 units, taken off because y points up.
    pen->y = start_y - (Y - 0.75f * X) * (L * 4.0f / 3.0f) / (2.0f * X);
    scale->x = window_width / (L * 4.0f / 3.0f);
    scale->y = -window_width / (L * 4.0f / 3.0f);
    s = 1.5f * X / L;
  }
  glScalef(s, s, s);
  glTranslatef(start_x, start_y, 0.0f);
}

void ui_begin_hud_frame(float lines) {
  glPushMatrix();
  glLoadIdentity();
  const float X = view_extent_x;
  const float Y = view_extent_y;
  const float a = 2.0f * Y / lines;
  // One line below the top, so text drawn upwards from the origin fills the first line.
  glTranslatef(-X, Y - a, -1.0f);
  glScalef(a, a, a);
}

void ui_end_frame(void) { glPopMatrix(); }

void ui_pen_move(UiPen* pen, float dx, float dy) {
  glTranslatef(dx, dy, 0.0f);
  pen->x += dx;
  pen->y += dy;
}

UiRect ui_rect_at(const UiPen* pen, const UiScale* scale, float width) {
  UiRect r;
  r.left = ui_trunc(pen->x * scale->x);
  // A widget reaches one unit up from the pen, and scale->y is negative: pen y -3 at -20 pixels
  // per unit gives top 40 and bottom 60.
  r.top = ui_trunc((pen->y + 1.0f) * scale->y);
  r.right = ui_trunc((pen->x + width) * scale->x);
  r.bottom = ui_trunc(pen->y * scale->y);
  return r;
}

void ui_hide_rect(UiRect* rect) {
  rect->left = -1;
  rect->top = -1;
  rect->right = -1;
  rect->bottom = -1;
}

void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1) {
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(r, g, b, a);
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, 0.0f);
  glVertex3f(x0, y1, 0.0f);
  glVertex3f(x1, y1, 0.0f);
  glVertex3f(x1, y0, 0.0f);
  glEnd();
  // Blending and texturing are both off on return, so whatever is drawn next must enable what it
  // needs.
  glDisable(GL_BLEND);
}
