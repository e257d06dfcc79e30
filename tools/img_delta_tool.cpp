// Converts a PNG into the game's K6 (RGB) or K7 (RGBA) image format.
//
//   brakkan_img_delta k6|k7 <in.png> <out>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/img_delta_write.h"

// Reads a PNG through libpng's simplified API and hands its pixels to img_delta_write_file. The k6
// or k7 argument fixes the channel count, and libpng converts the picture to match, whatever the
// PNG holds. Exit code 2 means bad arguments and 1 a failed read, decode or write.
int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[1], "k6") && strcmp(argv[1], "k7"))) {
    fprintf(stderr, "usage: %s k6|k7 in.png out\n", argv[0]);
    return 2;
  }
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[2])) {
    fprintf(stderr, "img_delta: can't read %s\n", argv[2]);
    return 1;
  }
  int bpp = argv[1][1] == '7' ? 4 : 3;
  image.format = bpp == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // The size macro multiplies by the format's channel count, so image.format has to be set first.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    fprintf(stderr, "img_delta: can't decode %s\n", argv[2]);
    return 1;
  }
  if (!img_delta_write_file(argv[3], pixels.data(), (int32_t)image.width, (int32_t)image.height, bpp)) {
    fprintf(stderr, "img_delta: can't write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
