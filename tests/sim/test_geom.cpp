#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "sim/col.h"
#include "sim/sim_local.h"

namespace {

const float R = 10.0f / 12.0f, r = 4.0f / 12.0f;
const float axle_x[3] = {1, 0, 0};

// A large flat triangle at height 0 whose normal points up.
const float flat[3][3] = {{-50, 0, -50}, {-50, 0, 50}, {50, 0, 0}};

struct TorusCase {
  float centre_y;
  float depth;
  float point_y;
};

}  // namespace

TEST(TorusTriangle, FlatGroundCases) {
  const TorusCase cases[] = {
      {1.1f, r - (1.1f - R), -(r - (1.1f - R))},  // face: lowest ring point above the plane
      {0.8f, r + (R - 0.8f), 0.8f - R - r},        // the ring crosses the plane
      {-1.0f, 2.0f * R, -1.0f - R},                // buried: the whole ring under the plane
  };
  for (const TorusCase& tc : cases) {
    float c[3] = {0.5f, tc.centre_y, -0.25f}, point[3], normal[3];
    float depth = geom_torus_triangle(c, axle_x, R, r, flat, point, normal);
    EXPECT_NEAR(depth, tc.depth, 1e-5f) << tc.centre_y;
    EXPECT_NEAR(normal[0], 0.0f, 1e-6f);
    EXPECT_NEAR(normal[1], 1.0f, 1e-6f);
    EXPECT_NEAR(normal[2], 0.0f, 1e-6f);
    EXPECT_NEAR(point[0], 0.5f, 1e-5f);
    EXPECT_NEAR(point[1], tc.point_y, 1e-5f);
    EXPECT_NEAR(point[2], -0.25f, 1e-5f);
  }
  // The face-only form agrees on these three and gives nothing clear of the ground.
  float c[3] = {0.5f, 1.1f, -0.25f}, point[3], normal[3];
  EXPECT_NEAR(geom_torus_triangle_faces(c, axle_x, R, r, flat, point, normal), 0.0667f, 1e-4f);
  c[1] = 3.0f;
  EXPECT_LT(geom_torus_triangle(c, axle_x, R, r, flat, point, normal), 0.0f);
}

TEST(TorusTriangle, EdgeThroughTheRingDisc) {
  // Triangle on y = 0 for z <= 0; the wheel centre is just beyond its edge
  // z = 0, low enough that the ring crosses the plane.
  const float tri[3][3] = {{-5, 0, 0}, {5, 0, 0}, {0, 0, -10}};
  float c[3] = {0, 0.5f, 0.2f}, point[3], normal[3];
  float depth = geom_torus_triangle(c, axle_x, R, r, tri, point, normal);
  EXPECT_NEAR(depth, r - 9.536743e-7f, 1e-7f);
  // Perpendicular to the edge (along x) and to the ring's tangent there.
  EXPECT_NEAR(normal[0], 0.0f, 1e-6f);
  EXPECT_NEAR(v3_len(normal), 1.0f, 1e-5f);
}

TEST(TorusTriangle, NearestVertexInsideTheRing) {
  const float tri[3][3] = {{0.1f, 0.0f, 0.3f}, {3, 0, 0.3f}, {3, 1, 2}};
  float c[3] = {0, 0, 0}, N[3], u[3], v[3], point[3], normal[3];
  v3_sub(u, tri[1], tri[0]);
  v3_sub(v, tri[2], tri[0]);
  v3_cross(N, u, v);
  float d = geom_torus_triangle_edges(c, axle_x, R, r, tri, N, point, normal);
  EXPECT_NEAR(d, 0.1f, 1e-6f);
  EXPECT_FLOAT_EQ(point[0], 0.1f);
  EXPECT_FLOAT_EQ(point[2], 0.3f);
  EXPECT_FLOAT_EQ(normal[0], -1.0f);  // from the vertex's side towards the wheel plane
}

TEST(TorusTriangle, ClosestRingPointOnTheAxis) {
  float c[3] = {1, 2, 3}, out[3];
  geom_closest_on_ring(c, axle_x, R, c, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 2.0f + R);
  EXPECT_FLOAT_EQ(out[2], 3.0f);
}

// Brute force: distance from the ring circle to a densely sampled triangle,
// together with the vertices' distances to the ring's disc, which the test
// counts as part of the wheel.
static float oracle_distance(const float c[3], const float a[3], const float tri[3][3]) {
  auto circle = [&](const float p[3]) {
    float d[3];
    v3_sub(d, p, c);
    float h = v3_dot(d, a);
    float rho2 = v3_len2(d) - h * h;
    float rho = std::sqrt(std::fmax(rho2, 0.0f));
    return std::sqrt(h * h + (rho - R) * (rho - R));
  };
  float best = INFINITY;
  const int n = 160;
  for (int i = 0; i <= n; i++) {
    for (int j = 0; i + j <= n; j++) {
      float s = (float)i / n, t = (float)j / n, p[3];
      for (int k = 0; k < 3; k++) p[k] = tri[0][k] + s * (tri[1][k] - tri[0][k]) + t * (tri[2][k] - tri[0][k]);
      best = std::fmin(best, circle(p));
    }
  }
  for (int m = 0; m < 3; m++) {
    float d[3];
    v3_sub(d, tri[m], c);
    float h = v3_dot(d, a);
    float rho = std::sqrt(std::fmax(v3_len2(d) - h * h, 0.0f));
    float out = std::fmax(rho - R, 0.0f);
    best = std::fmin(best, std::sqrt(h * h + out * out));
  }
  return best;
}

TEST(TorusTriangle, MatchesBruteForceOverRandomPoses) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  int checked = 0;
  for (int iter = 0; iter < 400; iter++) {
    float tri[3][3];
    for (int k = 0; k < 3; k++) v3_set(tri[k], u(rng) * 1.5f, u(rng) * 0.4f, u(rng) * 1.5f);
    float e1[3], e2[3], N[3];
    v3_sub(e1, tri[1], tri[0]);
    v3_sub(e2, tri[2], tri[0]);
    v3_cross(N, e1, e2);
    if (v3_len2(N) < 0.05f) continue;
    if (N[1] < 0) std::swap(tri[1], tri[2]);
    float a[3] = {u(rng), u(rng) * 0.5f, u(rng)};
    if (v3_len2(a) < 0.1f) continue;
    v3_scale(a, a, 1.0f / v3_len(a));
    float c[3] = {u(rng) * 2.0f, 0.6f + (u(rng) + 1.0f) * 0.4f, u(rng) * 2.0f};
    // Only poses with the whole ring above the triangle's plane, where the
    // depth is r minus the true distance.
    v3_sub(e1, tri[1], tri[0]);
    v3_sub(e2, tri[2], tri[0]);
    v3_cross(N, e1, e2);
    float w[3], uu[3];
    v3_cross(uu, N, a);
    v3_cross(uu, uu, a);
    if (v3_dot(uu, N) > 0) v3_scale(uu, uu, -1.0f);
    if (v3_len2(uu) < 1e-4f) continue;
    float p1[3];
    v3_mad(p1, c, uu, R / v3_len(uu));
    v3_sub(w, p1, tri[0]);
    if (v3_dot(w, N) <= 1e-3f) continue;
    float point[3], normal[3];
    float depth = geom_torus_triangle(c, a, R, r, tri, point, normal);
    float expect = r - oracle_distance(c, a, tri);
    EXPECT_NEAR(depth, expect, 0.02f) << "pose " << iter;
    // Never deeper than the truth (the oracle's sampling only overestimates distance).
    EXPECT_LE(depth, expect + 0.02f);
    checked++;
  }
  EXPECT_GT(checked, 100);
}

// The reach test in front of the edge search changes nothing the contact
// search keeps: over wheels at every tilt near and beside terrain-sized
// triangles far from the origin, every positive depth (with its point and
// normal) is the full test's, and many general cases are skipped.
TEST(TorusTriangle, ReachTestKeepsEveryContact) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  int contacts = 0, skipped = 0;
  for (int iter = 0; iter < 20000; iter++) {
    const float base[3] = {3000.0f, 120.0f, 2000.0f};
    float tri[3][3];
    float size = iter % 2 ? 8.0f : 2.0f;
    for (int k = 0; k < 3; k++)
      v3_set(tri[k], base[0] + u(rng) * size, base[1] + u(rng) * 0.5f * size, base[2] + u(rng) * size);
    float e1[3], e2[3], N[3];
    v3_sub(e1, tri[1], tri[0]);
    v3_sub(e2, tri[2], tri[0]);
    v3_cross(N, e1, e2);
    if (N[1] < 0) std::swap(tri[1], tri[2]);
    float a[3] = {u(rng), u(rng), u(rng)};
    if (v3_len2(a) < 0.01f) continue;
    v3_scale(a, a, 1.0f / v3_len(a));
    float c[3] = {base[0] + u(rng) * (size + 2.0f), base[1] + u(rng) * (size + 2.0f),
                  base[2] + u(rng) * (size + 2.0f)};
    float p_full[3] = {}, n_full[3] = {}, p_near[3] = {}, n_near[3] = {};
    float full = geom_torus_triangle(c, a, R, r, tri, p_full, n_full);
    float near = geom_torus_triangle_near(c, a, R, r, tri, p_near, n_near);
    if (full > 0.0f || near > 0.0f) {
      contacts++;
      ASSERT_EQ(near, full) << "pose " << iter;
      for (int k = 0; k < 3; k++) {
        EXPECT_EQ(p_near[k], p_full[k]) << "pose " << iter;
        EXPECT_EQ(n_near[k], n_full[k]) << "pose " << iter;
      }
    } else if (near == 0.0f && full < 0.0f) {
      skipped++;
    }
  }
  EXPECT_GT(contacts, 300);
  EXPECT_GT(skipped, 1000);
}

TEST(SphereTriangle, FaceEdgeAndVertex) {
  float point[3], normal[3];
  float above[3] = {1, 0.3f, -1};
  EXPECT_NEAR(geom_sphere_triangle(above, 0.5f, flat, point, normal), 0.2f, 1e-6f);
  EXPECT_FLOAT_EQ(normal[1], 1.0f);
  EXPECT_NEAR(point[1], -0.2f, 1e-6f);

  const float small[3][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}};
  // Beside vertex (0, 0, 0), projecting onto no edge segment.
  float beside[3] = {-0.3f, 0.1f, -0.3f};
  float dist = std::sqrt(0.09f + 0.01f + 0.09f);
  EXPECT_NEAR(geom_sphere_triangle(beside, 0.5f, small, point, normal), 0.5f - dist, 1e-6f);
  EXPECT_NEAR(normal[0], -0.3f / dist, 1e-5f);

  // Deep under the face but inside its vertical prism: still a contact.
  float under[3] = {0.7f, -2.0f, 0.8f};
  EXPECT_GT(geom_sphere_triangle(under, 0.5f, small, point, normal), 1.0f);
  EXPECT_TRUE(v3_finite(point) && v3_finite(normal));
}

TEST(GeomHelpers, PlaneDistanceAndLine) {
  float o[3] = {0, 1, 0}, d[3] = {0, 2, 0}, p[3] = {5, -2, 3};
  EXPECT_FLOAT_EQ(geom_plane_distance(o, d, p), 3.0f);
  float P[3] = {0, 5, 0}, D[3] = {0, -1, 0}, M[3] = {0, 1, 0}, out[3];
  EXPECT_EQ(geom_line_plane(P, D, o, M, out), 1);
  EXPECT_FLOAT_EQ(out[1], 1.0f);
  float along[3] = {1, 0, 0};
  EXPECT_EQ(geom_line_plane(P, along, o, M, out), 0);
  EXPECT_FLOAT_EQ(out[1], 5.0f);
}
