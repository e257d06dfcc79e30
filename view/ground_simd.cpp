// The fast forms of the software ground method, on SSE2. They give the plain
// forms' pixels exactly: the same integer sums, formed with pmaddwd (exact
// 16 x 16 -> 32 products added in pairs) or with 16-bit products split into
// high and low halves, and the division by 255 as an exact multiply. The
// tile pass composes each cell shape of a tile once and copies it.
#include <cpuid.h>
#include <emmintrin.h>

#include <climits>
#include <cstring>

#include "view/ground_local.h"

void mmx_detect(void) {
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 26)) && (d & (1u << 23))) mmx_enabled = 1;
}

namespace {

inline int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Bytes are gathered in a register: a small copy through memory followed by
// a wider read stalls on store forwarding.
inline uint32_t load3(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }
inline void store3(uint8_t* p, uint64_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16); }
inline uint32_t load4(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// x / 255 in 16-bit lanes, exact for every x below 65536: (x * 0x8081) >> 23.
inline __m128i div255(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16((short)0x8081)), 7); }

// Two pixels: texels t (RGBA, 16-bit lanes 0-3 and 4-7) over the destination
// pixels d (RGB in the same lanes), (d (255 - a) + t a) / 255 per channel
// as the plain blend, which is d for a = 0 and t for a = 255. Both sums of
// products stay below 65536.
inline __m128i blend2(__m128i t, __m128i d) {
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xff), 0xff);
  const __m128i na = _mm_sub_epi16(_mm_set1_epi16(255), a);
  return div255(_mm_add_epi16(_mm_mullo_epi16(d, na), _mm_mullo_epi16(t, a)));
}

// Destination pixels p and p + 3 in 16-bit lanes 0-2 and 4-6; one pixel when
// two is false.
inline __m128i load_dst(const uint8_t* p, bool two) {
  const uint64_t d = (uint64_t)load3(p) | (two ? (uint64_t)load3(p + 3) << 32 : 0);
  return _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)d), _mm_setzero_si128());
}
inline void store_dst(uint8_t* p, __m128i px16, bool two) {
  const uint64_t out = (uint64_t)_mm_cvtsi128_si64(_mm_packus_epi16(px16, px16));
  store3(p, out);
  if (two) store3(p + 3, out >> 32);
}

inline const uint8_t* nearest_texel(const uint8_t* texels, int32_t w, int32_t h, int32_t u, int32_t v) {
  return texels + 4 * ((int64_t)clampi(v >> 16, 0, h - 1) * w + clampi(u >> 16, 0, w - 1));
}

}  // namespace

void mmx_span_copy_nearest(uint8_t* dst, int32_t count, const uint8_t* line, int32_t w, int32_t u, int32_t du) {
  int32_t i = 0;
  // Four texels' colours packed into 12 bytes in registers, stored at once.
  for (; i + 4 <= count; i += 4, dst += 12) {
    uint32_t t[4];
    for (int k = 0; k < 4; k++, u += du) t[k] = load4(line + 4 * clampi(u >> 16, 0, w - 1));
    const uint64_t lo = (uint64_t)(t[0] & 0xffffff) | (uint64_t)(t[1] & 0xffffff) << 24 | (uint64_t)t[2] << 48;
    const uint32_t hi = (t[2] >> 16 & 0xff) | (t[3] & 0xffffff) << 8;
    memcpy(dst, &lo, 8);
    memcpy(dst + 8, &hi, 4);
  }
  for (; i < count; i++, dst += 3, u += du) {
    const uint8_t* s = line + 4 * clampi(u >> 16, 0, w - 1);
    dst[0] = s[0], dst[1] = s[1], dst[2] = s[2];
  }
}

void mmx_span_blend_nearest(uint8_t* dst, int32_t count, const uint8_t* texels, int32_t w, int32_t h, int32_t u,
                            int32_t v, int32_t du, int32_t dv) {
  for (int32_t i = 0; i < count; i += 2, dst += 6) {
    const bool two = i + 1 < count;
    const uint32_t a = load4(nearest_texel(texels, w, h, u, v));
    u += du, v += dv;
    const uint32_t b = two ? load4(nearest_texel(texels, w, h, u, v)) : 0;
    u += du, v += dv;
    const __m128i t = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)((uint64_t)a | (uint64_t)b << 32)),
                                        _mm_setzero_si128());
    store_dst(dst, blend2(t, load_dst(dst, two)), two);
  }
}

namespace {

// The plain bilinear sample in four 32-bit lanes (red, green, blue, alpha):
// h = (256 - fu) p0 + fu p1 per texel row with the texels less 128, so that
// pmaddwd takes them and h - 32768 comes out; then the rows weighted by
// (256 - fv) and fv, which takes back 32768 * 256.
struct BilinearSampler {
  const uint8_t* texels;
  int32_t w, h, ulimit, vlimit;

  __m128i sample(int32_t u, int32_t v) const {
    const int32_t uu = clampi((u - 32768) >> 8, 0, ulimit), vv = clampi((v - 32768) >> 8, 0, vlimit);
    const int32_t fu = uu & 255, fv = vv & 255;
    const int32_t x0 = uu >> 8, z0 = vv >> 8;
    const int32_t x1 = x0 + 1 < w ? x0 + 1 : x0, z1 = z0 + 1 < h ? z0 + 1 : z0;
    const uint8_t* row0 = texels + 4 * (int64_t)z0 * w;
    const uint8_t* row1 = texels + 4 * (int64_t)z1 * w;
    const __m128i bias = _mm_set1_epi16(128), zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)load4(row0 + 4 * x0)),
                                          _mm_cvtsi32_si128((int)load4(row0 + 4 * x1)));
    const __m128i bottom = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)load4(row1 + 4 * x0)),
                                             _mm_cvtsi32_si128((int)load4(row1 + 4 * x1)));
    const __m128i wx = _mm_set1_epi32((int)((uint32_t)fu << 16 | (uint32_t)(256 - fu)));
    const __m128i h0 = _mm_madd_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(top, zero), bias), wx);
    const __m128i h1 = _mm_madd_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(bottom, zero), bias), wx);
    const __m128i pairs = _mm_or_si128(_mm_and_si128(h0, _mm_set1_epi32(0xffff)), _mm_slli_epi32(h1, 16));
    const __m128i wy = _mm_set1_epi32((int)((uint32_t)fv << 16 | (uint32_t)(256 - fv)));
    return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, wy), _mm_set1_epi32(1 << 23)), 16);
  }
};

}  // namespace

void mmx_span_blend_bilinear(uint8_t* dst, int32_t count, const uint8_t* texels, int32_t w, int32_t h, int32_t u,
                             int32_t v, int32_t du, int32_t dv) {
  const BilinearSampler s = {texels, w, h, w > 1 ? 256 * w - 257 : 0, h > 1 ? 256 * h - 257 : 0};
  for (int32_t i = 0; i < count; i += 2, dst += 6) {
    const bool two = i + 1 < count;
    const __m128i a = s.sample(u, v);
    u += du, v += dv;
    const __m128i b = two ? s.sample(u, v) : _mm_setzero_si128();
    u += du, v += dv;
    store_dst(dst, blend2(_mm_packs_epi32(a, b), load_dst(dst, two)), two);
  }
}

namespace {

// Light-map modulation. The plain sum per channel,
//   l = (256 - fz)((256 - fx) L00 + fx L01) + fz((256 - fx) L10 + fx L11),
// is formed from the two light rows resampled at the pixels' columns (H0,
// H1, below 65536), which rows of the same light row share; the result is
// (d l) >> 23 with l split into 16-bit halves.
enum { MOD_CHUNK = 512 };

struct LightColumns {
  int32_t n;
  int32_t offset[MOD_CHUNK];  // bytes from the row start to the left sample
  uint32_t weight[MOD_CHUNK];  // (256 - fx) | fx << 16
};

struct LightRow {
  int32_t z;
  alignas(16) uint16_t h[3 * MOD_CHUNK + 8];
};

// Per channel (256 - fx) L[x0] + fx L[x0 + 1] of one light row; readable
// bytes from the row start bound the reads, which may run into the next row.
void resample_row(uint16_t* out, const uint8_t* row, int64_t readable, const LightColumns& c) {
  auto sample = [&](int32_t i) {
    uint64_t b = 0;
    if (c.offset[i] + 8 <= readable)
      memcpy(&b, row + c.offset[i], 8);
    else
      memcpy(&b, row + c.offset[i], 6);
    __m128i x = _mm_cvtsi64_si128((long long)b);
    x = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 3));  // left and right sample of each channel side by side
    x = _mm_unpacklo_epi8(x, _mm_setzero_si128());
    return _mm_add_epi32(_mm_madd_epi16(x, _mm_set1_epi32((int)c.weight[i])), _mm_set1_epi32(-32768));
  };
  const __m128i flip = _mm_set1_epi16((short)0x8000);
  int32_t i = 0;
  for (; i + 1 < c.n; i += 2) {
    const __m128i p = _mm_xor_si128(_mm_packs_epi32(sample(i), sample(i + 1)), flip);
    _mm_storel_epi64((__m128i*)(out + 3 * i), p);  // the fourth lane is overwritten next
    _mm_storel_epi64((__m128i*)(out + 3 * i + 3), _mm_srli_si128(p, 8));
  }
  if (i < c.n) {
    const __m128i s = sample(i);
    _mm_storel_epi64((__m128i*)(out + 3 * i), _mm_xor_si128(_mm_packs_epi32(s, s), flip));
  }
}

// One row of bytes multiplied by the light l = (256 - fz) H0 + fz H1.
void modulate_bytes(uint8_t* dst, int32_t bytes, const uint16_t* h0, const uint16_t* h1, int32_t fz) {
  const __m128i zero = _mm_setzero_si128();
  int32_t k = 0;
  if (fz == 0) {
    // l = 256 H0: (d H0) >> 15 from the halves of d H0.
    for (; k + 16 <= bytes; k += 16) {
      const __m128i px = _mm_loadu_si128((const __m128i*)(dst + k));
      __m128i r[2];
      for (int j = 0; j < 2; j++) {
        const __m128i d = j ? _mm_unpackhi_epi8(px, zero) : _mm_unpacklo_epi8(px, zero);
        const __m128i a = _mm_loadu_si128((const __m128i*)(h0 + k + 8 * j));
        r[j] = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(d, a), 1), _mm_srli_epi16(_mm_mullo_epi16(d, a), 15));
      }
      _mm_storeu_si128((__m128i*)(dst + k), _mm_packus_epi16(r[0], r[1]));
    }
    for (; k < bytes; k++) {
      const uint32_t r = (uint32_t)dst[k] * h0[k] >> 15;
      dst[k] = (uint8_t)(r > 255 ? 255 : r);
    }
    return;
  }
  const __m128i wa = _mm_set1_epi16((short)(256 - fz)), wb = _mm_set1_epi16((short)fz);
  const __m128i sign = _mm_set1_epi16((short)0x8000);
  for (; k + 16 <= bytes; k += 16) {
    const __m128i px = _mm_loadu_si128((const __m128i*)(dst + k));
    __m128i r[2];
    for (int j = 0; j < 2; j++) {
      const __m128i d = j ? _mm_unpackhi_epi8(px, zero) : _mm_unpacklo_epi8(px, zero);
      const __m128i a = _mm_loadu_si128((const __m128i*)(h0 + k + 8 * j));
      const __m128i b = _mm_loadu_si128((const __m128i*)(h1 + k + 8 * j));
      const __m128i xl = _mm_mullo_epi16(a, wa), yl = _mm_mullo_epi16(b, wb);
      const __m128i lo = _mm_add_epi16(xl, yl);
      // -1 where the low halves carried (unsigned lo < xl).
      const __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(lo, sign), _mm_xor_si128(xl, sign));
      const __m128i hi = _mm_sub_epi16(_mm_add_epi16(_mm_mulhi_epu16(a, wa), _mm_mulhi_epu16(b, wb)), carry);
      // (d l) >> 23 = (d hi + ((d lo) >> 16)) >> 7, d hi below 65281.
      r[j] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, hi), _mm_mulhi_epu16(d, lo)), 7);
    }
    _mm_storeu_si128((__m128i*)(dst + k), _mm_packus_epi16(r[0], r[1]));
  }
  for (; k < bytes; k++) {
    const uint32_t l = (uint32_t)(256 - fz) * h0[k] + (uint32_t)fz * h1[k];
    const uint32_t r = (uint32_t)dst[k] * l >> 23;
    dst[k] = (uint8_t)(r > 255 ? 255 : r);
  }
}

}  // namespace

void mmx_modulate_rows(uint8_t* dst, int32_t stride, int32_t rows, int32_t count, const uint8_t* light, int32_t side,
                       int32_t u, int32_t v, int32_t dv, int32_t du) {
  if (rows <= 0 || count <= 0) return;
  const int64_t u_end = (int64_t)u + (int64_t)(count - 1) * du, v_end = (int64_t)v + (int64_t)(rows - 1) * dv;
  if (side < 2 || u < 0 || du < 0 || v < 0 || dv < 0 || u_end > INT_MAX || v_end > INT_MAX) {
    // Outside what the light map covers: the plain routine as it is.
    for (int32_t r = 0; r < rows; r++)
      plain_span_modulate_bilinear(dst + (int64_t)r * stride, count, light, side, u, v + r * dv, du);
    return;
  }
  const int32_t limit = 256 * side - 257;
  const int64_t light_bytes = (int64_t)side * side * 3;
  static LightColumns columns;
  static LightRow cache[2];
  for (int32_t first = 0; first < count; first += MOD_CHUNK) {
    columns.n = count - first < MOD_CHUNK ? count - first : MOD_CHUNK;
    for (int32_t i = 0; i < columns.n; i++) {
      const int32_t ui = u + (first + i) * du, uu = (ui >> 8) < limit ? ui >> 8 : limit;
      columns.offset[i] = 3 * (uu >> 8);
      columns.weight[i] = (uint32_t)(256 - (uu & 255)) | (uint32_t)(uu & 255) << 16;
    }
    cache[0].z = cache[1].z = -1;
    int32_t recent = 0;
    auto light_row = [&](int32_t z) -> const uint16_t* {
      for (int j = 0; j < 2; j++)
        if (cache[j].z == z) {
          recent = j;
          return cache[j].h;
        }
      LightRow& e = cache[recent ^ 1];
      const int64_t at = (int64_t)z * side * 3;
      resample_row(e.h, light + at, light_bytes - at, columns);
      e.z = z;
      recent ^= 1;
      return e.h;
    };
    for (int32_t r = 0; r < rows; r++) {
      const int32_t vr = v + r * dv, vv = (vr >> 8) < limit ? vr >> 8 : limit;
      const int32_t fz = vv & 255, z0 = vv >> 8;
      const uint16_t* h0 = light_row(z0);
      const uint16_t* h1 = fz ? light_row(z0 + 1) : h0;
      modulate_bytes(dst + (int64_t)r * stride + 3 * first, 3 * columns.n, h0, h1, fz);
    }
  }
}

void mmx_span_modulate_bilinear(uint8_t* dst, int32_t count, const uint8_t* light, int32_t side, int32_t u, int32_t v,
                                int32_t du) {
  mmx_modulate_rows(dst, 0, 1, count, light, side, u, v, 0, du);
}

namespace {

// Cells of one column (or row) shape give the same pixels for the same
// tile: the shape is the cell's size, the offsets of its pixel centres from
// its edge and their count. Shapes compare bit for bit.
enum { MAX_CELLS = 1024, MAX_SHAPES = 4, MAX_SHAPE_ROWS = 64, BLOCK_PIXELS = 64 };

struct ColumnShape {
  float size, offset;
  int32_t n;
};
struct RowShape {
  float size;
  int32_t m;
  float offsets[MAX_SHAPE_ROWS];
};

bool same_bits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

struct TileBlocks {
  uint32_t generation;
  uint32_t stamp[MAX_SHAPES][MAX_SHAPES][TILE_MAX];
  int32_t at[MAX_SHAPES][MAX_SHAPES][TILE_MAX];
  uint8_t pixels[MAX_SHAPES * MAX_SHAPES * TILE_MAX * BLOCK_PIXELS * 3];
  int32_t used;
};
TileBlocks blocks;

// The mip level per tile for one cell size, as the plain pass finds it.
struct LevelCache {
  GroundTileLevel level[TILE_MAX];
  float size_w[TILE_MAX], size_h[TILE_MAX];
  bool valid[TILE_MAX];
};
LevelCache level_cache;

const GroundTileLevel& tile_level(const Terrain* t, int32_t tile, float cell_w, float cell_h) {
  LevelCache& c = level_cache;
  if (!c.valid[tile] || c.size_w[tile] != cell_w || c.size_h[tile] != cell_h) {
    c.level[tile] = ground_tile_level((const uint8_t*)t->tile_pixels[tile], t->tile_widths[tile],
                                      t->tile_heights[tile], cell_w, cell_h);
    c.size_w[tile] = cell_w, c.size_h[tile] = cell_h, c.valid[tile] = true;
  }
  return c.level[tile];
}

// One cell's pixels: n columns from the first column offset, m rows at the
// given offsets (or of the pixel rows from r0 below the edge p0), into out
// with stride bytes per row.
void draw_cell(uint8_t* out, int64_t stride, const GroundTileLevel& g, float col_offset, int32_t n,
               const float* row_offsets, int32_t m, int32_t r0, float p0) {
  const int32_t ustart = ground_tile_u(col_offset, g), ustep = ground_tile_ustep(g);
  for (int32_t j = 0; j < m; j++, out += stride) {
    const float offset = row_offsets ? row_offsets[j] : ground_cell_offset(r0 + j, p0);
    mmx_span_copy_nearest(out, n, g.texels + (int64_t)ground_tile_row(offset, g) * g.w * 4, g.w, ustart, ustep);
  }
}

// Copies a block row of up to a few dozen bytes without a call.
inline void copy_small(uint8_t* out, const uint8_t* src, int32_t bytes) {
  if (bytes == 3) {
    out[0] = src[0], out[1] = src[1], out[2] = src[2];
  } else if (bytes <= 8) {
    memcpy(out, src, 4);  // the two copies overlap
    memcpy(out + bytes - 4, src + bytes - 4, 4);
  } else if (bytes <= 16) {
    memcpy(out, src, 8);
    memcpy(out + bytes - 8, src + bytes - 8, 8);
  } else {
    memcpy(out, src, (size_t)bytes);
  }
}

// A row of one-pixel cells side by side, all of one shape: each tile's
// colour found once (bit 24 set until it is), a cell of a tile without an
// image written black as the image already is. Every cell but the last is
// stored as 4 bytes, the fourth overwritten by the next cell.
void draw_pixel_row(const Terrain* t, uint8_t* out, const uint8_t* map, int32_t cells, uint32_t* colours,
                    float cell_w, float cell_h, float col_offset, const float* row_offset) {
  auto colour = [&](int32_t tile) {
    uint32_t c = colours[tile];
    if (c >> 24) {
      uint8_t px[3] = {0, 0, 0};
      if (t->tile_pixels[tile] && t->tile_widths[tile] > 0 && t->tile_heights[tile] > 0)
        draw_cell(px, 3, tile_level(t, tile, cell_w, cell_h), col_offset, 1, row_offset, 1, 0, 0.0f);
      c = colours[tile] = load3(px);
    }
    return c;
  };
  for (int32_t k = 0; k + 1 < cells; k++, out += 3) {
    const uint32_t c = colour(map[k]);
    memcpy(out, &c, 4);
  }
  if (cells > 0) store3(out, colour(map[cells - 1]));
}

}  // namespace

void mmx_compose_tiles(Terrain* t, uint8_t* image, int32_t P, int32_t x, int32_t z, int32_t size) {
  const int32_t N = 1 << t->exponent;
  const float step = 2.0f / (float)size;
  if (size > MAX_CELLS || !t->tilemap) return;
  for (bool& v : level_cache.valid) v = false;
  if (++blocks.generation == 0) {
    memset(blocks.stamp, 0, sizeof blocks.stamp);
    blocks.generation = 1;
  }
  blocks.used = 0;
  // Column shapes; -1 draws nothing, MAX_SHAPES has no shape of its own.
  static GroundCellSpan cols[MAX_CELLS];
  static int8_t col_shape[MAX_CELLS];
  ColumnShape shapes[MAX_SHAPES];
  int32_t shape_count = 0;
  for (int32_t k = 0; k < size; k++) {
    GroundCellSpan& c = cols[k];
    c = ground_cell_span(k, step, P);
    if (c.first < 0) c.first = 0;
    if (c.last > P - 1) c.last = P - 1;
    col_shape[k] = -1;
    if (c.first >= P || c.last < 0 || c.last < c.first) continue;
    const ColumnShape s = {c.p1 - c.p0, ground_cell_offset(c.first, c.p0), c.last - c.first + 1};
    int32_t j = 0;
    while (j < shape_count && !(same_bits(shapes[j].size, s.size) && same_bits(shapes[j].offset, s.offset) &&
                                shapes[j].n == s.n))
      j++;
    if (j == shape_count && shape_count < MAX_SHAPES) shapes[shape_count++] = s;
    col_shape[k] = (int8_t)j;
  }
  // Cells one pixel wide side by side over the map's columns, all of the
  // first shape: whole rows drawn from a colour per tile.
  const int32_t k0 = x < 0 ? -x : 0, k1 = N - x < size ? N - x : size;
  bool pixel_cells = k0 < k1 && shape_count >= 1 && shapes[0].n == 1;
  for (int32_t k = k0; pixel_cells && k < k1; k++)
    pixel_cells = col_shape[k] == 0 && (k == k0 || cols[k].first == cols[k - 1].first + 1);
  static uint32_t pixel_colours[MAX_SHAPES][TILE_MAX];
  bool pixel_colours_ready[MAX_SHAPES] = {};
  static RowShape row_shapes[MAX_SHAPES];
  int32_t row_shape_count = 0;
  for (int32_t i = 0; i < size; i++) {
    const int32_t cz = z + i;
    if (cz < 0 || cz >= N) continue;
    const GroundCellSpan rs = ground_cell_span(i, step, P);
    int32_t r0 = rs.first, r1 = rs.last;
    if (r0 < 0) r0 = 0;
    if (r0 >= P || r1 < 0) continue;
    if (r1 > P - 1) r1 = P - 1;
    const int32_t m = r1 - r0 + 1;
    if (m <= 0) continue;
    const float cell_h = rs.p1 - rs.p0;
    // The row shape, when the rows fit one.
    const float* row_offsets = nullptr;
    int32_t rshape = MAX_SHAPES;
    if (m <= MAX_SHAPE_ROWS) {
      RowShape s;
      s.size = cell_h, s.m = m;
      for (int32_t j = 0; j < m; j++) s.offsets[j] = ground_cell_offset(r0 + j, rs.p0);
      int32_t j = 0;
      for (; j < row_shape_count; j++) {
        const RowShape& o = row_shapes[j];
        if (o.m == m && same_bits(o.size, s.size) && memcmp(o.offsets, s.offsets, sizeof(float) * m) == 0) break;
      }
      if (j == row_shape_count && row_shape_count < MAX_SHAPES) row_shapes[row_shape_count++] = s;
      if (j < row_shape_count) {
        rshape = j;
        row_offsets = row_shapes[j].offsets;
      }
    }
    const uint8_t* map_row = t->tilemap + (int64_t)cz * N;
    uint8_t* out_row = image + (int64_t)r0 * P * 3;
    const int64_t stride = (int64_t)P * 3;
    if (pixel_cells && m == 1 && rshape < MAX_SHAPES) {
      uint32_t* colours = pixel_colours[rshape];
      if (!pixel_colours_ready[rshape]) {
        for (int32_t j = 0; j < TILE_MAX; j++) colours[j] = 1u << 24;
        pixel_colours_ready[rshape] = true;
      }
      draw_pixel_row(t, out_row + (int64_t)cols[k0].first * 3, map_row + x + k0, k1 - k0, colours,
                     cols[k0].p1 - cols[k0].p0, cell_h, shapes[0].offset, row_offsets);
      continue;
    }
    for (int32_t k = 0; k < size; k++) {
      const int32_t cshape = col_shape[k];
      const int32_t cx = x + k;
      if (cshape < 0 || cx < 0 || cx >= N) continue;
      const int32_t tile = map_row[cx];
      if (!t->tile_pixels[tile] || t->tile_widths[tile] <= 0 || t->tile_heights[tile] <= 0) continue;
      const GroundCellSpan& c = cols[k];
      const int32_t n = c.last - c.first + 1;
      uint8_t* out = out_row + (int64_t)c.first * 3;
      if (cshape < MAX_SHAPES && rshape < MAX_SHAPES && n * m <= BLOCK_PIXELS) {
        int32_t& at = blocks.at[cshape][rshape][tile];
        uint32_t& stamp = blocks.stamp[cshape][rshape][tile];
        if (stamp != blocks.generation) {
          at = blocks.used;
          blocks.used += n * m * 3;
          draw_cell(blocks.pixels + at, n * 3, tile_level(t, tile, c.p1 - c.p0, cell_h), shapes[cshape].offset, n,
                    row_offsets, m, r0, rs.p0);
          stamp = blocks.generation;
        }
        const uint8_t* src = blocks.pixels + at;
        for (int32_t j = 0; j < m; j++, out += stride, src += n * 3) copy_small(out, src, n * 3);
        continue;
      }
      draw_cell(out, stride, tile_level(t, tile, c.p1 - c.p0, cell_h), ground_cell_offset(c.first, c.p0), n,
                row_offsets, m, r0, rs.p0);
    }
  }
}
