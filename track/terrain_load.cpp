// The terrain record's files: loading a track folder's height field, shading,
// shadows, tiles, tile map and decals; saving the editable ones; releasing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/img.h"
#include "core/mem.h"
#include "core/rmd160.h"
#include "core/vfs.h"
#include "track/track_local.h"

// Fills one Terrain record from a track folder in a fixed order. The header and heights come
// first, because they set the exponent and side by which the shading, shadows and tile map are
// sized or checked; node errors, textures and decals follow once those have passed. Graphics work
// goes through the function pointers in trk_asset_hooks, which are tested before use, with 0 or
// null standing for an absent image. Saving writes back heights, shading, tile map and decals, but
// neither shadows nor the tile table. Load, save and release share one file-level buffer of decal
// lines that could not be shown.
enum { SCRATCH_BYTES = 4194304 };

// Decal lines whose texture did not load: kept so that a save writes them back.
static struct {
  TextOut dropped_decals;
} terrain_files;

// Returns null on failure whatever required says; that flag only decides whether a message is
// printed, so the caller must still test the result.
VfsFile* terrain_open_file(const char* folder, const char* name, const char* mode, int required) {
  char path[2100];
  int n = snprintf(path, sizeof path, "%s/%s", folder, name);
  // A path that snprintf had to cut is not opened, since the shortened name could match a
  // different file.
  VfsFile* f = (n > 0 && n < (int)sizeof path) ? vfs_open(path, mode) : nullptr;
  if (!f && required) con_printf("Can't open '%.950s'", path);
  return f;
}

// Reads the rest of an open file into a new zero-terminated block.
static char* read_all(VfsFile* f, int32_t max_bytes, int32_t* length) {
  int32_t capacity = 65536, used = 0;
  // The extra byte beyond capacity is for the terminator, so writing data[used] stays in bounds
  // even when the block is exactly full. The realloc below keeps the same extra byte.
  char* data = (char*)mem_xmalloc((size_t)capacity + 1);
  for (;;) {
    if (used == capacity) {
      // The limit is tested only when the block is full, so the result can be longer than
      // max_bytes: with a limit of 100000 the block grows from 65536 to 131072 and is filled
      // before the loop stops.
      if (capacity > max_bytes) break;
      char* grown = (char*)realloc(data, (size_t)capacity * 2 + 1);
      if (!grown) mem_out_of_memory();
      data = grown;
      capacity *= 2;
    }
    int32_t got = vfs_read(f, data + used, capacity - used);
    // Zero or a negative count ends the read, and the bytes gathered so far are returned as they
    // are.
    if (got <= 0) break;
    used += got;
  }
  data[used] = 0;
  *length = used;
  return data;
}

// Clears the record without freeing anything, so whatever its pointers own must be released
// before. The null pointers it leaves are what lets terrain_free run on a record that was only
// partly loaded.
static void reset(Terrain* t) {
  t->heights = t->node_error = t->node_error_next = nullptr;
  t->lightmap_chunk_textures = nullptr;
  t->lightmap = t->normalmap = t->shadows = t->tilemap = t->split_bits = t->chunk_dirty_bits = nullptr;
  t->ground_tile_stamps = nullptr;
  t->ground_textures = t->ground_normal_textures = t->ground_specular_textures = nullptr;
  t->scratch = nullptr;
  memset(&t->decals, 0, sizeof t->decals);
  memset(t->decal_cells, 0, sizeof t->decal_cells);
  memset(&t->decal_query_a, 0, sizeof t->decal_query_a);
  memset(&t->decal_query_b, 0, sizeof t->decal_query_b);
  memset(t->tile_textures, 0, sizeof t->tile_textures);
  memset(t->tile_pixels, 0, sizeof t->tile_pixels);
  memset(t->ring_textures, 0, sizeof t->ring_textures);
  memset(t->ring_normal_textures, 0, sizeof t->ring_normal_textures);
  memset(t->ring_specular_textures, 0, sizeof t->ring_specular_textures);
  memset(t->ring_valid, 0, sizeof t->ring_valid);
  memset(t->ring_stamps, 0, sizeof t->ring_stamps);
  t->tile_count = 0;
  t->frame_counter = t->modified = t->heights_locked = 0;
  t->camera_cell[0] = t->camera_cell[1] = -1000000;
  t->render_method = 0;
  t->framebuffer = 0;
  t->texture_size = 128;
  t->use_shaders = 0;
  t->lightmap_chunks = 0;
  t->exponent = 0;
  t->side = 0;
}

int terrain_parse_header(const char* text, int32_t length, int32_t* exponent, float* spacing, float* min_height,
                         float* max_height, int32_t* body) {
  int used = -1;
  // The blank before %n swallows white space, so used ends at the first other character after the
  // four numbers. For "10 1.0 0 50" and a line feed that is index 12, where terrain_load looks for
  // the ':' of raw samples. used stays -1 if the scan stops earlier.
  int n = sscanf(text, "%d %f %f %f %n", exponent, spacing, min_height, max_height, &used);
  if (n != 4 || used < 0 || used > length) return 0;
  *body = used;
  return 1;
}

// Runs before anything is allocated from these values, so shifts and sizes computed from the
// exponent can rely on its range.
int terrain_check_header(int32_t exponent, float spacing, float min_height, float max_height) {
  if (exponent < TERRAIN_EXPONENT_MIN || exponent > TERRAIN_EXPONENT_MAX) return 0;
  if (!std::isfinite(spacing) || !(spacing > 0.0f) || spacing > 65536.0f) return 0;
  // The difference is tested as well because two finite limits, such as -3e38 and 3e38, can differ
  // by more than a float holds, which would make the height scale infinite.
  return std::isfinite(min_height) && std::isfinite(max_height) && std::isfinite(max_height - min_height);
}

// The drawing side's objects; none without it.
static int32_t checker(Terrain* t, int32_t square, int32_t brightness) {
  return trk_asset_hooks.checker ? trk_asset_hooks.checker(t, square, brightness) : 0;
}

void terrain_free(Terrain* t) {
  // The hook runs first, while the record still holds its texture ids and arrays.
  if (trk_asset_hooks.release) trk_asset_hooks.release(t);
  // The growing arrays are set up only by load_decals. After a load that failed earlier they are
  // still zeroed from reset, and this test skips them.
  if (t->decals.data) {
    grow_free(&t->decals);
    grow_free(&t->decal_query_a);
    grow_free(&t->decal_query_b);
    for (auto& row : t->decal_cells)
      for (DecalIndexCell& c : row) grow_free(&c.decals);
  }
  // This one block also holds the normal and specular ids, so those two pointers must not be freed
  // separately.
  free(t->ground_textures);
  free(t->shadows);
  free(t->chunk_dirty_bits);
  free(t->ground_tile_stamps);
  free(t->lightmap_chunk_textures);
  free(t->tilemap);
  free(t->lightmap);
  free(t->normalmap);
  free(t->heights);
  free(t->split_bits);
  free(t->node_error);
  free(t->node_error_next);
  free(t->scratch);
  // The kept lines belong to the terrain being released; left in place, they would be saved into
  // the next track's decals.
  text_free(&terrain_files.dropped_decals);
  reset(t);
}

// Steps of the load after the height field; 0 after a message on failure.
static int load_maps(Terrain* t, const char* folder);
static int load_tiles(Terrain* t, const char* folder);
static void load_decals(Terrain* t, const char* folder);
static void build_textures(Terrain* t);

// Returns 1 with the record filled, or 0. A failure before the heights are allocated leaves the
// record reset; a failure in the maps or tiles goes through terrain_free, which releases whatever
// had been allocated by then.
int terrain_load(Terrain* t, const char* folder, int32_t requested_method) {
  // A record still holding a terrain is released first, not overwritten.
  if (t->heights) terrain_free(t);
  reset(t);
  text_free(&terrain_files.dropped_decals);
  VfsFile* f = terrain_open_file(folder, "terrain.hf", "rb", 1);
  if (!f) return 0;
  // Raw samples of the largest terrain, the header and some slack.
  const int32_t largest = 2 * ((2 << TERRAIN_EXPONENT_MAX) + 1) * ((2 << TERRAIN_EXPONENT_MAX) + 1) + 4096;
  int32_t length;
  char* text = read_all(f, largest, &length);
  vfs_close(f);
  int32_t n = 0, body = 0;
  float spacing = 0, min_h = 0, max_h = 0;
  if (!terrain_parse_header(text, length, &n, &spacing, &min_h, &max_h, &body) ||
      !terrain_check_header(n, spacing, min_h, max_h)) {
    con_print("Bad height field parameters");
    con_print("Error reading heights");
    free(text);
    return 0;
  }
  // The field has 2N cells, and so 2N + 1 samples, along each side. An exponent of 8 gives N =
  // 256, side = 513 and 263169 samples.
  const int32_t N = 1 << n, side = 2 * N + 1;
  const int64_t samples = (int64_t)side * side;
  // A ':' right after the header means that 16-bit samples follow in this same file; otherwise the
  // heights are read from terrain.png.
  const int raw = body < length && text[body] == ':';
  // Bytes past the end of a short raw file read as 255; bytes after the
  // samples are not part of the height field.
  const int64_t present = raw ? (int64_t)length - body - 1 : 0;
  if (raw && present < 2 * samples)
    tova_log_printf("terrain.hf: %lld of %lld sample bytes missing, padded with 255\n",
                    (long long)(2 * samples - present), (long long)(2 * samples));
  t->spacing = spacing;
  t->exponent = n;
  t->side = side;
  t->double_spacing = 2.0f * spacing;
  t->world_size = 2.0f * (float)N * spacing;
  t->detail = gfx_ground_tolerance;
  t->revision = 1;
  t->max_height = max_h;
  t->min_height = min_h;
  t->lod_revision = 0;
  memset(t->lod_resume, 0, sizeof t->lod_resume);
  t->lod_resume[0] = n;
  // Node count of a full quadtree with n + 1 levels, 1 + 4 + ... + 4^n. The integer division drops
  // a remainder of 1: for n = 2, 64 / 3 = 21 = 1 + 4 + 16. The split bits take one bit per node,
  // rounded up to whole bytes.
  const int64_t nodes = ((int64_t)1 << (2 * n + 2)) / 3;
  t->split_bits = (uint8_t*)mem_xmalloc((size_t)(nodes + 7) / 8);
  memset(t->split_bits, 0, (size_t)(nodes + 7) / 8);
  t->heights = (float*)mem_xmalloc((size_t)samples * sizeof(float));
  Rmd160Ctx digest;
  rmd160_init(&digest);
  // Maps sample 0 to min_h and 65535 to max_h.
  const float scale = (max_h - min_h) / 65535.0f;
  if (raw) {
    // The digest and the loop below read exactly 2 * samples bytes, so a short file is first
    // copied into a block of full size. A sample made wholly of padding reads as 65535 and lands
    // at max_h.
    if (present < 2 * samples) {
      char* padded = (char*)mem_xmalloc((size_t)(body + 1 + 2 * samples));
      memcpy(padded, text, (size_t)length);
      memset(padded + length, 255, (size_t)(body + 1 + 2 * samples - length));
      free(text);
      text = padded;
    }
    const uint8_t* s = (const uint8_t*)text + body + 1;
    rmd160_update(&digest, s, (int32_t)(2 * samples));
    // Samples are stored low byte first: the bytes 0x34 0x12 give 0x1234, or 4660.
    for (int64_t i = 0; i < samples; i++) t->heights[i] = min_h + (float)(s[2 * i] | s[2 * i + 1] << 8) * scale;
  } else {
    char png[2100];
    snprintf(png, sizeof png, "%s/terrain.png", folder);
    uint16_t* image = nullptr;
    int32_t w = 0, h = 0;
    if (img_read_png_gray16(png, &image, &w, &h) && w > 0 && h > 0) {
      for (int32_t z = 0; z < side; z++)
        for (int32_t x = 0; x < side; x++) {
          // An image smaller than the field repeats its last row and column, and a larger one is
          // cut, so its size need not match side.
          uint16_t v = image[(size_t)(z < h ? z : h - 1) * w + (x < w ? x : w - 1)];
          // The digest gets the bytes in the order of the raw form, so the same samples give the
          // same digest whichever file they came from.
          uint8_t b[2] = {(uint8_t)(v & 255), (uint8_t)(v >> 8)};
          rmd160_update(&digest, b, 2);
          t->heights[(size_t)z * side + x] = min_h + (float)v * scale;
        }
    } else {
      // An unreadable height image does not fail the load; the ground becomes flat at min_h.
      for (int64_t i = 0; i < samples; i++) t->heights[i] = min_h;
    }
    free(image);
  }
  free(text);
  rmd160_final(&digest);
  if (setting_verbosity >= 2) {
    char hex[41];
    // Each call writes two digits and a zero that the next call overwrites; 20 bytes need 40
    // digits and one final zero.
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", digest.digest[i]);
    tova_log_printf("%s\n", hex);
  }
  t->node_error = (float*)mem_xmalloc((size_t)nodes * sizeof(float));
  t->node_error_next = (float*)mem_xmalloc((size_t)nodes * sizeof(float));
  memset(t->node_error, 0, (size_t)nodes * sizeof(float));
  memset(t->node_error_next, 0, (size_t)nodes * sizeof(float));
  t->scratch = (uint8_t*)mem_xmalloc(SCRATCH_BYTES);

  int32_t size = gfx_ground_texture_size;
  uint32_t fbo = 0;
  // Method 3 needs both the hook and a nonzero framebuffer. If a request for 3 gets none, it ends
  // at method 1, not 2, because the next branch tests for an exact request of 2. Methods 1 and 2
  // limit the texture size to 256.
  if (requested_method == 3 && trk_asset_hooks.framebuffer) fbo = trk_asset_hooks.framebuffer();
  if (fbo) {
    t->render_method = 3;
    t->framebuffer = fbo;
    t->texture_size = size;
    con_print("Terrain texture rendering with framebuffer objects");
  } else if (requested_method == 2) {
    t->render_method = 2;
    t->texture_size = size < 256 ? size : 256;
    con_print("Terrain texture rendering with CopyTexSubImage");
  } else {
    t->render_method = 1;
    t->texture_size = size < 256 ? size : 256;
    con_print("Terrain texture rendering with TexSubImage");
  }
  // The terrain shaders read the normal map that the drawing side builds.
  t->use_shaders = gfx_terrain_shaders && track.lighting.dynamic_lighting && t->render_method >= 2 &&
                   trk_asset_hooks.normal_map;

  // The maps are checked against the header before the costly node errors,
  // so that a damaged track is refused at once.
  if (!load_maps(t, folder) || !load_tiles(t, folder)) {
    terrain_free(t);
    return 0;
  }
  // The first frame needs a whole set of node errors.
  if (trk_asset_hooks.lod_errors) trk_asset_hooks.lod_errors(t);
  // use_shaders is set only when this hook exists, so it is called without a test. It has to run
  // before build_textures, which copies from t->normalmap in this case.
  if (t->use_shaders) trk_asset_hooks.normal_map(t);
  build_textures(t);
  load_decals(t, folder);
  return 1;
}

// Fills the lightmap with three bytes per height sample and the shadows with one. Shading is
// required, while a missing shadow file leaves all shadows 0. On failure the maps already
// allocated stay in the record for terrain_free, which the caller runs.
static int load_maps(Terrain* t, const char* folder) {
  const int32_t side = t->side;
  const size_t samples = (size_t)side * side;
  // shadingx2.ppm holds the lightmap bytes as they are kept in memory, while shading.ppm holds
  // them doubled, so 200 there becomes 100. The first is preferred because doubling cannot keep
  // values above 127.
  int halve = 0;
  VfsFile* f = terrain_open_file(folder, "shadingx2.ppm", "rb", 0);
  if (!f) {
    f = terrain_open_file(folder, "shading.ppm", "rb", 1);
    if (!f) return 0;
    halve = 1;
  }
  uint8_t* image = nullptr;
  int32_t w = 0, h = 0;
  int ok = img_read_rgb(f, &image, &w, &h);
  vfs_close(f);
  if (!ok) {
    con_print("Error reading shading");
    return 0;
  }
  if (w != side || h != side) {
    con_printf("Bad shading dimensions (%dx%d)", w, h);
    free(image);
    return 0;
  }
  t->lightmap = (uint8_t*)mem_xmalloc(samples * 3);
  for (size_t i = 0; i < samples * 3; i++) t->lightmap[i] = halve ? image[i] >> 1 : image[i];
  free(image);

  t->shadows = (uint8_t*)mem_xmalloc(samples);
  memset(t->shadows, 0, samples);
  f = terrain_open_file(folder, "shadows.pgm", "rb", 0);
  if (f) {
    uint8_t* grey = nullptr;
    ok = img_read_pgm(f, &grey, &w, &h);
    vfs_close(f);
    if (!ok) {
      con_print("Error reading shadows");
      return 0;
    }
    if (w != side || h != side) {
      tova_log_printf("Bad shadow dimensions (%dx%d)\n", w, h);
      free(grey);
      return 0;
    }
    // The file is inverted on reading: white, 255, becomes 0, the same as having no shadow file.
    for (size_t i = 0; i < samples; i++) t->shadows[i] = (uint8_t)(255 - grey[i]);
    free(grey);
  }
  return 1;
}

// Builds the tile table before reading the tile map, because the map's entries are limited by
// tile_count.
static int load_tiles(Terrain* t, const char* folder) {
  if (setting_verbosity >= 1)
    tova_log_printf("%lu bytes texture memory used before ground tiles loaded\n", trk_texture_memory());
  VfsFile* f = terrain_open_file(folder, "tileinfo", "rb", 0);
  if (f) {
    tile_read_tileinfo(t, f);
    vfs_close(f);
  } else {
    f = terrain_open_file(folder, "texturelist", "rb", 0);
    if (!f) {
      // The old "texturelist" is only a stand-in: the file missing is "tileinfo".
      con_printf("Can't open '%.900s/tileinfo'", folder);
      return 0;
    }
    int32_t length;
    char* text = read_all(f, TRK_TEXT_MAX, &length);
    vfs_close(f);
    tile_parse_texturelist(t, text, length);
    free(text);
  }
  if (setting_verbosity >= 1)
    tova_log_printf("%lu bytes texture memory used after ground tiles loaded\n", trk_texture_memory());

  f = terrain_open_file(folder, "tilemap", "rb", 1);
  if (!f) return 0;
  const int32_t N = 1 << t->exponent;
  // The map has N by N one-byte entries, whereas the height field has 2N by 2N cells.
  const size_t entries = (size_t)N * N;
  t->tilemap = (uint8_t*)mem_xmalloc(entries);
  // A short tile map leaves its missing entries at tile 0.
  memset(t->tilemap, 0, entries);
  size_t got = 0;
  int32_t part;
  // Reads pieces of at most 65536 bytes until the map is full or a read gives nothing; any further
  // bytes in the file are ignored.
  while (got < entries && (part = vfs_read(f, t->tilemap + got, (int32_t)(entries - got > 65536 ? 65536 : entries - got))) > 0)
    got += (size_t)part;
  vfs_close(f);
  // Entries beyond the table are pulled back to its last tile: with 5 tiles an entry of 9 becomes
  // 4. With an empty table all of them become 0.
  const int32_t last = t->tile_count > 0 ? t->tile_count - 1 : 0;
  for (size_t i = 0; i < entries; i++)
    if (t->tilemap[i] > last) t->tilemap[i] = (uint8_t)last;
  return 1;
}

// Gives the smallest power of two that is not below v, and 1 for v of 1 or less: 384 gives 512,
// and 512 stays 512.
static int32_t next_pow2(int32_t v) {
  int32_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Needs the lightmap, or the normal map when shaders are in use, and the scratch block. It uploads
// the overlapping low detail chunks, then fills the ring and ground slots with checker textures.
static void build_textures(Terrain* t) {
  const int32_t N = 1 << t->exponent, side = t->side;
  // Chunks per side, which is 2N / 384 rounded up, counted in units of 128 samples. For 2N = 512
  // there are 4 units, and (4 + 2) / 3 gives 2 chunks.
  const int32_t V = (2 * N / 128 + 2) / 3;
  t->lightmap_chunks = V;
  t->chunk_dirty_bits = (uint8_t*)mem_xmalloc((size_t)(V * V + 7) / 8);
  memset(t->chunk_dirty_bits, 0, (size_t)(V * V + 7) / 8);
  t->upload_cursor = 0;
  // This is the width formula of the chunk loop below with c = V - 1, so it must change along with
  // it. For 2N = 512 and V = 2 both give 256.
  int32_t K = next_pow2(2 * N - 384 * V + 512);
  t->last_chunk_scale = 1.0f / (float)(K < 512 ? K : 512);
  if (t->render_method >= 2) {
    t->lightmap_chunk_textures = (int32_t*)mem_xmalloc((size_t)V * V * sizeof(int32_t));
    for (int32_t r = 0; r < V; r++)
      for (int32_t c = 0; c < V; c++) {
        // A chunk advances by 384 samples and carries a border of 64 on both sides, which makes
        // 512. Those at the far edge may be smaller, rounded up to a power of two.
        int32_t w = next_pow2(2 * N - 384 * c + 128), h = next_pow2(2 * N - 384 * r + 128);
        if (w > 512) w = 512;
        if (h > 512) h = 512;
        const uint8_t* src = t->use_shaders ? t->normalmap : t->lightmap;
        for (int32_t z = 0; z < h; z++)
          for (int32_t x = 0; x < w; x++) {
            // Steps back by the border, so chunk 1 starts at sample 384 - 64 = 320. Positions
            // outside the field are then clamped and repeat its edge samples.
            int32_t sx = 384 * c - 64 + x, sz = 384 * r - 64 + z;
            sx = sx < 0 ? 0 : (sx >= side ? side - 1 : sx);
            sz = sz < 0 ? 0 : (sz >= side ? side - 1 : sz);
            // Rows are packed w pixels wide. The largest chunk takes 512 * 512 * 3 = 786432 bytes,
            // which fits in SCRATCH_BYTES; raising the 512 limit must respect that.
            memcpy(t->scratch + ((size_t)z * w + x) * 3, src + ((size_t)sz * side + sx) * 3, 3);
          }
        t->lightmap_chunk_textures[r * V + c] = trk_asset_hooks.upload_rgb ? trk_asset_hooks.upload_rgb(t->scratch, w, h) : 0;
      }
    if (setting_verbosity >= 1) tova_log_printf("%dx%d low detail textures needed for %dx%d field\n", V, V, side, side);
  }
  if (setting_verbosity >= 1)
    tova_log_printf("%lu bytes texture memory used after low detail ground textures\n", trk_texture_memory());

  for (int m = 0; m < 6; m++)
    for (int a = 0; a < 4; a++)
      for (int b = 0; b < 4; b++) {
        // Each step m gets darker, 255, 212, 170, 127, 85 and 42, while the checker squares shrink
        // from 64 to 2.
        int32_t bright = 255 * (6 - m) / 6;
        t->ring_textures[m][a][b] = checker(t, 64 >> m, bright);
        t->ring_normal_textures[m][a][b] = t->use_shaders ? checker(t, 64 >> m, bright) : 0;
        t->ring_specular_textures[m][a][b] = t->use_shaders ? checker(t, 64 >> m, bright) : 0;
      }
  // One ground texture stands for 64 by 64 tile map entries: an exponent of 8 gives per = 4 and
  // count = 16. The shift needs an exponent of at least 6, so TERRAIN_EXPONENT_MIN must not go
  // below that.
  const int32_t per = 1 << (t->exponent - 6), count = per * per;
  // The normal and specular tiles share the colour tiles' allocation.
  const int32_t kinds = t->use_shaders ? 3 : 1;
  t->ground_textures = (int32_t*)mem_xmalloc((size_t)count * kinds * sizeof(int32_t));
  t->ground_normal_textures = t->use_shaders ? t->ground_textures + count : nullptr;
  t->ground_specular_textures = t->use_shaders ? t->ground_textures + 2 * count : nullptr;
  for (int32_t i = 0; i < count * kinds; i++) t->ground_textures[i] = checker(t, 16, 0);
  t->ground_tile_stamps = (int32_t*)mem_xmalloc((size_t)count * sizeof(int32_t));
  for (int32_t i = 0; i < count; i++) t->ground_tile_stamps[i] = -1;
}

// The decal's normal or specular texture: its name with the extension
// replaced by kind + ".png", else kind + ".ppm"; 0 without an extension.
static int32_t decal_variant(const char* name, const char* kind) {
  // With the kind "_tnorm", "rock.png" is tried as "rock_tnorm.png" and then as "rock_tnorm.ppm".
  const char* dot = strrchr(name, '.');
  if (!dot) return 0;
  char repl[16];
  snprintf(repl, sizeof repl, "%s.png", kind);
  int32_t id = trk_load_texture_variant(name, dot, repl);
  if (id) return id;
  snprintf(repl, sizeof repl, "%s.ppm", kind);
  return trk_load_texture_variant(name, dot, repl);
}

static void load_decals(Terrain* t, const char* folder) {
  static TextWindow win;
  // The arrays are set up before the file is opened, so a track without decals still ends with
  // usable empty ones.
  grow_init(&t->decals, sizeof(Decal));
  grow_init(&t->decal_query_a, sizeof(int32_t));
  grow_init(&t->decal_query_b, sizeof(int32_t));
  for (auto& row : t->decal_cells)
    for (DecalIndexCell& c : row) grow_init(&c.decals, sizeof(int32_t));
  VfsFile* f = terrain_open_file(folder, "decals", "rb", 0);
  if (!f) return;
  int32_t length;
  char* text = read_all(f, TRK_TEXT_MAX, &length);
  vfs_close(f);
  char* name = (char*)mem_xmalloc(1024);
  int32_t pos = 0;
  for (;;) {
    float v[5];
    int used = -1;
    // The blank before %n swallows the line end, so the next round starts at the following '['.
    // The first entry that is incomplete or has a non-finite number ends the loop: earlier decals
    // stay, later ones are not read.
    if (sscanf(text_window(&win, text, length, pos), "[ %f %f ] %f %f %f %1023s %n", &v[0], &v[1], &v[2], &v[3], &v[4], name, &used) < 6 ||
        !finite_all(v, 5))
      break;
    Decal d;
    memset(&d, 0, sizeof d);
    // Method 1 keeps the decal's pixels in memory, and the other methods keep a texture id. The
    // memset above leaves the unused one empty, which the test for a dropped decal relies on.
    if (t->render_method == 1) {
      uint8_t* p = nullptr;
      if (trk_asset_hooks.image && trk_asset_hooks.image(name, &p, &d.width, &d.height)) d.pixels = p;
    } else if (trk_asset_hooks.texture) {
      d.texture = trk_asset_hooks.texture(name);
    }
    if (t->use_shaders) {
      d.normal_texture = decal_variant(name, "_tnorm");
      d.specular_texture = decal_variant(name, "_tspec");
    }
    d.x = v[0];
    d.z = v[1];
    d.angle = v[2];
    d.size = v[3];
    d.aspect = v[4];
    d.sin_angle = std::sin(d.angle);
    d.cos_angle = std::cos(d.angle);
    if (d.texture || d.pixels) grow_append(&t->decals, &d);
    else text_printf(&terrain_files.dropped_decals, "[%f %f] %f %f %f %.1023s\n", v[0], v[1], v[2], v[3], v[4], name);
    if (used < 0) break;
    pos += used;
  }
  free(name);
  free(text);
  // The hook is called only after the loop, when all decals are in the array and their indices are
  // final.
  if (trk_asset_hooks.decal_inserted)
    for (int32_t i = 0; i < t->decals.count; i++) trk_asset_hooks.decal_inserted(t, i);
}

// ---------------------------------------------------------------------------
// Saving

static int save_bytes(const char* file, const void* bytes, int32_t length) {
  char path[1100];
  if (!track.folder || !trk_file_name(path, sizeof path, track.folder, file)) {
    con_printf("Can't open '%s'", file);
    return 0;
  }
  return trk_file_write(path, bytes, length);
}

// Writes the files one after another and stops at the first failure, returning 0 with the earlier
// files already replaced. The record's height limits are updated even if a later write fails.
int terrain_save(Terrain* t) {
  if (!t->heights || !track.folder) return 0;
  const int32_t side = t->side;
  const size_t samples = (size_t)side * side;
  // The limits are measured again from the heights, so that edited ground uses the full 16-bit
  // range and nothing falls outside it.
  float lo = t->heights[0], hi = t->heights[0];
  for (size_t i = 1; i < samples; i++) {
    if (t->heights[i] < lo) lo = t->heights[i];
    if (t->heights[i] > hi) hi = t->heights[i];
  }
  t->min_height = lo;
  t->max_height = hi;
  TextOut out = {};
  // No ':' follows the header, so the next load takes the heights from terrain.png.
  text_printf(&out, "%d %f %f %f\n", t->exponent, t->spacing, lo, hi);
  int ok = save_bytes("terrain.hf", out.data, out.length);
  text_free(&out);
  if (!ok) return 0;

  uint16_t* png = (uint16_t*)mem_xmalloc(samples * sizeof(uint16_t));
  // Flat ground would divide by zero. With k = 0 all samples are written as 0, which loads back as
  // lo.
  float k = hi > lo ? 1.0f / (hi - lo) : 0.0f;
  // Adding 0.5 rounds to the nearest step: with limits 0 and 100, a height of 25 gives 16383.75 +
  // 0.5, stored as 16384.
  for (size_t i = 0; i < samples; i++) png[i] = (uint16_t)((t->heights[i] - lo) * k * 65535.0f + 0.5f);
  char path[1100];
  trk_file_name(path, sizeof path, track.folder, "terrain.png");
  ok = img_write_png_gray16(path, png, side, side, TRK_BACKUPS);
  free(png);
  if (!ok) return 0;

  char header[64];
  int hl = snprintf(header, sizeof header, "P6\n%d %d\n255\n", side, side);
  uint8_t* ppm = (uint8_t*)mem_xmalloc((size_t)hl + samples * 3);
  memcpy(ppm, header, (size_t)hl);
  // Reverses the halving in load_maps: 100 is written as 200, and anything above 127 becomes 255.
  for (size_t i = 0; i < samples * 3; i++) ppm[hl + i] = (uint8_t)(t->lightmap[i] > 127 ? 255 : t->lightmap[i] * 2);
  ok = save_bytes("shading.ppm", ppm, (int32_t)(hl + samples * 3));
  if (ok) {
    // The header is the same for both shading files, so only the pixels behind it are replaced.
    memcpy(ppm + hl, t->lightmap, samples * 3);
    ok = save_bytes("shadingx2.ppm", ppm, (int32_t)(hl + samples * 3));
  }
  free(ppm);
  if (!ok) return 0;
  const int32_t N = 1 << t->exponent;
  if (!save_bytes("tilemap", t->tilemap, N * N)) return 0;

  if (t->decals.data) {
    for (int32_t i = 0; i < t->decals.count; i++) {
      const Decal* d = (const Decal*)t->decals.data + i;
      const TrackAssetHooks& h = trk_asset_hooks;
      // A Decal does not hold its file name, so the name is asked back from the image or texture
      // it uses.
      const char* name = t->render_method == 1 ? (d->pixels && h.image_name ? h.image_name((uint8_t*)d->pixels) : nullptr)
                                               : (h.texture_name ? h.texture_name(d->texture) : nullptr);
      text_printf(&out, "[%f %f] %f %f %f %.1023s\n", d->x, d->z, d->angle, d->size, d->aspect, name ? name : "null");
    }
    // Lines kept from the load go after the live decals, so they can change their place in the
    // file.
    if (terrain_files.dropped_decals.length)
      text_append(&out, terrain_files.dropped_decals.data, terrain_files.dropped_decals.length);
    // The file is written even when no decal is left, so that removed ones do not return on the
    // next load.
    ok = save_bytes("decals", out.data ? out.data : "", out.length);
    text_free(&out);
    if (!ok) return 0;
  }
  return 1;
}
