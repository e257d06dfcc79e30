// Shared set-up of the world tests: an in-memory terrain as the track's
// ground, and a scratch home folder over the built data folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/vfs.h"
#include "core/vfs_local.h"
#include "test_util.h"
#include "track/track.h"
#include "track/track_edit.h"

// A flat terrain of exponent n (side 2^(n+1)+1) at height h, with spacing.
struct TestTerrain {
  Terrain t = {};
  TestTerrain(int n, float spacing, float h = 0.0f) {
    t.exponent = n;
    t.side = (2 << n) + 1;
    t.spacing = spacing;
    t.world_size = (float)(2 << n) * spacing;
    size_t samples = (size_t)t.side * t.side;
    t.heights = (float*)malloc(samples * sizeof(float));
    for (size_t i = 0; i < samples; i++) t.heights[i] = h;
    t.min_height = t.max_height = h;
    t.revision = 1;
  }
  ~TestTerrain() { free(t.heights); }
  float& at(int x, int z) { return t.heights[(size_t)z * t.side + x]; }
};

// The track's object arrays made empty, as the loader makes them; released
// again at the end of the test.
struct TrackArrays {
  explicit TrackArrays(Terrain* terrain) {
    memset(&track.layout, 0, sizeof track.layout);
    track.terrain = terrain;
    grow_init(&track.billboards, sizeof(Billboard));
    grow_init(&track.billboard_order, sizeof(int32_t));
    grow_init(&track.statues, sizeof(Statue));
    grow_init(&track.flaggers, sizeof(Flagger));
    grow_free(&track.cameras);  // a track loaded earlier in the process keeps its list
    grow_init(&track.cameras, sizeof(TrackCamera));
    for (GrowArray& c : track.statue_grid.cells) grow_init(&c, sizeof(int32_t));
    track.first_editable_billboard = track.first_editable_statue = 0;
  }
  ~TrackArrays() {
    trk_free_layout();
    for (int32_t i = 0; i < track.statues.count; i++) free(((Statue*)track.statues.data)[i].shape);
    grow_free(&track.billboards);
    grow_free(&track.billboard_order);
    grow_free(&track.statues);
    grow_free(&track.flaggers);
    grow_free(&track.cameras);
    grow_free(&track.lighting.flares);
    for (GrowArray& c : track.statue_grid.cells) grow_free(&c);
    trk_free_object_names();
    track.terrain = nullptr;
    track.folder = nullptr;
  }
};

// A scratch home folder ($XDG_DATA_HOME/Brakkan/) over the build's data
// folder; the file layer's folders and index are built again for it.
struct ScratchHome {
  TempDir dir;
  ScopedEnv xdg{"XDG_DATA_HOME", nullptr};
  ScopedEnv qz{"QZ_HOME", nullptr};
  ScratchHome() : xdg("XDG_DATA_HOME", dir.path.c_str()), qz("QZ_HOME", BRAKKAN_BUILD_DIR) {
    std::filesystem::create_directories(home());
    vfs_reset_for_tests();
  }
  ~ScratchHome() { vfs_reset_for_tests(); }
  std::string home() const { return (dir.path / "Brakkan").string(); }
  // Copies a built fixture track into the home folder under another name.
  void copy_track(const std::string& from, const std::string& to) {
    std::filesystem::copy(from, home() + "/" + to, std::filesystem::copy_options::recursive);
  }
  void write(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(home() + "/" + rel).parent_path());
    write_file(home() + "/" + rel, bytes);
  }
  std::string read(const std::string& rel) { return read_file(home() + "/" + rel); }
};

// The fixture track, made once per test program by the track generator into
// a folder of its own (it stays out of the data folder, so that the game's
// track list holds only real tracks).
inline std::string fixture_dir() {
  static std::string dir;
  if (dir.empty()) {
    static TempDir made;
    std::string cmd = "'" + std::string(BRAKKAN_BUILD_DIR) + "/tools/brakkan_trackgen' '" + BRAKKAN_SOURCE_DIR +
                      "/data/fixture_oval' fixture_oval '" + made.path.string() + "' 2>/dev/null";
    // The generator is a sanitized program too; its own leak report is not ours.
    ScopedEnv asan("ASAN_OPTIONS", "detect_leaks=0");
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    dir = made.path.string() + "/fixture_oval";
  }
  return dir;
}
