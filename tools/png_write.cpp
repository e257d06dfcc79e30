// The data tools' PNG writer (libpng, created with the library's own version).
#include "tools/png_write.h"

#include <png.h>

#include <cstdio>
#include <vector>

// Opens the file, points libpng at the caller's rows without copying them, and writes the image in
// one call. Every failure after the open destroys the libpng structures and closes the file before
// returning false.
bool tool_write_png_rgba(const char* path, const uint8_t* rgba, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_bytep> rows((size_t)height);
  for (int32_t y = 0; y < height; y++) rows[y] = (png_bytep)rgba + (size_t)y * width * 4;
  // libpng reports errors by jumping back to this setjmp, so it must come before the calls below.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}
