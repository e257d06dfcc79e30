// PNG reading and writing through libpng on the virtual file system.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/img.h"
#include "core/mem.h"
#include "core/vfs.h"

// Turns PNG files into pixel buffers and back, with libpng moving its bytes through callbacks on
// VfsFile handles. A read runs open_png, then one of the two setjmp step functions, then
// close_png; the PngRead struct carries the buffers between them, so an error part-way can still
// free what was allocated. The colour reader also gathers text from the PNG and from a companion
// file, and that text decides whether the smaller levels are cut out of the image or built from
// it. The writers share write_png, which sets up a row table and then finishes or discards a save.
static const int32_t PNG_MAX_SIDE = 32768;
// 8192 x 8192 is exactly this many pixels and passes. At four bytes a pixel that is 2^28 bytes for
// the full-size image.
static const int64_t PNG_MAX_PIXELS = (int64_t)1 << 26;

// libpng takes a normal return to mean that all of length was delivered, so a short read has to
// leave through png_error, whose handler jumps back to the running step function.
void img_png_read_cb(png_structp png, png_bytep data, png_size_t length) {
  VfsFile* file = (VfsFile*)png_get_io_ptr(png);
  if (vfs_read(file, data, (int32_t)length) != (int32_t)length) png_error(png, "read past the end");
}

// A short write leaves the same way and makes write_steps return false.
void img_png_write_cb(png_structp png, png_bytep data, png_size_t length) {
  VfsFile* file = (VfsFile*)png_get_io_ptr(png);
  if (vfs_write(file, data, (int32_t)length) != (int32_t)length) png_error(png, "write failed");
}

void img_png_flush_cb(png_structp png) { vfs_flush((VfsFile*)png_get_io_ptr(png)); }

// Library errors end in a longjmp; the default handler would also print on
// standard error, which the game does not want for damaged data.
static void png_error_cb(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// libpng's default prints warnings on standard error; with this empty handler they are dropped and
// the work goes on.
static void png_warning_cb(png_structp, png_const_charp) {}

// Appends the texts (not the keywords) of the chunks stored in info.
static void append_texts(png_structp png, png_infop info, char** text) {
  png_textp chunks;
  int count = 0;
  if (!png_get_text(png, info, &chunks, &count)) return;
  for (int i = 0; i < count; i++) {
    // A null text counts as length 0, both for the first chunk and for a chunk without text. Texts
    // are joined without a separator: "[a]" and "[b]" give "[a][b]".
    size_t old = *text ? strlen(*text) : 0;
    size_t add = chunks[i].text ? strlen(chunks[i].text) : 0;
    char* joined = (char*)mem_xmalloc(old + add + 1);
    if (old) memcpy(joined, *text, old);
    if (add) memcpy(joined + old, chunks[i].text, add);
    joined[old + add] = 0;
    free(*text);
    *text = joined;
  }
}

// Adds the content of the file called name plus ".info", so "a.png" looks for "a.png.info". When
// it does not open, text stays as it was.
static void append_companion(const char* name, char** text) {
  size_t len = strlen(name);
  // Six extra bytes: five characters and the terminating zero, which the second memcpy brings
  // along.
  char* info_name = (char*)mem_xmalloc(len + 6);
  memcpy(info_name, name, len);
  memcpy(info_name + len, ".info", 6);
  VfsFile* file = vfs_open(info_name, "rb");
  free(info_name);
  if (!file) return;
  char block[4096];
  int32_t got;
  while ((got = vfs_read(file, block, sizeof block)) > 0) {
    // The length is measured again for each block, so a zero byte inside a block ends the text
    // there and the next block continues from that point.
    size_t old = *text ? strlen(*text) : 0;
    char* joined = (char*)mem_xmalloc(old + (size_t)got + 1);
    if (old) memcpy(joined, *text, old);
    memcpy(joined + old, block, (size_t)got);
    joined[old + got] = 0;
    free(*text);
    *text = joined;
  }
  vfs_close(file);
}

// State of one read, outside the setjmp frame so that nothing is clobbered.
struct PngRead {
  VfsFile* file;
  png_structp png;
  png_infop info;
  png_infop end_info;
  // Passed on to the caller after a successful read, freed by close_png after a failed one.
  uint8_t* pixels;
  // Pointers into pixels, one per row; close_png frees the table in both cases.
  png_bytep* rows;
  char* text;
  png_uint_32 width, height;
  // Bytes per pixel after the transforms, 3 or 4; only the rgb steps set it.
  int32_t bpp;
  // Depth stored in the file, before the transforms; only the grey steps set it.
  int bit_depth;
};

// After true the caller owes one close_png. After false everything has been released here already,
// so close_png must not follow.
static bool open_png(PngRead* r, const char* name) {
  // The zeroed pointers let close_png free pixels, rows and text even when the steps failed before
  // allocating them.
  memset(r, 0, sizeof *r);
  r->file = vfs_open(name, "rb");
  if (!r->file) return false;
  png_byte sig[8];
  if (vfs_read(r->file, sig, 8) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    vfs_close(r->file);
    return false;
  }
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_cb, png_warning_cb);
  if (r->png) r->info = png_create_info_struct(r->png);
  if (r->info) r->end_info = png_create_info_struct(r->png);
  // Each structure is created only if the one before it exists, so this single test covers all
  // three.
  if (!r->end_info) {
    png_destroy_read_struct(r->png ? &r->png : nullptr, r->info ? &r->info : nullptr, nullptr);
    vfs_close(r->file);
    return false;
  }
  png_set_read_fn(r->png, r->file, img_png_read_cb);
  // The eight signature bytes have already been taken from the file; without this call libpng
  // would look for them again and reject the image.
  png_set_sig_bytes(r->png, 8);
  return true;
}

static void close_png(PngRead* r, bool failed) {
  png_destroy_read_struct(&r->png, &r->info, &r->end_info);
  vfs_close(r->file);
  free(r->rows);
  r->rows = nullptr;
  if (failed) {
    free(r->pixels);
    free(r->text);
    r->pixels = nullptr;
    r->text = nullptr;
  }
}

static bool size_ok(png_uint_32 w, png_uint_32 h) {
  return w > 0 && h > 0 && w <= (png_uint_32)PNG_MAX_SIDE && h <= (png_uint_32)PNG_MAX_SIDE &&
         (int64_t)w * h <= PNG_MAX_PIXELS;
}

// The rgb reader's libpng steps; false after a library error.
static bool read_rgb_steps(PngRead* r) {
  // A libpng error in a call below returns here a second time with a nonzero value. What was
  // allocated by then is reachable through r, and the caller frees it.
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_read_info(r->png, r->info);
  int colour = png_get_color_type(r->png, r->info);
  r->width = png_get_image_width(r->png, r->info);
  r->height = png_get_image_height(r->png, r->info);
  // Tested before the pixel buffer is allocated, so a damaged header cannot ask for a huge one.
  if (!size_ok(r->width, r->height)) return false;
  r->bpp = (colour & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
  // Transparency kept beside the colours becomes a real alpha channel, so a palette or RGB image
  // can also end up with 4 bytes per pixel.
  if (png_get_valid(r->png, r->info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(r->png);
    r->bpp = 4;
  }
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(r->png, r->info) < 8) png_set_expand_gray_1_2_4_to_8(r->png);
  if (png_get_bit_depth(r->png, r->info) == 16) png_set_strip_16(r->png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r->png);
  // Like the transforms above, this has to come before png_read_update_info, which works out the
  // final row layout from them.
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  // The rows below are laid out for exactly this size: 100 pixels at 4 bytes must be 400 bytes. A
  // longer row would make png_read_image write into the next one.
  if (png_get_rowbytes(r->png, r->info) != (png_size_t)r->width * r->bpp) return false;
  r->pixels = img_alloc_chain((int32_t)r->width, (int32_t)r->height, r->bpp);
  r->rows = (png_bytep*)mem_xmalloc(sizeof(png_bytep) * r->height);
  for (png_uint_32 y = 0; y < r->height; y++) r->rows[y] = r->pixels + (size_t)y * r->width * r->bpp;
  append_texts(r->png, r->info, &r->text);
  png_read_image(r->png, r->rows);
  // Text chunks may also follow the image data. Those are collected in end_info, hence the second
  // append_texts.
  png_read_end(r->png, r->end_info);
  append_texts(r->png, r->end_info, &r->text);
  return true;
}

// Cuts the levels out of an image that stores its own: level 0 on top, level 1
// under it, level 2 right of level 1, each further level under the one before.
static MipChain cut_custom_mips(const uint8_t* image, int32_t w, int32_t file_h, int32_t d, int32_t bpp) {
  MipChain chain = img_alloc_chain(w, d, bpp);
  // Parts of a level that lie outside the stored image are not copied and stay zero.
  memset(chain, 0, (size_t)img_chain_bytes(w, d, bpp));
  int32_t x0 = 0, y0 = 0, lw = w, lh = d;
  uint8_t* out = chain;
  // For w = 64, file_h = 96, d = 64 the levels start at (0,0), (0,64), (32,64), (32,80), (32,88),
  // (32,92) and (32,94), with sides 64, 32, 16, 8, 4, 2 and 1.
  for (;;) {
    for (int32_t y = 0; y < lh; y++) {
      if (y0 + y >= file_h) break;
      int32_t cols = lw;
      if (x0 + cols > w) cols = w - x0;
      if (cols > 0)
        memcpy(out + (size_t)y * lw * bpp, image + ((size_t)(y0 + y) * w + x0) * bpp, (size_t)cols * bpp);
    }
    out += (size_t)lw * lh * bpp;
    if (lw * lh <= 1) break;
    // Moves down while there are rows left below this level. Level 1 reaches the bottom edge, so
    // level 2 goes to its right instead.
    if (y0 + lh < file_h) y0 += lh;
    else x0 += lw;
    // Sides halve but stop at 1, so 8 x 2 continues as 4 x 1, 2 x 1 and 1 x 1.
    lw = lw / 2 > 1 ? lw / 2 : 1;
    lh = lh / 2 > 1 ? lh / 2 : 1;
  }
  return chain;
}

// Returns 0 with the outputs untouched when the PNG cannot be read. On success the caller frees
// both the pixels and the text; the text may be null.
int img_read_png(const char* name, MipChain* pixels, int32_t* width, int32_t* height, int32_t* bpp,
                 char** info_text) {
  PngRead r;
  if (!open_png(&r, name)) return 0;
  if (!read_rgb_steps(&r)) {
    close_png(&r, true);
    return 0;
  }
  close_png(&r, false);
  // The companion may hold the bracketed markers too, so it is joined before the searches below.
  append_companion(name, &r.text);
  int32_t w = (int32_t)r.width, h = (int32_t)r.height;
  if (r.text && strstr(r.text, "[mip_custom]")) {
    if ((2 * h) % 3 != 0) {
      con_printf("Warning: Invalid height for custom MIP map in '%.950s'", name);
    } else {
      // Level 0 takes two thirds of the stored height: 96 rows give 64 for it and 32 for the
      // smaller levels.
      int32_t d = 2 * h / 3;
      MipChain chain = cut_custom_mips(r.pixels, w, h, d, r.bpp);
      free(r.pixels);
      r.pixels = chain;
      h = d;
    }
  } else {
    int32_t flags = (r.text && strstr(r.text, "[mip_max_alpha]")) ? IMG_MIP_MAX_ALPHA : 0;
    img_build_mips(r.pixels, w, h, r.bpp, flags);
  }
  *pixels = r.pixels;
  *width = w;
  *height = h;
  *bpp = r.bpp;
  *info_text = r.text;
  return 1;
}

// Tries the file as a PNG first, then opens it again from the start and accepts it as K6 or K7 by
// its first word.
int img_read_rgba(const char* name, MipChain* pixels, int32_t* width, int32_t* height) {
  MipChain chain;
  int32_t w, h, bpp;
  char* text = nullptr;
  if (img_read_png(name, &chain, &w, &h, &bpp, &text)) {
    free(text);
    if (bpp != 4) {
      MipChain rgba = img_alloc_chain(w, h, 4);
      for (int64_t i = 0; i < (int64_t)w * h; i++) {
        memcpy(rgba + i * 4, chain + i * 3, 3);
        rgba[i * 4 + 3] = 255;
      }
      free(chain);
      chain = rgba;
    }
    *pixels = chain;
    *width = w;
    *height = h;
    return 1;
  }
  VfsFile* file = vfs_open(name, "rb");
  if (!file) return 0;
  char magic[16];
  int ok = 0;
  if (vfs_scanf(file, "%15s", magic) == 1 && (!strcmp(magic, "K6") || !strcmp(magic, "K7")))
    ok = img_read_delta(magic, file, 4, pixels, width, height);
  vfs_close(file);
  return ok;
}

static bool read_gray16_steps(PngRead* r) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_read_info(r->png, r->info);
  int colour = png_get_color_type(r->png, r->info);
  r->width = png_get_image_width(r->png, r->info);
  r->height = png_get_image_height(r->png, r->info);
  r->bit_depth = png_get_bit_depth(r->png, r->info);
  if (!size_ok(r->width, r->height)) return false;
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (colour == PNG_COLOR_TYPE_GRAY && r->bit_depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
  // PNG stores 16-bit samples high byte first; the swap puts the low byte first, as a
  // little-endian uint16_t needs.
  if (r->bit_depth == 16) png_set_swap(r->png);
  if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(r->png);
  // Negative weights select libpng's default ones. The colour bit is also set in the palette type,
  // so palette images pass through here after their expansion to RGB.
  if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray(r->png, PNG_ERROR_ACTION_NONE, -1.0, -1.0);
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  // Two bytes per pixel at any depth, which leaves img_read_png_gray16 room to widen 8-bit rows in
  // place.
  size_t row_bytes = (size_t)r->width * 2;
  if (png_get_rowbytes(r->png, r->info) > row_bytes) return false;
  r->pixels = (uint8_t*)mem_xmalloc(row_bytes * r->height);
  r->rows = (png_bytep*)mem_xmalloc(sizeof(png_bytep) * r->height);
  for (png_uint_32 y = 0; y < r->height; y++) r->rows[y] = r->pixels + y * row_bytes;
  png_read_image(r->png, r->rows);
  png_read_end(r->png, r->end_info);
  return true;
}

int img_read_png_gray16(const char* name, uint16_t** samples, int32_t* width, int32_t* height) {
  PngRead r;
  if (!open_png(&r, name)) return 0;
  if (!read_gray16_steps(&r)) {
    close_png(&r, true);
    return 0;
  }
  close_png(&r, false);
  if (r.bit_depth <= 8) {
    for (png_uint_32 y = 0; y < r.height; y++) {
      uint8_t* row = r.pixels + (size_t)y * r.width * 2;
      // Runs from right to left because source and target share the row: writing 2x and 2x + 1
      // then touches only samples already read.
      for (int64_t x = (int64_t)r.width - 1; x >= 0; x--) {
        uint8_t v = row[x];
        // The byte goes into both halves, which multiplies it by 257: 128 becomes 32896 and 255
        // becomes 65535, whatever the byte order.
        row[2 * x] = v;
        row[2 * x + 1] = v;
      }
    }
  }
  *samples = (uint16_t*)r.pixels;
  *width = (int32_t)r.width;
  *height = (int32_t)r.height;
  return 1;
}

struct PngWrite {
  VfsFile* file;
  png_structp png;
  png_infop info;
  png_bytep* rows;
};

static bool write_steps(PngWrite* w, int32_t width, int32_t height, int depth, int colour, int transforms) {
  if (setjmp(png_jmpbuf(w->png))) return false;
  png_set_write_fn(w->png, w->file, img_png_write_cb, img_png_flush_cb);
  png_set_IHDR(w->png, w->info, (png_uint_32)width, (png_uint_32)height, depth, colour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(w->png, w->info, w->rows);
  png_write_png(w->png, w->info, transforms, nullptr);
  return true;
}

// Rows are pointed at inside data, row_bytes apart, and not copied, so data must stay valid until
// the return.
static int write_png(const char* name, const uint8_t* data, int32_t width, int32_t height, int depth, int colour,
                     size_t row_bytes, bool bottom_first, int transforms, int32_t backups) {
  if (width <= 0 || height <= 0) return 0;
  PngWrite w = {};
  VfsSave save;
  if (!vfs_save_open(&save, name)) return 0;
  save.backups = backups;
  w.file = save.file;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_cb, png_warning_cb);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.info) {
    png_destroy_write_struct(w.png ? &w.png : nullptr, nullptr);
    vfs_save_discard(&save);
    return 0;
  }
  w.rows = (png_bytep*)mem_xmalloc(sizeof(png_bytep) * (size_t)height);
  for (int32_t k = 0; k < height; k++) {
    // With bottom_first and a height of 3, the file's rows 0, 1, 2 come from data rows 2, 1, 0.
    int32_t src = bottom_first ? height - 1 - k : k;
    w.rows[k] = (png_bytep)(data + (size_t)src * row_bytes);
  }
  bool ok = write_steps(&w, width, height, depth, colour, transforms);
  png_destroy_write_struct(&w.png, &w.info);
  // The info structure refers to this table, so it is destroyed first.
  free(w.rows);
  if (!ok) {
    vfs_save_discard(&save);
    return 0;
  }
  return vfs_save_close(&save);
}

int img_write_png_gray16(const char* name, const uint16_t* samples, int32_t width, int32_t height, int32_t backups) {
  // Samples are little-endian in memory; PNG stores them big-endian.
  return write_png(name, (const uint8_t*)samples, width, height, 16, PNG_COLOR_TYPE_GRAY, (size_t)width * 2, false,
                   PNG_TRANSFORM_SWAP_ENDIAN, backups);
}

// Expects tightly packed rows with the bottom one first, since PNG stores the top row first and
// write_png reverses them.
int img_write_png_rgb(const char* name, const uint8_t* rgb, int32_t width, int32_t height) {
  return write_png(name, rgb, width, height, 8, PNG_COLOR_TYPE_RGB, (size_t)width * 3, true,
                   PNG_TRANSFORM_IDENTITY, 0);
}
