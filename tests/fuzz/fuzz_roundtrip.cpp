// Round trips of every file the game saves: records set up from the input
// (through the game's own reader), saved, read back and saved again. The two
// saves must be equal, or something saved did not come back as it was.
// Input: a bundle of config, bike setup, timing gates, billboards, statues,
// edinfo and a lines file; a missing part skips its format.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/vfs.h"
#include "editor/editor.h"
#include "fuzz_util.h"
#include "shell/cfg.h"
#include "shell/session_local.h"
#include "shell/shell.h"
#include "sim/lines.h"
#include "view/view.h"

namespace {

Terrain terrain_record;

std::string home_file(const std::string& rel) {
  std::ifstream in(fuzz_home() + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void same_or_abort(const char* format, const std::string& first, const std::string& again) {
  if (first == again) return;
  fprintf(stderr, "roundtrip: %s saved %zu bytes, read back and saved %zu other bytes\n", format, first.size(),
          again.size());
  abort();
}

// save() writes rel; read() takes it back into the records.
template <typename Save, typename Read>
void round_trip(const char* format, const std::string& rel, Save save, Read read) {
  if (!save()) return;
  const std::string first = home_file(rel);
  read();
  if (!save()) abort();
  same_or_abort(format, first, home_file(rel));
}

bool load_fixture(void) {
  track.terrain = &terrain_record;
  track.folder = "fz";
  if (trk_load()) return true;
  track.folder = nullptr;
  return false;
}

void unload_fixture(void) {
  if (track.folder) trk_unload();
  track.folder = nullptr;
}

void fuzz_roundtrip(const uint8_t* data, size_t size) {
  static bool ready = (settings_reset(), true);
  (void)ready;
  std::vector<std::string> parts = fuzz_split(data, size);
  parts.resize(7, std::string("\x01"));  // a part that is missing is skipped
  auto given = [&](int i) { return parts[(size_t)i] != "\x01"; };

  if (given(0)) {
    fuzz_put("config", parts[0]);
    cfg_read_file("@config");
    round_trip("config", "config", [] { return cfg_write_file("@config"); }, [] {
      settings_reset();
      cfg_read_file("@config");
    });
    settings_reset();
  }
  if (given(1)) {
    fuzz_put("setups/fuzz", parts[1]);
    setup_read_file("fuzz");
    round_trip("setup", "setups/rt", [] { return setup_write_file("rt"); }, [] {
      setup_reset();
      setup_read_file("rt");
    });
    setup_reset();
  }
  // The track's files through one whole track load, saved, loaded again and
  // saved again; edinfo and lines on the loaded track.
  struct TrackFile {
    int part;
    const char* file;
    int (*save)(void);
  };
  const TrackFile track_files[] = {
      {2, "timing_gates", trk_save_timing_gates}, {3, "billboards", trk_save_billboards}, {4, "statues", trk_save_statues}};
  for (const TrackFile& f : track_files)
    if (given(f.part)) fuzz_put(std::string("fz/") + f.file, parts[(size_t)f.part]);
  if (load_fixture()) {
    std::vector<std::string> first(3);
    bool saved[3] = {};
    for (int i = 0; i < 3; i++) {
      if (!given(track_files[i].part)) continue;
      saved[i] = track_files[i].save();
      if (saved[i]) first[(size_t)i] = home_file(std::string("fz/") + track_files[i].file);
    }
    unload_fixture();
    if (!load_fixture()) abort();  // saved files the track cannot load
    for (int i = 0; i < 3; i++) {
      if (!saved[i]) continue;
      if (!track_files[i].save()) abort();
      same_or_abort(track_files[i].file, first[(size_t)i], home_file(std::string("fz/") + track_files[i].file));
    }
    if (given(5)) {
      fuzz_put("fz/edinfo", parts[5]);
      editor_init(nullptr, &terrain_record);
      round_trip("edinfo", "fz/edinfo", [] { return editor_save_edinfo(); }, [] {
        editor_free();
        editor_init(nullptr, &terrain_record);
      });
      editor_free();
    }
    if (given(6)) {
      const int learn = setting_learn;
      setting_learn = 1;
      fuzz_put("fz/lines_rt", parts[6]);
      lines_load("lines_rt");
      // An empty store saves nothing.
      round_trip("lines", "fz/lines_rt", [] {
        std::remove((fuzz_home() + "fz/lines_rt").c_str());
        lines_save("lines_rt");
        return !home_file("fz/lines_rt").empty();
      }, [] { lines_load("lines_rt"); });
      lines_empty_store();
      setting_learn = learn;
    }
  }
  unload_fixture();
  fuzz_restore_track();
}

}  // namespace

const FuzzTarget fuzz_roundtrip_targets[] = {
    {"roundtrip", FUZZ_GAME_DATA | FUZZ_GL | FUZZ_TRACK, fuzz_roundtrip, nullptr},
    {nullptr, 0, nullptr, nullptr},
};
