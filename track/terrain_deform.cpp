// Smooth raising and lowering of the height field, and the normal of the
// triangle under a point on the same split as the height query.
#include <cmath>

#include "track/track.h"

static inline int32_t clamp_index(int32_t i, int32_t side) {
  return i < 0 ? 0 : (i >= side ? side - 1 : i);
}

void terrain_deform(Terrain* terrain, float x, float z, float radius, float amount) {
  if (amount == 0.0f) return;
  if (!terrain->heights || !(terrain->spacing > 0.0f)) return;
  const int32_t side = terrain->side;
  float r = radius / terrain->spacing;  // in samples
  // A radius that is not a usable size would spread over nothing, or over
  // the whole grid and beyond the int range.
  if (!(r > 0.0f) || !std::isfinite(r) || !std::isfinite(amount)) {
    terrain->revision++;
    return;
  }
  if (r > (float)side) r = (float)side;
  const int32_t R = (int32_t)std::ceil(r);
  const float cx = x / terrain->spacing, cz = z / terrain->spacing;
  if (!std::isfinite(cx) || !std::isfinite(cz) || std::fabs(cx) > 1e8f || std::fabs(cz) > 1e8f) {
    terrain->revision++;
    return;
  }
  const int32_t ix = (int32_t)std::floor(cx), iz = (int32_t)std::floor(cz);
  float* h = terrain->heights;
  for (int32_t k = iz - R + 1; k <= iz + R; k++) {
    for (int32_t i = ix - R + 1; i <= ix + R; i++) {
      float dx = cx - (float)i, dz = cz - (float)k;
      float d = std::sqrt(dx * dx + dz * dz);
      float t = d / r;
      float w = d <= r ? 1.0f - 3.0f * t * t + 2.0f * t * t * t : 0.0f;
      float v = h[clamp_index(k, side) * side + clamp_index(i, side)] + amount * w;
      if (i < 0 || i >= side || k < 0 || k >= side || terrain->heights_locked) continue;
      terrain->modified = 1;
      if (v > terrain->max_height) terrain->max_height = v;
      if (v < terrain->min_height) terrain->min_height = v;
      h[k * side + i] = v;
    }
  }
  // The deformed square and one sample around it.
  if (trk_asset_hooks.relight) trk_asset_hooks.relight(terrain, ix - R, iz - R, ix + R + 1, iz + R + 1);
  terrain->revision++;
}

void terrain_triangle_normal(const Terrain* terrain, float x, float z, float out[3]) {
  const float s = terrain->spacing;
  const int32_t side = terrain->side;
  float u = x / s, v = z / s;
  // Far outside the grid every corner is an edge sample anyway; keep the
  // cell indices representable (and a NaN away from the integer casts).
  u = std::isfinite(u) ? std::fmax(-1e9f, std::fmin(1e9f, u)) : 0.0f;
  v = std::isfinite(v) ? std::fmax(-1e9f, std::fmin(1e9f, v)) : 0.0f;
  float fcx = std::floor(u), fcz = std::floor(v);
  float fu = u - fcx, fv = v - fcz;
  int32_t cx = (int32_t)fcx, cz = (int32_t)fcz;
  // K is the right-angle corner of the triangle, Kx and Kz its neighbours
  // along x and z; dxs and dzs the signed steps from K to them, in cells.
  int32_t kx, kz, dxs, dzs;
  if (((cx + cz) & 1) == 0) {
    // Diagonal (cx, cz)-(cx+1, cz+1); the triangle below it has the row-cz edge.
    if (fu >= fv) { kx = cx + 1; kz = cz; dxs = -1; dzs = 1; }
    else { kx = cx; kz = cz + 1; dxs = 1; dzs = -1; }
  } else {
    // Diagonal (cx+1, cz)-(cx, cz+1).
    if (fu + fv <= 1.0f) { kx = cx; kz = cz; dxs = 1; dzs = 1; }
    else { kx = cx + 1; kz = cz + 1; dxs = -1; dzs = -1; }
  }
  const float* h = terrain->heights;
  float hk = h[clamp_index(kz, side) * side + clamp_index(kx, side)];
  float hkx = h[clamp_index(kz, side) * side + clamp_index(kx + dxs, side)];
  float hkz = h[clamp_index(kz + dzs, side) * side + clamp_index(kx, side)];
  float gx = (hkx - hk) / ((float)dxs * s);
  float gz = (hkz - hk) / ((float)dzs * s);
  out[0] = -s * s * gx;
  out[1] = s * s;
  out[2] = -s * s * gz;
}
