// Menu input: every pressed key of an open page goes to that page's handler,
// which moves the focus, edits the focused widget and carries out the
// page's actions (races, demos, presets, video modes, bike setup).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "platform/tova.h"
#include "shell/cfg.h"
#include "shell/client_local.h"
#include "shell/console.h"
#include "shell/main_local.h"
#include "shell/menu_local.h"
#include "shell/series.h"
#include "shell/session_local.h"
#include "sim/bike.h"

namespace {

// Turns key codes and pointer moves into focus changes, widget edits and session or network calls.
// menu_pointer_step takes the focused item from the page's hit list or sends the drag code, and
// menu_handle_key clamps that item, picks the handler by menu_page and then applies the changed
// settings. The page handlers here move the focus first and give the same code to the item now
// focused, so their item numbers have to follow the page's hit list. They share menu_page,
// menu_hovered_item and the list records; a list has to be filled again whenever its page number
// changes.
MenuButtons& B = menu_buttons;
GameSettings& S = settings;
BikeSetup& K = bike_setup;

enum { CODE_SPACE = 32, CODE_STAR = 42 };

// A key symbol of 0 counts as unassigned and matches nothing, so a code of 0 cannot trigger an
// action whose key is not set.
bool is_code(int32_t code, int32_t key) { return key != 0 && code == key; }
bool is_up(int32_t code) { return is_code(code, main_loop.key_up); }
bool is_down(int32_t code) { return is_code(code, main_loop.key_down); }
bool is_accept(int32_t code) {
  return code == CODE_SPACE || is_code(code, ui_key_enter) || is_code(code, ui_key_keypad_enter);
}
bool is_click(int32_t code) { return is_code(code, ui_key_mouse_left); }

int32_t clamp_item(int32_t f, int32_t last) { return f < 0 ? 0 : (f > last ? last : f); }

// "up" and "down" move the focus within items 0 .. last; gives the item now focused.
int32_t move_focus(int32_t code, int32_t last) {
  // At either end the focus stays where it is: "up" on item 0 gives -1, clamped back to 0.
  // Handlers index arrays with the result, so last has to be the page's item count minus one.
  int32_t f = menu_hovered_item;
  if (is_up(code)) f--;
  if (is_down(code)) f++;
  menu_hovered_item = clamp_item(f, last);
  return menu_hovered_item;
}

// A choice that opens the picker on accept or a click, else edits in place.
// 1 when the picker opened.
int picker_choice(UiChoice* choice, int32_t code, const char* title, void (*callback)(int32_t)) {
  // Accept and click never reach the in-place edit. The index changes later, through the callback,
  // so after a return of 1 the caller still sees the old choice.
  if (is_accept(code) || is_click(code)) {
    menu_open_picker(choice, title, callback);
    return 1;
  }
  ui_choice_input(choice, code);
  return 0;
}

// The race menu's track is the one the race set-up loads.
void sync_track_choice(void) {
  // Has to run before session_setup_race. Without a folder list, or with an index outside it, the
  // session gets a null track.
  int32_t t = S.track.index;
  session_track_choice = S.track_folders && t >= 0 && t < S.track.count ? S.track_folders[t] : nullptr;
}

void disconnect_with_notice(void) {
  client_disconnect(1);
}

void close_menu(void) {
  menu_page = MENU_CLOSED;
  menu_hovered_item = 0;
}

// Minutes become seconds, and dividing by the length of a tick gives ticks, with the fraction cut
// off. A slider at 0 gives 0 ticks.
int32_t race_length_ticks(void) { return (int32_t)(S.minutes.value * 60.0 / TICK_LENGTH); }

// Entry i moves to (i + n) mod 160; the gates take entries 0 .. 39.
void rotate_start_order(int32_t n) {
  // The remainder keeps the sign of n, so it is lifted into 0 .. 159: -1 becomes 159, and entry 5
  // moves to (5 + 159) mod 160 = 4.
  n %= RIDER_SLOTS;
  if (n < 0) n += RIDER_SLOTS;  // a negative turn goes the other way round
  // The turn reads from a copy, since writing in place would overwrite entries that have not been
  // moved yet.
  int32_t old[RIDER_SLOTS];
  memcpy(old, start_order, sizeof old);
  for (int32_t i = 0; i < RIDER_SLOTS; i++) start_order[(i + n) % RIDER_SLOTS] = old[i];
  for (int32_t g = 0; g < GATE_COUNT; g++) {
    // The gate widgets take over the turned order, because start_race builds the next line-up from
    // them. A value outside a gate's options becomes option 0.
    int32_t v = start_order[g];
    S.gates[g].index = v >= 0 && v < S.gates[g].count ? v : 0;
  }
}

// Starts a race from the New Race widgets: the line-up is read from the gates, the network
// connection is dropped, the track is set, and only then is the session set up.
void start_race(void) {
  close_menu();
  // Slots past the gates are cleared, so nothing from an earlier order is passed to the set-up.
  for (int32_t i = 0; i < RIDER_SLOTS; i++) start_order[i] = i < GATE_COUNT ? S.gates[i].index : 0;
  disconnect_with_notice();
  sync_track_choice();
  session_setup_race(start_order, 0, S.record_demo.index, race_length_ticks(), (int32_t)S.laps.value,
                     S.robot_skill.index);
  // Turned only after the set-up call, so this race is set up with the gates as shown and the
  // turned order is what the menu offers for the next one.
  rotate_start_order(rotate_lineup);
}

// Uses the same set-up call as a race, but with no line-up, no recording, a length of 0 ticks and
// 1000 laps in place of the sliders' values.
void start_time_trial(void) {
  close_menu();
  disconnect_with_notice();
  sync_track_choice();
  session_setup_race(nullptr, 0, 0, 0, 1000, S.robot_skill.index);
}

// ---------------------------------------------------------------------------
// List pages

const UiChoice* picker_source;
const char* picker_option(int32_t i) { return picker_source->options ? picker_source->options[i] : nullptr; }

// menu_list_fill hands its name function an index and nothing else, so the choice is parked in
// picker_source before the call. With no choice the count is 0 and picker_option is never called.
void picker_fill(void) {
  picker_source = menu_picker.choice;
  int32_t count = menu_picker.choice ? menu_picker.choice->count : 0;
  menu_list_fill(&menu_picker.list, count, picker_option);
}

// Has no range check of its own: menu_list_fill asks only for indices from 0 up to, but not
// including, the count it was given.
const char* demo_name(int32_t i) { return main_demo_list[i].display; }
void demo_fill(void) { menu_list_fill(&menu_demo_list, main_demo_count, demo_name); }

int32_t series_count(void) { return series_list_count > 0 ? series_list_count : 0; }
const char* series_name(int32_t i) { return series_list_name(i); }
void series_fill(void) { menu_list_fill(&menu_series_list, series_count(), series_name); }

// Picker and playback focus: on a partly filled page the empty rows are
// passed over in the direction of movement. Rows are items first .. first + 19.
int32_t list_focus(int32_t code, const MenuList* list, int32_t first, int32_t last) {
  int32_t d = is_up(code) ? -1 : (is_down(code) ? 1 : 0);
  int32_t f = menu_hovered_item + d;
  int32_t filled = menu_list_filled_rows(list);
  // Take the picker (first 2) with 5 named rows, items 2 .. 6. "Down" from 6 gives 7 and runs on
  // to 22, the next-page button; "up" from 22 gives 21 and runs back to 6. A full page needs no
  // skipping.
  if (d && filled < MENU_LIST_ROWS)
    while (f >= first + filled && f < first + MENU_LIST_ROWS) f += d;
  menu_hovered_item = clamp_item(f, last);
  return menu_hovered_item;
}

// Steps the page and keeps it within the list, then refills the rows even if the page stayed the
// same. The focus is left on the page button, so repeated presses keep turning.
void list_turn(MenuList* list, int32_t step, int32_t count, void (*fill)(void)) {
  int32_t p = list->page + step;
  int32_t last = menu_list_last_page(count);
  list->page = p < 0 ? 0 : (p > last ? last : p);
  fill();
}

// Item 0 cancels, 1 and 22 turn pages, and 2 .. 21 are the rows. Cancelling goes back without
// calling the callback, so the choice keeps its index.
void menu_key_picker(int32_t code) {
  ListPicker& P = menu_picker;
  int32_t count = P.choice ? P.choice->count : 0;
  int32_t item = list_focus(code, &P.list, 2, 22);
  if (item == 0) {
    if (ui_button_input(&P.cancel, code)) menu_open_page(P.return_page);
  } else if (item == 1 || item == 22) {
    UiButton* b = item == 1 ? &P.list.prev : &P.list.next;
    if (ui_button_input(b, code)) list_turn(&P.list, item == 1 ? -1 : 1, count, picker_fill);
  } else {
    int32_t r = item - 2;
    // A row beyond the list's end picks nothing.
    if (!P.list.rows[r].name || !ui_button_input(&P.list.rows[r], code)) return;
    // Page 1, row 4 is entry 1 * 20 + 4 = 24.
    int32_t index = P.list.page * MENU_LIST_ROWS + r;
    // The calling page is open again before the callback runs, so a callback that opens another
    // page is not overridden. The focus there starts at item 0.
    menu_open_page(P.return_page);
    if (P.callback && index < count) P.callback(index);
  }
}

// Plays entry index of the demo list; an index outside the list does nothing. In playback mode 1 a
// line-up with one filled gate goes along and recording is possible; otherwise the line-up stays
// all zero and nothing is recorded.
void play_demo(int32_t index) {
  if (index < 0 || index >= main_demo_count) return;
  int32_t lineup[RIDER_SLOTS] = {};
  int record = 0;
  const char* file = main_demo_list[index].folder;
  // Two extra bytes: one for the leading '@' and one for the terminating zero.
  size_t n = strlen(file) + 2;
  char* name = (char*)mem_xmalloc(n);
  snprintf(name, n, "@%s", file);
  if (S.playback_mode.index == 1) {
    // The first gate whose choice is 1 gets the entry; if no gate has it, gate 0 is used.
    int32_t g = 0;
    for (int32_t i = 0; i < GATE_COUNT; i++)
      if (S.gates[i].index == 1) {
        g = i;
        break;
      }
    lineup[g] = 1;
    record = S.record_demo.index;
    if (strcmp(name, "@demos/default.qzdemo") == 0) {
      con_print("Can't record and play from same file - recording disabled");
      record = 0;
    }
  }
  // demo_argument borrows this buffer during the set-up call. It is set to null again before the
  // buffer is freed, so it never points at released memory.
  demo_argument = name;
  close_menu();
  disconnect_with_notice();
  sync_track_choice();
  session_setup_race(lineup, 1, record, 0, 10, S.robot_skill.index);
  demo_argument = nullptr;
  free(name);
}

// Items 0 and 1 are the back button and the playback mode, 2 and 23 turn pages, and rows start at
// item 3, so item 7 is row 4 of the page.
void menu_key_playback(int32_t code) {
  int32_t item = list_focus(code, &menu_demo_list, 3, 23);
  if (item == 0) {
    if (ui_button_input(&B.back_main, code)) menu_open_page(MENU_MAIN);
  } else if (item == 1) {
    ui_choice_input(&S.playback_mode, code);
  } else if (item == 2 || item == 23) {
    UiButton* b = item == 2 ? &menu_demo_list.prev : &menu_demo_list.next;
    if (ui_button_input(b, code)) list_turn(&menu_demo_list, item == 2 ? -1 : 1, main_demo_count, demo_fill);
  } else {
    int32_t r = item - 3;
    if (menu_demo_list.rows[r].name && ui_button_input(&menu_demo_list.rows[r], code))
      play_demo(menu_demo_list.page * MENU_LIST_ROWS + r);
  }
}

// The series page's last list page: (count - 1) / 20, truncated toward zero.
int32_t series_last_page(int32_t count) { return (count - 1) / MENU_LIST_ROWS; }

// Tells whether the focus has to pass over item f: the previous button on the first page, the next
// button on the last page, and rows without a name. Item 0 is always usable, which gives the
// search a place to end.
bool series_item_unusable(int32_t f, int32_t count) {
  int32_t p = menu_series_list.page;
  if (f == 1) return p == 0;
  if (f == 22) return p == series_last_page(count);
  if (f >= 2 && f <= 21) return menu_series_list.rows[f - 2].name == nullptr;
  return false;
}

void menu_key_series_list(int32_t code) {
  int32_t count = series_count();
  int32_t d = is_up(code) ? -1 : (is_down(code) ? 1 : 0);
  int32_t f = menu_hovered_item + d;
  // Without a movement key the search still runs, downward, because turning to the last page can
  // leave the focus on a button that has just become unusable.
  int32_t dir = d ? d : 1;
  // Bounded: two sweeps cover every item.
  for (int32_t guard = 0; guard < 64 && f >= 0 && f <= 22 && series_item_unusable(f, count); guard++) {
    // The search turns round at the bottom. With 5 entries on a single page, "down" from item 6
    // runs through 7 .. 22, finds the next button unusable too and comes back to 6.
    if (f == 22) dir = -1;
    f += dir;
  }
  int32_t item = menu_hovered_item = clamp_item(f, 22);
  if (item == 0) {
    if (ui_button_input(&B.back_main, code)) menu_open_page(MENU_MAIN);
  } else if (item == 1 || item == 22) {
    UiButton* b = item == 1 ? &menu_series_list.prev : &menu_series_list.next;
    if (!ui_button_input(b, code)) return;
    int32_t p = menu_series_list.page + (item == 1 ? -1 : 1);
    int32_t last = series_last_page(count);
    menu_series_list.page = p < 0 ? 0 : (p > last ? last : p);
    series_fill();
  } else {
    int32_t r = item - 2;
    if (!menu_series_list.rows[r].name || !ui_button_input(&menu_series_list.rows[r], code)) return;
    // The standings page works on this absolute index: page 1, row 2 selects series 22.
    menu_selected_series = menu_series_list.page * MENU_LIST_ROWS + r;
    menu_open_page(MENU_STANDINGS);
  }
}

// Item 0 returns to the series list and refills its rows; items 1 .. 3 are handed on as action
// numbers, so the order of the standings buttons must match what series_menu_action expects.
void menu_key_standings(int32_t code) {
  int32_t item = move_focus(code, 3);
  if (!ui_button_input(&B.standings[item], code)) return;
  if (item == 0) {
    menu_open_page(MENU_SERIES_LIST);
    series_fill();
  } else {
    series_menu_action(item);
  }
}

// ---------------------------------------------------------------------------
// Pages

void menu_key_main(int32_t code) {
  // Indexed by item, so the order has to be that of the main buttons and their hit list.
  static const int32_t targets[9] = {MENU_NEW_RACE,   MENU_PLAYBACK, MENU_SERIES_LIST, MENU_TIME_TRIAL, MENU_MULTIPLAYER,
                                     MENU_BIKE_SETUP, MENU_GRAPHICS, MENU_CONTROLS,    MENU_EXIT};
  int32_t item = move_focus(code, 8);
  if (!ui_button_input(&B.main[item], code)) return;
  menu_open_page(targets[item]);
  // The demo and series rows are filled on entry, since opening a page does not fill its list.
  if (targets[item] == MENU_PLAYBACK) demo_fill();
  if (targets[item] == MENU_SERIES_LIST) series_fill();
  // menu_handle_key drops every code while this flag is set, so the quit page cannot take a code
  // as confirmation until it is cleared.
  if (targets[item] == MENU_EXIT) menu_page_changed = 1;
}

void menu_key_new_race(int32_t code) {
  int32_t item = move_focus(code, 46);
  switch (item) {
    case 0:
      if (ui_button_input(&B.back_main, code)) menu_open_page(MENU_MAIN);
      break;
    case 1:
      if (ui_button_input(&B.start, code)) start_race();
      break;
    case 2: picker_choice(&S.track, code, "Choose Track", menu_list_pick_store); break;
    case 3: ui_choice_input(&S.record_demo, code); break;
    case 4: ui_choice_input(&S.robot_skill, code); break;
    case 5: ui_slider_input(&S.minutes, code); break;
    case 6: ui_slider_input(&S.laps, code); break;
    // Items 7 .. 46 are gates 0 .. 39. The clamp in move_focus is what keeps this index in range.
    default: ui_choice_input(&S.gates[item - 7], code); break;
  }
}

void menu_key_time_trial(int32_t code) {
  int32_t item = move_focus(code, 4);
  switch (item) {
    case 0:
      if (ui_button_input(&B.back_main, code)) menu_open_page(MENU_MAIN);
      break;
    case 1:
      if (ui_button_input(&B.start, code)) start_time_trial();
      break;
    case 2: picker_choice(&S.track, code, "Choose Track", menu_list_pick_store); break;
    case 3: ui_slider_input(&S.ghost_fade_distance, code); break;
    default: ui_choice_input(&S.time_trial_abort, code); break;
  }
}

// Call it after K.bike.index has its new value. The graphics choice starts again at entry 0,
// because an index into the previous bike's list means nothing in the new one.
void rebuild_bike_skins(void) {
  SkinList* list = &skin_lists[SKIN_BIKE];
  skin_list_by_prefix(list, setup_bike_skin_prefix());
  // The choice borrows the list's array, so pointer and count are both taken again after the list
  // has been refilled.
  K.bike_texture.options = (const char**)list->names.data;
  K.bike_texture.count = list->names.count;
  K.bike_texture.index = 0;
  rider_info_changed = 1;
}

// Edits the bike setup and passes riding settings on to the player's bike at once. Without a bike
// the widgets still change and only the calls on it are left out.
void key_bike_setup(int32_t code) {
  int32_t item = move_focus(code, 24);
  BikeRecord* own = setup_own_bike();
  switch (item) {
    case 0:
      if (ui_button_input(&B.back_main, code)) menu_open_page(MENU_MAIN);
      return;
    case 1:
      if (ui_button_input(&B.suspension, code)) menu_open_page(MENU_SUSPENSION);
      return;
    case 2:
      if (ui_button_input(&B.stability, code)) menu_open_page(MENU_STABILITY);
      return;
    case 3: {
      // This covers a change made in place. When the picker opens instead, menu_refresh_skins does
      // the same work once a row is picked.
      int32_t old = K.bike.index;
      if (!picker_choice(&K.bike, code, "Choose Bike", menu_refresh_skins) && K.bike.index != old)
        rebuild_bike_skins();
      return;
    }
    case 4:
    case 5:
      ui_text_input(item == 4 ? &K.name : &K.number, code);
      rider_info_changed = 1;
      return;
    case 6: picker_choice(&K.rider_texture, code, "Choose Riding Gear", menu_list_pick_store); break;
    case 7: picker_choice(&K.head_texture, code, "Choose Helmet", menu_list_pick_store); break;
    case 8: picker_choice(&K.bike_texture, code, "Choose Bike Graphics", menu_list_pick_store); break;
    case 9: picker_choice(&K.wheel_texture, code, "Choose Wheel Graphics", menu_list_pick_store); break;
    case 10: {
      if (code == CODE_STAR) {
        menu_open_page(MENU_STABILITY);
        return;
      }
      // Only whole levels count: moving from 3.2 to 3.9 stays at level 3 and leaves the stability
      // values alone, while reaching 4.0 derives them anew. That happens before the setup is
      // applied to the bike.
      int32_t old = (int32_t)K.stability.value;
      ui_slider_input(&K.stability, code);
      if ((int32_t)K.stability.value != old) setup_stability_from_level((int32_t)K.stability.value);
      if (own) setup_apply_to_bike(own);
      return;
    }
    case 11:
    case 12:
    case 13:
    case 14: {
      UiSlider* sliders[4] = {&K.auto_clutch_rpms, &K.brake_torque, &K.rear_brake_torque, &K.max_dab_speed};
      ui_slider_input(sliders[item - 11], code);
      if (own) setup_apply_to_bike(own);
      return;
    }
    default: break;
  }
  if (item >= 6 && item <= 9) {
    rider_info_changed = 1;
    return;
  }
  // Maps the choice's position to the mode number the bike takes: entries 0, 1 and 2 become modes
  // 0, 3 and 2.
  static const int32_t wheelie_modes[3] = {0, 3, 2};
  // In item order from item 15 on. Items 21, 23 and 24 have no call on the bike in the switch
  // below; for them only the choice is edited.
  UiChoice* choices[10] = {&K.arcade,   &K.front_brake, &K.rear_brake,  &K.stop_wheelies,    &K.auto_shift,
                           &K.auto_dab, &K.sticky_dab,  &K.auto_align, &K.reverse_steering, &K.lean_indicator};
  UiChoice* c = choices[item - 15];
  ui_choice_input(c, code);
  if (!own) return;
  switch (item) {
    // With setup_no_arcade set the bike gets 0 whatever the choice shows; the choice itself keeps
    // its value.
    case 15: bike_set_arcade(own, setup_no_arcade ? 0 : c->index); break;
    case 16: bike_set_front_brake_assist(own, c->index); break;
    case 17: bike_set_rear_brake_assist(own, c->index); break;
    case 18: bike_set_stop_wheelies(own, wheelie_modes[c->index >= 0 && c->index < 3 ? c->index : 0]); break;
    case 19: bike_set_auto_shift(own, c->index); break;
    case 20: bike_set_auto_dab(own, c->index); break;
    case 22: bike_set_auto_align(own, c->index); break;
    default: break;
  }
}

// In the order of hits_suspension without its back button, so item i edits entry i - 1.
UiSlider* const suspension_sliders[16] = {
    &K.fork_compression, &K.fork_rebound,   &K.fork_spring_rate, &K.fork_preload,    &K.fork_oil_level,
    &K.shock_compression, &K.shock_rebound, &K.shock_spring_rate, &K.shock_preload,  &K.front_sprocket,
    &K.rear_sprocket,    &K.rider_yspring,  &K.rider_ydamping,   &K.rider_zspring,   &K.rider_zdamping,
    &K.rider_mass_distribution};

void key_suspension(int32_t code) {
  int32_t item = move_focus(code, 16);
  if (item == 0) {
    if (ui_button_input(&B.back_bike_setup, code)) menu_open_page(MENU_BIKE_SETUP);
    return;
  }
  ui_slider_input(suspension_sliders[item - 1], code);
  if (BikeRecord* own = setup_own_bike()) setup_apply_to_bike(own);
}

// Ties a slider to the bike setter it feeds; scale converts the slider's unit into the setter's.
struct StabilityRow {
  UiSlider* slider;
  void (*set)(BikeRecord*, float);
  float scale;
};

// Degrees to radians, pi / 180: a slider at 30 reaches the bike as about 0.524.
const float deg = 0.017453292519943295f;
const StabilityRow stability_rows[15] = {
    {&K.leveling, bike_set_leveling, 1},
    {&K.roll_damping, bike_set_roll_damping, 1},
    {&K.roll_limit_angle, bike_set_roll_limit_angle, deg},
    {&K.roll_limit_factor, bike_set_roll_limit_factor, 1},
    {&K.steering_damping, bike_set_steering_damping, 1},
    {&K.steering_strength, bike_set_steering_strength, 1},
    {&K.max_steering_force, bike_set_max_steering_force, 1},
    {&K.direct_steering, bike_set_direct_steering, 1},
    {&K.slow_damping_speed, bike_set_slow_damping_speed, 1},
    {&K.slow_damping_factor, bike_set_slow_damping_factor, 1},
    {&K.land_damping_falloff, bike_set_land_damping_falloff, 1},
    {&K.land_damping_factor, bike_set_land_damping_factor, 1},
    {&K.full_lock_speed, bike_set_full_lock_speed, 1},
    {&K.restricted_lock_speed, bike_set_restricted_lock_speed, 1},
    {&K.restricted_lock, bike_set_restricted_lock, deg},
};

// Unlike the suspension page, which applies the whole setup, this sends only the edited value. The
// rows have to follow the order of hits_stability.
void key_stability(int32_t code) {
  int32_t item = move_focus(code, 15);
  if (item == 0) {
    if (ui_button_input(&B.back_bike_setup, code)) menu_open_page(MENU_BIKE_SETUP);
    return;
  }
  const StabilityRow& row = stability_rows[item - 1];
  ui_slider_input(row.slider, code);
  if (BikeRecord* own = setup_own_bike()) row.set(own, (float)row.slider->value * row.scale);
}

// Binding i is item i + 1. Enter starts the capture for the focused row, but a click has to land
// inside the row's rectangle, as the focus can rest on a row the pointer has left.
void key_controls(int32_t code) {
  int32_t item = move_focus(code, BINDING_COUNT);
  if (item == 0) {
    if (ui_button_input(&B.back_main, code)) menu_open_page(MENU_MAIN);
    return;
  }
  // Space is a key to bind, not a start of the capture.
  bool start = is_code(code, ui_key_enter) || is_code(code, ui_key_keypad_enter) ||
               (is_click(code) && ui_mouse_in_rect(&menu_binding_rects[item - 1]));
  if (start) menu_watch_pots(&control_bindings[item - 1]);
}

// Switches the open window to the selected mode. Windowed uses the configured size; every other
// entry is an index into video_modes and goes full screen.
void switch_video_mode(void) {
  int32_t i = S.video_mode.index;
  if (i == VIDEO_MODE_WINDOWED) {
    if (main_window) tova_set_video_mode(main_window, cfg_xres, cfg_yres, 0);
  } else {
    // A mode the list no longer holds falls back to the desktop's own.
    int32_t w = 0, h = 0;
    if (video_modes && i >= 0 && i < S.video_mode.count) {
      w = video_modes[i].width;
      h = video_modes[i].height;
    }
    if (main_window) tova_set_video_mode(main_window, w, h, TOVA_FULLSCREEN);
  }
  opened_video_mode = i;
}

void menu_key_graphics(int32_t code) {
  int32_t item = move_focus(code, 15);
  switch (item) {
    case 0:
      if (ui_button_input(&B.back_main, code)) menu_open_page(MENU_MAIN);
      break;
    case 1:
      if (ui_button_input(&B.advanced_graphics, code)) menu_open_page(MENU_ADVANCED_GRAPHICS);
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      if (ui_button_input(&B.preset[item - 2], code)) menu_apply_graphics_preset(item - 2);
      break;
    case 6: ui_choice_input(&S.video_mode, code); break;
    case 7:
      if (ui_button_input(&B.switch_mode, code)) switch_video_mode();
      break;
    case 8: ui_choice_input(&S.hide_rider, code); break;
    case 9: ui_choice_input(&S.rigid_camera, code); break;
    default: {
      // Items 10 .. 15, in hit list order; items 2 .. 5 above are presets 0 .. 3 in the same way.
      UiSlider* sliders[6] = {&S.fov, &S.first_person_height, &S.first_person_angle, &S.third_person_height,
                              &S.third_person_distance, &S.volume};
      ui_slider_input(sliders[item - 10], code);
      break;
    }
  }
}

void menu_key_advanced_graphics(int32_t code) {
  int32_t item = move_focus(code, 12);
  switch (item) {
    case 0:
      if (ui_button_input(&B.back_graphics, code)) menu_open_page(MENU_GRAPHICS);
      break;
    case 1: ui_slider_input(&S.ground_detail, code); break;
    case 2: ui_slider_input(&S.ground_texture_levels, code); break;
    case 3: ui_choice_input(&S.ground_texture_dim, code); break;
    case 4: ui_choice_input(&S.ground_mipmaps, code); break;
    case 5: ui_choice_input(&S.texture_compress, code); break;
    case 6: ui_choice_input(&S.render_texture, code); break;
    case 7: ui_choice_input(&S.use_shader, code); break;
    case 8: ui_slider_input(&S.model_detail, code); break;
    case 9: ui_slider_input(&S.model_texture_detail, code); break;
    case 10: ui_slider_input(&S.roost_density, code); break;
    case 11: ui_choice_input(&S.lens_flare, code); break;
    default: ui_choice_input(&S.reflections, code); break;
  }
}

bool socket_open(void) { return client_socket_open(); }
int32_t connection_state(void) { return client.state; }

// One button does both jobs. With an open socket it leaves: a client in a nonzero state is only
// marked as leaving, while one in state 0 is disconnected here and its status cleared. With no
// socket it hands the typed address to the client.
void connect_or_leave(void) {
  if (socket_open()) {
    if (connection_state() != 0) {
      client.state = CLIENT_LEAVING;
    } else {
      con_print("Disconnected\n");
      client_disconnect(0);
      client_status_clear();
    }
    return;
  }
  const char* text = S.server.text;
  // Connecting again to the newest address adds no second entry. Only the newest is compared, so
  // an older address moves to the front as a new entry.
  if (text[0] && strcmp(text, server_history[0]) != 0) {
    // Every entry moves one place down and the oldest drops out: A, B, C becomes D, A, B, C after
    // D is entered. Source and destination overlap, hence memmove.
    memmove(server_history[1], server_history[0], sizeof server_history[0] * (SERVER_HISTORY - 1));
    snprintf(server_history[0], sizeof server_history[0], "%s", text);
    server_history_cursor = -1;
  }
  // At most 127 characters plus the terminating zero fit the buffer. The client is given this
  // copy, so later edits of the text field do not change the address it reads.
  snprintf(menu_connect_address, sizeof menu_connect_address, "%.127s", text);
  // The network client opens the connection at its next step.
  connect_address = menu_connect_address;
  close_menu();
}

// The request goes out only while the client is running. A failure that supplies no error text
// prints nothing, and the menu closes in every case.
void request_restart(void) {
  if (socket_open() && connection_state() == CLIENT_RUNNING) {
    const char* error = nullptr;
    if (client_request_restart(&error)) {
      con_print("Requesting restart\n");
    } else if (error) {
      con_printf("sendto error (%.100s)", error);
    }
  }
  close_menu();
}

// Page up walks to older addresses and page down back to newer ones; any other code returns before
// the text is touched.
void server_history_key(int32_t code) {
  UiTextField* f = &S.server;
  int32_t& c = server_history_cursor;
  if (is_code(code, main_loop.key_page_up)) {
    c = c + 1 > SERVER_HISTORY - 1 ? SERVER_HISTORY - 1 : c + 1;
    // If the field already shows the newest address, the first press goes straight to entry 1, as
    // entry 0 would change nothing visible.
    if (c == 0 && server_history[0][0] && strcmp(server_history[0], f->text) == 0) c = 1;
    // An empty slot ends the history: the cursor steps back and the text stays. With no history at
    // all it goes from -1 to 0 and back to -1.
    if (!server_history[c][0]) c--;
    else ui_text_set(f, server_history[c]);
  } else if (is_code(code, main_loop.key_page_down)) {
    // Leaving the newest entry only resets the cursor; its text stays in the field.
    if (c == 0) {
      c = -1;
    } else if (c > 0) {
      c--;
      ui_text_set(f, server_history[c]);
    }
  } else {
    return;
  }
  // The text put in may be shorter than the one before, so the edit cursor is pulled back to its
  // end.
  int32_t n = (int32_t)strnlen(f->text, (size_t)f->max_length);
  if (f->cursor > n) f->cursor = n;
  if (f->cursor < 0) f->cursor = 0;
}

void menu_key_multiplayer(int32_t code) {
  int32_t item = move_focus(code, 3);
  switch (item) {
    case 0:
      if (ui_button_input(&B.back_main, code)) menu_open_page(MENU_MAIN);
      break;
    case 1:
      if (ui_button_input(&B.connect, code)) connect_or_leave();
      break;
    case 2:
      if (ui_button_input(&B.request_restart, code)) request_restart();
      break;
    default:
      server_history_key(code);
      ui_text_input(&S.server, code);
      break;
  }
}

// Two positions are kept because a drag updates the first and not the second. On the first frame
// after the release the pointer still differs from hover_x and hover_y, so the focus catches up
// without another move.
int32_t last_x = -1, last_y = -1;    // the pointer at the previous frame
int32_t hover_x = -1, hover_y = -1;  // the pointer when the focus last followed it

}  // namespace

// Does not fill list rows; callers that open a list page do that themselves.
void menu_open_page(int32_t page) {
  menu_page = page;
  menu_hovered_item = 0;
}

void menu_open_picker(UiChoice* choice, const char* title, void (*callback)(int32_t)) {
  ListPicker& P = menu_picker;
  // Has to be read before menu_open_page below replaces menu_page, or cancelling would lead back
  // to the picker itself.
  P.return_page = menu_page;
  P.choice = choice;
  P.title = title;
  P.callback = callback;
  menu_open_page(MENU_PICKER);
  P.list.page = 0;
  picker_fill();
}

// Runs after the picker has closed; menu_picker.choice still names the edited choice then, since
// closing does not clear it.
void menu_list_pick_store(int32_t index) {
  UiChoice* c = menu_picker.choice;
  if (c && index >= 0 && index < c->count) c->index = index;
}

void menu_refresh_skins(int32_t index) {
  // Picking the bike already in use changes nothing, so its graphics choice is kept.
  if (index == K.bike.index || index < 0 || index >= K.bike.count) return;
  K.bike.index = index;
  rebuild_bike_skins();
}

// Entry point for one key code. While menu_page_changed is set the code is dropped entirely,
// before any clamping or settings update.
void menu_handle_key(int32_t code) {
  if (menu_page_changed) return;
  // A focus left outside the page's items (hovered on another page) is
  // brought back inside before any item acts on it.
  int32_t n = menu_page_item_count(menu_page);
  if (n > 0) menu_hovered_item = clamp_item(menu_hovered_item, n - 1);
  switch (menu_page) {
    case MENU_MAIN: menu_key_main(code); break;
    case MENU_NEW_RACE: menu_key_new_race(code); break;
    case MENU_PICKER: menu_key_picker(code); break;
    case MENU_PLAYBACK: menu_key_playback(code); break;
    case MENU_SERIES_LIST: menu_key_series_list(code); break;
    case MENU_STANDINGS: menu_key_standings(code); break;
    case MENU_TIME_TRIAL: menu_key_time_trial(code); break;
    case MENU_BIKE_SETUP: key_bike_setup(code); break;
    case MENU_SUSPENSION: key_suspension(code); break;
    case MENU_STABILITY: key_stability(code); break;
    case MENU_CONTROLS: key_controls(code); break;
    case MENU_GRAPHICS: menu_key_graphics(code); break;
    case MENU_ADVANCED_GRAPHICS: menu_key_advanced_graphics(code); break;
    case MENU_MULTIPLAYER: menu_key_multiplayer(code); break;
    case MENU_CONSOLE: console_line_key(code); break;
    case MENU_EXIT:
      // Only a key confirms: the button that clicked "Quit" may still be
      // held and dragged when the page opens.
      if (code != MENU_DRAG_CODE) main_quit = 1;
      break;
    default: break;
  }
  // Runs after the handler whatever it did, so widgets changed by a preset are covered in the same
  // way as a single edit.
  settings_apply_changed();
}

void menu_pointer_step(int32_t x, int32_t y, int drag) {
  bool moved = x != last_x || y != last_y;
  last_x = x;
  last_y = y;
  if (menu_page < 0) return;
  if (drag) {
    // The drag code is sent only when the pointer has moved; holding the button still sends
    // nothing.
    if (moved) menu_handle_key(MENU_DRAG_CODE);
    return;
  }
  // While a binding is being captured the focus stays on its row. An unmoved pointer does not pull
  // the focus back either, so the keys can move it away from the item under the pointer.
  if (binding_capture || (x == hover_x && y == hover_y)) return;
  hover_x = x;
  hover_y = y;
  UiHitList list = menu_page_hit_list(menu_page);
  if (!list) return;
  int h = ui_hit_test_list(list);
  // Between items the last focus is kept.
  if (h >= 0) menu_hovered_item = h;
}
