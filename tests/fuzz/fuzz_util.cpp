/*
 * Builds a throwaway home and data folder under /tmp, so that the game's loaders read fuzz input
 * as if it were installed files. fuzz_init makes the folders, points the environment at them, then
 * opens a window, reads the fixture track and makes a physics world as the needs bits ask. After
 * that a target hands its bytes to fuzz_put, through fuzz_split first when one input holds several
 * files, and calls a loader. The fixture is kept in memory, from where fuzz_restore_track writes
 * it back over whatever an input replaced.
 */
#include "fuzz_util.h"

#include <ode/ode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/gl_ext.h"
#include "core/scram.h"
#include "core/vfs_local.h"
#include "editor/editor.h"
#include "platform/tova.h"
#include "shell/session_local.h"
#include "shell/shell.h"
#include "sim/bike.h"
#include "view/view.h"

// Begins with a zero byte, so a function that stops at zero sees an empty string; always pass the
// length 4 with it.
const char FUZZ_SEPARATOR[5] = {'\0', 'F', 'Z', '\0', '\0'};  // four bytes and the end

namespace {

std::string scratch, home, key_path;
std::map<std::string, std::string> track_files;  // the fixture's files by name
Terrain fuzz_terrain;

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs at exit, also after fail(), but not when a target aborts or crashes. The archive in the
// data folder is a symlink, so only the link is removed.
void remove_scratch(void) {
  std::error_code ignored;
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "fuzz: %s\n", what);
  exit(1);
}

}  // namespace

void fuzz_init(int needs) {
  // The race tick and the track loader reach the shell and the editor, as in the game.
  shell_hooks_install();
  editor_install();
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/brakkan-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) fail("can't make a scratch folder");
  scratch = pattern;
  atexit(remove_scratch);
  home = scratch + "/xdg/Brakkan/";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(scratch + "/data");
  setenv("XDG_DATA_HOME", (scratch + "/xdg").c_str(), 1);
  // The game data is the build's archive alone: the build tree around it
  // would make every rebuilt index walk thousands of files.
  if (needs & FUZZ_GAME_DATA)
    std::filesystem::create_symlink(std::string(BRAKKAN_BUILD_DIR) + "/zzzz.saf", scratch + "/data/zzzz.saf");
  setenv("QZ_HOME", (scratch + "/data").c_str(), 1);
  key_path = std::string(BRAKKAN_BUILD_DIR) + "/scramble.key";
  // Only the pointer is stored, so key_path lives at file level and must not change afterwards.
  scram_key_file = key_path.c_str();
  vfs_reset_for_tests();
  if (needs & FUZZ_GL) {
    if (!getenv("DISPLAY")) fail("this target needs a display (DISPLAY)");
    main_window = tova_open_gl("Brakkan fuzz", 160, 120, 24, 0, 16, 0, 0);
    if (!main_window) fail("can't open a GL window");
    gl_init_extensions();
  }
  if (needs & FUZZ_TRACK) {
    const char* from = getenv("BRAKKAN_FUZZ_FIXTURE");
    std::string dir = from ? from : std::string(BRAKKAN_BUILD_DIR) + "/fuzz/fixture_oval";
    std::error_code error;
    // With an error code, a missing folder gives an empty loop instead of an exception, and the
    // check below reports it.
    for (const auto& e : std::filesystem::directory_iterator(dir, error))
      if (e.is_regular_file()) track_files[e.path().filename().string()] = read_all(e.path());
    if (track_files.empty()) fail("no fixture track (BRAKKAN_FUZZ_FIXTURE)");
    fuzz_restore_track();
  }
  // The track's textures, models, tile and decal images come through the
  // hooks that the game installs at start-up; they need the GL window.
  if ((needs & FUZZ_GL) && (needs & FUZZ_TRACK)) trk_assets_install();
  if (needs & FUZZ_WORLD) {
    dInitODE2(0);
    phys_world_create();
    rider_slots_clear();
    setup_reset();
    skin_lists_build();
    bike_assets_install();
    track.terrain = &fuzz_terrain;
  }
}

const std::string& fuzz_home(void) { return home; }

std::string fuzz_put(const std::string& rel, const uint8_t* data, size_t size) {
  std::filesystem::path p = home + rel;
  std::filesystem::create_directories(p.parent_path());
  FILE* f = fopen(p.c_str(), "wb");
  if (!f) fail("can't write an input file");
  // Opening with "wb" has already emptied the file, so an input of size 0 leaves an empty file,
  // not the previous bytes.
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  vfs_reset_for_tests();
  return p.string();
}

std::string fuzz_put(const std::string& rel, const std::string& bytes) {
  return fuzz_put(rel, (const uint8_t*)bytes.data(), bytes.size());
}

// Gives one part more than there are separators: "A", separator, "B" gives "A" and "B", a trailing
// separator adds an empty part, and empty input gives one empty part.
std::vector<std::string> fuzz_split(const uint8_t* data, size_t size) {
  std::vector<std::string> parts;
  const std::string all((const char*)data, size);
  const std::string sep(FUZZ_SEPARATOR, 4);
  size_t at = 0;
  for (;;) {
    size_t next = all.find(sep, at);
    parts.push_back(all.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + sep.size();
  }
  return parts;
}

void fuzz_restore_track(void) {
  for (const auto& [name, bytes] : track_files) {
    std::filesystem::path p = home + "fz/" + name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // One reset after the loop covers all the files written.
  vfs_reset_for_tests();
}
