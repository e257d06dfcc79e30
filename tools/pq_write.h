// A small ".pq" model writer for the data tools and the tests: boxes,
// cylinders, lathed shapes and skinned strips, written as PQ1 or PQ2 text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PqVertex {
  float p[3];
  float n[3];
  float uv[2];             // v as the file stores it (the game flips it on reading)
  std::vector<float> w;    // one weight per bone in PQ2 files
};

struct PqMesh {
  float f0 = 32;           // shininess, -1 reflective, -2 self-lit
  float f1 = 1;            // opacity or tint strength when f0 < 0
  float rgb[3] = {1, 1, 1};
  std::vector<PqVertex> vertices;
  std::vector<int32_t> triangles;  // three indices each, counter-clockwise front faces
};

// Axis-aligned box of half extents (hx, hy, hz) about centre, faces outward.
PqMesh pq_box(const float centre[3], float hx, float hy, float hz);
// Cylinder along y from y0 to y1 with radius and segments, capped.
PqMesh pq_cylinder(float radius, float y0, float y1, int segments);
// Surface of revolution about y of the profile (r, y) points, segments around.
PqMesh pq_lathe(const std::vector<float>& profile_r, const std::vector<float>& profile_y, int segments);
// A strip along x from 0 to length, width wide in z, cut into sections
// quads; each vertex weighted between bones spaced evenly along it.
PqMesh pq_skinned_strip(float length, float width, int sections, int bones);
// Appends b to a (one block).
void pq_merge(PqMesh* a, const PqMesh& b);

// The file text: PQ1 when bones is 0, else PQ2 with that bone count and the
// skeleton name; one block per mesh.
std::string pq_write(const std::vector<PqMesh>& blocks, int bones = 0, const char* skeleton = "none");
bool pq_write_file(const char* path, const std::vector<PqMesh>& blocks, int bones = 0,
                   const char* skeleton = "none");
