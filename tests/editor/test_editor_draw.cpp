// The editor's map view drawn into a small window.
#include <GL/gl.h>

#include <cmath>

#include "core/font.h"
#include "core/gl_ext.h"
#include "editor_test_util.h"
#include "platform/tova.h"

namespace {

struct GlWindow : ::testing::Environment {
  void SetUp() override {
    if (main_window || !getenv("DISPLAY")) return;
    main_window = tova_open_gl("Brakkan test", 160, 120, 24, 0, 16, 0, 0);
    if (main_window) gl_init_extensions();
  }
};
::testing::Environment* const gl_window = ::testing::AddGlobalTestEnvironment(new GlWindow);

struct Draw : EditorTrack {
  const int w = 160, h = 120;
  void SetUp() override {
    if (!main_window) GTEST_SKIP() << "no GL window";
    trk_requested_method = 1;
    EditorTrack::SetUp();
    if (!font_main.texture) font_load_all();
    window_width = w;
    window_height = h;
    view_set_projection(w, h, 90);
    move_mouse(80, 60);
    editor_zoom.value = 0;
  }
  std::vector<uint8_t> frame() {
    glClearColor(0, 0, 0, 1);
    for (int i = 0; i < 4; i++) editor_draw();
    glFinish();
    std::vector<uint8_t> px((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  // Window pixel, y down.
  const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) { return &px[((size_t)(h - 1 - y) * w + x) * 3]; }
  int sum(const uint8_t* p) { return p[0] + p[1] + p[2]; }
  // The window pixel of a map point.
  void to_screen(float x, float z, int* px, int* py) {
    float s = editor_scale();
    *px = (int)lroundf((x - editor.view_x) / s + w / 2);
    *py = (int)lroundf((z - editor.view_z) / s + h / 2);
  }
};

TEST_F(Draw, OverheadViewShowsTheTerrainInTheWindowHeight) {
  std::vector<uint8_t> px = frame();
  // Zoom 0: the terrain spans the window height, centred; beyond it is clear.
  EXPECT_GT(sum(at(px, 80, 60)), 60);
  EXPECT_GT(sum(at(px, 130, 20)), 60);
  EXPECT_EQ(sum(at(px, 150, 60)), 0);
  EXPECT_EQ(sum(at(px, 155, 5)), 0);
  // The track's oval and the grass inside it show their own tiles' colours.
  int tx, ty, gx, gy;
  to_screen(216, 128, &tx, &ty);
  to_screen(128, 128, &gx, &gy);
  const uint8_t* on_track = at(px, tx, ty);
  const uint8_t* grass = at(px, gx + 5, gy + 5);
  EXPECT_GT(std::abs(on_track[0] - grass[0]) + std::abs(on_track[1] - grass[1]) + std::abs(on_track[2] - grass[2]), 30)
      << (int)on_track[0] << "," << (int)on_track[1] << "," << (int)on_track[2] << " vs " << (int)grass[0] << ","
      << (int)grass[1] << "," << (int)grass[2];
  // Zoom 1 halves the shown edge: the terrain now fills the right side too.
  editor_zoom.value = 1;
  px = frame();
  EXPECT_GT(sum(at(px, 150, 60)), 60);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Draw, PanelDarkensTheLeftAndCoversItsColumn) {
  std::vector<uint8_t> px = frame();
  EXPECT_EQ(editor_dummy.rect.left, 0);
  EXPECT_EQ(editor_dummy.rect.right, (int32_t)(20.0f * h / 64));
  EXPECT_EQ(editor_dummy.rect.bottom, h);
  // Mode buttons get rectangles; other modes' widgets are hidden.
  EXPECT_GT(editor_mode_buttons[0].rect.bottom, editor_mode_buttons[0].rect.top);
  EXPECT_LT(editor_mode_buttons[0].rect.bottom, editor_mode_buttons[1].rect.bottom);
  EXPECT_EQ(editor_tile.rect.left, -1);
  editor_set_mode(EDITOR_TILEMAP_EDIT);
  frame();
  EXPECT_GE(editor_tile.rect.left, 0);
  EXPECT_EQ(editor_decal_spacing.rect.left, -1);
  // The hit test follows what was drawn.
  const UiRect r = editor_mode_buttons[4].rect;
  move_mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  EXPECT_EQ(editor_handle_key(KEY_MOUSE_LEFT, 1), 0);
  EXPECT_EQ(editor.mode, EDITOR_SNAP);
  editor_handle_key(KEY_MOUSE_LEFT, 0);
}

// The drawn "Save" button saves the track; a press on the bare panel below
// the widgets neither saves nor carves.
TEST_F(Draw, SaveButtonSavesAndTheBarePanelDoesNothing) {
  frame();
  const std::vector<float> before = heights();
  move_mouse(5, h - 3);
  EXPECT_EQ(editor_handle_key(KEY_MOUSE_LEFT, 1), 0);
  editor_update();
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_EQ(heights(), before);
  EXPECT_STRNE(editor.status, "Saved!");
  const UiRect r = editor_save_button.rect;
  ASSERT_GT(r.bottom, r.top);
  move_mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  EXPECT_EQ(editor_handle_key(KEY_MOUSE_LEFT, 1), 0);
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_STREQ(editor.status, "Saved!");
  EXPECT_TRUE(std::filesystem::exists(home.home() + "/fixture_oval/terrain.png.~1~"));
}

TEST_F(Draw, BrushOutlineIsWhiteAtTheRadius) {
  editor_radius.value = 20;
  editor_focus.value = 0;
  std::vector<uint8_t> px = frame();
  int white = 0;
  for (int y = 58; y <= 62; y++)
    for (int x = 97; x <= 103; x++)
      if (sum(at(px, x, y)) == 765) white++;
  EXPECT_GT(white, 0);
  EXPECT_LT(sum(at(px, 90, 60)), 765);
}

// The selected billboard is drawn white for any index in the list, the
// particle billboards before the first editable one included.
TEST_F(Draw, SelectedBillboardIsWhiteForAnyValidIndex) {
  ASSERT_GT(track.first_editable_billboard, 0);
  Billboard* b = (Billboard*)track.billboards.data;
  const Billboard saved = b[0];
  editor_zoom.value = 3;  // 32 ft in the window height
  b[0].x = editor.view_x;
  b[0].z = editor.view_z;
  b[0].size = 8;
  b[0].width_factor = 1;  // a circle of 4 ft, 15 pixels
  editor.mode = EDITOR_BILLBOARDS;
  auto white_on_circle = [&](const std::vector<uint8_t>& px) {
    int white = 0;
    for (int y = 0; y < h; y++)
      for (int x = 60; x < w; x++) {
        const float r = hypotf((float)(x - w / 2), (float)(y - h / 2));
        if (r > 12 && r < 18 && sum(at(px, x, y)) == 765) white++;
      }
    return white;
  };
  editor.selected_billboard = 0;
  EXPECT_GT(white_on_circle(frame()), 10);
  editor.selected_billboard = track.billboards.count;  // past the end: nothing selected
  EXPECT_EQ(white_on_circle(frame()), 0);
  editor.selected_billboard = -1;
  EXPECT_EQ(white_on_circle(frame()), 0);
  b[0] = saved;
  editor.selected_billboard = 0;
  editor.mode = EDITOR_RAISE;
}

// A profile far longer than any terrain still draws in one frame: its grid
// and curve samples are counted, and only those in the window are drawn.
TEST_F(Draw, GradientEditDrawsAHugeProfile) {
  editor_new_gradient();
  EditorGradient* g = (EditorGradient*)editor.gradients.data + editor.selected_gradient;
  g->points.count = g->segment_types.count = 0;
  const GradientPoint pts[3] = {{0, 0}, {1e8f, 5}, {2e8f, 0}};
  const uint8_t curve = 1;
  for (const GradientPoint& p : pts) {
    grow_append(&g->points, &p);
    grow_append(&g->segment_types, &curve);
  }
  editor.mode = EDITOR_GRADIENT_EDIT;
  frame();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  editor.mode = EDITOR_RAISE;
}

TEST_F(Draw, EveryModeDrawsWithoutGlErrors) {
  for (int mode = 0; mode < EDITOR_MODE_COUNT; mode++) {
    editor.mode = mode;
    frame();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << mode;
  }
  editor.mode = EDITOR_RAISE;
}

}  // namespace
