// Billboards, statues and flaggers: adding, reading and saving.
#include <cmath>
#include <string>

#include "core/con.h"
#include "track/track_local.h"
#include "track/track_test_util.h"

namespace {

// Each test runs on flat ground at height 4. The accessors cast the untyped array data and do no
// range check, so an index must be below the array's count. They read the global track, which the
// add, parse and save functions work on.
struct ObjectsTest : ::testing::Test {
  ScratchHome home;
  TestTerrain ground{6, 2.0f, 4.0f};
  TrackArrays arrays{&ground.t};
  const Billboard& bb(int i) { return ((const Billboard*)track.billboards.data)[i]; }
  const Statue& st(int i) { return ((const Statue*)track.statues.data)[i]; }
  const Flagger& fl(int i) { return ((const Flagger*)track.flaggers.data)[i]; }
};

TEST_F(ObjectsTest, BillboardColourPrefix) {
  // The prefix is six hex digits between two # signs: ff, 80 and 00 give 255, 128 and 0. The
  // fourth byte is not in the text and comes out as 255. The y of 1 is above the ground, so 4 is
  // added to it.
  EXPECT_EQ(trk_add_billboard(10, 1, 10, 3, 2, "#ff8000#flag.png"), 0);
  EXPECT_EQ(bb(0).colour[0], 255);
  EXPECT_EQ(bb(0).colour[1], 128);
  EXPECT_EQ(bb(0).colour[2], 0);
  EXPECT_EQ(bb(0).colour[3], 255);
  EXPECT_FLOAT_EQ(bb(0).y, 5.0f);
  trk_add_billboard(10, 1, 10, 3, 2, "#ff800#flag.png");  // five digits: a plain name
  // Had the five digits been taken as a colour, green would differ. 255 is the value without a
  // prefix.
  EXPECT_EQ(bb(1).colour[1], 255);
  trk_add_billboard(10, 1, 10, 3, 2, nullptr);
  EXPECT_EQ(bb(2).texture, 0);
  // Each billboard has two entries in the order list, so three billboards give six.
  EXPECT_EQ(track.billboard_order.count, 6);
}

TEST_F(ObjectsTest, StatueFacingAndNullModel) {
  trk_add_statue(20, 0, 20, 4.0f, nullptr, "@tex.png", nullptr);
  // An angle value of 4 is taken as a facing distance and stored squared, 16, while the 0.5
  // further down is a real angle and leaves the distance at 0.
  EXPECT_FLOAT_EQ(st(0).facing_distance, 16.0f);
  // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix, so this expects the identity: a statue
  // with a facing distance gets no fixed turn.
  for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(st(0).rotation[i], i % 4 == 0 ? 1.0f : 0.0f);
  EXPECT_EQ(st(0).texture, 0);  // no model, no textures
  EXPECT_EQ(st(0).model, nullptr);
  trk_add_statue(20, 0, 20, 0.5f, nullptr, nullptr, nullptr);
  EXPECT_FLOAT_EQ(st(1).facing_distance, 0.0f);
  // flat ground: a pure turn about y with the x axis at (cos a, 0, -sin a)
  EXPECT_NEAR(st(1).rotation[0], std::cos(0.5f), 1e-6f);
  EXPECT_NEAR(st(1).rotation[6], -std::sin(0.5f), 1e-6f);
  EXPECT_NEAR(st(1).rotation[4], 1.0f, 1e-6f);
}

TEST_F(ObjectsTest, StatueOnASlopeTiltsWithTheGround) {
  for (int z = 0; z < ground.t.side; z++)
    for (int x = 0; x < ground.t.side; x++) ground.at(x, z) = x * 0.5f;  // rises 0.25 per foot in x
  trk_add_statue(50, 0, 50, -7.0f, nullptr, nullptr, nullptr);  // below -2 pi: upright
  EXPECT_NEAR(st(0).rotation[4], 1.0f, 1e-6f);
  trk_add_statue(50, 0, 50, 0.0f, nullptr, nullptr, nullptr);
  // The matrix keeps its axes in columns, so the up axis is elements 1, 4 and 7.
  float up[3] = {st(1).rotation[1], st(1).rotation[4], st(1).rotation[7]};
  // The normal of a slope of 0.25 in x is (-0.25, 1, 0) divided by its length, the root of 1 +
  // 0.0625, or about (-0.243, 0.970, 0).
  EXPECT_NEAR(up[0], -0.25f / std::sqrt(1.0625f), 1e-5f);
  EXPECT_NEAR(up[1], 1.0f / std::sqrt(1.0625f), 1e-5f);
}

TEST_F(ObjectsTest, FlaggersFile) {
  // Marshal gates are held to the checkpoint count, so it must be set before the parse. With 20
  // checkpoints the last valid gate is 19.
  track.layout.checkpoint_count = 20;
  std::string text =
      "[ 1 2 3 ] [ 4 5 6 ] 2.5 5 0.8\n a.png b.png c.png d.png e.png\n"
      "[ 7 0 7 ] 4 0.5 l0.png l1.png l2.png l3.png\n"
      "[ 8 0 8 ] 5 0.6 300 -5 3 -1 calm.png wave.png\n"
      "[ 9 0 9 ] 5 0.6 1 2 3 4 calm2.png\n";  // no waving name: ends the marshals
  trk_reset_boards();
  trk_parse_flaggers(text.c_str(), (int32_t)text.size());
  // Billboards are numbered in file order: starter board 0, lap board 1, first marshal 2.
  EXPECT_EQ(track.starter_board.billboard, 0);
  EXPECT_FLOAT_EQ(track.starter_board.walk_time, 2.5f);
  EXPECT_FLOAT_EQ(track.starter_board.end_point[2], 6.0f);
  EXPECT_EQ(track.lap_board.billboard, 1);
  ASSERT_EQ(track.flaggers.count, 1);
  // 300 comes down to the last gate, 19, -5 comes up to -1, and 3 is in range and stays.
  EXPECT_EQ(fl(0).gates[0], 19);
  EXPECT_EQ(fl(0).gates[1], -1);
  EXPECT_EQ(fl(0).gates[2], 3);
  EXPECT_EQ(fl(0).billboard, 2);
  // The layout is global, so the count set by hand is put back for the tests that follow.
  track.layout.checkpoint_count = 0;
}

TEST_F(ObjectsTest, FlaggersHeaderWithEightNumbersAddsNothing) {
  trk_reset_boards();
  // A starter header takes nine numbers and the last is left out here. The record must be dropped
  // whole, names included.
  std::string text = "[ 1 2 3 ] [ 4 5 6 ] 2.5 5\n a.png b.png c.png d.png e.png\n";
  trk_parse_flaggers(text.c_str(), (int32_t)text.size());
  EXPECT_EQ(track.starter_board.billboard, -1);
  // This is the value trk_reset_boards leaves. The 2.5 of the incomplete header must not get
  // through.
  EXPECT_FLOAT_EQ(track.starter_board.walk_time, 1.0f);
  EXPECT_EQ(track.billboards.count, 0);
  EXPECT_EQ(track.flaggers.count, 0);
}

TEST_F(ObjectsTest, ReadersStopAtTheFirstBadRecord) {
  // The third record has a nan and the fourth is sound. A count of 2 shows that reading stops at
  // the bad one and does not skip over it.
  std::string text = "[1 0 1] 2 1 a.png\n[2 0 2] 2 1 b.png\n[3 0 nan] 2 1 c.png\n[4 0 4] 2 1 d.png\n";
  trk_parse_billboards(text.c_str(), (int32_t)text.size());
  EXPECT_EQ(track.billboards.count, 2);
  // The angle 'x' spoils the second statue, so only the first is kept. The word null stands for no
  // model, texture or shape.
  text = "[1 0 1] 0.5 null null null\r\n[2 0 2] x m.pq t.png s.shp\n[3 0 3] 0.5 null null null\n";
  trk_parse_statues(text.c_str(), (int32_t)text.size());
  EXPECT_EQ(track.statues.count, 1);
  EXPECT_EQ(st(0).shape, nullptr);
}

TEST_F(ObjectsTest, SavingWritesOnlyTheEditableOnesAndKeepsFailedTextures) {
  track.folder = "objtest";
  trk_add_billboard(0, 0, 0, 1, 1, nullptr);  // a particle billboard
  trk_add_statue(1, 0, 1, 0, nullptr, nullptr, "@startgate.shp");
  // Both marks are taken after the particle billboard and the starting gate are added and before
  // the file's own objects, because the savers write from these indices on.
  track.first_editable_billboard = track.billboards.count;
  track.first_editable_statue = track.statues.count;
  // Neither texture exists: the objects are still written with their names.
  std::string text = "[5 1 6] 3 2 #ff8000#@objtest/flag.png\n[7 0 8] 2 1 @objtest/tree.png\n";
  trk_parse_billboards(text.c_str(), (int32_t)text.size());
  text = "[9 0.5 10] 1.5 @objtest/bale.pq @objtest/bale.png @objtest/bale.shp\n";
  trk_parse_statues(text.c_str(), (int32_t)text.size());
  ASSERT_EQ(trk_save_billboards(), 1);
  ASSERT_EQ(trk_save_statues(), 1);
  EXPECT_EQ(home.read("objtest/billboards"),
            "[5.000000 1.000000 6.000000] 3.000000 2.000000 #ff8000#@objtest/flag.png\n"
            "[7.000000 0.000000 8.000000] 2.000000 1.000000 @objtest/tree.png\n");
  EXPECT_EQ(home.read("objtest/statues"),
            "[9.000000 0.500000 10.000000] 1.500000 @objtest/bale.pq @objtest/bale.png @objtest/bale.shp\n");
  // And they read back to the same records.
  int before = track.billboards.count;
  std::string saved = home.read("objtest/billboards");
  trk_parse_billboards(saved.c_str(), (int32_t)saved.size());
  // Parsing appends, so the saved pair lands at 3 and 4, behind the originals at 1 and 2.
  ASSERT_EQ(track.billboards.count, before + 2);
  EXPECT_EQ(memcmp(&bb(before).colour, &bb(1).colour, 4), 0);
  EXPECT_FLOAT_EQ(bb(before + 1).z, 8.0f);
}

TEST_F(ObjectsTest, SaverReportsAFileItCannotCreate) {
  // The savers build their path from the folder name, and this one climbs out of the data root.
  track.folder = "../outside";
  EXPECT_EQ(trk_save_billboards(), 0);
  // The save names the file it could not make, and why.
  EXPECT_STREQ(message_ring.lines[(message_ring.next + 999) % 1000],
               "Can't save '@../outside/billboards': Invalid argument\n");
}

}  // namespace

namespace {

// Counts entries and not cells, so a statue listed twice in one cell gives 2. A result of 1
// therefore means one cell, once.
int cells_holding(int32_t statue) {
  int n = 0;
  for (const GrowArray& c : track.statue_grid.cells)
    for (int i = 0; i < c.count; i++) n += ((const int32_t*)c.data)[i] == statue;
  return n;
}
// The grid is 8 by 8 and stored row by row, with z choosing the row.
bool cell_has(int cx, int cz, int32_t statue) {
  const GrowArray& c = track.statue_grid.cells[cz * 8 + cx];
  for (int i = 0; i < c.count; i++)
    if (((const int32_t*)c.data)[i] == statue) return true;
  return false;
}

TEST_F(ObjectsTest, StatueGridCells) {
  // 256 ft terrain: eight cells of 24 ft from 32 to 224, the rest in the edge cells.
  int32_t edge0 = trk_add_statue(0, 0, 0, 0, nullptr, nullptr, "@startgate.shp");
  // (256 - 32) / 24 is past 9, so the statue is held in the last cell, 7, on both axes.
  int32_t edge7 = trk_add_statue(256, 0, 256, 0, nullptr, nullptr, "@startgate.shp");
  // x = 56 is exactly the border between cells 0 and 1 (32 + 24), so the statue belongs to both. z
  // = 100 gives (100 - 32) / 24 = 2.8, row 2.
  int32_t both = trk_add_statue(56, 0, 100, 0, nullptr, nullptr, "@startgate.shp");
  // Without a shape a statue is not entered in the grid at all.
  int32_t none = trk_add_statue(120, 0, 120, 0, nullptr, nullptr, nullptr);
  for (int32_t i = 0; i < track.statues.count; i++) statue_grid_insert(i);
  EXPECT_TRUE(cell_has(0, 0, edge0));
  EXPECT_EQ(cells_holding(edge0), 1);
  EXPECT_TRUE(cell_has(7, 7, edge7));
  EXPECT_TRUE(cell_has(0, 2, both));
  EXPECT_TRUE(cell_has(1, 2, both));
  EXPECT_EQ(cells_holding(both), 2);
  EXPECT_EQ(cells_holding(none), 0);
  // Moving a statue and rebuilding lists it where it now stands, once.
  ((Statue*)track.statues.data)[both].x = 140;
  statue_grid_rebuild();
  EXPECT_EQ(cells_holding(both), 1);
  // (140 - 32) / 24 = 4.5, so the statue now lies inside column 4 and touches no border.
  EXPECT_TRUE(cell_has(4, 2, both));
  // A rebuild that did not empty the cells first would list the unmoved statue twice.
  EXPECT_EQ(cells_holding(edge0), 1);
}

}  // namespace
