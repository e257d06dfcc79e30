// Widget drawing: framed labels and the widgets built from them. Every widget
// stores its pixel rectangle before it draws, from the pen, the scale and its
// full width in line units.
#include <GL/gl.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/font.h"
#include "core/ui.h"
#include "core/ui_local.h"

namespace {

// The five rectangles of a framed box over (0, 0)-(width, 1): four frame
// strips, then the whole box, so the frame shows twice the colour's coverage.
void ui_draw_box(const float* color, float width) {
  const float b = ui_border;
  const float r = color[0], g = color[1], bl = color[2], a = color[3];
  // The top and bottom strips span the corners and the side strips only 0 to 1, so no two strips
  // overlap. An alpha of 0.25 thus covers 0.25 inside and 1 - 0.75 * 0.75 = 0.4375 in the frame.
  ui_fill_rect(r, g, bl, a, -b, 1 + b, width + b, 1);
  ui_fill_rect(r, g, bl, a, -b, 0, width + b, -b);
  ui_fill_rect(r, g, bl, a, -b, 1, 0, 0);
  ui_fill_rect(r, g, bl, a, width, 1, width + b, 0);
  ui_fill_rect(r, g, bl, a, -b, 1 + b, width + b, -b);
}

const UiColorPair& ui_pair(int focused) { return focused ? ui_colors_focused : ui_colors_button; }

}  // namespace

void ui_draw_label(const char* text, const float* text_color, const float* box_color, float min_width,
                   float align) {
  const float w = font_text_width(text);
  // Text wider than min_width widens the box and leaves align no slack; otherwise a width of 10,
  // text of 4 and align 0.5 shift the text by 3.
  const float h = min_width > w ? min_width : w;
  ui_draw_box(box_color, h);
  glPushMatrix();
  glTranslatef((h - w) * align, 0.0f, 0.0f);
  font_draw_colored(text_color[0], text_color[1], text_color[2], text_color[3], text);
  glPopMatrix();
}

void ui_draw_text_item(UiButton* item, const UiPen* pen, const UiScale* scale, float width, float align,
                       const float* text_color, const float* box_color) {
  // The rectangle is the requested width by one line; the frame and any growth from a longer name
  // lie outside it.
  item->rect = ui_rect_at(pen, scale, width);
  ui_draw_label(item->name, text_color, box_color, width, align);
}

void ui_draw_button(UiButton* button, int focused, const UiPen* pen, const UiScale* scale, float width,
                    float align) {
  button->rect = ui_rect_at(pen, scale, width);
  const UiColorPair& pair = ui_pair(focused);
  ui_draw_label(button->name, pair.text, pair.box, width, align);
}

void ui_draw_select_item(UiButton* row, int focused, const UiPen* pen, const UiScale* scale, float width,
                         float align, int flags) {
  row->rect = ui_rect_at(pen, scale, width);
  const bool selected = flags & 1;
  // A selected row with focus looks like any other focused row; ui_colors_selected marks it only
  // while the focus is elsewhere.
  const UiColorPair& pair = selected && !focused ? ui_colors_selected
                            : selected || focused ? ui_colors_focused
                                                  : ui_colors_row;
  ui_draw_label(row->name, pair.text, pair.box, width, align);
}

void ui_draw_choice(UiChoice* choice, int focused, const UiPen* pen, const UiScale* scale, float width,
                    float align, float name_fraction) {
  choice->rect = ui_rect_at(pen, scale, width);
  const float b = ui_border;
  const float f = name_fraction;
  // Each box stays one border clear of width * f, so the two frames just meet. Width 20 and f 0.4
  // end the name at 7.875 and start the option at 8.125, with the frames touching at 8.
  ui_draw_label(choice->name, ui_colors_label.text, ui_colors_label.box, width * f - b, align);
  // A null list, an index out of range or a null entry draws an empty box instead of reading
  // outside the options.
  const bool valid = choice->options && choice->index >= 0 && choice->index < choice->count &&
                     choice->options[choice->index];
  const char* option = valid ? choice->options[choice->index] : "";
  const UiColorPair& pair = ui_pair(focused);
  // A long option (a bike, skin or track name) is cut to its column rather
  // than run over the next one.
  const float room = width * (1 - f) - b;
  const std::string shown(option, (size_t)font_fit_length(option, room));
  glPushMatrix();
  glTranslatef(width * f + b, 0.0f, 0.0f);
  ui_draw_label(shown.c_str(), pair.text, pair.box, room, align);
  glPopMatrix();
}

void ui_draw_slider(UiSlider* slider, int focused, const UiPen* pen, const UiScale* scale, float width,
                    float align, float name_fraction) {
  slider->rect = ui_rect_at(pen, scale, width);
  const float b = ui_border;
  const UiColorPair& pair = ui_pair(focused);

  // The value's room is that of the widest value the usual ranges print.
  char text[64];
  // Measuring 1000.00 or a larger maximum, rather than the current value, keeps the columns still
  // while the slider moves.
  snprintf(text, sizeof text, "%.2f", slider->maximum > 1000 ? slider->maximum : 1000.0);
  const float v = font_text_width(text);
  const float n = width * name_fraction;
  // With n = 10 and v = 3 the name ends at 6.625, the value runs from 6.875 to 9.875 and the track
  // starts at 10.125, so the frames meet at 6.75 and 10.
  ui_draw_label(slider->name, ui_colors_label.text, ui_colors_label.box, n - v - 3 * b, align);
  snprintf(text, sizeof text, "%.2f", slider->value);
  glPushMatrix();
  glTranslatef(n - v - b, 0.0f, 0.0f);
  ui_draw_label(text, ui_colors_label.text, ui_colors_label.box, v, 1.0f);
  glPopMatrix();

  // The track from t0 to the full width: its frame, then the bar.
  const float t0 = n + b;
  const float* box = pair.box;
  // The same five rectangles as ui_draw_box, which always starts at 0, here starting at t0.
  ui_fill_rect(box[0], box[1], box[2], box[3], t0 - b, 1 + b, width + b, 1);
  ui_fill_rect(box[0], box[1], box[2], box[3], t0 - b, 0, width + b, -b);
  ui_fill_rect(box[0], box[1], box[2], box[3], t0 - b, 1, t0, 0);
  ui_fill_rect(box[0], box[1], box[2], box[3], width, 1, width + b, 0);
  ui_fill_rect(box[0], box[1], box[2], box[3], t0 - b, 1 + b, width + b, -b);
  double q = (slider->value - slider->minimum) / (slider->maximum - slider->minimum);
  // The test is negated because an empty range can give 0 / 0, which is not a number and would
  // slip past q <= 0.
  if (!(q > 0)) q = 0;  // also an empty range
  if (q > 1) q = 1;
  const float* bar = pair.text;
  ui_fill_rect(bar[0], bar[1], bar[2], bar[3], t0, 0, t0 + (width - t0) * static_cast<float>(q), 1);

  // Converted as in ui_rect_at, so both ends share the rectangle's pixel space; they mark the
  // bar's limits without the frame and are only as recent as the last draw.
  slider->track_min_x = ui_trunc((pen->x + t0) * scale->x);
  slider->track_max_x = ui_trunc((pen->x + width) * scale->x);
}

void ui_draw_text_field(UiTextField* field, int focused, const UiPen* pen, const UiScale* scale, float width,
                        float align, float label_fraction) {
  field->rect = ui_rect_at(pen, scale, width);
  const float b = ui_border;
  const float f = label_fraction;
  const UiColorPair& pair = ui_pair(focused);
  ui_draw_label(field->label, ui_colors_label.text, ui_colors_label.box, width * f - b, align);
  glPushMatrix();
  glTranslatef(width * f + b, 0.0f, 0.0f);
  ui_draw_box(pair.box, width * (1 - f) - b);
  // The block is opaque, so it goes before the text; drawn later it would cover the character at
  // the cursor.
  if (focused) ui_draw_text_cursor(field, 0.5f, 0.5f, 0.5f, field->cursor);
  font_draw_colored(pair.text[0], pair.text[1], pair.text[2], pair.text[3], field->text);
  glPopMatrix();
}

void ui_draw_text_cursor(const UiTextField* field, float r, float g, float b, int32_t cursor) {
  // The scan stops at max_length even if no terminator is found, and a negative limit counts as
  // empty text.
  const size_t length = strnlen(field->text, field->max_length > 0 ? static_cast<size_t>(field->max_length) : 0);
  if (cursor < 0 || static_cast<size_t>(cursor) > length) return;
  // In "abcd", cursor 2 starts the block at the width of "ab" and spans "c"; cursor 4 is still
  // allowed and spans a space.
  const float x0 = font_text_width(std::string(field->text, static_cast<size_t>(cursor)).c_str());
  const char under[2] = {static_cast<size_t>(cursor) < length ? field->text[cursor] : ' ', 0};
  const float x1 = x0 + font_text_width(under);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glColor3f(r, g, b);
  glBegin(GL_QUADS);
  glVertex3f(x0, 0.0f, 0.0f);
  glVertex3f(x0, 1.0f, 0.0f);
  glVertex3f(x1, 1.0f, 0.0f);
  glVertex3f(x1, 0.0f, 0.0f);
  glEnd();
}
