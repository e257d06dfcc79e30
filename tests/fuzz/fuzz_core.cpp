// Fuzz targets of the core loaders: archives, gzip and scrambled files, the
// scramble key, formatted input, images, texture sequences and links,
// models and fonts.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/font.h"
#include "core/img.h"
#include "core/mdl.h"
#include "core/scram.h"
#include "core/tex.h"
#include "core/vfs.h"
#include "core/vfs_local.h"
#include "fuzz_util.h"

namespace {

// Everything a name reads, up to a bound, through both read calls.
void drain(const char* name) {
  VfsFile* f = vfs_open(name, "rb");
  if (!f) return;
  char buffer[700];
  for (int i = 0; i < 4096 && vfs_getc(f) >= 0 && vfs_read(f, buffer, (int)sizeof buffer) > 0; i++) {
  }
  vfs_close(f);
}

void fuzz_archive(const uint8_t* data, size_t size) {
  fuzz_put("fuzz.saf", data, size);
  const char* const* names = vfs_list_files();
  for (int i = 0; names && names[i] && i < 64; i++) drain((std::string("@") + names[i]).c_str());
  VfsFile* f = vfs_open("@a", "rb");
  if (f) {
    vfs_seek(f, 3);
    vfs_getc(f);
    vfs_close(f);
  }
}

void fuzz_gzip(const uint8_t* data, size_t size) {
  fuzz_put("x.gz", data, size);
  drain("@x");
}

void fuzz_scrambled(const uint8_t* data, size_t size) {
  fuzz_put("x.scram", data, size);
  drain("@x");
  fuzz_put("y.gz.scram", data, size);
  drain("@y");
}

// The key file itself, read to open one of the build's scrambled files.
void fuzz_scram_key(const uint8_t* data, size_t size) {
  static std::string key, check;
  if (key.empty()) {
    key = fuzz_home() + "fuzz.key";
    VfsFile* built = vfs_open((std::string(BRAKKAN_BUILD_DIR) + "/data/scrambled/scramble_check.scram").c_str(), "rb");
    char buffer[4096];
    int n = built ? vfs_read(built, buffer, sizeof buffer) : 0;
    if (built) vfs_close(built);
    check.assign(buffer, (size_t)(n > 0 ? n : 0));
  }
  fuzz_put("fuzz.key", data, size);
  fuzz_put("c.scram", check);
  scram_key_file = key.c_str();
  drain("@c");
}

// Each pattern the loaders use, over and over until it stops converting.
void fuzz_scanf(const uint8_t* data, size_t size) {
  fuzz_put("x.txt", data, size);
  VfsFile* f = vfs_open("@x.txt", "rb");
  if (!f) return;
  int d[9];
  float v[5];
  char word[1024], hash[2];
  unsigned u;
  for (int round = 0; round < 64; round++) {
    int got = 0;
    switch (round % 8) {
      case 0: got = vfs_scanf(f, " %d %d %d %d %d %d %d %d %d ", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8]); break;
      case 1: got = vfs_scanf(f, " [ %f %f %f ] %f %f", &v[0], &v[1], &v[2], &v[3], &v[4]); break;
      case 2: got = vfs_scanf(f, "%1023s", word); break;
      case 3: got = vfs_scanf(f, " %1[#]%*[^\n]", hash); break;
      case 4: got = vfs_scanf(f, " \"%1023[^\"]\"", word); break;
      case 5: got = vfs_scanf(f, "%x %u %i %c", &u, &u, &d[0], &word[0]); break;
      case 6: got = vfs_read_int(f) != INT32_MIN; break;
      case 7: got = vfs_skip_comments(f); break;
    }
    if (got < 0 && vfs_peekc(f) < 0) break;
  }
  vfs_close(f);
}

void fuzz_png(const uint8_t* data, size_t size) {
  std::string path = fuzz_put("x.png", data, size);
  MipChain chain = nullptr;
  int32_t w, h, bpp;
  char* info = nullptr;
  if (img_read_png(path.c_str(), &chain, &w, &h, &bpp, &info)) free(chain);
  free(info);
  uint16_t* grey = nullptr;
  if (img_read_png_gray16(path.c_str(), &grey, &w, &h)) free(grey);
}

// PPM and PGM, binary and text.
void fuzz_pnm(const uint8_t* data, size_t size) {
  std::string path = fuzz_put("x.pnm", data, size);
  int32_t w, h;
  if (VfsFile* f = vfs_open(path.c_str(), "rb")) {
    uint8_t* grey = nullptr;
    if (img_read_pgm(f, &grey, &w, &h)) free(grey);
    vfs_close(f);
  }
  if (VfsFile* f = vfs_open(path.c_str(), "rb")) {
    MipChain chain = nullptr;
    if (img_read_rgb(f, &chain, &w, &h)) free(chain);
    vfs_close(f);
  }
}

// K6 and K7, as RGB and as RGBA.
void fuzz_delta(const uint8_t* data, size_t size) {
  std::string path = fuzz_put("x.k7", data, size);
  int32_t w, h;
  MipChain chain = nullptr;
  if (img_read_rgba(path.c_str(), &chain, &w, &h)) free(chain);
  if (VfsFile* f = vfs_open(path.c_str(), "rb")) {
    chain = nullptr;
    if (img_read_rgb(f, &chain, &w, &h)) free(chain);
    vfs_close(f);
  }
}

// A texture file (sequences "ANIM1", links "LINK", images); the cache is
// swept after each input.
void fuzz_texture(const uint8_t* data, size_t size) {
  // A FIFO for links to name: it must never be opened.
  static int fifo = mkfifo((fuzz_home() + "fifo").c_str(), 0600);
  (void)fifo;
  std::string path = fuzz_put("t/x", data, size);
  tex_load(path.c_str());
  tex_load("@t/x");
  tex_generation++;
  tex_delete_unused();
}

void fuzz_model(const uint8_t* data, size_t size) {
  fuzz_put("m/x.pq", data, size);
  if (PqModel* m = mdl_load_file("@m/x.pq")) {
    mdl_radius(m);
    mdl_free_lods(m);
    mdl_free_blocks(m);
  }
}

// A glyph image cut into the main font's cells.
void fuzz_font(const uint8_t* data, size_t size) {
  static char glyphs[95];
  for (int i = 0; i < 94; i++) glyphs[i] = (char)('!' + i);
  fuzz_put("fuzzfont.png", data, size);
  FontAtlas atlas;
  font_load_atlas(&atlas, "@fuzzfont.png", glyphs);
  free(atlas.pixels);
}

}  // namespace

const FuzzTarget fuzz_core_targets[] = {
    {"archive", 0, fuzz_archive, nullptr},
    {"gzip", 0, fuzz_gzip, nullptr},
    {"scrambled", 0, fuzz_scrambled, nullptr},
    {"scram_key", 0, fuzz_scram_key, nullptr},
    {"scanf", 0, fuzz_scanf, nullptr},
    {"png", 0, fuzz_png, nullptr},
    {"pnm", 0, fuzz_pnm, nullptr},
    {"delta", 0, fuzz_delta, nullptr},
    {"texture", FUZZ_GL, fuzz_texture, nullptr},
    {"model", FUZZ_GL, fuzz_model, nullptr},
    {"font", 0, fuzz_font, nullptr},
    {nullptr, 0, nullptr, nullptr},
};
