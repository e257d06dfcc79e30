// Start, snapshots, the undo ring and saving, on the fixture track.
#include "editor_test_util.h"

namespace {

using EditorState_ = EditorTrack;

TEST_F(EditorState_, StartsWithOneSnapshotOfTheLoadedTerrain) {
  EXPECT_EQ(editor.terrain, &ground);
  EXPECT_EQ(editor.undo_count, 1);
  EXPECT_EQ(editor.undo_next, 1);
  EXPECT_EQ(editor.changed, 0);
  EXPECT_STREQ(editor.status, "OK");
  EXPECT_EQ(editor.mode, EDITOR_RAISE);
  EXPECT_EQ(editor.selected_gate, -1);
  EXPECT_EQ(editor.added_billboard, -1);
  EXPECT_EQ(editor.anchor_x, -1);
  EXPECT_FLOAT_EQ(editor.view_x, ground.world_size / 2);
  EXPECT_EQ(memcmp(editor.base_heights, ground.heights, samples() * sizeof(float)), 0);
  // Backspace right away: nothing to undo and nothing changes.
  std::vector<float> before = heights();
  EXPECT_EQ(editor_handle_key(8, 1), 1);
  EXPECT_STREQ(editor.status, "No more undo levels!");
  EXPECT_EQ(heights(), before);
}

TEST_F(EditorState_, TileSliderStopsAtTheFirstMixedTile) {
  // The fixture's leading plain tiles.
  int32_t plain = 0;
  while (plain < ground.tile_count && ((ground.tile_codes[plain] >> 8) & 0xff) == plain &&
         ((ground.tile_codes[plain] >> 16) & 0xff) == plain)
    plain++;
  EXPECT_EQ(editor_tile.maximum, plain > 0 ? plain - 1 : 0);
  // A terrain whose tile 0 is not plain gets a maximum of 0.
  trk_unload();
  track.folder = nullptr;
  ASSERT_EQ(load(), 1);
  ground.tile_codes[0] = (1 << 16) | (1 << 8);
  editor_free();
  editor_init(nullptr, &ground);
  EXPECT_EQ(editor_tile.maximum, 0);
}

TEST_F(EditorState_, UndoRestoresTheTerrainBytesAndKeepsTheHeightRange) {
  std::vector<float> h0 = heights();
  std::vector<uint8_t> l0 = light();
  stroke();
  float cx, cz;
  mouse_map(&cx, &cz);
  EXPECT_FLOAT_EQ(height(cx, cz), h0[(size_t)(cz / ground.spacing) * ground.side + (size_t)(cx / ground.spacing)] + 8);
  EXPECT_NE(light(), l0);
  const float max_after = ground.max_height;
  const int32_t rev = ground.revision;
  EXPECT_EQ(editor.undo_count, 2);
  EXPECT_EQ(editor_handle_key(8, 1), 1);
  EXPECT_STREQ(editor.status, "Undo!");
  EXPECT_EQ(heights(), h0);
  EXPECT_EQ(light(), l0);
  EXPECT_EQ(memcmp(editor.base_heights, ground.heights, samples() * sizeof(float)), 0);
  EXPECT_EQ(ground.max_height, max_after);
  EXPECT_EQ(ground.revision, rev + 1);
  EXPECT_EQ(editor.undo_count, 1);
}

TEST_F(EditorState_, RingHoldsEightSnapshots) {
  std::vector<std::vector<float>> states{heights()};
  for (int i = 0; i < 9; i++) {
    move_mouse(300 + 20 * i, 300);
    stroke();
    states.push_back(heights());
  }
  EXPECT_EQ(editor.undo_count, 8);
  EXPECT_EQ(editor.undo_next, 10 % 8);
  for (int u = 1; u <= 7; u++) {
    editor_undo();
    EXPECT_STREQ(editor.status, "Undo!") << u;
    EXPECT_EQ(heights(), states[9 - u]) << u;
  }
  editor_undo();
  EXPECT_STREQ(editor.status, "No more undo levels!");
  EXPECT_EQ(heights(), states[2]);
}

TEST_F(EditorState_, UndoAfterAGradientStrokeSnapshotsItFirst) {
  std::vector<float> h0 = heights();
  editor_set_mode(EDITOR_GRADIENT_LINEAR_PAINT);
  // Lift the ground first so that painting towards 0 changes it.
  for (size_t i = 0; i < samples(); i++) ground.heights[i] += 5;
  editor.changed = 1;
  editor_snapshot();
  std::vector<float> lifted = heights();
  stroke();
  EXPECT_NE(heights(), lifted);
  EXPECT_EQ(editor.changed, 1);
  editor_undo();
  EXPECT_STREQ(editor.status, "Undo!");
  EXPECT_EQ(heights(), lifted);
  (void)h0;
}

TEST_F(EditorState_, ModeChangeSnapshotsOnlyWhenItChanges) {
  editor.status = "x";
  editor_set_mode(EDITOR_RAISE);
  EXPECT_STREQ(editor.status, "x");
  editor_set_mode(EDITOR_LOWER);
  EXPECT_STREQ(editor.status, "OK");
  EXPECT_EQ(editor.undo_count, 1);  // nothing had changed
  editor.changed = 1;
  editor_set_mode(EDITOR_SMOOTH);
  EXPECT_EQ(editor.undo_count, 2);
}

TEST_F(EditorState_, UndoLeavesObjectsAlone) {
  const int32_t billboards = track.billboards.count;
  const int32_t statues = track.statues.count;
  std::vector<uint8_t> tiles(ground.tilemap, ground.tilemap + (1 << (2 * ground.exponent)));
  stroke();
  ground.tilemap[0] ^= 1;
  editor_undo();
  EXPECT_EQ(ground.tilemap[0], tiles[0] ^ 1);
  EXPECT_EQ(track.billboards.count, billboards);
  EXPECT_EQ(track.statues.count, statues);
}

TEST_F(EditorState_, SaveThenReloadGivesTheSameTrack) {
  stroke();
  std::vector<float> edited = heights();
  EXPECT_EQ(editor_handle_key('s', 1), 1);
  EXPECT_STREQ(editor.status, "Saved!");
  const char* files[] = {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap",
                         "billboards", "statues", "timing_gates"};
  std::vector<std::string> saved;
  for (const char* f : files) saved.push_back(home.read(std::string("fixture_oval/") + f));
  EXPECT_FALSE(saved[1].empty());
  // The old files stepped aside rather than being overwritten.
  EXPECT_TRUE(std::filesystem::exists(home.home() + "/fixture_oval/terrain.png.~1~"));
  trk_unload();
  ASSERT_EQ(load(), 1);
  const float step = (ground.max_height - ground.min_height) / 65535.0f;
  for (size_t i = 0; i < samples(); i++) ASSERT_NEAR(ground.heights[i], edited[i], step) << i;
  EXPECT_EQ(memcmp(editor.base_heights, ground.heights, samples() * sizeof(float)), 0);
  editor_save();
  for (size_t k = 0; k < saved.size(); k++)
    EXPECT_EQ(home.read(std::string("fixture_oval/") + files[k]), saved[k]) << files[k];
}

// Each save keeps the old file as the newest of at most three backups,
// "name.~1~" the oldest; older ones are dropped.
TEST_F(EditorState_, SavesKeepTheNewestThreeBackups) {
  auto gradients_in = [&](const std::string& file) {
    const std::string text = home.read("fixture_oval/" + file);
    int n = 0;
    for (size_t at = text.find("add_gradient"); at != std::string::npos; at = text.find("add_gradient", at + 1)) n++;
    return n;
  };
  for (int k = 1; k <= 5; k++) {
    editor_new_gradient();
    EXPECT_EQ(editor_handle_key('s', 1), 1);
    EXPECT_STREQ(editor.status, "Saved!");
  }
  EXPECT_EQ(gradients_in("edinfo"), 5);
  EXPECT_EQ(gradients_in("edinfo.~3~"), 4);
  EXPECT_EQ(gradients_in("edinfo.~2~"), 3);
  EXPECT_EQ(gradients_in("edinfo.~1~"), 2);
  for (const char* f : {"edinfo", "terrain.png", "tilemap", "statues", "billboards", "timing_gates"}) {
    const std::string base = home.home() + "/fixture_oval/" + f;
    EXPECT_TRUE(std::filesystem::exists(base + ".~3~")) << f;
    EXPECT_FALSE(std::filesystem::exists(base + ".~4~")) << f;
    EXPECT_FALSE(std::filesystem::exists(base + ".tmp")) << f;
  }
}

// The track is saved as one: killed at any step of a save and loaded again,
// its files are all the old ones or all the new ones, and no temporary file
// or marker stays behind.
TEST_F(EditorState_, ASaveKilledAtAnyStepLeavesTheWholeOldTrackOrTheWholeNew) {
  const char* files[] = {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap",
                         "billboards", "statues", "timing_gates", "edinfo"};
  const std::string folder = home.home() + "/fixture_oval";
  auto snapshot = [&] {
    std::vector<std::string> out;
    for (const char* f : files) out.push_back(read_file(folder + "/" + f));
    return out;
  };
  auto copy_folder = [&](const std::string& from, const std::string& to) {
    std::filesystem::remove_all(to);
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
  };
  editor_save();
  ASSERT_STREQ(editor.status, "Saved!");
  const std::vector<std::string> old_set = snapshot();
  copy_folder(folder, home.home() + "/old");
  stroke();
  editor_new_gradient();
  editor_save();
  ASSERT_STREQ(editor.status, "Saved!");
  const std::vector<std::string> new_set = snapshot();
  copy_folder(folder, home.home() + "/new");
  ASSERT_NE(old_set[1], new_set[1]);  // the heights changed
  ASSERT_NE(old_set[8], new_set[8]);  // and the gradients
  int seen_old = 0, seen_new = 0;
  int steps = kill_at_every_step(
      [&] {
        // The editor holds the new track; the folder holds the old one.
        copy_folder(home.home() + "/new", folder);
        trk_unload();
        ASSERT_EQ(load(), 1);
        copy_folder(home.home() + "/old", folder);
      },
      [&] { editor_save(); },
      [&](int step, bool finished) {
        SCOPED_TRACE(step);
        trk_unload();
        ASSERT_EQ(load(), 1);  // the game starting on what is left
        const std::vector<std::string> now = snapshot();
        EXPECT_TRUE(now == old_set || now == new_set);
        seen_old += now == old_set;
        seen_new += now == new_set;
        if (finished) {
          EXPECT_EQ(now, new_set);
        }
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
          const std::string name = e.path().filename().string();
          EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
          EXPECT_NE(name, "save.pending");
        }
      });
  EXPECT_GE(steps, 20);
  EXPECT_GT(seen_old, 0);
  EXPECT_GT(seen_new, 0);
}

// A saver that cannot write its file is named in the status line, and the
// whole track stays as it was.
TEST_F(EditorState_, FailedSaveIsReportedNotSaved) {
  // Every backup number taken, and the oldest one cannot be removed.
  const std::string statues = home.home() + "/fixture_oval/statues";
  std::filesystem::create_directories(statues + ".~1~/blocked");
  write_file(statues + ".~2~", "2");
  write_file(statues + ".~3~", "3");
  const std::string before = read_file(statues);
  const std::string terrain_before = read_file(home.home() + "/fixture_oval/terrain.png");
  stroke();
  EXPECT_EQ(editor_handle_key('s', 1), 1);
  EXPECT_STREQ(editor.status, "Save failed: statues");
  EXPECT_EQ(read_file(statues), before);  // the old file stays
  EXPECT_FALSE(std::filesystem::exists(statues + ".tmp"));
  EXPECT_EQ(read_file(home.home() + "/fixture_oval/terrain.png"), terrain_before);
  EXPECT_FALSE(std::filesystem::exists(home.home() + "/fixture_oval/terrain.png.~1~"));
  std::filesystem::remove_all(statues + ".~1~");
  editor_save();
  EXPECT_STREQ(editor.status, "Saved!");
  EXPECT_EQ(read_file(statues + ".~1~"), "2");
}

TEST_F(EditorState_, ViewMapping) {
  // Zoom 0: the window height spans the whole terrain.
  editor_zoom.value = 0;
  float x, z;
  editor_screen_to_map(400, 300, &x, &z);
  EXPECT_FLOAT_EQ(x, ground.world_size / 2);
  EXPECT_FLOAT_EQ(z, ground.world_size / 2);
  editor_screen_to_map(400, 600, &x, &z);
  EXPECT_FLOAT_EQ(z, ground.world_size);
  editor_zoom.value = 1;
  editor_screen_to_map(400, 600, &x, &z);
  EXPECT_FLOAT_EQ(z, ground.world_size * 0.75f);
  EXPECT_FLOAT_EQ(editor_brush_radius(), 64 * ground.world_size / (600 * 2));
  // 1 % of 128 ft is below the one-foot floor.
  EXPECT_FLOAT_EQ(editor_pick_radius(), 0.5f * 1.28f);
  editor_zoom.value = 3;
  EXPECT_FLOAT_EQ(editor_pick_radius(), 0.5f);
}

}  // namespace
