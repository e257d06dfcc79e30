// What only the simulation's own files share.
#pragma once

#include <cmath>
#include <cstdint>

#include "sim/bike.h"

struct Terrain;

// Tick length, seconds.
constexpr float SIM_TICK = 1.0f / 128.0f;

// Small single-precision vector helpers on float[3].
inline void v3_set(float o[3], float x, float y, float z) { o[0] = x; o[1] = y; o[2] = z; }
inline void v3_copy(float o[3], const float a[3]) { o[0] = a[0]; o[1] = a[1]; o[2] = a[2]; }
inline void v3_add(float o[3], const float a[3], const float b[3]) {
  o[0] = a[0] + b[0]; o[1] = a[1] + b[1]; o[2] = a[2] + b[2];
}
inline void v3_sub(float o[3], const float a[3], const float b[3]) {
  o[0] = a[0] - b[0]; o[1] = a[1] - b[1]; o[2] = a[2] - b[2];
}
inline void v3_scale(float o[3], const float a[3], float s) { o[0] = a[0] * s; o[1] = a[1] * s; o[2] = a[2] * s; }
// o = a + b * s
inline void v3_mad(float o[3], const float a[3], const float b[3], float s) {
  o[0] = a[0] + b[0] * s; o[1] = a[1] + b[1] * s; o[2] = a[2] + b[2] * s;
}
inline float v3_dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void v3_cross(float o[3], const float a[3], const float b[3]) {
  float x = a[1] * b[2] - a[2] * b[1];
  float y = a[2] * b[0] - a[0] * b[2];
  float z = a[0] * b[1] - a[1] * b[0];
  o[0] = x; o[1] = y; o[2] = z;
}
inline float v3_len2(const float a[3]) { return v3_dot(a, a); }
inline float v3_len(const float a[3]) { return std::sqrt(v3_dot(a, a)); }
inline bool v3_finite(const float a[3]) {
  return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The terrain triangles of cell (i, k), both with their normal up: the same
// split as terrain_height_at. Samples outside the grid are clamped.
void terrain_cell_triangles(const Terrain* terrain, int32_t i, int32_t k, float first[3][3],
                            float second[3][3]);
// Cell range covering [lo, hi] along one axis at the terrain spacing, for
// cell loops "from first while below end"; an empty range when not finite.
void terrain_cell_range(float lo, float hi, float spacing, int32_t* first, int32_t* end);

// Shape file reading through the virtual file system: the whole file, from
// malloc (free() it), null when it cannot be read.
char* shape_read_file(const char* name, int32_t* length);

// Body pose as floats: position and row-major rotation.
void sim_body_pose(dBodyID body, float position[3], float rotation[9]);

// A contact normal never points down; scaled to unit length.
void col_correct_normal(float n[3]);

// Puts the rider at its rest offset from the chassis as it now stands and
// attaches the mount joint again with that pose as its reference.
void bike_seat_rider(BikeRecord* bike);
