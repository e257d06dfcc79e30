// Shared set-up of the editor tests: the fixture track loaded with the
// editor started on it, fixed input codes and a window size.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "shell/shell.h"
#include "track/track_test_util.h"
#include "view/view.h"

enum : int32_t {
  KEY_MOUSE_LEFT = 1001, KEY_MOUSE_RIGHT, KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN,
};

// Puts every side-panel widget back to its start value.
inline void reset_panel(void) {
  editor_zoom.value = 1;
  editor_strength.value = 3;
  editor_focus.value = 0.5;
  editor_radius.value = 64;
  editor_submode.index = 0;
  editor_orientation.index = 2;
  editor_level.index = 2;
  editor_hide_different.index = 0;
  for (int32_t i = 0; i < EDITOR_WIDGET_COUNT; i++) ui_hide_rect(editor_widget_rect(i));
  editor_hover_mouse[0] = editor_hover_mouse[1] = -1;
}

struct EditorTrack : ::testing::Test {
  ScratchHome home;
  Terrain ground = {};
  void SetUp() override {
    ui_key_mouse_left = KEY_MOUSE_LEFT;
    editor_key_mouse_right = KEY_MOUSE_RIGHT;
    ui_key_left = KEY_LEFT;
    ui_key_right = KEY_RIGHT;
    editor_key_up = KEY_UP;
    editor_key_down = KEY_DOWN;
    window_width = 800;
    window_height = 600;
    reset_panel();
    home.copy_track(fixture_dir(), "fixture_oval");
    setting_editor = 1;
    track.terrain = &ground;
    ASSERT_EQ(load(), 1);
    // The mouse over the map centre, away from the (hidden) panel.
    move_mouse(400, 300);
  }
  void TearDown() override {
    if (track.folder) trk_unload();
    setting_editor = 0;
    track.terrain = nullptr;
    track.folder = nullptr;
    reset_panel();
  }
  int load(void) {
    trk_list_build();
    track.folder = "fixture_oval";
    return trk_load();
  }
  void move_mouse(int x, int y) {
    mouse_x = x;
    mouse_y = y;
  }
  size_t samples() const { return (size_t)ground.side * ground.side; }
  std::vector<float> heights() const { return std::vector<float>(ground.heights, ground.heights + samples()); }
  std::vector<uint8_t> light() const { return std::vector<uint8_t>(ground.lightmap, ground.lightmap + samples() * 3); }
  float height(float x, float z) const {
    int ix = (int)(x / ground.spacing + 0.5f), iz = (int)(z / ground.spacing + 0.5f);
    return ground.heights[(size_t)iz * ground.side + ix];
  }
  // One stroke: press, ticks, release, all at the current mouse position.
  void stroke(int ticks = 1) {
    EXPECT_EQ(editor_handle_key(KEY_MOUSE_LEFT, 1), 1);
    for (int i = 0; i < ticks; i++) editor_update();
    EXPECT_EQ(editor_handle_key(KEY_MOUSE_LEFT, 0), 1);
  }
  void mouse_map(float* x, float* z) { editor_screen_to_map((float)mouse_x, (float)mouse_y, x, z); }
};
