// The ground as a continuous surface: the height query and the triangles the
// contact code collides with. Both cut each cell along the diagonal chosen
// by the parity of column + row, so a point put on the ground by the query
// lies on the collision surface.
#include <cmath>

#include "track/track.h"

namespace {

// Beyond this a float holds no fraction, so clamping changes no result; it
// also keeps NaN and infinities from becoming cell indices.
constexpr float CELL_LIMIT = 16777216.0f;

inline float cell_coordinate(float u) { return std::fmin(std::fmax(u, -CELL_LIMIT), CELL_LIMIT); }

inline float sample(const Terrain* terrain, int32_t column, int32_t row) {
  int32_t last = terrain->side - 1;
  column = column < 0 ? 0 : (column > last ? last : column);
  row = row < 0 ? 0 : (row > last ? last : row);
  return terrain->heights[row * terrain->side + column];
}

inline void vertex(const Terrain* terrain, int32_t column, int32_t row, float out[3]) {
  out[0] = (float)column * terrain->spacing;
  out[1] = sample(terrain, column, row);
  out[2] = (float)row * terrain->spacing;
}

}  // namespace

float terrain_height_at(const Terrain* terrain, float x, float z) {
  float inverse = 1.0f / terrain->spacing;
  float u = cell_coordinate(x * inverse);
  float v = cell_coordinate(z * inverse);
  float cu = std::floor(u), cv = std::floor(v);
  int32_t c = (int32_t)cu, r = (int32_t)cv;
  float fu = u - cu, fv = v - cv;
  int32_t x0, x1;
  float s0;
  if ((c + r) & 1) {
    x0 = c; x1 = c + 1; s0 = fu;
  } else {
    x0 = c + 1; x1 = c; s0 = 1.0f - fu;
  }
  float hk, hl, hm, s, t;
  if (s0 + fv <= 1.0f) {
    hk = sample(terrain, x0, r);
    hl = sample(terrain, x1, r);
    hm = sample(terrain, x0, r + 1);
    s = s0; t = fv;
  } else {
    hk = sample(terrain, x1, r + 1);
    hl = sample(terrain, x0, r + 1);
    hm = sample(terrain, x1, r);
    s = 1.0f - s0; t = 1.0f - fv;
  }
  // hk + s (hl - hk) + t (hm - hk), weighted so a sample gives its height exactly.
  return (1.0f - s - t) * hk + s * hl + t * hm;
}

void terrain_cell_triangles(const Terrain* terrain, int32_t i, int32_t k, float first[3][3],
                            float second[3][3]) {
  int32_t d = ((i + k) & 1) ? 0 : 1;
  vertex(terrain, i, k, first[0]);
  vertex(terrain, i, k + 1, first[1]);
  vertex(terrain, i + 1, k + d, first[2]);
  vertex(terrain, i + 1, k + 1, second[0]);
  vertex(terrain, i + 1, k, second[1]);
  vertex(terrain, i, k + 1 - d, second[2]);
}

void terrain_cell_range(float lo, float hi, float spacing, int32_t* first, int32_t* end) {
  float a = lo / spacing, b = hi / spacing;
  if (!std::isfinite(a) || !std::isfinite(b) || !(a <= b)) {
    *first = 0;
    *end = 0;
    return;
  }
  *first = (int32_t)std::floor(cell_coordinate(a));
  *end = (int32_t)std::ceil(cell_coordinate(b));
}
