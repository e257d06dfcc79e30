// Makes a track folder from its sources: the height field shaped along the
// lap's centre line (jumps, whoops, berms), the tile map, shading and shadows
// baked from the track's sun, timing gates, statues, billboards, flaggers,
// cameras, decals, textures, shapes and the map image.
//
//   brakkan_trackgen <source folder> <track name> <data folder>
//   brakkan_trackgen --startgate <folder>     (the starting-gate piece)
//
// The terrain, billboards, statues and timing gates go through the game's own
// savers (into a scratch home folder, then copied); the rest is written here.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/img.h"
#include "core/mem.h"
#include "core/vfs.h"
#include "shell/shell.h"
#include "view/view.h"
#include "track/track_edit.h"
#include "tools/trackgen.h"

namespace {

struct Feature {
  char kind[16];
  float s0, length, height;
};

struct Layout {
  int exponent = 6;
  float spacing = 2.0f;
  float hill_base = 20.0f, hill_amp = 0.0f;
  float half_width = 10.0f, shoulder = 8.0f;
  float start_half_width = 0.0f, start_length = 0.0f;
  std::vector<float> px, pz;
  float finish = 0.0f;
  int gate_places = 0;
  float gate_pitch = 3.5f, gate_s = 0.0f;
  std::vector<Feature> features;
  float berm = 0.0f;
  int gates = 8;
  int flat = 0;
};

// Deterministic hash noise in 0..1.
float hash01(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return (float)(x & 0xffffff) / 16777215.0f;
}
uint32_t rng_state = 12345;
float rnd() {
  rng_state = rng_state * 1664525u + 1013904223u;
  return hash01(rng_state);
}

std::string read_text(const std::string& path) {
  std::string out;
  VfsFile* f = vfs_open(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  int n;
  while ((n = vfs_read(f, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
  vfs_close(f);
  return out;
}

bool write_bytes(const std::string& path, const void* data, size_t n) {
  VfsFile* f = vfs_open(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "trackgen: can't write %s\n", path.c_str());
    return false;
  }
  bool ok = vfs_write(f, data, (int)n) == (int)n;
  ok = vfs_release(f) == 0 && ok;
  free(f);
  if (!ok) fprintf(stderr, "trackgen: error writing %s\n", path.c_str());
  return ok;
}
bool write_text(const std::string& path, const std::string& s) { return write_bytes(path, s.data(), s.size()); }

bool parse_layout(const std::string& text, Layout* L) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    char key[32];
    if (sscanf(line.c_str(), " %31s", key) != 1 || key[0] == '#') continue;
    const char* v = line.c_str() + line.find(key) + strlen(key);
    float a = 0, b = 0, c = 0;
    int n = sscanf(v, "%f %f %f", &a, &b, &c);
    std::string k = key;
    if (k == "terrain" && n == 2) L->exponent = (int)a, L->spacing = b;
    else if (k == "hills" && n == 2) L->hill_base = a, L->hill_amp = b;
    else if (k == "flat") L->flat = 1;
    else if (k == "width" && n == 2) L->half_width = a, L->shoulder = b;
    else if (k == "startwidth" && n == 2) L->start_half_width = a, L->start_length = b;
    else if (k == "point" && n == 2) L->px.push_back(a), L->pz.push_back(b);
    else if (k == "finish" && n == 1) L->finish = a;
    else if (k == "startgate" && n == 3) L->gate_places = (int)a, L->gate_pitch = b, L->gate_s = c;
    else if (k == "berm" && n == 1) L->berm = a;
    else if (k == "gates" && n == 1) L->gates = (int)a;
    else if (n == 3) {
      Feature f = {};
      snprintf(f.kind, sizeof f.kind, "%s", key);
      f.s0 = a, f.length = b, f.height = c;
      L->features.push_back(f);
    } else {
      fprintf(stderr, "trackgen: bad layout line '%s'\n", line.c_str());
      return false;
    }
  }
  return L->px.size() >= 4;
}

// The closed centre line, sampled every foot.
struct Centre {
  std::vector<float> x, z, dx, dz, curv;  // unit direction, signed curvature (1/ft)
  float length = 0;
};

void catmull(const Layout& L, float t, float* x, float* z) {
  int n = (int)L.px.size();
  int i = (int)std::floor(t);
  float u = t - (float)i;
  auto P = [&](int k, const std::vector<float>& v) { return v[(size_t)(((k % n) + n) % n)]; };
  for (int c = 0; c < 2; c++) {
    const std::vector<float>& v = c ? L.pz : L.px;
    float p0 = P(i - 1, v), p1 = P(i, v), p2 = P(i + 1, v), p3 = P(i + 2, v);
    float r = 0.5f * ((2 * p1) + (-p0 + p2) * u + (2 * p0 - 5 * p1 + 4 * p2 - p3) * u * u +
                      (-p0 + 3 * p1 - 3 * p2 + p3) * u * u * u);
    (c ? *z : *x) = r;
  }
}

Centre build_centre(const Layout& L) {
  std::vector<float> fx, fz;
  int n = (int)L.px.size();
  for (int i = 0; i < n * 400; i++) {
    float x, z;
    catmull(L, (float)i / 400.0f, &x, &z);
    fx.push_back(x);
    fz.push_back(z);
  }
  // Resample at 1 ft steps of arc length.
  Centre c;
  c.x.push_back(fx[0]);
  c.z.push_back(fz[0]);
  float next = 1.0f;  // distance along the current segment of the next sample
  for (size_t i = 1; i <= fx.size(); i++) {
    float ax = fx[i - 1], az = fz[i - 1], bx = fx[i % fx.size()], bz = fz[i % fx.size()];
    float seg = std::hypot(bx - ax, bz - az);
    while (next <= seg) {
      float u = next / seg;
      c.x.push_back(ax + (bx - ax) * u);
      c.z.push_back(az + (bz - az) * u);
      next += 1.0f;
    }
    next -= seg;
  }
  c.x.pop_back();
  c.z.pop_back();
  size_t m = c.x.size();
  c.length = (float)m;
  c.dx.resize(m);
  c.dz.resize(m);
  c.curv.resize(m);
  for (size_t i = 0; i < m; i++) {
    size_t a = (i + m - 3) % m, b = (i + 3) % m;
    float dx = c.x[b] - c.x[a], dz = c.z[b] - c.z[a], l = std::hypot(dx, dz);
    c.dx[i] = dx / l;
    c.dz[i] = dz / l;
  }
  for (size_t i = 0; i < m; i++) {
    size_t a = (i + m - 8) % m, b = (i + 8) % m;
    float cross = c.dx[a] * c.dz[b] - c.dz[a] * c.dx[b];
    c.curv[i] = std::asin(std::fmax(-1.0f, std::fmin(1.0f, cross))) / 16.0f;
  }
  return c;
}

float smoothstep(float e0, float e1, float x) {
  float t = std::fmin(1.0f, std::fmax(0.0f, (x - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
}

// The share of a rhythm wave that curves down over its crest (two parabolas
// meeting with the same slope: the wider the crest, the gentler it is).
constexpr float RHYTHM_CREST = 0.7f;
constexpr float RHYTHM_WAVE = 32.0f;  // ft, about: the feature holds whole waves

// Height of the lap's features at distance s along it (feet above the track base).
float feature_height(const Layout& L, float s, float lap) {
  float h = 0;
  for (const Feature& f : L.features) {
    float u = std::fmod(s - f.s0 + lap, lap);
    if (u > f.length) continue;
    float t = u / f.length;
    std::string k = f.kind;
    float v = 0;
    if (k == "tabletop") {
      // take-off 30%, deck 40%, landing 30%
      v = t < 0.3f ? smoothstep(0, 0.3f, t) : (t < 0.7f ? 1.0f : 1.0f - smoothstep(0.7f, 1.0f, t));
    } else if (k == "double" || k == "triple") {
      int peaks = k == "double" ? 2 : 3;
      float p = t * (float)peaks;
      float q = p - std::floor(p);
      // steep face up, gentler back side
      v = q < 0.45f ? smoothstep(0, 0.45f, q) : 1.0f - smoothstep(0.45f, 1.0f, q);
    } else if (k == "step") {
      // up, a long deck, and a short landing back down to the ground (stopping
      // short of it would leave a drop at the step's end)
      v = t < 0.35f ? smoothstep(0, 0.35f, t) : (t < 0.8f ? 1.0f : 1.0f - smoothstep(0.8f, 1.0f, t));
    } else if (k == "whoops") {
      // whole waves of 14 ft or a little longer, so that the last one ends on
      // the ground and no crest is sharper than 14 ft ones
      float waves = std::fmax(1.0f, std::floor(f.length / 14.0f));
      v = 0.5f - 0.5f * std::cos(t * waves * 2.0f * (float)M_PI);
    } else if (k == "rhythm") {
      // Whole waves of about 32 ft, each a broad round crest between short
      // troughs: a cosine's crest is so sharp that a bike ridden over it at
      // 24 ft/s leaves the ground; this one keeps the wheels down at that
      // speed and the trough takes the turn of the slope instead.
      float waves = std::fmax(1.0f, std::round(f.length / RHYTHM_WAVE));
      float q = t * waves;
      float e = std::fabs(q - std::floor(q) - 0.5f);  // from the crest, 0.5 at the troughs
      v = e < 0.5f * RHYTHM_CREST ? 1.0f - 4.0f * e * e / RHYTHM_CREST
                                  : 4.0f * (0.5f - e) * (0.5f - e) / (1.0f - RHYTHM_CREST);
    } else if (k == "roller") {
      v = std::sin(t * (float)M_PI);
    }
    h += v * f.height;
  }
  return h;
}

float half_width_at(const Layout& L, float s) {
  float w = L.half_width;
  if (L.start_half_width > 0 && s < L.start_length) {
    float t = smoothstep(L.start_length * 0.6f, L.start_length, s);
    w = L.start_half_width * (1 - t) + L.half_width * t;
  }
  return w;
}

float natural_height(const Layout& L, float x, float z) {
  if (L.flat) return L.hill_base;
  return L.hill_base + L.hill_amp * (0.5f * std::sin(x * 0.0031f + 1.3f) * std::cos(z * 0.0024f - 0.4f) +
                                     0.3f * std::sin((x + z) * 0.0057f + 2.0f) + 0.2f * std::cos(x * 0.011f - z * 0.007f));
}

struct Gen {
  Layout L;
  Centre C;
  int32_t side = 0, N = 0;
  std::vector<float> best_d, signed_d, best_s;
  Terrain T = {};
};

void shape_field(Gen& g) {
  const Layout& L = g.L;
  g.N = 1 << L.exponent;
  g.side = 2 * g.N + 1;
  size_t samples = (size_t)g.side * g.side;
  g.best_d.assign(samples, 1e9f);
  g.signed_d.assign(samples, 0);
  g.best_s.assign(samples, 0);
  const float sp = L.spacing;
  size_t m = g.C.x.size();
  for (size_t i = 0; i < m; i++) {
    float reach = half_width_at(L, (float)i) + L.shoulder + 12.0f;
    int x0 = (int)std::floor((g.C.x[i] - reach) / sp), x1 = (int)std::ceil((g.C.x[i] + reach) / sp);
    int z0 = (int)std::floor((g.C.z[i] - reach) / sp), z1 = (int)std::ceil((g.C.z[i] + reach) / sp);
    for (int zz = std::max(z0, 0); zz <= std::min(z1, g.side - 1); zz++)
      for (int xx = std::max(x0, 0); xx <= std::min(x1, g.side - 1); xx++) {
        float ex = (float)xx * sp - g.C.x[i], ez = (float)zz * sp - g.C.z[i];
        float d = std::hypot(ex, ez);
        size_t k = (size_t)zz * g.side + xx;
        if (d < g.best_d[k]) {
          g.best_d[k] = d;
          g.best_s[k] = (float)i;
          // positive to the left of the direction of travel
          g.signed_d[k] = g.C.dx[i] * ez - g.C.dz[i] * ex;
        }
      }
  }
  // Track base: the natural ground along the centre line, smoothed over 120 ft.
  std::vector<float> base(m), raw(m);
  for (size_t i = 0; i < m; i++) raw[i] = natural_height(L, g.C.x[i], g.C.z[i]);
  for (size_t i = 0; i < m; i++) {
    double sum = 0;
    for (int k = -60; k <= 60; k++) sum += raw[(i + m + (size_t)(k + (int)m)) % m];
    base[i] = (float)(sum / 121.0);
  }
  g.T.heights = (float*)mem_xmalloc(samples * sizeof(float));
  for (int zz = 0; zz < g.side; zz++)
    for (int xx = 0; xx < g.side; xx++) {
      size_t k = (size_t)zz * g.side + xx;
      float nat = natural_height(L, (float)xx * sp, (float)zz * sp);
      float h = nat;
      if (g.best_d[k] < 1e8f) {
        size_t i = (size_t)g.best_s[k];
        float s = (float)i;
        float hw = half_width_at(L, s);
        float d = g.best_d[k];
        float track = base[i] + feature_height(L, s, g.C.length);
        // Berms: the outside of a turn rises toward the edge.
        float outside = -g.signed_d[k] * (g.C.curv[i] > 0 ? 1.0f : -1.0f);
        float turn = std::fmin(1.0f, std::fabs(g.C.curv[i]) * 40.0f);
        if (outside > 0) track += L.berm * turn * std::pow(std::fmin(outside / (hw + 4.0f), 1.3f), 2.0f);
        float blend = 1.0f - smoothstep(hw, hw + L.shoulder, d);
        h = nat + (track - nat) * blend;
      }
      g.T.heights[k] = h;
    }
}

// Tile numbers of the track's tileinfo; grass comes in four variants and the
// racing surface in two, chosen cell by cell so that no one picture repeats
// in a regular grid.
enum { TILE_GRASS, TILE_GRASS_ALT, TILE_DIRT, TILE_TRACK, TILE_GRASS_ALT2, TILE_GRASS_ALT3, TILE_TRACK_ALT };

void paint_tiles(Gen& g, int tiles) {
  g.T.tilemap = (uint8_t*)mem_xmalloc((size_t)g.N * g.N);
  for (int r = 0; r < g.N; r++)
    for (int c = 0; c < g.N; c++) {
      size_t k = (size_t)(2 * r + 1) * g.side + (2 * c + 1);
      float d = g.best_d[k];
      float hw = d < 1e8f ? half_width_at(g.L, g.best_s[k]) : 0;
      int t;
      const float pick = hash01((uint32_t)(r * 7919 + c * 104729));
      const int grass[4] = {TILE_GRASS, TILE_GRASS_ALT, TILE_GRASS_ALT2, TILE_GRASS_ALT3};
      if (d < hw + 1.0f) t = tiles > TILE_TRACK_ALT && pick < 0.5f ? TILE_TRACK_ALT : TILE_TRACK;
      else if (d < hw + g.L.shoulder * 0.6f) t = TILE_DIRT;
      else t = grass[tiles > TILE_GRASS_ALT3 ? (int)(pick * 4) % 4 : (pick < 0.35f ? 1 : 0)];
      if (tiles == 2) t = t == TILE_TRACK || t == TILE_DIRT ? 1 : 0;
      g.T.tilemap[(size_t)r * g.N + c] = (uint8_t)t;
    }
}

// Shadows by marching toward the sun; light as the game's relighting does.
void bake_light(Gen& g, const float sun_in[3], const float sun_color[3], const float ambient[3],
                std::vector<uint8_t>* pgm) {
  float sun[3] = {sun_in[0], sun_in[1], sun_in[2]};
  float l = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
  if (!(l > 0)) sun[0] = sun[1] = sun[2] = 1, l = std::sqrt(3.0f);
  for (float& v : sun) v /= l;
  const int side = g.side;
  const float sp = g.L.spacing;
  const float* h = g.T.heights;
  size_t samples = (size_t)side * side;
  g.T.lightmap = (uint8_t*)mem_xmalloc(samples * 3);
  pgm->assign(samples, 255);
  float horiz = std::hypot(sun[0], sun[2]);
  for (int z = 0; z < side; z++)
    for (int x = 0; x < side; x++) {
      auto H = [&](int i, int k) {
        i = i < 0 ? 0 : (i >= side ? side - 1 : i);
        k = k < 0 ? 0 : (k >= side ? side - 1 : k);
        return h[(size_t)k * side + i];
      };
      float nx = -(H(x + 1, z) - H(x - 1, z)) / (2 * sp), nz = -(H(x, z + 1) - H(x, z - 1)) / (2 * sp);
      float nl = std::sqrt(nx * nx + 1 + nz * nz);
      float d = (sun[0] * nx + sun[1] + sun[2] * nz) / nl;
      d = std::fmax(0.0f, std::fmin(1.0f, d));
      float shadow = 0;
      if (horiz > 1e-4f) {
        float h0 = H(x, z) + 0.5f;
        for (float t = sp; t < 400.0f; t += sp) {
          float px = (float)x * sp + sun[0] / horiz * t, pz = (float)z * sp + sun[2] / horiz * t;
          float ray = h0 + sun[1] / horiz * t;
          if (px < 0 || pz < 0 || px > (float)(side - 1) * sp || pz > (float)(side - 1) * sp) break;
          if (terrain_height_at(&g.T, px, pz) > ray) {
            shadow = 0.6f;
            break;
          }
        }
      }
      uint8_t sb = (uint8_t)(shadow * 255.0f);
      (*pgm)[(size_t)z * side + x] = (uint8_t)(255 - sb);
      float lit = d * (1.0f - (float)sb / 255.0f);
      for (int c = 0; c < 3; c++) {
        float L = (sun_color[c] * lit + ambient[c]) * 0.5f;
        int v = (int)(L * 255.0f);
        g.T.lightmap[((size_t)z * side + x) * 3 + c] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
}

// A procedural RGB texture (noise, optional stripes or a centred band),
// written with the game's PNG writer.
bool write_texture(const std::string& path, int w, int h, const uint8_t base[3], int grain, uint32_t seed,
                   int stripes, const uint8_t* band = nullptr, float band_from = 0, float band_to = 0) {
  std::vector<uint8_t> rgb((size_t)w * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float n = hash01(seed ^ (uint32_t)(y * 92821 + x * 689287)) - 0.5f;
      float s = stripes ? 0.15f * std::sin((float)y * 6.2831f * (float)stripes / (float)h) : 0.0f;
      float fy = (float)y / (float)h;
      const uint8_t* col = band && fy >= band_from && fy < band_to ? band : base;
      for (int c = 0; c < 3; c++) {
        int v = (int)((float)col[c] * (1.0f + s) + n * (float)grain);
        rgb[((size_t)y * w + x) * 3 + c] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  if (!img_write_png_rgb(path.c_str(), rgb.data(), w, h)) {
    fprintf(stderr, "trackgen: can't write %s\n", path.c_str());
    return false;
  }
  return true;
}

// The normal ("_tnorm": x in red, z in green, up in blue) and specular
// ("_tspec": strength in red, exponent in green) maps of a decal: stripes
// across its length give grooves and a sheen that follows them.
bool write_decal_maps(const std::string& stem, int w, int h, int stripes, int shine) {
  std::vector<uint8_t> normal((size_t)w * h * 3), spec((size_t)w * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float slope = stripes ? 0.35f * std::cos((float)y * 6.2831f * (float)stripes / (float)h) : 0.0f;
      uint8_t* n = &normal[((size_t)y * w + x) * 3];
      n[0] = 128;
      n[1] = (uint8_t)(128.0f + 127.0f * slope);
      n[2] = (uint8_t)(128.0f + 127.0f * std::sqrt(1.0f - slope * slope));
      uint8_t* s = &spec[((size_t)y * w + x) * 3];
      s[0] = (uint8_t)(shine * (0.75f + 0.25f * (slope < 0 ? -slope : slope) / 0.35f));
      s[1] = 160;
      s[2] = 255;
    }
  for (const char* kind : {"_tnorm.png", "_tspec.png"}) {
    std::string path = stem + kind;
    if (!img_write_png_rgb(path.c_str(), kind[2] == 'n' ? normal.data() : spec.data(), w, h)) {
      fprintf(stderr, "trackgen: can't write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

// A sphere-set shape file: spheres along a box's long axis.
std::string shape_text(float length, float height, float depth, float friction) {
  int n = std::max(1, (int)std::ceil(length / depth));
  std::string out = std::to_string(n) + "\n";
  char line[160];
  for (int i = 0; i < n; i++) {
    float x = -length * 0.5f + depth * 0.5f + (n > 1 ? (float)i * (length - depth) / (float)(n - 1) : 0.0f);
    if (n == 1) x = 0;
    snprintf(line, sizeof line, "%f %f %f %f %f %f %f\n", x, height * 0.5f, 0.0f, std::max(depth, height) * 0.5f,
             friction, 20000.0f, 400.0f);
    out += line;
  }
  return out;
}

// A column of spheres up from the ground (tree trunks, posts).
std::string column_shape_text(float radius, float height, float friction) {
  int n = std::max(1, (int)std::ceil(height / (2 * radius)));
  std::string out = std::to_string(n) + "\n";
  char line[160];
  for (int i = 0; i < n; i++) {
    snprintf(line, sizeof line, "0 %f 0 %f %f %f %f\n", radius + (float)i * 2 * radius, radius, friction, 20000.0f,
             400.0f);
    out += line;
  }
  return out;
}

// Positions along the lap.
void lap_point(const Gen& g, float s, float side_offset, float* x, float* z) {
  size_t m = g.C.x.size();
  size_t i = (size_t)std::fmod(std::fmod(s, g.C.length) + g.C.length, g.C.length) % m;
  // left of travel is (-dz, dx)
  *x = g.C.x[i] - g.C.dz[i] * side_offset;
  *z = g.C.z[i] + g.C.dx[i] * side_offset;
}
float lap_heading(const Gen& g, float s) {
  size_t m = g.C.x.size();
  size_t i = (size_t)std::fmod(std::fmod(s, g.C.length) + g.C.length, g.C.length) % m;
  return std::atan2(g.C.dx[i], g.C.dz[i]);
}

}  // namespace

bool trackgen_write_text(const std::string& path, const std::string& bytes) { return write_text(path, bytes); }

int main(int argc, char** argv) {
  // The saved object files name the textures and models the objects were added with.
  trk_assets_install();
  if (argc == 3 && !strcmp(argv[1], "--startgate")) {
    setenv("XDG_DATA_HOME", argv[2], 1);
    setenv("QZ_HOME", argv[2], 1);
    std::filesystem::create_directories(argv[2]);
    return trackgen_write_startgate(argv[2]) ? 0 : 1;
  }
  if (argc != 4) {
    fprintf(stderr, "usage: brakkan_trackgen <source folder> <track name> <data folder>\n"
                    "       brakkan_trackgen --startgate <folder>\n");
    return 2;
  }
  const std::string src = argv[1], name = argv[2], out = std::string(argv[3]) + "/" + name;
  // The savers write data names into the home folder: give them a scratch one.
  char scratch[] = "/tmp/brakkan-trackgen-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  setenv("XDG_DATA_HOME", scratch, 1);
  setenv("QZ_HOME", scratch, 1);
  // The folder is made anew, so that nothing of an older run stays in it.
  std::error_code old;
  std::filesystem::remove_all(out, old);
  std::filesystem::create_directories(out);
  int rc = 1;
  do {
    Gen g;
    if (!parse_layout(read_text(src + "/layout"), &g.L)) {
      fprintf(stderr, "trackgen: no usable layout in %s\n", src.c_str());
      break;
    }
    g.C = build_centre(g.L);
    fprintf(stderr, "trackgen: %s lap %.0f ft\n", name.c_str(), g.C.length);
    shape_field(g);
    Terrain& T = g.T;
    T.exponent = g.L.exponent;
    T.side = g.side;
    T.spacing = g.L.spacing;
    T.world_size = 2.0f * (float)g.N * g.L.spacing;
    track.terrain = &T;
    track.folder = name.c_str();

    // Lighting: the track's own file, its sun baked into shading and shadows.
    std::string lighting = read_text(src + "/lighting");
    Lighting light = {};
    trk_lighting_defaults(&light);
    grow_init(&light.flares, sizeof(LensFlare));
    trk_parse_lighting(&light, lighting.data(), (int32_t)lighting.size());
    grow_free(&light.flares);
    trk_lighting_finish(&light);
    std::string tileinfo = read_text(src + "/tileinfo");
    int tiles = 0;
    for (size_t p = 0; (p = tileinfo.find("addtile", p)) != std::string::npos; p++) tiles++;
    paint_tiles(g, tiles);
    std::vector<uint8_t> shadows;
    bake_light(g, light.sun_vector, light.sun_color, light.ambient, &shadows);

    if (!terrain_save(&T)) break;

    // Timing gates across the lap, the finish line first. A gate is passed
    // inside the half disc ahead of its line: its position on the centre
    // line, its direction the way of the lap and its length reaching past
    // both edges. The time-trial restart stands a bike there facing the
    // direction, and the riding assists aim at the position.
    RaceLayout& R = track.layout;
    int G = g.L.gates;
    std::vector<TimingGate> gates((size_t)G);
    for (int k = 0; k < G; k++) {
      float s = g.L.finish + g.C.length * (float)k / (float)G;
      float reach = half_width_at(g.L, std::fmod(s, g.C.length)) + 6.0f;
      float x, z;
      lap_point(g, s, 0, &x, &z);
      float a = lap_heading(g, s);
      TimingGate& t = gates[(size_t)k];
      t.position[0] = x;
      t.position[1] = terrain_height_at(&T, x, z);
      t.position[2] = z;
      t.direction[0] = std::sin(a);
      t.direction[1] = 0;
      t.direction[2] = std::cos(a);
      t.length = reach;
      t.caution = 0;
    }
    std::vector<int32_t> entries;
    // The first lap passes the finish line just after the gate drop.
    for (int k = 0; k <= G; k++) entries.push_back(k % G + (k % 2 == 1 && k < G ? LAYOUT_NO_SECTION : 0));
    int first = (int)entries.size();
    for (int k = 1; k <= G; k++) entries.push_back(k % G + (k % 2 == 1 && k < G ? LAYOUT_NO_SECTION : 0));
    R.checkpoints = gates.data();
    R.checkpoint_count = G;
    R.entries = entries.data();
    R.first_lap_count = first;
    R.normal_lap_count = (int32_t)entries.size() - first;
    R.start_count = 0;
    if (g.L.gate_places > 0) {
      // A place's angle points back from the gate: further rows line up
      // along (sin a, cos a) and the gate piece stands 3 ft the other way.
      float heading = lap_heading(g, g.L.gate_s) + (float)M_PI;
      if (heading > (float)M_PI) heading -= 2.0f * (float)M_PI;
      int P = std::min(g.L.gate_places, 160);
      for (int p = 0; p < P; p++) {
        float off = ((float)p - (float)(P - 1) * 0.5f) * g.L.gate_pitch;
        float x, z;
        lap_point(g, g.L.gate_s, off, &x, &z);
        R.start_positions[p][0] = x;
        R.start_positions[p][1] = 0.0f;
        R.start_positions[p][2] = z;
        R.start_angles[p] = heading;
      }
      R.start_count = P;
    }
    if (!trk_save_timing_gates()) break;
    {
      // Racing lines for the computer riders, from the same lap and layout.
      std::vector<float> widths(g.C.x.size()), offsets;
      for (size_t i = 0; i < widths.size(); i++) widths[i] = half_width_at(g.L, (float)i);
      for (int p = 0; p < R.start_count; p++)
        offsets.push_back(((float)p - (float)(R.start_count - 1) * 0.5f) * g.L.gate_pitch);
      // A rhythm section's waves are rolled, not jumped one by one.
      std::vector<uint8_t> rolled(g.C.x.size(), 0);
      for (const Feature& f : g.L.features)
        if (strcmp(f.kind, "rhythm") == 0)
          for (float u = 0.0f; u <= f.length; u += 1.0f) rolled[(size_t)std::fmod(f.s0 + u, g.C.length)] = 1;
      TrackgenLap lap = {g.C.x.data(), g.C.z.data(), g.C.dx.data(), g.C.dz.data(), g.C.curv.data(), widths.data(),
                         (int32_t)g.C.x.size(), g.L.gate_s, g.L.finish, G, offsets.data(), R.start_count,
                         rolled.data()};
      if (!trackgen_write_lines(lap, &T)) {
        fprintf(stderr, "trackgen: no racing lines for %s\n", name.c_str());
        break;
      }
    }
    R.checkpoints = nullptr;
    R.entries = nullptr;

    // Objects: the savers write from the first editable element on.
    grow_init(&track.billboards, sizeof(Billboard));
    grow_init(&track.billboard_order, sizeof(int32_t));
    grow_init(&track.statues, sizeof(Statue));
    track.first_editable_billboard = track.first_editable_statue = 0;
    const std::string tf = "@" + name + "/";
    const float lap = g.C.length;
    // Banners along the start straight and at the jumps; trees in the grass.
    for (float s = 120; s < 420; s += 60) {
      float hw = half_width_at(g.L, s);
      float x, z;
      lap_point(g, s, hw + 8, &x, &z);
      trk_add_billboard(x, 0, z, 4, 3, (tf + "banner.png").c_str());
      lap_point(g, s, -(hw + 8), &x, &z);
      trk_add_billboard(x, 0, z, 4, 3, ("#ffd040#" + tf + "banner.png").c_str());
    }
    for (const Feature& f : g.L.features) {
      float x, z;
      lap_point(g, f.s0 + f.length * 0.5f, g.L.half_width + 14, &x, &z);
      trk_add_billboard(x, 0, z, 5, 2.5f, (tf + "spectators.k7").c_str());
    }
    // Trees stand only where the ground is nearly level: statues follow the
    // slope under them, and a tree on a hillside would lean with it.
    const char* const tree_models[5] = {"tree.pq", "tree-small.pq", "tree-tall.pq", "broadleaf.pq", "broadleaf-small.pq"};
    int placed = 0;
    for (int i = 0; i < 1200 && placed < 120 && !g.L.flat; i++) {
      float x = 60 + rnd() * (T.world_size - 120), z = 60 + rnd() * (T.world_size - 120);
      float kind = rnd(), turn = rnd();
      size_t k = (size_t)(z / T.spacing) * g.side + (size_t)(x / T.spacing);
      if (g.best_d[k] < 45) continue;
      const float probe = 6.0f;
      float gx = (terrain_height_at(&T, x + probe, z) - terrain_height_at(&T, x - probe, z)) / (2 * probe);
      float gz = (terrain_height_at(&T, x, z + probe) - terrain_height_at(&T, x, z - probe)) / (2 * probe);
      if (gx * gx + gz * gz > 0.06f * 0.06f) continue;
      placed++;
      const char* model = tree_models[(int)(kind * 5) % 5];
      trk_add_statue(x, 0, z, turn * 6.283f - 3.1416f, (tf + model).c_str(), (tf + "tree.png").c_str(),
                     (tf + "tree.shp").c_str());
    }
    // Hay bales on the outside of the turns; tuff blocks lining the start straight.
    size_t m = g.C.x.size();
    for (size_t i = 0; i < m; i += 9) {
      if (std::fabs(g.C.curv[i]) < 0.006f) continue;
      float hw = half_width_at(g.L, (float)i);
      float off = (g.C.curv[i] > 0 ? -1.0f : 1.0f) * (hw + g.L.shoulder + 2.0f);
      float x, z;
      lap_point(g, (float)i, off, &x, &z);
      trk_add_statue(x, 0, z, lap_heading(g, (float)i) + 1.5708f - (lap_heading(g, (float)i) > 1.5708f ? 6.2832f : 0),
                     (tf + "haybale.pq").c_str(), (tf + "haybale.png").c_str(), (tf + "haybale.shp").c_str());
    }
    for (float s = g.L.gate_s + 12; s < g.L.start_length; s += 9) {
      float hw = half_width_at(g.L, s) + 3;
      for (int sign = -1; sign <= 1; sign += 2) {
        float x, z;
        lap_point(g, s, (float)sign * hw, &x, &z);
        trk_add_statue(x, 0, z, lap_heading(g, s), (tf + "tuffblock.pq").c_str(), (tf + "tuffblock.png").c_str(),
                       (tf + "tuffblock.shp").c_str());
      }
    }
    if (!trk_save_billboards() || !trk_save_statues()) break;

    // Flaggers: the starter walks across the gate, the lap board stands at the
    // finish, a marshal at every jump watches the gates before it.
    std::string fl;
    char line[512];
    {
      float ax, az, bx, bz, lx, lz;
      float hw = half_width_at(g.L, g.L.gate_s);
      lap_point(g, g.L.gate_s + 20, hw - 4, &ax, &az);
      lap_point(g, g.L.gate_s + 20, -(hw - 4), &bx, &bz);
      snprintf(line, sizeof line, "[ %.2f 0 %.2f ] [ %.2f 0 %.2f ] 6.0 7.0 0.5\n", ax, az, bx, bz);
      fl += line;
      fl += tf + "starter-30.k7 " + tf + "starter-sideways.k7 " + tf + "starter-up.k7 " + tf + "starter-5.k7 " +
            tf + "starter-none.k7\n";
      lap_point(g, g.L.finish, half_width_at(g.L, g.L.finish) + 6, &lx, &lz);
      snprintf(line, sizeof line, "[ %.2f 0 %.2f ] 7.0 0.5\n", lx, lz);
      fl += line;
      fl += tf + "lapboard-none.k7 " + tf + "lapboard-2.k7 " + tf + "lapboard-1.k7 " + tf + "lapboard-checkered.k7\n";
      for (const Feature& f : g.L.features) {
        float x, z;
        lap_point(g, f.s0 + f.length, -(g.L.half_width + 8), &x, &z);
        float u = std::fmod(f.s0 - g.L.finish + lap, lap) / lap * (float)G;
        int a = ((int)u) % G, b = (a + 1) % G;
        snprintf(line, sizeof line, "[ %.2f 0 %.2f ] 6.2 0.6 %d %d -1 -1 ", x, z, a, b);
        fl += line;
        fl += tf + "flagger-calm.k7 " + tf + "flagger-waving.k7\n";
      }
    }
    // Cameras overlook stretches of the lap, each covering the gates near it.
    std::string cams;
    int camera_count = 10;
    for (int c = 0; c < camera_count; c++) {
      float s = g.L.finish + lap * ((float)c + 0.5f) / (float)camera_count;
      float x, z;
      lap_point(g, s, (c % 2 ? 1.0f : -1.0f) * (g.L.half_width + 30), &x, &z);
      cams += "gate";
      for (int k = 0; k < G; k++)
        if (k * camera_count / G == c) cams += " " + std::to_string(k);
      cams += "\n";
      if (c == 0) cams += "autofovsize 40\n";
      else cams += "fov " + std::to_string(50 + 5 * (c % 4)) + "\n";
      snprintf(line, sizeof line, "addcamera %.2f %.2f %.2f\n", x, 14.0 + 3 * (c % 3), z);
      cams += line;
    }
    // Decals: the start line and a few painted arrows on the turns.
    std::string decals;
    {
      float x, z;
      lap_point(g, g.L.finish, 0, &x, &z);
      snprintf(line, sizeof line, "[ %.2f %.2f ] %f %f %f %sfinish.png\n", x, z, lap_heading(g, g.L.finish), 4.0,
               2.0 * half_width_at(g.L, g.L.finish) / 4.0, tf.c_str());
      decals += line;
      for (int k = 0; k < 6 && !g.L.flat; k++) {
        float s = lap * ((float)k + 0.3f) / 6.0f;
        lap_point(g, s, 0, &x, &z);
        snprintf(line, sizeof line, "[ %.2f %.2f ] %f %f %f %stiremarks.png\n", x, z, lap_heading(g, s), 12.0, 0.5,
                 tf.c_str());
        decals += line;
      }
    }

    // Copy what the savers wrote, then the files made here.
    bool ok = true;
    for (const char* f : {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "timing_gates",
                          "billboards", "statues", "lines_novice", "lines_amateur", "lines_expert"}) {
      std::string bytes = read_text(tf + f);
      ok = ok && !bytes.empty() && write_text(out + "/" + f, bytes);
    }
    std::string pgm = "P5\n" + std::to_string(g.side) + " " + std::to_string(g.side) + "\n255\n";
    pgm.append((const char*)shadows.data(), shadows.size());
    ok = ok && write_text(out + "/shadows.pgm", pgm);
    ok = ok && write_text(out + "/desc", read_text(src + "/desc"));
    ok = ok && write_text(out + "/lighting", lighting);
    ok = ok && write_text(out + "/tileinfo", tileinfo);
    ok = ok && write_text(out + "/flaggers", fl);
    ok = ok && write_text(out + "/cameras", cams);
    ok = ok && write_text(out + "/decals", decals);
    ok = ok && write_text(out + "/haybale.shp", shape_text(4.0f, 1.5f, 1.5f, 0.6f));
    ok = ok && write_text(out + "/tuffblock.shp", shape_text(6.0f, 2.5f, 2.5f, 0.5f));
    ok = ok && write_text(out + "/tree.shp", column_shape_text(0.6f, 3.6f, 0.8f));
    // Textures.
    const uint8_t grass[3] = {72, 118, 46}, dirt[3] = {126, 96, 66}, trk[3] = {112, 82, 56};
    const uint8_t white[3] = {235, 235, 235}, red[3] = {200, 40, 30};
    const uint8_t blue[3] = {40, 70, 170}, straw[3] = {200, 170, 90};
    struct Tex {
      const char* file;
      int w, h;
      const uint8_t *base, *band;
      float from, to;
      int grain, stripes;
    };
    const Tex texs[] = {
        {"banner.png", 128, 64, white, red, 0.3f, 0.7f, 10, 0},
        {"haybale.png", 64, 64, straw, nullptr, 0, 0, 60, 6},
        {"tuffblock.png", 64, 64, blue, white, 0.4f, 0.6f, 20, 0},
    };
    for (const Tex& t : texs) {
      if (tiles == 2 && strncmp(t.file, "banner", 6) != 0) continue;
      ok = ok && write_texture(out + "/" + t.file, t.w, t.h, t.base, t.grain, (uint32_t)t.w * 31u + (uint32_t)t.file[0],
                               t.stripes, t.band, t.from, t.to);
    }
    ok = ok && trackgen_write_ground(out, tiles == 2);
    ok = ok && trackgen_write_decals(out);
    // The decals' maps for the terrain shaders: the painted line is smooth
    // and glossy, the tyre marks grooved and dull.
    if (tiles != 2) {
      ok = ok && write_decal_maps(out + "/finish", 64, 16, 0, 200);
      ok = ok && write_decal_maps(out + "/tiremarks", 32, 128, 16, 40);
    }
    if (!g.L.flat) {
      ok = ok && trackgen_write_flare(out + "/flare.png");
      ok = ok && trackgen_write_tree_texture(out + "/tree.png");
      ok = ok && trackgen_write_boards(out);
      ok = ok && trackgen_write_models(out);
      ok = ok && trackgen_write_cutout(out + "/spectators.k7", 1, 128, 64);
    }
    ok = ok && trackgen_write_cutout(out + "/flagger-calm.k7", 2, 64, 128);
    ok = ok && trackgen_write_cutout(out + "/flagger-waving.k7", 3, 64, 128);
    // Map: the tile map seen from above, north up.
    std::vector<uint8_t> map((size_t)g.N * g.N * 3);
    for (int r = 0; r < g.N; r++)
      for (int c = 0; c < g.N; c++) {
        int t = T.tilemap[(size_t)r * g.N + c];
        const uint8_t* col = t == TILE_TRACK || t == TILE_TRACK_ALT ? trk : (t == TILE_DIRT ? dirt : grass);
        if (tiles == 2) col = t ? trk : grass;
        // bottom row first, as the writer expects
        memcpy(&map[((size_t)(g.N - 1 - r) * g.N + c) * 3], col, 3);
      }
    ok = ok && img_write_png_rgb((out + "/map.png").c_str(), map.data(), g.N, g.N);
    rc = ok ? 0 : 1;
    terrain_free(&T);
    for (int32_t i = 0; i < track.statues.count; i++) free(((Statue*)track.statues.data)[i].shape);
    grow_free(&track.billboards);
    grow_free(&track.billboard_order);
    grow_free(&track.statues);
  } while (0);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return rc;
}
