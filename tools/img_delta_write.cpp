// K6/K7 writer: the inverse of the game's delta reader.
#include "tools/img_delta_write.h"

#include <cstdio>

// Builds the encoded image in memory, and img_delta_write_file then puts it on disk in one write.
// Each byte is predicted from source pixels to its left and above.
std::string img_delta_encode(const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp) {
  char head[64];
  snprintf(head, sizeof head, "%s\n%d %d\n", bpp == 4 ? "K7" : "K6", width, height);
  std::string out = head;
  out.reserve(out.size() + (size_t)width * height * bpp);
  for (int32_t y = 0; y < height; y++) {
    for (int32_t x = 0; x < width; x++) {
      for (int32_t c = 0; c < bpp; c++) {
        auto at = [&](int32_t px, int32_t py) { return (int)pixels[((size_t)py * width + px) * bpp + c]; };
        int p;
        if (x == 0 && y == 0) p = 0;
        else if (y == 0) p = at(x - 1, 0);
        else if (x == 0) p = at(0, y - 1);
        else {
          // With left 200, above 210 and upper left 100 the gradient gives 310, which is clamped
          // to 255.
          p = at(x - 1, y) + at(x, y - 1) - at(x - 1, y - 1);
          p = p < 0 ? 0 : p > 255 ? 255 : p;
        }
        out.push_back((char)(uint8_t)(at(x, y) - p));
      }
    }
  }
  return out;
}

bool img_delta_write_file(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp) {
  std::string bytes = img_delta_encode(pixels, width, height, bpp);
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing comes first so that the file is closed even after a short write.
  return fclose(f) == 0 && ok;
}
