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

// The coarser levels of detail every model file gets beside it: the name
// suffix the model loader reads the switch distance from (2^4 = 16 ft,
// 2^5 = 32 ft), the largest move of the surface (feet) each may make, about
// two pixels of a 640-pixel-wide view of 75 degrees at that distance (a part
// thinner than that may vanish), and whether its hard edges are smoothed
// first (from far off a box's edges span less than a pixel, and its corners
// then can collapse).
struct PqLevel {
  const char* suffix;
  float error;
  bool smooth;
};
enum { PQ_LEVELS = 2 };
extern const PqLevel pq_levels[PQ_LEVELS];

// A coarser copy of a model: each run of lit blocks merged into one block with
// the material of its largest member (from the level's distance one specular
// look does for all), then every block thinned by edge collapses that move
// its surface by at most error feet. Attribute seams (normals, texture
// coordinates) stay where they are; a vertex keeps its own bone weights.
// With smooth, vertices that differ only in their normal are first made one,
// with the mean of their normals.
std::vector<PqMesh> pq_simplify(const std::vector<PqMesh>& blocks, float error, bool smooth = false);
// The blocks of level (0 .. PQ_LEVELS - 1): pq_simplify with its error and smoothing.
std::vector<PqMesh> pq_level(const std::vector<PqMesh>& blocks, int level);
// path with the level's suffix put before its ".pq" (or at its end).
std::string pq_level_path(const std::string& path, int level);

// The file text: PQ1 when bones is 0, else PQ2 with that bone count and the
// skeleton name; one block per mesh.
std::string pq_write(const std::vector<PqMesh>& blocks, int bones = 0, const char* skeleton = "none");
bool pq_write_file(const char* path, const std::vector<PqMesh>& blocks, int bones = 0,
                   const char* skeleton = "none");
// The model at path and its coarser levels beside it (pq_level_path); false
// when a file cannot be written.
bool pq_write_file_levels(const char* path, const std::vector<PqMesh>& blocks, int bones = 0,
                          const char* skeleton = "none");
