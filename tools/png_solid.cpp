// Writes a PNG of one colour.
//
//   brakkan_png_solid <width> <height> <r> <g> <b> <a> <out.png>
#include "tools/png_write.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 8) {
    fprintf(stderr, "usage: %s width height r g b a out.png\n", argv[0]);
    return 2;
  }
  int w = atoi(argv[1]), h = atoi(argv[2]);
  if (w <= 0 || h <= 0) return 2;
  std::vector<uint8_t> pixels((size_t)w * h * 4);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uint8_t)atoi(argv[3 + i % 4]);
  return tool_write_png_rgba(argv[7], pixels.data(), w, h) ? 0 : 1;
}
