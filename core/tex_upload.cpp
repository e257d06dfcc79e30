// Texture uploads: wrap and filter modes, border colour, mip levels, fitting
// to the detail setting and to powers of two, number-plate textures.
#include <cstdlib>
#include <cstring>

#include "core/font.h"
#include "core/mem.h"
#include "core/shader_local.h"
#include "core/tex.h"

// Turns packed pixel chains, level 0 followed directly by its halved levels, into GL textures and
// counts the bytes they take. Every upload ends in tex_upload_ex, which sets wrap, filter and
// border before sending the levels. tex_upload_scaled and tex_fit_image first bring other sizes to
// powers of two in a new chain, and drop top levels by moving a pointer into the chain, so that
// pointer must never be freed itself.
int32_t tex_memory_bytes;

// Adds in 64 bits and holds the result at the int32_t limits, so a full counter stays at its
// maximum instead of wrapping negative.
void tex_count_memory(int64_t bytes) {
  const int64_t total = (int64_t)tex_memory_bytes + bytes;
  tex_memory_bytes = (int32_t)(total > INT32_MAX ? INT32_MAX : total < INT32_MIN ? INT32_MIN : total);
}

static bool is_pow2(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

static int32_t next_pow2(int32_t v) {
  int32_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

static int32_t half(int32_t v) { return v / 2 > 1 ? v / 2 : 1; }

// The most common edge colour of an RGB image, by 8x8x8 bins (corners twice).
static void edge_colour(const uint8_t* px, int32_t w, int32_t h, float out[4]) {
  static int32_t bins[512];
  memset(bins, 0, sizeof bins);
  auto count = [&](int32_t x, int32_t y) {
    const uint8_t* p = px + ((int64_t)y * w + x) * 3;
    // Only 255 reaches step 7: the pixel (255, 200, 0) gives 7, 5, 0 and bin 7 * 64 + 5 * 8 = 488,
    // which is read back below as 1.0, 0.714, 0.
    bins[(p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[2] * 7 / 255]++;
  };
  for (int32_t x = 0; x < w; x++) {
    count(x, 0);
    count(x, h - 1);
  }
  for (int32_t y = 0; y < h; y++) {
    count(0, y);
    count(w - 1, y);
  }
  int32_t best = 0;
  for (int32_t i = 1; i < 512; i++)
    if (bins[i] > bins[best]) best = i;
  out[0] = (best / 64) / 7.0f;
  out[1] = (best / 8 % 8) / 7.0f;
  out[2] = (best % 8) / 7.0f;
  out[3] = 0;
}

int32_t tex_upload_ex(const uint8_t* chain, int32_t width, int32_t height, int32_t bpp, int32_t flags) {
  bool compress = (flags & TEX_COMPRESS) && gl_facts.version_major > 1;
  GLenum format = bpp == 4 ? GL_RGBA : GL_RGB;
  GLint internal = compress ? (bpp == 4 ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGB_ARB) : (GLint)format;
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & TEX_REPEAT_S) ? GL_REPEAT : GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & TEX_REPEAT_T) ? GL_REPEAT : GL_CLAMP);
  // Old errors are drained first, so the check below reports on GL_CLAMP_TO_EDGE alone. If the
  // driver refuses it, the GL_CLAMP set above stays in force and minification falls back to
  // nearest.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (!(flags & TEX_REPEAT_S)) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  if (!(flags & TEX_REPEAT_T)) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  bool error = glGetError() != GL_NO_ERROR;
  GLint min_filter;
  if (error) min_filter = (flags & TEX_LEVEL0_LINEAR) ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  else min_filter = (flags & TEX_LEVEL0_LINEAR) ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  float border[4] = {0, 0, 0, 0};
  // Under GL_CLAMP, linear filtering mixes the border colour in at the edges, so an RGB image gets
  // its own commonest edge colour; RGBA keeps transparent black.
  if (bpp != 4) edge_colour(chain, width, height, border);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  // Rows are packed: a 2-texel RGB row is 6 bytes, and the default alignment of 4 would make GL
  // step 8.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  int32_t w = width, h = height, level = 0;
  const uint8_t* data = chain;
  // A mipmap filter needs levels down to 1x1, so this runs until both sides are zero: 8x2 sends
  // 8x2, 4x1, 2x1 and 1x1.
  while (w > 0 || h > 0) {
    int32_t lw = w > 1 ? w : 1, lh = h > 1 ? h : 1;
    glTexImage2D(GL_TEXTURE_2D, level, internal, lw, lh, 0, format, GL_UNSIGNED_BYTE, data);
    if (compress) {
      GLint size = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
      tex_count_memory(size);
    } else {
      tex_count_memory((int64_t)lw * lh * bpp);
    }
    // The filter chosen for this flag reads level 0 alone, so chain needs no further levels.
    if (flags & TEX_LEVEL0_LINEAR) break;
    data += (int64_t)lw * lh * bpp;
    w /= 2;
    h /= 2;
    level++;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return (int32_t)id;
}

int32_t tex_upload(const uint8_t* chain, int32_t width, int32_t height, int32_t bpp) {
  return tex_upload_ex(chain, width, height, bpp, 0);
}

int32_t tex_upload_linear(const uint8_t* chain, int32_t width, int32_t height, int32_t bpp) {
  return tex_upload_ex(chain, width, height, bpp, TEX_LEVEL0_LINEAR);
}

// Skips up to skip top levels while both sides stay above 128.
static const uint8_t* skip_levels(const uint8_t* chain, int32_t* width, int32_t* height, int32_t bpp, int32_t skip) {
  while (skip > 0 && *width > 128 && *height > 128) {
    chain += (int64_t)*width * *height * bpp;
    *width = half(*width);
    *height = half(*height);
    skip--;
  }
  return chain;
}

// Nearest-sampled copy of level 0 at the next powers of two, with its chain.
static MipChain resample_pow2(const uint8_t* chain, int32_t w, int32_t h, int32_t bpp, int32_t* out_w,
                              int32_t* out_h) {
  int32_t W = next_pow2(w), H = next_pow2(h);
  MipChain out = img_alloc_chain(W, H, bpp);
  // Integer scaling keeps the index below the source size: going from 3 to 4 texels, x = 0, 1, 2,
  // 3 reads 0, 0, 1, 2.
  for (int32_t y = 0; y < H; y++)
    for (int32_t x = 0; x < W; x++)
      memcpy(out + ((int64_t)y * W + x) * bpp, chain + ((int64_t)(y * (int64_t)h / H) * w + x * (int64_t)w / W) * bpp,
             (size_t)bpp);
  img_build_mips(out, W, H, bpp, 0);
  *out_w = W;
  *out_h = H;
  return out;
}

int32_t tex_upload_scaled(const uint8_t* chain, int32_t width, int32_t height, int32_t bpp, int32_t skip,
                          int32_t flags) {
  if (is_pow2(width) && is_pow2(height)) {
    const uint8_t* top = skip_levels(chain, &width, &height, bpp, skip);
    return tex_upload_ex(top, width, height, bpp, flags);
  }
  int32_t w, h;
  MipChain resampled = resample_pow2(chain, width, height, bpp, &w, &h);
  const uint8_t* top = skip_levels(resampled, &w, &h, bpp, skip);
  int32_t id = tex_upload_ex(top, w, h, bpp, flags);
  // Freed through resampled because top may point further into the same block; the caller's chain
  // is left alone.
  free(resampled);
  return id;
}

// Takes over chain and returns the pointer to use from then on: the same one when nothing changes,
// else a new block with the old one freed. Levels are skipped before resampling here: 300x300 with
// skip 1 becomes 150x150, then 256x256.
MipChain tex_fit_image(MipChain chain, int32_t* width, int32_t* height, int32_t bpp, int32_t skip) {
  int32_t w = *width, h = *height;
  const uint8_t* top = skip_levels(chain, &w, &h, bpp, skip);
  MipChain out = chain;
  if (!is_pow2(w) || !is_pow2(h)) {
    out = resample_pow2(top, w, h, bpp, &w, &h);
  } else if (top != chain) {
    // top lies inside chain and could not be freed later, so the remaining levels move to a block
    // of their own.
    size_t bytes = (size_t)img_chain_bytes(w, h, bpp);
    out = (MipChain)mem_xmalloc(bytes);
    memcpy(out, top, bytes);
  }
  if (out != chain) free(chain);
  *width = w;
  *height = h;
  return out;
}

int32_t tex_make_text_texture(const char* text, int32_t width, int32_t height, const uint8_t* bg,
                              const uint8_t* fg) {
  if (width <= 0 || height <= 0) return 0;
  MipChain chain = img_alloc_chain(width, height, 4);
  int64_t pixels = (int64_t)width * height;
  for (int64_t i = 0; i < pixels; i++) {
    uint8_t* p = chain + i * 4;
    p[0] = p[1] = p[2] = 255;
    p[3] = 0;
  }
  font_render_to_image(chain, width, height, 1, 1, 1, 1, text);
  for (int64_t i = 0; i < pixels; i++)
    for (int c = 0; c < 3; c++) {
      // A value of 255 becomes bg and 0 becomes fg: with fg 0 and bg 200, 128 gives 200 * 128 /
      // 255 = 100. This precedes the mips so that they are built from the final colours.
      uint8_t* p = chain + i * 4 + c;
      *p = (uint8_t)(fg[c] + (bg[c] - fg[c]) * *p / 255);
    }
  img_build_mips(chain, width, height, 4, 0);
  // Transparent edges on every level keep the plate from bleeding at its border.
  uint8_t* level = chain;
  // The ring is one texel wide whatever the level's size, so it is written after the mips are
  // built rather than derived from level 0.
  int32_t w = width, h = height;
  while (w > 0 && h > 0) {
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++)
        if (y == 0 || y == h - 1 || x == 0 || x == w - 1) {
          uint8_t* p = level + ((int64_t)y * w + x) * 4;
          p[0] = p[1] = p[2] = 255;
          p[3] = 0;
        }
    level += (int64_t)(w > 1 ? w : 1) * (h > 1 ? h : 1) * 4;
    w /= 2;
    h /= 2;
  }
  int32_t id = tex_upload(chain, width, height, 4);
  free(chain);
  if (id) {
    // A plate is small and seen at a slant from the chase camera: blended
    // levels, anisotropic filtering where the driver has it, and a level
    // finer than the footprint asks keep the digits readable.
    glBindTexture(GL_TEXTURE_2D, (GLuint)id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    if (gl_facts.max_anisotropy > 1.0f)
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                      gl_facts.max_anisotropy < PLATE_ANISOTROPY ? gl_facts.max_anisotropy : PLATE_ANISOTROPY);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, PLATE_LOD_BIAS);
    // Clears any error a refused parameter left behind, so a later glGetError check does not take
    // it for its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  return id;
}
