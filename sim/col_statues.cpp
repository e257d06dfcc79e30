// The pass of one bike against the terrain and the statues near it, through
// the track's statue grid.
#include "sim/col.h"
#include "sim/race_local.h"
#include "sim/ride_local.h"
#include "track/shape.h"
#include "track/track.h"

GrowArray statue_merge_lists[2];
// The race tick's threads each merge into lists of their own.
__thread GrowArray* statue_merge_scratch = statue_merge_lists;

namespace {

// out := a merged with b, ascending, each index once.
void merge_lists(GrowArray* out, const GrowArray* a, const GrowArray* b) {
  out->count = 0;
  const int32_t* x = (const int32_t*)a->data;
  const int32_t* y = (const int32_t*)b->data;
  int32_t i = 0, j = 0;
  while (i < a->count && j < b->count) {
    if (x[i] == y[j]) {
      statue_list_append(out, x[i]);
      i++;
      j++;
    } else if (x[i] < y[j]) {
      statue_list_append(out, x[i++]);
    } else {
      statue_list_append(out, y[j++]);
    }
  }
  while (i < a->count) statue_list_append(out, x[i++]);
  while (j < b->count) statue_list_append(out, y[j++]);
}

}  // namespace

void bike_collide_world(BikeRecord* bike) {
  bike_collide_terrain(bike);
  const Terrain* terrain = track.terrain;
  int32_t count = track.statues.count;
  if (!terrain || count <= 0 || !track.statues.data) return;
  float size = terrain->world_size;
  if (!(size > 0.0f)) return;
  float p[3];
  ride_position(bike->body[BODY_CHASSIS], p);
  int32_t x0 = statue_grid_cell(p[0] - 6.0f, size), x1 = statue_grid_cell(p[0] + 6.0f, size);
  int32_t z0 = statue_grid_cell(p[2] - 6.0f, size), z1 = statue_grid_cell(p[2] + 6.0f, size);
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
