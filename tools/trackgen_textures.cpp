// The ground, lens-flare and board images of a track folder.
//
// Ground tiles are drawn one per tile-map cell, so a texture repeats at the
// cell's size: its noise wraps at the image's edges (no seams), its coarse
// octaves stay faint and every image is brought to its kind's exact mean
// colour, so that variants of one kind differ only in fine detail and no grid
// shows where they alternate.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/img.h"
#include "tools/img_delta_write.h"
#include "tools/png_write.h"
#include "tools/trackgen.h"

namespace {

float hash2(uint32_t seed, int x, int y) {
  uint32_t h = seed ^ ((uint32_t)x * 0x8da6b343u) ^ ((uint32_t)y * 0xd8163841u);
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  h *= 0x846ca68bU;
  h ^= h >> 16;
  return (float)(h & 0xffffff) / 16777215.0f;
}

// Value noise in -0.5..0.5 on a lattice of `cells` per side that wraps at the
// image's edges; (u, v) in 0..1.
float wrapped_noise(uint32_t seed, int cells, float u, float v) {
  float fx = u * (float)cells, fy = v * (float)cells;
  int x0 = (int)std::floor(fx), y0 = (int)std::floor(fy);
  float tx = fx - (float)x0, ty = fy - (float)y0;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  auto at = [&](int x, int y) { return hash2(seed, ((x % cells) + cells) % cells, ((y % cells) + cells) % cells); };
  float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
  float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
  return a + (b - a) * ty - 0.5f;
}

// Octaves from `from_cells` to `to_cells` per side, each twice as fine, with
// amplitude growing by `gain` per octave (above 1: fine detail dominates).
float octaves(uint32_t seed, float u, float v, int from_cells, int to_cells, float gain) {
  float sum = 0, amp = 1, norm = 0;
  for (int c = from_cells; c <= to_cells; c *= 2, amp *= gain) {
    sum += amp * wrapped_noise(seed + (uint32_t)c * 7919u, c, u, v);
    norm += amp;
  }
  return sum / norm;
}

struct Ground {
  const char* file;
  uint8_t mean[3];     // the kind's colour: every variant has exactly this mean
  uint8_t light[3];    // tint of the bright speckles (blade tips, pebbles)
  uint8_t dark[3];     // tint of the dark ones (roots, shadows between clods)
  float coarse, fine;  // contrast of the faint coarse octaves and the fine ones
  float speckle;       // share of pixels that are speckles
  uint32_t seed;
};

bool write_ground(const std::string& path, const Ground& k, int size) {
  std::vector<float> px((size_t)size * size * 3);
  double sum[3] = {0, 0, 0};
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      float u = ((float)x + 0.5f) / (float)size, v = ((float)y + 0.5f) / (float)size;
      float coarse = octaves(k.seed, u, v, 2, 4, 1.0f);
      float fine = octaves(k.seed + 17u, u, v, 8, 64, 1.3f);
      float tint = octaves(k.seed + 31u, u, v, 4, 16, 1.0f);
      float s = hash2(k.seed + 53u, x, y);
      float shade = 1.0f + k.coarse * coarse + k.fine * fine;
      for (int c = 0; c < 3; c++) {
        float base = (float)k.mean[c];
        // Hue drifts between the light and dark tints over a few blades.
        float col = base + tint * 0.8f * ((float)k.light[c] - (float)k.dark[c]) * 0.5f;
        col *= shade;
        if (s < k.speckle * 0.5f) col = col * 0.45f + (float)k.light[c] * 0.55f;
        else if (s > 1.0f - k.speckle * 0.5f) col = col * 0.45f + (float)k.dark[c] * 0.55f;
        px[((size_t)y * size + x) * 3 + c] = col;
        sum[c] += col;
      }
    }
  std::vector<uint8_t> rgb(px.size());
  for (int c = 0; c < 3; c++) {
    float shift = (float)k.mean[c] - (float)(sum[c] / ((double)size * size));
    for (size_t i = (size_t)c; i < px.size(); i += 3) {
      float v = px[i] + shift;
      rgb[i] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5f));
    }
  }
  if (!img_write_png_rgb(path.c_str(), rgb.data(), size, size)) {
    fprintf(stderr, "trackgen: can't write %s\n", path.c_str());
    return false;
  }
  return true;
}

// A soft round glow on black: flares are added to the picture, so the black
// corners leave nothing of the quad to see.
bool write_flare(const std::string& path, int size) {
  std::vector<uint8_t> rgb((size_t)size * size * 3);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      float dx = ((float)x + 0.5f) / (float)size * 2 - 1, dy = ((float)y + 0.5f) / (float)size * 2 - 1;
      float r = std::sqrt(dx * dx + dy * dy);
      float glow = r >= 1 ? 0 : std::pow(1 - r, 2.2f);
      float ring = std::exp(-std::pow((r - 0.8f) / 0.06f, 2.0f)) * 0.35f;
      float v = std::fmin(1.0f, glow + (r < 1 ? ring : 0)) * 255.0f;
      for (int c = 0; c < 3; c++) rgb[((size_t)y * size + x) * 3 + c] = (uint8_t)v;
    }
  return img_write_png_rgb(path.c_str(), rgb.data(), size, size) != 0;
}

// 3 x 5 pixel digits for the boards.
const char* const digit_rows[10] = {"111101101101111", "010110010010111", "111001111100111", "111001111001111",
                                    "101101111001001", "111100111001111", "111100111101111", "111001010010010",
                                    "111101111101111", "111101111001111"};

// A marshal (the starter or the lap-board man) holding a board, see-through
// around him: `board` is "30", "5", "2", "1" (a number), "sideways" (the board
// turned edge on), "up" (raised, green), "flag" (chequered), or "" (none).
// He holds the board up over his head in both hands; with none his arms hang.
bool write_board_man(const std::string& path, const std::string& board, int w, int h) {
  std::vector<uint8_t> px((size_t)w * h * 4, 0);
  // The picture is half as wide as high (the billboards' width factor 0.5);
  // the man stands 0.78 of its height, the board above him.
  const float aspect = 0.5f, tall = 0.78f;
  const bool held = !board.empty(), sideways = board == "sideways";
  const float lift = board == "up" ? 0.03f : 0.0f;
  // Board corners in picture units (x across from the middle, y up from the feet).
  const float bw = sideways ? 0.025f : 0.19f, by0 = 0.80f + lift, by1 = 0.975f + lift;
  const float hands_y = by0 + 0.01f, hands_x = sideways ? 0.03f : 0.15f;
  const TrackgenPose pose = held ? TrackgenPose{{-hands_x, hands_y}, {hands_x, hands_y}}
                                 : TrackgenPose{{-0.17f * tall, 0.46f * tall}, {0.17f * tall, 0.46f * tall}};
  trackgen_paint_person(px.data(), w, h, aspect, tall, pose);
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* p = &px[((size_t)y * w + x) * 4];  // row 0 at the top
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  if (!held) return img_delta_write_file(path.c_str(), px.data(), w, h, 4) != 0;
  // x across in units of the picture's height, as the pose is.
  auto col = [&](float x) { return (int)std::lround((0.5f + x / aspect) * (float)w - 0.5f); };
  auto row = [&](float y) { return (int)std::lround((1.0f - y) * (float)h - 0.5f); };
  const int bx0 = col(-bw), bx1 = col(bw), by_top = row(by1), by_bottom = row(by0);
  for (int y = by_top; y <= by_bottom; y++)
    for (int x = bx0; x <= bx1; x++) {
      bool frame = x == bx0 || x == bx1 || y == by_top || y == by_bottom;
      if (board == "up") put(x, y, frame ? 20 : 40, frame ? 60 : 170, frame ? 20 : 60);
      else if (board == "flag") {
        bool check = (((x - bx0) * 6 / (bx1 - bx0 + 1)) + ((y - by_top) * 4 / (by_bottom - by_top + 1))) % 2 != 0;
        put(x, y, check ? 20 : 240, check ? 20 : 240, check ? 20 : 240);
      } else put(x, y, frame ? 30 : 240, frame ? 30 : 240, frame ? 30 : 240);
    }
  if (!sideways && board != "up" && board != "flag") {
    // The number, centred on the board.
    int n = (int)board.size(), scale = std::max(1, (bx1 - bx0 - 2) / (4 * n));
    scale = std::min(scale, std::max(1, (by_bottom - by_top - 2) / 5));
    int tw = n * 4 * scale - scale, x0 = (bx0 + bx1 + 1) / 2 - tw / 2, y0 = (by_top + by_bottom + 1) / 2 - 5 * scale / 2;
    for (int i = 0; i < n; i++) {
      const char* rows = digit_rows[board[i] - '0'];
      for (int r = 0; r < 5; r++)
        for (int c = 0; c < 3; c++)
          if (rows[r * 3 + c] == '1')
            for (int sy = 0; sy < scale; sy++)
              for (int sx = 0; sx < scale; sx++)
                put(x0 + i * 4 * scale + c * scale + sx, y0 + r * scale + sy, board == "1" ? 200 : 20, 20, 20);
    }
  }
  return img_delta_write_file(path.c_str(), px.data(), w, h, 4) != 0;
}

}  // namespace

void trackgen_paint_person(uint8_t* rgba, int w, int h, float aspect, float tall, const TrackgenPose& pose) {
  // Distance from a point to the segment a..b, in picture-height units.
  auto segment = [](float x, float y, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay, t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return std::hypot(x - ax - t * dx, y - ay - t * dy);
  };
  const float P = tall;
  const float shoulder_y = 0.79f * P, shoulder_x = 0.115f * P;
  for (int py = 0; py < h; py++)
    for (int px = 0; px < w; px++) {
      // x across from the middle and y up from the feet, both in units of
      // the picture's height, so that round things come out round.
      const float x = (((float)px + 0.5f) / (float)w - 0.5f) * aspect, y = 1.0f - ((float)py + 0.5f) / (float)h;
      int r = -1, g = 0, b = 0;
      auto paint = [&](int cr, int cg, int cb) { r = cr, g = cg, b = cb; };
      const float ax = std::fabs(x);
      // Back to front: legs and boots, the body, the head, the arms.
      if (y < 0.04f * P && std::fabs(ax - 0.055f * P) < 0.05f * P) paint(30, 28, 26);
      else if (y < 0.48f * P && std::fabs(ax - 0.058f * P) < (0.03f + 0.012f * y / (0.48f * P)) * P) paint(44, 52, 86);
      if (y >= 0.44f * P && y < 0.8f * P) {
        const float half = (0.1f + 0.035f * (y / P - 0.44f) / 0.36f) * P;
        if (ax < half) {
          const bool stripe = std::fabs(y - 0.62f * P) < 0.02f * P;
          paint(stripe ? 225 : 235, stripe ? 228 : 120, stripe ? 215 : 20);
        }
      }
      if (std::hypot(ax / 0.13f, (y - 0.79f * P) / 0.04f) < P) paint(235, 120, 20);  // shoulders
      if (y > 0.78f * P && y < 0.84f * P && ax < 0.03f * P) paint(190, 145, 115);     // neck
      const float hx = x / (0.058f * P), hy = (y - 0.89f * P) / (0.07f * P);
      if (hx * hx + hy * hy < 1.0f) paint(205, 160, 130);
      if (hx * hx + hy * hy < 1.15f && hy > 0.35f) paint(30, 30, 34);  // cap
      for (int side = -1; side <= 1; side += 2) {
        const float* hand = side < 0 ? pose.left : pose.right;
        const float sx = side * shoulder_x, elbow_x = sx + (hand[0] - sx) * 0.5f + side * 0.03f * P;
        const float elbow_y = shoulder_y + (hand[1] - shoulder_y) * 0.5f;
        const float d = std::fmin(segment(x, y, sx, shoulder_y, elbow_x, elbow_y),
                                  segment(x, y, elbow_x, elbow_y, hand[0], hand[1]));
        if (d < 0.032f * P) paint(235, 120, 20);
        if (std::hypot(x - hand[0], y - hand[1]) < 0.03f * P) paint(205, 160, 130);
      }
      if (r < 0) continue;
      uint8_t* p = &rgba[((size_t)py * w + px) * 4];  // row 0 at the top
      p[0] = (uint8_t)r, p[1] = (uint8_t)g, p[2] = (uint8_t)b, p[3] = 255;
    }
}

bool trackgen_write_ground(const std::string& dir, bool two_tiles) {
  // Grass and its variant share one mean; dirt and the racing surface too
  // differ from each other only where the tile map says so.
  const Ground kinds[] = {
      {"grass.png", {72, 118, 46}, {150, 170, 80}, {30, 60, 25}, 0.04f, 0.30f, 0.10f, 1001u},
      {"grass-alt1.png", {72, 118, 46}, {150, 170, 80}, {30, 60, 25}, 0.04f, 0.30f, 0.10f, 2002u},
      {"grass-alt2.png", {72, 118, 46}, {150, 170, 80}, {30, 60, 25}, 0.04f, 0.30f, 0.10f, 5005u},
      {"grass-alt3.png", {72, 118, 46}, {150, 170, 80}, {30, 60, 25}, 0.04f, 0.30f, 0.10f, 6006u},
      {"dirt.png", {126, 96, 66}, {175, 150, 120}, {70, 50, 35}, 0.04f, 0.22f, 0.06f, 3003u},
      {"track.png", {112, 82, 56}, {160, 130, 100}, {60, 42, 28}, 0.04f, 0.25f, 0.05f, 4004u},
      {"track-alt1.png", {112, 82, 56}, {160, 130, 100}, {60, 42, 28}, 0.04f, 0.25f, 0.05f, 7007u},
  };
  for (const Ground& k : kinds) {
    if (two_tiles && k.seed != 1001u && k.seed != 4004u) continue;
    if (!write_ground(dir + "/" + k.file, k, 128)) return false;
  }
  return true;
}

bool trackgen_write_flare(const std::string& path) { return write_flare(path, 64); }

bool trackgen_write_decals(const std::string& dir) {
  // The finish line: two rows of black and white checks across the track.
  const int fw = 64, fh = 16;
  std::vector<uint8_t> finish((size_t)fw * fh * 4);
  for (int y = 0; y < fh; y++)
    for (int x = 0; x < fw; x++) {
      uint8_t v = ((x / 8) + (y / 8)) % 2 ? 25 : 235;
      uint8_t* p = &finish[((size_t)y * fw + x) * 4];
      p[0] = p[1] = p[2] = v, p[3] = 255;
    }
  // Tyre marks: the knobs' prints across a band that fades out at its sides,
  // half see-through, so the dirt shows between them.
  const int tw = 32, th = 128;
  std::vector<uint8_t> marks((size_t)tw * th * 4);
  for (int y = 0; y < th; y++)
    for (int x = 0; x < tw; x++) {
      float u = ((float)x + 0.5f) / (float)tw * 2 - 1;
      float edge = std::fmax(0.0f, 1.0f - u * u * u * u);
      bool knob = (y % 8) < 4 && std::fabs(u) < 0.8f;
      float n = hash2(9009u, x, y);
      uint8_t* p = &marks[((size_t)y * tw + x) * 4];
      p[0] = (uint8_t)(60 + 20 * n), p[1] = (uint8_t)(44 + 14 * n), p[2] = (uint8_t)(30 + 10 * n);
      p[3] = (uint8_t)(255 * edge * (knob ? 0.55f : 0.25f));
    }
  return tool_write_png_rgba((dir + "/finish.png").c_str(), finish.data(), fw, fh) &&
         tool_write_png_rgba((dir + "/tiremarks.png").c_str(), marks.data(), tw, th);
}

bool trackgen_write_tree_texture(const std::string& path) {
  // Columns: bark, needles, broad leaves, needle tips; each with grain.
  const uint8_t cols[4][3] = {{92, 66, 44}, {38, 82, 40}, {70, 120, 48}, {70, 112, 60}};
  const int size = 64;
  std::vector<uint8_t> rgb((size_t)size * size * 3);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      const int col = x * 4 / size;
      float n = octaves(5005u + (uint32_t)col, ((float)x + 0.5f) / size, ((float)y + 0.5f) / size, 8, 32, 1.2f);
      for (int c = 0; c < 3; c++) {
        float v = (float)cols[col][c] * (1.0f + 0.5f * n);
        rgb[((size_t)y * size + x) * 3 + c] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  return img_write_png_rgb(path.c_str(), rgb.data(), size, size) != 0;
}

bool trackgen_write_boards(const std::string& dir) {
  struct Board {
    const char* file;
    const char* board;
  } boards[] = {{"starter-30.k7", "30"},       {"starter-sideways.k7", "sideways"}, {"starter-up.k7", "up"},
                {"starter-5.k7", "5"},         {"starter-none.k7", ""},             {"lapboard-none.k7", ""},
                {"lapboard-2.k7", "2"},        {"lapboard-1.k7", "1"},              {"lapboard-checkered.k7", "flag"}};
  for (const Board& b : boards)
    if (!write_board_man(dir + "/" + b.file, b.board, 64, 128)) {
      fprintf(stderr, "trackgen: can't write %s/%s\n", dir.c_str(), b.file);
      return false;
    }
  return true;
}
