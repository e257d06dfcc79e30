// Text drawing: glyph quads in batches of 256 with colour escapes.
#include <cmath>

#include "core/font.h"
#include "core/shader_local.h"

// Entries 0 to 7 follow the order of escape codes 30 to 37 and 40 to 47, so 31 picks entry 1, a
// red of 0.75. Entries 8 to 15 repeat them at full strength.
const float font_palette[16][3] = {
    {0, 0, 0},       {0.75f, 0, 0},    {0, 0.75f, 0},    {0.75f, 0.75f, 0},
    {0, 0, 0.75f},   {0.75f, 0, 0.75f}, {0, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f},
    {0, 0, 0},       {1, 0, 0},        {0, 1, 0},        {1, 1, 0},
    {0, 0, 1},       {1, 0, 1},        {0, 1, 1},        {1, 1, 1},
};

// Goes up by one for each font_flush_glyphs call, that is, for each draw call.
int32_t font_flush_count;

namespace {

const int BATCH = 256;

// The fixed batch arrays: no allocation per string.
struct GlyphBatch {
  float vertices[BATCH * 4 * 3];
  float texcoords[BATCH * 4 * 2];
  float colours[BATCH * 4 * 4];
  uint32_t indices[BATCH * 6];
  // Quads waiting to be drawn. It stays below BATCH between add_quad calls, so there is room for
  // the next one.
  int32_t count;
};

// One buffer shared by every string drawn, so two strings can't be built at the same time.
GlyphBatch batch;

// An empty batch makes no GL call. The arrays may be refilled at once, because glDrawElements has
// read client memory by the time it returns.
void flush() {
  if (batch.count) font_flush_glyphs(batch.count, batch.vertices, batch.texcoords, batch.indices, batch.colours);
  batch.count = 0;
}

// Adds a quad one unit high and adv wide with its lower left corner at (x, y). y grows upwards
// while the atlas rows run downwards, so the top corners take the cell's top edge, cell[1].
void add_quad(float x, float y, float adv, const float* cell, const float rgba[4]) {
  int32_t q = batch.count;
  float* v = batch.vertices + q * 12;
  float* t = batch.texcoords + q * 8;
  float* c = batch.colours + q * 16;
  uint32_t* i = batch.indices + q * 6;
  // corners: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
  const float pos[4][2] = {{x, y + 1}, {x + adv, y + 1}, {x, y}, {x + adv, y}};
  const float tex[4][2] = {{cell[0], cell[1]}, {cell[2], cell[1]}, {cell[0], cell[3]}, {cell[2], cell[3]}};
  for (int k = 0; k < 4; k++) {
    v[k * 3] = pos[k][0];
    v[k * 3 + 1] = pos[k][1];
    v[k * 3 + 2] = 0;
    t[k * 2] = tex[k][0];
    t[k * 2 + 1] = tex[k][1];
    for (int j = 0; j < 4; j++) c[k * 4 + j] = rgba[j];
  }
  // Indices count vertices from the start of the batch: quad 3 has base 12 and the indices 14, 13,
  // 12, 14, 15, 13. Both triangles wind counter-clockwise.
  uint32_t base = (uint32_t)q * 4;
  const uint32_t order[6] = {2, 1, 0, 2, 3, 1};
  for (int k = 0; k < 6; k++) i[k] = base + order[k];
  // Drawing as soon as the batch is full keeps the next quad from being written past the arrays.
  if (++batch.count == BATCH) flush();
}

// Alpha comes from the caller in both cases. Bright caller colours gain 0.25 per channel, capped
// at 1: 0.9 becomes 1, not 1.15.
void corner_colour(float r, float g, float b, float a, int32_t flags, float out[4]) {
  if (flags & FONT_CALLER_COLOUR) {
    float add = (flags & FONT_BRIGHT) ? 0.25f : 0.0f;
    out[0] = fminf(1.0f, r + add);
    out[1] = fminf(1.0f, g + add);
    out[2] = fminf(1.0f, b + add);
  } else {
    const float* p = font_palette[flags & 15];
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
  }
  out[3] = a;
}

// True for the empty string as well. Escapes don't count as white space.
bool all_white_space(const char* text) {
  for (const char* p = text; *p; p++)
    if (!(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) return false;
  return true;
}

}  // namespace

// count is the number of quads, each with four vertices and six indices, in tightly packed arrays.
// The three client arrays are left disabled.
void font_flush_glyphs(int32_t count, const float* vertices, const float* texcoords, const uint32_t* indices,
                       const float* colours) {
  font_flush_count++;
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, vertices);
  glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
  glColorPointer(4, GL_FLOAT, 0, colours);
  glDrawElements(GL_TRIANGLES, 6 * count, GL_UNSIGNED_INT, indices);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Draws from the current origin, with glyphs one unit high, so the caller sets place and size
// through the matrix. Blending and texturing stay enabled and the font texture stays bound
// afterwards.
void font_draw_string(float r, float g, float b, float a, const char* text, int32_t flags) {
  if (!font_main.texture || all_white_space(text)) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  // Modulate multiplies the texture by the vertex colour, which is how the colours from
  // corner_colour reach the glyphs.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, (GLuint)font_main.texture);
  float x = 0, y = 0;
  float space = font_main.advance[(unsigned char)' '];
  float tab = 8 * space;
  batch.count = 0;
  for (const char* p = text; *p;) {
    unsigned char c = (unsigned char)*p;
    if (c == 27) {
      // font_apply_escape moves p itself, hence the continue before p++. An unfinished escape ends
      // the text, but the quads gathered so far are still drawn by the flush below.
      int32_t next = font_apply_escape(&p, flags);
      if (next < 0) break;
      flags = next;
      continue;
    }
    p++;
    if (c == ' ') x += space;
    else if (c == '\r') x = 0;
    else if (c == '\n') x = 0, y -= 1;
    else if (c == '\t') x = tab > 0 ? (std::floor(x / tab) + 1) * tab : x;
    else {
      float rgba[4];
      corner_colour(r, g, b, a, flags, rgba);
      add_quad(x, y, font_main.advance[c], font_main.cell[c], rgba);
      x += font_main.advance[c];
    }
  }
  flush();
}

void font_draw_colored(float r, float g, float b, float a, const char* text) {
  font_draw_string(r, g, b, a, text, FONT_CALLER_COLOUR);
}

void font_draw(const char* text) { font_draw_string(1, 1, 1, 1, text, FONT_CALLER_COLOUR); }

// Draws the text twice: first in black at half the alpha, 1/16 of a glyph height to the right and
// down, then the real text over it. The order matters, since the later pass covers the earlier.
void font_draw_shadowed(float r, float g, float b, float a, const char* text) {
  glPushMatrix();
  glTranslatef(1.0f / 16, -1.0f / 16, 0);
  font_draw_string(0, 0, 0, a * 0.5f, text, FONT_CALLER_COLOUR | FONT_SHADOW_PASS);
  glPopMatrix();
  font_draw_string(r, g, b, a, text, FONT_CALLER_COLOUR);
}

void font_draw_shadowed_grey(const char* text) { font_draw_shadowed(0.75f, 0.75f, 0.75f, 1, text); }

// Half of the spare room goes to the left: from 0 to 10, a text 4 wide starts at 3. Text that is
// too wide sticks out equally on both sides.
void font_draw_centered(float r, float g, float b, float a, float left, float right, const char* text) {
  glPushMatrix();
  glTranslatef(left + (right - left - font_text_width(text)) / 2, 0, 0);
  font_draw_colored(r, g, b, a, text);
  glPopMatrix();
}

void font_draw_centered_shadowed(float r, float g, float b, float a, float left, float right, const char* text) {
  glPushMatrix();
  glTranslatef(left + (right - left - font_text_width(text)) / 2, 0, 0);
  font_draw_shadowed(r, g, b, a, text);
  glPopMatrix();
}

// The text ends at right; its shadow reaches 1/16 further, as the measured width leaves it out.
void font_draw_right_shadowed(float r, float g, float b, float a, float right, const char* text) {
  glPushMatrix();
  glTranslatef(right - font_text_width(text), 0, 0);
  font_draw_shadowed(r, g, b, a, text);
  glPopMatrix();
}
