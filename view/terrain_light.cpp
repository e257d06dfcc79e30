// Terrain lighting: sample normals, relighting a region into the light and
// packed normal maps, declaring the ground over it out of date, and the
// budgeted upload of light-map chunk textures.
#include <cmath>

#include "core/gl_ext.h"
#include "view/ground_local.h"

namespace {

// Turns heights, sun and shadow values into light-map and normal-map bytes, then records which
// ground textures have to be drawn again. Relighting fills the bytes of a region and marks it:
// with render method 1 the ground slots over it are stamped at once, otherwise chunk bits are set,
// and the upload step later sends those chunks to GL and stamps the slots. Regions are given in
// samples with both ends included. A stamp holds a frame number, and 0 means not stamped.
int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

float h_at(const Terrain* t, int32_t x, int32_t z) {
  x = clampi(x, 0, t->side - 1);
  z = clampi(z, 0, t->side - 1);
  return t->heights[(int64_t)z * t->side + x];
}

uint8_t light_byte(float v) {
  float b = truncf(v * 255.0f);
  return (uint8_t)(b < 0 ? 0 : b > 255 ? 255 : b);
}

// Maps -1..1 to 1..255 with 0 at exactly 128: 0.5 gives 63 and so 191. packed_normal in
// view/track_assets.cpp maps the same way, so relit samples agree with the ones built there.
uint8_t packed_normal_byte(float c) {
  float p = truncf(127.0f * c);
  if (p < -127) p = -127;
  if (p > 127) p = 127;
  return (uint8_t)(128 + (int)p);
}

// A stamp already set is kept, so a slot remembers the first frame it went out of date.
void stamp(int32_t* slot, int32_t frame) {
  if (*slot == 0) *slot = frame;
}

}  // namespace

// Averages the unit normals of the eight triangles around the sample, so a steep, large triangle
// counts no more than a flat one. Past the border the edge height is repeated.
void terrain_sample_normal(const Terrain* t, int32_t x, int32_t z, float out[3]) {
  static const int8_t around[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
  const float s = t->spacing;
  const float h = h_at(t, x, z);
  float p[8][3];
  for (int q = 0; q < 8; q++) {
    p[q][0] = (float)around[q][0] * s;
    p[q][1] = h_at(t, x + around[q][0], z + around[q][1]) - h;
    p[q][2] = (float)around[q][1] * s;
  }
  float sum[3] = {0, 0, 0};
  for (int q = 0; q < 8; q++) {
    const float* a = p[q];
    const float* b = p[(q + 1) & 7];
    // The order b x a makes normals point up: on flat ground with spacing 1, a = (-1,0,-1) and b =
    // (0,0,-1) give (0,1,0).
    float c[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
    float len = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (len > 0)
      for (int i = 0; i < 3; i++) sum[i] += c[i] / len;
  }
  float len = sqrtf(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  // The negated test also sends a NaN length to the straight-up normal.
  if (!(len > 0)) {
    out[0] = 0, out[1] = 1, out[2] = 0;
    return;
  }
  for (int i = 0; i < 3; i++) out[i] = sum[i] / len;
}

void terrain_relight_region(Terrain* t, int32_t x0, int32_t z0, int32_t x1, int32_t z1) {
  const int32_t last = t->side - 1;
  x0 = clampi(x0, 0, last), x1 = clampi(x1, 0, last);
  z0 = clampi(z0, 0, last), z1 = clampi(z1, 0, last);
  const Lighting& l = track.lighting;
  for (int32_t z = z0; z <= z1; z++)
    for (int32_t x = x0; x <= x1; x++) {
      float n[3];
      terrain_sample_normal(t, x, z, n);
      float d = l.sun_vector[0] * n[0] + l.sun_vector[1] * n[1] + l.sun_vector[2] * n[2];
      d = d < 0 ? 0 : d > 1 ? 1 : d;
      const int64_t k = (int64_t)z * t->side + x;
      const uint8_t shadow = t->shadows ? t->shadows[k] : 0;
      const float lit = d * (1.0f - (float)shadow / 255.0f);
      // Halving leaves room for sun plus ambient up to 2: sun colour 1 fully lit with ambient 0.5
      // gives 0.75, stored as 191.
      if (t->lightmap)
        for (int i = 0; i < 3; i++) t->lightmap[3 * k + i] = light_byte((l.sun_color[i] * lit + l.ambient[i]) * 0.5f);
      if (t->use_shaders && t->normalmap) {
        t->normalmap[3 * k + 0] = packed_normal_byte(n[0]);
        t->normalmap[3 * k + 1] = (uint8_t)(255 - shadow);
        t->normalmap[3 * k + 2] = packed_normal_byte(n[2]);
      }
    }
  ground_mark_region_dirty(t, x0, z0, x1, z1);
}

void ground_stamp_region(Terrain* t, int32_t x0, int32_t z0, int32_t x1, int32_t z1) {
  const int32_t n = t->exponent, frame = t->frame_counter;
  if (t->ground_tile_stamps) {
    const int32_t tiles = 1 << (n - 6);
    const int32_t c0 = clampi(x0 >> 7, 0, tiles - 1), c1 = clampi(x1 >> 7, 0, tiles - 1);
    const int32_t r0 = clampi(z0 >> 7, 0, tiles - 1), r1 = clampi(z1 >> 7, 0, tiles - 1);
    for (int32_t r = r0; r <= r1; r++)
      for (int32_t c = c0; c <= c1; c++) stamp(&t->ground_tile_stamps[r * tiles + c], frame);
  }
  for (int32_t L = ground_ring_first(t); L <= ground_ring_last(t); L++) {
    const int32_t ox = ground_ring_origin(t, L, t->camera_cell[0]);
    const int32_t oz = ground_ring_origin(t, L, t->camera_cell[1]);
    if (ox == CAMERA_CELL_NONE || oz == CAMERA_CELL_NONE) continue;  // every slot is invalid anyway
    for (int32_t a = 0; a < RING_SLOTS; a++)
      for (int32_t b = 0; b < RING_SLOTS; b++) {
        const int32_t sx0 = (ox + b) << (L + 1), sx1 = (ox + b + 1) << (L + 1);
        const int32_t sz0 = (oz + a) << (L + 1), sz1 = (oz + a + 1) << (L + 1);
        // Touching counts as overlap, because two slots share the samples on their common edge. At
        // L = 2 slots are 8 cells wide; with ox = 3, a change at x = 40 stamps both b = 1 (32..40)
        // and b = 2 (40..48).
        if (x1 < sx0 || sx1 < x0 || z1 < sz0 || sz1 < z0) continue;
        stamp(&t->ring_stamps[L][a][b], frame);
      }
  }
}

void ground_mark_region_dirty(Terrain* t, int32_t x0, int32_t z0, int32_t x1, int32_t z1) {
  if (t->render_method == 1) {
    ground_stamp_region(t, x0, z0, x1, z1);
    return;
  }
  const int32_t V = t->lightmap_chunks;
  if (V <= 0 || !t->chunk_dirty_bits) return;
  const int32_t c0 = clampi(x0 / 384, 0, V - 1), c1 = clampi(x1 / 384, 0, V - 1);
  const int32_t r0 = clampi(z0 / 384, 0, V - 1), r1 = clampi(z1 / 384, 0, V - 1);
  for (int32_t r = r0; r <= r1; r++)
    for (int32_t c = c0; c <= c1; c++) lod_set_bit(t->chunk_dirty_bits, r * V + c);
}

void ground_mark_decal_dirty(Terrain* t, int32_t index) {
  if (index < 0 || index >= t->decals.count) return;
  const Decal& d = ((const Decal*)t->decals.data)[index];
  // Half extents of the box around the rotated rectangle: size 4 and aspect 2 give ex = 4, ez = 2
  // unrotated, and the two swap after a quarter turn.
  const float ex = fabsf(d.size * d.aspect * d.cos_angle * 0.5f) + fabsf(d.size * d.sin_angle * 0.5f);
  const float ez = fabsf(d.size * d.aspect * d.sin_angle * 0.5f) + fabsf(d.size * d.cos_angle * 0.5f);
  // Far-off decals still give integer bounds; the stamping clamps them.
  auto sample = [&](float u) {
    float s = u / t->spacing;
    return (int32_t)(s < -1e9f ? -1e9f : s > 1e9f ? 1e9f : s);
  };
  ground_stamp_region(t, sample(d.x - ex), sample(d.z - ez), sample(d.x + ex), sample(d.z + ez));
}

// Sends up to `budget` dirty chunks, or all of them for 0. The cursor moves on past each chunk
// looked at and is kept between calls, so a chunk that is dirtied again and again cannot hold back
// the others.
void terrain_upload_lightmap_step(Terrain* t, int32_t budget) {
  if (t->render_method == 1 || !t->chunk_dirty_bits || !t->lightmap_chunk_textures) return;
  const int32_t V = t->lightmap_chunks, total = V * V, last = t->side - 1, n = t->exponent;
  if (budget == 0) budget = total;
  const uint8_t* source = t->use_shaders && t->normalmap ? t->normalmap : t->lightmap;
  if (!source) return;
  for (int32_t looked = 0; budget > 0 && looked < total; looked++) {
    const int32_t k = t->upload_cursor;
    t->upload_cursor = k + 1 >= total ? 0 : k + 1;
    if (!lod_bit(t->chunk_dirty_bits, k)) continue;
    t->chunk_dirty_bits[k >> 3] = (uint8_t)(t->chunk_dirty_bits[k >> 3] & ~(1 << (k & 7)));
    budget--;
    const int32_t r = k / V, c = k % V, m = 384 * c, v = 384 * r;
    ground_stamp_region(t, m, v, m + 384, v + 384);
    auto image_size = [&](int32_t start) {
      // The image has a 64-sample margin before the chunk and is at most 512 wide. With n = 8 the
      // grid has 512 cells: the chunk at 0 needs 640 and gets 512, the one at 384 needs 256 and
      // gets 256. The texture's storage must be at least this large.
      int32_t need = (2 << n) - start + 128, s = 1;
      while (s < need && s < 512) s <<= 1;
      return s;
    };
    const int32_t w = image_size(m), h = image_size(v);
    uint8_t* out = t->scratch;
    for (int32_t y = 0; y < h; y++)
      for (int32_t i = 0; i < w; i++) {
        const int64_t s = (int64_t)clampi(v - 64 + y, 0, last) * t->side + clampi(m - 64 + i, 0, last);
        for (int j = 0; j < 3; j++) *out++ = source[3 * s + j];
      }
    glBindTexture(GL_TEXTURE_2D, (GLuint)t->lightmap_chunk_textures[k]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, t->scratch);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}
