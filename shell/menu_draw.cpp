// Menu drawing: the backdrop and every page's widgets at their places. Each
// widget stores the rectangle it was drawn in, which the page's hit list
// hands to the mouse hit test.
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "core/con.h"
#include "core/font.h"
#include "core/gl_ext.h"
#include "shell/cfg.h"
#include "shell/client_local.h"
#include "shell/console.h"
#include "shell/main_local.h"
#include "shell/menu_local.h"
#include "shell/series.h"
#include "shell/session_local.h"
#include "sim/bike.h"
#include "view/view.h"

namespace {

// These are references, not copies: a widget drawn through B, S or K changes the shared
// menu_buttons, settings or bike_setup object itself, so the rectangle it stores is the one other
// menu code sees.
MenuButtons& B = menu_buttons;
GameSettings& S = settings;
BikeSetup& K = bike_setup;

const float b = ui_border;
const float title_text[4] = {0.9f, 0.9f, 0.9f, 1};
const float title_box[4] = {0, 0, 0, 0.25f};
const float start_text[4] = {0.9f, 0.9f, 0.9f, 0.8f};
const float start_box[4] = {0, 1, 0, 0.3f};
const float start_text_focused[4] = {0.9f, 0.9f, 0.9f, 1};
const float start_box_focused[4] = {0, 1, 0, 0.8f};
const float available_text[4] = {0.9f, 0.9f, 0.9f, 1};
const float available_box[4] = {0, 1, 0, 0.5f};
const float unavailable_text[4] = {0, 0, 0, 1};
const float unavailable_box[4] = {1, 0, 0, 0.5f};

const float full_width = 41.99667f;

// A menu frame with the pen at table position (x, y): x rightwards and y
// downwards from the frame's start, in line units.
struct Layout {
  // x and y mirror the pen's place in table units, because go moves by differences. Moving the pen
  // or the GL matrix in another way puts the two out of step unless the move is undone, as the
  // glPushMatrix and glPopMatrix pairs below do.
  UiPen pen;
  UiScale scale;
  float x, y;
};

// Must come before the first go of a frame, since it zeroes the position that go subtracts from.
// lines_down is negated because the table's y runs downwards and the pen's runs upwards.
void begin(Layout& L, float lines, float start_x, float lines_down) {
  ui_begin_menu_frame(lines, start_x, -lines_down, &L.pen, &L.scale);
  L.x = L.y = 0;
}

// Takes an absolute table position and turns it into a relative pen move. From (0, 2) to (15.5,
// 3.375) the pen moves 15.5 right and -1.375 up. Widgets can therefore be drawn in whatever order
// suits the page.
void go(Layout& L, float x, float y) {
  ui_pen_move(&L.pen, x - L.x, -(y - L.y));
  L.x = x;
  L.y = y;
}

// Item numbers belong to the current page: 0 is the back button on one page and the first menu
// entry on another. The number passed here has to be the one the page's hit list gives the same
// widget.
bool focused(int32_t item) { return menu_hovered_item == item; }

void button(Layout& L, UiButton* bt, int32_t item, float x, float y, float width = 15) {
  go(L, x, y);
  ui_draw_button(bt, focused(item), &L.pen, &L.scale, width, 0);
}

void choice(Layout& L, UiChoice* c, int32_t item, float x, float y, float width, float share) {
  go(L, x, y);
  ui_draw_choice(c, focused(item), &L.pen, &L.scale, width, 0, share);
}

void slider(Layout& L, UiSlider* s, int32_t item, float x, float y, float width, float share) {
  go(L, x, y);
  ui_draw_slider(s, focused(item), &L.pen, &L.scale, width, 0, share);
}

void text_field(Layout& L, UiTextField* f, int32_t item, float x, float y, float width, float share) {
  go(L, x, y);
  ui_draw_text_field(f, focused(item), &L.pen, &L.scale, width, 0, share);
}

// ui_draw_text_item is not told about the focus, so the brighter colours are picked here. New Race
// and Time Trial share B.start, so its rectangle is that of the page drawn last.
void start_item(Layout& L, int32_t item, float x, float y) {
  go(L, x, y);
  bool f = focused(item);
  ui_draw_text_item(&B.start, &L.pen, &L.scale, 15, 0, f ? start_text_focused : start_text,
                    f ? start_box_focused : start_box);
}

// Pages of lists, tables and sliders are read line by line: they lie on an
// opaque backing, so that neither the title picture nor the race and its HUD
// show through between their rows.
void draw_plain_backing(void) {
  // The identity matrix puts the rectangle in view coordinates at depth 1, whatever frame was set
  // before; the pop gives the caller its matrix back. Texturing is not restored and stays off.
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_TEXTURE_2D);
  glTranslatef(0, 0, -1);
  const float X = view_extent_x, Y = view_extent_y;
  ui_fill_rect(0.1f, 0.1f, 0.1f, 1, -X, -Y, X, Y);
  glPopMatrix();
}

// The backing, the backdrop, a frame of 32 lines and the page's title at y 0.
void begin_titled(Layout& L, const char* title) {
  // The opaque backing has to go first: the backdrop is half transparent and carries the corner
  // text, both of which a later backing would cover. Blended, the two greys give 0.5 * 0.2 + 0.5 *
  // 0.1 = 0.15.
  draw_plain_backing();
  menu_draw_backdrop();
  begin(L, 32, 0, 1.125f);
  ui_draw_label(title ? title : "", title_text, title_box, 15, 0);
}

// ---------------------------------------------------------------------------
// Pages

void menu_draw_main(void) {
  menu_draw_backdrop();
  Layout L;
  begin(L, 32, 0, 4.5f);
  // The index serves as button, item number and row at once, so reordering B.main also changes
  // which number each entry answers to.
  for (int32_t i = 0; i < 9; i++) button(L, &B.main[i], i, 0, i * menu_row_step);
  ui_end_frame();
  // Guards the division by window_height below. It comes after ui_end_frame, so the early return
  // leaves no frame open.
  if (window_height <= 0) return;
  ui_begin_hud_frame(40);
  // game_time grows by the step loop_time_step returns, not by the wall clock, so the notice fades
  // in game time and vanishes sooner when warp takes long steps.
  float a = menu_notice_alpha(game_time);
  // The width of the window in units of the 40-line frame, which centres the text for any window
  // shape: 1280 by 720 gives 40 * 1280 / 720 = 71.1.
  float right = 40.0f * (float)window_width / (float)window_height;
  glTranslatef(0, -37, 0);
  font_draw_centered_shadowed(1, 1, 1, a, 0, right, "Although this software depicts real objects and places, it is not");
  glTranslatef(0, -1, 0);
  font_draw_centered_shadowed(1, 1, 1, a, 0, right, "endorsed by or affiliated with any of the subjects depicted.");
  ui_end_frame();
}

void menu_draw_new_race(void) {
  Layout L;
  begin_titled(L, "New Race");
  button(L, &B.back_main, 0, 0, 2);
  start_item(L, 1, 0, 3.375f);
  const float w = 42.666668f - 15 - 4 * b;
  // The settings widgets double as the stored values, so the track picked here is also the one the
  // Time Trial page shows.
  choice(L, &S.track, 2, 15.5f, 2, w, 0.375f);
  choice(L, &S.record_demo, 3, 15.5f, 3.375f, w, 0.375f);
  choice(L, &S.robot_skill, 4, 15.5f, 4.75f, w, 0.375f);
  slider(L, &S.minutes, 5, 15.5f, 6.125f, w, 0.375f);
  slider(L, &S.laps, 6, 15.5f, 7.5f, w, 0.375f);
  ui_end_frame();
  // The gate grid: two columns of twenty in a frame of its own.
  Layout G;
  // Opened only after the first frame has ended. The 42-line frame has smaller line units than the
  // 32-line one above, so positions in G and L cannot be mixed.
  begin(G, 42, 4.6666665f, 13.5f);
  for (int32_t g = 0; g < GATE_COUNT; g++) {
    // Gate 25 lands in the right column at x 28, row 25 % 20 = 5, as item 7 + 25 = 32. Numbering
    // starts at 7 because items 0 to 6 are the widgets above.
    float x = g < 20 ? 0 : 28;
    float y = (float)(g % 20) * menu_row_step;
    choice(G, &S.gates[g], 7 + g, x, y, 18.666666f, 0.33f);
  }
  ui_end_frame();
}

// The rows of a list page; a row without text is hidden so it cannot be hit.
void list_rows(Layout& L, MenuList* list, int32_t first_item, bool select_rows) {
  // Rows take the item numbers from first_item up. The callers give their next button 22 after a
  // first row of 2, or 23 after 3, which leaves room for twenty rows; a larger MENU_LIST_ROWS
  // would need those numbers moved as well.
  for (int32_t r = 0; r < MENU_LIST_ROWS; r++) {
    UiButton* row = &list->rows[r];
    if (!row->name) {
      // The row keeps the rectangle of an earlier draw until it is overwritten, so skipping the
      // drawing alone would leave an invisible row that still answers the mouse.
      ui_hide_rect(&row->rect);
      continue;
    }
    go(L, 0.33f, 5.375f + menu_list_step * (float)r);
    // Selectable rows also pass their index r within the page; the series list passes false and
    // gets plain buttons instead.
    if (select_rows) ui_draw_select_item(row, focused(first_item + r), &L.pen, &L.scale, full_width, 0, r);
    else ui_draw_button(row, focused(first_item + r), &L.pen, &L.scale, full_width, 0);
  }
}

void menu_draw_picker(void) {
  ListPicker& P = menu_picker;
  Layout L;
  begin_titled(L, P.title);
  button(L, &P.cancel, 0, 0, 2);
  button(L, &P.list.prev, 1, 0.33f, 4, full_width);
  list_rows(L, &P.list, 2, true);
  button(L, &P.list.next, 22, 0.33f, 30.5f, full_width);
  ui_end_frame();
}

void menu_draw_playback(void) {
  Layout L;
  begin_titled(L, "Playback Race");
  button(L, &B.back_main, 0, 0, 2);
  choice(L, &S.playback_mode, 1, 21.993334f, 2, 20.333334f, 0.5f);
  button(L, &menu_demo_list.prev, 2, 0.33f, 4, full_width);
  list_rows(L, &menu_demo_list, 3, true);
  button(L, &menu_demo_list.next, 23, 0.33f, 30.5f, full_width);
  ui_end_frame();
}

// A count below zero is treated as an empty list, so the paging sums below start from zero or
// more.
int32_t series_total(void) { return series_list_count > 0 ? series_list_count : 0; }

void menu_draw_series_list(void) {
  Layout L;
  begin_titled(L, "Points Series");
  button(L, &B.back_main, 0, 0, 2);
  int32_t count = series_total();
  int32_t p = menu_series_list.page;
  // Page 0 has nothing before it, and a page that starts beyond the end of the list gets no
  // previous button either. Hiding the rectangle stops the mouse from hitting the place where the
  // button last stood.
  if (p >= 1 && p * MENU_LIST_ROWS <= count) button(L, &menu_series_list.prev, 1, 0.33f, 4, full_width);
  else ui_hide_rect(&menu_series_list.prev.rect);
  list_rows(L, &menu_series_list, 2, false);
  // True on the last page. With twenty rows, 20 series give 19 / 20 = 0, so page 0 has no next
  // button, while 21 give 20 / 20 = 1 and it has one. An empty list gives -1 / 20, which C++
  // truncates to 0, so the button is hidden there too.
  if ((count - 1) / MENU_LIST_ROWS == p) ui_hide_rect(&menu_series_list.next.rect);
  else button(L, &menu_series_list.next, 22, 0.33f, 30.5f, full_width);
  ui_end_frame();
}

void menu_draw_standings(void) {
  Layout L;
  const char* title = series_list_name(menu_selected_series);
  begin_titled(L, title ? title : "Points Series");
  for (int32_t i = 0; i < 4; i++) {
    float y = 2 + menu_row_step * (float)i;
    // Item 1 stands out in the green start colours; the others are ordinary buttons. Its focus
    // colours are chosen here for the same reason as in start_item.
    if (i != 1) {
      button(L, &B.standings[i], i, 0, y);
      continue;
    }
    go(L, 0, y);
    bool f = focused(i);
    ui_draw_text_item(&B.standings[i], &L.pen, &L.scale, 15, 0, f ? start_text_focused : start_text,
                      f ? start_box_focused : start_box);
  }
  series_draw_standings();
  ui_end_frame();
}

void menu_draw_time_trial(void) {
  Layout L;
  begin_titled(L, "Time Trial");
  button(L, &B.back_main, 0, 0, 2);
  start_item(L, 1, 0, 3.375f);
  choice(L, &S.track, 2, 0.33f, 5.75f, full_width, 0.4f);
  slider(L, &S.ghost_fade_distance, 3, 0.33f, 7.125f, full_width, 0.4f);
  choice(L, &S.time_trial_abort, 4, 0.33f, 8.5f, full_width, 0.4f);
  ui_end_frame();
}

void draw_bike_setup(void) {
  Layout L;
  begin_titled(L, "Bike Setup");
  button(L, &B.back_main, 0, 0, 2);
  button(L, &B.suspension, 1, 0, 3.375f);
  button(L, &B.stability, 2, 0, 4.75f);
  const float rx = 21.993334f, half = 20.333334f;
  choice(L, &K.bike, 3, rx, 3.875f, half, 0.33f);
  text_field(L, &K.name, 4, rx, 5.25f, half, 0.33f);
  text_field(L, &K.number, 5, rx, 6.625f, half, 0.33f);
  UiChoice* skins[4] = {&K.rider_texture, &K.head_texture, &K.bike_texture, &K.wheel_texture};
  // The place in each array sets both the row and the item number: the skins are 6 to 9, the
  // sliders 10 to 14, the left column 15 to 19 and the right 20 to 24. Inserting an entry shifts
  // the numbers after it.
  for (int32_t i = 0; i < 4; i++) choice(L, skins[i], 6 + i, 0.33f, 8.5f + menu_row_step * (float)i, full_width, 0.33f);
  UiSlider* sliders[5] = {&K.stability, &K.auto_clutch_rpms, &K.brake_torque, &K.rear_brake_torque, &K.max_dab_speed};
  for (int32_t i = 0; i < 5; i++) slider(L, sliders[i], 10 + i, 0.33f, 14.5f + menu_row_step * (float)i, full_width, 0.5f);
  UiChoice* left[5] = {&K.arcade, &K.front_brake, &K.rear_brake, &K.stop_wheelies, &K.auto_shift};
  UiChoice* right[5] = {&K.auto_dab, &K.sticky_dab, &K.auto_align, &K.reverse_steering, &K.lean_indicator};
  for (int32_t i = 0; i < 5; i++) choice(L, left[i], 15 + i, 0.33f, 21.875f + menu_row_step * (float)i, half, 0.67f);
  for (int32_t i = 0; i < 5; i++) choice(L, right[i], 20 + i, rx, 21.875f + menu_row_step * (float)i, half, 0.67f);
  ui_end_frame();
}

void draw_suspension(void) {
  Layout L;
  begin_titled(L, "Suspension and Gearing");
  button(L, &B.back_bike_setup, 0, 0, 2);
  struct Row {
    UiSlider* slider;
    float y;
    int readout;  // 0 none, else which
  };
  // The row index plus one is the item number, while y is given per row because the gaps between
  // groups are wider than those within them.
  const Row rows[16] = {
      {&K.fork_compression, 4.875f, 0},  {&K.fork_rebound, 6.25f, 0},      {&K.fork_spring_rate, 7.625f, 1},
      {&K.fork_preload, 9, 2},           {&K.fork_oil_level, 10.375f, 3},   {&K.shock_compression, 12.25f, 0},
      {&K.shock_rebound, 13.625f, 0},    {&K.shock_spring_rate, 15, 4},     {&K.shock_preload, 16.375f, 5},
      {&K.front_sprocket, 18.25f, 6},    {&K.rear_sprocket, 19.625f, 7},    {&K.rider_yspring, 21.5f, 0},
      {&K.rider_ydamping, 22.875f, 0},   {&K.rider_zspring, 24.75f, 0},     {&K.rider_zdamping, 26.125f, 0},
      {&K.rider_mass_distribution, 28, 0},
  };
  // Looked up from the chosen bike's text on each draw, so the readouts follow a change of bike at
  // once. Without a model the sliders are still drawn, only without readouts.
  const BikeModel* model = bikemodel_find(settings_choice_text(&K.bike));
  // The bars end short of the full width, their names and values where the
  // other pages have theirs, so that the readouts stand beside the bars.
  const float half = full_width * 0.5f, bars_end = 32.5f;
  for (int32_t i = 0; i < 16; i++) {
    const Row& r = rows[i];
    // The share is rescaled so that the name part keeps its absolute width: half / bars_end is
    // about 0.646, and 0.646 of 32.5 is again about 21, half of full_width.
    slider(L, r.slider, 1 + i, 0, r.y, bars_end, half / bars_end);
    if (!model || !r.readout) continue;
    char text[64];
    // The model functions take a fraction, so a slider at 50 passes 0.5. The sprocket cases skip
    // this and add the raw slider value to the model's own tooth count.
    float t = (float)(r.slider->value * 0.01);
    switch (r.readout) {
      case 1: snprintf(text, sizeof text, "%.3f kg/mm", bikemodel_fork_spring_rate(model, t)); break;
      case 2: snprintf(text, sizeof text, "%.2f mm", bikemodel_fork_preload(model, t)); break;
      case 3: snprintf(text, sizeof text, "%.2f mm", bikemodel_fork_oil_level(model, t)); break;
      case 4: snprintf(text, sizeof text, "%.2f kg/mm", bikemodel_shock_spring_rate(model, t)); break;
      case 5: snprintf(text, sizeof text, "%.2f mm", bikemodel_shock_preload(model, t)); break;
      case 6: snprintf(text, sizeof text, "%.2f teeth", bikemodel_front_sprocket(model) + r.slider->value); break;
      default: snprintf(text, sizeof text, "%.2f teeth", bikemodel_rear_sprocket(model) + r.slider->value); break;
    }
    // The text call takes no position along y: it relies on slider having just moved to this row,
    // and on the bars starting at x 0 so that bars_end and full_width are true column edges.
    font_draw_centered(0.5f, 0.5f, 0.5f, 0.8f, bars_end + 2 * b, full_width, text);
  }
  ui_end_frame();
}

void draw_stability(void) {
  Layout L;
  begin_titled(L, "Advanced Stability Setup");
  button(L, &B.back_bike_setup, 0, 0, 2);
  UiSlider* sliders[15] = {&K.leveling,           &K.roll_damping,        &K.roll_limit_angle,
                           &K.roll_limit_factor,  &K.steering_damping,    &K.steering_strength,
                           &K.max_steering_force, &K.direct_steering,     &K.slow_damping_speed,
                           &K.slow_damping_factor, &K.land_damping_falloff, &K.land_damping_factor,
                           &K.full_lock_speed,    &K.restricted_lock_speed, &K.restricted_lock};
  // Items run from 1 to 15 in array order, after the back button's 0.
  for (int32_t i = 0; i < 15; i++) slider(L, sliders[i], 1 + i, 0, 4.875f + menu_row_step * (float)i, full_width, 0.5f);
  ui_end_frame();
}

void menu_draw_controls(void) {
  Layout L;
  begin_titled(L, "Customize Controls");
  button(L, &B.back_main, 0, 0, 2);
  for (int32_t i = 0; i < BINDING_COUNT; i++) {
    go(L, 0, 3.875f + menu_row_step * (float)i);
    // A binding's rectangle lives in menu_binding_rects under the same index as the binding, so
    // the two arrays have to stay parallel.
    menu_draw_binding_row(&control_bindings[i], &menu_binding_rects[i], focused(1 + i), &L.pen, &L.scale, full_width,
                          0, 0.25f);
  }
  ui_end_frame();
}

void menu_draw_graphics(void) {
  Layout L;
  begin_titled(L, "Graphics/Sound Setup");
  button(L, &B.back_main, 0, 0, 2);
  button(L, &B.advanced_graphics, 1, 0, 3.375f);
  const float px = 10.666667f, pw = 20.663334f;
  go(L, px, 5.25f);
  ui_draw_label(menu_current_settings_label(), title_text, title_box, pw, 0);
  // The presets start at item 2 and the video mode is item 6, so the numbering holds for exactly
  // four presets.
  for (int32_t i = 0; i < MENU_PRESETS; i++) button(L, &B.preset[i], 2 + i, px, 6.625f + menu_row_step * (float)i, pw);
  choice(L, &S.video_mode, 6, 0, 12.625f, full_width, 0.5f);
  button(L, &B.switch_mode, 7, 0, 14, full_width);
  choice(L, &S.hide_rider, 8, 0, 15.875f, full_width, 0.5f);
  choice(L, &S.rigid_camera, 9, 0, 17.25f, full_width, 0.5f);
  UiSlider* sliders[6] = {&S.fov, &S.first_person_height, &S.first_person_angle, &S.third_person_height,
                          &S.third_person_distance, &S.volume};
  for (int32_t i = 0; i < 6; i++) slider(L, sliders[i], 10 + i, 0, 18.625f + menu_row_step * (float)i, full_width, 0.5f);
  const float c = 21.003334f;
  go(L, 0, 25.5f + 1.5f);
  font_draw_centered_shadowed(1, 0, 0, 1, c - 12.5f, c + 12.5f, "Some settings will not take effect until next restart");
  go(L, 0, 25.5f + 2.5f);
  glPushMatrix();
  glScalef(0.75f, 0.75f, 0.75f);
  // The limits are divided by the scale so that the smaller text keeps the same column: c - 12.5 =
  // 8.503 becomes 11.338, which scaled by 0.75 is 8.503 again.
  const float l = (c - 12.5f) / 0.75f, r = (c + 12.5f) / 0.75f;
  const char* lines[4] = {"Driver info:", gl_facts.vendor, gl_facts.renderer, gl_facts.version};
  for (const char* text : lines) {
    // A null string is drawn as an empty line, so the lines after it keep their places.
    font_draw_centered_shadowed(1, 1, 1, 1, l, r, text ? text : "");
    // Moves the matrix directly, without go, so L does not know of it; the glPopMatrix after the
    // loop brings both back into agreement.
    glTranslatef(0, -1, 0);
  }
  glPopMatrix();
  ui_end_frame();
}

void availability(Layout& L, float y, bool available) {
  // Fills what the narrow choice leaves of the row. The label starts at 31.67 + 3b and is
  // 10.996668 - 3b - 0.67 wide, so it ends at 41.99667, which is full_width, whatever the border
  // is.
  go(L, 31.67f + 3 * b, y);
  ui_draw_label(available ? "Available" : "Not Available", available ? available_text : unavailable_text,
                available ? available_box : unavailable_box, 10.996668f - 3 * b - 0.67f, 0.5f);
}

void menu_draw_advanced_graphics(void) {
  Layout L;
  begin_titled(L, "Advanced Graphics Setup");
  button(L, &B.back_graphics, 0, 0, 2);
  // Derives the row from the item number, so the two cannot drift apart: item 1 is at 4.875 and
  // each later item one step lower.
  auto y = [](int32_t item) { return 4.875f + menu_row_step * (float)(item - 1); };
  slider(L, &S.ground_detail, 1, 0, y(1), full_width, 0.5f);
  slider(L, &S.ground_texture_levels, 2, 0, y(2), full_width, 0.5f);
  choice(L, &S.ground_texture_dim, 3, 0, y(3), full_width, 0.5f);
  choice(L, &S.ground_mipmaps, 4, 0, y(4), full_width, 0.5f);
  choice(L, &S.texture_compress, 5, 0, y(5), full_width, 0.5f);
  // The share keeps the names of the shortened rows as wide as those of the full rows: 31.67 *
  // 0.66303545 is about 20.998, half of full_width.
  const float narrow = 31.67f, narrow_share = 0.66303545f;
  choice(L, &S.render_texture, 6, 0, y(6), narrow, narrow_share);
  availability(L, y(6), menu_render_method_available() != 0);
  choice(L, &S.use_shader, 7, 0, y(7), narrow, narrow_share);
  availability(L, y(7), gfx_shader_capable != 0);
  slider(L, &S.model_detail, 8, 0, y(8), full_width, 0.5f);
  slider(L, &S.model_texture_detail, 9, 0, y(9), full_width, 0.5f);
  slider(L, &S.roost_density, 10, 0, y(10), full_width, 0.5f);
  choice(L, &S.lens_flare, 11, 0, y(11), full_width, 0.5f);
  choice(L, &S.reflections, 12, 0, y(12), full_width, 0.5f);
  ui_end_frame();
}

// The text cut to its first line and to what fits width (line units):
// the longest prefix whose drawn width fits, found by halving since the
// width only grows with the prefix.
const char* fit_column(char* out, size_t size, const char* text, float width) {
  // size has to be at least 1, as the last byte is kept for the terminator. A null text counts as
  // empty, and the result is out itself, valid as long as the caller's buffer.
  size_t n = strcspn(text ? text : "", "\r\n");
  if (n >= size) n = size - 1;
  memcpy(out, text ? text : "", n);
  out[n] = 0;
  if (font_text_width(out) <= width) return out;
  // The empty prefix is taken to fit without being measured, so a very narrow column yields an
  // empty string. With 10 characters of which 6 fit, mid goes 5, 7, 6 and the search ends with lo
  // at 6.
  size_t lo = 0, hi = n;  // lo fits, hi does not
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    char keep = out[mid];
    out[mid] = 0;
    bool fits = font_text_width(out) <= width;
    // The character is put back before the next round, because a longer prefix may still have to
    // be measured.
    out[mid] = keep;
    if (fits) lo = mid;
    else hi = mid;
  }
  out[lo] = 0;
  return out;
}

void rider_table(Layout& L) {
  go(L, 1.3333335f, 10);
  ui_fill_rect(0, 0, 0, 0.25f, 0.5f, 0, 39.5f, 1);
  struct Column {
    float left, right;
    const char* head;
  };
  const Column cols[5] = {{0.5f, 4, "Slot"}, {4, 8, "Ping"}, {8, 12, "No."}, {12, 20, "Bike"}, {20, 39.5f, "Name"}};
  for (const Column& c : cols) font_draw_centered_shadowed(1, 1, 1, 1, c.left, c.right, c.head);
  int32_t drawn = 0;
  for (int32_t slot = 0; slot < RIDER_SLOTS; slot++) {
    MenuRiderRow row = {};
    if (!client_rider_row(slot, &row)) continue;
    // Moves down only for slots that hold a rider, so empty slots leave no gaps; the slot column
    // still shows the real slot number.
    go(L, L.x, L.y + 1);
    drawn++;
    // Counts drawn rows rather than slots, so the stripes alternate evenly however the riders are
    // spread over the slots.
    if (drawn % 2 == 0) ui_fill_rect(1, 1, 1, 0.25f, 0.5f, 0, 39.5f, 1);
    char text[32];
    snprintf(text, sizeof text, "%d", (int)slot);
    font_draw_centered_shadowed(1, 1, 1, 1, 0.5f, 4, text);
    // Ticks to whole milliseconds, cut rather than rounded: at 128 ticks a second, 10 ticks are
    // 78.125 ms and show as 78.
    snprintf(text, sizeof text, "%d", (int)(row.ping_ticks * TICK_LENGTH * 1000.0));
    font_draw_centered_shadowed(1, 1, 1, 1, 4, 8, text);
    // Each text kept to its column, a little inside its edges.
    char cut[256];
    // The one buffer serves all three columns, which works because each text is drawn before the
    // next is cut into it.
    font_draw_centered_shadowed(1, 1, 1, 1, 8, 12, fit_column(cut, sizeof cut, row.number, 12 - 8 - 0.5f));
    font_draw_centered_shadowed(1, 1, 1, 1, 12, 20, fit_column(cut, sizeof cut, row.bike, 20 - 12 - 0.5f));
    glPushMatrix();
    // The name is left aligned, so the origin itself is moved to the column's edge; the pop undoes
    // this before go moves to the next row.
    glTranslatef(20, 0, 0);
    font_draw_shadowed(1, 1, 1, 1, fit_column(cut, sizeof cut, row.name, 39.5f - 20 - 0.5f));
    glPopMatrix();
  }
}

void draw_multiplayer(void) {
  // Read once, so the button's label and the rider table agree within a frame.
  bool open = client_socket_open();
  Layout L;
  begin_titled(L, "Multiplayer");
  button(L, &B.back_main, 0, 0, 2);
  // Has to be set before the button is drawn, or the label would lag a frame behind the
  // connection.
  B.connect.name = open ? "Disconnect" : "Connect";
  button(L, &B.connect, 1, 0, 3.375f);
  button(L, &B.request_restart, 2, 0, 4.75f);
  text_field(L, &S.server, 3, 5.3333335f, 7.625f, 32, 0.1875f);
  // The connection's state under the address it is about.
  if (const char* status = client_status_text()) {
    const float* c = client_status_colour(client_status);
    go(L, 5.3333335f, 8.75f);
    font_draw_shadowed(c[0], c[1], c[2], 1, status);
  }
  if (open && client.state == CLIENT_RUNNING) rider_table(L);
  ui_end_frame();
}

void menu_draw_console(void) {
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(0, 0, -1);
  ui_fill_rect(0, 0, 0, 0.75f, -view_extent_x, -view_extent_y, view_extent_x, view_extent_y);
  glPopMatrix();
  Layout L;
  begin(L, 53, 0.67f, 1);
  int32_t s = console_scroll;
  for (int32_t i = 0; i < 50; i++) {
    go(L, 0, (float)i);
    // A negative result is not a ring slot but the sign for the marker row, so it has to be tested
    // before it is used as an index.
    int32_t k = menu_console_ring_line(i, s);
    if (k < 0) font_draw_centered_shadowed(0.75f, 0.75f, 0.75f, 1, 0, 70.666664f, "^    ^    ^    ^    ^");
    else font_draw_shadowed(0.75f, 0.75f, 0.75f, 1, message_ring.lines[k]);
  }
  // Takes back the 0.67 the frame was started with, so that the input field begins further left
  // than the message text.
  go(L, -0.67f, 50 + 3 * b);
  UiTextField* field = &console_field;
  ui_draw_text_field(field, focused(0), &L.pen, &L.scale, 70.666664f, 1, 0.009481132f);
  // Copied after the draw, since drawing is what sets the field's rectangle.
  menu_console_rect = field->rect;
  ui_end_frame();
}

void menu_draw_exit(void) {
  menu_draw_backdrop();
  Layout L;
  // The texts below are centred between -12.5 and 12.5, so the frame's start at 16.666666 is their
  // middle and not their left edge.
  begin(L, 25, 16.666666f, 10);
  font_draw_centered_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "Brakkan");
  const char* lines[] = {"Your settings and bike setup are saved when the game ends.",
                         "Thanks for riding."};
  float y = 1.5f;
  for (const char* text : lines) {
    go(L, 0, y);
    font_draw_centered_shadowed(1, 1, 1, 1, -12.5f, 12.5f, text);
    y += 1;
  }
  go(L, 0, y + 0.5f);
  font_draw_centered_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "Press any key to exit or ESC to keep playing");
  ui_end_frame();
}

}  // namespace

// Fully opaque up to 9 seconds, then fading to nothing at 10: a time of 9.25 gives 0.75.
float menu_notice_alpha(double time) {
  double a = 10.0 - time;
  return (float)(a < 0 ? 0 : (a > 1 ? 1 : a));
}

// Only the Hardware/Direct choice depends on gfx_fbo_capable; any other choice is reported as
// available. The text compared has to match the choice's text exactly.
int menu_render_method_available(void) {
  return strcmp(settings_choice_text(&S.render_texture), "Hardware/Direct") != 0 || gfx_fbo_capable;
}

int32_t menu_console_ring_line(int32_t i, int32_t scroll) {
  // While scrolled back, the bottom row gives up its message for the marker that newer lines lie
  // below.
  if (scroll > 0 && i == 49) return -1;
  // Row 49 without scroll is slot next - 1, and each step of scroll goes one slot further back.
  // The remainder is taken twice because C++ keeps the sign: in a ring of 200 with next at 10, row
  // 0 gives -40, then 160.
  const int32_t ring = (int32_t)(sizeof message_ring.lines / sizeof message_ring.lines[0]);
  // Any scroll stays within the ring.
  return ((message_ring.next + i - scroll - 50) % ring + ring) % ring;
}

const char* menu_current_settings_label(void) {
  static const char* const labels[MENU_PRESETS] = {"Current Settings: Compatibility", "Current Settings: High FPS",
                                                   "Current Settings: Normal", "Current Settings: High Detail"};
  // The preset number indexes labels directly, so their order has to follow the presets'
  // numbering. A negative number means that no preset matches.
  int32_t p = menu_current_graphics_preset();
  return p >= 0 ? labels[p] : "Current Settings: Custom";
}

void menu_binding_text(const ControlBinding* binding, char* out, int size) {
  // Tested first so that the prompt replaces the old binding while a key is awaited; after that a
  // key goes before an axis. The precisions keep the text within the row's 1040 bytes: at most
  // 1023 for a key, or 1000 plus a space and the ten characters of the direction.
  if (binding == binding_capture) snprintf(out, (size_t)size, "<<PRESS A KEY>>");
  else if (binding->key_name) snprintf(out, (size_t)size, "%.1023s", binding->key_name);
  else if (binding->axis_name)
    snprintf(out, (size_t)size, "%.1000s %s", binding->axis_name, binding->axis_max >= 0 ? "(Positive)" : "(Negative)");
  else snprintf(out, (size_t)size, "None");
}

void menu_draw_binding_row(ControlBinding* binding, UiRect* rect, int focused_row, const UiPen* pen,
                           const UiScale* scale, float width, float align, float name_share) {
  char text[1040];
  // The rectangle is taken before the matrix moves to the second label and has the full width, so
  // the mouse hits the row on its name as well as on its binding.
  menu_binding_text(binding, text, (int)sizeof text);
  *rect = ui_rect_at(pen, scale, width);
  // Each label gives up one border, leaving a gap of 2b between them. With a width of 40 and a
  // share of 0.25 the name ends at 10 - b, the binding starts at 10 + b, and the row still ends at
  // 40.
  ui_draw_label(binding->label, title_text, title_box, width * name_share - b, align);
  const UiColorPair& pair = focused_row ? ui_colors_focused : ui_colors_button;
  glPushMatrix();
  glTranslatef(width * name_share + b, 0, 0);
  ui_draw_label(text, pair.text, pair.box, width * (1 - name_share) - b, align);
  glPopMatrix();
}

void menu_draw_backdrop(void) {
  glPushMatrix();
  glLoadIdentity();
  // Sets its own blending and texture state, so the half-transparent fill does not depend on what
  // was drawn before.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_TEXTURE_2D);
  glTranslatef(0, 0, -1);
  const float X = view_extent_x, Y = view_extent_y;
  ui_fill_rect(0.2f, 0.2f, 0.2f, 0.5f, -X, -Y, X, Y);
  glLoadIdentity();
  // Moves the origin to the lower right corner of the view, from which the text runs leftwards.
  // The scale makes one unit a 32nd of the view's height, so the text keeps its proportion to the
  // window.
  glTranslatef(X, -Y, -1);
  float s = 2 * Y / 32;
  glScalef(s, s, s);
  font_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, "2013-09-06-1203 snapshot");
  glPopMatrix();
}

void menu_draw_page(void) {
  void (*draw)(void) = nullptr;
  // An unknown page returns before any GL state is touched.
  switch (menu_page) {
    case MENU_MAIN: draw = menu_draw_main; break;
    case MENU_NEW_RACE: draw = menu_draw_new_race; break;
    case MENU_PICKER: draw = menu_draw_picker; break;
    case MENU_PLAYBACK: draw = menu_draw_playback; break;
    case MENU_SERIES_LIST: draw = menu_draw_series_list; break;
    case MENU_STANDINGS: draw = menu_draw_standings; break;
    case MENU_TIME_TRIAL: draw = menu_draw_time_trial; break;
    case MENU_BIKE_SETUP: draw = draw_bike_setup; break;
    case MENU_SUSPENSION: draw = draw_suspension; break;
    case MENU_STABILITY: draw = draw_stability; break;
    case MENU_CONTROLS: draw = menu_draw_controls; break;
    case MENU_GRAPHICS: draw = menu_draw_graphics; break;
    case MENU_ADVANCED_GRAPHICS: draw = menu_draw_advanced_graphics; break;
    case MENU_MULTIPLAYER: draw = draw_multiplayer; break;
    case MENU_CONSOLE: draw = menu_draw_console; break;
    case MENU_EXIT: draw = menu_draw_exit; break;
    default: return;
  }
  // The world pass leaves depth testing, lighting and fog on; the menus lie on top.
  glMatrixMode(GL_MODELVIEW);
  // None of this is switched back on afterwards, so the next world pass has to set the states it
  // needs. The matrix mode is set before draw because the pages load and push matrices without
  // choosing a mode.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  draw();
  glDisable(GL_TEXTURE_2D);
}
