// Writes a PNG of one colour.
//
//   brakkan_png_solid <width> <height> <r> <g> <b> <a> <out.png>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 8) {
    fprintf(stderr, "usage: %s width height r g b a out.png\n", argv[0]);
    return 2;
  }
  int w = atoi(argv[1]), h = atoi(argv[2]);
  std::vector<png_byte> row((size_t)w * 4);
  for (int x = 0; x < w; x++)
    for (int c = 0; c < 4; c++) row[(size_t)x * 4 + c] = (png_byte)atoi(argv[3 + c]);
  FILE* f = fopen(argv[7], "wb");
  if (!f) return 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    fclose(f);
    return 1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_bytep> rows((size_t)h, row.data());
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0 ? 0 : 1;
}
