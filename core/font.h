// Bitmap fonts cut into glyph cells, text measuring and drawing with ANSI
// colour escapes, and digits rendered into number-plate images.
#pragma once

#include <cstdint>

#include "core/img.h"

struct FontAtlas {
  int32_t texture;  // GL texture id, 0 for none
  MipChain pixels;  // RGBA, or null
  int32_t width, height;
  float cell[256][4];  // s0, t0, s1, t1 per character code; 0 without a cell
  float advance[256];  // in line heights; 2/3 without a cell
};

extern FontAtlas font_main;               // "@font.png", "!" to "~", a GL texture
extern FontAtlas font_numbers;            // "@numbers.png", digits, pixels only
extern FontAtlas font_numbers_condensed;  // "@numbers-condensed.png", digits, pixels only

// Drawing flags: bits 0-3 palette index (bit 3 bright).
enum {
  FONT_BRIGHT = 8,
  FONT_CALLER_COLOUR = 16,
  FONT_SHADOW_PASS = 32,
  FONT_NO_ESCAPES = 64,
};

extern const float font_palette[16][3];

// Cuts the three atlases and uploads the main one; a missing image leaves its
// atlas empty (nothing drawn) without a message.
void font_load_all(void);
// Clears atlas and cuts it from image name, one cell per glyph_set character.
void font_load_atlas(FontAtlas* atlas, const char* name, const char* glyph_set);

// Width (line heights) of the string's last line in the main atlas.
float font_text_width(const char* text);
// Bytes at the start of text that fit in width (line heights) on one line:
// escapes take no room; the count stops at a line end or a tab.
int32_t font_fit_length(const char* text, float width);
// Consumes the escape that starts at *cursor (an ESC) and returns the drawing
// flags after it; -1 when the string ends inside the escape.
int32_t font_apply_escape(const char** cursor, int32_t flags);

void font_draw_string(float r, float g, float b, float a, const char* text, int32_t flags);
void font_draw_colored(float r, float g, float b, float a, const char* text);
void font_draw(const char* text);
void font_draw_shadowed(float r, float g, float b, float a, const char* text);
void font_draw_shadowed_grey(const char* text);
void font_draw_centered(float r, float g, float b, float a, float left, float right, const char* text);
void font_draw_centered_shadowed(float r, float g, float b, float a, float left, float right, const char* text);
void font_draw_right_shadowed(float r, float g, float b, float a, float right, const char* text);
// Draws count glyph quads from the batch arrays (4 corners each, 6 indices).
void font_flush_glyphs(int32_t count, const float* vertices, const float* texcoords, const uint32_t* indices,
                       const float* colours);
// Number of font_flush_glyphs calls so far (render statistics and tests).
extern int32_t font_flush_count;

// Blends text centred into an RGBA image with the numbers font (condensed when
// too wide); does nothing when the numbers font is missing.
void font_render_to_image(uint8_t* image, int32_t width, int32_t height, float r, float g, float b, float a,
                          const char* text);
