// The track's "lighting" file (sun, sky, fog, planes, lens flares) and its
// "cameras" file (trackside cameras and the camera of each timing gate).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "track/track_local.h"

// Turns the lighting and cameras files into the track's light settings, camera array and camera
// index for each gate. Each reader resets its data before opening the file, so nothing is added to
// what an earlier track left in the arrays. In both formats some lines fill a pending record, such
// as a flare's elements or a camera's field of view, and a later line stores it and starts a fresh
// one. Lighting values are clamped and normalised after the parsing, and stock sky textures fill
// the gaps last.
void trk_lighting_defaults(Lighting* l) {
  for (int i = 0; i < 3; i++) {
    l->sun_vector[i] = 1.0f;
    l->sun_color[i] = 1.0f;
    l->ambient[i] = 0.5f;
    l->global_ambient[i] = 0.2f;
  }
  l->near_plane = 0.25f;
  l->far_plane = 5000.0f;
  l->dynamic_lighting = 0;
}

// Leaves the flare array alone; trk_read_lighting frees and reopens it.
void trk_init_lighting(void) {
  Lighting* l = &track.lighting;
  trk_lighting_defaults(l);
  memset(l->sky_textures, 0, sizeof l->sky_textures);
  l->sky_env = 0;
  for (float& c : l->fog_color) c = 1.0f;
  l->fog_density = 0.0f;
}

static void new_flare(LensFlare* f) {
  memset(f, 0, sizeof *f);
  for (int e = 0; e < 8; e++) {
    for (int c = 0; c < 3; c++) f->element_colors[e][c] = 1.0f;
    f->element_sizes[e] = 1.0f;
  }
}

// Three bracketed values; only those that convert (and are finite) are kept.
static void read_vector(const char* value, float out[3]) {
  float v[3];
  // An empty value gives -1 here and changes nothing. "[ 1 x 3 ]" converts one number, so only the
  // first component is replaced.
  int n = sscanf(value, " [ %f %f %f ] ", &v[0], &v[1], &v[2]);
  for (int i = 0; i < n && i < 3; i++)
    if (std::isfinite(v[i])) out[i] = v[i];
}

// Settings take effect as their lines are read, so an unknown keyword ends the reading but keeps
// what came before it.
void trk_parse_lighting(Lighting* l, const char* text, int32_t length) {
  static const char* const sky_keys[5] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
  LensFlare flare;
  new_flare(&flare);
  char line[1024];
  int32_t pos = 0;
  while (text_next_line(text, length, &pos, line, sizeof line)) {
    char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    // Blank lines and keywords without a value are skipped rather than taken
    // for unknown keywords.
    char* key = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
    // Remembered before the key is cut off, because a key that ends the line has no text behind
    // its terminator; value must then stay on the terminator.
    char end = *p;
    *p = 0;
    if (!*key) continue;
    char* value = end ? p + 1 : p;
    while (*value == ' ' || *value == '\t') value++;
    char* eol = value + strcspn(value, "\r\n");
    *eol = 0;

    if (!strcmp(key, "sun_vector")) read_vector(value, l->sun_vector);
    else if (!strcmp(key, "sun_color")) read_vector(value, l->sun_color);
    else if (!strcmp(key, "ambient")) read_vector(value, l->ambient);
    else if (!strcmp(key, "global_ambient")) read_vector(value, l->global_ambient);
    else if (!strcmp(key, "sky_env")) l->sky_env = trk_texture(value);
    else if (!strcmp(key, "flare_element")) {
      float v[6];
      char name[1024];
      int n = sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                     name);
      // An element needs all seven fields, and those after the eighth are ignored.
      if (n == 7 && finite_all(v, 6) && flare.element_count < 8) {
        int e = flare.element_count++;
        flare.placement[e][0] = v[0];
        flare.placement[e][1] = v[1];
        for (int c = 0; c < 3; c++) flare.element_colors[e][c] = v[2 + c];
        flare.element_sizes[e] = v[5];
        flare.element_textures[e] = trk_texture(name);
      }
    } else if (!strcmp(key, "flare_point") || !strcmp(key, "flare_vector")) {
      // The source line closes a flare: the elements read since the last one go with it. Elements
      // that no source line follows are dropped.
      read_vector(value, flare.source);
      // Character 6 is the first after "flare_", so it tells vector from point.
      flare.kind = key[6] == 'v' ? 1 : 0;
      grow_append(&l->flares, &flare);
      new_flare(&flare);
    } else if (!strcmp(key, "fog")) {
      float v[4];
      // Fog is taken whole or not at all, unlike the vectors above, which keep the components that
      // convert.
      if (sscanf(value, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4 && finite_all(v, 4)) {
        for (int c = 0; c < 3; c++) l->fog_color[c] = v[c];
        l->fog_density = v[3];
      }
    } else if (!strcmp(key, "dynamic_lighting")) {
      int v = 0;
      if (sscanf(value, "%d", &v) != 1) v = 0;
      l->dynamic_lighting = v > 0 ? 1 : 0;
    } else if (!strcmp(key, "near_plane") || !strcmp(key, "far_plane")) {
      float v;
      if (sscanf(value, "%f", &v) == 1 && std::isfinite(v)) *(key[0] == 'n' ? &l->near_plane : &l->far_plane) = v;
    } else {
      // What is left must be one of the five sky sides; their order in sky_keys is also the index
      // into sky_textures.
      int sky = -1;
      for (int i = 0; i < 5; i++)
        if (!strcmp(key, sky_keys[i])) sky = i;
      if (sky < 0) {
        con_printf("Error reading lighting: Unknown identifier '%.950s'\n", key);
        break;
      }
      l->sky_textures[sky] = trk_texture(value);
    }
  }
}

void trk_lighting_finish(Lighting* l) {
  const float near_min = 0.0009765625f, near_max = 0.875f, far_max = 1048576.0f;
  if (l->near_plane < near_min) l->near_plane = near_min;
  if (l->near_plane > near_max) l->near_plane = near_max;
  if (l->far_plane < l->near_plane) l->far_plane = l->near_plane;
  else if (l->far_plane > far_max) l->far_plane = far_max;
  float* s = l->sun_vector;
  float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  // Written as "not above" so that a NaN length fails too. Components so large that their squares
  // overflow give an infinite length and also fall back to the diagonal.
  if (!(len > 0.0f) || !std::isfinite(len)) {
    // A sun without a direction would light everything with NaN.
    s[0] = s[1] = s[2] = 1.0f;
    len = std::sqrt(3.0f);
  }
  for (int i = 0; i < 3; i++) s[i] /= len;
}

void trk_read_lighting(const char* path) {
  Lighting* l = &track.lighting;
  trk_lighting_defaults(l);
  memset(l->sky_textures, 0, sizeof l->sky_textures);
  l->sky_env = 0;
  l->fog_density = 0.0f;
  grow_free(&l->flares);
  grow_init(&l->flares, sizeof(LensFlare));

  int32_t length;
  char* text = trk_file_read(path, TRK_TEXT_MAX, &length);
  // Without a file the defaults stand, and neither the stock sky nor the fog hook is reached.
  if (!text) return;
  trk_parse_lighting(l, text, length);
  free(text);
  trk_lighting_finish(l);

  static const char* const sky_names[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                           "@sky-u.ppm"};
  // A side gets the stock texture if the file didn't name it or if its own texture came back as 0.
  for (int i = 0; i < 5; i++)
    if (!l->sky_textures[i]) l->sky_textures[i] = trk_texture(sky_names[i]);
  if (!l->sky_env) l->sky_env = trk_texture("@sky-env.ppm");
  if (trk_asset_hooks.fog) trk_asset_hooks.fog(l);
}

// ---------------------------------------------------------------------------
// Cameras

static void reset_camera(TrackCamera* c) {
  memset(c, 0, sizeof *c);
  c->fov = 90.0f;
}

// A camera's fov, autofovsize and gate lines stand before its addcamera line, which stores the
// camera and resets the pending one.
void trk_parse_cameras(const char* text, int32_t length) {
  TrackCamera cam;
  reset_camera(&cam);
  char line[1024];
  int32_t pos = 0;
  while (text_next_line(text, length, &pos, line, sizeof line)) {
    float v[3];
    if (sscanf(line, "addcamera %f %f %f", &v[0], &v[1], &v[2]) == 3) {
      // The pending settings are kept and go to the next camera that is accepted.
      if (!finite_all(v, 3)) continue;
      cam.position[0] = v[0];
      cam.position[2] = v[2];
      // The height in the file is above the ground, which counts as 0 while no terrain heights are
      // loaded.
      cam.position[1] = (track.terrain && track.terrain->heights ? terrain_height_at(track.terrain, v[0], v[2]) : 0.0f) + v[1];
      grow_append(&track.cameras, &cam);
      reset_camera(&cam);
      continue;
    }
    if (sscanf(line, "fov %f", &v[0]) == 1) {
      if (std::isfinite(v[0])) cam.fov = std::fabs(v[0]);
      continue;
    }
    if (sscanf(line, "autofovsize %f", &v[0]) == 1) {
      if (std::isfinite(v[0])) cam.autofovsize = std::fabs(v[0]);
      continue;
    }
    const char* p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') p++;
    // The word must end after "gate", so "gates" is not taken for it.
    if (strncmp(p, "gate", 4) != 0 || !(p[4] == 0 || strchr(" \t\r\n\f\v", p[4]))) continue;
    p += 4;
    for (;;) {
      int gate, used = 0;
      // The list ends at the first word that isn't a number from 0 to 255; the gates before it are
      // kept.
      if (sscanf(p, " %d%n", &gate, &used) != 1 || gate < 0 || gate > 255) break;
      // The count is the index that the next stored camera will get. A gate listed twice takes the
      // later camera.
      track.gate_cameras[gate] = track.cameras.count;
      p += used;
    }
  }
}

void trk_read_cameras(const char* path) {
  if (!track.cameras.data) grow_init(&track.cameras, sizeof(TrackCamera));
  track.cameras.count = 0;
  // A gate that no line names keeps -1.
  for (int32_t& g : track.gate_cameras) g = -1;
  int32_t length;
  char* text = trk_file_read(path, TRK_TEXT_MAX, &length);
  if (!text) return;
  trk_parse_cameras(text, length);
  free(text);
  if (setting_verbosity >= 1) tova_log_printf("%d cameras found\n", track.cameras.count);
}
