// The texture manager: cache, names, links, animations, detail and sweep.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/con.h"
#include "core/tex.h"
#include "shell/shell.h"
#include "data_folders.h"
#include "test_gl_util.h"
#include "test_img_util.h"
#include "test_util.h"
#include "tools/img_delta_write.h"

namespace {

// Feeds the texture manager small image, link and animation files from a temporary folder and
// checks the ids, GL textures and console messages that come out. A typical test writes a fixture
// with png() or write_file(), loads it with tex_load() and reads the texture back. The settings,
// tex_generation and tex_memory_bytes are globals that outlive a test, so they are reset in SetUp
// or by the tests that change them. This helper reads the slot before message_ring.next; adding
// 999 modulo 1000 steps back one and wraps 0 to 999.
std::string last_message() { return message_ring.lines[(message_ring.next + 999) % 1000]; }

// Searches the whole ring for an exact line, for messages that others may have followed;
// last_message() sees only the newest.
bool message_seen(const std::string& text) {
  for (auto& line : message_ring.lines)
    if (text == line) return true;
  return false;
}

// The colour needs at least bpp values and any beyond that are dropped, so an RGBA colour with bpp
// 3 loses its alpha.
std::vector<uint8_t> solid(int w, int h, int bpp, std::vector<uint8_t> colour) {
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; i++) px.insert(px.end(), colour.begin(), colour.begin() + bpp);
  return px;
}

class TexTest : public GlTest {
 protected:
  // Must stay declared before folders, whose initialiser reads dir.path: members are constructed
  // in declaration order.
  TempDir dir;
  // Data names ("@...") resolve in this folder.
  DataFolders folders{dir.path, dir.path};
  // Creates the parent folders too, so names like "t/red.png" work, and returns the full path
  // ready for tex_load(). The check is an EXPECT because an ASSERT cannot be used in a function
  // that returns a value.
  std::string png(const std::string& name, int w, int h, std::vector<uint8_t> colour) {
    std::string path = dir.file(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(write_png_fixture(path, rgba_fixture(w, h, solid(w, h, 4, colour))));
    return path;
  }
  void SetUp() override {
    GlTest::SetUp();
    // Tests may leave this changed, as the detail test ends with 2; without the reset later sizes
    // would depend on test order.
    setting_texture_skip = 0;
    setting_verbosity = 0;
  }
};

TEST_F(TexTest, CacheHitsExactAndCaseOnlyNames) {
  std::string path = png("Stone.png", 4, 4, {1, 2, 3, 255});
  int32_t id = tex_load(path.c_str());
  ASSERT_NE(id, 0);
  EXPECT_EQ(tex_load(path.c_str()), id);
  // Only Stone.png was written. The differently cased name must find the cached texture, with a
  // warning, and the texture keeps the name it was first loaded under.
  std::string upper = dir.file("STONE.PNG");
  EXPECT_EQ(tex_load(upper.c_str()), id);
  EXPECT_EQ(last_message(), "Warning: case mismatch on '" + upper + "'");
  EXPECT_STREQ(tex_get_name(id), path.c_str());
  EXPECT_EQ(tex_load(dir.file("missing.png").c_str()), 0);
}

TEST_F(TexTest, WrapSuffixes) {
  // The suffix counts only directly before the extension, which is why "-repeatx" falls back to
  // clamping on both axes.
  struct Case {
    const char* name;
    GLint s, t;
  } cases[] = {{"a-repeat.png", GL_REPEAT, GL_REPEAT},
               {"a-hrepeat.png", GL_REPEAT, GL_CLAMP_TO_EDGE},
               {"a-vrepeat.png", GL_CLAMP_TO_EDGE, GL_REPEAT},
               {"a.png", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
               {"a-repeatx.png", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE}};
  for (auto& c : cases) {
    int32_t id = tex_load(png(c.name, 2, 2, {9, 9, 9, 255}).c_str());
    ASSERT_NE(id, 0) << c.name;
    glBindTexture(GL_TEXTURE_2D, id);
    GLint s, t;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
    EXPECT_EQ(s, c.s) << c.name;
    EXPECT_EQ(t, c.t) << c.name;
  }
}

TEST_F(TexTest, DetailSkipAndPowersOfTwo) {
  setting_texture_skip = 1;
  int w, h;
  gl_texture_rgba(tex_load(png("big.png", 512, 512, {5, 5, 5, 255}).c_str()), &w, &h);
  EXPECT_EQ(w, 256);
  // The "!" belongs to the name given to tex_load(), not to the file. It exempts the texture from
  // the skip, so 512 stays 512 where big.png was halved to 256.
  std::string full = "!" + dir.file("big2.png");
  png("big2.png", 512, 512, {5, 5, 5, 255});
  gl_texture_rgba(tex_load(full.c_str()), &w, &h);
  EXPECT_EQ(w, 512);
  setting_texture_skip = 2;
  // A skip of 2 would quarter this to 64x32, yet it must keep its full size: the skip does not
  // reach textures this small.
  gl_texture_rgba(tex_load(png("wide.png", 256, 128, {5, 5, 5, 255}).c_str()), &w, &h);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 128);
  std::string odd = png("odd.png", 100, 60, {5, 5, 5, 255});
  // Each side grows to the next power of two, 100 to 128 and 60 to 64, still with the skip at 2.
  gl_texture_rgba(tex_load(odd.c_str()), &w, &h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 64);
  EXPECT_EQ(last_message(), "Warning: Non power of 2 texture '" + odd + "'");
}

TEST_F(TexTest, NearestResampleAndBorderColour) {
  // 3x1 RGB: red, green, blue, resampled to 4x1 nearest: r r g b
  std::string path = dir.file("rgb.ppm");
  // The explicit length 9 is needed because the pixel data holds zero bytes, at which a plain C
  // string would end.
  write_file(path, std::string("P6 3 1 255\n") + std::string("\xff\0\0\0\xff\0\0\0\xff", 9));
  int w, h;
  std::vector<uint8_t> px = gl_texture_rgba(tex_load(path.c_str()), &w, &h);
  ASSERT_EQ(w, 4);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[4], 255);
  // Byte 9 is green of pixel 2 (2 * 4 + 1) and byte 14 is blue of pixel 3 (3 * 4 + 2); the first
  // two pixels both show red.
  EXPECT_EQ(px[9], 255);
  EXPECT_EQ(px[14], 255);
  // an edge that is mostly pure red gives the border colour (1, 0, 0, 0)
  std::vector<uint8_t> rgb = solid(8, 8, 3, {255, 0, 0});
  // Turns pixel 3 of the first row yellow. 27 of the 28 edge pixels stay red, so a majority has to
  // be enough.
  rgb[3 * 3 + 1] = 255;  // one non-red edge pixel
  int32_t id = tex_upload(rgb.data(), 8, 8, 3);
  glBindTexture(GL_TEXTURE_2D, id);
  float border[4];
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  EXPECT_FLOAT_EQ(border[0], 1);
  EXPECT_FLOAT_EQ(border[1], 0);
  EXPECT_FLOAT_EQ(border[2], 0);
  EXPECT_FLOAT_EQ(border[3], 0);
}

TEST_F(TexTest, LinkFiles) {
  // Must exist before the failing links are loaded, since it is the texture they fall back to.
  png("colors/white.png", 1, 1, {255, 255, 255, 255});
  std::string target = png("t/red.png", 2, 2, {255, 0, 0, 255});
  // A link is known by its content, as the name has no extension. This one ends in a newline and
  // those further down do not; both forms must work.
  write_file(dir.file("t/link"), "LINK " + target + "\n");
  int32_t red = tex_load(dir.file("t/link").c_str());
  ASSERT_NE(red, 0);
  EXPECT_EQ(tex_load(target.c_str()), red);
  EXPECT_EQ(tex_load(dir.file("t/link").c_str()), red);  // through the alias
  // two links naming each other both end at the white texture
  write_file(dir.file("t/a"), "LINK " + dir.file("t/b"));
  write_file(dir.file("t/b"), "LINK " + dir.file("t/a"));
  int32_t white = tex_load("@colors/white.png");
  ASSERT_NE(white, 0);
  EXPECT_EQ(tex_load(dir.file("t/a").c_str()), white);
  EXPECT_EQ(tex_load(dir.file("t/b").c_str()), white);
  // a link whose target fails yields 0 once and the white texture afterwards
  write_file(dir.file("t/dead"), "LINK " + dir.file("t/none.png"));
  EXPECT_EQ(tex_load(dir.file("t/dead").c_str()), 0);
  EXPECT_EQ(tex_load(dir.file("t/dead").c_str()), white);
}

// A link naming a FIFO or a device once blocked the load for good: neither
// is opened, and the link gives 0 as any link whose target fails.
TEST_F(TexTest, LinksToFifosAndDevicesFailAtOnce) {
  png("colors/white.png", 1, 1, {255, 255, 255, 255});
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (std::string target : {dir.file("fifo"), std::string("/dev/zero"), std::string("/dev/tty")}) {
    // The target's length makes each link name different. A shared name would break the check,
    // because a second load of a failed link gives the white texture instead of 0.
    std::string link = dir.file("t/to" + std::to_string(target.size()));
    write_file(link, "LINK " + target + "\n");
    EXPECT_EQ(tex_load(link.c_str()), 0) << target;
  }
}

// A track's textures may add up to more than an int counts: the count once
// overflowed (2147483643 + 12 after many loads under the fuzzer); it is held
// at the top, for uploads and for re-stamped cache hits alike.
TEST_F(TexTest, TextureMemoryIsHeldAtTheTopOfAnInt) {
  const int32_t saved_generation = tex_generation;
  std::string path = png("big/one.png", 2, 2, {1, 2, 3, 255});
  // Leaves room for 4 bytes, while a 2x2 RGBA texture with its 1x1 level needs 16 + 4 = 20.
  tex_memory_bytes = INT32_MAX - 4;
  ASSERT_NE(tex_load(path.c_str()), 0);
  EXPECT_EQ(tex_memory_bytes, INT32_MAX);
  // Makes the cached texture belong to an older generation; a hit within the current one would not
  // show the second counting path.
  tex_generation++;
  tex_memory_bytes = INT32_MAX - 4;
  ASSERT_NE(tex_load(path.c_str()), 0);  // a hit of an older generation counts again
  EXPECT_EQ(tex_memory_bytes, INT32_MAX);
  // Left at the top, the counter could not grow, and the compression test expects it to.
  tex_memory_bytes = 0;
  tex_generation = saved_generation;
}

// The header gives the step count, frame count, ticks per step and loop flag, followed by the
// table of frame indices. Frame f has red f * 100, which shown_frame() divides back into f. Frame
// 1 is a PNG reference and the others are inline deltas, so both forms are read.
std::string seq_file(const TempDir& dir, int ticks, int loop, const char* table) {
  std::string text = "ANIM1\n3 3 " + std::to_string(ticks) + " " + std::to_string(loop) + "\n" + table + "\n";
  for (int f = 0; f < 3; f++) {
    std::vector<uint8_t> px = solid(2, 2, 4, {(uint8_t)(f * 100), 0, 0, 255});
    if (f == 1) {
      std::string path = dir.file("frame1.png");
      write_png_fixture(path, rgba_fixture(2, 2, px));
      text += "PNG " + path + "\n";
    } else {
      text += img_delta_encode(px.data(), 2, 2, 4);
    }
  }
  return text;
}

int shown_frame(int32_t id) {
  int w, h;
  return gl_texture_rgba(id, &w, &h)[0] / 100;
}

TEST_F(TexTest, SeqAnimationsStepAndLoop) {
  for (int loop : {0, 1}) {
    // Each loop value gets its own file name, otherwise the second load would return the cached
    // first animation.
    std::string name = dir.file("anim" + std::to_string(loop) + ".seq");
    write_file(name, seq_file(dir, 10, loop, "0 1 2"));
    int32_t id = tex_load(name.c_str());
    ASSERT_NE(id, 0);
    EXPECT_EQ(shown_frame(id), 0);
    tex_restart_animation(id, 100);
    // 15 ticks after the restart at 10 per step is step 1. At 135 it is step 3, which wraps to 0
    // when looping and otherwise holds at 2; at 1005 it is step 90, again 0 or 2.
    tex_update_animations(115);
    EXPECT_EQ(shown_frame(id), 1);
    tex_update_animations(135);
    EXPECT_EQ(shown_frame(id), loop ? 0 : 2);
    tex_update_animations(1000 + 5);
    EXPECT_EQ(shown_frame(id), loop ? 0 : 2);
    tex_pause_animation(id);
    // Time 112 would be step 1 if the animation still ran, so an unchanged frame proves the pause.
    tex_update_animations(100 + 12);
    EXPECT_EQ(shown_frame(id), loop ? 0 : 2);
  }
}

TEST_F(TexTest, SeqRefusals) {
  struct Case {
    int ticks;
    const char* table;
    const char* message;
  } cases[] = {{0, "0 1 2", "Bad ticks per step in .seq"}, {10, "0 5 2", "Bad frame index in .seq step 1"}};
  for (auto& c : cases) {
    // Both cases reuse one name, so a failed load must not be remembered: the second file has to
    // be read to give its own message.
    std::string name = dir.file("bad.seq");
    write_file(name, seq_file(dir, c.ticks, 0, c.table));
    EXPECT_EQ(tex_load(name.c_str()), 0);
    EXPECT_TRUE(message_seen(c.message)) << c.message;
  }
  // One step and two frames, the second 4 wide against 2, so the size check fails on the last
  // frame read.
  std::string text = "ANIM1\n1 2 5 0\n0\n" + img_delta_encode(solid(2, 2, 4, {1, 1, 1, 1}).data(), 2, 2, 4) +
                     img_delta_encode(solid(4, 2, 4, {1, 1, 1, 1}).data(), 4, 2, 4);
  write_file(dir.file("mismatch.seq"), text);
  EXPECT_EQ(tex_load(dir.file("mismatch.seq").c_str()), 0);
  EXPECT_EQ(last_message(), "Width/height mismatch reading .seq");
}

TEST_F(TexTest, GenerationsSweep) {
  // A texture loaded in generation 0 is permanent: it survives the sweep in generation 2 though
  // nothing asks for it again.
  tex_generation = 0;
  int32_t permanent = tex_load(png("p.png", 2, 2, {1, 1, 1, 255}).c_str());
  tex_generation = 1;
  std::string used = png("u.png", 2, 2, {2, 2, 2, 255});
  std::string dropped = png("d.png", 2, 2, {3, 3, 3, 255});
  int32_t used_id = tex_load(used.c_str());
  int32_t dropped_id = tex_load(dropped.c_str());
  MipChain img;
  int32_t w, h;
  // Reads the same file as an in-memory image, which the sweep must drop separately from the GL
  // texture.
  ASSERT_EQ(tex_read_image(dropped.c_str(), &img, &w, &h), 1);
  EXPECT_STREQ(tex_get_image_name(img), dropped.c_str());
  write_file(dir.file("a.seq"), seq_file(dir, 10, 1, "0 1 2"));
  int32_t anim = tex_load(dir.file("a.seq").c_str());
  // track change: the next track asks for one of them again
  tex_generation = 2;
  tex_memory_bytes = 0;
  // The hit keeps the id and stamps it with generation 2, which is what saves it from the sweep;
  // dropped and the animation get no such request.
  EXPECT_EQ(tex_load(used.c_str()), used_id);
  EXPECT_EQ(tex_memory_bytes, 2 * 2 * 4 + 1 * 1 * 4);  // a re-stamped hit counts its levels again
  // The sweep names what it deletes only when verbose, and the two messages below depend on that.
  setting_verbosity = 1;
  tex_delete_unused();
  setting_verbosity = 0;
  EXPECT_TRUE(message_seen("deleting tid " + std::to_string(dropped_id) + " (" + dropped + ")"));
  EXPECT_TRUE(message_seen("deleting image " + dropped));
  EXPECT_STREQ(tex_get_name(permanent), dir.file("p.png").c_str());
  EXPECT_STREQ(tex_get_name(used_id), used.c_str());
  EXPECT_EQ(tex_get_name(dropped_id), nullptr);
  EXPECT_EQ(tex_get_name(anim), nullptr);
  EXPECT_FALSE(glIsTexture(dropped_id));
  EXPECT_EQ(tex_get_image_name(img), nullptr);
  tex_update_animations(500);  // the deleted animation is gone, nothing to touch
}

TEST_F(TexTest, CompressionFollowsTagAndSetting) {
  // Setting 0 ignores the tag, 1 compresses only tagged images and 2 compresses an untagged one as
  // well.
  struct Case {
    int setting;
    bool tag;
    GLint compressed;
  } cases[] = {{0, true, 0}, {1, true, 1}, {1, false, 0}, {2, false, 1}};
  int n = 0;
  for (auto& c : cases) {
    PngFixture f = rgba_fixture(8, 8, solid(8, 8, 4, {10, 20, 30, 255}));
    if (c.tag) f.texts_before = {"[compress]"};
    // A new file name for each case, so the cache cannot return a texture loaded under the
    // previous setting.
    std::string path = dir.file("c" + std::to_string(n++) + ".png");
    ASSERT_TRUE(write_png_fixture(path, f));
    setting_texture_compress = c.setting;
    int32_t before = tex_memory_bytes;
    int32_t id = tex_load(path.c_str());
    ASSERT_NE(id, 0);
    // Only growth is checked, because the size of a compressed texture is up to the driver.
    EXPECT_GT(tex_memory_bytes, before);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint compressed = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    EXPECT_EQ(compressed, c.compressed) << c.setting << " " << c.tag;
    if (c.tag) EXPECT_STREQ(tex_get_info_text(id), "[compress]");
    else EXPECT_EQ(tex_get_info_text(id), nullptr);
  }
  // SetUp does not reset this setting, so it would carry over into later tests.
  setting_texture_compress = 0;
}

TEST_F(TexTest, InMemoryImagesAreRgbaAndFitted) {
  std::string path = dir.file("shade.ppm");
  // 3x2 RGB pixels take 18 bytes. All are 0x40, so widening 3 to 4 cannot change the values, and
  // the alpha of 255 must have been added by the reader.
  write_file(path, std::string("P6 3 2 255\n") + std::string(18, '\x40'));
  MipChain px;
  int32_t w, h;
  ASSERT_EQ(tex_read_image(path.c_str(), &px, &w, &h), 1);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(px[0], 0x40);
  EXPECT_EQ(px[3], 255);
  MipChain again;
  ASSERT_EQ(tex_read_image(path.c_str(), &again, &w, &h), 1);
  EXPECT_EQ(again, px);
}

}  // namespace
