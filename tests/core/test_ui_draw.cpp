// Widget frames and drawing under a real GL context: the frames' pen, scale
// and matrices, and drawn widgets read back where their stored rectangles say.
#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "core/font.h"
#include "core/ui.h"
#include "platform/tova.h"
#include "shell/shell.h"
#include "data_folders.h"
#include "test_util.h"
#include "view/view.h"

namespace {

constexpr int kWidth = 800, kHeight = 450;  // wider than 4:3

class UiDraw : public ::testing::Test {
 protected:
  static TovaWindow* window;
  static int drawable_w, drawable_h;

  // The game's own window; its first frame gives the drawable size that the
  // main loop hands the widgets.
  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) return;
    window = tova_open_gl("ui test", kWidth, kHeight, TOVA_NEVER_FULLSCREEN, 0, 16, 0, 0);
    if (!window) return;
    for (int i = 0; i < 160; i++) {
      if (const TovaFrame* frame = tova_begin_frame(window)) {
        drawable_w = frame->width;
        drawable_h = frame->height;
        tova_end_frame(window);
        break;
      }
      tova_sleep(0, 62500);
    }
  }
  static void TearDownTestSuite() {
    tova_close_gl(window);
    window = nullptr;
  }
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ASSERT_NE(window, nullptr) << tova_last_error();
    ASSERT_EQ(drawable_w, kWidth);
    ASSERT_EQ(drawable_h, kHeight);
  }

  // The projection of the world view with a 90 degree field of view, and the
  // globals the frames read.
  static void set_view(int w, int h) {
    const float t = std::tan(45.0f * static_cast<float>(M_PI) / 180.0f);
    if (static_cast<float>(w) / h > 4.0f / 3.0f) {
      view_extent_y = 0.75f * t;
      view_extent_x = view_extent_y * w / h;
    } else {
      view_extent_x = t;
      view_extent_y = view_extent_x * h / w;
    }
    window_width = w;
    window_height = h;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-view_extent_x, view_extent_x, -view_extent_y, view_extent_y, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }

  // Where the point (x, y) of the current GL frame lands, in window pixels
  // from the top-left corner.
  static void project(float x, float y, double* px, double* py) {
    GLfloat mv[16], pr[16];
    GLint vp[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    double eye[4], clip[4];
    for (int i = 0; i < 4; i++) eye[i] = mv[i] * x + mv[4 + i] * y + mv[12 + i];
    for (int i = 0; i < 4; i++) clip[i] = pr[i] * eye[0] + pr[4 + i] * eye[1] + pr[8 + i] * eye[2] + pr[12 + i] * eye[3];
    *px = vp[0] + (clip[0] / clip[3] + 1) / 2 * vp[2];
    *py = vp[3] - (vp[1] + (clip[1] / clip[3] + 1) / 2 * vp[3]);
  }

  std::vector<unsigned char> pixels;
  void read_back() {
    glFinish();
    pixels.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }
  // Red channel at (x, y), y counted down from the top.
  int red(int x, int y) const {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return -1;
    return pixels[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
  }
};

TovaWindow* UiDraw::window;
int UiDraw::drawable_w, UiDraw::drawable_h;

// Coverage of one and two layers of a box colour over black, as 0..255.
int one_layer(const float* c) { return static_cast<int>(std::lround(c[0] * c[3] * 255)); }
int two_layers(const float* c) {
  const float once = c[0] * c[3];
  return static_cast<int>(std::lround((c[0] * c[3] + once * (1 - c[3])) * 255));
}

#define EXPECT_SHADE(value, want) EXPECT_NEAR((value), (want), 3)

}  // namespace

TEST_F(UiDraw, MenuFramePenScaleAndOrigin) {
  struct Case {
    int w, h;
    float lines, x0, y0;
    float pen_x, pen_y, scale;
  } cases[] = {
      // Wider than 4:3: full height; 1600x900 has 200 pixels each side.
      {1600, 900, 32, 0, 0, 64.0f / 9.0f, 0, 28.125f},
      {1600, 900, 32, 3, -2, 3 + 64.0f / 9.0f, -2, 28.125f},
      {800, 450, 42, 1, -1, 1 + 84.0f / 9, -1, 450.0f / 42},
      // 1024 square: the 4:3 area is 1024x768, 128 pixels from the top.
      {1024, 1024, 32, 0, 0, 0, -128.0f / 24, 24},
      {1024, 1024, 32, 2, -5, 2, -5 - 128.0f / 24, 24},
      // Exactly 4:3 and taller than 4:3.
      {800, 600, 32, 0, 0, 0, 0, 18.75f},
      {600, 800, 32, 1, -1, 1, -1 - 175.0f / 14.0625f, 14.0625f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " lines " << c.lines);
    set_view(c.w, c.h);
    GLint depth0, depth1;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth0);
    UiPen pen;
    UiScale scale;
    ui_begin_menu_frame(c.lines, c.x0, c.y0, &pen, &scale);
    EXPECT_NEAR(pen.x, c.pen_x, 1e-4);
    EXPECT_NEAR(pen.y, c.pen_y, 1e-4);
    EXPECT_NEAR(scale.x, c.scale, 1e-4);
    EXPECT_NEAR(scale.y, -c.scale, 1e-4);
    // The GL origin is the pen, and one unit is scale pixels.
    double px, py, qx, qy;
    project(0, 0, &px, &py);
    EXPECT_NEAR(px, pen.x * scale.x, 0.01);
    EXPECT_NEAR(py, pen.y * scale.y, 0.01);
    project(1, -1, &qx, &qy);
    EXPECT_NEAR(qx - px, scale.x, 0.01);
    EXPECT_NEAR(qy - py, -scale.y, 0.01);
    // Moving the pen moves the origin with it.
    ui_pen_move(&pen, 2, -3);
    project(0, 0, &px, &py);
    EXPECT_NEAR(px, pen.x * scale.x, 0.01);
    EXPECT_NEAR(py, pen.y * scale.y, 0.01);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth1);
    EXPECT_EQ(depth1, depth0 + 1);
    ui_end_frame();
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth1);
    EXPECT_EQ(depth1, depth0);
  }
}

TEST_F(UiDraw, HudFrameFillsTheTopLine) {
  set_view(kWidth, kHeight);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ui_begin_hud_frame(25);  // 18 pixels a line
  ui_fill_rect(1, 1, 1, 1, 0, 0, 2, 1);   // the top line's first two units
  ui_fill_rect(1, 1, 1, 1, 4, -1, 5, 0);  // one line lower
  ui_end_frame();
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  read_back();
  EXPECT_EQ(red(1, 1), 255);
  EXPECT_EQ(red(34, 16), 255);
  EXPECT_EQ(red(37, 9), 0);
  EXPECT_EQ(red(20, 20), 0);
  EXPECT_EQ(red(73, 19), 255);
  EXPECT_EQ(red(89, 34), 255);
  EXPECT_EQ(red(73, 16), 0);
  EXPECT_EQ(red(73, 37), 0);
  EXPECT_EQ(red(70, 27), 0);
  EXPECT_EQ(red(92, 27), 0);
}

TEST_F(UiDraw, WidgetsAreWhereTheirRectanglesSay) {
  set_view(kWidth, kHeight);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  UiButton focused = {"Start", {}};
  UiButton plain = {"Options", {}};
  UiSlider slider = {"Volume", 50, 5, 0, 100, {}, 0, 0};
  char text[9] = {};
  UiTextField field = {"Name", 8, text, 0, 1, {}};
  const char* options[] = {"Low", "High"};
  UiChoice choice = {"Detail", options, 2, 1, {}};
  UiButton hidden = {"Gone", {5, 5, 9, 9}};
  ui_hide_rect(&hidden.rect);

  UiPen pen;
  UiScale scale;
  ui_begin_menu_frame(32, 2.3f, -3.4f, &pen, &scale);
  GLfloat before[16], after[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, before);
  ui_draw_button(&focused, 1, &pen, &scale, 10, 0);
  ui_pen_move(&pen, 0.3f, -2.2f);
  glGetFloatv(GL_MODELVIEW_MATRIX, before);
  ui_draw_button(&plain, 0, &pen, &scale, 8.6f, 0.5f);
  glGetFloatv(GL_MODELVIEW_MATRIX, after);
  EXPECT_EQ(memcmp(before, after, sizeof before), 0);  // draws leave the matrix alone
  ui_pen_move(&pen, 0, -2.5f);
  ui_draw_slider(&slider, 0, &pen, &scale, 24, 0, 0.4f);
  ui_pen_move(&pen, 0, -2.5f);
  ui_draw_text_field(&field, 1, &pen, &scale, 16, 0, 0.25f);
  ui_pen_move(&pen, 0, -2.5f);
  glGetFloatv(GL_MODELVIEW_MATRIX, before);
  ui_draw_choice(&choice, 1, &pen, &scale, 12.7f, 0, 0.5f);
  glGetFloatv(GL_MODELVIEW_MATRIX, after);
  EXPECT_EQ(memcmp(before, after, sizeof before), 0);
  ui_end_frame();
  read_back();

  const int focus_in = one_layer(ui_colors_focused.box);
  const int focus_frame = two_layers(ui_colors_focused.box);
  const int plain_in = one_layer(ui_colors_button.box);
  const int plain_frame = two_layers(ui_colors_button.box);

  // Each side: just inside is the box, just outside its frame, then nothing.
  auto check_sides = [&](const UiRect& r, int in, int frame, bool left_side) {
    const int mx = r.left + 3 * (r.right - r.left) / 4, my = (r.top + r.bottom) / 2;
    EXPECT_SHADE(red(r.right - 1, my), in);
    EXPECT_SHADE(red(r.right + 1, my), frame);
    EXPECT_EQ(red(r.right + 4, my), 0);
    EXPECT_SHADE(red(mx, r.top + 1), in);
    EXPECT_SHADE(red(mx, r.top - 1), frame);
    EXPECT_EQ(red(mx, r.top - 4), 0);
    EXPECT_SHADE(red(mx, r.bottom - 1), in);
    EXPECT_SHADE(red(mx, r.bottom + 1), frame);
    EXPECT_EQ(red(mx, r.bottom + 4), 0);
    if (left_side) {
      EXPECT_SHADE(red(r.left + 1, my), in);
      EXPECT_SHADE(red(r.left - 1, my), frame);
      EXPECT_EQ(red(r.left - 4, my), 0);
    }
  };

  // The first button: a 4:3 area 600 pixels wide, 100 from the left, 14.0625
  // pixels a line; the pen 2.3 units in and 3.4 lines down.
  EXPECT_EQ(focused.rect.left, static_cast<int>((100 / 14.0625f + 2.3f) * 14.0625f));
  EXPECT_EQ(focused.rect.top, static_cast<int>(2.4f * 14.0625f));
  EXPECT_EQ(focused.rect.right, static_cast<int>((100 / 14.0625f + 12.3f) * 14.0625f));
  EXPECT_EQ(focused.rect.bottom, static_cast<int>(3.4f * 14.0625f));
  {
    SCOPED_TRACE("focused button");
    check_sides(focused.rect, focus_in, focus_frame, true);
  }
  {
    SCOPED_TRACE("plain button");
    check_sides(plain.rect, plain_in, plain_frame, true);
  }
  {
    // The bar runs from the track's minimum end to the half-way point.
    SCOPED_TRACE("slider");
    check_sides(slider.rect, plain_in, plain_frame, false);
    const int my = (slider.rect.top + slider.rect.bottom) / 2;
    const int bar = static_cast<int>(std::lround(
        (ui_colors_button.text[0] * ui_colors_button.text[3] + plain_in / 255.0f * (1 - ui_colors_button.text[3])) *
        255));
    const int mid = (slider.track_min_x + slider.track_max_x) / 2;
    EXPECT_EQ(slider.track_max_x, slider.rect.right);
    EXPECT_GT(slider.track_min_x, slider.rect.left + (slider.rect.right - slider.rect.left) / 3);
    EXPECT_SHADE(red(slider.track_min_x - 1, my), plain_frame);
    EXPECT_SHADE(red(slider.track_min_x + 1, my), bar);
    EXPECT_SHADE(red(mid - 2, my), bar);
    EXPECT_SHADE(red(mid + 2, my), plain_in);
    EXPECT_SHADE(red(slider.track_max_x - 2, my), plain_in);
  }
  {
    SCOPED_TRACE("text field");
    check_sides(field.rect, focus_in, focus_frame, false);
  }
  {
    SCOPED_TRACE("choice");
    check_sides(choice.rect, focus_in, focus_frame, false);
  }
  // Nothing drawn stores a hidden rectangle; the rest of the window is empty.
  EXPECT_EQ(hidden.rect.left, -1);
  EXPECT_EQ(red(kWidth - 5, kHeight - 5), 0);
  EXPECT_EQ(red(5, 5), 0);
}

TEST_F(UiDraw, SliderBarFollowsTheValue) {
  set_view(kWidth, kHeight);
  struct Case {
    double value;
    double filled;  // fraction of the track
  } cases[] = {{0, 0}, {-20, 0}, {25, 0.25}, {100, 1}, {150, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    glClear(GL_COLOR_BUFFER_BIT);
    UiSlider s = {"Roost", c.value, 1, 0, 100, {}, 0, 0};
    UiPen pen;
    UiScale scale;
    ui_begin_menu_frame(32, 1, -2, &pen, &scale);
    ui_draw_slider(&s, 0, &pen, &scale, 30, 0, 0.3f);
    ui_end_frame();
    read_back();
    const int my = (s.rect.top + s.rect.bottom) / 2;
    const int plain_in = one_layer(ui_colors_button.box);
    const int end = s.track_min_x + static_cast<int>(std::lround((s.track_max_x - s.track_min_x) * c.filled));
    if (c.filled > 0) {
      EXPECT_GT(red(s.track_min_x + 1, my), 150);
    }
    if (c.filled > 0 && c.filled < 1) {
      EXPECT_GT(red(end - 2, my), 150);
      EXPECT_SHADE(red(end + 2, my), plain_in);
    }
    if (c.filled == 0) {
      EXPECT_SHADE(red(s.track_min_x + 1, my), plain_in);
    }
    if (c.filled == 1) {
      EXPECT_GT(red(s.track_max_x - 1, my), 150);
    }
  }
}

// With the font's advances set by hand (and no glyph texture, so no glyph is
// drawn), the boxes and the cursor follow the text's measured width.
class UiDrawMeasured : public UiDraw {
 protected:
  void SetUp() override {
    UiDraw::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    saved = font_main;
    font_main.texture = 0;
    for (float& a : font_main.advance) a = 0.5f;
  }
  void TearDown() override { font_main = saved; }
  FontAtlas saved;
};

TEST_F(UiDrawMeasured, LabelGrowsToItsText) {
  set_view(kWidth, kHeight);
  glClear(GL_COLOR_BUFFER_BIT);
  UiButton wide = {"abcdefgh", {}};  // 4 units of text
  UiButton narrow = {"ab", {}};      // 1 unit
  UiPen pen;
  UiScale scale;
  ui_begin_menu_frame(32, 1, -2, &pen, &scale);
  ui_draw_button(&wide, 1, &pen, &scale, 2, 0.5f);
  ui_pen_move(&pen, 0, -2);
  ui_draw_button(&narrow, 1, &pen, &scale, 2, 0.5f);
  ui_end_frame();
  read_back();
  const int in = one_layer(ui_colors_focused.box);
  const int unit = static_cast<int>(scale.x);
  // The stored rectangle is the widget's width; the box reaches the text's end.
  EXPECT_EQ(wide.rect.right - wide.rect.left, static_cast<int>((pen.x + 2) * scale.x) - static_cast<int>(pen.x * scale.x));
  int my = (wide.rect.top + wide.rect.bottom) / 2;
  EXPECT_SHADE(red(wide.rect.left + 3 * unit, my), in);
  EXPECT_SHADE(red(wide.rect.left + 4 * unit - 2, my), in);
  EXPECT_EQ(red(wide.rect.left + 4 * unit + 4, my), 0);
  my = (narrow.rect.top + narrow.rect.bottom) / 2;
  EXPECT_SHADE(red(narrow.rect.right - 2, my), in);
  EXPECT_EQ(red(narrow.rect.right + 4, my), 0);
}

TEST_F(UiDrawMeasured, TextCursorBlock) {
  struct Case {
    int cursor;
    float from, to;  // units from the box's left; to <= from: no block
  } cases[] = {{0, 0, 0.5f}, {2, 1, 1.5f}, {4, 2, 2.5f}, {5, 0, 0}, {-1, 0, 0}};
  const int grey = 128;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor);
    set_view(kWidth, kHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    char text[9] = "abcd";
    UiTextField field = {"Name", 8, text, c.cursor, 1, {}};
    UiPen pen;
    UiScale scale;
    ui_begin_menu_frame(32, 1, -2, &pen, &scale);
    ui_draw_text_field(&field, 1, &pen, &scale, 16, 0, 0.25f);
    ui_end_frame();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    read_back();
    const float box_left = pen.x + 16 * 0.25f + ui_border;  // units from the window's left
    const int my = (field.rect.top + field.rect.bottom) / 2;
    auto at = [&](float u) { return red(static_cast<int>((box_left + u) * scale.x), my); };
    const int in = one_layer(ui_colors_focused.box);
    if (c.to > c.from) {
      EXPECT_EQ(at((c.from + c.to) / 2), grey);
      if (c.from > 0) {
        EXPECT_SHADE(at(c.from - 0.25f), in);
      }
      EXPECT_SHADE(at(c.to + 0.25f), in);
    } else {
      for (float u = 0.1f; u < 3; u += 0.2f) EXPECT_SHADE(at(u), in) << u;
    }
  }
}

// The game's own font from the built archive: a row's text lies inside its
// rectangle, at the side its alignment says.
TEST_F(UiDraw, GameFontTextSitsInItsRow) {
  TempDir home;
  DataFolders folders(BRAKKAN_BUILD_DIR, home.path);
  GameFonts fonts;
  ASSERT_NE(font_main.texture, 0);
  const char* name = "Brakkan";
  const float w = font_text_width(name);
  ASSERT_GT(w, 1);
  ASSERT_LT(w, 8);

  for (float align : {0.0f, 1.0f}) {
    SCOPED_TRACE(align);
    set_view(kWidth, kHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    UiButton row = {name, {}};
    UiPen pen;
    UiScale scale;
    ui_begin_menu_frame(32, 2, -4, &pen, &scale);
    ui_draw_select_item(&row, 0, &pen, &scale, 16, align, 0);
    ui_end_frame();
    read_back();
    // The row's box is dim; only the text is bright.
    const float text_left = (pen.x + (16 - w) * align) * scale.x;
    const float text_right = text_left + w * scale.x;
    int inside = 0, outside = 0;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        if (red(x, y) < 100) continue;
        const bool in_row = x > row.rect.left - 2 && x < row.rect.right + 2 && y > row.rect.top - 2 &&
                            y < row.rect.bottom + 2;
        const bool in_text = x >= text_left - 1 && x <= text_right + 1;
        (in_row && in_text ? inside : outside)++;
      }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
  }
}

// A choice whose option is wider than its value column (a long bike or
// track name) draws the part that fits and nothing beyond its rectangle.
TEST_F(UiDraw, LongChoiceOptionIsCutToItsColumn) {
  TempDir home;
  DataFolders folders(BRAKKAN_BUILD_DIR, home.path);
  GameFonts fonts;
  ASSERT_NE(font_main.texture, 0);
  const char* options[] = {"Rabbit Hill Supercross Championship Edition (2013)"};
  UiChoice choice = {"Bike", options, 1, 0, {}};
  set_view(kWidth, kHeight);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  UiPen pen;
  UiScale scale;
  ui_begin_menu_frame(32, 2, -4, &pen, &scale);
  ui_draw_choice(&choice, 0, &pen, &scale, 14, 0, 0.33f);
  ui_end_frame();
  read_back();
  int inside = 0, beyond = 0;
  for (int y = choice.rect.top - 2; y < choice.rect.bottom + 2; y++)
    for (int x = 0; x < kWidth; x++) {
      if (red(x, y) < 100) continue;
      (x < choice.rect.right + 2 ? inside : beyond)++;
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(beyond, 0);
}
