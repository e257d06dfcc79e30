// Terrain level of detail: the resumable node-error computation (double
// buffered, published whole) and the split marking for a camera.
#include <climits>
#include <cmath>
#include <cstring>

#include "view/ground_local.h"

namespace {

// Decides which quadtree nodes are split for the camera. The error step works from the deepest
// level up to the root and gives each node a squared distance; marking then splits a node when the
// camera is nearer than that, on top of a forced set of coarse nodes and windows around the
// camera. The computation can stop at any scan row and go on from lod_resume in a later call.
// Until the root is done, marking keeps reading the previous table.
struct LodRun {
  Terrain* t;
  int64_t budget;
  float maximum;
};

float height(const Terrain* t, int32_t column, int32_t row) { return t->heights[(int64_t)row * t->side + column]; }

// The resume array holds integers, so the float's bits are copied in and out unchanged.
float load_maximum(const Terrain* t) {
  float m;
  memcpy(&m, &t->lod_resume[LOD_MAXIMUM], sizeof m);
  return m;
}

void store_maximum(Terrain* t, float m) { memcpy(&t->lod_resume[LOD_MAXIMUM], &m, sizeof m); }

// Scans one triangle of a node from scan row `row` on; false when the budget
// ran out (the resume position then names the next scan row).
bool scan_triangle(LodRun* run, int32_t rx, int32_t rz, int32_t sx, int32_t tz, int32_t w, int32_t row) {
  const Terrain* t = run->t;
  const int32_t step_x = sx > rx ? 1 : -1, step_z = tz > rz ? 1 : -1;
  const float inv = 1.0f / (float)w;
  const float hr = height(t, rx, rz);
  // Slopes of the plane through the three corners. With w = 4 and heights R = 10, S = 14, T = 18,
  // a is 1 and b is 2, so the sample at m = 1, k = 2 is expected at 14; a height of 15 deviates by
  // 1.
  const float a = (height(t, sx, rz) - hr) * inv;
  const float b = (height(t, rx, tz) - hr) * inv;
  run->budget -= 10;
  for (int32_t m = row; m <= w; m++) {
    const int32_t z = rz + step_z * m;
    const float base = hr + b * (float)m;
    const float* line = t->heights + (int64_t)z * t->side;
    for (int32_t k = 0; k <= w - m; k++) {
      float d = fabsf(line[rx + step_x * k] - (base + a * (float)k));
      if (d > run->maximum) run->maximum = d;
    }
    run->budget -= w - m - 1;
    // Tested after the row, so even a tiny budget gets one row further. Stopping after the last
    // row stores w + 1, and the resumed scan then returns true at once.
    if (run->budget < 0) {
      run->t->lod_resume[LOD_SCAN_ROW] = m + 1;
      return false;
    }
  }
  return true;
}

// Error of a finished node from its own height deviation H, its children and
// its outer neighbours (all read from node_error_next).
float node_error(const Terrain* t, int32_t d, int32_t x, int32_t z, float H) {
  const int32_t n = t->exponent;
  const float W = t->world_size;
  // Centre-to-corner distance of a square with side W / 2^d, added so that the distance holds from
  // the node's nearest point, not just its centre.
  const float r = 0.7071067811865476f * W * ldexpf(1.0f, -d);
  float own = H / t->detail + r;
  own *= own;
  if (d == n) return own;
  const float* next = t->node_error_next;
  const int64_t child_base = lod_level_offset(d + 1);
  const int32_t child_side = 1 << (d + 1);
  static const int8_t outer[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
  float O = 0;
  for (const auto& o : outer) {
    int32_t cx = 2 * x + o[0], cz = 2 * z + o[1];
    if (cx < 0 || cz < 0 || cx >= child_side || cz >= child_side) continue;
    float e = next[child_base + (int64_t)cz * child_side + cx];
    if (e > O) O = e;
  }
  // 3.1622777 / 2 is the distance, in child widths, from this centre to that of an outer child:
  // offsets 0.5 and 1.5 give 1.5811. Adding it, rounded slightly up, makes this node split
  // whenever such a child does, which the crack-free fans rely on.
  float neighbour = sqrtf(O) + ldexpf(1.0f, -(d + 1)) * W * 3.1622777f * 0.50048828125f;
  neighbour *= neighbour;
  float e = own > neighbour ? own : neighbour;
  for (int32_t i = 0; i < 4; i++) {
    float c = next[child_base + (int64_t)(2 * z + (i >> 1)) * child_side + 2 * x + (i & 1)];
    if (c > e) e = c;
  }
  return e;
}

}  // namespace

// Returns 1 when there is nothing left to do and 0 when the budget ran out. A negative
// lod_revision means a run for that revision is under way. If the heights change meanwhile, the
// run still finishes under its old number, and the next call starts a new one.
int terrain_lod_error_step(Terrain* t, int32_t budget) {
  if (!lod_exponent_ok(t) || !t->heights || !t->node_error || !t->node_error_next || !(t->detail > 0)) return 1;
  if (t->lod_revision >= 0) {
    if (t->lod_revision == t->revision) return 1;
    t->lod_revision = -t->revision;
  }
  const int32_t n = t->exponent;
  int32_t* rs = t->lod_resume;
  rs[LOD_BUDGET] = budget;
  LodRun run = {t, budget, load_maximum(t)};
  for (int32_t d = rs[LOD_LEVEL]; d >= 0; d--) {
    const int32_t count = 1 << d, w = 1 << (n + 1 - d);
    const int64_t base = lod_level_offset(d);
    for (int32_t z = rs[LOD_ROW]; z < count; z++) {
      for (int32_t x = (z == rs[LOD_ROW] ? rs[LOD_COLUMN] : 0); x < count; x++) {
        const int32_t x0 = x * w, x1 = x0 + w, z0 = z * w, z1 = z0 + w;
        // The diagonal alternates like a checkerboard between neighbouring nodes.
        const bool same = ((x ^ z) & 1) == 0;
        // Two triangles of the node, each as its right-angle corner R, the
        // corner S in R's row and the corner T in R's column.
        const int32_t tri[2][4] = {
            same ? x0 : x0, same ? z0 : z1, same ? x1 : x1, same ? z1 : z0,
            same ? x1 : x1, same ? z1 : z0, same ? x0 : x0, same ? z0 : z1,
        };
        for (int32_t second = rs[LOD_SECOND]; second < 2; second++) {
          rs[LOD_LEVEL] = d;
          rs[LOD_COLUMN] = x;
          rs[LOD_ROW] = z;
          rs[LOD_SECOND] = second;
          const int32_t* q = tri[second];
          if (!scan_triangle(&run, q[0], q[1], q[2], q[3], w, rs[LOD_SCAN_ROW])) {
            store_maximum(t, run.maximum);
            rs[LOD_BUDGET] = (int32_t)(run.budget < INT_MIN ? INT_MIN : run.budget);
            return 0;
          }
          rs[LOD_SCAN_ROW] = 0;
        }
        t->node_error_next[base + (int64_t)z * count + x] = node_error(t, d, x, z, run.maximum);
        // Both triangles share one maximum, so it is cleared per node and not per triangle.
        run.maximum = 0;
        rs[LOD_SECOND] = 0;
        rs[LOD_SCAN_ROW] = 0;
        rs[LOD_COLUMN] = 0;
      }
      rs[LOD_COLUMN] = 0;
    }
    rs[LOD_ROW] = 0;
    rs[LOD_LEVEL] = d - 1;
  }
  t->lod_revision = -t->lod_revision;
  memset(rs, 0, sizeof t->lod_resume);
  // The next run starts from this state, at the deepest level, since a parent's error reads its
  // children's.
  rs[LOD_LEVEL] = n;
  float* swap = t->node_error;
  t->node_error = t->node_error_next;
  t->node_error_next = swap;
  return 1;
}

void terrain_lod_step(Terrain* t) {
  terrain_lod_error_step(t, 8000);
  terrain_upload_lightmap_step(t, 1);
}

void terrain_lod_complete(Terrain* t) {
  terrain_lod_error_step(t, INT_MAX);
  terrain_upload_lightmap_step(t, 1);
  t->camera_cell[0] = CAMERA_CELL_NONE;
}

namespace {

struct Window {
  int32_t start, end;
};

// Picks four nodes around camera cell c at level d, widened by one where its border would coincide
// with the finer window's, then clipped to the grid. With c = 100 and n = d = 8, base is (99 >> 1)
// - 1 = 48, giving nodes 48..51, cells 96..104.
Window forced_window(int32_t c, int32_t d, int32_t n, Window finer) {
  const int32_t s = n + 1 - d;
  int32_t base = ((c - (1 << (s - 1))) >> s) - 1;
  const int32_t hi = (1 << d) - 4;
  if (base > hi) base = hi;
  if (base < 0) base = 0;
  Window w;
  w.start = base - (2 * base == finer.start ? 1 : 0);
  if (w.start < 0) w.start = 0;
  w.end = base + 4 + (2 * base + 8 == finer.end ? 1 : 0);
  if (w.end > (1 << d)) w.end = 1 << d;
  return w;
}

void mark_errors(Terrain* t, int32_t d, int32_t x, int32_t z) {
  const int32_t n = t->exponent;
  const int64_t k = lod_level_offset(d) + ((int64_t)z << d) + x;
  const int32_t half = 1 << (n - d);  // half node width in cells
  const float cx = (float)((2 * x + 1) * half) * t->spacing - t->camera_position[0];
  const float cz = (float)((2 * z + 1) * half) * t->spacing - t->camera_position[2];
  if (!(t->node_error[k] > cx * cx + cz * cz)) return;
  lod_set_bit(t->split_bits, k);
  if (d == n) return;
  for (int32_t i = 0; i < 4; i++) mark_errors(t, d + 1, 2 * x + (i & 1), 2 * z + (i >> 1));
}

}  // namespace

void terrain_lod_mark(Terrain* t) {
  if (!lod_exponent_ok(t) || !t->split_bits || !t->node_error) return;
  const int32_t n = t->exponent;
  t->camera_cell[0] = terrain_camera_cell(t->camera_position[0], t->spacing);
  t->camera_cell[1] = terrain_camera_cell(t->camera_position[2], t->spacing);
  const int64_t q = lod_node_count(n);
  memset(t->split_bits, 0, (size_t)((q + 7) / 8));
  // Levels 0 to n - 6 are always split. A node at n - 6 is 128 cells wide, exactly one ground
  // tile, so no fan has to span several tile textures.
  const int64_t always = lod_level_offset(n - 5);
  for (int64_t k = 0; k < always; k++) lod_set_bit(t->split_bits, k);
  // An end of -1 never equals an even number, so the finest window is not widened. The loop must
  // go from fine to coarse, as each window needs the finer one.
  Window cols = {-1, -1}, rows = {-1, -1};
  for (int32_t d = n; d >= 1; d--) {
    cols = forced_window(t->camera_cell[0], d, n, cols);
    rows = forced_window(t->camera_cell[1], d, n, rows);
    const int64_t base = lod_level_offset(d);
    for (int32_t z = rows.start; z < rows.end; z++)
      for (int32_t x = cols.start; x < cols.end; x++) lod_set_bit(t->split_bits, base + ((int64_t)z << d) + x);
  }
  mark_errors(t, 0, 0, 0);
}
