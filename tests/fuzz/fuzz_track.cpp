// Fuzz targets of the track's files: the terrain files, timing gates,
// objects, lighting and cameras (each through the whole track load, the
// fixture track's file replaced by the input), racing lines and shapes.
#include <cstdlib>
#include <string>

#include "core/mdl.h"
#include "core/tex.h"
#include "core/vfs.h"
#include "fuzz_util.h"
#include "shell/shell.h"
#include "sim/lines.h"
#include "track/shape.h"
#include "view/view.h"

namespace {

Terrain terrain_record;

// The caches keep what the fixture names; a sweep now and then drops what
// the inputs named.
void sweep_now_and_then(void) {
  static int inputs;
  if (++inputs % 64) return;
  tex_generation++;
  mdl_generation++;
  tex_delete_unused();
  mdl_delete_unused();
}

// The fixture track loaded with the parts of the input as these files (a
// missing part leaves the fixture's file), then released.
void load_track_with(const char* const* files, int count, const uint8_t* data, size_t size) {
  std::vector<std::string> parts = fuzz_split(data, size);
  for (int i = 0; i < count && i < (int)parts.size(); i++) fuzz_put(std::string("fz/") + files[i], parts[(size_t)i]);
  track.terrain = &terrain_record;
  track.folder = "fz";
  if (trk_load()) trk_unload();
  track.folder = nullptr;
  fuzz_restore_track();
  sweep_now_and_then();
}

void fuzz_gates(const uint8_t* data, size_t size) {
  static const char* const files[] = {"timing_gates"};
  load_track_with(files, 1, data, size);
}

void fuzz_objects(const uint8_t* data, size_t size) {
  static const char* const files[] = {"billboards", "statues", "flaggers", "decals"};
  load_track_with(files, 4, data, size);
}

void fuzz_lighting(const uint8_t* data, size_t size) {
  static const char* const files[] = {"lighting", "cameras"};
  load_track_with(files, 2, data, size);
}

// The terrain files alone, without a GL window: header, height map, tiles,
// shading and shadows.
void fuzz_terrain(const uint8_t* data, size_t size) {
  static const char* const files[] = {"terrain.hf", "terrain.png", "tileinfo", "tilemap", "shading.ppm", "shadows.pgm"};
  std::vector<std::string> parts = fuzz_split(data, size);
  for (int i = 0; i < 6 && i < (int)parts.size(); i++) fuzz_put(std::string("fz/") + files[i], parts[(size_t)i]);
  Terrain t = {};
  if (terrain_load(&t, "@fz", 1)) terrain_free(&t);
  fuzz_restore_track();
}

// A lines file for the fixture track's layout, loaded and pruned.
void fuzz_lines(const uint8_t* data, size_t size) {
  static bool loaded;
  if (!loaded) {
    track.terrain = &terrain_record;
    track.folder = "fz";
    if (!trk_load()) abort();  // the fixture itself must load
    loaded = true;
  }
  fuzz_put("fz/lines_fuzz", data, size);
  lines_load("lines_fuzz");
  lines_prune_crowded();
  lines_empty_store();
}

void fuzz_shape(const uint8_t* data, size_t size) {
  free(shape_parse("fuzz.shp", (const char*)data, (int32_t)size));
}

}  // namespace

const FuzzTarget fuzz_track_targets[] = {
    {"gates", FUZZ_GAME_DATA | FUZZ_GL | FUZZ_TRACK, fuzz_gates, nullptr},
    {"objects", FUZZ_GAME_DATA | FUZZ_GL | FUZZ_TRACK, fuzz_objects, nullptr},
    {"lighting", FUZZ_GAME_DATA | FUZZ_GL | FUZZ_TRACK, fuzz_lighting, nullptr},
    {"terrain", FUZZ_TRACK, fuzz_terrain, nullptr},
    {"lines", FUZZ_GAME_DATA | FUZZ_GL | FUZZ_TRACK, fuzz_lines, nullptr},
    {"shape", 0, fuzz_shape, nullptr},
    {nullptr, 0, nullptr, nullptr},
};
