// Decal index: an 8 x 8 grid of sorted decal-index lists over the terrain,
// so that the ground renderers and the editor find decals by area.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "view/ground_local.h"

namespace {

// Maps each decal's bounding box to a range of grid cells and keeps its index in every cell of
// that range. Insertion and removal derive the range from the decal's current fields, so a decal
// must be removed before it is moved or resized and inserted again afterwards. Queries hand back
// one cell's list directly or merge several into scratch lists held by the terrain.
int32_t* items(GrowArray* a) { return (int32_t*)a->data; }

// Makes sure the list exists and has room for one more; false when it cannot grow.
bool reserve_one(GrowArray* a) {
  if (!a->data) grow_init(a, 4);
  if (a->count < a->capacity) return true;
  // Doubling a capacity above 2^29 could overflow int32_t.
  if (a->capacity > (1 << 29)) return false;
  void* bigger = realloc(a->data, (size_t)a->capacity * 2 * 4);
  // A failed realloc leaves the old block valid, so the list stays usable.
  if (!bigger) return false;
  a->data = bigger;
  a->capacity *= 2;
  return true;
}

// Positions off the terrain fall into the edge cells: with world_size 800, u = 250 gives 2, -10
// gives 0 and 900 gives 7.
int32_t cell_of(const Terrain* t, float u) {
  float c = floorf(8.0f * u / t->world_size);
  if (!(c >= 0)) return 0;  // also NaN
  return c > 7 ? 7 : (int32_t)c;
}

struct CellSpan {
  int32_t c0, c1, r0, r1;
};

// Half extents of the rotated rectangle's bounding box: size 4, aspect 2 and no rotation give ex =
// 4, ez = 2.
CellSpan decal_cells(const Terrain* t, int32_t i) {
  const Decal& d = ((const Decal*)t->decals.data)[i];
  const float ex = fabsf(d.size * d.aspect * d.cos_angle * 0.5f) + fabsf(d.size * d.sin_angle * 0.5f);
  const float ez = fabsf(d.size * d.aspect * d.sin_angle * 0.5f) + fabsf(d.size * d.cos_angle * 0.5f);
  return {cell_of(t, d.x - ex), cell_of(t, d.x + ex), cell_of(t, d.z - ez), cell_of(t, d.z + ez)};
}

void cell_insert(GrowArray* a, int32_t i) {
  int32_t at = 0;
  while (at < a->count && items(a)[at] <= i) at++;
  // The scan stops past entries equal to i, so a duplicate can only be just before at.
  if (at > 0 && items(a)[at - 1] == i) return;
  if (!reserve_one(a)) return;
  int32_t* p = items(a);
  memmove(p + at + 1, p + at, (size_t)(a->count - at) * 4);
  p[at] = i;
  a->count++;
}

void cell_remove(GrowArray* a, int32_t i) {
  int32_t* p = items(a);
  for (int32_t at = 0; at < a->count; at++)
    if (p[at] == i) {
      memmove(p + at, p + at + 1, (size_t)(a->count - at - 1) * 4);
      a->count--;
      return;
    }
}

// out := a merged with b (ascending, each index once).
void merge(GrowArray* out, const GrowArray* a, const GrowArray* b) {
  // Emptied before a and b are read, so out must be neither of them.
  out->count = 0;
  const int32_t* pa = (const int32_t*)a->data;
  const int32_t* pb = (const int32_t*)b->data;
  int32_t i = 0, j = 0;
  while (i < a->count || j < b->count) {
    int32_t v;
    if (j >= b->count || (i < a->count && pa[i] < pb[j]))
      v = pa[i++];
    else if (i >= a->count || pb[j] < pa[i])
      v = pb[j++];
    else
      v = pa[i++], j++;
    if (!reserve_one(out)) return;
    items(out)[out->count++] = v;
  }
}

bool valid(const Terrain* t, int32_t i) { return t->decals.data && i >= 0 && i < t->decals.count; }

}  // namespace

void decal_index_insert(Terrain* t, int32_t i) {
  if (!valid(t, i)) return;
  ground_mark_decal_dirty(t, i);
  CellSpan s = decal_cells(t, i);
  for (int32_t r = s.r0; r <= s.r1; r++)
    for (int32_t c = s.c0; c <= s.c1; c++) cell_insert(&t->decal_cells[r][c].decals, i);
}

void decal_index_remove(Terrain* t, int32_t i) {
  if (!valid(t, i)) return;
  ground_mark_decal_dirty(t, i);
  CellSpan s = decal_cells(t, i);
  for (int32_t r = s.r0; r <= s.r1; r++)
    for (int32_t c = s.c0; c <= s.c1; c++)
      if (t->decal_cells[r][c].decals.data) cell_remove(&t->decal_cells[r][c].decals, i);
}

// Renumbers without sorting: with from 3 and by -1, {1, 3, 6} becomes {1, 2, 5}. For a negative
// by, the indices being overwritten must already be gone, or duplicates appear.
void decal_index_shift(Terrain* t, int32_t from, int32_t by) {
  for (auto& row : t->decal_cells)
    for (DecalIndexCell& cell : row)
      for (int32_t k = 0; k < cell.decals.count; k++)
        if (items(&cell.decals)[k] >= from) items(&cell.decals)[k] += by;
}

void decal_index_rebuild(Terrain* t) {
  for (auto& row : t->decal_cells)
    for (DecalIndexCell& cell : row) cell.decals.count = 0;
  for (int32_t i = 0; i < t->decals.count; i++) decal_index_insert(t, i);
}

// Works by whole cells, so results may lie outside the rectangle. The list belongs to the terrain;
// a later query spanning several cells overwrites a merged one.
const GrowArray* decal_index_query(Terrain* t, float x0, float z0, float x1, float z1) {
  static GrowArray none = {nullptr, 0, 0, 4};
  if (!t->decals.data) return &none;  // the index lives with the decal array
  const int32_t c0 = cell_of(t, x0), c1 = cell_of(t, x1), r0 = cell_of(t, z0), r1 = cell_of(t, z1);
  for (auto& row : t->decal_cells)
    for (DecalIndexCell& cell : row)
      if (!cell.decals.data) grow_init(&cell.decals, 4);
  if (c0 == c1 && r0 == r1) return &t->decal_cells[r0][c0].decals;
  if (!t->decal_query_a.data) grow_init(&t->decal_query_a, 4);
  if (!t->decal_query_b.data) grow_init(&t->decal_query_b, 4);
  t->decal_query_a.count = t->decal_query_b.count = 0;
  GrowArray* current = &t->decal_query_a;
  GrowArray* other = &t->decal_query_b;
  for (int32_t r = r0; r <= r1; r++)
    for (int32_t c = c0; c <= c1; c++) {
      // Merge cannot work in place, so the two scratch lists swap roles after each cell.
      merge(other, current, &t->decal_cells[r][c].decals);
      GrowArray* s = current;
      current = other;
      other = s;
    }
  return current;
}
