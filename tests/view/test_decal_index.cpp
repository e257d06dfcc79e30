// Decal index: sorted cells, removal and shifting, queries over one or
// several cells, and decals outside or larger than the terrain.
#include <gtest/gtest.h>

#include "view/view_lod_util.h"

namespace {

struct DecalTerrain : LodTerrain {
  DecalTerrain() : LodTerrain(6, 2.0f, 0.0f, 1) {
    grow_init(&t.decals, sizeof(Decal));
    t.render_method = 1;
  }
  ~DecalTerrain() {
    grow_free(&t.decals);
    grow_free(&t.decal_query_a);
    grow_free(&t.decal_query_b);
    for (auto& row : t.decal_cells)
      for (DecalIndexCell& c : row) grow_free(&c.decals);
  }
  int32_t add(float x, float z, float size) {
    Decal d = {};
    d.x = x, d.z = z, d.size = size, d.aspect = 1, d.cos_angle = 1;
    grow_append(&t.decals, &d);
    return t.decals.count - 1;
  }
  std::vector<int32_t> cell(int r, int c) {
    const GrowArray& a = t.decal_cells[r][c].decals;
    return std::vector<int32_t>((const int32_t*)a.data, (const int32_t*)a.data + a.count);
  }
};

std::vector<int32_t> list(const GrowArray* a) {
  return std::vector<int32_t>((const int32_t*)a->data, (const int32_t*)a->data + a->count);
}

TEST(DecalIndex, InsertKeepsCellsSortedAndRemoveShiftDropIndices) {
  DecalTerrain dt;
  for (int i = 0; i < 10; i++) dt.add(10, 10, 2);  // all in cell (0, 0); the world is 256 ft
  for (int i : {2, 7, 9}) decal_index_insert(&dt.t, i);
  decal_index_insert(&dt.t, 5);
  EXPECT_EQ(dt.cell(0, 0), (std::vector<int32_t>{2, 5, 7, 9}));
  decal_index_insert(&dt.t, 5);  // already there
  EXPECT_EQ(dt.cell(0, 0).size(), 4u);

  decal_index_rebuild(&dt.t);
  decal_index_remove(&dt.t, 3);
  memmove((Decal*)dt.t.decals.data + 3, (Decal*)dt.t.decals.data + 4, 6 * sizeof(Decal));
  dt.t.decals.count--;
  decal_index_shift(&dt.t, 4, -1);
  EXPECT_EQ(dt.cell(0, 0), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(DecalIndex, LargeAndOutsideDecalsFallIntoTheirCells) {
  DecalTerrain dt;
  dt.add(128, 128, 1000);   // larger than the terrain
  dt.add(-500, 300, 4);     // off the low x edge, row 7 by z
  dt.add(60, 60, 0.5f);     // one cell: (1, 1) with 32 ft cells
  decal_index_rebuild(&dt.t);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) {
      std::vector<int32_t> want = {0};
      if (r == 7 && c == 0) want.push_back(1);
      if (r == 1 && c == 1) want.push_back(2);
      EXPECT_EQ(dt.cell(r, c), want) << r << "," << c;
    }
  // A query inside one cell returns that cell's own list.
  const GrowArray* one = decal_index_query(&dt.t, 40, 40, 50, 50);
  EXPECT_EQ(one, &dt.t.decal_cells[1][1].decals);
  EXPECT_EQ(list(one), (std::vector<int32_t>{0, 2}));
  // Across cells: merged, ascending, each once.
  EXPECT_EQ(list(decal_index_query(&dt.t, -10, 40, 50, 250)), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(list(decal_index_query(&dt.t, 100, 100, 140, 140)), (std::vector<int32_t>{0}));
}

TEST(DecalIndex, InsertingDeclaresTheGroundUnderTheDecalDirty) {
  DecalTerrain dt;
  int32_t stamps[1] = {0};
  dt.t.ground_tile_stamps = stamps;
  dt.t.frame_counter = 0;
  decal_index_insert(&dt.t, dt.add(10, 10, 2));
  EXPECT_EQ(stamps[0], 0);  // no frame drawn yet: nothing to stamp
  dt.t.frame_counter = 7;
  decal_index_insert(&dt.t, dt.add(20, 20, 2));
  EXPECT_EQ(stamps[0], 7);
  dt.t.frame_counter = 9;
  decal_index_remove(&dt.t, 1);
  EXPECT_EQ(stamps[0], 7);  // keeps the older stamp
  dt.t.ground_tile_stamps = nullptr;
}

}  // namespace
