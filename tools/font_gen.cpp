// Makes a game font image from a TrueType font: glyph cells in rows, each
// cell's top-left pixel and each row's first pixel in the separator colour,
// as the game's font loader cuts them.
//
//   brakkan_font_gen <font.ttf> <cell height px> <image width> <image height>
//                    <main|digits> <glyph r> <g> <b> <out.png>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include "tools/png_write.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint8_t SEPARATOR[4] = {255, 0, 255, 255};
const uint8_t BACKGROUND[4] = {255, 255, 255, 0};

struct Image {
  int w, h;
  std::vector<uint8_t> px;
  uint8_t* at(int x, int y) { return &px[((size_t)y * w + x) * 4]; }
};

bool write_png(const char* path, Image& img) { return tool_write_png_rgba(path, img.px.data(), img.w, img.h); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    fprintf(stderr, "usage: %s font.ttf cell_height width height main|digits r g b out.png\n", argv[0]);
    return 2;
  }
  int cell_h = atoi(argv[2]);
  Image img;
  img.w = atoi(argv[3]);
  img.h = atoi(argv[4]);
  std::string glyphs;
  if (!strcmp(argv[5], "digits")) glyphs = "0123456789";
  else
    for (char c = '!'; c <= '~'; c++) glyphs += c;
  uint8_t colour[3] = {(uint8_t)atoi(argv[6]), (uint8_t)atoi(argv[7]), (uint8_t)atoi(argv[8])};
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) {
    fprintf(stderr, "font_gen: can't open %s\n", argv[1]);
    return 1;
  }
  // The em fills most of the cell; ascender and descender must fit.
  FT_Set_Pixel_Sizes(face, 0, (FT_UInt)(cell_h * 0.8));
  int ascender = (int)std::lround(face->size->metrics.ascender / 64.0);
  int descender = (int)std::lround(-face->size->metrics.descender / 64.0);
  int baseline = 1 + (cell_h - (ascender + descender)) / 2 + ascender;
  img.px.resize((size_t)img.w * img.h * 4);
  for (int i = 0; i < img.w * img.h; i++) memcpy(&img.px[(size_t)i * 4], BACKGROUND, 4);
  int row_h = cell_h + 1;  // the separator line and the glyph lines
  int x = 0, y = 0;
  // Number-plate digits are drawn much smaller than their image and kept
  // only where nearly opaque: heavier strokes keep them legible from the
  // chase camera, where the plate's texture is used a few mip levels down.
  const bool heavy = !strcmp(argv[5], "digits");
  const int bolden = heavy ? cell_h / 8 : 0;  // pixels added to each stroke's width
  for (char c : glyphs) {
    if (FT_Load_Char(face, (FT_ULong)(unsigned char)c, FT_LOAD_DEFAULT) ||
        (bolden && FT_Outline_Embolden(&face->glyph->outline, bolden * 64)) ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) {
      fprintf(stderr, "font_gen: no glyph for '%c'\n", c);
      return 1;
    }
    FT_GlyphSlot g = face->glyph;
    int advance = (int)std::lround(g->advance.x / 64.0) + bolden;
    int cell_w = advance + 1;
    // Each row ends with a separator pixel of its own, so the last cell of a
    // row ends there and not at the image edge.
    if (x + cell_w + 1 > img.w) {
      memcpy(img.at(x, y), SEPARATOR, 4);
      x = 0;
      y += row_h;
    }
    if (y + row_h > img.h) {
      fprintf(stderr, "font_gen: glyphs do not fit in %dx%d\n", img.w, img.h);
      return 1;
    }
    memcpy(img.at(x, y), SEPARATOR, 4);
    for (int by = 0; by < (int)g->bitmap.rows; by++)
      for (int bx = 0; bx < (int)g->bitmap.width; bx++) {
        int px = x + 1 + bolden / 2 + g->bitmap_left + bx, py = y + baseline - g->bitmap_top + by;
        if (px <= x || px >= x + cell_w || py <= y || py >= y + row_h) continue;
        uint8_t cover = g->bitmap.buffer[by * g->bitmap.pitch + bx];
        uint8_t* p = img.at(px, py);
        p[0] = colour[0], p[1] = colour[1], p[2] = colour[2];
        p[3] = cover;
      }
    x += cell_w;
  }
  memcpy(img.at(x, y), SEPARATOR, 4);
  // A row start after the last row keeps its cells at their own height.
  if (y + row_h < img.h) memcpy(img.at(0, y + row_h), SEPARATOR, 4);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  if (!write_png(argv[9], img)) {
    fprintf(stderr, "font_gen: can't write %s\n", argv[9]);
    return 1;
  }
  return 0;
}
