// Draws the HUD pictures: the tachometer dial, the gear plate (a 3 x 3 grid
// of gear cells), the pitboard and the title picture. Everything is drawn
// here from circles, lines and a small block font, so the output is the
// same on every run.
//
//   brakkan_hud_images <out folder>
#include "tools/png_write.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;

struct Image {
  int w, h;
  std::vector<float> px;  // RGBA 0..1, row 0 at the top
  Image(int width, int height) : w(width), h(height), px((size_t)width * height * 4, 0.0f) {}
  // Blends colour over the pixel with coverage a.
  void blend(int x, int y, const float c[4], float a) {
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
    float* p = &px[((size_t)y * w + x) * 4];
    float sa = c[3] * (a > 1 ? 1 : a);
    float da = p[3] * (1 - sa);
    float oa = sa + da;
    for (int k = 0; k < 3; k++) p[k] = oa > 0 ? (c[k] * sa + p[k] * da) / oa : 0;
    p[3] = oa;
  }
};

// Coverage of a pixel by a shape given as a signed distance (negative inside).
float coverage(double d) {
  if (d <= -0.5) return 1;
  if (d >= 0.5) return 0;
  return (float)(0.5 - d);
}

void fill_disc(Image& im, double cx, double cy, double r, const float c[4]) {
  for (int y = (int)(cy - r - 1); y <= (int)(cy + r + 1); y++)
    for (int x = (int)(cx - r - 1); x <= (int)(cx + r + 1); x++)
      im.blend(x, y, c, coverage(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r));
}

void fill_ring(Image& im, double cx, double cy, double r0, double r1, double a0, double a1, const float c[4]) {
  // Angles from up, clockwise (as the needle turns).
  for (int y = (int)(cy - r1 - 1); y <= (int)(cy + r1 + 1); y++)
    for (int x = (int)(cx - r1 - 1); x <= (int)(cx + r1 + 1); x++) {
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      double r = std::hypot(dx, dy);
      double a = std::atan2(dx, -dy);
      if (a < a0 || a > a1) continue;
      double d = std::fmax(r0 - r, r - r1);
      im.blend(x, y, c, coverage(d));
    }
}

void fill_rect(Image& im, double x0, double y0, double x1, double y1, const float c[4]) {
  for (int y = (int)y0 - 1; y <= (int)y1 + 1; y++)
    for (int x = (int)x0 - 1; x <= (int)x1 + 1; x++) {
      double px = x + 0.5, py = y + 0.5;
      double d = std::fmax(std::fmax(x0 - px, px - x1), std::fmax(y0 - py, py - y1));
      im.blend(x, y, c, coverage(d));
    }
}

// A thick line from (x0, y0) to (x1, y1).
void line(Image& im, double x0, double y0, double x1, double y1, double width, const float c[4]) {
  double lo_x = std::fmin(x0, x1) - width, hi_x = std::fmax(x0, x1) + width;
  double lo_y = std::fmin(y0, y1) - width, hi_y = std::fmax(y0, y1) + width;
  double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  for (int y = (int)lo_y; y <= (int)hi_y; y++)
    for (int x = (int)lo_x; x <= (int)hi_x; x++) {
      double px = x + 0.5 - x0, py = y + 0.5 - y0;
      double t = len2 > 0 ? (px * dx + py * dy) / len2 : 0;
      t = t < 0 ? 0 : (t > 1 ? 1 : t);
      im.blend(x, y, c, coverage(std::hypot(px - t * dx, py - t * dy) - width / 2));
    }
}

// A 5 x 7 block font of the characters the pictures need.
const char* glyph(char ch) {
  switch (ch) {
    case '0': return " ### #   ##  ### # ###  ##   # ### ";
    case '1': return "  #   ##    #    #    #    #   ### ";
    case '2': return " ### #   #    #   #   #   #   #####";
    case '3': return "#####   #   #     #     ##   # ### ";
    case '4': return "   #   ##  # # #  # #####   #    # ";
    case '5': return "######    ####     #    ##   # ### ";
    case '6': return "  ##  #   #    #### #   ##   # ### ";
    case '7': return "#####    #   #   #   #    #    #   ";
    case '8': return " ### #   ##   # ### #   ##   # ### ";
    case '9': return " ### #   ##   # ####    #   #  ##  ";
    case 'A': return " ### #   ##   #######   ##   ##   #";
    case 'B': return "#### #   ##   ##### #   ##   ##### ";
    case 'K': return "#   ##  # # #  ##   # #  #  # #   #";
    case 'N': return "#   ###  ## # ##  ###   ##   ##   #";
    case 'R': return "#### #   ##   ##### # #  #  # #   #";
    case 'P': return "#### #   ##   ##### #    #    #    ";
    case 'M': return "#   ### ### # ##   ##   ##   ##   #";
    case 'x': return "          #   # # #   #   # # #   #";
    case 'C': return " ### #   ##    #    #    #   # ### ";
    case 'O': return " ### #   ##   ##   ##   ##   # ### ";
    case 'S': return " ####    #     ###     #    #####  ";
    case 'T': return "#####  #    #    #    #    #    #  ";
    default: return nullptr;
  }
}

// Text with its top-left at (x, y), each block cell `cell` pixels.
void text(Image& im, double x, double y, double cell, const char* s, const float c[4]) {
  for (; *s; s++, x += 6 * cell) {
    const char* g = glyph(*s);
    if (!g) continue;
    int n = (int)strlen(g);
    for (int i = 0; i < n && i < 35; i++)
      if (g[i] == '#') fill_rect(im, x + (i % 5) * cell, y + (i / 5) * cell, x + (i % 5 + 1) * cell, y + (i / 5 + 1) * cell, c);
  }
}

double text_width(const char* s, double cell) { return (6.0 * (double)strlen(s) - 1) * cell; }

void text_centered(Image& im, double cx, double cy, double cell, const char* s, const float c[4]) {
  text(im, cx - text_width(s, cell) / 2, cy - 3.5 * cell, cell, s, c);
}

bool write_png(const Image& im, const std::string& path) {
  std::vector<uint8_t> bytes((size_t)im.w * im.h * 4);
  for (size_t i = 0; i < bytes.size(); i++) {
    float v = im.px[i];
    bytes[i] = (uint8_t)std::lround((v < 0 ? 0 : (v > 1 ? 1 : v)) * 255);
  }
  if (tool_write_png_rgba(path.c_str(), bytes.data(), im.w, im.h)) return true;
  fprintf(stderr, "can't write %s\n", path.c_str());
  return false;
}

const float BLACK[4] = {0, 0, 0, 1};
const float WHITE[4] = {1, 1, 1, 1};
const float RED[4] = {0.85f, 0.1f, 0.1f, 1};

// The dial: 0 rpm 135 degrees left of up, 16000 rpm 135 degrees right, as
// the needle turns; a red band from 12000 rpm.
Image tach(void) {
  const int S = 256;
  Image im(S, S);
  const double c = S / 2.0;
  const float face[4] = {0.08f, 0.08f, 0.1f, 0.85f};
  const float rim[4] = {0.7f, 0.7f, 0.72f, 1};
  fill_disc(im, c, c, c - 1, rim);
  fill_disc(im, c, c, c - 7, face);
  auto angle = [](double rpm) { return (rpm * 0.000046875 - 0.375) * 2 * PI; };
  fill_ring(im, c, c, c - 30, c - 12, angle(12000), angle(16000), RED);
  for (int k = 0; k <= 32; k++) {
    double a = angle(k * 500.0);
    bool major = k % 2 == 0;
    double r0 = major ? c - 32 : c - 22, r1 = c - 12;
    line(im, c + r0 * std::sin(a), c - r0 * std::cos(a), c + r1 * std::sin(a), c - r1 * std::cos(a), major ? 4 : 2,
         WHITE);
    if (major) {
      char n[8];
      snprintf(n, sizeof n, "%d", k / 2);
      double r = c - 50;
      text_centered(im, c + r * std::sin(a), c - r * std::cos(a), 2.2, n, WHITE);
    }
  }
  text_centered(im, c, c + 62, 2, "RPM", WHITE);
  text_centered(im, c, c + 80, 2, "x1000", WHITE);
  return im;
}

// Gear g (0 is first gear) in column g mod 3, row g div 3; the last row's
// cells are blank.
Image shifter(void) {
  const int S = 256;
  const double C = S / 3.0;
  Image im(S, S);
  const char* labels[9] = {"1", "2", "3", "4", "5", "6", "", "", ""};
  const float plate[4] = {0.12f, 0.12f, 0.14f, 0.9f};
  const float edge[4] = {0.9f, 0.6f, 0.1f, 1};
  for (int g = 0; g < 9; g++) {
    double x = (g % 3) * C, y = (g / 3) * C;
    fill_disc(im, x + C / 2, y + C / 2, C / 2 - 3, edge);
    fill_disc(im, x + C / 2, y + C / 2, C / 2 - 8, plate);
    if (*labels[g]) text_centered(im, x + C / 2, y + C / 2, 7, labels[g], WHITE);
  }
  return im;
}

// A board on a pole; the game shows rows 0.1875 to 0.875 and writes its
// lines from the upper left, so the board face stays plain.
Image pitboard(void) {
  const int S = 256;
  Image im(S, S);
  const float pole[4] = {0.45f, 0.45f, 0.47f, 1};
  const float frame[4] = {0.15f, 0.15f, 0.15f, 1};
  const float face[4] = {0.95f, 0.92f, 0.35f, 1};
  fill_rect(im, 8, 0.1875 * S, 26, 0.875 * S, pole);
  fill_rect(im, 20, 0.1875 * S + 4, S - 8, 0.875 * S - 28, frame);
  fill_rect(im, 26, 0.1875 * S + 10, S - 14, 0.875 * S - 34, face);
  return im;
}

// Text leaning forward: each row of cells moved right by lean cells more
// than the row below it.
void text_leaning(Image& im, double x, double y, double cell, double lean, const char* s, const float c[4]) {
  for (; *s; s++, x += 6 * cell) {
    const char* g = glyph(*s);
    if (!g) continue;
    int n = (int)strlen(g);
    for (int i = 0; i < n && i < 35; i++) {
      if (g[i] != '#') continue;
      double shift = (6 - i / 5) * cell * lean;
      fill_rect(im, x + shift + (i % 5) * cell, y + (i / 5) * cell, x + shift + (i % 5 + 1) * cell,
                y + (i / 5 + 1) * cell, c);
    }
  }
}

// A 2:1 picture: sky, hills, a dirt track and the name. The game crops it
// to the window's shape and draws the main menu over its left third, so the
// name stands in the right half of what every window from 4:3 to 16:9 shows.
Image title(void) {
  const int W = 1024, H = 512;
  Image im(W, H);
  for (int y = 0; y < H; y++) {
    float t = (float)y / H;
    const float sky[4] = {0.25f + 0.35f * t, 0.45f + 0.35f * t, 0.75f + 0.2f * t, 1};
    for (int x = 0; x < W; x++) im.blend(x, y, sky, 1);
  }
  const float far_hill[4] = {0.3f, 0.5f, 0.3f, 1};
  const float near_hill[4] = {0.2f, 0.4f, 0.15f, 1};
  const float dirt[4] = {0.55f, 0.38f, 0.22f, 1};
  for (int x = 0; x < W; x++) {
    double u = (double)x / W;
    double h1 = H * (0.55 - 0.08 * std::sin(u * 2 * PI * 1.5 + 0.3) - 0.04 * std::sin(u * 2 * PI * 4.1));
    double h2 = H * (0.68 - 0.06 * std::sin(u * 2 * PI * 2.3 + 1.1));
    double h3 = H * (0.82 - 0.05 * std::sin(u * 2 * PI * 3.0 + 2.0) - 0.03 * std::sin(u * 2 * PI * 7.0));
    for (int y = (int)h1; y < H; y++) im.blend(x, y, far_hill, 1);
    for (int y = (int)h2; y < H; y++) im.blend(x, y, near_hill, 1);
    for (int y = (int)h3; y < H; y++) im.blend(x, y, dirt, 1);
  }
  const float shadow[4] = {0, 0, 0, 0.55f};
  const float edge[4] = {0.35f, 0.12f, 0.02f, 1};
  const float name[4] = {1, 0.78f, 0.1f, 1};
  const float under[4] = {0.95f, 0.95f, 0.95f, 1};
  const double cell = 6.5, lean = 0.3, cx = W * 0.63, top = H * 0.2;
  const double x = cx - text_width("BRAKKAN", cell) / 2;
  text_leaning(im, x + 6, top + 6, cell, lean, "BRAKKAN", shadow);
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) text_leaning(im, x + dx * 2, top + dy * 2, cell, lean, "BRAKKAN", edge);
  text_leaning(im, x, top, cell, lean, "BRAKKAN", name);
  // A stripe under the name, then the kind of game.
  fill_rect(im, x + 4, top + 8.5 * cell, x + text_width("BRAKKAN", cell) + 2 * cell, top + 9.3 * cell, name);
  text_centered(im, cx + 6 + cell, top + 12 * cell + 3, 2.6, "MOTOCROSS", shadow);
  text_centered(im, cx + cell, top + 12 * cell, 2.6, "MOTOCROSS", under);
  return im;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s out-folder\n", argv[0]);
    return 2;
  }
  std::string out = argv[1];
  bool ok = write_png(tach(), out + "/tach.png");
  ok = write_png(shifter(), out + "/shifter.png") && ok;
  ok = write_png(pitboard(), out + "/pitboard.png") && ok;
  ok = write_png(title(), out + "/title.png") && ok;
  return ok ? 0 : 1;
}
