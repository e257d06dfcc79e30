// Widget input: hit tests on the rectangles of the last draw, the keys and
// clicks of buttons, choices, sliders and text fields, and the setters that
// config and command-line values go through.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "core/ui.h"

int ui_key_left, ui_key_right, ui_key_enter, ui_key_keypad_enter, ui_key_mouse_left;

namespace {

enum {
  UI_CODE_DRAG = 16,  // mouse moved with the left button held
  UI_CODE_BACKSPACE = 8,
  UI_CODE_SPACE = 32,
  UI_CODE_DELETE = 127,
  UI_SLIDER_MARGIN = 15,  // pixels beside the track that still take a click
};

bool ui_is_activate(int code) {
  return code == ui_key_enter || code == ui_key_keypad_enter || code == UI_CODE_SPACE;
}

// Stores v clamped to the slider's range. The comparison is in single
// precision, so a value a rounding step outside the range reads as the end.
void ui_slider_store(UiSlider* slider, double v) {
  if (std::isnan(v)) v = slider->minimum;  // a bad click or text never leaves NaN behind
  if (static_cast<float>(v) < static_cast<float>(slider->minimum)) v = slider->minimum;
  else if (static_cast<float>(v) > static_cast<float>(slider->maximum)) v = slider->maximum;
  slider->value = v;
}

int32_t ui_text_length(const UiTextField* field) {
  return field->max_length > 0 ? static_cast<int32_t>(strnlen(field->text, field->max_length)) : 0;
}

}  // namespace

int ui_mouse_in_rect(const UiRect* rect) {
  return rect->left < mouse_x && mouse_x < rect->right && rect->top < mouse_y && mouse_y < rect->bottom;
}

int ui_hit_test_list(UiHitList list) {
  for (int i = 0; list[i]; i++) {
    if (ui_mouse_in_rect(list[i])) return i;
  }
  return -1;
}

int ui_button_input(const UiButton* button, int code) {
  if (ui_is_activate(code)) return 1;
  return code == ui_key_mouse_left && ui_mouse_in_rect(&button->rect);
}

int ui_choice_input(UiChoice* choice, int code) {
  int32_t index = choice->index;
  if (ui_is_activate(code) || code == ui_key_right ||
      (code == ui_key_mouse_left && ui_mouse_in_rect(&choice->rect))) {
    index++;
  } else if (code == ui_key_left) {
    index--;
  }
  const int32_t stepped = index;
  if (index < 0) index = choice->count - 1;
  if (index >= choice->count) index = 0;
  // A choice without options keeps index 0; drawing shows it empty.
  if (index < 0) index = 0;
  choice->index = index;
  return stepped;
}

void ui_slider_input(UiSlider* slider, int code) {
  double v;
  if (code == ui_key_left) {
    v = slider->value - slider->step;
  } else if (code == ui_key_right) {
    v = slider->value + slider->step;
  } else if ((code == ui_key_mouse_left || code == UI_CODE_DRAG) && ui_mouse_in_rect(&slider->rect) &&
             slider->track_min_x - UI_SLIDER_MARGIN <= mouse_x &&
             mouse_x <= slider->track_max_x + UI_SLIDER_MARGIN) {
    // Snap to whole steps from the minimum.
    const double along = static_cast<double>(mouse_x - slider->track_min_x) /
                         static_cast<double>(slider->track_max_x - slider->track_min_x);
    v = std::floor(along * (slider->maximum - slider->minimum) / slider->step + 0.5) * slider->step +
        slider->minimum;
  } else {
    return;
  }
  ui_slider_store(slider, v);
}

void ui_text_input(UiTextField* field, int code) {
  char* text = field->text;
  const int32_t length = ui_text_length(field);
  // A cursor left beyond the text (a shorter text set under it) acts from
  // the text's end; edits there would move bytes with a negative count.
  int32_t cursor = field->cursor;
  if (cursor > length) cursor = length;
  if (cursor < 0) cursor = 0;

  if (code == ui_key_left || code == ui_key_right) {
    cursor += code == ui_key_left ? -1 : 1;
    if (cursor < 0) cursor = 0;
    if (cursor > length) cursor = length;
    field->cursor = cursor;
    return;
  }
  if (code == UI_CODE_BACKSPACE) {
    if (cursor > 0) {
      cursor--;
      memmove(text + cursor, text + cursor + 1, static_cast<size_t>(length - cursor));
      field->cursor = cursor;
    }
    return;
  }
  if (code == UI_CODE_DELETE) {
    if (cursor < length) memmove(text + cursor, text + cursor + 1, static_cast<size_t>(length - cursor));
    field->cursor = cursor;
    return;
  }
  if (code < 0 || code > 255) return;
  if (!isalnum(code) && !ispunct(code) && !isblank(code)) return;
  if (cursor >= field->max_length) return;
  if (field->insert) {
    // The last place drops off a full field.
    memmove(text + cursor + 1, text + cursor, static_cast<size_t>(field->max_length - 1 - cursor));
    text[field->max_length] = 0;
  }
  text[cursor] = static_cast<char>(code);
  field->cursor = cursor + 1;
}

int ui_choice_set_by_name(UiChoice* choice, const char* text) {
  for (int32_t i = 0; i < choice->count; i++) {
    if (choice->options[i] && strcmp(choice->options[i], text) == 0) {
      choice->index = i;
      return 1;
    }
  }
  return 0;
}

int ui_slider_set_from_text(UiSlider* slider, const char* text) {
  float v;
  if (sscanf(text, "%f", &v) != 1) return 0;
  ui_slider_store(slider, v);
  return 1;
}

int ui_text_set(UiTextField* field, const char* text) {
  if (field->max_length <= 0) {
    field->text[0] = 0;
    return 1;
  }
  const size_t n = strnlen(text, static_cast<size_t>(field->max_length));
  memcpy(field->text, text, n);
  memset(field->text + n, 0, static_cast<size_t>(field->max_length) + 1 - n);
  return 1;
}
