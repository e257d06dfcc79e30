// The 8 x 8 grid of statue lists over the track and the orientation of a
// statue from its yaw and the slope of the ground under it.
#include <cmath>
#include <cstdlib>

#include "track/shape.h"
#include "track/track.h"

// Statues are listed by index in each cell that the square around their bounding radius overlaps,
// so one statue can sit in several lists. The 8 cells per axis span only 0.125 to 0.875 of the
// world size: with size 1000, c = 300 gives 0.175 * 10.67 = 1.87, cell 1. Positions beyond that
// span fall into the edge cells.
int32_t statue_grid_cell(float c, float world_size) {
  float f = std::floor(((c / world_size) - 0.125f) * (4.0f / 3.0f) * 8.0f);
  if (!(f > 0.0f)) return 0;  // also NaN
  if (f > 7.0f) return 7;
  return (int32_t)f;
}

void statue_list_append(GrowArray* cell, int32_t index) {
  if (!cell->data) return;
  if (cell->count == cell->capacity) {
    void* grown = realloc(cell->data, (size_t)cell->capacity * 2 * sizeof(int32_t));
    // The old block is still valid here, so the list keeps its entries and only this index is
    // dropped.
    if (!grown) return;
    cell->data = grown;
    cell->capacity *= 2;
  }
  ((int32_t*)cell->data)[cell->count++] = index;
}

void statue_grid_insert(int32_t statue_index) {
  if (statue_index < 0 || statue_index >= track.statues.count || !track.terrain) return;
  const Statue* s = (const Statue*)track.statues.data + statue_index;
  if (!s->shape) return;
  float r = shape_get_radius(s->shape);
  float size = track.terrain->world_size;
  if (!(size > 0.0f)) return;
  int32_t x0 = statue_grid_cell(s->x - r, size), x1 = statue_grid_cell(s->x + r, size);
  int32_t z0 = statue_grid_cell(s->z - r, size), z1 = statue_grid_cell(s->z + r, size);
  for (int32_t cz = z0; cz <= z1; cz++)
    for (int32_t cx = x0; cx <= x1; cx++) statue_list_append(&track.statue_grid.cells[cz * 8 + cx], statue_index);
}

void statue_grid_rebuild(void) {
  // Inserting never removes old entries, so the lists are emptied first; their storage is kept for
  // reuse.
  for (GrowArray& cell : track.statue_grid.cells) cell.count = 0;
  for (int32_t i = 0; i < track.statues.count; i++) statue_grid_insert(i);
}

static void normalise3(float v[3]) {
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0.0f) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
}

static void cross3(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void statue_ground_orientation(float rotation[9], float x, float z, float angle) {
  // Angles from 3.25 up mean no rotation at all, neither yaw nor slope.
  if (angle >= 3.25f || !std::isfinite(angle)) {
    for (int i = 0; i < 9; i++) rotation[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    return;
  }
  float x0[3] = {std::cos(angle), 0.0f, -std::sin(angle)};
  float n[3] = {0.0f, 1.0f, 0.0f};
  // At -2 pi or below the yaw still applies, but the statue stands upright whatever the slope.
  if (angle > -2.0f * (float)M_PI && track.terrain && track.terrain->heights) {
    float h0 = terrain_height_at(track.terrain, x, z);
    float h1 = terrain_height_at(track.terrain, x + 1.0f, z);
    float h2 = terrain_height_at(track.terrain, x, z + 1.0f);
    n[0] = -(h1 - h0);
    n[2] = -(h2 - h0);
    normalise3(n);
  }
  float az[3], ax[3];
  // Crossing twice tilts the yaw direction into the ground plane: at yaw 0 on ground rising 1 per
  // unit of x, ax becomes (0.71, 0.71, 0).
  cross3(x0, n, az);
  normalise3(az);
  cross3(n, az, ax);
  normalise3(ax);
  for (int r = 0; r < 3; r++) {
    // The axes are the matrix's columns, stored row by row.
    rotation[r * 3 + 0] = ax[r];
    rotation[r * 3 + 1] = n[r];
    rotation[r * 3 + 2] = az[r];
  }
}
