// Billboards, statues and flaggers: adding them, the track's "billboards",
// "statues" and "flaggers" files, and saving the editable ones back.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/con.h"
#include "core/mem.h"
#include "core/vfs.h"
#include "track/shape.h"
#include "track/track_local.h"

// The names an object was added with, kept beside the track's arrays so that
// a billboard or statue whose texture, model or shape did not load is still
// saved with the names it had. Valid for an index only while the record at
// that index is still the one added there (the editor may move or delete).
struct BillboardNames {
  // Copy of the billboard's position when it was added. The saver compares it with the record and
  // ignores the names if they differ.
  float x, z;
  const char* texture;  // pooled, without the colour prefix; null for none
};
// Serves statues as BillboardNames does billboards. A name is null if the statue was added without
// one.
struct StatueNames {
  float x, z;
  const char* model;
  const char* texture;
  const char* shape;
};
static struct {
  GrowArray billboards;  // of BillboardNames
  GrowArray statues;     // of StatueNames
} object_names;

void trk_free_object_names(void) {
  grow_free(&object_names.billboards);
  grow_free(&object_names.statues);
}

// The readers reuse one name buffer and free it at the end, so kept names must be interned.
static const char* pooled(const char* name) { return name ? str_intern(name) : nullptr; }

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The texture name may start with a colour written as #rrggbb#. Returns the new billboard's index,
// which is also its index in the side table of names.
int32_t trk_add_billboard(float x, float height_above_ground, float z, float size, float width_factor,
                          const char* texture_name) {
  Billboard b;
  memset(&b, 0, sizeof b);
  b.colour[0] = b.colour[1] = b.colour[2] = b.colour[3] = 255;
  const char* name = texture_name;
  // A name longer than 7 characters surely has the second # to test. "#ff8000#tree.png" gives the
  // colour 255, 128, 0 and the texture tree.png. If one of the six digits is bad, the whole string
  // is taken as the texture name.
  if (name && strlen(name) > 7 && name[0] == '#' && name[7] == '#') {
    int ok = 1;
    for (int i = 1; i <= 6; i++) ok &= hex_digit(name[i]) >= 0;
    if (ok) {
      for (int c = 0; c < 3; c++) b.colour[c] = (uint8_t)(hex_digit(name[1 + 2 * c]) * 16 + hex_digit(name[2 + 2 * c]));
      name += 8;
    }
  }
  b.texture = name ? trk_texture(name) : 0;
  b.x = x;
  b.z = z;
  b.size = size;
  b.width_factor = width_factor;
  b.height_above_ground = height_above_ground;
  b.y = (track.terrain && track.terrain->heights ? terrain_height_at(track.terrain, x, z) : 0.0f) + height_above_ground;
  int32_t zero[2] = {0, 0};
  // The order array gets two slots for each billboard.
  grow_append(&track.billboard_order, &zero[0]);
  grow_append(&track.billboard_order, &zero[1]);
  grow_append(&track.billboards, &b);
  if (!object_names.billboards.data) grow_init(&object_names.billboards, sizeof(BillboardNames));
  // Keep the side table index-aligned with the billboards.
  BillboardNames blank = {0, 0, nullptr};
  while (object_names.billboards.count < track.billboards.count - 1) grow_append(&object_names.billboards, &blank);
  // The name goes in without its colour prefix, since the saver writes the prefix again from the
  // record.
  BillboardNames names = {x, z, pooled(name)};
  // If billboards were removed, the table can be longer than the array. Nothing is appended then,
  // as it would land at the wrong index; the position check on saving rejects the stale names.
  if (object_names.billboards.count == track.billboards.count - 1) grow_append(&object_names.billboards, &names);
  return track.billboards.count - 1;
}

// Replaces the ending of a name: "tent.png" with tail ".png" and replacement "_norm.png" loads
// "tent_norm.png". Gives 0 if the name doesn't end in tail or the result doesn't fit.
int32_t trk_load_texture_variant(const char* name, const char* tail, const char* replacement) {
  size_t nl = strlen(name), tl = strlen(tail);
  if (tl > nl || strcmp(name + nl - tl, tail) != 0) return 0;
  char variant[2100];
  int n = snprintf(variant, sizeof variant, "%.*s%s", (int)(nl - tl), name, replacement);
  if (n <= 0 || n >= (int)sizeof variant) return 0;
  return trk_texture(variant);
}

static int ends_with(const char* s, const char* tail) {
  size_t sl = strlen(s), tl = strlen(tail);
  return tl <= sl && strcmp(s + sl - tl, tail) == 0;
}

// The normal or specular texture of a statue (kind "_norm" or "_spec"):
// variants of its texture name, then of its model name.
static int32_t statue_variant(const char* texture_name, const char* model_name, const char* kind) {
  char repl[3][32];
  // Such a name is cut at its last dash, not its dot, so that the kind goes before the suffix:
  // "wall-repeat.png" is tried as "wall_norm-repeat.seq", then .png, then .ppm. The first texture
  // that loads wins.
  int repeat = ends_with(texture_name, "-repeat.png") || ends_with(texture_name, "-repeat.ppm") ||
               ends_with(texture_name, "-repeat.seq");
  const char* tail = strrchr(texture_name, repeat ? '-' : '.');
  if (tail) {
    static const char* const ext[3] = {".seq", ".png", ".ppm"};
    for (int i = 0; i < 3; i++) {
      snprintf(repl[i], sizeof repl[i], "%s%s%s", kind, repeat ? "-repeat" : "", ext[i]);
      int32_t t = trk_load_texture_variant(texture_name, tail, repl[i]);
      if (t) return t;
    }
  }
  // Falls back to the model's name: "tent.pq" is tried as "tent_norm.seq" and so on, without a
  // repeat suffix.
  const char* mtail = strrchr(model_name, '.');
  if (mtail) {
    static const char* const ext[3] = {".seq", ".png", ".ppm"};
    for (int i = 0; i < 3; i++) {
      snprintf(repl[i], sizeof repl[i], "%s%s", kind, ext[i]);
      int32_t t = trk_load_texture_variant(model_name, mtail, repl[i]);
      if (t) return t;
    }
  }
  return 0;
}

// Derives the height and rotation from x, z, angle and height_above_ground, so it has to run again
// after a change to one of them or to the ground below.
void trk_reseat_statue(Statue* s) {
  s->y = (track.terrain && track.terrain->heights ? terrain_height_at(track.terrain, s->x, s->z) : 0.0f) +
         s->height_above_ground;
  statue_ground_orientation(s->rotation, s->x, s->z, s->angle);
}

int32_t trk_add_statue(float x, float height_above_ground, float z, float angle, const char* model_name,
                       const char* texture_name, const char* shape_name) {
  Statue s;
  memset(&s, 0, sizeof s);
  // Headings reach only pi, about 3.14, so a value from 3.25 up carries a distance instead, as a
  // power of two: 5 gives 32.
  s.facing_distance = angle >= 3.25f ? std::exp2(angle) : 0.0f;
  if (model_name) s.model = trk_model(model_name);
  // Without a model the texture is not loaded, but its name is still remembered below for saving.
  // The normal and specular variants are looked up only when shaders are on.
  if (s.model && texture_name) {
    s.texture = trk_texture(texture_name);
    if (shaders_enabled) {
      s.normal_texture = statue_variant(texture_name, model_name, "_norm");
      s.specular_texture = statue_variant(texture_name, model_name, "_spec");
    }
  }
  if (shape_name) {
    s.shape = shape_load_sphere_set(shape_name);
    // A damaged file was named by the shape loader.
    if (!s.shape) {
      // Opening the file tells one that doesn't exist from one that the loader refused.
      VfsFile* probe = vfs_open(shape_name, "rb");
      if (probe) vfs_close(probe);
      else con_printf("Warning: missing shape file %.900s", shape_name);
    }
  }
  s.x = x;
  s.z = z;
  s.height_above_ground = height_above_ground;
  s.angle = angle;
  // Needs the position, height and angle set just above.
  trk_reseat_statue(&s);
  s.contact_tick = 0;
  grow_append(&track.statues, &s);
  if (!object_names.statues.data) grow_init(&object_names.statues, sizeof(StatueNames));
  StatueNames blank = {0, 0, nullptr, nullptr, nullptr};
  while (object_names.statues.count < track.statues.count - 1) grow_append(&object_names.statues, &blank);
  StatueNames names = {x, z, pooled(model_name), pooled(texture_name), pooled(shape_name)};
  // Appended only while the two arrays are aligned, as for the billboards.
  if (object_names.statues.count == track.statues.count - 1) grow_append(&object_names.statues, &names);
  return track.statues.count - 1;
}

// ---------------------------------------------------------------------------
// Readers

// Scratch window of the record being read (main thread only).
static TextWindow win;

// The savers write the word "null" for a name that isn't there, because each statue record must
// have three words.
static const char* null_name(const char* name) { return strcmp(name, "null") == 0 ? nullptr : name; }

// Reads records until one doesn't match or has a number that isn't finite. Billboards added before
// that stay.
void trk_parse_billboards(const char* text, int32_t length) {
  int32_t pos = 0;
  char* name = (char*)mem_xmalloc(1024);
  for (;;) {
    float v[5];
    int used = -1;
    name[0] = 0;
    int n = sscanf(text_window(&win, text, length, pos), " [ %f %f %f ] %f %f %1023s %n", &v[0], &v[1], &v[2], &v[3], &v[4], name, &used);
    // %n is not counted, so 6 means five numbers and a name.
    if (n < 6 || !finite_all(v, 5)) break;
    trk_add_billboard(v[0], v[1], v[2], v[3], v[4], name);
    // The record itself was complete, so it is added first; without a length the next one can't be
    // found.
    if (used < 0) break;
    pos += used;
  }
  free(name);
}

// Works like the billboard reader, with three names that share one allocation of 3 * 1024 bytes.
void trk_parse_statues(const char* text, int32_t length) {
  int32_t pos = 0;
  char* names = (char*)mem_xmalloc(3 * 1024);
  char *model = names, *texture = names + 1024, *shape = names + 2048;
  for (;;) {
    float v[4];
    int used = -1;
    int n = sscanf(text_window(&win, text, length, pos), " [ %f %f %f ] %f %1023s %1023s %1023s %n", &v[0], &v[1], &v[2], &v[3], model,
                   texture, shape, &used);
    if (n < 7 || !finite_all(v, 4)) break;
    trk_add_statue(v[0], v[1], v[2], v[3], null_name(model), null_name(texture), null_name(shape));
    if (used < 0) break;
    pos += used;
  }
  free(names);
}

// Moves the position only when a name was read, so a failure leaves it where it was.
static int scan_name(const char* text, int32_t length, int32_t* pos, char* name) {
  int used = -1;
  if (sscanf(text_window(&win, text, length, *pos), " %1023s%n", name, &used) != 1 || used < 0) return 0;
  *pos += used;
  return 1;
}

// Expects the starter board with five textures, the lap board with four, then any number of
// flaggers. A mismatch ends the reading there and keeps what was stored. The timing gates must be
// loaded first, since flaggers refer to them by index.
void trk_parse_flaggers(const char* text, int32_t length) {
  StarterBoard* sb = &track.starter_board;
  LapBoard* lb = &track.lap_board;
  int32_t pos = 0;
  char* name = (char*)mem_xmalloc(1024);
  float v[9];
  int used = -1;
  if (sscanf(text_window(&win, text, length, 0), " [ %f %f %f ] [ %f %f %f ] %f %f %f %n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
             &v[8], &used) != 9 || used < 0 || !finite_all(v, 9)) {
    free(name);
    return;
  }
  pos = used;
  for (int i = 0; i < 3; i++) {
    sb->start_point[i] = v[i];
    sb->end_point[i] = v[3 + i];
  }
  sb->walk_time = v[6];
  float size = v[7], width = v[8];
  for (int t = 0; t < 5; t++) {
    if (!scan_name(text, length, &pos, name)) goto done;
    // The first texture also creates the billboard, at the start point; the others are only
    // loaded, to be kept beside it.
    if (t == 0) sb->billboard = trk_add_billboard(v[0], v[1], v[2], size, width, name);
    sb->textures[t] = trk_texture(name);
  }
  used = -1;
  if (sscanf(text_window(&win, text, length, pos), " [ %f %f %f ] %f %f %n", &v[0], &v[1], &v[2], &v[3], &v[4], &used) != 5 || used < 0 ||
      !finite_all(v, 5))
    goto done;
  pos += used;
  for (int t = 0; t < 4; t++) {
    if (!scan_name(text, length, &pos, name)) goto done;
    if (t == 0) lb->billboard = trk_add_billboard(v[0], v[1], v[2], v[3], v[4], name);
    lb->textures[t] = trk_texture(name);
  }
  for (;;) {
    int g[4];
    used = -1;
    if (sscanf(text_window(&win, text, length, pos), " [ %f %f %f ] %f %f %d %d %d %d%n", &v[0], &v[1], &v[2], &v[3], &v[4], &g[0], &g[1],
               &g[2], &g[3], &used) != 9 || used < 0 || !finite_all(v, 5))
      break;
    pos += used;
    Flagger f;
    int32_t last = track.layout.checkpoint_count - 1;
    // Limits each gate to -1 up to the last one. With 10 gates, 12 becomes 9 and -5 becomes -1;
    // with no gates each becomes -1.
    for (int i = 0; i < 4; i++) f.gates[i] = g[i] < -1 ? -1 : (g[i] > last ? last : g[i]);
    if (!scan_name(text, length, &pos, name)) break;
    f.billboard = trk_add_billboard(v[0], v[1], v[2], v[3], v[4], name);
    // Takes the texture that the billboard has just loaded, without a colour prefix getting in the
    // way.
    f.calm_texture = track.billboards.count ? ((Billboard*)track.billboards.data)[f.billboard].texture : 0;
    if (!scan_name(text, length, &pos, name)) break;
    f.waving_texture = trk_texture(name);
    grow_append(&track.flaggers, &f);
  }
done:
  free(name);
}

// Index 0 is a real billboard, so -1 stands for a board that has none.
void trk_reset_boards(void) {
  StarterBoard* sb = &track.starter_board;
  LapBoard* lb = &track.lap_board;
  memset(sb, 0, sizeof *sb);
  memset(lb, 0, sizeof *lb);
  sb->billboard = -1;
  sb->walk_time = 1.0f;
  lb->billboard = -1;
}

// ---------------------------------------------------------------------------
// Savers

static const char* billboard_texture_name(int32_t i) {
  const Billboard* b = (const Billboard*)track.billboards.data + i;
  // A loaded texture's own name comes first. The remembered one serves only if the billboard still
  // has exactly the position it was added with.
  if (b->texture) {
    const char* name = trk_texture_name(b->texture);
    if (name) return name;
  }
  if (i < object_names.billboards.count) {
    const BillboardNames* n = (const BillboardNames*)object_names.billboards.data + i;
    if (n->x == b->x && n->z == b->z) return n->texture;
  }
  return nullptr;
}

// Starts at the editable mark, so billboards of particles, boards and flaggers are not written.
// The text is built in memory before the file is written.
int trk_save_billboards(void) {
  TextOut out = {};
  for (int32_t i = track.first_editable_billboard; i < track.billboards.count; i++) {
    const Billboard* b = (const Billboard*)track.billboards.data + i;
    const char* name = billboard_texture_name(i);
    // The reader needs a name in each record and would stop at one without it, so a nameless
    // billboard is left out.
    if (!name) continue;
    text_printf(&out, "[%f %f %f] %f %f ", b->x, b->height_above_ground, b->z, b->size, b->width_factor);
    // White is what a name without a prefix means, so it is written plain. The colour 255, 128, 0
    // is written as #ff8000#.
    if (b->colour[0] == 255 && b->colour[1] == 255 && b->colour[2] == 255) text_printf(&out, "%.1023s\n", name);
    else text_printf(&out, "#%02x%02x%02x#%.1023s\n", b->colour[0], b->colour[1], b->colour[2], name);
  }
  char path[1100];
  if (!track.folder || !trk_file_name(path, sizeof path, track.folder, "billboards")) {
    text_free(&out);
    con_printf("Can't open 'billboards'\n");
    return 0;
  }
  int ok = trk_file_write(path, out.data ? out.data : "", out.length);
  text_free(&out);
  return ok;
}

// Writes the height above the ground rather than y, so that a statue follows the terrain when it
// is loaded again. Start-gate statues lie before the editable mark and are left out.
int trk_save_statues(void) {
  TextOut out = {};
  for (int32_t i = track.first_editable_statue; i < track.statues.count; i++) {
    const Statue* s = (const Statue*)track.statues.data + i;
    const char* model = s->model ? trk_model_name(s->model) : nullptr;
    const char* texture = s->texture ? trk_texture_name(s->texture) : nullptr;
    const char* shape = s->shape ? shape_get_name(s->shape) : nullptr;
    if (i < object_names.statues.count) {
      const StatueNames* n = (const StatueNames*)object_names.statues.data + i;
      if (n->x == s->x && n->z == s->z) {
        // Each name falls back on its own. A statue whose model didn't load has no texture either
        // and gets both names from the table, while a shape that did load keeps the name it
        // reports.
        if (!model) model = n->model;
        if (!texture) texture = n->texture;
        if (!shape) shape = n->shape;
      }
    }
    text_printf(&out, "[%f %f %f] %f %.1023s %.1023s %.1023s\n", s->x, s->height_above_ground, s->z, s->angle,
                model ? model : "null", texture ? texture : "null", shape ? shape : "null");
  }
  char path[1100];
  if (!track.folder || !trk_file_name(path, sizeof path, track.folder, "statues")) {
    text_free(&out);
    con_printf("Can't open 'statues'\n");
    return 0;
  }
  int ok = trk_file_write(path, out.data ? out.data : "", out.length);
  text_free(&out);
  return ok;
}
