// What the level-of-detail, lighting, ground-texture and mesh files share
// (and their tests): quadtree indexing, ring windows, the span routines, the
// model detail the world pass follows.
#pragma once

#include <cstdint>

#include "view/view.h"

// Index of the first node of quadtree level d: (4^d - 1) / 3.
inline int64_t lod_level_offset(int32_t d) { return ((int64_t(1) << (2 * d)) - 1) / 3; }
// Nodes of a terrain of exponent n: levels 0 to n.
inline int64_t lod_node_count(int32_t n) { return lod_level_offset(n + 1); }
inline int lod_bit(const uint8_t* bits, int64_t k) { return bits[k >> 3] >> (k & 7) & 1; }
inline void lod_set_bit(uint8_t* bits, int64_t k) { bits[k >> 3] = (uint8_t)(bits[k >> 3] | 1 << (k & 7)); }

// Exponents the quadtree code handles: the forced refinement and the base
// ground tiles need 6, the per-level tables hold 16 levels. The terrain
// loader refuses others; these calls do nothing for them.
enum { LOD_EXPONENT_MIN = 6, LOD_EXPONENT_MAX = 15 };
inline bool lod_exponent_ok(const Terrain* t) {
  return t->exponent >= LOD_EXPONENT_MIN && t->exponent <= LOD_EXPONENT_MAX;
}

// Slots of the 4 x 4 detail-ring window per level, and the resume fields of
// Terrain.lod_resume.
enum { RING_LEVELS = 6, RING_SLOTS = 4, CAMERA_CELL_NONE = -1000000 };
enum { LOD_LEVEL, LOD_COLUMN, LOD_ROW, LOD_SECOND, LOD_SCAN_ROW, LOD_MAXIMUM, LOD_BUDGET };

// Height-grid cell under a world coordinate: floor(position / spacing); a
// position far off the terrain still gives an integer, the windows clamp it.
inline int32_t terrain_camera_cell(float position, float spacing) {
  float c = __builtin_floorf(position * (1.0f / spacing));
  if (!(c > -268435456.0f)) return -268435456;
  if (c > 268435456.0f) return 268435456;
  return (int32_t)c;
}

// Finest and coarsest ring levels in use. A level is used only when its
// window of four slots fits inside the tile map (2^(n-L) >= 4), so a small
// terrain never places a slot outside the map; empty when first > last.
int32_t ground_ring_first(const Terrain* terrain);
int32_t ground_ring_last(const Terrain* terrain);
// Window origin (in slots) of ring level L along one axis for camera sample
// cell c, clamped into the tile map; CAMERA_CELL_NONE gives CAMERA_CELL_NONE.
int32_t ground_ring_origin(const Terrain* terrain, int32_t level, int32_t cell);
// Stamps the base tiles and ring slots over the sample region (inclusive)
// with the current frame counter where they are up to date.
void ground_stamp_region(Terrain* terrain, int32_t x0, int32_t z0, int32_t x1, int32_t z1);

// Visits the fans terrain_draw would draw, in drawing order, after marking
// the tree: centre first, then the ring vertices, as (x, y, z) feet.
typedef void (*TerrainFanSink)(void* user, const float* xyz, int32_t count, int32_t texture_level);
void terrain_walk_fans(Terrain* terrain, TerrainFanSink sink, void* user);

// Span routines of the software ground method. dst is RGB, texels RGBA of
// w x h; u, v, du, dv are 16.16 texel positions and steps.
typedef void (*GroundBlendSpan)(uint8_t* dst, int32_t count, const uint8_t* texels, int32_t w, int32_t h, int32_t u,
                                int32_t v, int32_t du, int32_t dv);
typedef void (*GroundModulateSpan)(uint8_t* dst, int32_t count, const uint8_t* light, int32_t side, int32_t u,
                                   int32_t v, int32_t du);
void plain_span_blend_nearest(uint8_t* dst, int32_t count, const uint8_t* texels, int32_t w, int32_t h, int32_t u,
                              int32_t v, int32_t du, int32_t dv);
void plain_span_blend_bilinear(uint8_t* dst, int32_t count, const uint8_t* texels, int32_t w, int32_t h, int32_t u,
                               int32_t v, int32_t du, int32_t dv);
void plain_span_modulate_bilinear(uint8_t* dst, int32_t count, const uint8_t* light, int32_t side, int32_t u, int32_t v,
                                  int32_t du);
// The vector forms: the same pixels as the plain forms for every input.
// The tile colours of a row of texels (RGBA) copied to RGB pixels, four at a time.
void mmx_span_copy_nearest(uint8_t* dst, int32_t count, const uint8_t* line, int32_t w, int32_t u, int32_t du);
void mmx_span_blend_nearest(uint8_t* dst, int32_t count, const uint8_t* texels, int32_t w, int32_t h, int32_t u,
                            int32_t v, int32_t du, int32_t dv);
void mmx_span_blend_bilinear(uint8_t* dst, int32_t count, const uint8_t* texels, int32_t w, int32_t h, int32_t u,
                             int32_t v, int32_t du, int32_t dv);
void mmx_span_modulate_bilinear(uint8_t* dst, int32_t count, const uint8_t* light, int32_t side, int32_t u, int32_t v,
                                int32_t du);
// Rows of count pixels stride bytes apart, row r modulated as by the span
// routine at v + r * dv: the light rows are resampled once for all of them.
void mmx_modulate_rows(uint8_t* dst, int32_t stride, int32_t rows, int32_t count, const uint8_t* light, int32_t side,
                       int32_t u, int32_t v, int32_t dv, int32_t du);

// Cell placement and tile sampling of the tile pass, shared by both forms so
// that they agree to the bit.
struct GroundCellSpan {
  float p0, p1;           // pixel edges, as the GL pass places its quad
  int32_t first, last;    // pixel centres inside, not yet clipped to the image
};
inline GroundCellSpan ground_cell_span(int32_t k, float step, int32_t P) {
  GroundCellSpan s;
  s.p0 = ((-1.0f + (float)k * step) + 1.0f) * (float)P * 0.5f;
  s.p1 = ((-1.0f + (float)(k + 1) * step) + 1.0f) * (float)P * 0.5f;
  s.first = (int32_t)__builtin_floorf(s.p0 - 0.5f) + 1, s.last = (int32_t)__builtin_floorf(s.p1 - 0.5f);
  return s;
}
// The mip level and texel steps of a tile image for a cell of the given
// pixel size: halved while both sizes and both steps exceed one.
struct GroundTileLevel {
  const uint8_t* texels;
  int32_t w, h;
  float du, dv;
};
inline GroundTileLevel ground_tile_level(const uint8_t* texels, int32_t w, int32_t h, float cell_w, float cell_h) {
  GroundTileLevel l = {texels, w, h, (float)w * (0.9375f - 0.0625f) / cell_w, (float)h * (0.9375f - 0.0625f) / cell_h};
  while (l.w > 1 && l.h > 1 && l.du > 1 && l.dv > 1) {
    l.texels += (int64_t)l.w * l.h * 4;
    l.w /= 2, l.h /= 2, l.du *= 0.5f, l.dv *= 0.5f;
  }
  return l;
}
// Pixel centre p from the cell edge p0, in pixels.
inline float ground_cell_offset(int32_t p, float p0) { return ((float)p + 0.5f) - p0; }
// 16.16 texel column of the first pixel and the step per pixel.
inline int32_t ground_tile_u(float offset, const GroundTileLevel& l) {
  return (int32_t)((offset * l.du + 0.0625f * (float)l.w) * 65536.0f);
}
inline int32_t ground_tile_ustep(const GroundTileLevel& l) { return (int32_t)(l.du * 65536.0f); }
// Texel row of a pixel row, clamped into the image.
inline int32_t ground_tile_row(float offset, const GroundTileLevel& l) {
  const int32_t row = (int32_t)(offset * l.dv + 0.0625f * (float)l.h);
  return row < 0 ? 0 : row > l.h - 1 ? l.h - 1 : row;
}
// The tile cells of the region (x, z, size) into the P x P RGB image, which
// is black where no cell is drawn: the plain pass's pixels, cells of the
// same tile and shape composed once.
void mmx_compose_tiles(Terrain* terrain, uint8_t* image, int32_t P, int32_t x, int32_t z, int32_t size);

struct GroundPoint {
  float x, y;
};
// Draws one decal into the P x P RGB image (corners in cyclic order, corner 1
// topmost; origin where the texel is (0, 0); gradients in texels per pixel).
void ground_soft_decal(uint8_t* image, int32_t P, const uint8_t* texels, int32_t w, int32_t h, GroundPoint c1,
                       GroundPoint c2, GroundPoint c3, GroundPoint c4, GroundPoint origin, GroundPoint grad_x,
                       GroundPoint grad_y);
// Composes the region into terrain->scratch (P x P RGB, no upload).
void ground_compose_soft(Terrain* terrain, int32_t x, int32_t z, int32_t size);

// Works the model level-of-detail settings out again when view_model_detail
// has changed since view_set_model_detail last ran (once per world pass).
void view_follow_model_detail(void);
