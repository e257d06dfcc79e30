// The current track's record and the seam to its drawing half.
#include "track/track_local.h"

// Holds the current track's record, a few drawing settings and the hook tables through which track
// code reaches its drawing half. Each wrapper tests its hook first, so the track code also runs
// with no drawing attached: textures and memory use then come back as 0, names and models as null,
// and animation calls do nothing.
Track track;
TrackAssetHooks trk_asset_hooks;
TrackHooks trk_hooks;

float gfx_ground_tolerance = 0.125f / 70.0f;
int gfx_ground_texture_size = 64;
int gfx_terrain_shaders;

int32_t trk_texture(const char* name) { return trk_asset_hooks.texture ? trk_asset_hooks.texture(name) : 0; }

const char* trk_texture_name(int32_t texture) {
  return trk_asset_hooks.texture_name ? trk_asset_hooks.texture_name(texture) : nullptr;
}

PqModel* trk_model(const char* name) { return trk_asset_hooks.model ? trk_asset_hooks.model(name) : nullptr; }

const char* trk_model_name(const PqModel* model) {
  return trk_asset_hooks.model_name ? trk_asset_hooks.model_name(model) : nullptr;
}

unsigned long trk_texture_memory(void) {
  return trk_asset_hooks.texture_memory ? trk_asset_hooks.texture_memory() : 0;
}

void trk_restart_animation(int32_t texture, int32_t tick) {
  if (trk_asset_hooks.restart_animation) trk_asset_hooks.restart_animation(texture, tick);
}

void trk_pause_animation(int32_t texture) {
  if (trk_asset_hooks.pause_animation) trk_asset_hooks.pause_animation(texture);
}
