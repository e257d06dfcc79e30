// Tile painting with variants and transitions on a small tile table.
#include <set>
#include <string>
#include <vector>

#include "editor_test_util.h"
#include "track/track_edit.h"

namespace {

struct Tiles : EditorTrack {
  int32_t N = 0;
  int32_t saved_count = 0;
  int32_t saved_codes[5] = {};
  void SetUp() override {
    EditorTrack::SetUp();
    N = 1 << ground.exponent;
    saved_count = ground.tile_count;
    for (int i = 0; i < 5; i++) saved_codes[i] = ground.tile_codes[i];
    // 0 grass, 1 and 2 track (variants), 3 grass with track at the high-x
    // high-z corner.
    ground.tile_count = 4;
    ground.tile_codes[0] = 0;
    ground.tile_codes[1] = ground.tile_codes[2] = (1 << 16) | (1 << 8);
    ground.tile_codes[3] = (0 << 16) | (1 << 8) | 1;
    for (int32_t i = 0; i < N * N; i++) ground.tilemap[i] = 0;
    ground.modified = 0;
    editor_tile.maximum = 255;
    editor_tile.value = 1;
  }
  void TearDown() override {
    ground.tile_count = saved_count;
    for (int i = 0; i < 5; i++) ground.tile_codes[i] = saved_codes[i];
    EditorTrack::TearDown();
  }
  uint8_t entry(int tx, int tz) const { return ground.tilemap[(size_t)tz * N + tx]; }
  // Paints the one entry (tx, tz) by its centre.
  void paint(int tx, int tz) {
    float x = (2 * tx + 1) * ground.spacing, z = (2 * tz + 1) * ground.spacing;
    editor_paint_tiles(x, z, x, z, 0.5f);
  }
};

TEST_F(Tiles, PaintsVariantsAndFitsTransitions) {
  std::set<int> seen;
  for (int i = 0; i < 40; i++) {
    paint(10, 10);
    seen.insert(entry(10, 10));
  }
  EXPECT_EQ(seen, (std::set<int>{1, 2}));
  EXPECT_EQ(ground.modified, 1);
  EXPECT_EQ(entry(9, 9), 3);   // the corner touching the patch shows track
  EXPECT_EQ(entry(10, 9), 0);  // no tile has two track corners: left alone
  EXPECT_EQ(entry(11, 11), 0);
}

// The corner bits decoded from the tile names choose the transition: the
// painted track shows on the corner of each neighbour that touches it.
TEST_F(Tiles, TransitionsComeFromTheDecodedCornerBits) {
  std::vector<std::string> kept = {"grass.png", "track.png", "grass-track-0001.png", "grass-track-1000.png",
                                   "grass-track-0010.png"};
  std::vector<char*> names;
  for (std::string& n : kept) names.push_back(n.data());
  tile_decode_all(&ground, names.data(), (int32_t)names.size());
  ground.tile_count = 5;
  paint(10, 10);
  EXPECT_EQ(entry(10, 10), 1);
  EXPECT_EQ(entry(9, 9), 2);    // its higher-x, higher-z corner (bit 1) touches the patch
  EXPECT_EQ(entry(11, 11), 3);  // lower x, lower z (bit 8)
  EXPECT_EQ(entry(11, 9), 4);   // lower x, higher z (bit 2)
  EXPECT_EQ(entry(9, 11), 0);   // no "0100" tile: left alone
  EXPECT_EQ(entry(10, 9), 0);   // two corners: no such tile
}

TEST_F(Tiles, LockedTerrainKeepsItsTiles) {
  ground.heights_locked = 1;
  paint(10, 10);
  EXPECT_EQ(entry(10, 10), 0);
  EXPECT_EQ(entry(9, 9), 0);
  EXPECT_EQ(ground.modified, 0);
  ground.heights_locked = 0;
}

TEST_F(Tiles, EdgeStrokeStaysInsideTheMap) {
  std::vector<uint8_t> before(ground.tilemap, ground.tilemap + N * N);
  editor_paint_tiles(-50, 0, 0, 0, 3);
  EXPECT_NE(entry(0, 0), 0);
  // Only the entries within reach and their neighbours inside the map changed.
  for (int tz = 0; tz < N; tz++)
    for (int tx = 0; tx < N; tx++)
      if (tx > 2 || tz > 2) {
        EXPECT_EQ(entry(tx, tz), before[(size_t)tz * N + tx]) << tx << "," << tz;
      }
}

TEST_F(Tiles, StrokesPaintEveryThirtySecondTick) {
  editor_set_mode(EDITOR_TILEMAP_EDIT);
  editor_radius.value = 20;  // 4.3 ft: reaches the nearest entry centre
  float cx, cz;
  mouse_map(&cx, &cz);
  const int tx = (int)(cx / ground.double_spacing), tz = (int)(cz / ground.double_spacing);
  EXPECT_EQ(editor_handle_key(KEY_MOUSE_LEFT, 1), 1);
  editor_update();
  EXPECT_NE(entry(tx, tz), 0);
  EXPECT_EQ(editor.anchor_x, cx);
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_EQ(editor.anchor_x, -1);
  EXPECT_EQ(editor.undo_count, 1);  // painting takes no snapshot
}

}  // namespace
