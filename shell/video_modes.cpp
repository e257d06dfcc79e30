// The "Video Mode" choice's list of full-screen modes, the numbered
// screenshots in the home folder, and the check of the generic bike files
// against the digest the game was built with.
#include <GL/gl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/img.h"
#include "core/rmd160.h"
#include "core/vfs.h"
#include "platform/tova.h"
#include "shell/session_local.h"

// Fills the choice of full-screen sizes, numbers and writes screenshots, and hashes a fixed list
// of files to compare with an expected digest. The three jobs share no state with one another.
// video_modes runs parallel to the choice's options, so one index serves both. A positive
// screenshot_counter is the next number to use; otherwise the file list is scanned to find it.
UiChoice* video_mode_choice;
VideoModePair* video_modes;
int32_t screenshot_counter;
int32_t fixed_files_ok;

namespace {

enum { MODE_TEXT = 22 };  // "%dx%d" of two int32 fits in 21 characters and a zero

const char* const fixed_files[] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp",   "@rear_wheel.shp",         "@generic_rider.shp",
};

}  // namespace

void main_build_video_modes(void) {
  const TovaDisplayMode* modes = tova_list_display_modes();
  // Counts the two fixed entries plus the modes with the first mode's colour depth. The fill loop
  // below must apply the same test, or it would overrun the block.
  int32_t n = 2;
  for (int32_t i = 0; modes && modes[i].width; i++)
    if (modes[i].depth == modes[0].depth) n++;
  // Pairs, option pointers and option texts in one block for the run.
  size_t bytes = (size_t)n * (sizeof(VideoModePair) + sizeof(const char*) + MODE_TEXT);
  char* block = (char*)mem_xmalloc(bytes);
  VideoModePair* pairs = (VideoModePair*)block;
  const char** options = (const char**)(block + (size_t)n * sizeof(VideoModePair));
  char* texts = block + (size_t)n * (sizeof(VideoModePair) + sizeof(const char*));
  options[0] = "Default Fullscreen";
  options[1] = "Windowed";
  // A size of 0 by 0 marks the two entries that name no particular mode.
  pairs[0] = pairs[1] = VideoModePair{0, 0};
  int32_t k = 2;
  for (int32_t i = 0; modes && modes[i].width; i++) {
    if (modes[i].depth != modes[0].depth) continue;
    char* text = texts + (size_t)k * MODE_TEXT;
    snprintf(text, MODE_TEXT, "%dx%d", modes[i].width, modes[i].height);
    options[k] = text;
    pairs[k] = VideoModePair{modes[i].width, modes[i].height};
    k++;
  }
  // The pairs start the block, so this also frees the previous options and texts; the choice is
  // pointed at the new ones just below.
  free(video_modes);
  video_modes = pairs;
  if (video_mode_choice) {
    video_mode_choice->options = options;
    video_mode_choice->count = n;
  }
}

int32_t shot_next_number(void) {
  if (screenshot_counter > 0) return screenshot_counter++;
  const char* const* files = vfs_list_files();
  int32_t highest = screenshot_counter;
  for (int32_t i = 0; files && files[i]; i++) {
    const char* name = files[i];
    if (strncmp(name, "screenshot", 10) != 0 || !isdigit((unsigned char)name[10])) continue;
    long v = 0;
    // Stopping at 100000000 keeps the value to nine digits, which fits int32_t.
    for (const char* p = name + 10; isdigit((unsigned char)*p) && v < 100000000; p++) v = v * 10 + (*p - '0');
    if (v > highest) highest = (int32_t)v;
  }
  // With screenshot007.png as the highest, this call returns 8 and leaves 9 for the next.
  screenshot_counter = highest + 2;
  return highest + 1;
}

int shot_save_screenshot(void) {
  int32_t number = shot_next_number();
  char name[32];
  snprintf(name, sizeof name, "@screenshot%03d.png", number);
  int written = 0;
  int32_t w = window_width, h = window_height;
  uint8_t* rgb = w > 0 && h > 0 ? (uint8_t*)malloc((size_t)w * h * 3) : nullptr;
  if (rgb) {
    // The default alignment of 4 pads rows: 5 pixels take 15 bytes but would be stored as 16,
    // overrunning the tightly sized buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    written = img_write_png_rgb(name, rgb, w, h);
    free(rgb);
  }
  // A picture that is not on disk is reported as such, never as saved.
  if (written) con_printf("Saved \"%s\"\n", name + 1);
  else con_printf("Screenshot \"%s\" could not be written\n", name + 1);
  return written;
}

void main_digest_fixed_files(char hex[41]) {
  Rmd160Ctx ctx;
  rmd160_init(&ctx);
  for (const char* name : fixed_files) {
    VfsFile* f = vfs_open(name, "rb");
    // A file that can't be opened adds nothing to the digest.
    if (!f) continue;
    char buffer[1024];
    int n;
    while ((n = vfs_read(f, buffer, sizeof buffer)) > 0) rmd160_update(&ctx, buffer, (uint32_t)n);
    vfs_close(f);
  }
  rmd160_final(&ctx);
  // Each call writes two digits and a zero that the next one overwrites; the last zero lands in
  // hex[40].
  for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
}

void main_check_fixed_files(void) {
  char hex[41];
  main_digest_fixed_files(hex);
  fixed_files_ok = strcmp(hex, fixed_files_expected) == 0;
}
