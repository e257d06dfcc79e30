// The widget toolkit of the menus, the HUD and the editor's panels. Pages draw
// their widgets every frame; each draw stores the widget's rectangle in window
// pixels, and input reads those rectangles, so it matches what was on screen.
//
// Layout is in line units (one unit is one text line high), x to the right and
// y upwards: lines further down the screen have lower y. Drawing needs the GL
// context current; input and the setters need none.
#pragma once

#include <cstdint>

// Window pixels, y down. Hidden: all four -1, which never holds the mouse.
struct UiRect {
  int32_t left, top, right, bottom;
};

struct UiColorPair {
  float box[4];   // RGBA
  float text[4];  // RGBA
};

extern const UiColorPair ui_colors_selected;      // selected list row without focus
extern const UiColorPair ui_colors_row;           // plain list row
extern const UiColorPair ui_colors_button;        // unfocused button, choice value, slider, text box
extern const UiColorPair ui_colors_focused;       // the focused widget
extern const UiColorPair ui_colors_label;         // widget names, slider values

constexpr float ui_border = 0.125f;  // line units: the frame around boxes

// The layout origin in line units from the window's top-left corner.
struct UiPen {
  float x, y;
};

// Pixels per line unit; y is negative because window pixels count downwards.
struct UiScale {
  float x, y;
};

// Buttons, text items and list rows.
struct UiButton {
  const char* name;
  UiRect rect;
};

struct UiChoice {
  const char* name;
  const char** options;  // may be filled at run time
  int32_t count;
  int32_t index;  // the current option
  UiRect rect;
};

struct UiSlider {
  const char* name;
  double value, step, minimum, maximum;
  UiRect rect;
  int32_t track_min_x;  // window pixels: the track at the minimum
  int32_t track_max_x;  // window pixels: the track at the maximum
};

struct UiTextField {
  const char* label;
  int32_t max_length;
  char* text;      // max_length + 1 bytes, zero behind the text
  int32_t cursor;  // 0 .. text length
  int32_t insert;  // 1 insert, 0 overwrite
  UiRect rect;
};

// Rectangles of a page's items in item order, ended by a null pointer.
typedef UiRect* const* UiHitList;

// ---------------------------------------------------------------------------
// Frames and layout

// Pushes the matrix and sets up a 4:3 area `lines` units high, centred and as
// large as fits in the window; the GL origin and the pen are at (start_x,
// start_y) from the window's top-left corner. Reads view_extent_x/y and
// window_width/height.
void ui_begin_menu_frame(float lines, float start_x, float start_y, UiPen* pen, UiScale* scale);
// Pushes the matrix and sets up `lines` units over the window's height, the
// origin at the left edge one line below the top. Keeps no pixel rectangles.
void ui_begin_hud_frame(float lines);
// Pops the matrix of the frame.
void ui_end_frame(void);
// Moves the GL origin and the pen together.
void ui_pen_move(UiPen* pen, float dx, float dy);
// The pixel rectangle of a widget `width` units wide and one line high at the
// pen, each side truncated toward zero.
UiRect ui_rect_at(const UiPen* pen, const UiScale* scale, float width);
// Marks a rectangle hidden (all -1), so it is never hit.
void ui_hide_rect(UiRect* rect);
// Fills (x0, y0)-(x1, y1) in units, blended, untextured.
void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);

// ---------------------------------------------------------------------------
// Drawing at the GL origin; each leaves the matrix as it found it and each
// widget stores its rectangle first.

// Text in a framed box at least min_width units wide; align 0 left .. 1 right.
void ui_draw_label(const char* text, const float* text_color, const float* box_color, float min_width,
                   float align);
void ui_draw_text_item(UiButton* item, const UiPen* pen, const UiScale* scale, float width, float align,
                       const float* text_color, const float* box_color);
void ui_draw_button(UiButton* button, int focused, const UiPen* pen, const UiScale* scale, float width,
                    float align);
// flags bit 0: the row is selected.
void ui_draw_select_item(UiButton* row, int focused, const UiPen* pen, const UiScale* scale, float width,
                         float align, int flags);
// The name takes name_fraction of the width, the current option the rest.
void ui_draw_choice(UiChoice* choice, int focused, const UiPen* pen, const UiScale* scale, float width,
                    float align, float name_fraction);
// Stores the track's pixel ends as well as the rectangle.
void ui_draw_slider(UiSlider* slider, int focused, const UiPen* pen, const UiScale* scale, float width,
                    float align, float name_fraction);
void ui_draw_text_field(UiTextField* field, int focused, const UiPen* pen, const UiScale* scale, float width,
                        float align, float label_fraction);
// The cursor block under the character at cursor (a space's width at the end);
// nothing beyond the end. Leaves blending and texturing off.
void ui_draw_text_cursor(const UiTextField* field, float r, float g, float b, int32_t cursor);

// ---------------------------------------------------------------------------
// Input. Codes are the platform's event codes: characters 0 .. 255, keys and
// buttons above; 16 is a drag (mouse moved with the left button held).

// 1 when the mouse lies strictly inside the rectangle.
int ui_mouse_in_rect(const UiRect* rect);
// The index of the first rectangle strictly holding the mouse, else -1.
int ui_hit_test_list(UiHitList list);
// 1 when the code activates the button (enter, space, or a click inside).
int ui_button_input(const UiButton* button, int code);
// Steps the current option and wraps it; returns the index before the wrap.
int ui_choice_input(UiChoice* choice, int code);
// Left and right step the value; a click or drag near the track sets it.
void ui_slider_input(UiSlider* slider, int code);
// Cursor keys, backspace, delete and typed characters.
void ui_text_input(UiTextField* field, int code);

// ---------------------------------------------------------------------------
// Setters for config and command-line values

// Selects the first option equal to text (case counts); 0 and no change when none is.
int ui_choice_set_by_name(UiChoice* choice, const char* text);
// Reads one "%f" number and stores it clamped to the range (not a number
// gives the minimum); 0 and no change when the text holds no number.
int ui_slider_set_from_text(UiSlider* slider, const char* text);
// Copies at most max_length characters, zero-fills the rest; keeps the cursor.
int ui_text_set(UiTextField* field, const char* text);

// Event codes resolved at start-up from "left", "right", "enter",
// "keypad enter" and "cursor-left".
extern int ui_key_left, ui_key_right, ui_key_enter, ui_key_keypad_enter, ui_key_mouse_left;
// Half extents of the view at distance 1, set by the frame's projection; the
// HUD frames are laid out in them.
extern float view_extent_x, view_extent_y;
