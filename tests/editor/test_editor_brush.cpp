// The height brushes, Snap and their pacing.
#include <cmath>

#include "editor_test_util.h"

namespace {

using Brush = EditorTrack;

TEST_F(Brush, RaiseLiftsTheCentreByTwoToTheStrengthOnce) {
  float cx, cz;
  mouse_map(&cx, &cz);
  const float h = height(cx, cz);
  const float r = editor_brush_radius();
  const float edge_before = height(cx + r, cz);
  // Holding still for several steps lifts nothing more within one stroke.
  stroke(32 * 4);
  EXPECT_FLOAT_EQ(height(cx, cz), h + 8);
  EXPECT_FLOAT_EQ(height(cx + r, cz), edge_before);
  EXPECT_STREQ(editor.status, "OK");  // the release snapshots
  EXPECT_EQ(ground.modified, 1);
  // A second stroke starts from a new snapshot and adds up.
  stroke();
  EXPECT_FLOAT_EQ(height(cx, cz), h + 16);
}

TEST_F(Brush, StepsComeEveryThirtySecondTick) {
  float cx, cz;
  mouse_map(&cx, &cz);
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  const int32_t rev = ground.revision;
  editor_update();
  EXPECT_EQ(ground.revision, rev + 1);
  for (int i = 0; i < 31; i++) editor_update();
  EXPECT_EQ(ground.revision, rev + 1);
  editor_update();
  EXPECT_EQ(ground.revision, rev + 2);
  EXPECT_STREQ(editor.status, "Update needed!");
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_EQ(editor.anchor_x, -1);  // the release clears the anchor
}

TEST_F(Brush, SubModeAndLock) {
  float cx, cz;
  mouse_map(&cx, &cz);
  const float h = height(cx, cz);
  editor_set_mode(EDITOR_LOWER);
  editor_submode.index = 1;  // "Raise Only"
  stroke();
  EXPECT_FLOAT_EQ(height(cx, cz), h);
  editor_submode.index = 0;
  ground.heights_locked = 1;
  const int32_t rev = ground.revision;
  stroke();
  EXPECT_FLOAT_EQ(height(cx, cz), h);
  EXPECT_EQ(ground.revision, rev + 1);  // relit and counted all the same
  ground.heights_locked = 0;
}

TEST_F(Brush, SmoothFlattensABumpTowardsItsMean) {
  float cx, cz;
  mouse_map(&cx, &cz);
  int ix = (int)(cx / ground.spacing), iz = (int)(cz / ground.spacing);
  ground.heights[(size_t)iz * ground.side + ix] += 40;
  editor.changed = 1;
  editor_set_mode(EDITOR_SMOOTH);
  const float bump = height(cx, cz);
  editor_strength.value = 1;  // a disc of radius 2 samples
  stroke();
  EXPECT_LT(height(cx, cz), bump);
  EXPECT_GT(height(cx, cz), bump - 40);
}

TEST_F(Brush, SmudgeWaitsForTheMouseToMove) {
  editor_set_mode(EDITOR_SMUDGE);
  const int32_t rev = ground.revision;
  stroke();
  EXPECT_EQ(ground.revision, rev);
}

TEST_F(Brush, EdgeOfTheTerrainClamps) {
  // The terrain's corner at zoom 0: 300 pixels left of the centre and up.
  move_mouse(100, 0);
  editor_zoom.value = 0;
  stroke();
  EXPECT_GT(ground.heights[0], editor.undo[0].heights[0]);
}

TEST_F(Brush, SnapPutsTheCellBackOnItsBase) {
  float cx, cz;
  mouse_map(&cx, &cz);
  int ix = (int)(cx / ground.spacing), iz = (int)(cz / ground.spacing);
  const float base = ground.heights[(size_t)iz * ground.side + ix];
  editor_set_mode(EDITOR_SNAP);
  editor.base_heights[(size_t)iz * ground.side + ix] = base;
  ground.heights[(size_t)iz * ground.side + ix] = base + 3;
  editor_strength.value = 0;  // cells of one sample on a 2 ft spacing
  editor.changed = 1;
  editor_handle_key(KEY_MOUSE_LEFT, 1);  // snapshots the raised sample as the base
  ground.heights[(size_t)iz * ground.side + ix] = base + 9;
  editor_update();
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_FLOAT_EQ(ground.heights[(size_t)iz * ground.side + ix], base + 3);
}

// The cell is the smallest power-of-two number of samples reaching 2^Strength
// feet, even where that is wider than the terrain: on a 32 ft terrain of
// 0.25 ft spacing, Strength 5 (32 ft) takes cells of 128 samples, the whole
// terrain, onto the plane of its corners.
TEST_F(Brush, SnapCellFollowsTheStrengthOnASmallTerrain) {
  const float spacing = ground.spacing, world = ground.world_size;
  ground.spacing = 0.25f;
  ground.double_spacing = 0.5f;
  ground.world_size = 2.0f * (float)(1 << ground.exponent) * ground.spacing;
  editor.view_x = editor.view_z = ground.world_size * 0.5f;
  for (int iz = 0; iz < ground.side; iz++)
    for (int ix = 0; ix < ground.side; ix++) ground.heights[(size_t)iz * ground.side + ix] = (float)((ix * 7 + iz * 3) % 5);
  editor_set_mode(EDITOR_SNAP);
  editor_strength.value = 5;
  editor.changed = 1;
  editor_handle_key(KEY_MOUSE_LEFT, 1);  // the bumps become the base
  editor_update();
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  const int32_t level = ground.exponent - 7;
  for (int iz = 0; iz < ground.side; iz += 9)
    for (int ix = 0; ix < ground.side; ix += 11)
      ASSERT_FLOAT_EQ(ground.heights[(size_t)iz * ground.side + ix],
                      editor_base_height_sample(&ground, level, ix, iz))
          << ix << "," << iz;
  ground.spacing = spacing;
  ground.double_spacing = 2 * spacing;
  ground.world_size = world;
}

TEST(BaseHeightSampler, PlaneThroughTheTriangleCorners) {
  TestTerrain tt(6, 2.0f);
  EditorState saved = editor;
  std::vector<float> base((size_t)tt.t.side * tt.t.side);
  for (int z = 0; z < tt.t.side; z++)
    for (int x = 0; x < tt.t.side; x++) base[(size_t)z * tt.t.side + x] = 0.5f * x + 0.25f * z;
  editor.base_heights = base.data();
  // A plane stays a plane on every level.
  for (int level : {6, 4, 2})
    for (float x : {3.0f, 10.5f, 127.9f}) {
      float z = 7.25f;
      EXPECT_NEAR(editor_base_height(&tt.t, level, x * 2, z * 2), 0.5f * x + 0.25f * z, 1e-3f) << level;
    }
  EXPECT_FLOAT_EQ(editor_base_height_sample(&tt.t, 6, 200, -3), 0.5f * 128);
  editor = saved;
}

}  // namespace
