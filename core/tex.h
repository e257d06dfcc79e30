// The texture manager: image names to GL textures, cached by name with
// generations; LINK files, ".seq" animations, wrap suffixes, in-memory images.
#pragma once

#include <cstdint>

#include "core/img.h"

// The current cache generation: the race set-up advances it on a track
// change; entries of generation 0 are never deleted.
extern int32_t tex_generation;
// Texture memory (bytes) counted since the race set-up last reset it.
extern int32_t tex_memory_bytes;
// Adds to tex_memory_bytes, held at the top of an int rather than wrapping:
// the textures a track names may add up to more than an int counts.
void tex_count_memory(int64_t bytes);

enum {
  TEX_REPEAT_S = 1,
  TEX_REPEAT_T = 2,
  TEX_COMPRESS = 4,
  TEX_LEVEL0_LINEAR = 8,  // level 0 only, linear minification
};

// The GL texture for an image name ("!" first keeps full detail); 0 on failure.
int32_t tex_load(const char* name);
// An RGBA chain held by the cache (the caller must not free it); 0 on failure.
int tex_read_image(const char* name, MipChain* pixels, int32_t* width, int32_t* height);

// Uploads a chain (bpp 3 or 4) as a new texture with the TEX_ flags.
int32_t tex_upload_ex(const uint8_t* chain, int32_t width, int32_t height, int32_t bpp, int32_t flags);
int32_t tex_upload(const uint8_t* chain, int32_t width, int32_t height, int32_t bpp);
int32_t tex_upload_linear(const uint8_t* chain, int32_t width, int32_t height, int32_t bpp);
// Drops up to skip top levels (never below 128 a side), resamples to powers of
// two when needed and uploads; the caller keeps its buffer.
int32_t tex_upload_scaled(const uint8_t* chain, int32_t width, int32_t height, int32_t bpp, int32_t skip,
                          int32_t flags);
// The same fitting for an in-memory image: consumes chain, returns the new
// buffer and updates width and height.
MipChain tex_fit_image(MipChain chain, int32_t* width, int32_t* height, int32_t bpp, int32_t skip);

// A number-plate texture: text centred in fg on bg (RGB bytes); no cache record.
// Trilinear, anisotropic up to PLATE_ANISOTROPY where the GL has it, levels
// biased by PLATE_LOD_BIAS towards the sharper ones.
constexpr float PLATE_ANISOTROPY = 8.0f;
constexpr float PLATE_LOD_BIAS = -0.75f;
int32_t tex_make_text_texture(const char* text, int32_t width, int32_t height, const uint8_t* bg,
                              const uint8_t* fg);

// Name, info text of a cached texture, or null.
const char* tex_get_name(int32_t id);
const char* tex_get_info_text(int32_t id);
// Name of an in-memory image by the buffer tex_read_image returned, or null.
const char* tex_get_image_name(const uint8_t* pixels);

// Advances ".seq" animations to time (ticks).
void tex_update_animations(int32_t time);
void tex_restart_animation(int32_t id, int32_t start_time);
void tex_pause_animation(int32_t id);

// Deletes every texture, image and animation stamped with an older generation
// other than 0.
void tex_delete_unused(void);

extern int setting_texture_skip;      // top mip levels dropped from large textures
extern int setting_texture_compress;  // 0 never, 1 "[compress]" PNGs, 2 every PNG
