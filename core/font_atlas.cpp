// Font atlases: cutting the image into cells, measuring, number-plate text.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/font.h"
#include "core/tex.h"

// font_load_all fills all three. Only font_main becomes a texture; the two number fonts keep their
// pixels in memory for font_render_to_image.
FontAtlas font_main;
FontAtlas font_numbers;
FontAtlas font_numbers_condensed;

static const char ESC = 27;

// All four bytes must match, alpha included. x and y must lie inside the image; the 64-bit index
// keeps large images from overflowing.
static bool is_sep(const FontAtlas* atlas, const uint8_t* sep, int32_t x, int32_t y) {
  return memcmp(atlas->pixels + ((int64_t)y * atlas->width + x) * 4, sep, 4) == 0;
}

// The first x >= from in row y with the separator colour, else the width.
static int32_t next_sep_x(const FontAtlas* atlas, const uint8_t* sep, int32_t from, int32_t y) {
  for (int32_t x = from; x < atlas->width; x++)
    if (is_sep(atlas, sep, x, y)) return x;
  return atlas->width;
}

// Looks only at column 0, so a row of glyphs is marked by a separator pixel at its left edge.
static int32_t next_sep_y(const FontAtlas* atlas, const uint8_t* sep, int32_t from) {
  for (int32_t y = from; y < atlas->height; y++)
    if (is_sep(atlas, sep, 0, y)) return y;
  return atlas->height;
}

// The top-left pixel defines the separator colour. Cells are cut left to right and row by row, one
// for each character of glyph_set in order. When the image can't be read, pixels stays null and
// the default advances remain, so text can still be measured.
void font_load_atlas(FontAtlas* atlas, const char* name, const char* glyph_set) {
  // Characters outside glyph_set keep an all-zero cell, which glyph_box turns into a box without
  // size.
  memset(atlas, 0, sizeof *atlas);
  for (int i = 0; i < 256; i++) atlas->advance[i] = 2.0f / 3.0f;
  MipChain pixels;
  int32_t W, H;
  if (!img_read_rgba(name, &pixels, &W, &H)) return;
  atlas->pixels = pixels;
  atlas->width = W;
  atlas->height = H;
  uint8_t sep[4];
  memcpy(sep, pixels, 4);
  int32_t x0 = 0, y0 = 0;
  // The search starts at 1 because pixel (0, 0) is itself a separator.
  int32_t x1 = next_sep_x(atlas, sep, 1, 0);
  int32_t y1 = next_sep_y(atlas, sep, 1);
  for (const unsigned char* c = (const unsigned char*)glyph_set; *c; c++) {
    // Reaching W means no separator closes another cell in this row, so the strip to the right of
    // the last one is skipped and cutting goes on in the next row. After the bottom row it starts
    // again at the top.
    if (x1 >= W) {
      y0 = y1 == H ? 0 : y1;
      x0 = 0;
      x1 = next_sep_x(atlas, sep, 1, y0);
      y1 = next_sep_y(atlas, sep, y0 + 1);
    }
    // Cells are stored as fractions of the image (left, top, right, bottom), ready for use as
    // texture coordinates.
    atlas->cell[*c][0] = (float)x0 / W;
    atlas->cell[*c][1] = (float)y0 / H;
    atlas->cell[*c][2] = (float)x1 / W;
    atlas->cell[*c][3] = (float)y1 / H;
    // Glyphs are drawn one unit high, so the advance is width over height: a cell 20 wide and 32
    // high advances 0.625.
    atlas->advance[*c] = (float)(x1 - x0) / (float)(y1 - y0);
    x0 = x1;
    x1 = next_sep_x(atlas, sep, x0 + 1, y0);
  }
  // The main glyph set starts at '!', so the space has no cell and borrows the width of '-'. In
  // the digit fonts '-' has no cell either and both stay at 2/3.
  atlas->advance[(unsigned char)' '] = atlas->advance[(unsigned char)'-'];
  // Separator pixels become transparent white so they never show.
  static const uint8_t clear[4] = {255, 255, 255, 0};
  for (int32_t y = 0; y < H; y++) {
    // Only row 0 and rows that begin with a separator are cleaned; pixels of the same colour
    // inside a glyph's other rows survive.
    if (y != 0 && !is_sep(atlas, sep, 0, y)) continue;
    for (int32_t x = 0; x < W; x++)
      if ((x || y) && is_sep(atlas, sep, x, y)) memcpy(pixels + ((int64_t)y * W + x) * 4, clear, 4);
  }
  memcpy(pixels, clear, 4);
  // The mips are built after the clearing, otherwise the separator colour would bleed into the
  // smaller levels.
  img_build_mips_rgba(pixels, W, H);
}

void font_load_all(void) {
  static char glyphs[95];
  // The 94 printable characters '!' (33) to '~' (126), in the order their cells must have in the
  // image.
  for (int i = 0; i < 94; i++) glyphs[i] = (char)('!' + i);
  glyphs[94] = 0;
  font_load_atlas(&font_main, "@font.png", glyphs);
  font_load_atlas(&font_numbers, "@numbers.png", "0123456789");
  font_load_atlas(&font_numbers_condensed, "@numbers-condensed.png", "0123456789");
  if (font_main.pixels) {
    font_main.texture = tex_upload(font_main.pixels, font_main.width, font_main.height, 4);
    free(font_main.pixels);
    // Null marks the pixels as gone; from here on font_main is drawn through its texture alone.
    font_main.pixels = nullptr;
  }
}

// Skips an escape at *p (ESC, an optional '[', up to the first of '@'..'~');
// false when the string ends first.
static bool skip_escape(const char** p) {
  const char* s = *p + 1;
  // '[' itself lies between '@' and '~', so without this step it would be taken for the end of the
  // escape.
  if (*s == '[') s++;
  while (*s && !(*s >= '@' && *s <= '~')) s++;
  if (!*s) {
    *p = s;
    return false;
  }
  *p = s + 1;
  return true;
}

// Expects *cursor at the ESC. Returns the flags for the text that follows, or -1 when the string
// ends inside the escape. The cursor moves past the escape even when its colours are not applied.
int32_t font_apply_escape(const char** cursor, int32_t flags) {
  const char* start = *cursor;
  if (!(flags & FONT_NO_ESCAPES) && start[1] == '[') {
    int32_t params[64];
    int32_t count = 0;
    const char* s = start + 2;
    bool any = false;
    int32_t value = 0;
    while (*s && !(*s >= '@' && *s <= '~')) {
      if (*s >= '0' && *s <= '9') {
        value = value * 10 + (*s - '0');
        // The cap keeps a long run of digits from overflowing the next multiplication by ten.
        if (value > 100000) value = 100000;
        any = true;
      } else if (*s == ';') {
        // An empty parameter before ';' counts as 0: "ESC[;1m" gives 0 and 1. Parameters past the
        // 64th are dropped.
        if (count < 64) params[count++] = any ? value : 0;
        value = 0;
        any = false;
      }
      s++;
    }
    if (*s == 'm') {
      if (any && count < 64) params[count++] = value;
      // "ESC[m" without parameters resets like code 0.
      if (count == 0) flags = FONT_CALLER_COLOUR;
      for (int32_t i = 0; i < count; i++) {
        // Codes apply in order. With "1;31" outside the shadow pass, 1 sets FONT_BRIGHT, then 31
        // selects palette entry 1 and keeps FONT_BRIGHT. The text takes its colour from 30 to 37,
        // the shadow pass from 40 to 47.
        int32_t p = params[i];
        if (p == 0) flags = FONT_CALLER_COLOUR;
        else if (p == 1) flags |= FONT_BRIGHT;
        else if (p == 22) flags &= ~FONT_BRIGHT;
        else if (p >= 30 && p <= 37 && !(flags & FONT_SHADOW_PASS)) flags = (p - 30) | (flags & FONT_BRIGHT);
        else if (p >= 40 && p <= 47 && (flags & FONT_SHADOW_PASS)) flags = (p - 40) | (flags & FONT_BRIGHT);
      }
    }
  }
  if (!skip_escape(cursor)) return -1;
  return flags;
}

// Width in units of the glyph height, with escapes taking none. A line break sets it back to 0, so
// the result belongs to the text after the last break.
float font_text_width(const char* text) {
  float width = 0;
  float tab = 8 * font_main.advance[(unsigned char)' '];
  for (const char* p = text; *p;) {
    unsigned char c = (unsigned char)*p;
    if (c == ESC) {
      if (!skip_escape(&p)) break;
      continue;
    }
    // A tab moves to the next multiple of 8 spaces, even from exactly on a stop: with stops every
    // 4 units, 5 becomes 8 and 4 becomes 8 too. font_draw_string must use the same rule or centred
    // text would shift.
    if (c == '\t') width = tab > 0 ? (std::floor(width / tab) + 1) * tab : width;
    else if (c == '\r' || c == '\n') width = 0;
    else width += font_main.advance[c];
    p++;
  }
  return width;
}

// Returns a count of bytes, not of glyphs: escapes are included but add no width. With advances of
// 2/3 and a width of 1.5, two glyphs fit, since the third would reach 2. It stops before a line
// break, a tab or an unfinished escape.
int32_t font_fit_length(const char* text, float width) {
  float w = 0;
  const char* p = text;
  while (*p && *p != '\n' && *p != '\r') {
    if ((unsigned char)*p == ESC) {
      const char* q = p;
      if (!skip_escape(&q)) break;
      p = q;
      continue;
    }
    // A tab's stop depends on what went before: the caller's text is cut there.
    if (*p == '\t') break;
    const float next = w + font_main.advance[(unsigned char)*p];
    if (next > width) break;
    w = next;
    p++;
  }
  return (int32_t)(p - text);
}

// A glyph's top-left corner and size in atlas pixels.
struct PixelBox {
  int32_t x, y, w, h;
};

static PixelBox glyph_box(const FontAtlas* f, unsigned char c) {
  PixelBox b;
  b.x = (int32_t)(f->cell[c][0] * f->width);
  b.y = (int32_t)(f->cell[c][1] * f->height);
  b.w = (int32_t)(f->cell[c][2] * f->width) - b.x;
  b.h = (int32_t)(f->cell[c][3] * f->height) - b.y;
  return b;
}

// Sums the widths and takes the largest height. Characters without a cell add nothing.
static void measure_pixels(const FontAtlas* f, const char* text, int32_t* w, int32_t* h) {
  *w = *h = 0;
  for (const char* p = text; *p;) {
    if (*p == ESC) {
      if (!skip_escape(&p)) break;
      continue;
    }
    PixelBox b = glyph_box(f, (unsigned char)*p);
    *w += b.w;
    if (b.h > *h) *h = b.h;
    p++;
  }
}

// Blends the text, centred, into an RGBA image whose rows run in the same direction as the
// atlas's. Colours and a are expected in 0 to 1, which keeps the results within a byte. Does
// nothing when the number font is not loaded.
void font_render_to_image(uint8_t* image, int32_t width, int32_t height, float r, float g, float b, float a,
                          const char* text) {
  if (!font_numbers.pixels) return;
  const FontAtlas* f = &font_numbers;
  int32_t tw, th;
  measure_pixels(f, text, &tw, &th);
  // Text may be an eighth wider than the image before the condensed font takes over: at width 64,
  // 72 pixels still use the normal font and 73 do not.
  if (9 * width / 8 < tw && font_numbers_condensed.pixels) {
    f = &font_numbers_condensed;
    measure_pixels(f, text, &tw, &th);
  }
  // Negative when the text is wider than the image: width 64 with text 70 starts at -3. The bounds
  // checks below cut off what sticks out.
  int32_t x = width / 2 - tw / 2;
  int32_t top = height / 2 - th / 2;
  const float colour[3] = {r, g, b};
  for (const char* p = text; *p;) {
    if (*p == ESC) {
      if (!skip_escape(&p)) break;
      continue;
    }
    PixelBox box = glyph_box(f, (unsigned char)*p);
    for (int32_t gy = 0; gy < box.h; gy++) {
      int32_t iy = top + gy, fy = box.y + gy;
      if (iy < 0 || iy >= height || fy < 0 || fy >= f->height) continue;
      for (int32_t gx = 0; gx < box.w; gx++) {
        int32_t ix = x + gx, fx = box.x + gx;
        if (ix < 0 || ix >= width || fx < 0 || fx >= f->width) continue;
        const uint8_t* s = f->pixels + ((int64_t)fy * f->width + fx) * 4;
        uint8_t* d = image + ((int64_t)iy * width + ix) * 4;
        // The glyph's own alpha scaled by the caller's; it weights the glyph against what the
        // image already holds.
        float alpha = s[3] / 255.0f * a;
        for (int c = 0; c < 3; c++)
          d[c] = (uint8_t)((d[c] / 255.0f * (1 - alpha) + s[c] / 255.0f * colour[c] * alpha) * 255);
        d[3] = (uint8_t)((alpha * alpha + d[3] / 255.0f * (1 - alpha)) * 255);
      }
    }
    x += box.w;
    p++;
  }
}
