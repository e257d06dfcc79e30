// The timing-gate, billboard and statue tools on the fixture track.
#include <cmath>

#include "editor_test_util.h"

namespace {

struct Objects : EditorTrack {
  void SetUp() override {
    EditorTrack::SetUp();
    editor_zoom.value = 3;  // pick radius exactly 0.5 ft
  }
  void mouse_at(float x, float z) {
    const float s = editor_scale();
    move_mouse((int)lroundf((x - editor.view_x) / s + window_width / 2),
               (int)lroundf((z - editor.view_z) / s + window_height / 2));
  }
  Billboard* bb() { return (Billboard*)track.billboards.data; }
  Statue* st() { return (Statue*)track.statues.data; }
};

TEST_F(Objects, GatesMoveTurnAndPickStrictly) {
  ASSERT_GT(track.layout.checkpoint_count, 0);
  editor_set_mode(EDITOR_TIMING_GATE);
  TimingGate& g = track.layout.checkpoints[0];
  float cx, cz;
  mouse_map(&cx, &cz);
  EXPECT_FLOAT_EQ(editor_pick_radius(), 0.5f);
  // Exactly at the pick radius: not picked (and not hit by any other gate).
  g.position[0] = cx + 0.5f;
  g.position[2] = cz;
  g.direction[0] = 1;
  g.direction[2] = 0;
  g.length = 10;
  for (int i = 1; i < track.layout.checkpoint_count; i++) track.layout.checkpoints[i].position[0] = 1e6f;
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_EQ(editor.selected_gate, -1);
  // Moved: the position follows, on the ground plane.
  g.position[0] = cx + 0.25f;
  g.position[1] = 7;
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  EXPECT_EQ(editor.selected_gate, 0);
  EXPECT_EQ(editor.drag, 1);
  mouse_at(cx + 5, cz + 5);
  editor_update();
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_EQ(g.position[1], 0);
  EXPECT_NEAR(g.position[0], cx + 5, 0.1f);
  EXPECT_EQ(ground.modified, 1);
  // The far end turns and resizes.
  mouse_at(g.position[0] + 10, g.position[2]);
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  EXPECT_EQ(editor.drag, 2);
  mouse_at(g.position[0], g.position[2] + 20);
  editor_update();
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_FLOAT_EQ(hypotf(g.direction[0], g.direction[2]), g.length);
  EXPECT_NEAR(g.length, 20, 0.1f);
}

TEST_F(Objects, SwitchPoints) {
  RaceLayout& L = track.layout;
  const int32_t n = L.first_lap_count + L.normal_lap_count;
  ASSERT_GT(n, 0);
  editor.selected_gate = L.entries[0] % LAYOUT_NO_SECTION;
  const int32_t gate = editor.selected_gate;
  editor_set_switch_point(0);
  for (int32_t i = 0; i < n; i++) EXPECT_NE(L.entries[i], gate);
  editor_set_switch_point(1);
  std::vector<int32_t> once(L.entries, L.entries + n);
  editor_set_switch_point(1);  // already set: no change
  EXPECT_EQ(std::vector<int32_t>(L.entries, L.entries + n), once);
  EXPECT_EQ(L.entries[0], gate);
}

TEST_F(Objects, BillboardsAddCopiesAndTrails) {
  editor_set_mode(EDITOR_BILLBOARDS);
  float cx, cz;
  mouse_map(&cx, &cz);
  const int32_t first = trk_add_billboard(cx + 0.25f, 2, cz, 4, 0.5f, nullptr);
  bb()[first].colour[0] = 77;
  const int32_t count = track.billboards.count;
  editor_handle_key(KEY_MOUSE_LEFT, 1);  // picks it
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_EQ(editor.selected_billboard, first);
  EXPECT_EQ(editor_billboard_height.value, 2);
  // A click in empty space adds a copy; dragging lays more, D = 2 ft apart.
  mouse_at(cx + 10, cz);
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  ASSERT_EQ(track.billboards.count, count + 1);
  EXPECT_EQ(editor.added_billboard, count);
  EXPECT_EQ(bb()[count].colour[0], 77);
  for (int k = 1; k <= 20; k++) {
    mouse_at(cx + 10 + 0.5f * k, cz);
    editor_update();
  }
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_GE(track.billboards.count, count + 5);
  for (int32_t i = count; i < track.billboards.count; i++)
    for (int32_t j = i + 1; j < track.billboards.count; j++)
      EXPECT_GE(fabsf(bb()[i].x - bb()[j].x), 2 - 0.3f);
  // 'x' removes the one under the mouse, but none before the editable ones.
  const int32_t before = track.billboards.count;
  mouse_at(bb()[count].x, bb()[count].z);
  EXPECT_EQ(editor_handle_key('x', 1), 1);
  EXPECT_EQ(track.billboards.count, before - 1);
  mouse_at(bb()[0].x, bb()[0].z);
  editor.selected_billboard = 0;
  const int32_t kept = track.billboards.count;
  if (track.first_editable_billboard > 0) {
    editor_handle_key('x', 1);
    EXPECT_EQ(track.billboards.count, kept);
  }
}

TEST_F(Objects, StatueCommands) {
  editor_set_mode(EDITOR_STATUES);
  editor.selected_statue = -1;
  const int32_t n0 = track.statues.count;
  EXPECT_EQ(editor_handle_key('d', 1), 1);  // nothing selected: nothing added
  EXPECT_EQ(track.statues.count, n0);
  const int32_t a = trk_add_statue(100, 0, 100, 0, nullptr, nullptr, nullptr);
  trk_add_statue(105, 0, 130, 0, nullptr, nullptr, nullptr);
  const int32_t c = trk_add_statue(140, 0, 100, 0, nullptr, nullptr, nullptr);
  // Second to last selected: nothing follows but one.
  editor.selected_statue = a + 1;
  editor_handle_key('i', 1);
  EXPECT_EQ(st()[a + 1].z, 130);
  editor.selected_statue = a;
  editor_handle_key('i', 1);
  EXPECT_FLOAT_EQ(st()[a + 1].x, 120);
  EXPECT_FLOAT_EQ(st()[a + 1].z, 100);
  st()[c].texture = 12345;
  editor_handle_key('i', 1);
  EXPECT_STREQ(editor.status, "Bad match for interpolate!");
  st()[c].texture = 0;
  // 'd' copies the selected one to the mouse; 'x' deletes it again.
  float cx, cz;
  mouse_map(&cx, &cz);
  EXPECT_EQ(editor_handle_key('d', 1), 1);
  ASSERT_EQ(track.statues.count, c + 2);
  EXPECT_FLOAT_EQ(st()[c + 1].x, cx);
  EXPECT_EQ(editor_handle_key('x', 1), 1);
  EXPECT_EQ(track.statues.count, c + 1);
  // An upright statue stays upright when turned.
  st()[a].angle = -7;
  mouse_at(st()[a].x, st()[a].z - 4);  // its turning handle at angle 0 .. near
  const float g = 4;
  mouse_at(st()[a].x - g * sinf(-7), st()[a].z - g * cosf(-7));
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  EXPECT_EQ(editor.selected_statue, a);
  EXPECT_EQ(editor.drag, 2);
  mouse_at(st()[a].x + 3, st()[a].z + 3);
  editor_update();
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_GT(st()[a].angle, -5 * 3.14159265f);
  EXPECT_LE(st()[a].angle, -3 * 3.14159265f + 1e-4f);
  // Locked terrain refuses statue changes.
  ground.heights_locked = 1;
  editor.selected_statue = a;
  editor_handle_key('d', 1);
  EXPECT_EQ(track.statues.count, c + 1);
  ground.heights_locked = 0;
}

}  // namespace
