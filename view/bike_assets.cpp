// The GL half of a bike: skins, their normal and specular maps, the part
// models and the number plate. Installed into bike_asset_hooks by the game;
// without it bikes are physics only (tests, tools).
#include <cstdlib>
#include <cstring>

#include <GL/gl.h>

#include "core/app.h"
#include "core/mdl.h"
#include "core/tex.h"
#include "sim/bike.h"

namespace {

// 128 x 128 RGBA with its mip levels.
constexpr int32_t PLATE_TEXTURE_BYTES = 87381;

// A null name gives 0, which the rest of the code takes as no texture, so assets_load then falls
// back to the default skin.
int32_t load_skin(const char* name) { return name ? tex_load(name) : 0; }

const char* skin_name(int32_t texture) { return texture ? tex_get_name(texture) : nullptr; }

// Overwrites all six part models for the given skin name. assets_load may call it twice, the
// second time with the default skin, so no part keeps a model chosen for the rejected skin.
void load_bike_models(BikeRecord* b, const char* skin) {
  const BikeModel* m = &b->model;
  b->frame_model = mdl_load_for_skin(m->frame_model_file, skin, 1);
  b->side_plates_model = mdl_load_for_skin(m->side_plates_model_file, skin, 1);
  b->fork_upper_model = mdl_load_for_skin(m->fork_upper_model_file, skin, 1);
  b->front_plate_model = mdl_load_for_skin(m->front_plate_model_file, skin, 1);
  b->fork_lower_model = mdl_load_for_skin(m->fork_lower_model_file, skin, 1);
  b->swingarm_model = mdl_load_for_skin(m->swingarm_model_file, skin, 1);
}

void load_wheel_models(BikeRecord* b, const char* skin) {
  b->front_wheel_model = mdl_load_for_skin(b->model.front_wheel_model_file, skin, 1);
  b->rear_wheel_model = mdl_load_for_skin(b->model.rear_wheel_model_file, skin, 1);
}

// Only rider_body_model decides whether assets_load falls back. The other two may stay null, as
// bike_draw skips a missing plate and uses the ordinary body when the fp one is absent.
void load_body_models(BikeRecord* b, const char* skin) {
  b->rider_plate_model = mdl_load_for_skin(b->model.rider_plate_model_file, skin, 0);
  b->rider_body_model = mdl_load_for_skin(b->model.rider_body_model_file, skin, 1);
  b->rider_body_fp_model = mdl_load_for_skin(b->model.rider_body_fp_model_file, skin, 0);
}

// The first of name's variants with its extension replaced by each suffix
// that loads; 0 when none does or name has no extension.
int32_t load_map(const char* name, const char* const suffixes[3]) {
  if (!name) return 0;
  const char* dot = std::strrchr(name, '.');
  if (!dot) return 0;
  size_t stem = (size_t)(dot - name);
  for (int i = 0; i < 3; i++) {
    // The suffix carries its own extension and the 1 is for the terminator: "bike.png" has a stem
    // of 4, so "_norm.seq" needs 4 + 9 + 1 = 14 bytes.
    size_t n = stem + std::strlen(suffixes[i]) + 1;
    char* candidate = (char*)mem_xmalloc(n);
    std::memcpy(candidate, name, stem);
    std::strcpy(candidate + stem, suffixes[i]);
    int32_t id = tex_load(candidate);
    // Freed before the id is tested, so both the return and the next turn of the loop leave
    // nothing allocated.
    free(candidate);
    if (id) return id;
  }
  return 0;
}

// Normal and specular maps of a skin, only while the shader programs are in use.
void load_maps(int32_t skin[3], const char* default_skin) {
  // Cleared before the shader test because bike_bind_skin and bike_draw read these slots as map
  // ids, with 0 meaning none.
  skin[1] = skin[2] = 0;
  if (!shaders_enabled) return;
  static const char* const normal[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
  static const char* const specular[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
  // The name comes from the texture in slot 0, not from the skin requested, so after a fallback
  // the maps match what is drawn.
  const char* in_use = skin_name(skin[0]);
  char* variant = in_use ? str_variant_name(default_skin, in_use, ".foo") : nullptr;
  const char* second = variant ? variant : default_skin;
  skin[1] = load_map(in_use, normal);
  // Each map falls back separately, so a skin with only its own normal map can still take its
  // specular map from the second name.
  if (!skin[1]) skin[1] = load_map(second, normal);
  skin[2] = load_map(in_use, specular);
  if (!skin[2]) skin[2] = load_map(second, specular);
  // The variant name is owned here; it is null when slot 0 is empty, which free accepts.
  free(variant);
}

void assets_load(BikeRecord* b, const char* body_skin, const char* head_skin, const char* bike_skin,
                 const char* wheels_skin) {
  const BikeModel* m = &b->model;
  // Slot 0 of each skin array holds the colour texture; load_maps fills slot 1 with the normal map
  // and slot 2 with the specular map.
  b->bike_skin[0] = load_skin(bike_skin);
  b->wheels_skin[0] = load_skin(wheels_skin);
  b->body_skin[0] = load_skin(body_skin);
  b->head_skin[0] = load_skin(head_skin);

  load_bike_models(b, bike_skin);
  load_wheel_models(b, wheels_skin);
  load_body_models(b, body_skin);
  b->rider_head_model = mdl_load_for_skin(m->rider_head_model_file, head_skin, 1);

  // Each set falls back to the model's default skin on its own.
  if (!b->bike_skin[0] || !b->frame_model) {
    b->bike_skin[0] = tex_load(m->bike_skin_file);
    // Texture and models are replaced together, since the models are loaded by skin name. A
    // missing frame triggers this, but a missing fork or swingarm alone does not.
    load_bike_models(b, m->bike_skin_file);
  }
  if (!b->wheels_skin[0] || !b->front_wheel_model || !b->rear_wheel_model) {
    b->wheels_skin[0] = tex_load(m->wheels_skin_file);
    load_wheel_models(b, m->wheels_skin_file);
  }
  if (!b->body_skin[0] || !b->rider_body_model) {
    b->body_skin[0] = tex_load(m->body_skin_file);
    load_body_models(b, m->body_skin_file);
  }
  if (!b->head_skin[0] || !b->rider_head_model) {
    b->head_skin[0] = tex_load(m->head_skin_file);
    b->rider_head_model = mdl_load_for_skin(m->rider_head_model_file, m->head_skin_file, 1);
  }

  uint8_t background[3], foreground[3];
  // Read after the fallback, so the plate colours come from the info text of the bike skin finally
  // in use.
  bike_plate_colours(b->bike_skin[0] ? tex_get_info_text(b->bike_skin[0]) : nullptr, background, foreground);
  b->plate_texture = tex_make_text_texture(b->number, 128, 128, background, foreground);

  // The maps must come after every fallback above, because load_maps starts from the texture in
  // slot 0.
  load_maps(b->bike_skin, m->bike_skin_file);
  load_maps(b->wheels_skin, m->wheels_skin_file);
  load_maps(b->body_skin, m->body_skin_file);
  load_maps(b->head_skin, m->head_skin_file);
}

// Deletes only the number plate texture, which assets_load makes for each bike; skins and models
// are left loaded. Clearing the id makes a second call do nothing.
void assets_release(BikeRecord* b) {
  if (b->plate_texture) {
    GLuint id = (GLuint)b->plate_texture;
    glDeleteTextures(1, &id);
    // The constant must agree with the 128 x 128 size passed in assets_load: 128 * 128 * 4 = 65536
    // bytes, times 4/3 for the mip levels, is about 87381.
    tex_memory_bytes -= PLATE_TEXTURE_BYTES;
    b->plate_texture = 0;
  }
}

}  // namespace

void bike_assets_install(void) { bike_asset_hooks = {assets_load, assets_release}; }

// These getters name the texture actually loaded, which may be the default skin, and return null
// when slot 0 is empty.
const char* bike_get_rider_body_skin(const BikeRecord* b) { return skin_name(b->body_skin[0]); }
const char* bike_get_rider_head_skin(const BikeRecord* b) { return skin_name(b->head_skin[0]); }
const char* bike_get_bike_skin(const BikeRecord* b) { return skin_name(b->bike_skin[0]); }
const char* bike_get_wheels_skin(const BikeRecord* b) { return skin_name(b->wheels_skin[0]); }
