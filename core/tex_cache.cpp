// The texture cache: name resolution, LINK aliases, ".seq" animations,
// in-memory images and the generation sweep.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "core/shader_local.h"
#include "core/tex.h"
#include "core/vfs.h"

// Maps image names to GL textures and to in-memory RGBA chains, reading a file when its name is
// not yet in the cache. tex_load resolves a link alias, searches the texture records, then picks a
// reader by the file's first word, with PNG as the fallback; tex_read_image does the same for
// images, without aliases. Each hit or load stamps the entry with tex_generation, and
// tex_delete_unused later frees entries with an older stamp. So a track change must advance the
// generation, request what it needs, and then sweep. Sequences keep their frames in memory, and
// tex_update_animations copies the due frame into the existing texture.
int32_t tex_generation;
int setting_texture_skip = 0;
int setting_texture_compress = 0;

namespace {

// Allocated with extra room for the name, which runs on past name[1]. The record owns info_text,
// which may be null, and the sweep frees both. bytes is kept so that a later generation can count
// the texture again without reloading it.
struct TextureRecord {
  int32_t id;
  int32_t generation;
  int32_t bytes;
  char* info_text;
  char name[1];
};

// Owns pixels, the same buffer that tex_read_image hands to its callers. Once the sweep drops the
// record, their pointers are dangling.
struct ImageRecord {
  int32_t width, height, bpp;
  MipChain pixels;
  int32_t generation;
  int32_t bytes;
  char name[1];
};

struct TextureAnimationFrame {
  int32_t width, height, bpp;
  MipChain pixels;
};

// step_table maps each step to an index in frames, so one frame can serve several steps.
// frame_count is the number of frames whose pixels are valid; it grows while the file is read, so
// that a failed load frees just those. current is the frame now held by the GL texture.
struct TextureAnimation {
  int32_t id;
  int32_t steps;
  int32_t current;
  int32_t ticks_per_step;
  int32_t loop;
  int32_t start;
  int32_t paused;
  int32_t frame_count;
  TextureAnimationFrame* frames;
  int32_t* step_table;
};

// Both strings come from str_intern and are not freed here. Aliases are not swept: after its
// target is deleted, a link name still leads to the target's name, which is then loaded again.
struct TextureAliasEntry {
  const char* name;
  const char* target;
};

// Process lifetime: the cache lists, created on first use.
struct TextureCache {
  // Covers the textures, animations and aliases lists together. The images list has its own flag
  // because tex_read_image sets it up separately.
  bool textures_ready;
  bool images_ready;
  GrowArray textures;    // TextureRecord*
  GrowArray images;      // ImageRecord*
  GrowArray animations;  // TextureAnimation*
  GrowArray aliases;     // TextureAliasEntry
};

TextureCache cache;

// Bounds of a ".seq" header; larger counts are damaged files.
const int32_t SEQ_MAX_STEPS = 1 << 16;
const int32_t SEQ_MAX_FRAMES = 1 << 12;

// Functions that just search the lists test the flag instead of calling this, so using them before
// the first load is harmless.
void ensure_lists() {
  if (cache.textures_ready) return;
  grow_init(&cache.textures, sizeof(TextureRecord*));
  grow_init(&cache.animations, sizeof(TextureAnimation*));
  grow_init(&cache.aliases, sizeof(TextureAliasEntry));
  cache.textures_ready = true;
}

// T must be the exact element type the list was set up with, and i is not checked. The reference
// points into the array, so take it afresh after anything that may append.
template <typename T>
T& at(GrowArray& a, int32_t i) {
  return ((T*)a.data)[i];
}

// Closes the gap and keeps the order: with 5 elements and i = 1, elements 2 to 4 move down one
// place. What a pointer element refers to must be freed by the caller first.
void remove_at(GrowArray& a, int32_t i) {
  char* base = (char*)a.data;
  memmove(base + (size_t)i * a.element_size, base + (size_t)(i + 1) * a.element_size,
          (size_t)(a.count - i - 1) * a.element_size);
  a.count--;
}

void case_warning(const char* name) {
  con_printf("Warning: case mismatch on '%.900s'", name);
}

void open_warning(const char* name) {
  if (!setting_verbosity) return;
  con_printf("Can't open texture \"%.900s\"", name);
}

// A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64. Zero
// and negative values are refused first.
bool is_pow2(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// The suffix must stand right before a dot: "wall-hrepeat.png" repeats in S alone,
// "wall-repeat.png" in both directions. For a link, the target's name decides, because the target
// goes through tex_load under its own name.
int32_t wrap_flags(const char* name) {
  if (strstr(name, "-repeat.")) return TEX_REPEAT_S | TEX_REPEAT_T;
  int32_t flags = 0;
  if (strstr(name, "-hrepeat.")) flags |= TEX_REPEAT_S;
  if (strstr(name, "-vrepeat.")) flags |= TEX_REPEAT_T;
  return flags;
}

TextureRecord* find_record(int32_t id) {
  if (!cache.textures_ready) return nullptr;
  for (int32_t i = 0; i < cache.textures.count; i++)
    if (at<TextureRecord*>(cache.textures, i)->id == id) return at<TextureRecord*>(cache.textures, i);
  return nullptr;
}

// Frees pixels up to frame_count, since the frames array is not cleared when allocated. The GL
// texture and the entry in cache.animations are left to the caller.
void free_animation(TextureAnimation* anim) {
  for (int32_t i = 0; i < anim->frame_count; i++) free(anim->frames[i].pixels);
  free(anim->frames);
  free(anim->step_table);
  free(anim);
}

void seq_error(const char* text) { con_print(text); }

// Reads a ".seq" body after "ANIM1" and uploads its first frame; 0 on failure.
int32_t load_sequence(VfsFile* file, int32_t flags) {
  int32_t steps = 0, frames = 0, ticks = 0, loop = 0;
  if (vfs_scanf(file, "%d %d %d %d", &steps, &frames, &ticks, &loop) != 4) return 0;
  // At least one step and one frame are needed: the first upload reads step_table[0], and looping
  // takes the step modulo steps. The upper bounds also limit the two allocations below.
  if (steps <= 0 || frames <= 0 || steps > SEQ_MAX_STEPS || frames > SEQ_MAX_FRAMES) return 0;
  // Zero ticks per step would divide by zero at every update.
  if (ticks < 1) {
    seq_error("Bad ticks per step in .seq");
    return 0;
  }
  TextureAnimation* anim = (TextureAnimation*)mem_xmalloc(sizeof(TextureAnimation));
  // The zeroed fields matter: frame_count 0 lets free_animation run before a frame is read, and
  // start 0 with paused 0 makes the sequence run from time 0.
  memset(anim, 0, sizeof *anim);
  anim->steps = steps;
  anim->ticks_per_step = ticks;
  anim->loop = loop;
  anim->step_table = (int32_t*)mem_xmalloc(sizeof(int32_t) * (size_t)steps);
  anim->frames = (TextureAnimationFrame*)mem_xmalloc(sizeof(TextureAnimationFrame) * (size_t)frames);
  for (int32_t i = 0; i < steps; i++) {
    if (vfs_scanf(file, "%d ", &anim->step_table[i]) != 1) {
      free_animation(anim);
      return 0;
    }
    // A step naming a frame that does not exist would be read out of bounds.
    if (anim->step_table[i] < 0 || anim->step_table[i] >= frames) {
      char line[64];
      snprintf(line, sizeof line, "Bad frame index in .seq step %d", i);
      seq_error(line);
      free_animation(anim);
      return 0;
    }
  }
  char line[1100];
  for (int32_t i = 0; i < frames; i++) {
    char word[16];
    if (vfs_scanf(file, "%15s", word) != 1) {
      free_animation(anim);
      return 0;
    }
    TextureAnimationFrame* f = &anim->frames[i];
    bool ok = false;
    if (!strcmp(word, "K7")) {
      ok = img_read_delta(word, file, 4, &f->pixels, &f->width, &f->height) != 0;
      f->bpp = 4;
      if (!ok) {
        snprintf(line, sizeof line, "Error reading .seq frame %d", i);
        seq_error(line);
      }
    } else if (!strcmp(word, "PNG")) {
      char name[1024];
      if (!vfs_gets(file, name, sizeof name)) {
        seq_error("EOF while reading .seq");
      } else {
        char* start = name;
        while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n') start++;
        size_t len = strlen(start);
        while (len > 0 && strchr(" \t\r\n", start[len - 1])) start[--len] = 0;
        char* text = nullptr;
        ok = img_read_png(start, &f->pixels, &f->width, &f->height, &f->bpp, &text) != 0;
        free(text);
        if (!ok) {
          snprintf(line, sizeof line, "Can't read %.900s", start);
          seq_error(line);
        }
      }
    } else {
      snprintf(line, sizeof line, "Error reading .seq frame %d", i);
      seq_error(line);
    }
    if (!ok) {
      // Leaves out the frame that failed: an error at frame 2 sets the count to 2, so frames 0 and
      // 1 are freed.
      anim->frame_count = i;
      free_animation(anim);
      return 0;
    }
    anim->frame_count = i + 1;
    // Updates write each frame into the texture made from the first one uploaded, so all frames
    // must share its size, and likewise its depth below.
    if (f->width != anim->frames[0].width || f->height != anim->frames[0].height) {
      seq_error("Width/height mismatch reading .seq");
      free_animation(anim);
      return 0;
    }
    if (f->bpp != anim->frames[0].bpp) {
      seq_error("Depth mismatch reading .seq");
      free_animation(anim);
      return 0;
    }
  }
  anim->current = anim->step_table[0];
  TextureAnimationFrame* first = &anim->frames[anim->current];
  // Uploads at full size, ignoring the texture skip setting, because tex_update_animations later
  // writes whole frames with their own width and height into this texture.
  anim->id = tex_upload_ex(first->pixels, first->width, first->height, first->bpp,
                           flags & (TEX_REPEAT_S | TEX_REPEAT_T));
  grow_append(&cache.animations, &anim);
  return anim->id;
}

// Reads a LINK body and loads its target; the link name is an alias from then on.
int32_t load_link(const char* name, VfsFile* file) {
  TextureAliasEntry entry = {str_intern(name), str_intern("@colors/white.png")};
  grow_append(&cache.aliases, &entry);
  // Kept as an index because the nested tex_load may follow another link and append to the same
  // list.
  int32_t alias_index = cache.aliases.count - 1;
  char target[1024];
  int32_t got = vfs_read(file, target, sizeof target - 1);
  vfs_close(file);
  if (got < 0) got = 0;
  target[got] = 0;
  char* start = target;
  while (*start && strchr(" \t\r\n", *start)) start++;
  size_t len = strlen(start);
  while (len > 0 && strchr(" \t\r\n", start[len - 1])) start[--len] = 0;
  int32_t id = tex_load(start);
  // Stores the name of the record finally reached, as tex_load follows a single alias per call: if
  // a links to b and b to c.png, a points straight at c.png. If no record is found, the white
  // target stays for later calls.
  if (TextureRecord* rec = find_record(id)) at<TextureAliasEntry>(cache.aliases, alias_index).target = str_intern(rec->name);
  return id;
}

void append_record(const char* name, int32_t id, int32_t bytes, char* info_text) {
  size_t len = strlen(name);
  // sizeof already includes one byte of name, so len more bytes leave room for the terminator.
  TextureRecord* rec = (TextureRecord*)mem_xmalloc(sizeof(TextureRecord) + len);
  rec->id = id;
  rec->generation = tex_generation;
  rec->bytes = bytes;
  rec->info_text = info_text;
  memcpy(rec->name, name, len + 1);
  grow_append(&cache.textures, &rec);
}

void pow2_warning(const char* name, int32_t w, int32_t h) {
  if (is_pow2(w) && is_pow2(h)) return;
  con_printf("Warning: Non power of 2 texture '%.950s'", name);
}

}  // namespace

int32_t tex_load(const char* requested) {
  ensure_lists();
  int32_t skip = setting_texture_skip;
  const char* name = requested;
  // The mark is not part of the cached name. A texture that is already cached is returned as it
  // was loaded, even if levels were dropped then.
  if (name[0] == '!') {
    name++;
    skip = 0;
  }
  for (int32_t i = 0; i < cache.aliases.count; i++) {
    TextureAliasEntry& entry = at<TextureAliasEntry>(cache.aliases, i);
    if (!strcmp(entry.name, name)) {
      if (entry.target) name = entry.target;
      break;
    }
  }
  for (int32_t i = 0; i < cache.textures.count; i++) {
    TextureRecord* rec = at<TextureRecord*>(cache.textures, i);
    bool exact = !strcmp(rec->name, name);
    // Names differing just in case share one record, so a second spelling gets the same texture
    // and a warning.
    if (!exact && strcasecmp(rec->name, name)) continue;
    if (!exact) case_warning(name);
    // Counts the texture's memory once per generation: the new stamp keeps further requests from
    // adding it again. Entries of generation 0 keep their stamp and are not recounted.
    if (rec->generation != 0 && rec->generation != tex_generation) {
      rec->generation = tex_generation;
      tex_count_memory(rec->bytes);
    }
    return rec->id;
  }
  // The name may be a pooled alias target; keep a copy across the nested loads.
  char own_name[1024];
  snprintf(own_name, sizeof own_name, "%s", name);
  name = own_name;
  // The growth of the counter during the load becomes the record's size.
  int32_t bytes_before = tex_memory_bytes;
  VfsFile* file = vfs_open(name, "rb");
  if (!file) {
    open_warning(name);
    return 0;
  }
  char word[16];
  if (vfs_scanf(file, "%15s", word) != 1) {
    vfs_close(file);
    return 0;
  }
  int32_t flags = wrap_flags(name);
  int32_t id = 0;
  MipChain pixels = nullptr;
  int32_t w = 0, h = 0;
  if (!strcmp(word, "K7") || !strcmp(word, "K6")) {
    int32_t bpp = word[1] == '7' ? 4 : 3;
    if (img_read_delta(word, file, bpp, &pixels, &w, &h)) id = tex_upload_scaled(pixels, w, h, bpp, skip, flags);
  } else if (!strcmp(word, "P3") || !strcmp(word, "P6")) {
    if (img_read_ppm(word, file, &pixels, &w, &h)) id = tex_upload_scaled(pixels, w, h, 3, skip, flags);
  } else if (!strcmp(word, "ANIM1")) {
    id = load_sequence(file, flags);
  } else if (!strcmp(word, "LINK")) {
    // Returns at once because load_link has closed the file and the target has its own record. The
    // skip chosen here is not passed on; a "!" must stand in the link's target to take effect
    // there.
    return load_link(name, file);
  }
  free(pixels);
  vfs_close(file);
  char* info_text = nullptr;
  bool from_image = pixels != nullptr;
  pixels = nullptr;
  // Reached by PNG files, whose first word matches no format above, and by files whose own reader
  // failed. The PNG reader opens the image by name, as the first word has already been consumed.
  // If it fails too, no record is made and the next request tries again.
  if (!id) {
    int32_t bpp;
    if (!img_read_png(name, &pixels, &w, &h, &bpp, &info_text)) return 0;
    int32_t png_flags = flags;
    if (info_text && strstr(info_text, "[compress]")) png_flags |= TEX_COMPRESS;
    if (setting_texture_compress == 0) png_flags &= ~TEX_COMPRESS;
    if (setting_texture_compress == 2) png_flags |= TEX_COMPRESS;
    id = tex_upload_scaled(pixels, w, h, bpp, skip, png_flags);
    free(pixels);
    from_image = true;
  }
  // Tests the size read from the file, not the size after the upload's resampling. A sequence
  // leaves pixels null and is not tested.
  if (from_image) pow2_warning(name, w, h);
  append_record(name, id, tex_memory_bytes - bytes_before, info_text);
  return id;
}

// Repeated requests return the same shared buffer until the sweep frees it. Links and sequences
// are not understood here: any first word other than the four tested goes to the PNG reader.
int tex_read_image(const char* requested, MipChain* out_pixels, int32_t* out_width, int32_t* out_height) {
  if (!cache.images_ready) {
    grow_init(&cache.images, sizeof(ImageRecord*));
    cache.images_ready = true;
  }
  int32_t skip = setting_texture_skip;
  const char* name = requested;
  if (name[0] == '!') {
    name++;
    skip = 0;
  }
  for (int32_t i = 0; i < cache.images.count; i++) {
    ImageRecord* rec = at<ImageRecord*>(cache.images, i);
    bool exact = !strcmp(rec->name, name);
    if (!exact && strcasecmp(rec->name, name)) continue;
    if (!exact) case_warning(name);
    if (rec->generation != 0) rec->generation = tex_generation;
    *out_pixels = rec->pixels;
    *out_width = rec->width;
    *out_height = rec->height;
    return 1;
  }
  VfsFile* file = vfs_open(name, "rb");
  if (!file) {
    open_warning(name);
    return 0;
  }
  char word[16];
  MipChain pixels = nullptr;
  int32_t w = 0, h = 0, bpp = 0;
  int ok = 0;
  if (vfs_scanf(file, "%15s", word) == 1) {
    if (!strcmp(word, "K7") || !strcmp(word, "K6")) {
      bpp = word[1] == '7' ? 4 : 3;
      ok = img_read_delta(word, file, bpp, &pixels, &w, &h);
    } else if (!strcmp(word, "P3") || !strcmp(word, "P6")) {
      bpp = 3;
      ok = img_read_ppm(word, file, &pixels, &w, &h);
    }
  }
  vfs_close(file);
  if (!ok) {
    char* text = nullptr;
    if (!img_read_png(name, &pixels, &w, &h, &bpp, &text)) return 0;
    free(text);
  }
  // The old buffer is consumed, so just the returned one may be used or freed; w and h change with
  // it.
  pixels = tex_fit_image(pixels, &w, &h, bpp, skip);
  if (bpp == 3) {
    // With one byte per pixel, the chain's size is its pixel count over all levels, so the loop
    // converts the smaller levels too. Pixel 2 moves from bytes 6 to 8 to bytes 8 to 10, with its
    // opaque alpha in byte 11.
    int64_t count = img_chain_bytes(w, h, 1);
    MipChain rgba = (MipChain)mem_xmalloc((size_t)count * 4);
    for (int64_t i = 0; i < count; i++) {
      memcpy(rgba + i * 4, pixels + i * 3, 3);
      rgba[i * 4 + 3] = 255;
    }
    free(pixels);
    pixels = rgba;
  }
  size_t len = strlen(name);
  ImageRecord* rec = (ImageRecord*)mem_xmalloc(sizeof(ImageRecord) + len);
  rec->width = w;
  rec->height = h;
  rec->bpp = 4;
  rec->pixels = pixels;
  rec->generation = tex_generation;
  rec->bytes = w * h * 4;
  memcpy(rec->name, name, len + 1);
  grow_append(&cache.images, &rec);
  *out_pixels = pixels;
  *out_width = w;
  *out_height = h;
  return 1;
}

const char* tex_get_name(int32_t id) {
  TextureRecord* rec = find_record(id);
  return rec ? rec->name : nullptr;
}

const char* tex_get_info_text(int32_t id) {
  TextureRecord* rec = find_record(id);
  return rec ? rec->info_text : nullptr;
}

// Compares addresses, not contents, so a copy of the pixels is not recognised.
const char* tex_get_image_name(const uint8_t* pixels) {
  if (!cache.images_ready) return nullptr;
  for (int32_t i = 0; i < cache.images.count; i++)
    if (at<ImageRecord*>(cache.images, i)->pixels == pixels) return at<ImageRecord*>(cache.images, i)->name;
  return nullptr;
}

// Derives the step from the time alone, so skipped or uneven calls do not accumulate error. The
// texture is written just when the frame differs from current.
void tex_update_animations(int32_t time) {
  if (time < 0 || !cache.textures_ready) return;
  for (int32_t i = 0; i < cache.animations.count; i++) {
    TextureAnimation* anim = at<TextureAnimation*>(cache.animations, i);
    if (anim->paused) continue;
    int32_t elapsed = time - anim->start;
    // A time before start counts as step 0. With 100 ticks per step and 4 steps, 950 elapsed ticks
    // give 9, which a looping sequence turns into step 1 and any other holds at step 3.
    int32_t step = (elapsed > 0 ? elapsed : 0) / anim->ticks_per_step;
    step = anim->loop ? step % anim->steps : (step < anim->steps - 1 ? step : anim->steps - 1);
    int32_t frame = anim->step_table[step];
    if (frame != anim->current) {
      TextureAnimationFrame* f = &anim->frames[frame];
      GLenum format = f->bpp == 4 ? GL_RGBA : GL_RGB;
      glBindTexture(GL_TEXTURE_2D, (GLuint)anim->id);
      // Rows are packed without padding. An RGB row 2 pixels wide has 6 bytes, but GL's default
      // alignment of 4 would step 8.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      const uint8_t* data = f->pixels;
      int32_t level = 0;
      // Levels below the point where a side reaches 0 keep their earlier content.
      for (int32_t w = f->width, h = f->height; w * h != 0; w /= 2, h /= 2, level++) {
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, data);
        data += (int64_t)w * h * f->bpp;
      }
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    anim->current = frame;
  }
}

// Also ends a pause. The picture changes at the next update, which measures from start_time; an id
// without an animation changes nothing.
void tex_restart_animation(int32_t id, int32_t start_time) {
  if (!cache.textures_ready) return;
  for (int32_t i = 0; i < cache.animations.count; i++) {
    TextureAnimation* anim = at<TextureAnimation*>(cache.animations, i);
    if (anim->id != id) continue;
    anim->start = start_time;
    anim->paused = 0;
  }
}

// Freezes the frame now in the texture. The elapsed time is not saved, so leaving the pause goes
// through tex_restart_animation with a new start.
void tex_pause_animation(int32_t id) {
  if (!cache.textures_ready) return;
  for (int32_t i = 0; i < cache.animations.count; i++)
    if (at<TextureAnimation*>(cache.animations, i)->id == id) at<TextureAnimation*>(cache.animations, i)->paused = 1;
}

void tex_delete_unused(void) {
  if (cache.textures_ready) {
    // Runs from the end, since remove_at shifts later elements down; going forwards would skip the
    // one after each deletion.
    for (int32_t i = cache.textures.count - 1; i >= 0; i--) {
      TextureRecord* rec = at<TextureRecord*>(cache.textures, i);
      if (rec->generation == 0 || rec->generation == tex_generation) continue;
      if (setting_verbosity) {
        con_printf("deleting tid %d (%.900s)", rec->id, rec->name);
      }
      GLuint id = (GLuint)rec->id;
      glDeleteTextures(1, &id);
      free(rec->info_text);
      free(rec);
      remove_at(cache.textures, i);
    }
  }
  if (cache.images_ready) {
    for (int32_t i = cache.images.count - 1; i >= 0; i--) {
      ImageRecord* rec = at<ImageRecord*>(cache.images, i);
      if (rec->generation == 0 || rec->generation == tex_generation) continue;
      if (setting_verbosity) {
        con_printf("deleting image %.900s", rec->name);
      }
      free(rec->pixels);
      free(rec);
      remove_at(cache.images, i);
    }
  }
  if (cache.textures_ready) {
    for (int32_t i = cache.animations.count - 1; i >= 0; i--) {
      TextureAnimation* anim = at<TextureAnimation*>(cache.animations, i);
      // An animation carries no generation and lives as long as its texture's record. This pass
      // must therefore follow the texture sweep, or animations of textures just deleted would
      // remain.
      if (find_record(anim->id)) continue;
      if (setting_verbosity) {
        con_printf("deleting anim %d for tid %d", i, anim->id);
      }
      free_animation(anim);
      remove_at(cache.animations, i);
    }
  }
}
