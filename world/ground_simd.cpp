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
inline __m128i load_px(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  memcpy(&v, p, (size_t)bytes);
  __m128i x = _mm_cvtsi32_si128((int)v);
  return _mm_unpacklo_epi8(x, x);
}

// Three light bytes as b * 256 in four lanes (the fourth 0).
inline __m128i load_light(const uint8_t* p) {
  uint32_t v = 0;
  memcpy(&v, p, 3);
  return _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_cvtsi32_si128((int)v));
}

// Three destination bytes as 2 d in four lanes.
inline __m128i load_twice(const uint8_t* p) {
  uint32_t v = 0;
  memcpy(&v, p, 3);
  __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)v), _mm_setzero_si128());
  return _mm_add_epi16(x, x);
}

inline void store_rgb(uint8_t* dst, __m128i px16) {
  uint32_t v = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(px16, px16));
  memcpy(dst, &v, 3);
}

// t * a + d * (255 - a) with 16-bit products, as the lanes hold t, d * 257.
inline __m128i blend16(__m128i t257, __m128i d257, int32_t a) {
  const __m128i a257 = _mm_set1_epi16((short)(a * 257));
  const __m128i na257 = _mm_set1_epi16((short)((255 - a) * 257));
  __m128i s = _mm_adds_epu16(_mm_mulhi_epu16(t257, a257), _mm_mulhi_epu16(d257, na257));
  return _mm_srli_epi16(s, 8);
}

}  // namespace

void mmx_span_blend_nearest(uint8_t* dst, int32_t count, const uint8_t* texels, int32_t w, int32_t h, int32_t u,
                            int32_t v, int32_t du, int32_t dv) {
  for (int32_t i = 0; i < count; i++, dst += 3, u += du, v += dv) {
    const uint8_t* t = texels + 4 * ((int64_t)clampi(v >> 16, 0, h - 1) * w + clampi(u >> 16, 0, w - 1));
    const int32_t a = t[3];
    if (a == 0) continue;
    if (a == 255) {
      dst[0] = t[0], dst[1] = t[1], dst[2] = t[2];
      continue;
    }
    __m128i d = load_px(dst, 3);
    store_rgb(dst, blend16(load_px(t, 4), d, a));
  }
}

void mmx_span_blend_bilinear(uint8_t* dst, int32_t count, const uint8_t* texels, int32_t w, int32_t h, int32_t u,
                             int32_t v, int32_t du, int32_t dv) {
  const int64_t ulimit = 65536LL * w - 65537, vlimit = 65536LL * h - 65537;
  for (int32_t i = 0; i < count; i++, dst += 3, u += du, v += dv) {
    int64_t uu = (int64_t)u - 32768, vv = (int64_t)v - 32768;
    uu = uu > ulimit ? ulimit : uu, vv = vv > vlimit ? vlimit : vv;
    uu = uu < 0 ? 0 : uu, vv = vv < 0 ? 0 : vv;
    const int32_t fu = (int32_t)(uu & 0xffff), fv = (int32_t)(vv & 0xffff);
    const int32_t x0 = (int32_t)(uu >> 16), z0 = (int32_t)(vv >> 16);
    const int32_t x1 = x0 + 1 < w ? x0 + 1 : x0, z1 = z0 + 1 < h ? z0 + 1 : z0;
    const uint32_t w00 = (uint32_t)((65535 - fu) * (int64_t)(65535 - fv) >> 16);
    const uint32_t w01 = (uint32_t)(fu * (int64_t)(65535 - fv) >> 16);
    const uint32_t w10 = (uint32_t)((65535 - fu) * (int64_t)fv >> 16);
    const uint32_t w11 = (uint32_t)(fu * (int64_t)fv >> 16);
    // Two texels per register: lanes 0-3 one, lanes 4-7 the next.
    __m128i top = _mm_unpacklo_epi64(load_px(texels + 4 * ((int64_t)z0 * w + x0), 4),
                                     load_px(texels + 4 * ((int64_t)z0 * w + x1), 4));
    __m128i bottom = _mm_unpacklo_epi64(load_px(texels + 4 * ((int64_t)z1 * w + x0), 4),
                                        load_px(texels + 4 * ((int64_t)z1 * w + x1), 4));
    const __m128i wt = _mm_set_epi16((short)w01, (short)w01, (short)w01, (short)w01, (short)w00, (short)w00,
                                     (short)w00, (short)w00);
    const __m128i wb = _mm_set_epi16((short)w11, (short)w11, (short)w11, (short)w11, (short)w10, (short)w10,
                                     (short)w10, (short)w10);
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
  const int32_t fv = v & 0xffff;
  const int32_t z0 = clampi(v >> 16, 0, side - 2);
  const uint8_t* row0 = light + (int64_t)z0 * side * 3;
  const uint8_t* row1 = row0 + (int64_t)side * 3;
  const int32_t last_left = side - 2;
  int32_t i = 0;
  // Two pixels per step: each register holds the two pixels' samples of one
  // corner, so the weights of both pixels go in one multiply.
  for (; i + 1 < count; i += 2, dst += 6) {
    const int32_t ua = u, ub = u + du;
    u += 2 * du;
    const int32_t xa = 3 * clampi(ua >> 16, 0, last_left), xb = 3 * clampi(ub >> 16, 0, last_left);
    const int32_t fa = ua & 0xffff, fb = ub & 0xffff;
    auto corner_weights = [&](int32_t fu, int32_t wz) {
      int32_t l = (int32_t)((int64_t)(65535 - fu) * wz >> 16), r = (int32_t)((int64_t)fu * wz >> 16);
      return std::pair<int32_t, int32_t>(l, r);
    };
    auto ta = corner_weights(fa, 65535 - fv), ba = corner_weights(fa, fv);
    auto tb = corner_weights(fb, 65535 - fv), bb = corner_weights(fb, fv);
    __m128i l00 = _mm_unpacklo_epi64(load_light(row0 + xa), load_light(row0 + xb));
    __m128i l01 = _mm_unpacklo_epi64(load_light(row0 + xa + 3), load_light(row0 + xb + 3));
    __m128i l10 = _mm_unpacklo_epi64(load_light(row1 + xa), load_light(row1 + xb));
    __m128i l11 = _mm_unpacklo_epi64(load_light(row1 + xa + 3), load_light(row1 + xb + 3));
    auto lanes = [](int32_t a, int32_t b) {
      return _mm_set_epi16((short)b, (short)b, (short)b, (short)b, (short)a, (short)a, (short)a, (short)a);
    };
    __m128i s = _mm_mulhi_epu16(l00, lanes(ta.first, tb.first));
    s = _mm_adds_epu16(s, _mm_mulhi_epu16(l01, lanes(ta.second, tb.second)));
    s = _mm_adds_epu16(s, _mm_mulhi_epu16(l10, lanes(ba.first, bb.first)));
    s = _mm_adds_epu16(s, _mm_mulhi_epu16(l11, lanes(ba.second, bb.second)));
    __m128i d = _mm_unpacklo_epi64(load_twice(dst), load_twice(dst + 3));
    __m128i r = _mm_mulhi_epu16(s, d);
    __m128i packed = _mm_packus_epi16(r, r);
    uint8_t out[8];
    _mm_storel_epi64((__m128i*)out, packed);
    dst[0] = out[0], dst[1] = out[1], dst[2] = out[2];
    dst[3] = out[4], dst[4] = out[5], dst[5] = out[6];
  }
  for (; i < count; i++, dst += 3, u += du) {
    const int32_t x = 3 * clampi(u >> 16, 0, last_left), fu = u & 0xffff;
    const int32_t w00 = (int32_t)((int64_t)(65535 - fu) * (65535 - fv) >> 16);
    const int32_t w01 = (int32_t)((int64_t)fu * (65535 - fv) >> 16);
    const int32_t w10 = (int32_t)((int64_t)(65535 - fu) * fv >> 16);
    const int32_t w11 = (int32_t)((int64_t)fu * fv >> 16);
    __m128i s = _mm_mulhi_epu16(load_light(row0 + x), _mm_set1_epi16((short)w00));
    s = _mm_adds_epu16(s, _mm_mulhi_epu16(load_light(row0 + x + 3), _mm_set1_epi16((short)w01)));
    s = _mm_adds_epu16(s, _mm_mulhi_epu16(load_light(row1 + x), _mm_set1_epi16((short)w10)));
    s = _mm_adds_epu16(s, _mm_mulhi_epu16(load_light(row1 + x + 3), _mm_set1_epi16((short)w11)));
    store_rgb(dst, _mm_mulhi_epu16(s, load_twice(dst)));
  }
}
