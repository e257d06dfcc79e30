// The per-tick work of the editor: hover, panning, widget drags and the
// height brushes with their samplers of the base heights.
#include <cmath>

#include "editor/editor.h"
#include "shell/shell.h"
#include "view/view.h"

namespace {

// Out-of-range indices land on the nearest edge sample: with a side of 1025, -3 gives 0 and 1030
// gives 1024.
int32_t clamp_index(int32_t i, int32_t side) { return i < 0 ? 0 : i > side - 1 ? side - 1 : i; }

// Reads the last snapshot, not the live heights. Because the indices clamp, a kernel that hangs
// over the border repeats the edge sample and needs no bounds test of its own.
float base_at(const Terrain* t, int32_t ix, int32_t iz) {
  return editor.base_heights[(size_t)clamp_index(iz, t->side) * t->side + clamp_index(ix, t->side)];
}

// Writes one sample under the terrain's lock.
void write_sample(Terrain* t, int32_t ix, int32_t iz, float v) {
  // Samples outside the terrain, or under a lock, are dropped without a message. The height range
  // below only widens here: lowering the highest sample leaves max_height as it was.
  if (ix < 0 || iz < 0 || ix >= t->side || iz >= t->side || t->heights_locked) return;
  t->modified = 1;
  if (v > t->max_height) t->max_height = v;
  if (v < t->min_height) t->min_height = v;
  t->heights[(size_t)iz * t->side + ix] = v;
}

// Both height tools end with this, even when no sample moved. The changed flag is what lets
// editor_snapshot take the new heights as the next base.
void after_step(Terrain* t, int32_t x0, int32_t z0, int32_t x1, int32_t z1) {
  editor.changed = 1;
  editor.status = "Update needed!";
  terrain_relight_region(t, x0, z0, x1, z1);
  t->revision++;
}

float distance_to_segment(float px, float pz, float ax, float az, float cx, float cz) {
  float ex = cx - ax, ez = cz - az;
  float len2 = ex * ex + ez * ez;
  // The projection stays multiplied by len2, so a zero-length segment is caught before any
  // division. From (0,0) to (10,0) with the point (5,3), len2 is 100 and t is 50, so the foot is
  // (5,0) and the distance 3.
  float t = (px - ax) * ex + (pz - az) * ez;
  if (len2 == 0 || t >= len2) return hypotf(px - cx, pz - cz);
  if (t <= 0) return hypotf(px - ax, pz - az);
  float qx = ax + ex * t / len2, qz = az + ez * t / len2;
  return hypotf(px - qx, pz - qz);
}

// Half-widths of the Smooth disc, per row offset.
struct SmoothDisc {
  int32_t u;
  int32_t hw[1024];
  int32_t count;
};

// The strength becomes a whole radius in samples, held within 1 to 1024 to fit hw. The count is
// the divisor of the average: radius 2 gives half-widths 2 and 1, so 5 + 2 * 3 = 11 samples.
void smooth_disc_init(SmoothDisc* d, float power) {
  int32_t u = (int32_t)power;
  d->u = u < 1 ? 1 : u > 1024 ? 1024 : u;
  d->count = 0;
  for (int32_t k = 0; k < d->u; k++) {
    d->hw[k] = (int32_t)sqrtf((float)(d->u * d->u - k * k));
    d->count += (k == 0 ? 1 : 2) * (2 * d->hw[k] + 1);
  }
}

// The full sum of one disc row, needed where brush_step has no neighbouring sum to slide from.
// Offsets k and -k share one half-width.
float smooth_row_sum(const Terrain* t, const SmoothDisc* d, int32_t ix, int32_t iz, int32_t k) {
  int32_t hw = d->hw[k < 0 ? -k : k];
  float sum = 0;
  for (int32_t c = ix - hw; c <= ix + hw; c++) sum += base_at(t, c, iz + k);
  return sum;
}

// Stamps the brush along the segment from the previous step's mouse position to the present one.
// Targets are worked out from the snapshot, so repeated steps do not pile up: a held Raise stops
// at base + P until the next snapshot.
void brush_step(void) {
  EditorState& e = editor;
  Terrain* t = e.terrain;
  float cx, cz;
  editor_screen_to_map((float)mouse_x, (float)mouse_y, &cx, &cz);
  const float r = editor_brush_radius();
  const float r_in = (float)editor_focus.value * r;
  const float P = (float)pow(2.0, editor_strength.value);
  float vx = 0, vz = 0;
  if (e.mode == EDITOR_SMUDGE) {
    float dx = e.smudge_x - cx, dz = e.smudge_z - cz;
    float D = hypotf(dx, dz);
    // Until the mouse is a foot from the trailing point there is no usable direction. Returning
    // here also leaves the anchor alone, so the next step still starts from the old place.
    if (D < 1) return;
    // The trailing point is kept one foot from the mouse, and v points from the mouse back towards
    // it. Smudge reads the base along v, which carries heights in the direction of travel.
    e.smudge_x = cx + dx / D;
    e.smudge_z = cz + dz / D;
    vx = dx / D;
    vz = dz / D;
  }
  // Without an anchor the segment shrinks to a point and the step is a single round stamp.
  float ax = cx, az = cz;
  if (e.anchor_x >= 0) {
    ax = e.anchor_x;
    az = e.anchor_z;
  }
  e.anchor_x = cx;
  e.anchor_z = cz;
  const int32_t side = t->side;
  const float sp = t->spacing;
  // The box is clamped to the terrain, which is why the loops can index base_heights and heights
  // directly.
  const int32_t x0 = clamp_index((int32_t)floorf((fminf(ax, cx) - r) / sp), side);
  const int32_t x1 = clamp_index((int32_t)ceilf((fmaxf(ax, cx) + r) / sp), side);
  const int32_t z0 = clamp_index((int32_t)floorf((fminf(az, cz) - r) / sp), side);
  const int32_t z1 = clamp_index((int32_t)ceilf((fmaxf(az, cz) + r) / sp), side);
  SmoothDisc disc = {1, {}, 1};
  if (e.mode == EDITOR_SMOOTH) smooth_disc_init(&disc, P);
  const int32_t submode = editor_submode.index;
  for (int32_t iz = z0; iz <= z1; iz++) {
    // Smooth's per-row sums of the disc around the last sample, slid along.
    float rows[2 * 1024 - 1];
    // Forces a full sum at the first brushed sample of a row, since the stored sums belong to the
    // previous iz.
    int32_t rows_ix = -1000000;
    for (int32_t ix = x0; ix <= x1; ix++) {
      const float px = ix * sp, pz = iz * sp;
      const float d = distance_to_segment(px, pz, ax, az, cx, cz);
      if (d >= r) continue;
      float w = 1;
      // Full weight inside r_in, then a smooth fall to 0 at r. With r 100 and focus 0.5, a sample
      // at 75 has u = 0.5 and w = 0.5. At focus 1 the test above has already skipped d >= r, so
      // the division by zero is not reached.
      if (d >= r_in) {
        float u = (d - r_in) / (r - r_in);
        w = 2 * u * u * u - 3 * u * u + 1;
      }
      const float b = e.base_heights[(size_t)iz * side + ix];
      float target = b;
      switch (e.mode) {
        case EDITOR_RAISE: target = b + P; break;
        case EDITOR_LOWER: target = b - P; break;
        case EDITOR_SMOOTH: {
          const int32_t U = disc.u;
          float sum = 0;
          for (int32_t k = -(U - 1); k <= U - 1; k++) {
            float& row = rows[k + U - 1];
            // Sliding is valid only if the sample just before was summed too; one skipped outside
            // the brush breaks the run. Moving one step right adds the new right end and drops the
            // old left end.
            if (rows_ix == ix - 1) {
              int32_t hw = disc.hw[k < 0 ? -k : k];
              row += base_at(t, ix + hw, iz + k) - base_at(t, ix - hw - 1, iz + k);
            } else {
              row = smooth_row_sum(t, &disc, ix, iz, k);
            }
            sum += row;
          }
          rows_ix = ix;
          target = sum / (float)disc.count;
          break;
        }
        case EDITOR_SMUDGE: {
          float sum = 0;
          int32_t n = 0;
          // Averages the base at half-sample steps over P samples of distance: P = 4 takes 8
          // readings.
          for (float s = 0; s < P * sp; s += sp * 0.5f, n++)
            sum += editor_base_height(t, t->exponent, px + vx * s, pz + vz * s);
          target = n ? sum / (float)n : b;
          break;
        }
        case EDITOR_GRADIENT_LINEAR_PAINT: target = editor_linear_gradient_height(px, pz); break;
        case EDITOR_GRADIENT_LINEAR_ADD: target = b + editor_linear_gradient_height(px, pz); break;
        case EDITOR_GRADIENT_RADIAL_PAINT: target = editor_radial_gradient_height(px, pz); break;
        case EDITOR_GRADIENT_RADIAL_ADD: target = b + editor_radial_gradient_height(px, pz); break;
        default: break;
      }
      const float N = b + (target - b) * w;
      const float h = t->heights[(size_t)iz * side + ix];
      // A sample moves only if that takes it further from its base. With base 100 and live height
      // 110, the soft edge of a later stamp asking for 104 is ignored instead of undoing the
      // raise.
      if (fabsf(N - b) <= fabsf(h - b)) continue;
      float v = N;
      if (e.mode >= EDITOR_GRADIENT_LINEAR_PAINT && e.mode <= EDITOR_GRADIENT_RADIAL_ADD) {
        // Gradients below full strength approach the target in steps and stop at it: from base 100
        // to 110 with q = 0.25, the height goes 102.5, 105, 107.5, 110.
        const float q = P < 1 ? P : 1;
        v = N >= b ? fminf(N, h + q * (N - b)) : fmaxf(N, h + q * (N - b));
      }
      // The limits compare with the base, not the live height, so a target on the forbidden side
      // writes the base value back.
      if (submode == 1) v = fmaxf(v, b);
      if (submode == 2) v = fminf(v, b);
      write_sample(t, ix, iz, v);
    }
  }
  after_step(t, x0, z0, x1, z1);
}

// Replaces one grid cell of samples with the flat triangles of a coarser level, read from the
// snapshot. The cell is the smallest power of two of samples at least P feet wide: spacing 8 and P
// = 50 give m = 3, a cell of 8 samples.
void snap_step(void) {
  Terrain* t = editor.terrain;
  float cx, cz;
  editor_screen_to_map((float)mouse_x, (float)mouse_y, &cx, &cz);
  const float P = (float)pow(2.0, editor_strength.value);
  int32_t m = 0;
  // The cell may be wider than the terrain: its corners clamp to the edge.
  while (t->spacing * (float)(1 << m) < P && m < 30) m++;
  const int32_t cell = 1 << m;
  const int32_t side = t->side;
  // The mask rounds down to a multiple of the cell for negative values too: -3 with a cell of 8
  // becomes -8, which then clamps to 0.
  const int32_t x0 = clamp_index((int32_t)floorf(cx / t->spacing) & -cell, side);
  const int32_t z0 = clamp_index((int32_t)floorf(cz / t->spacing) & -cell, side);
  const int32_t x1 = clamp_index(x0 + cell, side), z1 = clamp_index(z0 + cell, side);
  for (int32_t iz = z0; iz <= z1; iz++)
    for (int32_t ix = x0; ix <= x1; ix++)
      write_sample(t, ix, iz, editor_base_height_sample(t, t->exponent - m, ix, iz));
  after_step(t, x0 - 1, z0 - 1, x1 + 1, z1 + 1);
}

// Follows the anchor as brush_step does, so fast mouse moves leave no gaps. No after_step, because
// the heights stay untouched.
void tile_step(void) {
  EditorState& e = editor;
  float cx, cz;
  editor_screen_to_map((float)mouse_x, (float)mouse_y, &cx, &cz);
  float sx = cx, sz = cz;
  if (e.anchor_x >= 0) {
    sx = e.anchor_x;
    sz = e.anchor_z;
  }
  e.anchor_x = cx;
  e.anchor_z = cz;
  editor_paint_tiles(sx, sz, cx, cz, editor_brush_radius());
}

// The plane through the corners of the triangle holding (x, z), in samples.
float sample_on_level(const Terrain* t, int32_t level, float x, float z) {
  // Level exponent is the full grid with d = 1; one level lower doubles the cell.
  const int32_t d = 1 << (t->exponent - level);
  const int32_t x0 = (int32_t)floorf(x) & -d, z0 = (int32_t)floorf(z) & -d;
  const float fx = (x - (float)x0) / (float)d, fz = (z - (float)z0) / (float)d;
  const float h00 = base_at(t, x0, z0), h10 = base_at(t, x0 + d, z0);
  const float h01 = base_at(t, x0, z0 + d), h11 = base_at(t, x0 + d, z0 + d);
  // The diagonal alternates like a chessboard, told by bit d of the cell origin. With d = 4, cell
  // (4,8) has differing bits and is split from h10 to h01; cell (4,4) is split from h00 to h11.
  if ((x0 & d) == (z0 & d)) {
    if (fx >= fz) return h00 + (h10 - h00) * fx + (h11 - h10) * fz;
    return h00 + (h11 - h01) * fx + (h01 - h00) * fz;
  }
  if (fx + fz <= 1) return h00 + (h10 - h00) * fx + (h01 - h00) * fz;
  return h11 + (h01 - h11) * (1 - fx) + (h10 - h11) * (1 - fz);
}

}  // namespace

float editor_base_height_sample(const Terrain* terrain, int32_t level, int32_t ix, int32_t iz) {
  return sample_on_level(terrain, level, (float)ix, (float)iz);
}

// Takes feet, where editor_base_height_sample takes sample indices.
float editor_base_height(const Terrain* terrain, int32_t level, float x, float z) {
  return sample_on_level(terrain, level, x / terrain->spacing, z / terrain->spacing);
}

void editor_update(void) {
  EditorState& e = editor;
  if (!e.terrain || !e.base_heights) return;
  if (mouse_x != editor_hover_mouse[0] || mouse_y != editor_hover_mouse[1]) {
    editor_update_hover();
    if (e.pan_held) {
      const float s = editor_scale();
      // The view centre moves against the mouse so that the ground follows it: 10 pixels to the
      // right at 2 feet per pixel lowers view_x by 20.
      e.view_x += (e.pan_last_x - (float)mouse_x) * s;
      e.view_z += (e.pan_last_y - (float)mouse_y) * s;
      e.pan_last_x = (float)mouse_x;
      e.pan_last_y = (float)mouse_y;
    }
  }
  if (e.press == 0) return;
  if (e.press >= EDITOR_PRESS_WIDGET) {
    // A held widget is fed on each tick, but just while the mouse is still over it; sliding off
    // pauses it without ending the press.
    if (e.press - EDITOR_PRESS_WIDGET == editor_hovered_widget) editor_panel_input(16);
    return;
  }
  // Relies on the enum order: the height tools are the modes up to EDITOR_GRADIENT_RADIAL_ADD.
  if (e.mode <= EDITOR_GRADIENT_RADIAL_ADD || e.mode == EDITOR_TILEMAP_EDIT) {
    const int32_t pace = e.mode == EDITOR_SNAP ? 16 : 32;
    // The count is taken before it goes up, so a fresh press acts at once on count 0, then on 32,
    // 64 and so on, or 16, 32 for Snap.
    const int32_t count = e.tick_count++;
    if (count % pace != 0) return;
    if (e.mode == EDITOR_SNAP) snap_step();
    else if (e.mode == EDITOR_TILEMAP_EDIT) tile_step();
    else brush_step();
  } else if (e.mode == EDITOR_GRADIENT_PLACEMENT) {
    editor_gradient_placement_drag();
  } else if (e.mode == EDITOR_GRADIENT_EDIT) {
    editor_gradient_point_drag();
  } else if (e.mode == EDITOR_TIMING_GATE) {
    editor_gate_drag();
  } else if (e.mode == EDITOR_BILLBOARDS) {
    editor_billboard_trail();
  } else if (e.mode == EDITOR_STATUES) {
    editor_statue_drag();
  } else if (e.mode == EDITOR_DECALS) {
    editor_decal_drag();
  }
  // The other modes' drags come with their tools.
}
