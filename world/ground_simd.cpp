// The fast span routines of the software ground method, on SSE2: 16-bit
// fixed-point weights and products (the high half of 16 x 16 multiplies),
// one pixel's channels per four 16-bit lanes. The light sum is kept as
// light * 256 so that 128 stays neutral, as in the plain form.
#include <cpuid.h>
#include <emmintrin.h>

#include <cstring>
#include <utility>

#include "world/ground_local.h"

void mmx_detect(void) {
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 26)) && (d & (1u << 23))) mmx_enabled = 1;
}

namespace {

inline int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Four bytes of a texel (or three of a light sample and one more) into
// four 16-bit lanes, each byte b as b * 257.
// Bytes are gathered in a register: a small copy through memory followed by
// a wider read stalls on store forwarding.
inline uint32_t load3(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }

inline __m128i load_px(const uint8_t* p, int bytes) {
  uint32_t v;
  if (bytes == 4)
    memcpy(&v, p, 4);
  else
    v = load3(p);
  __m128i x = _mm_cvtsi32_si128((int)v);
  return _mm_unpacklo_epi8(x, x);
}

// Three light bytes as b * 256 in four lanes (the fourth 0).
inline __m128i load_light(const uint8_t* p) {
  const uint32_t v = load3(p);
  return _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_cvtsi32_si128((int)v));
}

// Three destination bytes as 2 d in four lanes.
inline __m128i load_twice(const uint8_t* p) {
  const uint32_t v = load3(p);
  __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)v), _mm_setzero_si128());
  return _mm_add_epi16(x, x);
}

inline void store_rgb(uint8_t* dst, __m128i px16) {
  const uint32_t v = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(px16, px16));
  dst[0] = (uint8_t)v, dst[1] = (uint8_t)(v >> 8), dst[2] = (uint8_t)(v >> 16);
}

// t * a + d * (255 - a) with 16-bit products, as the lanes hold t, d * 257.
inline __m128i blend16(__m128i t257, __m128i d257, int32_t a) {
  const __m128i a257 = _mm_set1_epi16((short)(a * 257));
  const __m128i na257 = _mm_set1_epi16((short)((255 - a) * 257));
  __m128i s = _mm_adds_epu16(_mm_mulhi_epu16(t257, a257), _mm_mulhi_epu16(d257, na257));
  return _mm_srli_epi16(s, 8);
}

}  // namespace

void mmx_span_copy_nearest(uint8_t* dst, int32_t count, const uint8_t* line, int32_t w, int32_t u, int32_t du) {
  int32_t i = 0;
  // Four texels' colours packed into 12 bytes in registers, stored at once.
  for (; i + 4 <= count; i += 4, dst += 12) {
    uint32_t t[4];
    for (int k = 0; k < 4; k++, u += du) memcpy(&t[k], line + 4 * clampi(u >> 16, 0, w - 1), 4);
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
  // Two pixels per step, lanes 0-3 the first and 4-7 the second; alpha 0
  // and 255 come out exact from the arithmetic, so no branches.
  const __m128i ones = _mm_set1_epi16((short)0xffff);
  int32_t i = 0;
  for (; i + 1 < count; i += 2, dst += 6) {
    const uint8_t* ta = texels + 4 * ((int64_t)clampi(v >> 16, 0, h - 1) * w + clampi(u >> 16, 0, w - 1));
    u += du, v += dv;
    const uint8_t* tb = texels + 4 * ((int64_t)clampi(v >> 16, 0, h - 1) * w + clampi(u >> 16, 0, w - 1));
    u += du, v += dv;
    uint32_t a32, b32;
    memcpy(&a32, ta, 4);
    memcpy(&b32, tb, 4);
    __m128i t = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)a32), _mm_cvtsi32_si128((int)b32));
    t = _mm_unpacklo_epi8(t, t);  // t * 257
    // Alpha lanes spread over each pixel's four lanes.
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xff), 0xff);
    const uint64_t d64 = (uint64_t)load3(dst) | (uint64_t)load3(dst + 3) << 32;
    __m128i d = _mm_cvtsi64_si128((long long)d64);
    d = _mm_unpacklo_epi8(d, d);
    __m128i r = _mm_adds_epu16(_mm_mulhi_epu16(t, alpha), _mm_mulhi_epu16(d, _mm_xor_si128(alpha, ones)));
    r = _mm_packus_epi16(_mm_srli_epi16(r, 8), _mm_setzero_si128());
    const uint64_t out = (uint64_t)_mm_cvtsi128_si64(r);
    dst[0] = (uint8_t)out, dst[1] = (uint8_t)(out >> 8), dst[2] = (uint8_t)(out >> 16);
    dst[3] = (uint8_t)(out >> 32), dst[4] = (uint8_t)(out >> 40), dst[5] = (uint8_t)(out >> 48);
  }
  if (i < count) {
    const uint8_t* t = texels + 4 * ((int64_t)clampi(v >> 16, 0, h - 1) * w + clampi(u >> 16, 0, w - 1));
    store_rgb(dst, blend16(load_px(t, 4), load_px(dst, 3), t[3]));
  }
}

void mmx_span_blend_bilinear(uint8_t* dst, int32_t count, const uint8_t* texels, int32_t w, int32_t h, int32_t u,
                             int32_t v, int32_t du, int32_t dv) {
  const int64_t ulimit = 65536LL * w - 65537, vlimit = 65536LL * h - 65537;
  const __m128i left_half = _mm_set_epi16(0, 0, 0, 0, -1, -1, -1, -1);
  for (int32_t i = 0; i < count; i++, dst += 3, u += du, v += dv) {
    int64_t uu = (int64_t)u - 32768, vv = (int64_t)v - 32768;
    uu = uu > ulimit ? ulimit : uu, vv = vv > vlimit ? vlimit : vv;
    uu = uu < 0 ? 0 : uu, vv = vv < 0 ? 0 : vv;
    const int32_t fu = (int32_t)(uu & 0xffff), fv = (int32_t)(vv & 0xffff);
    const int32_t x0 = (int32_t)(uu >> 16), z0 = (int32_t)(vv >> 16);
    const int32_t x1 = x0 + 1 < w ? x0 + 1 : x0, z1 = z0 + 1 < h ? z0 + 1 : z0;
    // Two texels per register: lanes 0-3 one, lanes 4-7 its right neighbour,
    // weighted by (65535 - fu) and fu, times (65535 - fv) on top, fv below.
    __m128i top = _mm_unpacklo_epi64(load_px(texels + 4 * ((int64_t)z0 * w + x0), 4),
                                     load_px(texels + 4 * ((int64_t)z0 * w + x1), 4));
    __m128i bottom = _mm_unpacklo_epi64(load_px(texels + 4 * ((int64_t)z1 * w + x0), 4),
                                        load_px(texels + 4 * ((int64_t)z1 * w + x1), 4));
    const __m128i f = _mm_xor_si128(_mm_set1_epi16((short)fu), left_half);
    const __m128i wt = _mm_mulhi_epu16(f, _mm_set1_epi16((short)(65535 - fv)));
    const __m128i wb = _mm_mulhi_epu16(f, _mm_set1_epi16((short)fv));
    __m128i s = _mm_adds_epu16(_mm_mulhi_epu16(top, wt), _mm_mulhi_epu16(bottom, wb));
    s = _mm_adds_epu16(s, _mm_srli_si128(s, 8));
    s = _mm_srli_epi16(s, 8);  // texel channels 0..255, alpha in lane 3
    const int32_t a = _mm_extract_epi16(s, 3);
    if (a == 0) continue;
    __m128i t257 = _mm_or_si128(s, _mm_slli_epi16(s, 8));
    if (a == 255) {
      store_rgb(dst, s);
      continue;
    }
    store_rgb(dst, blend16(t257, load_px(dst, 3), a));
  }
}

void mmx_span_modulate_bilinear(uint8_t* dst, int32_t count, const uint8_t* light, int32_t side, int32_t u, int32_t v,
                                int32_t du) {
  if (count <= 0) return;
  const int32_t fv = v & 0xffff;
  const int32_t z0 = clampi(v >> 16, 0, side - 2);
  const uint8_t* row0 = light + (int64_t)z0 * side * 3;
  const uint8_t* row1 = row0 + (int64_t)side * 3;
  const int32_t first = clampi(u >> 16, 0, side - 2);
  const int64_t end_u = (int64_t)u + (int64_t)(count - 1) * du;
  const int32_t last = end_u > (int64_t)(side - 2) << 16 ? side - 2 : (int32_t)(end_u >> 16);
  enum { MAX_COLUMNS = 1024 };
  if (du < 0 || u < 0 || last - first + 2 > MAX_COLUMNS) {
    // Unusual steps: sample every pixel on its own.
    for (int32_t i = 0; i < count; i++, dst += 3, u += du) plain_span_modulate_bilinear(dst, 1, light, side, u, v, 0);
    return;
  }
  // The rows blended once per light column (light * 256, 16 bits a channel),
  // then each pixel between two neighbouring columns.
  alignas(16) uint16_t column[(MAX_COLUMNS + 4) * 3];
  const __m128i top_w = _mm_set1_epi16((short)(65535 - fv)), bottom_w = _mm_set1_epi16((short)fv);
  const int32_t bytes = (last - first + 2) * 3;
  const uint8_t* a0 = row0 + first * 3;
  const uint8_t* a1 = row1 + first * 3;
  int32_t k = 0;
  for (; k + 8 <= bytes; k += 8) {
    __m128i l0 = _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_loadl_epi64((const __m128i*)(a0 + k)));
    __m128i l1 = _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_loadl_epi64((const __m128i*)(a1 + k)));
    _mm_storeu_si128((__m128i*)(column + k),
                     _mm_adds_epu16(_mm_mulhi_epu16(l0, top_w), _mm_mulhi_epu16(l1, bottom_w)));
  }
  for (; k < bytes; k++)
    column[k] = (uint16_t)((((uint32_t)a0[k] << 8) * (uint32_t)(65535 - fv) >> 16) +
                           (((uint32_t)a1[k] << 8) * (uint32_t)fv >> 16));
  for (int j = 0; j < 12; j++) column[bytes + j] = 0;
  const __m128i left = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1), six = _mm_set_epi16(0, 0, -1, -1, -1, -1, -1, -1);
  auto fold = [&](int32_t at) {
    const int32_t j = clampi(at >> 16, 0, side - 2) - first;
    const __m128i c = _mm_loadu_si128((const __m128i*)(column + 3 * j));
    const __m128i f = _mm_and_si128(_mm_xor_si128(_mm_set1_epi16((short)(at & 0xffff)), left), six);
    const __m128i m = _mm_mulhi_epu16(c, f);
    return _mm_adds_epu16(m, _mm_srli_si128(m, 6));  // the light * 256 in lanes 0-2
  };
  int32_t i = 0;
  // Four pixels (12 bytes) per step while 16 bytes can be read: the lights
  // packed channel after channel into two registers, like the pixels.
  const __m128i three = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);
  for (; i + 6 <= count; i += 4, dst += 12, u += 4 * du) {
    const __m128i a = _mm_and_si128(fold(u), three), b = _mm_and_si128(fold(u + du), three);
    const __m128i c = _mm_and_si128(fold(u + 2 * du), three), d = _mm_and_si128(fold(u + 3 * du), three);
    const __m128i lo = _mm_or_si128(_mm_or_si128(a, _mm_slli_si128(b, 6)), _mm_slli_si128(c, 12));
    const __m128i hi = _mm_or_si128(_mm_srli_si128(c, 4), _mm_slli_si128(d, 2));
    const __m128i px = _mm_loadu_si128((const __m128i*)dst);
    __m128i px_lo = _mm_unpacklo_epi8(px, _mm_setzero_si128()), px_hi = _mm_unpackhi_epi8(px, _mm_setzero_si128());
    px_lo = _mm_add_epi16(px_lo, px_lo), px_hi = _mm_add_epi16(px_hi, px_hi);
    const __m128i out = _mm_packus_epi16(_mm_mulhi_epu16(lo, px_lo), _mm_mulhi_epu16(hi, px_hi));
    _mm_storel_epi64((__m128i*)dst, out);
    const uint32_t tail = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(out, 8));
    memcpy(dst + 8, &tail, 4);
  }
  for (; i + 1 < count; i += 2, dst += 6, u += 2 * du) {
    const __m128i light2 = _mm_unpacklo_epi64(fold(u), fold(u + du));
    const uint64_t d64 = (uint64_t)load3(dst) | (uint64_t)load3(dst + 3) << 32;
    __m128i d = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)d64), _mm_setzero_si128());
    d = _mm_add_epi16(d, d);
    const uint64_t out = (uint64_t)_mm_cvtsi128_si64(_mm_packus_epi16(_mm_mulhi_epu16(light2, d), d));
    dst[0] = (uint8_t)out, dst[1] = (uint8_t)(out >> 8), dst[2] = (uint8_t)(out >> 16);
    dst[3] = (uint8_t)(out >> 32), dst[4] = (uint8_t)(out >> 40), dst[5] = (uint8_t)(out >> 48);
  }
  if (i < count) store_rgb(dst, _mm_mulhi_epu16(fold(u), load_twice(dst)));
}
