// The 8 x 8 grid of statue lists over the track, the orientation of a
// statue from its yaw and the slope of the ground under it, and the pass of
// one bike against the terrain and the statues near it.
#include <cmath>
#include <cstdlib>

#include "sim/col.h"
#include "sim/race_local.h"
#include "sim/ride_local.h"
#include "sim/shape.h"
#include "track/track.h"

GrowArray statue_merge_lists[2];
// The race tick's threads each merge into lists of their own.
__thread GrowArray* statue_merge_scratch = statue_merge_lists;

// Cell of a world coordinate: the eight cells span the inner three quarters
// of the terrain, everything outside falls into the edge cells.
static int32_t grid_cell(float c, float world_size) {
  float f = std::floor(((c / world_size) - 0.125f) * (4.0f / 3.0f) * 8.0f);
  if (!(f > 0.0f)) return 0;  // also NaN
  if (f > 7.0f) return 7;
  return (int32_t)f;
}

// Appends without the fatal path: a cell that cannot grow goes without.
static void cell_append(GrowArray* cell, int32_t index) {
  if (!cell->data) return;
  if (cell->count == cell->capacity) {
    void* grown = realloc(cell->data, (size_t)cell->capacity * 2 * sizeof(int32_t));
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
  int32_t x0 = grid_cell(s->x - r, size), x1 = grid_cell(s->x + r, size);
  int32_t z0 = grid_cell(s->z - r, size), z1 = grid_cell(s->z + r, size);
  for (int32_t cz = z0; cz <= z1; cz++)
    for (int32_t cx = x0; cx <= x1; cx++) cell_append(&track.statue_grid.cells[cz * 8 + cx], statue_index);
}

void statue_grid_rebuild(void) {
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
  if (angle >= 3.25f || !std::isfinite(angle)) {
    for (int i = 0; i < 9; i++) rotation[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    return;
  }
  float x0[3] = {std::cos(angle), 0.0f, -std::sin(angle)};
  float n[3] = {0.0f, 1.0f, 0.0f};
  if (angle > -2.0f * (float)M_PI && track.terrain && track.terrain->heights) {
    float h0 = terrain_height_at(track.terrain, x, z);
    float h1 = terrain_height_at(track.terrain, x + 1.0f, z);
    float h2 = terrain_height_at(track.terrain, x, z + 1.0f);
    n[0] = -(h1 - h0);
    n[2] = -(h2 - h0);
    normalise3(n);
  }
  float az[3], ax[3];
  cross3(x0, n, az);
  normalise3(az);
  cross3(n, az, ax);
  normalise3(ax);
  for (int r = 0; r < 3; r++) {
    rotation[r * 3 + 0] = ax[r];
    rotation[r * 3 + 1] = n[r];
    rotation[r * 3 + 2] = az[r];
  }
}

// out := a merged with b, ascending, each index once.
static void merge_lists(GrowArray* out, const GrowArray* a, const GrowArray* b) {
  out->count = 0;
  const int32_t* x = (const int32_t*)a->data;
  const int32_t* y = (const int32_t*)b->data;
  int32_t i = 0, j = 0;
  while (i < a->count && j < b->count) {
    if (x[i] == y[j]) {
      cell_append(out, x[i]);
      i++;
      j++;
    } else if (x[i] < y[j]) {
      cell_append(out, x[i++]);
    } else {
      cell_append(out, y[j++]);
    }
  }
  while (i < a->count) cell_append(out, x[i++]);
  while (j < b->count) cell_append(out, y[j++]);
}

void bike_collide_world(BikeRecord* bike) {
  bike_collide_terrain(bike);
  const Terrain* terrain = track.terrain;
  int32_t count = track.statues.count;
  if (!terrain || count <= 0 || !track.statues.data) return;
  float size = terrain->world_size;
  if (!(size > 0.0f)) return;
  float p[3];
  ride_position(bike->body[BODY_CHASSIS], p);
  int32_t x0 = grid_cell(p[0] - 6.0f, size), x1 = grid_cell(p[0] + 6.0f, size);
  int32_t z0 = grid_cell(p[2] - 6.0f, size), z1 = grid_cell(p[2] + 6.0f, size);
  const GrowArray* candidates;
  if (x0 == x1 && z0 == z1) {
    candidates = &track.statue_grid.cells[z0 * 8 + x0];
  } else {
    GrowArray* lists = statue_merge_scratch;
    for (int i = 0; i < 2; i++) {
      if (!lists[i].data) grow_init(&lists[i], sizeof(int32_t));
      lists[i].count = 0;
    }
    int current = 0;
    for (int32_t cz = z0; cz <= z1; cz++)
      for (int32_t cx = x0; cx <= x1; cx++) {
        merge_lists(&lists[1 - current], &lists[current],
                    &track.statue_grid.cells[cz * 8 + cx]);
        current = 1 - current;
      }
    candidates = &lists[current];
  }
  static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Statue* statues = (Statue*)track.statues.data;
  const int32_t* indices = (const int32_t*)candidates->data;
  int32_t now = ride_tick();
  float reach = bike_collide_reach(bike);
  for (int32_t k = 0; k < candidates->count; k++) {
    int32_t index = indices[k];
    // A statue removed without a rebuild leaves a stale index: skip it.
    if (index < 0 || index >= count) continue;
    Statue* st = &statues[index];
    if (!st->shape) continue;
    // Cells are wide: most candidates are beyond any part of the bike.
    float d[3] = {st->x - p[0], st->y - p[1], st->z - p[2]};
    float r = reach + st->shape->bound_radius;
    if (!(v3_len2(d) < r * r)) continue;
    // A statue that turns to face the camera collides unturned.
    const float* rotation = st->facing_distance != 0.0f ? identity : st->rotation;
    const float position[3] = {st->x, st->y, st->z};
    // Bikes side by side may stamp one statue: the same tick, atomically.
    if (bike_collide_obstacle(bike, st->shape, nullptr, position, rotation))
      __atomic_store_n(&st->contact_tick, now, __ATOMIC_RELAXED);
  }
}
