// Loading and unloading whole tracks: the fixture and "rabbithill", the
// order of their objects, the digest, and the failures.
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/con.h"
#include "core/rmd160.h"
#include "track/track_local.h"
#include "track/track_test_util.h"

namespace {

// Points the global track at this fixture's own Terrain, and TearDown clears the pointer before
// that member is destroyed. The tests write a track into the scratch home, load it through load()
// and then look at the global track, comparing its digest with one worked out separately from the
// files on disk.
struct TrackLoad : ::testing::Test {
  ScratchHome home;
  Terrain ground = {};
  void SetUp() override {
    track.terrain = &ground;
    track.folder = nullptr;
  }
  void TearDown() override { track.terrain = nullptr; }
  int load(const char* folder) {
    // Only listed tracks can be loaded, and a test may just have added or changed a folder, so the
    // list is built again each time.
    trk_list_build();
    track.folder = folder;
    return trk_load();
  }
  // A file of a track folder as it lies on disk (plain, uncompressed).
  std::string disk(const std::string& data_name) {
    // Drops the leading '@' of the data name.
    std::string rel = data_name.substr(1);
    std::string in_home = home.home() + "/" + rel;
    // The home folder is looked at first, so a file a test has changed hides the built or source
    // copy of the same name.
    if (std::filesystem::exists(in_home)) return read_file(in_home);
    std::string built = std::string(BRAKKAN_BUILD_DIR) + "/" + rel;
    if (std::filesystem::exists(built)) return read_file(built);
    // Archive members come from their sources.
    return read_file(std::string(BRAKKAN_SOURCE_DIR) + "/data/" + rel);
  }
  // The digest worked out again from the files themselves.
  std::vector<uint8_t> expected_digest(const std::string& folder) {
    Rmd160Ctx ctx;
    rmd160_init(&ctx);
    // The bytes go into one running hash, so the order of the files matters as much as their
    // contents.
    for (const char* f : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "timing_gates", "statues"}) {
      std::string bytes = disk("@" + folder + "/" + f);
      rmd160_update(&ctx, bytes.data(), (uint32_t)bytes.size());
    }
    std::vector<std::string> shapes;
    // The starting gates are placed before the track's own statues, so their shape is hashed
    // first.
    if (track.layout.start_count > 0) shapes.push_back("@startgate.shp");
    std::istringstream statues(disk("@" + folder + "/statues"));
    std::string line;
    while (std::getline(statues, line)) {
      // Skips the bracketed position. The fourth word after it is the shape.
      std::istringstream words(line.substr(line.find(']') + 1));
      std::string angle, model, texture, shape;
      words >> angle >> model >> texture >> shape;
      if (shape != "null") shapes.push_back(shape);
    }
    std::set<std::string> seen;
    for (const std::string& s : shapes) {
      // A shape used by many statues is hashed once, at its first use. The list itself keeps the
      // order, and the set only answers whether a name has been seen.
      if (!seen.insert(s).second) continue;
      std::string bytes = disk(s);
      rmd160_update(&ctx, bytes.data(), (uint32_t)bytes.size());
    }
    rmd160_final(&ctx);
    return std::vector<uint8_t>(ctx.digest, ctx.digest + 20);
  }
  // Returns a copy, so a digest can be kept and compared after the track is unloaded.
  std::vector<uint8_t> digest() { return std::vector<uint8_t>(track.digest, track.digest + 20); }
};

TEST_F(TrackLoad, FixtureLoadsInOrderAndUnloads) {
  home.copy_track(fixture_dir(), "fixture_oval");
  ASSERT_EQ(load("fixture_oval"), 1);
  EXPECT_STREQ(track.folder, "fixture_oval");
  EXPECT_STREQ(track.display_name, "Test Oval");
  const RaceLayout& L = track.layout;
  EXPECT_EQ(L.checkpoint_count, 4);
  EXPECT_EQ(L.first_lap_count, 5);
  EXPECT_EQ(L.normal_lap_count, 4);
  ASSERT_EQ(L.start_count, 4);
  // Starting-gate statues first, then the track's own.
  for (int i = 0; i < 4; i++) EXPECT_EQ(L.start_statues[i], i);
  // The four starting gates hold indices 0 to 3, so the track's own statues, which an editor may
  // save, begin at 4.
  EXPECT_EQ(track.first_editable_statue, 4);
  EXPECT_GT(track.statues.count, 4);
  // Particle billboards, then the boards' and marshals', then the track's own.
  EXPECT_EQ(track.starter_board.billboard, PARTICLE_BILLBOARDS);
  EXPECT_EQ(track.lap_board.billboard, PARTICLE_BILLBOARDS + 1);
  // Two boards and one billboard for each marshal come between the particles and the track's own.
  EXPECT_EQ(track.first_editable_billboard, PARTICLE_BILLBOARDS + 2 + track.flaggers.count);
  EXPECT_EQ(track.billboard_order.count, 2 * track.billboards.count);
  EXPECT_EQ(track.cameras.count, 10);
  EXPECT_EQ(track.gate_cameras[1], 2);
  // Every statue with a shape is in the grid.
  int listed = 0;
  for (const GrowArray& c : track.statue_grid.cells) listed += c.count;
  // Not an exact match, because a statue on a cell border is listed in more than one cell.
  EXPECT_GE(listed, track.statues.count);
  EXPECT_EQ(digest(), expected_digest("fixture_oval"));
  trk_unload();
  EXPECT_EQ(track.statues.data, nullptr);
  EXPECT_EQ(track.billboards.data, nullptr);
  EXPECT_EQ(track.layout.checkpoints, nullptr);
  EXPECT_EQ(ground.heights, nullptr);
}

TEST_F(TrackLoad, DigestCoversOnlyTheTrackDefiningFiles) {
  home.copy_track(fixture_dir(), "fixture_oval");
  // The same files under another folder name. The digest must not depend on the name.
  home.copy_track(fixture_dir(), "othertrack");
  ASSERT_EQ(load("fixture_oval"), 1);
  std::vector<uint8_t> base = digest();
  trk_unload();
  // These four files change how the track looks or is filmed but not how it rides, so the digest
  // must stay the same.
  home.write("othertrack/billboards", "[1 0 1] 2 1 @x.png\n");
  home.write("othertrack/lighting", "fog [ 0 0 0 ] 0.1\n");
  home.write("othertrack/decals", "");
  home.write("othertrack/cameras", "addcamera 1 1 1\n");
  ASSERT_EQ(load("othertrack"), 1);
  EXPECT_EQ(digest(), base);
  trk_unload();
  std::string gates = home.read("othertrack/timing_gates");
  // One blank line changes nothing in the layout, but the digest is taken over raw bytes and must
  // differ.
  home.write("othertrack/timing_gates", gates + "\n");
  ASSERT_EQ(load("othertrack"), 1);
  EXPECT_NE(digest(), base);
  EXPECT_EQ(digest(), expected_digest("othertrack"));
  trk_unload();
  // A changed shape file changes it too.
  home.write("othertrack/timing_gates", gates);
  // The copied statues file still names shapes under fixture_oval, so the shape is changed there
  // although othertrack is loaded. The timing gates are back to their old text, which leaves the
  // added space as the only difference.
  home.write("fixture_oval/haybale.shp", home.read("fixture_oval/haybale.shp") + " ");
  ASSERT_EQ(load("othertrack"), 1);
  EXPECT_NE(digest(), base);
  trk_unload();
}

TEST_F(TrackLoad, FailedLoadKeepsNothing) {
  home.copy_track(fixture_dir(), "broken");
  // An exponent of 99 is far above what the terrain accepts, so the load fails on the height file.
  home.write("broken/terrain.hf", "99 2.0 0 1\n");
  EXPECT_EQ(load("broken"), 0);
  EXPECT_EQ(track.folder, nullptr);
  EXPECT_EQ(track.display_name, nullptr);
  EXPECT_EQ(track.billboards.data, nullptr);
  EXPECT_EQ(track.statues.data, nullptr);
  for (const GrowArray& c : track.statue_grid.cells) EXPECT_EQ(c.data, nullptr);
}

// A lap through a gate that no rider can pass would keep its race from ever
// ending: such a track is refused, with the file named.
TEST_F(TrackLoad, GateNobodyCanPassIsRefused) {
  // Both laps use gates 0 and 1, so a fault in the second gate blocks each of them.
  const char* laps = "firstlap:\n0 1\nnormallap:\n0 1\n";
  struct Case {
    const char* name;
    const char* second_gate;
  } cases[] = {
      {"radius 0", "0 [60 0 60] [1 0 0]\n"},
      {"negative radius", "-5 [60 0 60] [1 0 0]\n"},
      {"off the terrain", "10 [90000 0 60] [1 0 0]\n"},
  };
  for (const Case& c : cases) {
    home.copy_track(fixture_dir(), "damaged");
    home.write("damaged/timing_gates", std::string("checkpoints:\n10 [40 0 40] [0 0 1]\n") + c.second_gate + laps);
    // Empties the ring, so a message from the previous case can't satisfy the check below.
    memset(&message_ring, 0, sizeof message_ring);
    EXPECT_EQ(load("damaged"), 0) << c.name;
    EXPECT_EQ(track.folder, nullptr) << c.name;
    EXPECT_EQ(track.layout.checkpoints, nullptr) << c.name;
    EXPECT_EQ(track.statues.data, nullptr) << c.name;
    std::string said = message_ring.lines[message_ring.next == 0 ? 999 : message_ring.next - 1];
    // Gates are counted from 0, so the second gate is reported as gate 1.
    EXPECT_NE(said.find("gate 1 of '@damaged/timing_gates' can never be passed"), std::string::npos)
        << c.name << ": " << said;
    // Removed so that the next copy starts from an empty folder.
    std::filesystem::remove_all(home.home() + "/damaged");
  }
  // The same layout with both gates sound loads.
  home.copy_track(fixture_dir(), "damaged");
  home.write("damaged/timing_gates", std::string("checkpoints:\n10 [40 0 40] [0 0 1]\n10 [60 0 60] [1 0 0]\n") + laps);
  ASSERT_EQ(load("damaged"), 1);
  EXPECT_EQ(track.layout.checkpoint_count, 2);
  trk_unload();
}

TEST_F(TrackLoad, OnlyTheRequiredFilesGiveDefaults) {
  home.copy_track(fixture_dir(), "bare");
  // The files a track may lack. tileinfo can go only because a texturelist is written below to
  // take its place.
  for (const char* f : {"timing_gates", "flaggers", "billboards", "statues", "lighting", "cameras", "decals", "map.png",
                        "shadows.pgm", "shadingx2.ppm", "tileinfo"})
    std::filesystem::remove(home.home() + "/bare/" + f);
  home.write("bare/texturelist", "bare/track.png\r\n");
  ASSERT_EQ(load("bare"), 1);
  EXPECT_EQ(track.layout.checkpoints, nullptr);
  EXPECT_EQ(track.layout.start_count, 0);
  EXPECT_EQ(track.statues.count, 0);
  EXPECT_EQ(track.flaggers.count, 0);
  EXPECT_EQ(track.starter_board.billboard, -1);
  EXPECT_EQ(track.billboards.count, PARTICLE_BILLBOARDS);
  // Without boards, marshals or a billboards file, only the particle billboards exist, and the
  // editable range starts right behind them and is empty.
  EXPECT_EQ(track.first_editable_billboard, PARTICLE_BILLBOARDS);
  EXPECT_EQ(track.cameras.count, 0);
  EXPECT_EQ(track.gate_cameras[0], -1);
  EXPECT_EQ(track.map_texture, 0);
  // The default as it stands, not scaled to unit length, since there was no lighting file to read
  // and finish.
  EXPECT_FLOAT_EQ(track.lighting.sun_vector[1], 1.0f);
  EXPECT_EQ(ground.tile_count, 1);
  EXPECT_EQ(ground.decals.count, 0);
  trk_unload();
}

TEST_F(TrackLoad, OversizedObjectFileIsRefused) {
  home.copy_track(fixture_dir(), "big");
  // A well-formed record, so the size of the file is the only reason to refuse it.
  std::string line = "[1 0 1] 1 1 @big/banner.png\n";
  std::string text;
  while (text.size() <= (size_t)TRK_TEXT_MAX) text += line;
  home.write("big/billboards", text);
  ASSERT_EQ(load("big"), 1);
  // The track still loads, but none of its own billboards is added.
  EXPECT_EQ(track.billboards.count, track.first_editable_billboard);
  trk_unload();
}

TEST_F(TrackLoad, ListSortedByDisplayName) {
  home.copy_track(fixture_dir(), "zzz");
  home.copy_track(fixture_dir(), "aaa");
  home.copy_track(fixture_dir(), "nodesc");
  // Only the first line is the name, without its carriage return. The small 'a' ahead of 'Beta'
  // shows that sorting ignores case, since in byte order 'B' comes first.
  home.write("zzz/desc", "alpha track\r\nsecond line\n");
  home.write("aaa/desc", "Beta");
  // Without a desc the folder name serves as the display name.
  std::filesystem::remove(home.home() + "/nodesc/desc");
  trk_list_build();
  std::vector<std::string> names;
  for (int i = 0; i < trk_list_count(); i++) names.push_back(trk_list_entry(i)->display_name);
  // Gives the position in the list, or the size of the list if the name is not there.
  auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  ASSERT_LT(at("alpha track"), (long)names.size());
  EXPECT_LT(at("alpha track"), at("Beta"));
  EXPECT_LT(at("Beta"), at("nodesc"));
  EXPECT_LT(at("nodesc"), at("Rabbit Hill MX"));
  EXPECT_EQ(trk_list_entry(trk_list_count()), nullptr);
}

TEST_F(TrackLoad, OnlyListedTracksLoad) {
  // Some of these would lead to a real folder if used as a path. The name has to match a listed
  // folder exactly, so they fail too.
  for (const char* name : {"nosuch", "../rabbithill", "/etc", "rabbithill/../rabbithill", ""}) {
    EXPECT_EQ(load(name), 0) << name;
    EXPECT_EQ(track.folder, nullptr);
  }
  EXPECT_EQ(trk_list_find("../rabbithill"), nullptr);
  EXPECT_NE(trk_list_find("rabbithill"), nullptr);
}

TEST_F(TrackLoad, RabbitHill) {
  trk_list_build();
  bool listed = false;
  for (int i = 0; i < trk_list_count(); i++)
    if (!strcmp(trk_list_entry(i)->folder, "rabbithill")) {
      listed = true;
      EXPECT_STREQ(trk_list_entry(i)->display_name, "Rabbit Hill MX");
    }
  ASSERT_TRUE(listed);
  ASSERT_EQ(load("rabbithill"), 1);
  const RaceLayout& L = track.layout;
  EXPECT_GE(L.start_count, 40);
  EXPECT_EQ(L.checkpoint_count, 16);
  EXPECT_EQ(L.first_lap_count, 17);
  EXPECT_EQ(L.normal_lap_count, 16);
  EXPECT_NE(L.line_store, nullptr);
  EXPECT_EQ(ground.exponent, 9);
  // The fixture's small maps can't show this, so the tile count of the full-size track is pinned
  // here.
  EXPECT_EQ(ground.tile_count, 7);  // grass in four variants, dirt, the racing surface in two
  EXPECT_GT(ground.max_height - ground.min_height, 10.0f);
  EXPECT_GT(track.statues.count, 100);
  EXPECT_GT(track.billboards.count, PARTICLE_BILLBOARDS + 20);
  EXPECT_GT(track.flaggers.count, 5);
  EXPECT_EQ(track.cameras.count, 10);
  EXPECT_EQ(track.lighting.dynamic_lighting, 1);
  EXPECT_GT(track.lighting.fog_density, 0.0f);
  EXPECT_EQ(track.lighting.flares.count, 1);
  EXPECT_EQ(digest(), expected_digest("rabbithill"));
  // Every start place stands on the track (a track tile, 3 or 6, under it).
  for (int i = 0; i < L.start_count; i++) {
    // A tile is two height steps wide, so dividing x and z by double_spacing gives its column and
    // row. The map has 1 << exponent tiles in a row, 512 for exponent 9.
    int c = (int)(L.start_positions[i][0] / ground.double_spacing), r = (int)(L.start_positions[i][2] / ground.double_spacing);
    const int tile = ground.tilemap[r * (1 << ground.exponent) + c];
    EXPECT_TRUE(tile == 3 || tile == 6) << i << ": tile " << tile;
  }
  trk_unload();
}

}  // namespace
