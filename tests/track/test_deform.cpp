// Terrain deformation and triangle normals against the height query.
#include <cmath>
#include <vector>

#include "track/track_local.h"
#include "track/track_test_util.h"

namespace {

// A bumpy terrain whose every sample differs.
void make_bumpy(TestTerrain& tt) {
  for (int z = 0; z < tt.t.side; z++)
    for (int x = 0; x < tt.t.side; x++) tt.at(x, z) = std::sin(x * 0.37f) * 3.0f + std::cos(z * 0.21f + x * 0.05f) * 2.0f;
}

TEST(TerrainDeform, ZeroAmountChangesNothing) {
  TestTerrain tt(6, 2.0f, 7.0f);
  terrain_deform(&tt.t, 50, 50, 10, 0.0f);
  EXPECT_EQ(tt.t.revision, 1);
  EXPECT_EQ(tt.t.modified, 0);
  EXPECT_FLOAT_EQ(tt.at(25, 25), 7.0f);
}

TEST(TerrainDeform, LockedHeightsStayButRevisionRises) {
  TestTerrain tt(6, 2.0f, 7.0f);
  tt.t.heights_locked = 1;
  terrain_deform(&tt.t, 50, 50, 10, 3.0f);
  EXPECT_EQ(tt.t.revision, 2);
  EXPECT_EQ(tt.t.modified, 0);
  EXPECT_FLOAT_EQ(tt.t.max_height, 7.0f);
  EXPECT_FLOAT_EQ(tt.at(25, 25), 7.0f);
}

TEST(TerrainDeform, CentreTakesFullAmountEdgeNone) {
  TestTerrain tt(6, 2.0f, 0.0f);
  terrain_deform(&tt.t, 50, 50, 10, 2.5f);  // centre sample (25, 25), r = 5 samples
  EXPECT_FLOAT_EQ(tt.at(25, 25), 2.5f);
  EXPECT_FLOAT_EQ(tt.at(30, 25), 0.0f);  // distance r exactly
  EXPECT_FLOAT_EQ(tt.at(25, 31), 0.0f);
  EXPECT_GT(tt.at(27, 25), 0.0f);
  EXPECT_LT(tt.at(27, 25), 2.5f);
  EXPECT_EQ(tt.t.modified, 1);
  EXPECT_FLOAT_EQ(tt.t.max_height, 2.5f);
  EXPECT_EQ(tt.t.revision, 2);
  // The query on the deformed ground sees the change at the centre.
  EXPECT_FLOAT_EQ(terrain_height_at(&tt.t, 50, 50), 2.5f);
}

TEST(TerrainDeform, NearTheEdgeOnlyInsideSamplesChange) {
  TestTerrain tt(6, 1.0f, 0.0f);
  terrain_deform(&tt.t, 0.5f, 0.5f, 4.0f, -1.0f);
  EXPECT_LT(tt.at(0, 0), 0.0f);
  EXPECT_LT(tt.t.min_height, 0.0f);
  // Far corner untouched; nothing written out of bounds (ASan would tell).
  EXPECT_FLOAT_EQ(tt.at(tt.t.side - 1, tt.t.side - 1), 0.0f);
  terrain_deform(&tt.t, 129.0f, 129.0f, 4.0f, 1.0f);
  EXPECT_GT(tt.at(128, 128), 0.0f);
}

TEST(TerrainDeform, RelightsTheChangedSquare) {
  TestTerrain tt(6, 2.0f, 0.0f);
  size_t samples = (size_t)tt.t.side * tt.t.side;
  std::vector<uint8_t> light(samples * 3, 7);
  tt.t.lightmap = light.data();
  trk_lighting_defaults(&track.lighting);
  trk_lighting_finish(&track.lighting);
  terrain_deform(&tt.t, 50, 50, 6, 2.0f);  // r = 3 samples about (25, 25)
  EXPECT_NE(light[(25 * tt.t.side + 25) * 3], 7);
  EXPECT_NE(light[(22 * tt.t.side + 22) * 3], 7);  // one sample around the square
  EXPECT_NE(light[(29 * tt.t.side + 29) * 3], 7);
  EXPECT_EQ(light[(21 * tt.t.side + 25) * 3], 7);
  EXPECT_EQ(light[(25 * tt.t.side + 30) * 3], 7);
  tt.t.lightmap = nullptr;
}

TEST(TerrainDeform, UnusableRadiusTouchesNothing) {
  TestTerrain tt(6, 2.0f, 1.0f);
  terrain_deform(&tt.t, 50, 50, NAN, 1.0f);
  terrain_deform(&tt.t, NAN, 50, 4, 1.0f);
  terrain_deform(&tt.t, 50, 50, -3, 1.0f);
  EXPECT_FLOAT_EQ(tt.at(25, 25), 1.0f);
  EXPECT_EQ(tt.t.modified, 0);
}

TEST(TerrainNormal, FlatGroundGivesSpacingSquaredUp) {
  TestTerrain tt(6, 2.0f, 7.0f);
  float n[3];
  terrain_triangle_normal(&tt.t, 31.3f, 77.7f, n);
  EXPECT_FLOAT_EQ(n[0], 0.0f);
  EXPECT_FLOAT_EQ(n[1], 4.0f);
  EXPECT_FLOAT_EQ(n[2], 0.0f);
  terrain_triangle_normal(&tt.t, NAN, 1e30f, n);
  EXPECT_FLOAT_EQ(n[1], 4.0f);
  // Outside the grid there is no slope across the edge.
  tt.at(0, 5) = 3.0f;
  terrain_triangle_normal(&tt.t, -10.0f, 10.5f, n);
  EXPECT_FLOAT_EQ(n[0], 0.0f);
}

// The normal is the plane of the triangle the height query interpolates on:
// small steps inside one triangle change the height by -n.x/n.y and -n.z/n.y.
TEST(TerrainNormal, AgreesWithHeightQueryOnEveryTriangle) {
  TestTerrain tt(6, 2.0f);
  make_bumpy(tt);
  const float s = tt.t.spacing, e = 0.01f;
  for (int cz = 0; cz < 20; cz++)
    for (int cx = 0; cx < 20; cx++)
      for (int tri = 0; tri < 2; tri++) {
        // A point well inside each triangle of the cell.
        bool even = ((cx + cz) & 1) == 0;
        float fu, fv;
        if (even) fu = tri ? 0.25f : 0.7f, fv = tri ? 0.7f : 0.25f;
        else fu = tri ? 0.75f : 0.2f, fv = tri ? 0.75f : 0.2f;
        float x = (cx + fu) * s, z = (cz + fv) * s;
        float n[3];
        terrain_triangle_normal(&tt.t, x, z, n);
        EXPECT_FLOAT_EQ(n[1], s * s);
        float h = terrain_height_at(&tt.t, x, z);
        float dx = (terrain_height_at(&tt.t, x + e, z) - h) / e;
        float dz = (terrain_height_at(&tt.t, x, z + e) - h) / e;
        EXPECT_NEAR(dx, -n[0] / n[1], 2e-2f) << cx << "," << cz << " tri " << tri;
        EXPECT_NEAR(dz, -n[2] / n[1], 2e-2f) << cx << "," << cz << " tri " << tri;
      }
}

TEST(TerrainNormal, DiagonalSplitFollowsCellParity) {
  TestTerrain tt(6, 1.0f);
  make_bumpy(tt);
  float a[3], b[3];
  // Even cell (0, 0): (0.25, 0.75) and (0.75, 0.25) lie in different triangles.
  terrain_triangle_normal(&tt.t, 0.25f, 0.75f, a);
  terrain_triangle_normal(&tt.t, 0.75f, 0.25f, b);
  EXPECT_TRUE(a[0] != b[0] || a[2] != b[2]);
  // Odd cell (1, 0): (0.25, 0.25) and (0.75, 0.75) do.
  terrain_triangle_normal(&tt.t, 1.25f, 0.25f, a);
  terrain_triangle_normal(&tt.t, 1.75f, 0.75f, b);
  EXPECT_TRUE(a[0] != b[0] || a[2] != b[2]);
  // A point on the diagonal belongs to the triangle with the edge on row cz.
  terrain_triangle_normal(&tt.t, 0.5f, 0.5f, a);
  terrain_triangle_normal(&tt.t, 0.75f, 0.25f, b);
  EXPECT_FLOAT_EQ(a[0], b[0]);
  EXPECT_FLOAT_EQ(a[2], b[2]);
}

}  // namespace
