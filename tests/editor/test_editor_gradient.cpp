// Gradients: profiles, placement, editing, the gradient brushes and "edinfo".
#include <cmath>
#include <string>

#include "core/con.h"

#include "editor_test_util.h"

namespace {

struct Gradient : EditorTrack {
  EditorGradient* g() { return (EditorGradient*)editor.gradients.data + editor.selected_gradient; }
  GradientPoint* pts() { return (GradientPoint*)g()->points.data; }
  uint8_t* types() { return (uint8_t*)g()->segment_types.data; }
  void set_profile(std::initializer_list<std::pair<float, float>> points, uint8_t type = 0) {
    g()->points.count = g()->segment_types.count = 0;
    for (auto [d, h] : points) {
      GradientPoint p = {d, h};
      grow_append(&g()->points, &p);
      grow_append(&g()->segment_types, &type);
    }
  }
  // Puts the mouse over a map point.
  void mouse_at(float x, float z) {
    const float s = editor_scale();
    move_mouse((int)lroundf((x - editor.view_x) / s + window_width / 2),
               (int)lroundf((z - editor.view_z) / s + window_height / 2));
  }
};

TEST_F(Gradient, NewGradientIsFiftyFeetAlongX) {
  EXPECT_EQ(editor.gradients.count, 0);  // the fixture has no "edinfo"
  editor_new_gradient();
  EXPECT_EQ(editor.selected_gradient, 0);
  EXPECT_EQ(g()->start_x, editor.view_x);
  EXPECT_EQ(g()->end_x, editor.view_x + 50);
  EXPECT_EQ(g()->end_z, editor.view_z);
  ASSERT_EQ(g()->points.count, 2);
  EXPECT_EQ(pts()[1].distance, 50);
  EXPECT_EQ(pts()[1].height, 0);
  EXPECT_EQ(g()->segment_types.count, 2);
}

TEST_F(Gradient, ProfileHeightsAlongAndAround) {
  editor_new_gradient();
  // One point: its height everywhere.
  set_profile({{10, 3}});
  EXPECT_EQ(editor_linear_gradient_height(0, 0), 3);
  EXPECT_EQ(editor_radial_gradient_height(1000, 5), 3);
  set_profile({{0, 0}, {50, 10}});
  const float sx = g()->start_x, sz = g()->start_z;
  EXPECT_FLOAT_EQ(editor_linear_gradient_height(sx + 25, sz + 40), 5);   // extruded sideways
  EXPECT_FLOAT_EQ(editor_linear_gradient_height(sx - 10, sz), 0);        // before the start
  EXPECT_FLOAT_EQ(editor_linear_gradient_height(sx + 80, sz), 10);       // beyond the end
  EXPECT_FLOAT_EQ(editor_radial_gradient_height(sx, sz + 25), 5);        // ahead: distance from the start
  EXPECT_FLOAT_EQ(editor_radial_gradient_height(sx - 30, sz + 25), 5);   // behind: distance from the axis
  // A Curve meeting Lines joins without a kink and keeps its ends.
  set_profile({{0, 0}, {10, 0}, {20, 10}, {30, 10}});
  types()[1] = 1;
  EXPECT_FLOAT_EQ(editor_profile_curve(1, 0), 0);
  EXPECT_FLOAT_EQ(editor_profile_curve(1, 1), 10);
  EXPECT_FLOAT_EQ(editor_profile_slope(1), 0);
  EXPECT_FLOAT_EQ(editor_profile_slope(2), 0);
  EXPECT_NEAR(editor_profile_height(15), 5, 1e-4);
}

TEST_F(Gradient, PointsAtOneDistanceGiveFiniteHeights) {
  editor_new_gradient();
  set_profile({{0, 0}, {10, 5}, {10, 8}, {20, 2}}, 1);
  for (float x = -1; x < 22; x += 0.5f) {
    const float h = editor_profile_height(x);
    EXPECT_TRUE(std::isfinite(h)) << x;
  }
  EXPECT_TRUE(std::isfinite(editor_profile_curve(0, 0.5f)));
}

TEST_F(Gradient, CopyNeedsASelection) {
  editor_copy_gradient();
  EXPECT_STREQ(editor.status, "No gradient selected");
  EXPECT_EQ(editor.gradients.count, 0);
  editor_new_gradient();
  set_profile({{0, 1}, {25, 2}, {50, 3}});
  editor_copy_gradient();
  ASSERT_EQ(editor.gradients.count, 2);
  EXPECT_EQ(editor.selected_gradient, 1);
  const EditorGradient& src = ((const EditorGradient*)editor.gradients.data)[0];
  EXPECT_FLOAT_EQ(g()->start_z, src.start_z - 10);  // moved sideways of +x
  EXPECT_EQ(g()->points.count, 3);
  EXPECT_EQ(pts()[2].height, 3);
}

TEST_F(Gradient, PlacementDragsEndsAndRefitsFlatProfiles) {
  editor_new_gradient();
  editor_set_mode(EDITOR_GRADIENT_PLACEMENT);
  const float sx = g()->start_x, sz = g()->start_z;
  mouse_at(sx + 50, sz);
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  EXPECT_EQ(editor.drag, 2);
  mouse_at(sx + 80, sz);
  editor_update();
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  const float L = hypotf(g()->end_x - sx, g()->end_z - sz);
  EXPECT_NEAR(L, 80, 0.5f);
  EXPECT_FLOAT_EQ(pts()[1].distance, L);
  // A shaped profile turns about the start and keeps its length.
  set_profile({{0, 0}, {40, 4}, {80, 0}});
  mouse_at(g()->end_x, g()->end_z);
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  mouse_at(sx, sz + 30);
  editor_update();
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_NEAR(g()->end_x, sx, 1e-3);
  EXPECT_NEAR(g()->end_z, sz + 80, 1e-3);
  EXPECT_EQ(g()->points.count, 3);
}

TEST_F(Gradient, EditingPointsInsertsMovesAndDeletes) {
  editor_zoom.value = 3;  // fine enough to place the mouse within a foot
  editor_new_gradient();
  editor_set_mode(EDITOR_GRADIENT_EDIT);
  const float sx = g()->start_x, sz = g()->start_z;
  // A press between the ends inserts a point at the mouse.
  mouse_at(sx + 20, sz - 6);
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  ASSERT_EQ(g()->points.count, 3);
  EXPECT_EQ(editor.selected_point, 1);
  EXPECT_NEAR(pts()[1].distance, 20, 0.2f);
  EXPECT_NEAR(pts()[1].height, 6, 0.2f);
  // Dragged past the last point, it goes.
  mouse_at(sx + 60, sz - 6);
  editor_update();
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_EQ(g()->points.count, 2);
  EXPECT_EQ(editor.selected_point, -1);
  // The last point only moves up and down.
  mouse_at(sx + 50, sz);
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  EXPECT_EQ(editor.selected_point, 1);
  mouse_at(sx + 40, sz - 8);
  editor_update();
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_EQ(pts()[1].distance, 50);
  EXPECT_NEAR(pts()[1].height, 8, 0.2f);
  // 'f' flattens it again.
  editor_handle_key('f', 1);
  EXPECT_EQ(pts()[1].height, 0);
}

TEST_F(Gradient, SetFromTerrainOnFlatGroundLeavesOneLine) {
  editor_new_gradient();
  const float sx = g()->start_x, sz = g()->start_z;
  // A flat patch around the axis.
  for (int iz = 0; iz < ground.side; iz++)
    for (int ix = 0; ix < ground.side; ix++) editor.base_heights[(size_t)iz * ground.side + ix] = 4;
  editor_set_from_terrain();
  ASSERT_EQ(g()->points.count, 2);
  EXPECT_EQ(pts()[0].height, 4);
  EXPECT_EQ(pts()[1].height, 4);
  EXPECT_FLOAT_EQ(pts()[1].distance, 50);
  EXPECT_EQ(types()[0], 0);
  (void)sx;
  (void)sz;
}

TEST_F(Gradient, LinearPaintWithHalfStrengthGoesHalfWay) {
  editor_new_gradient();
  set_profile({{-1000, 20}, {1000, 20}});
  editor_set_mode(EDITOR_GRADIENT_LINEAR_PAINT);
  editor_strength.value = -1;
  float cx, cz;
  mouse_map(&cx, &cz);
  const float h0 = height(cx, cz);
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  editor_update();
  EXPECT_FLOAT_EQ(height(cx, cz), h0 + (20 - h0) * 0.5f);
  for (int i = 0; i < 32; i++) editor_update();
  EXPECT_FLOAT_EQ(height(cx, cz), 20);
  editor_handle_key(KEY_MOUSE_LEFT, 0);
}

TEST_F(Gradient, EdinfoReadsWhatItMeansAndSavesItBack) {
  home.write("fixture_oval/edinfo",
             "add_point 0 1 2\n"
             "add_gradientx 1 2 3 4\n"
             "  add_gradient 10 20 60 20\n"
             "add_point 2 0 1.5\n"
             "add_point 1 50 3\n"
             "add_point 1 7\n"
             "add_gradient 1 2 3\n");
  trk_unload();
  ASSERT_EQ(load(), 1);
  ASSERT_EQ(editor.gradients.count, 1);
  EXPECT_EQ(editor.selected_gradient, 0);
  EXPECT_EQ(g()->start_x, 10);
  EXPECT_EQ(g()->end_x, 60);
  ASSERT_EQ(g()->points.count, 2);
  EXPECT_EQ(types()[0], 0);  // only 1 means Curve
  EXPECT_EQ(types()[1], 1);
  EXPECT_EQ(pts()[1].height, 3);
  editor_save();
  EXPECT_EQ(home.read("fixture_oval/edinfo"),
            "add_gradient 10.000000 20.000000 60.000000 20.000000\n"
            "add_point 0 0.000000 1.500000\n"
            "add_point 1 50.000000 3.000000\n");
  EXPECT_TRUE(std::filesystem::exists(home.home() + "/fixture_oval/edinfo.~1~"));
}

// Values no gradient on this terrain can have are refused with one message:
// positions, distances and heights beyond twice the terrain's size, and
// anything not finite. A refused gradient takes its points with it.
TEST_F(Gradient, EdinfoRefusesHostileValues) {
  ASSERT_EQ(ground.world_size, 256.0f);
  home.write("fixture_oval/edinfo",
             "add_gradient 1024 1024 1074 1024\n"
             "add_point 1 0 0\n"
             "add_point 1 100000000 5\n"
             "add_gradient nan 0 10 0\n"
             "add_point 0 1 1\n"
             "add_gradient 10 20 60 20\n"
             "add_point 0 0 0\n"
             "add_point 0 inf 1\n"
             "add_point 0 25 1e9\n"
             "add_point 0 -600 1\n"
             "add_point 1 50 2\n"
             "add_gradient -512 512 0 0\n");
  trk_unload();
  const int32_t mark = message_ring.next;
  ASSERT_EQ(load(), 1);
  ASSERT_EQ(editor.gradients.count, 2);
  editor.selected_gradient = 0;
  EXPECT_EQ(g()->start_x, 10);
  ASSERT_EQ(g()->points.count, 2);
  EXPECT_EQ(pts()[1].distance, 50);
  EXPECT_EQ(pts()[1].height, 2);
  EXPECT_EQ(editor.gradients.count, 2);
  bool said = false;
  for (int32_t i = mark; i != message_ring.next; i = (i + 1) % 1000)
    if (std::string(message_ring.lines[i]) == "Ignored 5 out-of-range lines in 'edinfo'") said = true;
  EXPECT_TRUE(said);
  // Gradient Edit then draws and Set From Terrain ends.
  editor_set_mode(EDITOR_GRADIENT_EDIT);
  editor_set_from_terrain();
  EXPECT_GE(g()->points.count, 2);
}

// Set From Terrain samples a gradient of any length a bounded number of
// times: a float distance stepped by the spacing stops growing once large.
TEST_F(Gradient, SetFromTerrainOnAHugeGradientEnds) {
  editor_new_gradient();
  g()->end_x = g()->start_x + 1e9f;
  editor_set_from_terrain();
  ASSERT_GE(g()->points.count, 2);
  EXPECT_LE(g()->points.count, 16 * ground.side + 1);
  EXPECT_FLOAT_EQ(pts()[g()->points.count - 1].distance, 1e9f);
}

}  // namespace
