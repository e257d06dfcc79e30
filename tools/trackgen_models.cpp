// The models and see-through textures of a track's statues and billboards,
// and the starting-gate piece of the game data.
#include <cmath>
#include <string>
#include <vector>

#include "tools/img_delta_write.h"
#include "tools/pq_write.h"
#include "tools/trackgen.h"

namespace {

PqMesh coloured(PqMesh m, float r, float g, float b, float shine) {
  m.rgb[0] = r, m.rgb[1] = g, m.rgb[2] = b;
  m.f0 = shine;
  return m;
}

// Tree textures are columns of one colour each (so a flipped v lands on the
// same colour): bark, needles, broad leaves, the lighter tips of needles.
enum TreeSwatch { BARK, NEEDLES, LEAVES, TIPS };

PqMesh swatched(PqMesh m, TreeSwatch s, float shine) {
  for (PqVertex& v : m.vertices) {
    v.uv[0] = ((float)s + 0.5f) / 4.0f;
    v.uv[1] = 0.5f;
  }
  m.f0 = shine;
  // Bark and leaves hardly shine: a dark highlight colour.
  m.rgb[0] = m.rgb[1] = m.rgb[2] = 0.08f;
  return m;
}

// Pushes every vertex off the y axis by a factor that waves `lobes` times
// around it, so that a round layer reads as clumps of needles or leaves.
void lobed(PqMesh* m, int lobes, float depth, float phase) {
  for (PqVertex& v : m->vertices) {
    float a = std::atan2(v.p[2], v.p[0]);
    float f = 1.0f + depth * std::cos((float)lobes * a + phase);
    v.p[0] *= f, v.p[2] *= f;
  }
}

void scaled(PqMesh* m, float k) {
  for (PqVertex& v : m->vertices)
    for (float& c : v.p) c *= k;
}

// A conifer of height about 18 ft times `size`: a trunk and overlapping layers
// of needles, each wide and drooping at its foot and tapering to the next,
// narrower ones up the tree.
std::vector<PqMesh> conifer(float size, int layers) {
  PqMesh trunk = swatched(pq_lathe({0.55f, 0.42f, 0.3f, 0.12f}, {0.0f, 2.0f, 8.0f, 16.0f}, 10), BARK, 4);
  PqMesh crown;
  for (int i = 0; i < layers; i++) {
    float t = (float)i / (float)(layers - 1);
    float foot = 2.5f + t * 12.0f, height = 5.5f - 2.0f * t, r = 4.6f - 3.4f * t;
    // Under side rising into the trunk, the drooping rim, then up to the point.
    PqMesh layer = pq_lathe({0.3f, r * 0.85f, r, r * 0.55f, 0.0f},
                            {foot + 0.9f, foot + 0.05f, foot + 0.35f, foot + height * 0.45f, foot + height}, 14);
    lobed(&layer, 7 + i % 3, 0.16f, (float)i * 1.7f);
    pq_merge(&crown, layer);
  }
  crown = swatched(crown, NEEDLES, 2);
  std::vector<PqMesh> out = {trunk, crown};
  for (PqMesh& m : out) scaled(&m, size);
  return out;
}

// A broad-leaf tree of height about 20 ft times `size`: a trunk forking in
// two and a crown of overlapping lumps of leaves.
std::vector<PqMesh> broadleaf(float size) {
  PqMesh wood = pq_lathe({0.7f, 0.5f, 0.4f, 0.25f}, {0.0f, 1.5f, 6.0f, 11.0f}, 10);
  PqMesh crown;
  const float lumps[6][4] = {{0, 13.5f, 0, 5.2f},  {2.6f, 12.0f, 1.2f, 3.8f}, {-2.4f, 12.4f, -1.0f, 4.0f},
                             {0.8f, 16.5f, -1.4f, 3.6f}, {-1.2f, 11.5f, 2.6f, 3.4f}, {1.0f, 10.8f, -2.8f, 3.2f}};
  for (int i = 0; i < 6; i++) {
    std::vector<float> r, y;
    for (int k = 0; k <= 8; k++) {
      float a = (float)M_PI * ((float)k / 8.0f - 0.5f);
      r.push_back(lumps[i][3] * std::cos(a) + 0.001f);
      y.push_back(lumps[i][3] * 0.8f * std::sin(a));
    }
    PqMesh lump = pq_lathe(r, y, 12);
    lobed(&lump, 5, 0.12f, (float)i);
    for (PqVertex& v : lump.vertices) v.p[0] += lumps[i][0], v.p[1] += lumps[i][1], v.p[2] += lumps[i][2];
    pq_merge(&crown, lump);
  }
  std::vector<PqMesh> out = {swatched(wood, BARK, 4), swatched(crown, LEAVES, 3)};
  for (PqMesh& m : out) scaled(&m, size);
  return out;
}

}  // namespace

bool trackgen_write_models(const std::string& dir) {
  const float bale_c[3] = {0, 0.75f, 0}, tuff_c[3] = {0, 1.25f, 0};
  bool ok = pq_write_file((dir + "/haybale.pq").c_str(), {coloured(pq_box(bale_c, 2.0f, 0.75f, 0.75f), 1, 1, 1, 2)});
  ok = ok && pq_write_file((dir + "/tuffblock.pq").c_str(), {coloured(pq_box(tuff_c, 3.0f, 1.25f, 1.25f), 1, 1, 1, 8)});
  // Conifers in three sizes and broad-leaf trees in two. They stand by the
  // hundred, mostly far off: each gets the coarser levels the model loader
  // draws beyond 16 and 32 ft.
  ok = ok && pq_write_file_levels((dir + "/tree.pq").c_str(), conifer(1.0f, 5));
  ok = ok && pq_write_file_levels((dir + "/tree-small.pq").c_str(), conifer(0.7f, 4));
  ok = ok && pq_write_file_levels((dir + "/tree-tall.pq").c_str(), conifer(1.35f, 6));
  ok = ok && pq_write_file_levels((dir + "/broadleaf.pq").c_str(), broadleaf(1.0f));
  ok = ok && pq_write_file_levels((dir + "/broadleaf-small.pq").c_str(), broadleaf(0.75f));
  return ok;
}

bool trackgen_write_startgate(const std::string& dir) {
  // The piece of one starting place, 3.4 ft wide. Down (no turn) it lies flat
  // on the track ahead of the rider, from 0.6 to 2.6 ft past the piece's
  // origin; raised, the race turns it 3pi/16 about its x axis, which lifts the
  // far edge into a barrier while the near edge stays clear of a front tyre.
  const float panel_c[3] = {0, 0.04f, -1.6f}, foot_c[3] = {0, 0.06f, -0.6f};
  PqMesh panel = coloured(pq_box(panel_c, 1.7f, 0.04f, 1.0f), 1, 1, 1, 16);
  PqMesh foot = coloured(pq_box(foot_c, 1.75f, 0.06f, 0.06f), 0.3f, 0.3f, 0.32f, 16);
  bool ok = pq_write_file((dir + "/startgate.pq").c_str(), {panel, foot});
  // Its texture: silver with a red band.
  std::string ppm = "P6\n64 64\n255\n";
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      bool band = y > 24 && y < 40;
      ppm.push_back((char)(band ? 200 : 190));
      ppm.push_back((char)(band ? 30 : 190));
      ppm.push_back((char)(band ? 30 : 198));
    }
  return ok && trackgen_write_text(dir + "/startgate.ppm", ppm);
}

// A see-through billboard image as K7 (RGBA): a crowd, a marshal.
bool trackgen_write_cutout(const std::string& path, int kind, int w, int h) {
  std::vector<uint8_t> px((size_t)w * h * 4, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &px[((size_t)y * w + x) * 4];
      float u = ((float)x + 0.5f) / (float)w - 0.5f, v = 1.0f - ((float)y + 0.5f) / (float)h;  // v up from the foot
      bool in = false;
      uint8_t r = 0, g = 0, b = 0;
      if (kind == 1) {  // crowd: a row of heads and bodies
        float cell = std::fmod(u + 0.5f, 0.125f) / 0.125f - 0.5f;
        int who = (int)((u + 0.5f) / 0.125f);
        if (v < 0.6f && std::fabs(cell) < 0.4f) in = true, r = (uint8_t)(60 + 40 * (who % 4)), g = 60, b = (uint8_t)(200 - 30 * (who % 5));
        else if (v < 0.85f && std::hypot(cell * 0.125f, (v - 0.72f) * 0.5f) < 0.04f) in = true, r = 200, g = 160, b = 130;
      }
      if (in) p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  if (kind != 1) {
    // The marshal, on a quad 0.6 as wide as high: calm, his flag furled on
    // its stick in his right hand; waving, the flag held up beside his head.
    const float aspect = 0.6f, tall = 0.86f;
    const bool waving = kind == 3;
    const TrackgenPose pose = {{-0.15f * tall, 0.46f * tall}, {waving ? 0.2f : 0.15f * tall, waving ? 0.93f : 0.46f * tall}};
    trackgen_paint_person(px.data(), w, h, aspect, tall, pose);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const float u = (((float)x + 0.5f) / (float)w - 0.5f) * aspect, v = 1.0f - ((float)y + 0.5f) / (float)h;
        const float* hand = pose.right;
        bool stick = false, cloth = false;
        if (waving) {
          stick = std::fabs(u - hand[0]) < 0.012f && v > hand[1] - 0.03f && v < 1.0f;
          cloth = u > hand[0] && u < hand[0] + 0.09f && v > 0.84f && v < 0.99f - 0.2f * (u - hand[0]);
        } else {
          // Down and a little out from the hand, the cloth rolled round its top.
          const float t = (hand[1] - v) / 0.3f, su = hand[0] + 0.06f * t;
          stick = t > -0.05f && t < 1.0f && std::fabs(u - su) < 0.012f;
          cloth = t > 0.2f && t < 0.75f && std::fabs(u - su) < 0.028f;
        }
        uint8_t* p = &px[((size_t)y * w + x) * 4];
        if (stick) p[0] = 90, p[1] = 70, p[2] = 50, p[3] = 255;
        if (cloth) p[0] = 250, p[1] = 220, p[2] = 30, p[3] = 255;
      }
  }
  return img_delta_write_file(path.c_str(), px.data(), w, h, 4);
}
