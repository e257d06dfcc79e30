// PPM, PGM and the delta-coded K6 (RGB) and K7 (RGBA) images.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/img.h"
#include "core/mem.h"
#include "core/vfs.h"

// Decodes images from a VfsFile that the caller has opened and will close. The first word of the
// file picks the decoder: read_netpbm serves the binary and text Netpbm kinds, while
// img_read_delta undoes a per-channel prediction row by row. The colour readers fill level 0 of a
// chain and then have the smaller levels built from it; the grey reader returns a flat buffer.
// Reasons for failure go into this one shared buffer, where the next one overwrites the last.
char img_last_error[1024];

// Larger headers are refused: they are damaged files, not images.
static const int32_t IMG_MAX_SIDE = 32768;
// With up to four channels this keeps a byte count at 2^28 or less, so the int32_t casts on read
// lengths cannot overflow.
static const int64_t IMG_MAX_PIXELS = (int64_t)1 << 26;

static void set_error(const char* text) { snprintf(img_last_error, sizeof img_last_error, "%s", text); }

// Skips any comment lines, then reads one decimal number; -1 when none.
static int32_t read_header_number(VfsFile* file) {
  // Room for the one '#' that the scan stores and its terminating zero; the rest of the comment
  // line is matched but not stored.
  char hash[2];
  while (vfs_scanf(file, " %1[#]%*[^\n]", hash) == 1) {
  }
  // A negative number in the file is returned as it is, so callers test for less than zero and not
  // just for -1.
  int32_t value = -1;
  if (vfs_scanf(file, "%d", &value) != 1) return -1;
  return value;
}

static bool size_ok(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= IMG_MAX_SIDE && height <= IMG_MAX_SIDE &&
         (int64_t)width * height <= IMG_MAX_PIXELS;
}

// A sample above the maximum is read as the maximum: scaled, it would not
// fit a byte (or, from a text sample, an int).
static uint8_t scale_sample(int32_t sample, int32_t maxval) {
  // After the cut, sample * 255 is at most 65535 * 255 = 16711425, which fits an int32_t. With a
  // maximum of 15, a sample of 7 becomes 119.
  if (sample > maxval) sample = maxval;
  return (uint8_t)(sample * 255 / maxval);
}

// The shared PPM and PGM body: header numbers, then binary or text samples.
static uint8_t* read_netpbm(const char* kind, bool binary, int32_t channels, bool chain, VfsFile* file,
                            int32_t* width, int32_t* height) {
  char text[64];
  int32_t w = read_header_number(file);
  int32_t h = read_header_number(file);
  int32_t maxval = read_header_number(file);
  if (w < 0 || h < 0 || maxval < 0 || maxval == 0 || !size_ok(w, h) || maxval > 65535) {
    snprintf(text, sizeof text, "Can't get %s dimensions", kind);
    set_error(text);
    return nullptr;
  }
  int64_t count = (int64_t)w * h * channels;
  // A chain has room for the smaller levels that the caller builds; the flat buffer holds just the
  // samples.
  uint8_t* pixels = chain ? img_alloc_chain(w, h, channels) : (uint8_t*)mem_xmalloc((size_t)count);
  if (binary) {
    // Exactly one whitespace byte separates the header from binary samples. Skipping more could
    // swallow samples that happen to look like whitespace.
    vfs_getc(file);
    if (vfs_read(file, pixels, (int32_t)count) != (int32_t)count) {
      snprintf(text, sizeof text, "Short %s data", kind);
      set_error(text);
      free(pixels);
      return nullptr;
    }
    if (maxval != 255)
      for (int64_t i = 0; i < count; i++) pixels[i] = scale_sample(pixels[i], maxval);
  } else {
    for (int64_t i = 0; i < count; i++) {
      // Going through the header reader allows comment lines between text samples as well.
      int32_t sample = read_header_number(file);
      if (sample < 0) {
        snprintf(text, sizeof text, "Short %s data", kind);
        set_error(text);
        free(pixels);
        return nullptr;
      }
      pixels[i] = scale_sample(sample, maxval);
    }
  }
  *width = w;
  *height = h;
  return pixels;
}

// The caller has already read magic from the file, so reading continues at the width.
int img_read_ppm(const char* magic, VfsFile* file, MipChain* pixels, int32_t* width, int32_t* height) {
  bool binary = strcmp(magic, "P6") == 0;
  if (!binary && strcmp(magic, "P3") != 0) {
    set_error("Can't parse PPM header");
    return 0;
  }
  uint8_t* chain = read_netpbm("PPM", binary, 3, true, file, width, height);
  if (!chain) return 0;
  img_build_mips_rgb(chain, *width, *height);
  *pixels = chain;
  return 1;
}

// Unlike img_read_ppm, reads the magic word itself. On success the caller owns a buffer of one
// byte per pixel without smaller levels.
int img_read_pgm(VfsFile* file, uint8_t** pixels, int32_t* width, int32_t* height) {
  char magic[16];
  if (vfs_scanf(file, "%15s", magic) != 1 || (strcmp(magic, "P5") != 0 && strcmp(magic, "P2") != 0)) {
    set_error("Can't parse PGM header");
    return 0;
  }
  uint8_t* grey = read_netpbm("PGM", strcmp(magic, "P5") == 0, 1, false, file, width, height);
  if (!grey) return 0;
  *pixels = grey;
  return 1;
}

// An unknown first word returns 0 and leaves img_last_error as it was.
int img_read_rgb(VfsFile* file, MipChain* pixels, int32_t* width, int32_t* height) {
  char magic[16];
  if (vfs_scanf(file, "%15s", magic) != 1) return 0;
  if (!strcmp(magic, "P3") || !strcmp(magic, "P6")) return img_read_ppm(magic, file, pixels, width, height);
  if (!strcmp(magic, "K6") || !strcmp(magic, "K7")) return img_read_delta(magic, file, 3, pixels, width, height);
  return 0;
}

// Estimates a sample by assuming the same slope as in the row above: left 100, above 120, corner
// 110 give 110. The clamp turns 250 + 100 - 50 = 300 into 255.
static inline int predict(int left, int above, int corner) {
  int p = left + above - corner;
  return p < 0 ? 0 : p > 255 ? 255 : p;
}

int img_read_delta(const char* magic, VfsFile* file, int32_t bpp, MipChain* pixels, int32_t* width,
                   int32_t* height) {
  // Channels in the file, which may differ from the bpp asked for. A K7 file read with bpp 3 still
  // steps by 4 through each row, so its alpha deltas are passed over.
  int32_t in_bpp = !strcmp(magic, "K7") ? 4 : !strcmp(magic, "K6") ? 3 : 0;
  if (!in_bpp || (bpp != 3 && bpp != 4)) {
    set_error("Can't parse K6/K7 header");
    return 0;
  }
  int32_t w = read_header_number(file);
  int32_t h = read_header_number(file);
  if (!size_ok(w, h)) {
    set_error("Can't get K6/K7 dimensions");
    return 0;
  }
  // Skips the single whitespace byte after the height; the deltas start right behind it.
  vfs_getc(file);
  MipChain chain = img_alloc_chain(w, h, bpp);
  int64_t row_bytes = (int64_t)w * in_bpp;
  uint8_t* row = (uint8_t*)mem_xmalloc((size_t)row_bytes);
  for (int32_t y = 0; y < h; y++) {
    if (vfs_read(file, row, (int32_t)row_bytes) != (int32_t)row_bytes) {
      set_error("Short K6/K7 data");
      free(row);
      free(chain);
      return 0;
    }
    uint8_t* out = chain + (int64_t)y * w * bpp;
    const uint8_t* above = out - (int64_t)w * bpp;
    for (int32_t x = 0; x < w; x++) {
      for (int32_t c = 0; c < bpp; c++) {
        // A K6 file read as RGBA has no alpha bytes: its predictor stays 0.
        int delta = c < in_bpp ? row[x * in_bpp + c] : 0;
        int p;
        if (x == 0 && y == 0) p = 0;
        else if (y == 0) p = out[(x - 1) * bpp + c];
        else if (x == 0) p = above[c];
        else p = predict(out[(x - 1) * bpp + c], above[x * bpp + c], above[(x - 1) * bpp + c]);
        // The sum wraps modulo 256, so a predictor of 250 and a delta of 10 give 4. Later
        // predictions read these decoded bytes, so pixels must be decoded left to right and top to
        // bottom.
        out[x * bpp + c] = (uint8_t)(p + delta);
      }
    }
  }
  free(row);
  img_build_mips(chain, w, h, bpp, 0);
  *pixels = chain;
  *width = w;
  *height = h;
  return 1;
}
