// The terrain's files: loading, the malformed cases, saving and reading back.
#include <cmath>
#include <string>
#include <vector>

#include "core/con.h"
#include "platform/tova_local.h"
#include "track/track_local.h"
#include "track/track_test_util.h"

namespace {

// Each test gets its own copy of the fixture track in a scratch home, so it is free to overwrite
// or remove files. load() reads that copy into t, and messages() and said() look at what the load
// printed. A test that loads again after a success calls terrain_free in between, and TearDown
// frees whatever the last load left.
struct TerrainFiles : ::testing::Test {
  ScratchHome home;
  Terrain t = {};
  void SetUp() override {
    home.copy_track(fixture_dir(), "fix");
    track.folder = "fix";
  }
  void TearDown() override {
    terrain_free(&t);
    track.folder = nullptr;
  }
  int load() {
    // Taken before the load, so that messages() returns only the lines this load printed.
    mark = message_ring.next;
    return terrain_load(&t, "@fix", 1);
  }
  int32_t mark = 0;
  // Walks the ring from the mark up to next, wrapping at 1000. It can't tell a full turn from no
  // output: exactly 1000 new lines would look like none.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (int32_t i = mark; i != message_ring.next; i = (i + 1) % 1000) out.push_back(message_ring.lines[i]);
    return out;
  }
  // Compares whole lines, so a message that merely contains m doesn't count.
  bool said(const std::string& m) {
    for (const std::string& s : messages())
      if (s == m) return true;
    return false;
  }
  // Builds a height file with the samples stored raw: the text header, a ':' at the start of the
  // next line, then 16-bit values with the low byte first. The sample count is separate from n so
  // that a test can write too few or too many.
  static std::string raw_hf(int n, float lo, float hi, int samples, uint16_t value) {
    std::string s = std::to_string(n) + " 2.0 " + std::to_string(lo) + " " + std::to_string(hi) + "\n:";
    for (int i = 0; i < samples; i++) {
      s.push_back((char)(value & 255));
      s.push_back((char)(value >> 8));
    }
    return s;
  }
};

TEST_F(TerrainFiles, FixtureLoads) {
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(t.exponent, 6);
  // An exponent of 6 gives 2 * 64 + 1 = 129 samples along a side. The 128 steps between them, at
  // 2.0 each, make the world size of 256.
  EXPECT_EQ(t.side, 129);
  EXPECT_FLOAT_EQ(t.world_size, 256.0f);
  EXPECT_FLOAT_EQ(t.heights[500], 5.0f);
  EXPECT_EQ(t.tile_count, 2);
  EXPECT_EQ(t.render_method, 1);
  EXPECT_EQ(t.revision, 1);
  EXPECT_EQ(t.lightmap_chunks, 1);
  EXPECT_EQ(t.ground_tile_stamps[0], -1);
  EXPECT_NE(t.decals.data, nullptr);
  EXPECT_TRUE(said("Terrain texture rendering with TexSubImage"));
  // There is one tile for every two height steps, so the map is 64 by 64, and each entry must name
  // one of the two tiles.
  for (int i = 0; i < 64 * 64; i++) ASSERT_LT(t.tilemap[i], 2);
}

TEST_F(TerrainFiles, BadHeaders) {
  const std::string cases[] = {
      "",
      "6 2.0 0.0\n",
      "5 2.0 0 10\n",             // exponent below what the terrain supports
      "11 2.0 0 10\n",            // above
      "-3 2.0 0 10\n",
      "6 0 0 10\n",               // spacing 0
      "6 -2 0 10\n",
      "6 nan 0 10\n",
      "6 2 inf 10\n",
  };
  for (const std::string& hf : cases) {
    home.write("fix/terrain.hf", hf);
    // Only the first 20 characters label a failure.
    EXPECT_EQ(load(), 0) << hf.substr(0, 20);
    EXPECT_TRUE(said("Error reading heights")) << hf.substr(0, 20);
    // The loop uses t again without freeing it, so a failed load has to leave it empty.
    EXPECT_EQ(t.heights, nullptr);
    EXPECT_EQ(t.render_method, 0);
  }
}

TEST_F(TerrainFiles, RawSamples) {
  // 65535 is full scale and must land exactly on the upper height, at the first sample and at the
  // last.
  home.write("fix/terrain.hf", raw_hf(6, -10, 10, 129 * 129, 65535));
  ASSERT_EQ(load(), 1);
  EXPECT_FLOAT_EQ(t.heights[0], 10.0f);
  EXPECT_FLOAT_EQ(t.heights[129 * 129 - 1], 10.0f);
  terrain_free(&t);
  // CRLF after the header: the byte after the header is not ':' -> PNG path.
  home.write("fix/terrain.hf", "6 2.0 3.0 3.0\r\n");
  ASSERT_EQ(load(), 1);
  // The low and high heights are both 3, so the result is 3 whatever samples the PNG holds.
  EXPECT_FLOAT_EQ(t.heights[77], 3.0f);
}

// A short raw field reads its missing bytes as 255 and says so in the log;
// bytes after the samples are ignored.
TEST_F(TerrainFiles, ShortRawSamplesArePaddedWith255) {
  const int side2 = 129 * 129;
  // With a range of 0 to 65535 a height equals its sample. Bytes 01 02 read low byte first as
  // 0x0201, 513, and a lone 05 is completed by a 255 as 0xFF05, 65285.
  struct Case {
    std::string hf;
    float first, last;  // heights of sample 0 and the last sample
    bool padded;
  };
  const Case cases[] = {
      {"6 2.0 0 65535\n:\x01\x02", 513.0f, 65535.0f, true},
      {"6 2.0 0 65535\n:", 65535.0f, 65535.0f, true},
      {raw_hf(6, 0, 65535, side2 - 1, 7), 7.0f, 65535.0f, true},
      {raw_hf(6, 0, 65535, side2 - 1, 7) + "\x05", 7.0f, 65285.0f, true},  // the odd byte is a low byte
      {raw_hf(6, 0, 65535, side2, 7), 7.0f, 7.0f, false},
      {raw_hf(6, 0, 65535, side2 + 1, 7), 7.0f, 7.0f, false},
  };
  const std::string log = home.home() + "/padlog.txt";
  ScopedEnv log_name("TOVA_LOGFILE", log.c_str());
  for (const Case& c : cases) {
    // Each case starts without a log file, so the text found later belongs to this case alone.
    std::filesystem::remove(log);
    tova_log_reset_for_tests();
    home.write("fix/terrain.hf", c.hf);
    ASSERT_EQ(load(), 1) << c.hf.size();
    // The log is closed before it is read back, so that everything written to it is in the file.
    tova_log_close();
    tova_log_reset_for_tests();
    EXPECT_FLOAT_EQ(t.heights[0], c.first) << c.hf.size();
    EXPECT_FLOAT_EQ(t.heights[side2 - 1], c.last) << c.hf.size();
    const std::string text = read_file(log);
    // Checked both ways: the warning must also be absent when there are enough samples.
    EXPECT_EQ(text.find("padded with 255") != std::string::npos, c.padded) << c.hf.size() << text;
    terrain_free(&t);
  }
}

TEST_F(TerrainFiles, MissingPngGivesFlatGround) {
  home.write("fix/terrain.hf", "6 2.0 -4 9\n");
  std::filesystem::remove(home.home() + "/fix/terrain.png");
  // The copy in the home folder has no terrain.png; nothing else provides one.
  ASSERT_EQ(load(), 1);
  // With no samples to read, the whole field takes the lower height of the header.
  EXPECT_FLOAT_EQ(t.heights[1234], -4.0f);
}

TEST_F(TerrainFiles, ShadingAndShadows) {
  // The fixture has a shadingx2.ppm, which would be used instead of the shading.ppm under test.
  std::filesystem::remove(home.home() + "/fix/shadingx2.ppm");
  std::string ppm = "P6\n129 129\n255\n" + std::string(129 * 129 * 3, (char)200);
  home.write("fix/shading.ppm", ppm);
  ASSERT_EQ(load(), 1);
  // Values from shading.ppm are halved on loading, 200 to 100.
  EXPECT_EQ(t.lightmap[0], 100);
  terrain_free(&t);
  home.write("fix/shading.ppm", "P6\n128 129\n255\n" + std::string(128 * 129 * 3, 'a'));
  EXPECT_EQ(load(), 0);
  EXPECT_TRUE(said("Bad shading dimensions (128x129)"));
  home.write("fix/shading.ppm", "P6\n129 129\n255\nshort");
  EXPECT_EQ(load(), 0);
  EXPECT_TRUE(said("Error reading shading"));
  std::filesystem::remove(home.home() + "/fix/shading.ppm");
  EXPECT_EQ(load(), 0);
  EXPECT_TRUE(said("Can't open '@fix/shading.ppm'"));
  // Sound shading goes back in first, so the next failure can only come from the shadow map, which
  // is one row short.
  home.write("fix/shading.ppm", ppm);
  home.write("fix/shadows.pgm", "P5\n129 128\n255\n" + std::string(129 * 128, 'a'));
  EXPECT_EQ(load(), 0);
  home.write("fix/shadows.pgm", "P5\n129 129\n255\n" + std::string(129 * 129, (char)55));
  ASSERT_EQ(load(), 1);
  // Shadows are stored inverted: 255 - 55 = 200.
  EXPECT_EQ(t.shadows[9], 200);
  EXPECT_EQ(t.heights != nullptr, true);
}

TEST_F(TerrainFiles, TilesAndTileMap) {
  // The map is ten bytes short, and each byte it has names tile 200 where only two tiles exist.
  home.write("fix/tilemap", std::string(64 * 64 - 10, (char)200));
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(t.tilemap[0], 1);            // above the last tile: the last tile
  EXPECT_EQ(t.tilemap[64 * 64 - 1], 0);  // short file: tile 0
  terrain_free(&t);
  std::filesystem::remove(home.home() + "/fix/tileinfo");
  // With tileinfo gone the tiles come from this list, and its first line also gives friction and
  // rolling resistance.
  home.write("fix/texturelist", "0.9 4 12 fix/track.png\ngrass.png\n");
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(t.tile_count, 2);
  EXPECT_FLOAT_EQ(t.friction[0][0], 0.9f);
  terrain_free(&t);
  std::filesystem::remove(home.home() + "/fix/texturelist");
  EXPECT_EQ(load(), 0);
  EXPECT_TRUE(said("Can't open '@fix/tileinfo'"));  // the file the track lacks first
  // An empty list is enough to get past the tile table, so the missing tilemap is what stops the
  // load.
  home.write("fix/texturelist", "");
  std::filesystem::remove(home.home() + "/fix/tilemap");
  EXPECT_EQ(load(), 0);
  EXPECT_TRUE(said("Can't open '@fix/tilemap'"));
}

// A header that promises the largest terrain over the fixture's small maps
// is refused on the maps' sizes, before the node errors of the whole field
// are worked out.
TEST_F(TerrainFiles, MapsThatDoNotMatchTheHeaderAreRefusedBeforeTheNodeErrors) {
  // Static so that the lambda below can count without a capture. It is set to 0 separately because
  // a static is initialised only once, and a repeated run would go on from the old count.
  static int node_error_runs;
  node_error_runs = 0;
  // The hooks are global, so they are copied here and put back at the end.
  const TrackAssetHooks saved = trk_asset_hooks;
  trk_asset_hooks.lod_errors = [](Terrain*) { node_error_runs++; };
  // Exponent 10 calls for 2049 samples a side, while the fixture's maps have 129.
  home.write("fix/terrain.hf", "10 2 0 100\n:");  // 12 bytes
  EXPECT_EQ(load(), 0);
  EXPECT_TRUE(said("Bad shading dimensions (129x129)"));
  EXPECT_EQ(node_error_runs, 0);
  // An undamaged track must run the hook once. Without this, the zero above could also mean that
  // the hook is not used.
  home.copy_track(fixture_dir(), "whole");
  mark = message_ring.next;
  EXPECT_EQ(terrain_load(&t, "@whole", 1), 1);
  EXPECT_EQ(node_error_runs, 1);
  trk_asset_hooks = saved;
}

TEST_F(TerrainFiles, SaveAndLoadBack) {
  ASSERT_EQ(load(), 1);
  // The heights repeat from -3 to 96 * 0.25 - 3 = 21, the range the saved header must carry.
  for (int i = 0; i < t.side * t.side; i++) t.heights[i] = (float)(i % 97) * 0.25f - 3.0f;
  t.lightmap[0] = 100;
  // Saving doubles the lightmap for shading.ppm. 100 becomes 200, but 130 would be 260 and is held
  // at 255.
  t.lightmap[1] = 130;
  t.tilemap[5] = 1;
  // A copy, because terrain_free drops the originals before the comparison.
  std::vector<float> heights(t.heights, t.heights + t.side * t.side);
  ASSERT_EQ(terrain_save(&t), 1);
  float lo = t.min_height, hi = t.max_height;
  EXPECT_FLOAT_EQ(lo, -3.0f);
  EXPECT_FLOAT_EQ(hi, 96 * 0.25f - 3.0f);
  std::string shading = home.read("fix/shading.ppm");
  // Counted back from the end, so the length of the header doesn't matter. The lightmap has a byte
  // per channel, so entries 0 and 1 are neighbouring bytes here as well.
  size_t body = shading.size() - 129 * 129 * 3;
  EXPECT_EQ((uint8_t)shading[body], 200);
  EXPECT_EQ((uint8_t)shading[body + 1], 255);
  EXPECT_EQ(home.read("fix/terrain.hf"), "6 2.000000 -3.000000 21.000000\n");
  terrain_free(&t);
  ASSERT_EQ(load(), 1);
  // Saving rounds each height to one of 65536 levels, so a value may come back off by up to one
  // level, here 24 / 65535 or about 0.0004.
  float step = (hi - lo) / 65535.0f;
  for (size_t i = 0; i < heights.size(); i += 7) ASSERT_NEAR(t.heights[i], heights[i], step) << i;
  EXPECT_EQ(t.lightmap[0], 100);  // from shadingx2.ppm, as stored
  EXPECT_EQ(t.tilemap[5], 1);
}

TEST_F(TerrainFiles, FlatTerrainSavesZeroSamples) {
  ASSERT_EQ(load(), 1);
  // Lowest and highest are equal, so there is no range to scale the samples by. Any sample then
  // reads back as 5.
  ASSERT_EQ(terrain_save(&t), 1);
  terrain_free(&t);
  ASSERT_EQ(load(), 1);
  EXPECT_FLOAT_EQ(t.heights[3000], 5.0f);
}

TEST_F(TerrainFiles, DecalsWhoseTextureIsMissingAreKeptBySaving) {
  // The first decal is complete but its texture doesn't exist. The second is malformed and ends
  // the reading, so the third is lost although it is well formed.
  home.write("fix/decals", "[ 10 20 ] 0.5 4 2 @fix/nosuch.png\n[ 1 2 ] bad\n[ 3 4 ] 0 1 1 @fix/x.png\n");
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(t.decals.count, 0);
  ASSERT_EQ(terrain_save(&t), 1);
  // Not counted among the loaded decals, yet written back, so that saving doesn't erase a decal
  // whose texture is absent.
  EXPECT_EQ(home.read("fix/decals"), "[10.000000 20.000000] 0.500000 4.000000 2.000000 @fix/nosuch.png\n");
}

}  // namespace
