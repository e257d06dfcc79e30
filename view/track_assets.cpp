// The GL half of a track: textures and models through the caches, the
// terrain's framebuffer and textures, the fog, and the terrain data that only
// drawing reads. Installed into trk_asset_hooks by the game; without it a
// track's data loads alone (tests, tools, a race without a window).
#include <GL/gl.h>

#include <cstdlib>

#include "core/app.h"
#include "core/gl_ext.h"
#include "core/img.h"
#include "core/mdl.h"
#include "core/mem.h"
#include "core/tex.h"
#include "view/view.h"

namespace {

// Supplies the functions that track loading calls for work needing GL, plus the normal map and
// node errors used in drawing. Installing them fills the hook table, and the loader then reaches
// textures, fog, framebuffer and terrain cleanup through it. The GL helpers defined here test for
// a main window first and do nothing or return 0 without one, so 0 stands for no object
// throughout.
int gl_available(void) { return main_window != nullptr; }

int read_image(const char* name, uint8_t** pixels, int32_t* width, int32_t* height) {
  return tex_read_image(name, pixels, width, height);
}

unsigned long texture_memory(void) { return (unsigned long)tex_memory_bytes; }

void set_fog(const Lighting* l) {
  if (!main_window) return;
  glFogi(GL_FOG_MODE, GL_EXP);
  glFogf(GL_FOG_DENSITY, l->fog_density);
  glFogfv(GL_FOG_COLOR, l->fog_color);
}

uint32_t new_framebuffer(void) {
  GLuint fbo = 0;
  if (gl_available() && gl_facts.framebuffer_object && gl_procs.glGenFramebuffersEXT)
    gl_procs.glGenFramebuffersEXT(1, &fbo);
  return fbo;
}

int32_t upload_rgb(const uint8_t* chain, int32_t width, int32_t height) {
  return gl_available() ? tex_upload_linear(chain, width, height, 3) : 0;
}

void delete_texture(int32_t id) {
  if (id && gl_available()) {
    GLuint name = (GLuint)id;
    glDeleteTextures(1, &name);
  }
}

// Deletes the GL objects but neither frees the arrays nor clears the ids in them, so it must run
// while those arrays still exist.
void release(Terrain* t) {
  if (t->framebuffer && gl_available() && gl_procs.glDeleteFramebuffersEXT) {
    GLuint fbo = t->framebuffer;
    gl_procs.glDeleteFramebuffersEXT(1, &fbo);
  }
  for (int m = 0; m < 6; m++)
    for (int a = 0; a < 4; a++)
      for (int b = 0; b < 4; b++) {
        delete_texture(t->ring_textures[m][a][b]);
        delete_texture(t->ring_normal_textures[m][a][b]);
        delete_texture(t->ring_specular_textures[m][a][b]);
      }
  // The exponent test keeps the shift by exponent - 6 from using an unset size.
  if (t->ground_textures && t->exponent >= TERRAIN_EXPONENT_MIN) {
    int32_t per = 1 << (t->exponent - 6);
    // With normal textures present, the array is read as three blocks in a row, one per kind of
    // texture. An exponent of 8 gives 4 x 4 = 16 tiles and so 48 ids.
    int32_t count = per * per * (t->ground_normal_textures ? 3 : 1);
    for (int32_t i = 0; i < count; i++) delete_texture(t->ground_textures[i]);
  }
  if (t->lightmap_chunk_textures)
    for (int32_t i = 0; i < t->lightmap_chunks * t->lightmap_chunks; i++) delete_texture(t->lightmap_chunk_textures[i]);
}

void lod_errors(Terrain* t) { terrain_lod_error_step(t, 2147483647); }

uint8_t packed_normal(float v) {
  float s = 127.0f * v;
  // Clamped before the cast, as converting a float beyond the integer range is undefined.
  int32_t i = (int32_t)(s > 127.0f ? 127.0f : (s < -127.0f ? -127.0f : s));
  return (uint8_t)(128 + i);
}

// Per sample: normal x, sun visibility, normal z, for the terrain shaders.
void build_normal_map(Terrain* t) {
  const int32_t side = t->side;
  // Replaces the pointer without freeing an older map, so the terrain must not own one yet.
  t->normalmap = (uint8_t*)mem_xmalloc((size_t)side * side * 3);
  for (int32_t z = 0; z < side; z++)
    for (int32_t x = 0; x < side; x++) {
      float n[3];
      terrain_sample_normal(t, x, z, n);
      size_t k = (size_t)z * side + x;
      t->normalmap[3 * k + 0] = packed_normal(n[0]);
      // Shadows are read without a null test and must be there. A full shadow of 255 is stored as
      // 0.
      t->normalmap[3 * k + 1] = (uint8_t)(255 - t->shadows[k]);
      t->normalmap[3 * k + 2] = packed_normal(n[2]);
    }
}

}  // namespace

int32_t terrain_make_checker_texture(Terrain* terrain, int32_t square, int32_t brightness) {
  if (!gl_available() || square <= 0) return 0;
  const int32_t size = terrain->texture_size;
  // Space for the whole mipmap chain, with the full-size image first and the smaller ones built
  // behind it.
  int64_t bytes = img_chain_bytes(size, size, 3);
  uint8_t* image = (uint8_t*)mem_xmalloc((size_t)bytes);
  for (int32_t z = 0; z < size; z++)
    for (int32_t x = 0; x < size; x++) {
      // With squares of 8, x = 8 and z = 0 give 1 ^ 0, a bright square, while x = 8 and z = 8 give
      // 0, a black one.
      uint8_t v = (((x / square) ^ (z / square)) & 1) ? 255 : 0;
      uint8_t* p = image + ((size_t)z * size + x) * 3;
      p[0] = p[1] = p[2] = (uint8_t)(v * brightness / 255);
    }
  img_build_mips_rgb(image, size, size);
  int32_t id = tex_upload(image, size, size, 3);
  free(image);
  if (!id) return 0;
  glBindTexture(GL_TEXTURE_2D, (GLuint)id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // Without ground mipmaps the filter stays at nearest. Otherwise method 3 has GL build the levels
  // once now, and method 2 asks GL to rebuild them whenever level 0 changes.
  if (gfx_ground_mipmaps) {
    if (terrain->render_method == 3) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
      if (gl_procs.glGenerateMipmapEXT) gl_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
    } else if (terrain->render_method == 2) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
      if (gl_facts.generate_mipmap) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    } else {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

// Just assigns pointers, so calling it again changes nothing. It has to run before a track is
// loaded for the loader to find the hooks.
void trk_assets_install(void) {
  TrackAssetHooks& h = trk_asset_hooks;
  h.texture = tex_load;
  h.texture_name = tex_get_name;
  h.image = read_image;
  h.image_name = tex_get_image_name;
  h.model = mdl_get;
  h.model_name = mdl_get_name;
  h.texture_memory = texture_memory;
  h.fog = set_fog;
  h.framebuffer = new_framebuffer;
  h.upload_rgb = upload_rgb;
  h.checker = terrain_make_checker_texture;
  h.release = release;
  h.lod_errors = lod_errors;
  h.normal_map = build_normal_map;
  h.relight = terrain_relight_region;
  h.decal_inserted = decal_index_insert;
  h.restart_animation = tex_restart_animation;
  h.pause_animation = tex_pause_animation;
  // Self-lit model blocks put the track's ambient light back after themselves.
  mdl_scene_ambient = track.lighting.ambient;
  mdl_scene_global_ambient = track.lighting.global_ambient;
}
