/*
 * Holds the terrain height query to answers found by other means: the stored samples, a tilted
 * plane known by formula, and the planes of the triangles made for contacts. Each test builds a
 * grid from a height function through a holder that frees it at the end of the scope, then queries
 * inside the grid and, in some tests, beyond its borders. Non-finite and huge positions come last,
 * where heights need only stay finite.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "sim/sim_local.h"
#include "sim_test_world.h"

namespace {

struct TerrainHolder {
  Terrain* t;
  explicit TerrainHolder(Terrain* terrain) : t(terrain) {}
  ~TerrainHolder() { test_terrain_free(t); }
};

float bumpy(float x, float z) { return std::sin(x * 0.37f) * 3.0f + std::cos(z * 0.21f + x * 0.05f) * 2.0f; }

// Height of the plane of tri at (x, z).
float plane_height(const float tri[3][3], float x, float z) {
  float u[3], v[3], n[3];
  v3_sub(u, tri[1], tri[0]);
  v3_sub(v, tri[2], tri[0]);
  v3_cross(n, u, v);
  // Solves n . (p - tri[0]) = 0 for the height. Winding does not matter, as a flipped normal
  // changes both signs, but n[1] must not be zero, so the triangle can't stand upright.
  return tri[0][1] - (n[0] * (x - tri[0][0]) + n[2] * (z - tri[0][2])) / n[1];
}

// Whether (x, z) lies within the vertical projection of tri (inclusive).
bool projects_into(const float tri[3][3], float x, float z) {
  float s = 0;
  for (int k = 0; k < 3; k++) {
    const float* a = tri[k];
    const float* b = tri[(k + 1) % 3];
    float cross = (b[0] - a[0]) * (z - a[2]) - (b[2] - a[2]) * (x - a[0]);
    // The first non-zero cross product sets the side; zero means the point is on that edge's line,
    // so a later edge decides. The slack keeps rounding from dropping points on an edge.
    if (s == 0) s = cross;
    else if (cross * s < -1e-4f) return false;
  }
  return true;
}

}  // namespace

TEST(TerrainHeight, SamplesAreExact) {
  // A spacing whose inverse is exact, as the query scales by 1 / spacing.
  TerrainHolder h(test_terrain_create(3, 2.0f, bumpy));
  for (int r = 0; r < h.t->side; r++)
    for (int c = 0; c < h.t->side; c++)
      EXPECT_EQ(terrain_height_at(h.t, c * 2.0f, r * 2.0f), h.t->heights[r * h.t->side + c]) << c << "," << r;
}

TEST(TerrainHeight, SaddleFollowsTheCheckerboardSplit) {
  // Heights 0, 1, 1, 0 at a cell's corners (c,r), (c+1,r), (c,r+1), (c+1,r+1).
  auto saddle = [](int shift) {
    return [shift](float x, float z) { return (float)(((int)std::lround(x) + (int)std::lround(z) + shift) & 1); };
  };
  // Cell (0, 0) with shift 0 and cell (1, 0) with shift 1 both have the corners 0, 1, 1, 0, so
  // only the split decides the centre; a bilinear blend would give 0.5 in both.
  TerrainHolder even(test_terrain_create(2, 1.0f, saddle(0)));
  EXPECT_FLOAT_EQ(terrain_height_at(even.t, 0.5f, 0.5f), 0.0f);  // diagonal through the zeros
  TerrainHolder odd(test_terrain_create(2, 1.0f, saddle(1)));
  EXPECT_FLOAT_EQ(terrain_height_at(odd.t, 1.5f, 0.5f), 1.0f);  // diagonal through the ones
}

TEST(TerrainHeight, TiltedPlaneIsLinearInBothParities) {
  TerrainHolder h(test_terrain_create(3, 2.0f, [](float x, float) { return 0.5f * x + 1.0f; }));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0.0f, 30.0f);
  for (int i = 0; i < 200; i++) {
    float x = pos(rng), z = pos(rng);
    EXPECT_NEAR(terrain_height_at(h.t, x, z), 0.5f * x + 1.0f, 1e-4f);
  }
}

TEST(TerrainHeight, ContinuousAndBordersRepeatOutside) {
  TerrainHolder h(test_terrain_create(3, 2.0f, bumpy));
  float edge = (h.t->side - 1) * 2.0f;
  for (float z = -10.0f; z < edge + 10.0f; z += 0.731f) {
    for (float x = -10.0f; x < edge + 10.0f; x += 0.613f) {
      float a = terrain_height_at(h.t, x, z);
      // bumpy climbs at most 3 * 0.37 + 2 * 0.05 = 1.21 per unit of x, so this step moves the
      // height by about 0.0012; a difference over 0.02 is a jump between triangles.
      EXPECT_NEAR(a, terrain_height_at(h.t, x + 1e-3f, z), 0.02f);
      EXPECT_NEAR(a, terrain_height_at(h.t, x, z + 1e-3f), 0.02f);
    }
  }
  // Beyond the grid the edge samples continue outward.
  EXPECT_FLOAT_EQ(terrain_height_at(h.t, -50.0f, 0.0f), h.t->heights[0]);
  EXPECT_FLOAT_EQ(terrain_height_at(h.t, -50.0f, -50.0f), h.t->heights[0]);
  EXPECT_FLOAT_EQ(terrain_height_at(h.t, edge + 80.0f, edge + 80.0f), h.t->heights[h.t->side * h.t->side - 1]);
  // z = 3 is 1.5 rows in, halfway between rows 1 and 2, and x is held at column 0.
  EXPECT_NEAR(terrain_height_at(h.t, -3.0f, 3.0f),
              0.5f * (h.t->heights[1 * h.t->side] + h.t->heights[2 * h.t->side]), 1e-5f);
}

TEST(TerrainHeight, AgreesWithTheContactTriangles) {
  TerrainHolder h(test_terrain_create(3, 2.0f, bumpy));
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-8.0f, 42.0f);  // includes negative cells
  for (int i = 0; i < 2000; i++) {
    float x = pos(rng), z = pos(rng);
    // floor rather than a plain cast: x = -0.5 lies in cell -1, while truncation would give cell
    // 0.
    int32_t c = (int32_t)std::floor(x / 2.0f), r = (int32_t)std::floor(z / 2.0f);
    float tri[2][3][3];
    terrain_cell_triangles(h.t, c, r, tri[0], tri[1]);
    int found = 0;
    for (int t = 0; t < 2; t++) {
      if (!projects_into(tri[t], x, z)) continue;
      found++;
      EXPECT_NEAR(terrain_height_at(h.t, x, z), plane_height(tri[t], x, z), 2e-4f) << x << "," << z;
    }
    EXPECT_GE(found, 1);
  }
}

TEST(TerrainHeight, NonFinitePositionsStayInsideTheGrid) {
  TerrainHolder h(test_terrain_create(2, 1.0f, bumpy));
  EXPECT_TRUE(std::isfinite(terrain_height_at(h.t, NAN, 1.0f)));
  EXPECT_TRUE(std::isfinite(terrain_height_at(h.t, 1.0f, NAN)));
  EXPECT_TRUE(std::isfinite(terrain_height_at(h.t, INFINITY, -INFINITY)));
  EXPECT_TRUE(std::isfinite(terrain_height_at(h.t, 3e38f, -3e38f)));
  int32_t first, end;
  // A NaN centre must give an empty range, so a loop from first to end visits no cell.
  terrain_cell_range(NAN, 1.0f, 1.0f, &first, &end);
  EXPECT_EQ(first, end);
}
