// Fonts: cutting the atlas, the colour escapes, measuring, drawing and
// number-plate text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/font.h"
#include "core/tex.h"
#include "data_folders.h"
#include "test_gl_util.h"
#include "test_img_util.h"
#include "test_util.h"

namespace {

const std::vector<uint8_t> SEP = {255, 0, 255, 255};

// A font image of cell rows: widths[r] lists the cell widths of row r (each
// row ends with a separator pixel); every cell is filled with fill[i].
struct FontFixture {
  int w, h, row_h;
  std::vector<uint8_t> px;
  FontFixture(int width, int height, int row_height) : w(width), h(height), row_h(row_height), px(width * height * 4, 0) {}
  void set(int x, int y, const std::vector<uint8_t>& c) { memcpy(&px[(y * w + x) * 4], c.data(), 4); }
  void rows(const std::vector<std::vector<int>>& widths, const std::vector<std::vector<uint8_t>>& fill) {
    size_t k = 0;
    for (size_t r = 0; r < widths.size(); r++) {
      int x = 0, y = (int)r * row_h;
      for (int cw : widths[r]) {
        for (int yy = y + 1; yy < y + row_h; yy++)
          for (int xx = x + 1; xx < x + cw; xx++) set(xx, yy, fill[k % fill.size()]);
        set(x, y, SEP);
        x += cw;
        k++;
      }
      set(x, y, SEP);
    }
    if ((int)widths.size() * row_h < h) set(0, (int)widths.size() * row_h, SEP);
  }
  std::string save(const TempDir& dir, const char* name) {
    std::string path = dir.file(name);
    EXPECT_TRUE(write_png_fixture(path, rgba_fixture(w, h, px)));
    return path;
  }
};

TEST(FontAtlas, CutsCellsInReadingOrder) {
  TempDir dir;
  FontFixture f(32, 32, 8);
  f.rows({{4, 8, 6}, {8}}, {{255, 255, 255, 255}});
  FontAtlas atlas;
  font_load_atlas(&atlas, f.save(dir, "f.png").c_str(), "ab-c");
  ASSERT_TRUE(atlas.pixels);
  EXPECT_FLOAT_EQ(atlas.cell['a'][0], 0);
  EXPECT_FLOAT_EQ(atlas.cell['a'][2], 4 / 32.0f);
  EXPECT_FLOAT_EQ(atlas.cell['a'][3], 8 / 32.0f);
  EXPECT_FLOAT_EQ(atlas.advance['a'], 4 / 8.0f);
  EXPECT_FLOAT_EQ(atlas.advance['b'], 8 / 8.0f);
  EXPECT_FLOAT_EQ(atlas.advance['-'], 6 / 8.0f);
  EXPECT_FLOAT_EQ(atlas.advance[' '], 6 / 8.0f);  // the space takes the dash's advance
  // second row: starts at y 8 and ends at the row start below it
  EXPECT_FLOAT_EQ(atlas.cell['c'][1], 8 / 32.0f);
  EXPECT_FLOAT_EQ(atlas.cell['c'][3], 16 / 32.0f);
  EXPECT_FLOAT_EQ(atlas.advance['z'], 2 / 3.0f);  // no cell
  EXPECT_FLOAT_EQ(atlas.cell['z'][2], 0);
  // separators turned transparent white, glyph pixels kept
  EXPECT_EQ(std::vector<uint8_t>(atlas.pixels, atlas.pixels + 4), (std::vector<uint8_t>{255, 255, 255, 0}));
  EXPECT_EQ(atlas.pixels[(0 * 32 + 4) * 4 + 3], 0);
  EXPECT_EQ(atlas.pixels[(1 * 32 + 1) * 4 + 3], 255);
  free(atlas.pixels);
  // a missing image leaves the atlas empty
  font_load_atlas(&atlas, dir.file("none.png").c_str(), "ab");
  EXPECT_EQ(atlas.pixels, nullptr);
  EXPECT_FLOAT_EQ(atlas.advance['a'], 2 / 3.0f);
}

TEST(FontEscape, StateMachineTable) {
  struct Case {
    const char* text;
    int32_t flags_in, flags_out;
    int consumed;  // bytes the escape takes, -1: cut off
  } cases[] = {
      {"\x1b[1;31mX", 16, 9, 7},           // bright red palette
      {"\x1b[31mX", 16, 1, 5},             // dark red
      {"\x1b[mX", 9, 16, 3},               // back to the caller's colour
      {"\x1b[0mX", 48, 16, 4},             // 0 clears the shadow pass as well
      {"\x1b[1mX", 16, 24, 4},             // bright caller colour
      {"\x1b[22mX", 24, 16, 5},            // bright off
      {"\x1b[44mX", 16, 16, 5},            // background ignored in the text pass
      {"\x1b[44mX", 48, 4, 5},             // background colours the shadow
      {"\x1b[31mX", 48, 48, 5},            // foreground ignored in the shadow pass
      {"\x1b[1;44mX", 48, 12, 7},          // bright survives into the palette
      {"\x1b[99;5mX", 16, 16, 7},          // unknown parameters ignored
      {"\x1b[31HX", 16, 16, 5},            // not 'm': skipped only
      {"\x1b[31mX", 64 | 16, 64 | 16, 5},  // escapes locked
      {"\x1b" "AX", 16, 16, 2},               // no '[': ESC and its final byte
      {"\x1b[31", 16, -1, -1},             // cut off by the end
  };
  for (auto& c : cases) {
    const char* p = c.text;
    int32_t out = font_apply_escape(&p, c.flags_in);
    EXPECT_EQ(out, c.flags_out) << c.text + 1;
    if (c.consumed >= 0) {
      EXPECT_EQ(p - c.text, c.consumed) << c.text + 1;
    }
  }
}

TEST(FontMeasure, TabsLinesAndEscapes) {
  memset(&font_main, 0, sizeof font_main);
  for (auto& a : font_main.advance) a = 0.5f;
  font_main.advance[(unsigned char)' '] = 0.25f;  // tab stops every 2 units
  struct Case {
    const char* text;
    float width;
  } cases[] = {{"ab", 1.0f},          {"\t", 2.0f},         {"aaaa\t", 4.0f},   {"a\tb", 2.5f},
               {"abc\nd", 0.5f},       {"ab\rabc", 1.5f},    {"\x1b[1;31mab", 1.0f}, {"a\x1b[3", 0.5f},
               {"", 0.0f}};
  for (auto& c : cases) EXPECT_FLOAT_EQ(font_text_width(c.text), c.width) << c.text;
}

// How much of a name fits a column: whole glyphs only, escapes free.
TEST(FontMeasure, FitLengthCutsToTheColumn) {
  memset(&font_main, 0, sizeof font_main);
  for (auto& a : font_main.advance) a = 0.5f;
  struct Case {
    const char* text;
    float width;
    int32_t length;
  } cases[] = {{"abcd", 1.0f, 2},  {"abcd", 1.2f, 2},         {"abcd", 10, 4}, {"ab\ncd", 10, 2},
               {"a\tb", 10, 1},    {"\x1b[1;31mabc", 1.0f, 9}, {"a\x1b[3", 10, 1}, {"", 1, 0},
               {"abc", 0, 0}};
  for (auto& c : cases) EXPECT_EQ(font_fit_length(c.text, c.width), c.length) << c.text << " in " << c.width;
}

// Draws with 16 pixels per text line, the string's origin at (32, 32).
class FontDraw : public GlTest {
 protected:
  TempDir dir;
  void SetUp() override {
    GlTest::SetUp();
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 128, 0, 128, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(32, 32, 0);
    glScalef(16, 16, 1);
    // "A" a solid white cell, "B" a transparent one; cells 16 high (+1 separator line)
    FontFixture f(64, 32, 17);
    f.rows({{9, 17}}, {{255, 255, 255, 255}, {255, 255, 255, 0}});
    font_load_atlas(&font_main, f.save(dir, "font.png").c_str(), "AB");
    ASSERT_TRUE(font_main.pixels);
    font_main.texture = tex_upload(font_main.pixels, font_main.width, font_main.height, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  }
  void TearDown() override {
    free(font_main.pixels);
    memset(&font_main, 0, sizeof font_main);
  }
};

TEST_F(FontDraw, GlyphPixelsWhereTheLayoutSays) {
  glBindTexture(GL_TEXTURE_2D, font_main.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  font_draw_colored(0, 1, 0, 1, "A\x1b[1;31mA");
  // A is 9/17 of a line wide: 8.47 pixels; the first covers x 32..40
  EXPECT_EQ(gl_pixel(34, 40), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(gl_pixel(36, 33), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(gl_pixel(45, 40), (std::vector<int>{255, 0, 0}));  // after the escape: bright red
  EXPECT_EQ(gl_pixel(34, 49), (std::vector<int>{0, 0, 0}));        // above the line
  EXPECT_EQ(gl_pixel(55, 40), (std::vector<int>{0, 0, 0}));        // beyond the text
}

TEST_F(FontDraw, WhiteSpaceChangesNothing) {
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  font_draw("   \t\n ");
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(FontDraw, ShadowTakesBackgroundCodes) {
  glBindTexture(GL_TEXTURE_2D, font_main.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  font_draw_shadowed(1, 1, 1, 1, "\x1b[44mA");
  EXPECT_EQ(gl_pixel(35, 40), (std::vector<int>{255, 255, 255}));  // the text keeps its colour
  // the shadow is one pixel right and down, blue 0.75 at half alpha over black
  std::vector<int> shadow = gl_pixel(40, 32);
  EXPECT_EQ(shadow[0], 0);
  EXPECT_NEAR(shadow[2], 96, 2);
}

TEST_F(FontDraw, BatchesOf256) {
  std::string text(300, 'A');
  int32_t before = font_flush_count;
  font_draw(text.c_str());
  EXPECT_EQ(font_flush_count - before, 2);
}

TEST(FontPlate, CondensedDigitsWhenTooWide) {
  TempDir dir;
  // digits 8 pixels wide in the normal font, 4 in the condensed one; 8 high
  FontFixture wide(128, 16, 9), narrow(64, 16, 9);
  wide.rows({std::vector<int>(10, 8)}, {{0, 0, 0, 255}});
  narrow.rows({std::vector<int>(10, 4)}, {{0, 0, 0, 255}});
  font_load_atlas(&font_numbers, wide.save(dir, "n.png").c_str(), "0123456789");
  font_load_atlas(&font_numbers_condensed, narrow.save(dir, "c.png").c_str(), "0123456789");
  ASSERT_TRUE(font_numbers.pixels && font_numbers_condensed.pixels);
  struct Case {
    const char* text;
    int lit_columns;  // opaque glyph columns across the middle row
  } cases[] = {{"1", 7}, {"12", 14}, {"123", 9}};  // 24 > 9 * 16 / 8 = 18: condensed
  for (auto& c : cases) {
    std::vector<uint8_t> img(16 * 16 * 4);
    for (size_t i = 0; i < img.size(); i += 4) img[i] = img[i + 1] = img[i + 2] = 255, img[i + 3] = 0;
    font_render_to_image(img.data(), 16, 16, 1, 1, 1, 1, c.text);
    int lit = 0;
    for (int x = 0; x < 16; x++) lit += img[(8 * 16 + x) * 4 + 3] == 255;
    EXPECT_EQ(lit, c.lit_columns) << c.text;
  }
  free(font_numbers.pixels);
  free(font_numbers_condensed.pixels);
  memset(&font_numbers, 0, sizeof font_numbers);
  memset(&font_numbers_condensed, 0, sizeof font_numbers_condensed);
}

// The fonts of the built game archive, loaded by their data names.
TEST(FontArchive, LoadsTheGameFontsByDataName) {
  if (!gl_test_context_ready()) GTEST_SKIP() << "no GL display";
  TempDir home;
  DataFolders folders(BRAKKAN_BUILD_DIR, home.path);
  GameFonts fonts;
  EXPECT_NE(font_main.texture, 0);
  EXPECT_EQ(font_main.pixels, nullptr);
  EXPECT_GT(font_main.advance[(unsigned char)'W'], font_main.advance[(unsigned char)'i']);
  EXPECT_GT(font_main.cell[(unsigned char)'~'][3], 0);
  ASSERT_TRUE(font_numbers.pixels);
  ASSERT_TRUE(font_numbers_condensed.pixels);
  EXPECT_LT(font_numbers_condensed.advance[(unsigned char)'8'], font_numbers.advance[(unsigned char)'8']);
  // text drawn 16 pixels a line from (8, 8) lights pixels inside its measured box only
  glViewport(0, 0, 128, 128);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 128, 0, 128, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(8, 8, 0);
  glScalef(16, 16, 1);
  font_draw("Brakkan");
  float right = 8 + 16 * font_text_width("Brakkan");
  std::vector<uint8_t> frame(128 * 128 * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 128, 128, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
  int inside = 0, outside = 0;
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      bool lit = frame[(y * 128 + x) * 3] > 64;
      bool in_box = x >= 8 && x < right + 1 && y >= 8 && y < 8 + 16;
      (in_box ? inside : outside) += lit;
    }
  EXPECT_GT(inside, 150);
  EXPECT_EQ(outside, 0);
  // a number plate: dark digits become the foreground colour
  const uint8_t bg[3] = {255, 255, 0}, fg[3] = {0, 0, 255};
  int32_t plate = tex_make_text_texture("42", 64, 64, bg, fg);
  int w, h;
  std::vector<uint8_t> px = gl_texture_rgba(plate, &w, &h);
  int blue = 0;
  for (size_t i = 0; i < px.size(); i += 4) blue += px[i + 3] > 200 && px[i + 2] > 200 && px[i] < 50;
  EXPECT_GT(blue, 100);
  EXPECT_EQ(px[3], 0);  // transparent border
}

// A plate 24 pixels wide seen at a slant (half as tall as wide), as the
// chase camera shows the player's number: the plate's own filtering keeps
// more of the digits' contrast than plain mip levels of the same texture.
TEST(FontArchive, PlateDigitsStaySharpSmallAndSlanted) {
  if (!gl_test_context_ready()) GTEST_SKIP() << "no GL display";
  TempDir home;
  DataFolders folders(BRAKKAN_BUILD_DIR, home.path);
  GameFonts fonts;
  const uint8_t bg[3] = {255, 255, 255}, fg[3] = {0, 0, 0};
  const int32_t plate = tex_make_text_texture("999", 128, 128, bg, fg);
  ASSERT_NE(plate, 0);
  // How sharply the digits' coverage changes from pixel to pixel along the
  // plate's middle rows: blur spreads each edge over more pixels, lower.
  auto contrast = [&] {
    glViewport(0, 0, 128, 128);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 128, 0, 128, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, (GLuint)plate);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(8, 8);
    glTexCoord2f(1, 0), glVertex2f(32, 8);
    glTexCoord2f(1, 1), glVertex2f(32, 20);
    glTexCoord2f(0, 1), glVertex2f(8, 20);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    std::vector<uint8_t> px(24 * 12 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(8, 8, 24, 12, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    double edges = 0;
    for (int y = 3; y < 9; y++)
      for (int x = 2; x < 21; x++) edges += std::fabs((double)px[(y * 24 + x + 1) * 4 + 3] - px[(y * 24 + x) * 4 + 3]);
    return edges;
  };
  const double sharp = contrast();
  glBindTexture(GL_TEXTURE_2D, (GLuint)plate);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  if (gl_facts.max_anisotropy > 1) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 0.0f);
  glBindTexture(GL_TEXTURE_2D, 0);
  const double plain = contrast();
  printf("plate edges: %.0f with the plate's filtering, %.0f with plain levels (anisotropy up to %.0f)\n", sharp, plain,
         (double)gl_facts.max_anisotropy);
  // Without anisotropic filtering only the finer levels help.
  EXPECT_GT(sharp, plain * (gl_facts.max_anisotropy > 1 ? 1.2 : 1.05));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  GLuint id = (GLuint)plate;
  glDeleteTextures(1, &id);
}

}  // namespace
