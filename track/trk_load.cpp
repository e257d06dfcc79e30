// Loading and unloading the current track, its digest, and the list of
// installed tracks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "core/rmd160.h"
#include "core/vfs.h"
#include "track/shape.h"
#include "track/track_local.h"

// Builds the sorted list of installed tracks, loads one of them into the global track and releases
// it again. Loading looks up track.folder in the list, then reads lighting, terrain, gates,
// objects and cameras in an order that later steps depend on, and feeds some of the files into one
// digest along the way. A failed load returns 0 with the folder and display name cleared and its
// data already released. A successful one is undone with trk_unload.
int32_t trk_requested_method = 1;

// ---------------------------------------------------------------------------
// Track list

static struct {
  GrowArray entries;  // of TrackListEntry
} track_list;

// Folds only the ASCII letters A to Z; other bytes compare by their unsigned value. The sign of
// the result gives the order.
static int lower_compare(const char* a, const char* b) {
  for (;; a++, b++) {
    int ca = (unsigned char)*a, cb = (unsigned char)*b;
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb || !ca) return ca - cb;
  }
}

static int ends_with(const char* s, const char* tail) {
  size_t sl = strlen(s), tl = strlen(tail);
  return tl <= sl && strcmp(s + sl - tl, tail) == 0;
}

// A folder counts as a track if it holds a terrain.hf in one of four forms. A second call empties
// the list and fills it anew.
void trk_list_build(void) {
  if (track_list.entries.data) track_list.entries.count = 0;
  else grow_init(&track_list.entries, sizeof(TrackListEntry));
  const char* const* names = vfs_list_files();
  for (int32_t i = 0; names && names[i]; i++) {
    const char* name = names[i];
    if (!ends_with(name, "/terrain.hf") && !ends_with(name, "/terrain.hf.gz") &&
        !ends_with(name, "/terrain.hf.scram") && !ends_with(name, "/terrain.hf.gz.scram"))
      continue;
    // Each accepted ending begins with a slash, so one is found. A path with nothing before that
    // slash is skipped, as is a folder name too long for the buffers below.
    const char* slash = strrchr(name, '/');
    size_t fl = (size_t)(slash - name);
    if (fl == 0 || fl > 900) continue;
    char folder[1024];
    memcpy(folder, name, fl);
    folder[fl] = 0;
    char path[1100], display[1024];
    snprintf(path, sizeof path, "@%s/desc", folder);
    snprintf(display, sizeof display, "%s", folder);
    int32_t length;
    char* desc = trk_file_read(path, TRK_TEXT_MAX, &length);
    if (desc) {
      // The first line of desc replaces the folder name as the display name.
      size_t n = strcspn(desc, "\r\n");
      if (n > sizeof display - 1) n = sizeof display - 1;
      memcpy(display, desc, n);
      display[n] = 0;
      free(desc);
    }
    // Interned because both strings are in local buffers that the next round overwrites, while the
    // list keeps the pointers.
    TrackListEntry e = {str_intern(folder), str_intern(display)};
    grow_append(&track_list.entries, &e);
  }
  TrackListEntry* e = (TrackListEntry*)track_list.entries.data;
  // An exchange sort by display name, ignoring case. It moves entries, so an index or entry
  // pointer taken before a rebuild may then stand for another track.
  for (int32_t i = 0; i + 1 < track_list.entries.count; i++)
    for (int32_t j = i + 1; j < track_list.entries.count; j++)
      if (lower_compare(e[j].display_name, e[i].display_name) < 0) {
        TrackListEntry t = e[i];
        e[i] = e[j];
        e[j] = t;
      }
  if (setting_verbosity >= 1)
    for (int32_t i = 0; i < track_list.entries.count; i++)
      tova_log_printf("%s -> %s\n", e[i].folder, e[i].display_name);
}

int32_t trk_list_count(void) { return track_list.entries.count; }

const TrackListEntry* trk_list_entry(int32_t index) {
  if (index < 0 || index >= track_list.entries.count) return nullptr;
  return (const TrackListEntry*)track_list.entries.data + index;
}

// Returns the list's own string rather than the argument, so that trk_load can keep it in
// track.folder.
const char* trk_list_find(const char* folder) {
  if (!folder) return nullptr;
  for (int32_t i = 0; i < track_list.entries.count; i++) {
    const TrackListEntry* e = (const TrackListEntry*)track_list.entries.data + i;
    if (strcmp(e->folder, folder) == 0) return e->folder;
  }
  return nullptr;
}

static const char* list_display_name(const char* folder) {
  for (int32_t i = 0; i < track_list.entries.count; i++) {
    const TrackListEntry* e = (const TrackListEntry*)track_list.entries.data + i;
    if (strcmp(e->folder, folder) == 0) return e->display_name;
  }
  return folder;
}

// ---------------------------------------------------------------------------
// Load and unload

static void add_file(Rmd160Ctx* ctx, const char* file) {
  char name[1100];
  // A file that can't be opened adds nothing to the digest and is no error.
  if (trk_file_name(name, sizeof name, track.folder, file)) trk_file_digest(ctx, name);
}

// Adds each shape file once, in the order in which the statues first use it. Statue order
// therefore affects the digest.
void trk_hash_files(Rmd160Ctx* ctx) {
  GrowArray seen;
  grow_init(&seen, sizeof(const char*));
  for (int32_t i = 0; i < track.statues.count; i++) {
    const Statue* s = (const Statue*)track.statues.data + i;
    if (!s->shape) continue;
    const char* name = shape_get_name(s->shape);
    if (!name) continue;
    int met = 0;
    for (int32_t k = 0; k < seen.count && !met; k++) met = strcmp(((const char**)seen.data)[k], name) == 0;
    if (met) continue;
    grow_append(&seen, &name);
    trk_file_digest(ctx, name);
  }
  grow_free(&seen);
}

static void create_arrays(void) {
  grow_init(&track.billboard_order, sizeof(int32_t));
  grow_init(&track.billboards, sizeof(Billboard));
  grow_init(&track.statues, sizeof(Statue));
  grow_init(&track.flaggers, sizeof(Flagger));
  for (GrowArray& cell : track.statue_grid.cells) grow_init(&cell, sizeof(int32_t));
}

// Statues own their shapes, so these are freed before the array that points to them. The camera
// array is not released here; trk_read_cameras empties and reuses it.
static void free_arrays(void) {
  trk_free_layout();
  for (GrowArray& cell : track.statue_grid.cells) grow_free(&cell);
  for (int32_t i = 0; i < track.statues.count; i++) free(((Statue*)track.statues.data)[i].shape);
  grow_free(&track.lighting.flares);
  grow_free(&track.statues);
  grow_free(&track.billboards);
  grow_free(&track.billboard_order);
  grow_free(&track.flaggers);
  trk_free_object_names();
}

static void log_texture_memory(const char* when) {
  if (setting_verbosity >= 1)
    tova_log_printf("%lu bytes texture memory used after %s creation\n", trk_texture_memory(), when);
}

// A file that can't be read counts as having no objects: parse is not called and the load goes on.
static void read_objects(const char* file, void (*parse)(const char*, int32_t)) {
  char name[1100];
  if (!trk_file_name(name, sizeof name, track.folder, file)) return;
  int32_t length;
  char* text = trk_file_read(name, TRK_TEXT_MAX, &length);
  if (!text) return;
  parse(text, length);
  free(text);
}

int trk_load(void) {
  if (!track_list.entries.count) trk_list_build();
  const char* folder = trk_list_find(track.folder);
  if (!folder) {
    con_printf("Track '%.150s' is not installed", track.folder ? track.folder : "");
    track.folder = track.display_name = nullptr;
    return 0;
  }
  // From here on the folder is the interned string of the list, not the one the caller set.
  track.folder = folder;
  track.display_name = list_display_name(folder);
  char at_folder[1100], path[1100];
  snprintf(at_folder, sizeof at_folder, "@%s", folder);
  // A save that a kill interrupted is finished (or its pieces removed)
  // before anything of the track is read.
  vfs_save_recover(at_folder);
  Rmd160Ctx digest;
  rmd160_init(&digest);
  create_arrays();
  if (trk_hooks.loading_screen) trk_hooks.loading_screen("Loading track...");
  static const char* const TERRAIN_FILES[5] = {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"};
  // The digest covers these terrain files, timing_gates, statues and the statues' shapes, in that
  // order. Adding, dropping or reordering a file changes the digest of every track that has it.
  // Lighting, billboards, flaggers and cameras are left out.
  for (const char* f : TERRAIN_FILES) add_file(&digest, f);
  if (setting_verbosity >= 1) tova_log_printf("Loading '%s'\n", at_folder);
  trk_file_name(path, sizeof path, folder, "lighting");
  trk_read_lighting(path);
  // Must come before gates and objects, whose heights are measured from the terrain.
  if (!terrain_load(track.terrain, at_folder, trk_requested_method)) {
    // Nothing of a failed load stays behind: no unload follows it.
    free_arrays();
    track.folder = track.display_name = nullptr;
    return 0;
  }
  if (setting_verbosity >= 1)
    tova_log_printf("%lu bytes texture memory used after hf creation\n", trk_texture_memory());
  add_file(&digest, "timing_gates");
  trk_file_name(path, sizeof path, folder, "timing_gates");
  trk_read_timing_gates(path);
  // A lap through a gate nobody can pass would never end its race.
  int32_t bad_gate = trk_unpassable_gate(track.terrain);
  if (bad_gate >= 0) {
    con_printf("Can't load track '%.150s': gate %d of '%.900s' can never be passed\n", folder, bad_gate, path);
    // The terrain is loaded by now, so the full unload is needed, not just free_arrays as above.
    trk_unload();
    track.folder = track.display_name = nullptr;
    return 0;
  }
  // The particles' billboards come first and so take the indexes from 0 to PARTICLE_BILLBOARDS -
  // 1.
  for (int32_t n = 0; n < PARTICLE_BILLBOARDS; n++) trk_add_billboard(0, 0, 0, 1, 1, nullptr);
  // Done before the flaggers file is read, so that without one both boards have billboard -1.
  trk_reset_boards();
  read_objects("flaggers", trk_parse_flaggers);
  log_texture_memory("flagger");
  // Start-gate statues and the billboards of particles, boards and flaggers are in place by now.
  // The savers begin at these two marks, so such objects are not written into the statues and
  // billboards files.
  track.first_editable_statue = track.statues.count;
  track.first_editable_billboard = track.billboards.count;
  read_objects("billboards", trk_parse_billboards);
  log_texture_memory("billboard");
  add_file(&digest, "statues");
  read_objects("statues", trk_parse_statues);
  log_texture_memory("statue");
  trk_file_name(path, sizeof path, folder, "map.png");
  track.map_texture = trk_texture(path);
  for (GrowArray& cell : track.statue_grid.cells) cell.count = 0;
  // Done once the statues file is read, so that the grid holds the start-gate statues as well.
  for (int32_t i = 0; i < track.statues.count; i++) statue_grid_insert(i);
  if (trk_hooks.loaded) trk_hooks.loaded(track.terrain);
  trk_hash_files(&digest);
  rmd160_final(&digest);
  trk_file_name(path, sizeof path, folder, "cameras");
  trk_read_cameras(path);
  memcpy(track.digest, digest.digest, 20);
  return 1;
}

void trk_unload(void) {
  tova_log_printf("Deallocating track\n");
  // The hook runs first, while the track's data still exists.
  if (trk_hooks.unloading) trk_hooks.unloading();
  free_arrays();
  terrain_free(track.terrain);
  tova_log_printf("Finished deallocating track\n");
}
