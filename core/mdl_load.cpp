// ".pq" model files, the model cache and its level-of-detail chains.
#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/con.h"
#include "core/mdl.h"
#include "core/mem.h"
#include "core/shader.h"
#include "core/shader_local.h"
#include "core/vfs.h"

// Parses text model files into chains of PqBlock, caches them by name and hangs coarser levels on
// them by distance. The first block of a chain doubles as the model, so name, generation and
// lod_next are read from it. mdl_get is the cached entrance: it searches the list, falls back to
// mdl_load_file and, for '@' names, looks for level files. Loading compiles display lists and so
// needs a current GL context. To purge, change mdl_generation, call mdl_get for what is still
// wanted, then call mdl_delete_unused; pointers to the models it drops are dead afterwards.
int32_t mdl_generation;

namespace {

// Process lifetime: the cache list of models (PqModel*), created on first use.
struct ModelCache {
  bool ready;
  // Holds pointers, so growing the array never moves a model that callers hold.
  GrowArray models;
};

ModelCache cache;


// One allocation: the block, its arrays and its name.
PqBlock* alloc_block(const char* name, int32_t v, int32_t t, int32_t bones) {
  // A skinned block has two sets of positions, normals and tangents: entries 0..v-1 are drawn,
  // v..2v-1 hold the rest pose.
  int32_t copies = bones > 0 ? 2 : 1;
  size_t vec3 = sizeof(float) * 3 * (size_t)v * copies;
  // For v = 4, t = 2 and no bones: three arrays of 48 bytes, 32 for texcoords and 24 for
  // triangles, 200 after the header.
  size_t size = sizeof(PqBlock) + 3 * vec3 + sizeof(float) * 2 * (size_t)v + sizeof(int32_t) * 3 * (size_t)t;
  if (bones > 0) size += (sizeof(float) * 4 + sizeof(int32_t) * 4) * (size_t)v;
  size_t name_len = strlen(name) + 1;
  char* base = (char*)mem_xmalloc(size + name_len);
  // Later code relies on these zeros: a null next ends the chain, display_list 0 means none, and
  // weight 0 marks a free slot. The name bytes are filled below.
  memset(base, 0, size);
  PqBlock* b = (PqBlock*)base;
  // The arrays hold 4-byte elements and follow each other without padding; the name goes last
  // because chars need no alignment.
  char* p = base + sizeof(PqBlock);
  b->positions = (float*)p, p += vec3;
  b->normals = (float*)p, p += vec3;
  b->tangents = (float*)p, p += vec3;
  b->texcoords = (float*)p, p += sizeof(float) * 2 * (size_t)v;
  if (bones > 0) {
    b->weights = (float*)p, p += sizeof(float) * 4 * (size_t)v;
    b->bones = (int32_t*)p, p += sizeof(int32_t) * 4 * (size_t)v;
  }
  b->triangles = (int32_t*)p, p += sizeof(int32_t) * 3 * (size_t)t;
  memcpy(p, name, name_len);
  b->name = p;
  b->vertex_count = v;
  b->triangle_count = t;
  b->bone_count = bones > 0 ? bones : 0;
  return b;
}

// Reads the vertices and triangles of a block; false when short or invalid.
bool read_geometry(VfsFile* file, PqBlock* b, int32_t file_bones, bool* warned) {
  int32_t v = b->vertex_count;
  int32_t rest = b->bone_count > 0 ? v : 0;  // the rest pose goes behind the drawn half
  for (int32_t i = 0; i < v; i++) {
    float* p = b->positions + (size_t)(rest + i) * 3;
    float* n = b->normals + (size_t)(rest + i) * 3;
    float* t = b->texcoords + (size_t)i * 2;
    if (vfs_scanf(file, "%f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &n[0], &n[1], &n[2], &t[0], &t[1]) != 8)
      return false;
    // The second texture coordinate is flipped: 0.25 in the file is stored as 0.75.
    t[1] = 1 - t[1];
    if (file_bones <= 0) continue;
    float* w = b->weights + (size_t)i * 4;
    int32_t* bi = b->bones + (size_t)i * 4;
    for (int32_t j = 0; j < file_bones; j++) {
      float weight;
      if (vfs_scanf(file, "%f", &weight) != 1) return false;
      // Written as a negation so that NaN is skipped along with zero and negative weights.
      if (!(weight > 0)) continue;
      // Picks the smallest of the four weights, the lowest slot on a tie, so the first four
      // positive weights land in slots 0, 1, 2, 3.
      int slot = 0;
      for (int k = 1; k < 4; k++)
        if (w[k] < w[slot]) slot = k;
      if (w[slot] != 0 && !*warned) {
        con_printf("Warning: vertex with more than 4 bone influences in '%.900s'", b->name);
        *warned = true;
      }
      w[slot] = weight;
      bi[slot] = j;
    }
    // Scales the kept weights to a sum of 1: 0.6 and 0.2 become 0.75 and 0.25.
    float sum = w[0] + w[1] + w[2] + w[3];
    if (sum > 0) {
      for (int k = 0; k < 4; k++) w[k] /= sum;
    } else {
      // A vertex without influences follows bone 0 entirely, as four quarter shares.
      for (int k = 0; k < 4; k++) w[k] = 0.25f, bi[k] = 0;
    }
  }
  // The drawn half starts as a copy of the rest pose, so the block can be drawn before anything
  // poses it.
  if (rest) {
    memcpy(b->positions, b->positions + (size_t)v * 3, sizeof(float) * 3 * (size_t)v);
    memcpy(b->normals, b->normals + (size_t)v * 3, sizeof(float) * 3 * (size_t)v);
  }
  for (int32_t i = 0; i < b->triangle_count * 3; i++)
    if (vfs_scanf(file, "%d", &b->triangles[i]) != 1) return false;
  return true;
}

// Indices outside the vertex range would be read past the arrays when drawn.
bool indices_valid(const PqBlock* b) {
  for (int32_t i = 0; i < b->triangle_count * 3; i++)
    if (b->triangles[i] < 0 || b->triangles[i] >= b->vertex_count) return false;
  return true;
}

// Farthest vertex from the model's own origin, not from its centre. Squares are compared and one
// root taken at the end: a farthest vertex at (3, 4, 0) gives 5, an empty block 0. Skinned blocks
// are measured in the rest pose.
void measure_radius(PqBlock* b) {
  const float* p = b->positions + (size_t)(b->bone_count > 0 ? b->vertex_count : 0) * 3;
  float r2 = 0;
  for (int32_t i = 0; i < b->vertex_count; i++, p += 3) {
    const float d2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    if (d2 > r2) r2 = d2;
  }
  b->radius = sqrtf(r2);
}

// Must pass before alloc_block, where a negative count would turn into a huge size_t.
bool counts_valid(int32_t v, int32_t t) { return v >= 0 && t >= 0 && v <= MDL_MAX_VERTICES && t <= MDL_MAX_TRIANGLES; }

void compile_list(PqBlock* b) {
  b->display_list = glGenLists(1);
  // glGenLists returns 0 on failure; the block then simply stays without a list.
  if (!b->display_list) return;
  glNewList(b->display_list, GL_COMPILE);
  mdl_draw_arrays(b);
  glEndList();
}

// Blocks redrawn from the processor every frame get no display list.
bool wants_list(const PqBlock* b) {
  // Too many bones rules a list out even with shaders on. Without shaders, a list needs a boneless
  // block with f0 of at least 0.
  if (b->bone_count > SHADER_MAX_BONE) return false;
  return shaders_enabled || (b->bone_count == 0 && b->f0 >= 0);
}

// BLOCK_END covers both a clean end and data that stops short, and keeps the blocks already read;
// BLOCK_BAD makes mdl_load_file discard them.
enum BlockResult { BLOCK_OK, BLOCK_END, BLOCK_BAD };

BlockResult read_block(VfsFile* file, const char* name, int32_t bone_count, PqBlock** out) {
  float f0, f1, r, g, b;
  int32_t v, t;
  *out = nullptr;
  // The normal way out of the loading loop: at the end of the file the seven header values can't
  // be read.
  if (vfs_scanf(file, "%f %f %f %f %f %d %d", &f0, &f1, &r, &g, &b, &v, &t) != 7) return BLOCK_END;
  if (!counts_valid(v, t)) {
    con_printf("Bad vertex or triangle count in '%.900s'", name);
    return BLOCK_BAD;
  }
  PqBlock* block = alloc_block(name, v, t, bone_count);
  block->f0 = f0;
  block->reflective = f0 == -1;
  block->colour[0] = r, block->colour[1] = g, block->colour[2] = b;
  // f1 counts as alpha just when f0 is negative: f0 = -1 with f1 = 0.5 gives a reflective block of
  // alpha 0.5, while f0 = 20 gives alpha 1.
  block->colour[3] = f0 >= 0 ? 1 : f1;
  bool warned = false;
  if (!read_geometry(file, block, bone_count, &warned)) {
    free(block);
    return BLOCK_END;
  }
  if (!indices_valid(block)) {
    con_printf("Bad triangle index in '%.900s'", name);
    free(block);
    return BLOCK_BAD;
  }
  mdl_compute_tangents(block);
  measure_radius(block);
  // The list comes last because it records the arrays as they stand, and because the failure paths
  // above can then release the block with a plain free.
  if (wants_list(block)) compile_list(block);
  *out = block;
  return BLOCK_OK;
}

// Reads the untagged format: two counts and one boneless block, with no material header. Here
// short data gives null, as there are no earlier blocks to keep.
PqModel* read_legacy(VfsFile* file, const char* name) {
  int32_t v, t;
  if (vfs_scanf(file, "%d %d", &v, &t) != 2) return nullptr;
  if (!counts_valid(v, t)) {
    con_printf("Bad vertex or triangle count in '%.900s'", name);
    return nullptr;
  }
  PqBlock* block = alloc_block(name, v, t, 0);
  block->f0 = 32;
  for (int k = 0; k < 4; k++) block->colour[k] = 1;
  bool warned = false;
  if (!read_geometry(file, block, 0, &warned)) {
    free(block);
    return nullptr;
  }
  if (!indices_valid(block)) {
    con_printf("Bad triangle index in '%.900s'", name);
    free(block);
    return nullptr;
  }
  mdl_compute_tangents(block);
  measure_radius(block);
  // No wants_list test is needed, since zero bones and f0 = 32 satisfy it with or without shaders.
  compile_list(block);
  return block;
}

void free_block(PqBlock* b) {
  // The list id lives inside the block, so the list must go before the memory does.
  if (b->display_list) glDeleteLists(b->display_list, 1);
  free(b);
}

}  // namespace

// Hands one block to the caller, who owns it. Null stands for both the end of the data and a
// refused block.
PqBlock* mdl_read_block(VfsFile* file, const char* name, int32_t bone_count) {
  PqBlock* block;
  read_block(file, name, bone_count, &block);
  return block;
}

PqModel* mdl_load_file(const char* name) {
  VfsFile* file = vfs_open(name, "rb");
  if (!file) return nullptr;
  PqModel* model = nullptr;
  int32_t version = 0;
  // When the tag doesn't match, read_legacy carries on with the same file and expects its first
  // count still unread.
  if (vfs_scanf(file, "PQ%d", &version) == 1) {
    int32_t bones = 0;
    bool ok = version == 1 || version == 2;
    if (ok && version == 2) {
      char skeleton[1024];
      // The skeleton name is read just to move past it; the bone count decides how the blocks are
      // laid out. A count of zero or less loads as boneless.
      ok = vfs_scanf(file, "%d %1023s", &bones, skeleton) == 2;
      if (ok && bones > MDL_MAX_BONES) {
        con_printf("Bad bone count in '%.900s'", name);
        ok = false;
      }
    }
    PqBlock* last = nullptr;
    while (ok) {
      PqBlock* block;
      BlockResult result = read_block(file, name, version == 2 ? bones : 0, &block);
      if (result == BLOCK_BAD) {
        // A damaged count or index refuses the whole file.
        mdl_free_blocks(model);
        model = nullptr;
        break;
      }
      if (result == BLOCK_END) break;
      if (last) last->next = block;
      else model = block;
      last = block;
      // Copies the flag to the first block, so one test on the model answers for the whole chain.
      if (block->reflective) model->reflective = 1;
    }
  } else {
    model = read_legacy(file, name);
  }
  vfs_close(file);
  return model;
}

// Follows next but not lod_next, so a model's levels must be released first. Null is accepted.
void mdl_free_blocks(PqBlock* chain) {
  while (chain) {
    PqBlock* next = chain->next;
    free_block(chain);
    chain = next;
  }
}

// Frees the levels and keeps the model itself, which stays usable with an empty level chain.
void mdl_free_lods(PqModel* model) {
  PqModel* level = model ? model->lod_next : nullptr;
  while (level) {
    PqModel* next = level->lod_next;
    mdl_free_blocks(level);
    level = next;
  }
  if (model) model->lod_next = nullptr;
}

// Expects a name starting with '@'. For "@a/bike.pq" the stem is "a/bike", so "a/bike_lod3.pq"
// matches and its number 3 gives a distance of 2^3 = 8.
static void find_levels(PqModel* model, const char* name) {
  const char* dot = strrchr(name, '.');
  if (!dot) return;
  size_t stem_len = (size_t)(dot - (name + 1));
  const char* const* files = vfs_list_files();
  if (!files) return;
  for (int32_t i = 0; files[i]; i++) {
    const char* f = files[i];
    if (strncmp(f, name + 1, stem_len) != 0 || strncmp(f + stem_len, "_lod", 4) != 0) continue;
    const char* num = f + stem_len + 4;
    char* end;
    double x = strtod(num, &end);
    if (end == num) continue;
    size_t len = strlen(f);
    char* level_name = (char*)mem_xmalloc(len + 2);
    level_name[0] = '@';
    memcpy(level_name + 1, f, len + 1);
    // Drops a trailing ".gz", so "a/bike_lod3.pq.gz" is opened as "@a/bike_lod3.pq".
    if (len > 3 && !strcmp(level_name + 1 + len - 3, ".gz")) level_name[len - 2] = 0;
    // Bypasses mdl_get on purpose: a level belongs to its base model's chain and must not enter
    // the cache, or it would be freed twice.
    PqModel* level = mdl_load_file(level_name);
    free(level_name);
    if (!level) continue;
    float distance = (float)exp2(x);
    level->lod_distance = distance;
    // Keeps the chain ascending with the base model as its head: adding 4 to levels 2 and 8 gives
    // 2, 4, 8. An equal distance goes in front of the existing one.
    PqModel* at = model;
    while (at->lod_next && at->lod_next->lod_distance < distance) at = at->lod_next;
    level->lod_next = at->lod_next;
    at->lod_next = level;
  }
}

// The cache owns the result; callers must not free it. Failed loads aren't remembered, so a
// missing file is looked for again on the next call.
PqModel* mdl_get(const char* name) {
  if (!cache.ready) {
    grow_init(&cache.models, sizeof(PqModel*));
    cache.ready = true;
  }
  PqModel** models = (PqModel**)cache.models.data;
  for (int32_t i = 0; i < cache.models.count; i++) {
    bool exact = !strcmp(models[i]->name, name);
    // A name differing just in case shares the cached model, with a warning, instead of loading a
    // second copy.
    if (!exact && strcasecmp(models[i]->name, name)) continue;
    if (!exact) con_printf("Warning: case mismatch on '%.900s'", name);
    models[i]->generation = mdl_generation;
    return models[i];
  }
  PqModel* model = mdl_load_file(name);
  if (!model) return nullptr;
  model->lod_distance = 0;
  model->lod_next = nullptr;
  model->generation = mdl_generation;
  // This may move the array, so the models pointer taken above must not be used from here on.
  grow_append(&cache.models, &model);
  if (name[0] == '@') find_levels(model, name);
  return model;
}

const char* mdl_get_name(const PqModel* model) { return model->name; }

// Puts the part of the skin's file name from its first dash up to its second before the suffix:
// "@b/frame.pq" with "s/red-tall-2.png" and ".pq" gives "@b/frame-tall.pq". Null without two
// dashes or an extension; otherwise the caller frees it.
char* str_variant_name(const char* model_name, const char* skin_name, const char* suffix) {
  const char* slash = strrchr(model_name, '/');
  const char* dot = strrchr(model_name, '.');
  // A dot before the last slash belongs to a folder, not to an extension.
  if (!dot || (slash && dot < slash)) return nullptr;
  const char* skin_file = strrchr(skin_name, '/');
  skin_file = skin_file ? skin_file + 1 : skin_name;
  const char* dash1 = strchr(skin_file, '-');
  const char* dash2 = dash1 ? strchr(dash1 + 1, '-') : nullptr;
  if (!dash2) return nullptr;
  size_t a = (size_t)(dot - model_name), b = (size_t)(dash2 - dash1), c = strlen(suffix);
  char* out = (char*)mem_xmalloc(a + b + c + 1);
  memcpy(out, model_name, a);
  memcpy(out + a, dash1, b);
  memcpy(out + a + b, suffix, c + 1);
  return out;
}

// Tries the variant beside the model, then the same file name in the skin's folder. The plain
// model is used just when no variant name can be formed, not when the variant fails to load.
PqModel* mdl_load_for_skin(const char* model_name, const char* skin_name, int warn) {
  char* variant = skin_name ? str_variant_name(model_name, skin_name, ".pq") : nullptr;
  if (!variant) {
    PqModel* model = mdl_get(model_name);
    if (!model && warn) con_printf("Warning: Can't load %.900s", model_name);
    return model;
  }
  PqModel* model = mdl_get(variant);
  if (!model) {
    const char* skin_slash = strrchr(skin_name, '/');
    if (skin_slash) {
      const char* vslash = strrchr(variant, '/');
      // Without a slash the '@' would be left in the part, yet the skin's folder brings its own
      // prefix.
      const char* part = vslash ? vslash + 1 : (variant[0] == '@' ? variant + 1 : variant);
      size_t folder = (size_t)(skin_slash + 1 - skin_name), plen = strlen(part);
      char* other = (char*)mem_xmalloc(folder + plen + 1);
      memcpy(other, skin_name, folder);
      memcpy(other + folder, part, plen + 1);
      model = mdl_get(other);
      if (!model && warn) {
        con_printf("Warning: Can't load %.450s or %.450s", variant, other);
      }
      free(other);
    } else if (warn) {
      con_printf("Warning: Can't load %.900s", variant);
    }
  }
  free(variant);
  return model;
}

// Writes the first block's geometry, taking the drawn half of a skinned one. Entries are separated
// by commas, with none after the last.
void mdl_write_pov_mesh2(const PqModel* model, VfsFile* file) {
  const PqBlock* b = model;
  int32_t v = b->vertex_count, t = b->triangle_count;
  vfs_printf(file, "mesh2 {\n");
  vfs_printf(file, "\tvertex_vectors {\n\t\t%d\n", v);
  for (int32_t i = 0; i < v; i++)
    vfs_printf(file, "\t\t<%f,%f,%f>%s\n", b->positions[i * 3], b->positions[i * 3 + 1], b->positions[i * 3 + 2],
               i + 1 < v ? "," : "");
  vfs_printf(file, "\t}\n\tnormal_vectors {\n\t\t%d\n", v);
  for (int32_t i = 0; i < v; i++)
    vfs_printf(file, "\t\t<%f,%f,%f>%s\n", b->normals[i * 3], b->normals[i * 3 + 1], b->normals[i * 3 + 2],
               i + 1 < v ? "," : "");
  vfs_printf(file, "\t}\n\tuv_vectors {\n\t\t%d\n", v);
  for (int32_t i = 0; i < v; i++)
    vfs_printf(file, "\t\t<%f,%f>%s\n", b->texcoords[i * 2], b->texcoords[i * 2 + 1], i + 1 < v ? "," : "");
  vfs_printf(file, "\t}\n\tface_indices {\n\t\t%d\n", t);
  for (int32_t i = 0; i < t; i++)
    vfs_printf(file, "\t\t<%d,%d,%d>%s\n", b->triangles[i * 3], b->triangles[i * 3 + 1], b->triangles[i * 3 + 2],
               i + 1 < t ? "," : "");
  vfs_printf(file, "\t}\n}\n");
}

void mdl_delete_unused(void) {
  if (!cache.ready) return;
  PqModel** models = (PqModel**)cache.models.data;
  // Runs backwards, so closing a gap shifts just the entries already visited.
  for (int32_t i = cache.models.count - 1; i >= 0; i--) {
    PqModel* m = models[i];
    // Generation 0 exempts a model from deletion until a later mdl_get stamps it with a nonzero
    // value.
    if (m->generation == 0 || m->generation == mdl_generation) continue;
    if (setting_verbosity) con_printf("deleting model %.900s", m->name);
    // Levels go first, because their chain hangs on the block freed next.
    mdl_free_lods(m);
    mdl_free_blocks(m);
    memmove(models + i, models + i + 1, sizeof(PqModel*) * (size_t)(cache.models.count - i - 1));
    cache.models.count--;
  }
}
