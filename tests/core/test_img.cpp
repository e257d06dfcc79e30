// Image files and mip chains.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/con.h"
#include "core/img.h"
#include "core/vfs.h"
#include "test_img_util.h"
#include "test_util.h"
#include "tools/img_delta_write.h"

namespace {

// Runs the image readers, writers and mip builders on small inputs whose results can be worked out
// by hand. Most tests write a file into a temporary folder, read it back through the code under
// test and compare bytes of the resulting chain. A chain is one block with level 0 first and each
// smaller level packed right behind it, so the tests reach a level by its byte offset, and this
// helper copies such a range out for comparison. Pixels from a successful read belong to the
// caller, who releases them with free. The PNM and PNG tests are driven by tables of cases.
std::vector<uint8_t> level(const uint8_t* chain, int64_t offset, int64_t bytes) {
  return std::vector<uint8_t>(chain + offset, chain + offset + bytes);
}

// Each side is halved and rounded down, but not below 1, until the level is 1x1. So 5x3 gives 15 +
// 2 (2x1) + 1 = 18 pixels, and 1x6 gives 6 + 3 + 1 = 10.
TEST(ImgMip, ChainSizesOfOddImages) {
  struct Case {
    int w, h;
    int64_t pixels;
  } cases[] = {{1, 1, 1}, {5, 3, 5 * 3 + 2 * 1 + 1}, {7, 5, 35 + 3 * 2 + 1}, {1, 6, 6 + 3 + 1}, {3, 3, 9 + 1}};
  for (auto& c : cases) EXPECT_EQ(img_chain_bytes(c.w, c.h, 4), c.pixels * 4) << c.w << "x" << c.h;
}

// Colours are weighted by alpha so that invisible pixels do not bleed into the smaller level: one
// opaque red among three transparent pixels stays pure red. Its alpha is the mean, 255 / 4 = 63,
// or the largest of the four with IMG_MIP_MAX_ALPHA. With no alpha at all the weights would sum to
// zero, so the plain mean is expected.
TEST(ImgMip, HalvingRgbaWeighsByAlpha) {
  struct Case {
    uint8_t px[16];
    int flags;
    uint8_t out[4];
  } cases[] = {
      // all transparent: plain mean colour, alpha 0
      {{10, 20, 30, 0, 30, 40, 50, 0, 50, 60, 70, 0, 70, 80, 90, 0}, 0, {40, 50, 60, 0}},
      // one opaque red among three transparent: red, alpha mean 63 or max 255
      {{0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 9, 9, 9, 0}, 0, {255, 0, 0, 63}},
      {{0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 9, 9, 9, 0}, IMG_MIP_MAX_ALPHA, {255, 0, 0, 255}},
      // all opaque: plain mean
      {{0, 0, 0, 255, 255, 255, 255, 255, 1, 2, 3, 255, 5, 6, 7, 255}, 0, {65, 65, 66, 255}},
  };
  for (auto& c : cases) {
    // 16 bytes of 2x2 source and 4 for the result, which img_halve writes directly behind the
    // source.
    uint8_t buf[20];
    memcpy(buf, c.px, 8);       // row 0: pixels 0, 1
    memcpy(buf + 8, c.px + 8, 8);  // row 1: pixels 2, 3
    img_halve(buf, 2, 2, 4, c.flags);
    EXPECT_EQ(level(buf, 16, 4), std::vector<uint8_t>(c.out, c.out + 4));
  }
}

TEST(ImgMip, LinesAndOddColumns) {
  // 5x3 RGB: the odd last column and row are dropped.
  std::vector<uint8_t> chain(img_chain_bytes(5, 3, 3));
  // The largest value is 44 * 5 = 220, so no byte wraps and the means below can be worked out from
  // the indices. Level 0 takes 45 bytes, level 1 starts at 45 and level 2 at 45 + 6 = 51.
  for (int i = 0; i < 15 * 3; i++) chain[i] = (uint8_t)(i * 5);
  img_build_mips_rgb(chain.data(), 5, 3);
  // level 1 (2x1): pixel 0 from (0,0),(1,0),(0,1),(1,1) channel 0 = (0 + 15 + 75 + 90) / 4
  EXPECT_EQ(chain[45], (0 + 15 + 75 + 90) / 4);
  // level 2 (1x1) from the 2-pixel line
  EXPECT_EQ(chain[45 + 6], (chain[45] + chain[48]) / 2);
  // one-pixel-wide RGBA halves along its height in pairs, weighting by alpha
  uint8_t col[4 * 3] = {200, 0, 0, 255, 0, 0, 0, 0, 0};
  // The opaque 200 and the transparent 0 give colour 200, not 100, and alpha 255 / 2 = 127. The
  // result lands at byte 8, behind the two source pixels.
  img_halve(col, 1, 2, 4, 0);
  EXPECT_EQ(level(col, 8, 4), (std::vector<uint8_t>{200, 0, 0, 127}));
}

// Each stored byte is added to a prediction from the pixels already decoded. The first pixel is 0
// + 10, its right and lower neighbours are 10 + 10 = 20, and the last fits left + above -
// diagonal: 20 + 20 - 10, plus 10, is 40.
TEST(ImgDelta, PredictorAndClamp) {
  TempDir dir;
  // 2x2 K6, every difference byte 10: (10, 20 / 20, 40) in every channel.
  std::string file = "K6\n2 2\n" + std::string(12, (char)10);
  write_file(dir.file("a.k6"), file);
  VfsFile* f = vfs_open(dir.file("a.k6").c_str(), "rb");
  ASSERT_TRUE(f);
  MipChain px;
  int32_t w, h;
  ASSERT_EQ(img_read_rgb(f, &px, &w, &h), 1);
  vfs_close(f);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(level(px, 0, 12), (std::vector<uint8_t>{10, 10, 10, 20, 20, 20, 20, 20, 20, 40, 40, 40}));
  free(px);
}

TEST(ImgDelta, RoundTripsK6AndK7WithClampedPredictors) {
  TempDir dir;
  const int w = 7, h = 5;
  for (int bpp : {3, 4}) {
    std::vector<uint8_t> src(w * h * bpp);
    unsigned seed = 12345;
    for (auto& b : src) {
      // A generator with a fixed seed gives the same pixels on every run. The unsigned arithmetic
      // wraps by definition.
      seed = seed * 1103515245u + 12345u;
      // Bytes are 0 to 5 or 250 to 255. With neighbours like these, left + above - diagonal can
      // reach 255 + 255 - 0 = 510 or 0 + 0 - 255 = -255, well outside a byte.
      b = (uint8_t)((seed >> 16) & 1 ? 250 + (seed >> 20) % 6 : (seed >> 20) % 6);  // extremes force clamping
    }
    std::string name = dir.file(bpp == 3 ? "r.k6" : "r.k7");
    ASSERT_TRUE(img_delta_write_file(name.c_str(), src.data(), w, h, bpp));
    // Each file is read at both pixel sizes, so a K7 read as RGB must drop its alpha and a K6 read
    // as RGBA must fill one in.
    for (int out_bpp : {3, 4}) {
      VfsFile* f = vfs_open(name.c_str(), "rb");
      ASSERT_TRUE(f);
      char magic[16];
      // img_read_delta is given the magic word and reads on from behind it, so the word has to be
      // consumed first. The limit of 15 leaves room for the terminator.
      ASSERT_EQ(vfs_scanf(f, "%15s", magic), 1);
      MipChain px;
      int32_t rw, rh;
      ASSERT_EQ(img_read_delta(magic, f, out_bpp, &px, &rw, &rh), 1);
      vfs_close(f);
      ASSERT_EQ(rw, w);
      ASSERT_EQ(rh, h);
      for (int i = 0; i < w * h; i++)
        for (int c = 0; c < out_bpp; c++) {
          int want = c < bpp ? src[i * bpp + c] : 0;  // K6 read as RGBA: alpha 0
          ASSERT_EQ(px[i * out_bpp + c], want) << "bpp " << bpp << "->" << out_bpp << " pixel " << i;
        }
      free(px);
    }
  }
}

// One PNM file and what reading it must give. The expected bytes count when ok is 1, the message
// when it is 0.
struct PnmCase {
  const char* name;
  std::string bytes;
  bool grey;
  int ok;
  std::vector<uint8_t> first;  // leading level-0 bytes
  const char* error;
};

TEST(ImgPnm, HeadersSamplesAndRefusals) {
  // Samples are scaled to 0..255 by the file's maximum: 5 of 15 gives 5 * 255 / 15 = 85, and 1 of
  // 3 also gives 85. In the case past int, 8421505 * 255 = 2147483775 is just over the largest
  // 32-bit signed value, so clamping has to come before the scaling.
  std::vector<PnmCase> cases = {
      {"p6", "P6\n2 1\n255\n" + std::string("\x01\x02\x03\x04\x05\x06", 6), false, 1, {1, 2, 3, 4, 5, 6}, ""},
      {"p6 max 15", "P6 1 1 15\n" + std::string("\x0f\x00\x05", 3), false, 1, {255, 0, 85}, ""},
      {"p3 comments", "P3\n# c1\n# c2\n2 # x\n1\n255\n1 2 3\n# mid\n4 5 6\n", false, 1, {1, 2, 3, 4, 5, 6}, ""},
      {"p5", "P5\n3 1\n255\n" + std::string("\x09\x08\x07", 3), true, 1, {9, 8, 7}, ""},
      {"p2 max 3", "P2 2 1 3\n3 1\n", true, 1, {255, 85}, ""},
      // Samples above the maximum read as the maximum; the first once
      // overflowed its scaling.
      {"p2 sample past int", "P2 2 1 65535\n8421505 65535\n", true, 1, {255, 255}, ""},
      {"p3 sample past max", "P3 1 1 3\n4 0 2000000000\n", false, 1, {255, 0, 255}, ""},
      {"p6 byte past max", "P6 1 1 15\n" + std::string("\x10\xff\x0f", 3), false, 1, {255, 255, 255}, ""},
      {"unknown magic", "P4\n1 1\n", false, 0, {}, ""},
      {"bad pgm magic", "P6\n1 1\n", true, 0, {}, "Can't parse PGM header"},
      {"missing height", "P6\n2\n", false, 0, {}, "Can't get PPM dimensions"},
      {"max 0", "P6\n1 1\n0\n\x01\x02\x03", false, 0, {}, "Can't get PPM dimensions"},
      {"zero size", "P5\n0 4\n255\n", true, 0, {}, "Can't get PGM dimensions"},
      {"huge size", "P6\n100000 100000\n255\n", false, 0, {}, "Can't get PPM dimensions"},
      {"short binary", "P6\n4 4\n255\n\x01\x02", false, 0, {}, "Short PPM data"},
      {"short text", "P2\n2 2\n255\n1 2 3\n", true, 0, {}, "Short PGM data"},
  };
  TempDir dir;
  for (auto& c : cases) {
    std::string path = dir.file("x");
    write_file(path, c.bytes);
    VfsFile* f = vfs_open(path.c_str(), "rb");
    ASSERT_TRUE(f);
    uint8_t* px = nullptr;
    int32_t w = 0, h = 0;
    // The message is global and would otherwise carry over from the case before. The unknown magic
    // expects it to stay empty.
    img_last_error[0] = 0;
    int ok = c.grey ? img_read_pgm(f, &px, &w, &h) : img_read_rgb(f, &px, &w, &h);
    vfs_close(f);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (ok) {
      // Compares just as many leading bytes as the case lists.
      EXPECT_EQ(level(px, 0, c.first.size()), c.first) << c.name;
      free(px);
    } else {
      EXPECT_STREQ(img_last_error, c.error) << c.name;
    }
  }
}

// In order: zero width, negative width, a width too large, a missing height, and a body of 2 bytes
// where 2x2 K7 needs 2 * 2 * 4 = 16.
TEST(ImgPnm, DeltaHeaderRefusals) {
  TempDir dir;
  const char* bad[] = {"K6\n0 2\n", "K7\n-3 2\n", "K6\n70000 2\n", "K6 2\n", "K7\n2 2\n\x01\x02"};
  for (const char* text : bad) {
    write_file(dir.file("k"), text);
    VfsFile* f = vfs_open(dir.file("k").c_str(), "rb");
    MipChain px = nullptr;
    int32_t w, h;
    EXPECT_EQ(img_read_rgb(f, &px, &w, &h), 0) << text;
    vfs_close(f);
  }
}

// One PNG file with the pixel size and leading pixels that reading it must give.
struct PngCase {
  const char* name;
  PngFixture fixture;
  int bpp;
  std::vector<uint8_t> first_pixels;  // level 0, packed at bpp
};

// Covers the PNG colour types and depths that have to be turned into 8-bit RGB or RGBA. Images
// without alpha are expected at 3 bytes per pixel, those with alpha or palette transparency at 4.
std::vector<PngCase> png_cases() {
  std::vector<PngCase> cases;
  {
    PngFixture f;
    f.width = 2, f.height = 1, f.colour = PNG_COLOR_TYPE_PALETTE;
    f.palette = {{10, 20, 30}, {40, 50, 60}};
    // Indices 1 then 0, so that the colours come out in the reverse of palette order.
    f.rows = {1, 0};
    cases.push_back({"palette", f, 3, {40, 50, 60, 10, 20, 30}});
    // The case above holds its own copy of f, so it is not changed by this. Only palette entry 0
    // gets an alpha; entry 1 has none listed and must read as opaque, 255.
    f.trans = {128};
    cases.push_back({"palette with transparency", f, 4, {40, 50, 60, 255, 10, 20, 30, 128}});
  }
  {
    PngFixture f;
    f.width = 2, f.height = 1, f.colour = PNG_COLOR_TYPE_GRAY, f.rows = {7, 200};
    cases.push_back({"grey", f, 3, {7, 7, 7, 200, 200, 200}});
    PngFixture g;
    // 0x81 is 10000001 in bits, so the first pixel is white (255) and the second black (0).
    g.width = 8, g.height = 1, g.colour = PNG_COLOR_TYPE_GRAY, g.depth = 1, g.rows = {0x81};
    cases.push_back({"grey 1 bit", g, 3, {255, 255, 255, 0, 0, 0}});
    PngFixture s;
    // Of a 16-bit sample the high byte is kept: 0xABCD becomes 0xAB.
    s.width = 1, s.height = 1, s.colour = PNG_COLOR_TYPE_GRAY, s.depth = 16, s.rows = {0xAB, 0xCD};
    cases.push_back({"grey 16 stripped", s, 3, {0xAB, 0xAB, 0xAB}});
  }
  {
    PngFixture f;
    f.width = 1, f.height = 1, f.colour = PNG_COLOR_TYPE_GRAY_ALPHA, f.rows = {90, 33};
    cases.push_back({"grey alpha", f, 4, {90, 90, 90, 33}});
  }
  {
    PngFixture f = rgba_fixture(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    cases.push_back({"rgba", f, 4, {1, 2, 3, 4, 5, 6, 7, 8}});
    PngFixture r;
    r.width = 1, r.height = 1, r.colour = PNG_COLOR_TYPE_RGB, r.depth = 16, r.rows = {1, 0, 2, 0, 3, 0};
    cases.push_back({"rgb 16", r, 3, {1, 2, 3}});
  }
  {
    PngFixture f;
    f.width = 9, f.height = 9, f.colour = PNG_COLOR_TYPE_RGB, f.interlace = true;
    // Rows are given in plain top-down order, and the PNG writer spreads them over the interlace
    // passes. Every pixel has its own colour and the whole image is compared, so a misplaced pixel
    // would show.
    for (int i = 0; i < 81; i++) f.rows.insert(f.rows.end(), {(uint8_t)i, (uint8_t)(2 * i), (uint8_t)(255 - i)});
    std::vector<uint8_t> want(f.rows.begin(), f.rows.end());
    cases.push_back({"interlaced", f, 3, want});
  }
  return cases;
}

TEST(ImgPng, FixtureTable) {
  TempDir dir;
  for (auto& c : png_cases()) {
    std::string path = dir.file("f.png");
    ASSERT_TRUE(write_png_fixture(path, c.fixture)) << c.name;
    MipChain px;
    int32_t w, h, bpp;
    // A non-null start value, so that the check for null below proves the reader sets info itself
    // when the file has no text.
    char* info = (char*)1;
    ASSERT_EQ(img_read_png(path.c_str(), &px, &w, &h, &bpp, &info), 1) << c.name;
    EXPECT_EQ(w, c.fixture.width) << c.name;
    EXPECT_EQ(h, c.fixture.height) << c.name;
    EXPECT_EQ(bpp, c.bpp) << c.name;
    EXPECT_EQ(info, nullptr) << c.name;
    EXPECT_EQ(level(px, 0, c.first_pixels.size()), c.first_pixels) << c.name;
    free(px);
    free(info);
  }
}

// The text comes from three places and is joined without separators in this order: chunks ahead of
// the pixels, chunks behind them, then the file named like the image with ".info" added.
TEST(ImgPng, InfoTextJoinsChunksAndCompanion) {
  TempDir dir;
  PngFixture f = rgba_fixture(1, 1, {0, 0, 0, 255});
  f.texts_before = {"[mip_max_alpha]"};
  f.texts_after = {"tail"};
  std::string path = dir.file("t.png");
  ASSERT_TRUE(write_png_fixture(path, f));
  write_file(path + ".info", "[compress]");
  MipChain px;
  int32_t w, h, bpp;
  char* info = nullptr;
  ASSERT_EQ(img_read_png(path.c_str(), &px, &w, &h, &bpp, &info), 1);
  EXPECT_STREQ(info, "[mip_max_alpha]tail[compress]");
  free(px);
  free(info);
}

TEST(ImgPng, RefusesSignatureAndTruncation) {
  TempDir dir;
  write_file(dir.file("n.png"), "not a png at all");
  MipChain px;
  int32_t w, h, bpp;
  char* info;
  EXPECT_EQ(img_read_png(dir.file("n.png").c_str(), &px, &w, &h, &bpp, &info), 0);
  PngFixture f = rgba_fixture(4, 4, std::vector<uint8_t>(64, 9));
  ASSERT_TRUE(write_png_fixture(dir.file("t.png"), f));
  std::string bytes = read_file(dir.file("t.png"));
  // Half the file keeps a valid signature and header, so the refusal has to come from later in the
  // read.
  write_file(dir.file("t.png"), bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(img_read_png(dir.file("t.png").c_str(), &px, &w, &h, &bpp, &info), 0);
  EXPECT_EQ(img_read_png(dir.file("missing.png").c_str(), &px, &w, &h, &bpp, &info), 0);
}

TEST(ImgPng, CustomMipLevels) {
  TempDir dir;
  // 64 x 96: level 0 on top, level 1 (32x32) below, level 2 (16x16) right of it, then down.
  const int W = 64, H = 96;
  // The height of 96 is 64 * 3 / 2: a square level 0 with a strip half as high below it for the
  // smaller levels. Each level is filled with its own red value, which tells where its pixels came
  // from.
  std::vector<uint8_t> px(W * H * 4, 0);
  auto fill = [&](int x0, int y0, int w, int h, uint8_t v) {
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++) {
        uint8_t* p = &px[(y * W + x) * 4];
        p[0] = v, p[3] = 255;
      }
  };
  fill(0, 0, 64, 64, 1);
  fill(0, 64, 32, 32, 2);
  fill(32, 64, 16, 16, 3);
  fill(32, 80, 8, 8, 4);
  std::string path = dir.file("c.png");
  PngFixture f = rgba_fixture(W, H, px);
  f.texts_before = {"[mip_custom]"};
  ASSERT_TRUE(write_png_fixture(path, f));
  MipChain chain;
  int32_t w, h, bpp;
  char* info;
  ASSERT_EQ(img_read_png(path.c_str(), &chain, &w, &h, &bpp, &info), 1);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  // Byte offsets of the levels in the packed chain: 16384, then 16384 + 4096 = 20480, then 20480 +
  // 1024 = 21504. The reported height is that of level 0 alone, 64, not the 96 of the file.
  int64_t l1 = 64 * 64 * 4, l2 = l1 + 32 * 32 * 4, l3 = l2 + 16 * 16 * 4;
  EXPECT_EQ(chain[0], 1);
  EXPECT_EQ(chain[l1], 2);
  EXPECT_EQ(chain[l2], 3);
  EXPECT_EQ(chain[l3], 4);
  free(chain);
  free(info);
  // 64 x 100 is not 3/2 of a level: kept at full height with the warning.
  PngFixture g = rgba_fixture(64, 100, std::vector<uint8_t>(64 * 100 * 4, 5));
  g.texts_before = {"[mip_custom]"};
  ASSERT_TRUE(write_png_fixture(path, g));
  ASSERT_EQ(img_read_png(path.c_str(), &chain, &w, &h, &bpp, &info), 1);
  EXPECT_EQ(h, 100);
  // next is the slot after the newest line. Adding 999 modulo 1000 steps back by one without going
  // negative: from 0 it gives 999.
  EXPECT_EQ(std::string(message_ring.lines[(message_ring.next + 999) % 1000]),
            "Warning: Invalid height for custom MIP map in '" + path + "'");
  free(chain);
  free(info);
}

TEST(ImgPng, HeightMapsKeepSixteenBits) {
  TempDir dir;
  // Includes both ends of the range and 0x1234, whose two bytes differ, so swapped bytes or a loss
  // to 8 bits would show.
  std::vector<uint16_t> samples = {0, 1, 0x1234, 0xFFFF, 300, 65000};
  std::string path = dir.file("h.png");
  ASSERT_EQ(img_write_png_gray16(path.c_str(), samples.data(), 3, 2), 1);
  uint16_t* back;
  int32_t w, h;
  ASSERT_EQ(img_read_png_gray16(path.c_str(), &back, &w, &h), 1);
  EXPECT_EQ(std::vector<uint16_t>(back, back + 6), samples);
  free(back);
  // an 8-bit grey image widens every sample to v * 257
  PngFixture f;
  f.width = 3, f.height = 1, f.colour = PNG_COLOR_TYPE_GRAY, f.rows = {0, 1, 200};
  ASSERT_TRUE(write_png_fixture(path, f));
  ASSERT_EQ(img_read_png_gray16(path.c_str(), &back, &w, &h), 1);
  // 257 is 65535 / 255, so 8-bit white becomes 16-bit white and 200 becomes 51400.
  EXPECT_EQ(std::vector<uint16_t>(back, back + 3), (std::vector<uint16_t>{0, 257, 200 * 257}));
  free(back);
}

TEST(ImgPng, ScreenshotWriterFlipsRows) {
  TempDir dir;
  // bottom row first in memory: red row then blue row
  uint8_t rgb[2 * 2 * 3] = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
  std::string path = dir.file("s.png");
  ASSERT_EQ(img_write_png_rgb(path.c_str(), rgb, 2, 2), 1);
  MipChain px;
  int32_t w, h, bpp;
  char* info;
  ASSERT_EQ(img_read_png(path.c_str(), &px, &w, &h, &bpp, &info), 1);
  EXPECT_EQ(level(px, 0, 3), (std::vector<uint8_t>{0, 0, 255}));  // top row is the blue one
  // Byte 6 is the start of the second row: 2 pixels of 3 bytes.
  EXPECT_EQ(level(px, 6, 3), (std::vector<uint8_t>{255, 0, 0}));
  free(px);
  // A regular file used as a folder in the path makes the open fail whatever the user's rights
  // are.
  write_file(dir.file("plain"), "a file, not a folder");
  EXPECT_EQ(img_write_png_rgb(dir.file("plain/s.png").c_str(), rgb, 2, 2), 0);
}

TEST(ImgPng, RgbaForFontsFromRgbAndK7) {
  TempDir dir;
  PngFixture f;
  f.width = 1, f.height = 1, f.colour = PNG_COLOR_TYPE_RGB, f.rows = {4, 5, 6};
  ASSERT_TRUE(write_png_fixture(dir.file("a.png"), f));
  MipChain px;
  int32_t w, h;
  ASSERT_EQ(img_read_rgba(dir.file("a.png").c_str(), &px, &w, &h), 1);
  // An RGB source gets alpha 255 here, unlike a K6 read as RGBA, which gets 0.
  EXPECT_EQ(level(px, 0, 4), (std::vector<uint8_t>{4, 5, 6, 255}));
  free(px);
  uint8_t k7[4] = {9, 8, 7, 66};
  // K7 data under a .png name: the read has to go by the contents, not by the extension.
  ASSERT_TRUE(img_delta_write_file(dir.file("b.png").c_str(), k7, 1, 1, 4));
  ASSERT_EQ(img_read_rgba(dir.file("b.png").c_str(), &px, &w, &h), 1);
  EXPECT_EQ(level(px, 0, 4), (std::vector<uint8_t>{9, 8, 7, 66}));
  free(px);
}

}  // namespace
