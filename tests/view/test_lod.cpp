// Level of detail: the marked tree is closed and crack-free for any camera,
// the resumable error computation gives the same errors at any budget, and
// the mesh drawn from the marks is watertight.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <tuple>

#include "view/view_lod_util.h"

namespace {

// Runs the terrain's level-of-detail code over generated height fields and checks the state and
// geometry it leaves behind. The error step has to report completion before a camera is placed and
// the tree marked, because marking works from the published node errors. The marking tests then
// read the split bits straight from the terrain, while the mesh tests hand collect to the fan
// walk, which fills a Mesh with edge counts and area for expect_watertight to judge.
struct Camera {
  float x, y, z;
};

// Every node the marking refines has a refined parent; levels 0 .. n-6 are
// always refined; an unrefined node borders no refined node one level finer.
void expect_closed_and_crack_free(const Terrain& t) {
  const int n = t.exponent;
  // Bits are stored level by level, so one level is the index range between two offsets. With n =
  // 7 this covers levels 0 and 1, with n = 6 just the root.
  for (int d = 0; d <= n - 6; d++)
    for (int64_t k = lod_level_offset(d); k < lod_level_offset(d + 1); k++) ASSERT_TRUE(lod_bit(t.split_bits, k));
  // Offsets, in nodes one level finer, of the eight that share a side with this node's 2 x 2 block
  // of children. Diagonal ones are left out, since they touch at a single point.
  static const int outer[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
  for (int d = 0; d < n; d++) {
    const int count = 1 << d, finer = 2 << d;
    for (int z = 0; z < count; z++)
      for (int x = 0; x < count; x++) {
        const bool set = lod_bit(t.split_bits, lod_level_offset(d) + (int64_t)z * count + x);
        for (int c = 0; c < 4; c++) {
          // Bit 0 of c picks the x half and bit 1 the z half. Node (1, 0) of level 1 with c = 2
          // gives child (2, 1), which is index 1 * 4 + 2 = 6 within level 2.
          const int64_t child = lod_level_offset(d + 1) + (int64_t)(2 * z + c / 2) * finer + 2 * x + c % 2;
          if (lod_bit(t.split_bits, child)) {
            ASSERT_TRUE(set) << "level " << d << " node " << x << "," << z;
          }
        }
        if (set) continue;
        for (const auto& o : outer) {
          const int cx = 2 * x + o[0], cz = 2 * z + o[1];
          // Past the terrain's edge there is no neighbour, and the index would land in another row
          // or level.
          if (cx < 0 || cz < 0 || cx >= finer || cz >= finer) continue;
          ASSERT_FALSE(lod_bit(t.split_bits, lod_level_offset(d + 1) + (int64_t)cz * finer + cx))
              << "crack at level " << d << " node " << x << "," << z;
        }
      }
  }
}

// Looks straight down, so from high above the ground no part of the terrain lies behind the
// camera.
void place_camera(Terrain& t, Camera c) {
  t.camera_position[0] = c.x, t.camera_position[1] = c.y, t.camera_position[2] = c.z;
  t.camera_direction[0] = 0, t.camera_direction[1] = -1, t.camera_direction[2] = 0;
}

TEST(TerrainLod, MarkedTreeIsClosedAndCrackFreeForTerrainsAndCameras) {
  struct Case {
    int n;
    float spacing, amplitude, detail;
  };
  const Case cases[] = {{6, 2.0f, 0.0f, 0.125f / 70}, {6, 1.5f, 40.0f, 0.125f / 70},
                        {7, 3.0f, 25.0f, 0.125f / 20}, {7, 0.5f, 5.0f, 0.125f / 200}};
  for (const Case& c : cases) {
    LodTerrain lt(c.n, c.spacing, c.amplitude, (unsigned)c.n * 7 + 1);
    lt.t.detail = c.detail;
    ASSERT_EQ(terrain_lod_error_step(&lt.t, INT_MAX), 1);
    const float W = lt.t.world_size;
    // Inside, near a corner or edge, and outside the terrain. The last one's squared distance is
    // too large for a float.
    const Camera cameras[] = {{W * 0.5f, 10, W * 0.5f}, {1, 5, 1},           {W - 0.5f, 50, W * 0.3f},
                              {-W, 20, -W},             {W * 3, 20, W * 0.5f}, {W * 0.13f, 2, W * 0.91f},
                              {1e30f, 0, -1e30f}};
    for (const Camera& cam : cameras) {
      SCOPED_TRACE(testing::Message() << "n " << c.n << " camera " << cam.x << "," << cam.z);
      place_camera(lt.t, cam);
      terrain_lod_mark(&lt.t);
      expect_closed_and_crack_free(lt.t);
    }
  }
}

TEST(TerrainLod, ResumedRunsAtAnyBudgetGiveTheSameErrors) {
  LodTerrain whole(7, 2.0f, 30.0f, 3);
  ASSERT_EQ(terrain_lod_error_step(&whole.t, INT_MAX), 1);
  EXPECT_EQ(whole.t.lod_revision, 1);
  for (int budget : {1, 37, 1000, 8000}) {
    SCOPED_TRACE(budget);
    LodTerrain part(7, 2.0f, 30.0f, 3);
    int calls = 0;
    while (!terrain_lod_error_step(&part.t, budget)) {
      ASSERT_LT(part.t.lod_revision, 0);
      // Bounds the loop, so a run that stops advancing fails instead of hanging.
      ASSERT_LT(++calls, 10000000);
    }
    // Calls that return 0 are counted, so even the budget of 8000 must need more than one call;
    // otherwise resuming would go untested.
    EXPECT_GT(calls, 0);
    EXPECT_EQ(part.t.lod_revision, 1);
    // Compares bytes, not values within a tolerance: splitting the work must not change even the
    // last bit.
    ASSERT_EQ(0, memcmp(part.t.node_error, whole.t.node_error, whole.errors_a.size() * sizeof(float)));
  }
}

TEST(TerrainLod, PublishesOnlyWhenCompleteAndRestartsAfterAChange) {
  LodTerrain lt(6, 2.0f, 10.0f, 5);
  ASSERT_EQ(terrain_lod_error_step(&lt.t, INT_MAX), 1);
  std::vector<float> first(lt.t.node_error, lt.t.node_error + lt.errors_a.size());
  // Equal revisions: nothing to do, nothing touched.
  float* published = lt.t.node_error;
  EXPECT_EQ(terrain_lod_error_step(&lt.t, 5), 1);
  EXPECT_EQ(lt.t.node_error, published);
  // A change starts a run; the published errors stay until it completes.
  lt.heights[(size_t)lt.t.side * 64 + 64] += 50.0f;
  lt.t.revision = 2;
  EXPECT_EQ(terrain_lod_error_step(&lt.t, 100), 0);
  // While a run is under way lod_revision holds the negated revision it was started for.
  EXPECT_EQ(lt.t.lod_revision, -2);
  EXPECT_EQ(0, memcmp(lt.t.node_error, first.data(), first.size() * sizeof(float)));
  // Another change while running: this run completes, the next starts over.
  lt.t.revision = 3;
  EXPECT_EQ(terrain_lod_error_step(&lt.t, INT_MAX), 1);
  // The finished run is credited to revision 2, where it began, not to the current 3. That
  // mismatch is what makes the next call start again.
  EXPECT_EQ(lt.t.lod_revision, 2);
  EXPECT_NE(0, memcmp(lt.t.node_error, first.data(), first.size() * sizeof(float)));
  EXPECT_EQ(terrain_lod_error_step(&lt.t, INT_MAX), 1);
  EXPECT_EQ(lt.t.lod_revision, 3);
}

TEST(TerrainLod, FlatGroundStillRefinesNearTheCamera) {
  LodTerrain lt(7, 2.0f, 0.0f, 1);
  ASSERT_EQ(terrain_lod_error_step(&lt.t, INT_MAX), 1);
  place_camera(lt.t, {100.5f, 5, 100.5f});
  terrain_lod_mark(&lt.t);
  const int n = 7, leaf = 100 / 4;  // a leaf is 2 cells of 2 ft
  EXPECT_TRUE(lod_bit(lt.t.split_bits, lod_level_offset(n) + (int64_t)leaf * (1 << n) + leaf));
  // Cells are one sample spacing wide: 100.5 / 2 = 50.25, so cell 50.
  EXPECT_EQ(lt.t.camera_cell[0], 50);
}

TEST(TerrainLod, ExponentsOutsideTheRangeAreLeftAlone) {
  Terrain t = {};
  t.exponent = 5;
  EXPECT_EQ(terrain_lod_error_step(&t, INT_MAX), 1);
  terrain_lod_mark(&t);  // no arrays: must not touch them
  terrain_draw(&t);
  t.exponent = 40;
  EXPECT_EQ(terrain_lod_error_step(&t, INT_MAX), 1);
}

// Mesh: each fan split into triangles keyed by their sample corners.
struct Mesh {
  const Terrain* t;
  // Uses of each edge, keyed by its end samples as (ax, az, bx, bz) with the smaller end first.
  std::map<std::tuple<int, int, int, int>, int> edges;
  double area = 0;
  int64_t triangles = 0;
  int fans = 0, full_fans = 0;
};

// Vertex 0 is the fan's centre and the rest its ring, with the first ring vertex repeated to close
// it. A count of 10 is therefore a centre, eight ring vertices and the repeat, giving 8 triangles.
// The Mesh needs its t set beforehand, because the spacing is read from it.
void collect(void* user, const float* xyz, int32_t count, int32_t) {
  Mesh* m = (Mesh*)user;
  m->fans++;
  if (count == 10) m->full_fans++;
  // Whole sample indices make corners shared by different fans compare exactly equal.
  auto sample = [&](int i, int axis) { return (int)lroundf(xyz[3 * i + axis] / m->t->spacing); };
  for (int i = 1; i + 1 < count; i++) {
    const int p[3][2] = {{sample(0, 0), sample(0, 2)}, {sample(i, 0), sample(i, 2)}, {sample(i + 1, 0), sample(i + 1, 2)}};
    m->area += 0.5 * std::abs((double)(p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) -
                              (double)(p[2][0] - p[0][0]) * (p[1][1] - p[0][1]));
    m->triangles++;
    for (int e = 0; e < 3; e++) {
      auto a = std::make_pair(p[e][0], p[e][1]), b = std::make_pair(p[(e + 1) % 3][0], p[(e + 1) % 3][1]);
      // Neighbouring triangles may run along an edge in opposite directions; ordering the ends
      // gives both the same key.
      if (b < a) std::swap(a, b);
      m->edges[{a.first, a.second, b.first, b.second}]++;
    }
  }
}

// Watertight: every edge is shared by two triangles except the terrain's
// border edges (one), and the areas sum to the terrain's.
void expect_watertight(const Mesh& m, int side) {
  const int last = side - 1;
  for (const auto& [e, uses] : m.edges) {
    const auto [ax, az, bx, bz] = e;
    const bool border = (ax == bx && (ax == 0 || ax == last)) || (az == bz && (az == 0 || az == last));
    // A T-junction fails here: the long edge on one side and the two halves on the other are each
    // used once.
    ASSERT_EQ(uses, border ? 1 : 2) << "edge " << ax << "," << az << " - " << bx << "," << bz;
  }
  // Edge counts can't notice a region that was never drawn or was drawn in separate overlapping
  // pieces, but the area can. It is in cells, 128 * 128 for n = 6.
  EXPECT_DOUBLE_EQ(m.area, (double)last * last);
}

TEST(TerrainMesh, FansAreWatertightForTerrainsAndCameras) {
  for (int n : {6, 7}) {
    LodTerrain lt(n, 2.0f, 20.0f, (unsigned)n);
    ASSERT_EQ(terrain_lod_error_step(&lt.t, INT_MAX), 1);
    const float W = lt.t.world_size;
    for (Camera cam : {Camera{W * 0.5f, 300, W * 0.5f}, Camera{3, 300, W - 3}, Camera{-W, 300, W * 2}}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " camera " << cam.x << "," << cam.z);
      place_camera(lt.t, cam);
      Mesh m;
      m.t = &lt.t;
      terrain_walk_fans(&lt.t, collect, &m);
      expect_watertight(m, lt.t.side);
      EXPECT_EQ(lt.t.ground_polygons_drawn, m.triangles + m.fans);  // ring vertices: triangles + 1 per fan
    }
  }
}

TEST(TerrainMesh, FullRefinementDrawsEveryLeafAsAFullFan) {
  LodTerrain lt(6, 2.0f, 20.0f, 2);
  ASSERT_EQ(terrain_lod_error_step(&lt.t, INT_MAX), 1);
  place_camera(lt.t, {64, 1e6f, 64});
  // Both buffers are filled, so it doesn't matter which one node_error points to. The camera's
  // height squared is about 1e12, far below 1e30.
  for (float& e : lt.errors_a) e = 1e30f;  // above any squared distance: every node refined
  for (float& e : lt.errors_b) e = 1e30f;
  Mesh m;
  m.t = &lt.t;
  terrain_walk_fans(&lt.t, collect, &m);
  // The 128 cells along a side make 64 leaves of 2 cells each.
  EXPECT_EQ(m.fans, 64 * 64);
  EXPECT_EQ(m.full_fans, 64 * 64);
  EXPECT_EQ(m.triangles, 64 * 64 * 8);
  expect_watertight(m, lt.t.side);
}

TEST(TerrainMesh, NodesBehindTheCameraAreSkipped) {
  LodTerrain lt(6, 2.0f, 0.0f, 2);
  ASSERT_EQ(terrain_lod_error_step(&lt.t, INT_MAX), 1);
  place_camera(lt.t, {10, 5, 128});
  lt.t.camera_direction[0] = -1, lt.t.camera_direction[1] = 0;  // looking off the terrain's edge
  Mesh m;
  m.t = &lt.t;
  terrain_walk_fans(&lt.t, collect, &m);
  EXPECT_GT(m.area, 0);
  // Only the strip with x below 10 ft, 5 of 128 columns, is in front. Nodes reaching across that
  // line may be drawn whole, hence the loose bound of half the terrain.
  EXPECT_LT(m.area, 128.0 * 128 / 2);
}

}  // namespace
