// Mip chains: 2x2 box filter, alpha-weighted for RGBA pixels.
#include "core/img.h"

#include "core/mem.h"

// For 4x2 pixels of 4 bytes the levels hold 8, 2 and 1 pixels, so the chain takes 44 bytes. An
// image with no pixels gives 0.
int64_t img_chain_bytes(int32_t width, int32_t height, int32_t bpp) {
  int64_t total = 0;
  int64_t w = width, h = height;
  for (;;) {
    total += w * h;
    if (w * h <= 1) break;
    // Sizes round down but never below 1. img_build_mips steps the same way; if the two differed,
    // it would write outside the buffer.
    w = w / 2 > 1 ? w / 2 : 1;
    h = h / 2 > 1 ? h / 2 : 1;
  }
  return total * bpp;
}

MipChain img_alloc_chain(int32_t width, int32_t height, int32_t bpp) {
  return (MipChain)mem_xmalloc((size_t)img_chain_bytes(width, height, bpp));
}

// One output pixel from n (2 or 4) source pixels of 4 bytes.
static void halve_rgba(const uint8_t* const* src, int n, int32_t flags, uint8_t* out) {
  int sum = 0, top = 0;
  for (int i = 0; i < n; i++) {
    sum += src[i][3];
    if (src[i][3] > top) top = src[i][3];
  }
  // All transparent or all opaque: weighting would change nothing or divide by 0.
  bool plain = sum == 0 || sum == 255 * n;
  // Colours are weighted by alpha so that transparent pixels don't tint the edges: red 200 at
  // alpha 255 beside red 0 at alpha 0 gives 200, where a plain mean would give 100.
  for (int c = 0; c < 3; c++) {
    int acc = 0;
    for (int i = 0; i < n; i++) acc += plain ? src[i][c] : src[i][c] * src[i][3];
    out[c] = (uint8_t)(plain ? acc / n : acc / sum);
  }
  out[3] = (uint8_t)((flags & IMG_MIP_MAX_ALPHA) ? top : sum / n);
}

// Pixels are averaged in pairs. With an odd length the last one is left out: 5 pixels give 2.
void img_halve_line(uint8_t* level, int32_t length, int32_t flags) {
  uint8_t* out = level + (int64_t)length * 4;
  for (int32_t i = 0; i + 1 < length; i += 2) {
    const uint8_t* src[2] = {level + i * 4, level + (i + 1) * 4};
    halve_rgba(src, 2, flags, out + (i / 2) * 4);
  }
}

void img_halve(uint8_t* level, int32_t width, int32_t height, int32_t bpp, int32_t flags) {
  if (width * height <= 1) return;
  uint8_t* out = level + (int64_t)width * height * bpp;
  // A line has no 2x2 blocks, as one of the halved sizes would be 0, so it is averaged in pairs
  // along its length.
  if (width == 1 || height == 1) {
    int32_t length = width == 1 ? height : width;
    if (bpp == 4) {
      img_halve_line(level, length, flags);
      return;
    }
    for (int32_t i = 0; i + 1 < length; i += 2)
      for (int c = 0; c < bpp; c++)
        out[(i / 2) * bpp + c] = (uint8_t)((level[i * bpp + c] + level[(i + 1) * bpp + c]) / 2);
    return;
  }
  // An odd last row or column is not read: 5x4 becomes 2x2.
  int32_t ow = width / 2, oh = height / 2;
  int64_t row = (int64_t)width * bpp;
  for (int32_t y = 0; y < oh; y++) {
    for (int32_t x = 0; x < ow; x++) {
      const uint8_t* p = level + (2 * y) * row + (2 * x) * bpp;
      uint8_t* o = out + ((int64_t)y * ow + x) * bpp;
      if (bpp == 4) {
        const uint8_t* src[4] = {p, p + 4, p + row, p + row + 4};
        halve_rgba(src, 4, flags, o);
      } else {
        // Without alpha each channel is a plain mean of the four pixels, rounded down.
        for (int c = 0; c < bpp; c++) o[c] = (uint8_t)((p[c] + p[bpp + c] + p[row + c] + p[row + bpp + c]) / 4);
      }
    }
  }
}

// Each level is made from the one just written, so the work must run from large to small. The
// buffer needs the size given by img_chain_bytes.
void img_build_mips(uint8_t* chain, int32_t width, int32_t height, int32_t bpp, int32_t flags) {
  int32_t w = width, h = height;
  uint8_t* level = chain;
  while ((int64_t)w * h > 1) {
    img_halve(level, w, h, bpp, flags);
    level += (int64_t)w * h * bpp;
    w = w / 2 > 1 ? w / 2 : 1;
    h = h / 2 > 1 ? h / 2 : 1;
  }
}

void img_build_mips_rgb(uint8_t* chain, int32_t width, int32_t height) { img_build_mips(chain, width, height, 3, 0); }
// Flags of 0 average the alpha: 255 beside three zeros gives 63, where IMG_MIP_MAX_ALPHA would
// keep 255.
void img_build_mips_rgba(uint8_t* chain, int32_t width, int32_t height) { img_build_mips(chain, width, height, 4, 0); }
