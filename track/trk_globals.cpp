// The current track's record and the seam to its drawing half.
#include "track/track_local.h"

Track track;
TrackAssetHooks trk_asset_hooks;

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
