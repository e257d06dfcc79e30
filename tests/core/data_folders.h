// Data names ("@...") of one test resolved in folders of its own: the file
// layer's folders and index are built again for them, and what the texture
// and model caches took from them is dropped at the end, so that no later
// test is handed a texture or model of this test's folders.
#pragma once

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/font.h"
#include "core/mdl.h"
#include "core/tex.h"
#include "core/vfs_local.h"
#include "test_util.h"

struct DataFolders {
  ScopedEnv data, xdg;
  int32_t tex_saved = tex_generation, mdl_saved = mdl_generation;

  // data is the data folder ($QZ_HOME), xdg_home the $XDG_DATA_HOME.
  DataFolders(const std::string& data_folder, const std::string& xdg_home)
      : data("QZ_HOME", data_folder.c_str()), xdg("XDG_DATA_HOME", xdg_home.c_str()) {
    vfs_reset_for_tests();
    // Loads of this test are stamped with a generation of their own (never 0,
    // which the caches keep for good).
    tex_generation = mdl_generation = next_generation();
  }
  ~DataFolders() {
    vfs_reset_for_tests();
    tex_generation = mdl_generation = next_generation();
    tex_delete_unused();
    mdl_delete_unused();
    tex_generation = tex_saved;
    mdl_generation = mdl_saved;
  }
  static int32_t next_generation() {
    static int32_t last = 1 << 20;
    return ++last;
  }
};

// The game's fonts loaded for one test and released after it: loading them
// again over earlier ones would drop the earlier pixels unfreed.
struct GameFonts {
  GameFonts() { font_load_all(); }
  ~GameFonts() {
    GLuint texture = (GLuint)font_main.texture;
    if (texture) glDeleteTextures(1, &texture);
    free(font_main.pixels);
    free(font_numbers.pixels);
    free(font_numbers_condensed.pixels);
    memset(&font_main, 0, sizeof font_main);
    memset(&font_numbers, 0, sizeof font_numbers);
    memset(&font_numbers_condensed, 0, sizeof font_numbers_condensed);
  }
};
