// Software ground-texture composition: tile cells, decals and the light map
// composed in memory with integer spans, then uploaded with mip levels.
#include <cmath>
#include <cstring>

#include "core/gl_ext.h"
#include "view/ground_local.h"

// A ground texture is filled here on the CPU. ground_compose_soft clears the RGB square in
// t->scratch, copies the tile cells in, blends the decals over them and then multiplies by the
// light map, so light falls on tiles and decals alike. A decal becomes a quad that
// ground_soft_decal cuts into rows and hands to a span function stepping through texels in 16.16.
// mmx_enabled switches between these plain routines and their mmx counterparts.
// ground_render_tile_soft uploads the result and averages each smaller mip level into the scratch
// space behind the previous one.
int32_t mmx_enabled = 0;

namespace {

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// 16.16 of a texel position; far-off values are held where they cannot overflow.
int32_t fix16(double v) {
  double f = v * 65536.0;
  // Written as a negated test so that NaN also ends here. The limits are 2^30, or 16384 texels,
  // which leaves room for the half texel that the bilinear span subtracts.
  if (!(f > -1073741824.0)) return -1073741824;
  if (f > 1073741824.0) return 1073741824;
  return (int32_t)f;
}

inline uint8_t blend(uint8_t d, int32_t t, int32_t a) {
  // The two ends return their input exactly and skip the division. Between them the result is
  // truncated: d 10 and t 20 at alpha 128 give (1270 + 2560) / 255 = 15.
  if (a == 0) return d;
  if (a == 255) return (uint8_t)t;
  return (uint8_t)((d * (255 - a) + t * a) / 255);
}

}  // namespace

void plain_span_blend_nearest(uint8_t* dst, int32_t count, const uint8_t* texels, int32_t w, int32_t h, int32_t u,
                              int32_t v, int32_t du, int32_t dv) {
  for (int32_t i = 0; i < count; i++, dst += 3, u += du, v += dv) {
    // The shift rounds negative positions down and the clamp then repeats the border texel, so a
    // span may start or end outside the image. Texels are four bytes with alpha last; dst has
    // three.
    const uint8_t* t = texels + 4 * ((int64_t)clampi(v >> 16, 0, h - 1) * w + clampi(u >> 16, 0, w - 1));
    for (int c = 0; c < 3; c++) dst[c] = blend(dst[c], t[c], t[3]);
  }
}

void plain_span_blend_bilinear(uint8_t* dst, int32_t count, const uint8_t* texels, int32_t w, int32_t h, int32_t u,
                               int32_t v, int32_t du, int32_t dv) {
  // An image one texel wide or high has no pair to blend: it keeps column
  // or row 0 rather than reaching before it.
  const int32_t ulimit = w > 1 ? 256 * w - 257 : 0, vlimit = h > 1 ? 256 * h - 257 : 0;
  for (int32_t i = 0; i < count; i++, dst += 3, u += du, v += dv) {
    // Texel centres lie at half positions, so half a texel is taken off before splitting into a
    // 24.8 index and fraction. For u = 1.75 this leaves 320: x0 is 1 and fu is 64, a quarter of
    // the way to texel 2.
    const int32_t uu = clampi((u - 32768) >> 8, 0, ulimit), vv = clampi((v - 32768) >> 8, 0, vlimit);
    const int32_t fu = uu & 255, fv = vv & 255;
    const int32_t x0 = uu >> 8, z0 = vv >> 8;
    const int32_t x1 = x0 + 1 < w ? x0 + 1 : x0, z1 = z0 + 1 < h ? z0 + 1 : z0;
    const uint8_t* p00 = texels + 4 * ((int64_t)z0 * w + x0);
    const uint8_t* p01 = texels + 4 * ((int64_t)z0 * w + x1);
    const uint8_t* p10 = texels + 4 * ((int64_t)z1 * w + x0);
    const uint8_t* p11 = texels + 4 * ((int64_t)z1 * w + x1);
    const int32_t w00 = (256 - fu) * (256 - fv), w01 = fu * (256 - fv), w10 = (256 - fu) * fv, w11 = fu * fv;
    int32_t t[4];
    // The four weights sum to 65536, hence the shift by 16. Alpha is filtered together with the
    // colour and then drives the blend.
    for (int c = 0; c < 4; c++) t[c] = (p00[c] * w00 + p01[c] * w01 + p10[c] * w10 + p11[c] * w11) >> 16;
    for (int c = 0; c < 3; c++) dst[c] = blend(dst[c], t[c], t[3]);
  }
}

// Light samples lie at whole positions, so no half texel is taken off here. Only the upper end is
// clamped: u and v must not be negative, and side must be at least 2 so that row1 and the
// right-hand sample exist.
void plain_span_modulate_bilinear(uint8_t* dst, int32_t count, const uint8_t* light, int32_t side, int32_t u, int32_t v,
                                  int32_t du) {
  const int32_t limit = 256 * side - 257;
  const int32_t vv = (v >> 8) < limit ? v >> 8 : limit;
  const int32_t fz = vv & 255, z0 = vv >> 8;
  const uint8_t* row0 = light + (int64_t)z0 * side * 3;
  const uint8_t* row1 = row0 + (int64_t)side * 3;
  for (int32_t i = 0; i < count; i++, dst += 3, u += du) {
    const int32_t uu = (u >> 8) < limit ? u >> 8 : limit;
    const int32_t fx = uu & 255, x0 = 3 * (uu >> 8);
    const uint32_t w00 = (256 - fz) * (256 - fx), w01 = (256 - fz) * fx, w10 = (256 - fx) * fz, w11 = fx * fz;
    for (int c = 0; c < 3; c++) {
      uint32_t l = row0[x0 + c] * w00 + row0[x0 + 3 + c] * w01 + row1[x0 + c] * w10 + row1[x0 + 3 + c] * w11;
      // Light 128 is neutral, since 128 * 65536 is 2^23. Brighter light can nearly double a
      // colour: 100 under light 255 becomes 199. The largest product, 255 * 255 * 65536, still
      // fits in 32 unsigned bits.
      uint32_t r = (uint32_t)dst[c] * l >> 23;
      dst[c] = (uint8_t)(r > 255 ? 255 : r);
    }
  }
}

// Draws a convex quad. c1 must be the topmost corner and c3 the lowest, with c2 on the left chain
// and c4 on the right. gx and gy hold the texel change per pixel to the right and per pixel down,
// and origin is the pixel position of texel corner (0, 0).
void ground_soft_decal(uint8_t* image, int32_t P, const uint8_t* texels, int32_t w, int32_t h, GroundPoint c1,
                       GroundPoint c2, GroundPoint c3, GroundPoint c4, GroundPoint origin, GroundPoint gx,
                       GroundPoint gy) {
  auto floor_row = [](float y) { return (double)floorf(y - 0.5f); };
  // A row counts when its centre is below c1.y and not below c3.y. From 2.5 to 5.5 that gives rows
  // 3 to 5, so quads sharing a horizontal edge do not both paint the row on it.
  double first = floor_row(c1.y) + 1, last = floor_row(c3.y);
  if (first < 0) first = 0;
  if (first >= P || last < 0) return;
  if (last > P - 1) last = P - 1;
  // A step shorter than one texel in either direction means the image is being enlarged, so
  // neighbouring texels are blended.
  const bool bilinear = gx.x * gx.x + gx.y * gx.y < 1.0f || gy.x * gy.x + gy.y * gy.y < 1.0f;
  GroundBlendSpan span = bilinear ? (mmx_enabled ? mmx_span_blend_bilinear : plain_span_blend_bilinear)
                                  : (mmx_enabled ? mmx_span_blend_nearest : plain_span_blend_nearest);
  const int32_t du = fix16(gx.x), dv = fix16(gx.y);
  auto edge_x = [](GroundPoint p, GroundPoint q, float y) {
    // A level edge has no slope to divide by.
    if (q.y == p.y) return p.x;
    return p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y);
  };
  for (int32_t r = (int32_t)first; r <= (int32_t)last; r++) {
    const float yc = (float)r + 0.5f;
    // Once the row centre has reached the side corner, the lower edge of that chain takes over
    // from the upper one.
    const float lx = c2.y - 0.5f <= (float)r ? edge_x(c2, c3, yc) : edge_x(c1, c2, yc);
    const float rx = c4.y - 0.5f <= (float)r ? edge_x(c4, c3, yc) : edge_x(c1, c4, yc);
    double a = floorf(lx - 0.5f) + 1.0, b = floorf(rx - 0.5f);
    // NaN would slip through the range tests below, so it is dropped before the conversion to
    // integer.
    if (!(a == a) || !(b == b)) continue;
    if (a < 0) a = 0;
    if (a >= P) continue;
    if (b > P - 1) b = P - 1;
    if (b < 0 || b < a) continue;
    const int32_t c = (int32_t)a;
    // Sampling starts at the centre of the first pixel left after clipping, so cutting off the
    // left side does not shift the picture.
    const double fu = ((c + 0.5) - origin.x) * gx.x + (yc - origin.y) * gy.x;
    const double fv = ((c + 0.5) - origin.x) * gx.y + (yc - origin.y) * gy.y;
    span(image + ((int64_t)r * P + c) * 3, (int32_t)b - c + 1, texels, w, h, fix16(fu), fix16(fv), du, dv);
  }
}

namespace {

// The mip level of one tile for one cell size, found once per tile and cell
// size in a region.
struct TileLevel {
  GroundTileLevel level;
  float cell_w, cell_h;  // pixels; the key beside the tile number
  bool valid;
};

void compose_tiles(Terrain* t, uint8_t* image, int32_t P, int32_t x, int32_t z, int32_t size) {
  const int32_t N = 1 << t->exponent;
  const float step = 2.0f / (float)size;
  static TileLevel levels[TILE_MAX];
  // The array is static and outlives the call, so choices from an earlier region are dropped
  // first.
  for (TileLevel& l : levels) l.valid = false;
  // Pixel columns of every cell column, the same in every cell row.
  enum { MAX_CELLS = 1024 };
  if (size > MAX_CELLS) return;
  GroundCellSpan cols[MAX_CELLS];
  for (int32_t k = 0; k < size; k++) {
    cols[k] = ground_cell_span(k, step, P);
    if (cols[k].first < 0) cols[k].first = 0;
    if (cols[k].last > P - 1) cols[k].last = P - 1;
  }
  for (int32_t i = 0; i < size; i++) {
    const int32_t cz = z + i;
    if (!t->tilemap || cz < 0 || cz >= N) continue;
    const GroundCellSpan rows = ground_cell_span(i, step, P);
    const float py0 = rows.p0, py1 = rows.p1;
    int32_t r0 = rows.first, r1 = rows.last;
    if (r0 < 0) r0 = 0;
    if (r0 >= P || r1 < 0) continue;
    if (r1 > P - 1) r1 = P - 1;
    for (int32_t k = 0; k < size; k++) {
      const int32_t cx = x + k;
      if (cx < 0 || cx >= N) continue;
      const int32_t tile = t->tilemap[(int64_t)cz * N + cx];
      // A cell without a usable picture keeps the black from the initial clear, as do cells
      // outside the map.
      if (!t->tile_pixels[tile] || t->tile_widths[tile] <= 0 || t->tile_heights[tile] <= 0) continue;
      const float px0 = cols[k].p0, px1 = cols[k].p1;
      const int32_t c0 = cols[k].first, c1 = cols[k].last;
      if (c0 >= P || c1 < 0) continue;
      TileLevel& l = levels[tile];
      if (!l.valid || l.cell_w != px1 - px0 || l.cell_h != py1 - py0) {
        l.cell_w = px1 - px0, l.cell_h = py1 - py0;
        l.level = ground_tile_level((const uint8_t*)t->tile_pixels[tile], t->tile_widths[tile], t->tile_heights[tile],
                                    l.cell_w, l.cell_h);
        l.valid = true;
      }
      const GroundTileLevel& g = l.level;
      // The start is measured from the unclipped cell edge px0, so a cell cut at the image border
      // still shows the right part of its tile.
      const int32_t ustart = ground_tile_u(ground_cell_offset(c0, px0), g), ustep = ground_tile_ustep(g);
      for (int32_t r = r0; r <= r1; r++) {
        const uint8_t* line = g.texels + (int64_t)ground_tile_row(ground_cell_offset(r, py0), g) * g.w * 4;
        uint8_t* out = image + ((int64_t)r * P + c0) * 3;
        int32_t u = ustart;
        for (int32_t c = c0; c <= c1; c++, out += 3, u += ustep) {
          const uint8_t* s = line + 4 * clampi(u >> 16, 0, g.w - 1);
          out[0] = s[0], out[1] = s[1], out[2] = s[2];
        }
      }
    }
  }
}

void compose_decals(Terrain* t, uint8_t* image, int32_t P, int32_t x, int32_t z, int32_t size) {
  if (!t->decals.data) return;
  const float wx0 = 2.0f * (float)x * t->spacing, wz0 = 2.0f * (float)z * t->spacing;
  const float wx1 = 2.0f * (float)(x + size) * t->spacing, wz1 = 2.0f * (float)(z + size) * t->spacing;
  const GrowArray* list = decal_index_query(t, wx0, wz0, wx1, wz1);
  if (list->count == 0) return;
  t->decals_drawn += list->count;
  const float k = 1.0f / (wx1 - wx0), fP = (float)P;
  for (int32_t j = 0; j < list->count; j++) {
    const int32_t index = ((const int32_t*)list->data)[j];
    if (index < 0 || index >= t->decals.count) continue;
    const Decal& d = ((const Decal*)t->decals.data)[index];
    const uint8_t* texels = (const uint8_t*)d.pixels;
    int32_t w = d.width, h = d.height;
    const float s = d.size, A = d.aspect, sa = d.sin_angle, ca = d.cos_angle;
    // A decal with no extent would divide by zero in the gradients below.
    if (!texels || w <= 0 || h <= 0 || !(s * A * k * fP != 0.0f)) continue;
    const GroundPoint M = {fP * (d.x - wx0) * k, fP * (d.z - wz0) * k};
    const GroundPoint U = {ca * A * s * k * fP * 0.5f, -sa * A * s * k * fP * 0.5f};
    const GroundPoint V = {sa * s * k * fP * 0.5f, ca * s * k * fP * 0.5f};
    GroundPoint gx = {ca * (float)w / (A * s * k * fP), sa * (float)h / (s * k * fP)};
    GroundPoint gy = {-sa * (float)w / (A * s * k * fP), ca * (float)h / (s * k * fP)};
    if (w >= 2 && h >= 2) {
      // Mip levels follow one another in d.pixels. Each step down halves the gradients until both
      // are shorter than two texels per pixel: 256 texels over 32 pixels start at 8 and end at 1,
      // three levels down and 32 texels wide.
      do {
        if (gx.x * gx.x + gx.y * gx.y < 4.0f && gy.x * gy.x + gy.y * gy.y < 4.0f) break;
        gx.x *= 0.5f, gx.y *= 0.5f, gy.x *= 0.5f, gy.y *= 0.5f;
        texels += (int64_t)w * h * 4;
        w /= 2, h /= 2;
      } while (w > 1 && h > 1);
    }
    const GroundPoint q1 = {M.x - U.x - V.x, M.y - U.y - V.y}, q2 = {M.x - U.x + V.x, M.y - U.y + V.y};
    const GroundPoint q4 = {M.x + U.x + V.x, M.y + U.y + V.y}, q3 = {M.x + U.x - V.x, M.y + U.y - V.y};
    // The corners go round in ring order, and start selects the topmost. Without rotation q1 and
    // q3 tie and start is 3, giving q3, q1, q2, q4: top right, top left, bottom left, bottom
    // right, as ground_soft_decal expects.
    const GroundPoint ring[4] = {q1, q2, q4, q3};
    int start;
    if (q1.y < q3.y)
      start = q1.y < q2.y ? 0 : 1;
    else
      start = q4.y <= q3.y ? 2 : 3;
    ground_soft_decal(image, P, texels, w, h, ring[start], ring[(start + 1) & 3], ring[(start + 2) & 3],
                      ring[(start + 3) & 3], q1, gx, gy);
  }
}

}  // namespace

void ground_compose_soft(Terrain* t, int32_t x, int32_t z, int32_t size) {
  const int32_t P = t->texture_size;
  uint8_t* image = t->scratch;
  if (!image || P <= 0 || size <= 0) return;
  memset(image, 0, (size_t)P * P * 3);
  if (mmx_enabled)
    mmx_compose_tiles(t, image, P, x, z, size);
  else
    compose_tiles(t, image, P, x, z, size);
  t->decals_drawn += size * size;
  compose_decals(t, image, P, x, z, size);
  if (!t->lightmap) return;
  // Two light samples span one cell, so this is the 16.16 sample step per pixel. 64 cells on 512
  // pixels give 16384, a quarter of a sample.
  const int32_t step = (int32_t)(((int64_t)size * 2 * 65536) / P);
  if (mmx_enabled) {
    mmx_modulate_rows(image, P * 3, P, P, t->lightmap, t->side, 2 * x * 65536, 2 * z * 65536, step, step);
    return;
  }
  for (int32_t r = 0; r < P; r++)
    plain_span_modulate_bilinear(image + (int64_t)r * P * 3, P, t->lightmap, t->side, 2 * x * 65536,
                                 2 * z * 65536 + r * step, step);
}

void ground_render_tile_soft(Terrain* t, int32_t texture, int32_t x, int32_t z, int32_t size) {
  ground_compose_soft(t, x, z, size);
  uint8_t* level = t->scratch;
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  // Rows are packed three bytes per pixel. A level two pixels wide has 6-byte rows, which the
  // default alignment of 4 would read as 8.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int32_t mip = 0, s = t->texture_size;; mip++) {
    glTexSubImage2D(GL_TEXTURE_2D, mip, 0, 0, s, s, GL_RGB, GL_UNSIGNED_BYTE, level);
    if (s <= 1 || !ground_mipmaps) break;
    const int32_t half = s / 2;
    // The scratch buffer must hold the whole chain when mipmaps are on: a 4 pixel texture takes 48
    // + 12 + 3 bytes.
    uint8_t* next = level + (int64_t)s * s * 3;
    for (int32_t r = 0; r < half; r++)
      for (int32_t c = 0; c < half; c++)
        for (int ch = 0; ch < 3; ch++) {
          const uint8_t* a = level + ((int64_t)(2 * r) * s + 2 * c) * 3 + ch;
          next[((int64_t)r * half + c) * 3 + ch] = (uint8_t)((a[0] + a[3] + a[s * 3] + a[s * 3 + 3]) >> 2);
        }
    level = next;
    s = half;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}
