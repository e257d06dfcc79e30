// The menu pages' item records, their hit lists in item order, the list
// pages' rows, the graphics presets and the hooks to services of other parts.
#include <cstring>

#include "shell/cfg.h"
#include "shell/menu_local.h"
#include "shell/session_local.h"

// Holds the menu's buttons and list records and ties each page number to the rectangles of its
// items. A rectangle's position in a hit list is the item number the key handlers switch on, so
// both have to change together. The page table gives the item count for clamping the focus and the
// list for pointer tests. List pages keep a page number and have their rows named from it by
// menu_list_fill, while the graphics presets are a table that is either copied into the settings
// widgets or compared with them.
MenuButtons menu_buttons = {
    {{"New Race", {}}, {"Playback Race", {}}, {"Points Series", {}}, {"Time Trial", {}}, {"Multiplayer", {}},
     {"Bike Setup", {}}, {"Graphics/Sound Setup", {}}, {"Customize Controls", {}}, {"Quit", {}}},
    {"Back to Main Menu", {}},
    {"Start", {}},
    {"Suspension and Gearing", {}},
    {"Advanced Stability Setup", {}},
    {"Back to Bike Setup Menu", {}},
    {{"Use Compatibility Settings", {}}, {"Use High FPS Settings", {}}, {"Use Normal Settings", {}},
     {"Use High Detail Settings", {}}},
    {"Advanced Graphics Setup", {}},
    {"Switch To Selected Mode Now", {}},
    {"Back to Graphics/Sound Menu", {}},
    {"Connect", {}},
    {"Request Restart", {}},
    {{"Back to Points Series List", {}}, {"Enter Next Event", {}}, {"Practice Next Event", {}},
     {"Reset Points", {}}},
};

// One rectangle per control binding, kept apart from the bindings; binding i is item i + 1 of the
// controls page.
UiRect menu_binding_rects[BINDING_COUNT];

// Starts with no choice and unnamed rows; menu_open_picker sets the choice, title, callback and
// return page each time it is used.
ListPicker menu_picker = {{0, {"Prev Page", {}}, {"Next Page", {}}, {}}, {"Cancel", {}}, nullptr, "", nullptr, 0};
MenuList menu_demo_list = {0, {"Prev Page", {}}, {"Next Page", {}}, {}};
// The rows have no name until the list is filled, and a row without a name cannot be picked.
MenuList menu_series_list = {0, {"Prev Page", {}}, {"Next Page", {}}, {}};
int32_t menu_selected_series;
// Starting at -1 makes the first step back through the history land on entry 0, the newest.
int32_t server_history_cursor = -1;
// Has static storage because connect_address goes on pointing at it after the menu has closed.
char menu_connect_address[128];
UiRect menu_console_rect;

namespace {

MenuButtons& B = menu_buttons;
GameSettings& S = settings;
BikeSetup& K = bike_setup;

// Hit lists are constant arrays of addresses, so the rows have to be written out. There must be
// exactly MENU_LIST_ROWS of them, or the next-page button would no longer sit at the item number
// the handlers expect.
#define LIST_ROWS(l)                                                                                          \
  &l.rows[0].rect, &l.rows[1].rect, &l.rows[2].rect, &l.rows[3].rect, &l.rows[4].rect, &l.rows[5].rect,       \
      &l.rows[6].rect, &l.rows[7].rect, &l.rows[8].rect, &l.rows[9].rect, &l.rows[10].rect, &l.rows[11].rect, \
      &l.rows[12].rect, &l.rows[13].rect, &l.rows[14].rect, &l.rows[15].rect, &l.rows[16].rect,               \
      &l.rows[17].rect, &l.rows[18].rect, &l.rows[19].rect

// Ten gates from a on; the uses with 0, 10, 20 and 30 cover gates 0 .. 39.
#define GATES(a)                                                                                          \
  &S.gates[a].rect, &S.gates[a + 1].rect, &S.gates[a + 2].rect, &S.gates[a + 3].rect, &S.gates[a + 4].rect, \
      &S.gates[a + 5].rect, &S.gates[a + 6].rect, &S.gates[a + 7].rect, &S.gates[a + 8].rect,               \
      &S.gates[a + 9].rect

// The lists store addresses and not rectangles, so a rectangle that changes is seen at once. The
// closing null marks the end and is not an item.
UiRect* const hits_main[] = {&B.main[0].rect, &B.main[1].rect, &B.main[2].rect, &B.main[3].rect, &B.main[4].rect,
                             &B.main[5].rect, &B.main[6].rect, &B.main[7].rect, &B.main[8].rect, nullptr};

// Seven items come before the gates, so gate 12 is item 19; menu_key_new_race subtracts the same
// 7.
UiRect* const hits_new_race[] = {&B.back_main.rect, &B.start.rect, &S.track.rect, &S.record_demo.rect,
                                 &S.robot_skill.rect, &S.minutes.rect, &S.laps.rect, GATES(0), GATES(10),
                                 GATES(20), GATES(30), nullptr};

// Cancel is 0, the page buttons are 1 and 22, and the rows are 2 .. 21, the bounds the picker
// passes to list_focus.
UiRect* const hits_picker[] = {&menu_picker.cancel.rect, &menu_picker.list.prev.rect, LIST_ROWS(menu_picker.list),
                               &menu_picker.list.next.rect, nullptr};

// The playback mode takes item 1, which puts the rows at 3 .. 22 and the next button at 23, one
// further than in the other two lists.
UiRect* const hits_playback[] = {&B.back_main.rect, &S.playback_mode.rect, &menu_demo_list.prev.rect,
                                 LIST_ROWS(menu_demo_list), &menu_demo_list.next.rect, nullptr};

UiRect* const hits_series[] = {&B.back_main.rect, &menu_series_list.prev.rect, LIST_ROWS(menu_series_list),
                               &menu_series_list.next.rect, nullptr};

UiRect* const hits_standings[] = {&B.standings[0].rect, &B.standings[1].rect, &B.standings[2].rect,
                                  &B.standings[3].rect, nullptr};

UiRect* const hits_time_trial[] = {&B.back_main.rect, &B.start.rect, &S.track.rect, &S.ghost_fade_distance.rect,
                                   &S.time_trial_abort.rect, nullptr};

// Items 15 .. 24, from arcade to the lean indicator, have to keep the order of the choices array
// in key_bike_setup.
UiRect* const hits_bike_setup[] = {
    &B.back_main.rect,          &B.suspension.rect,      &B.stability.rect,         &K.bike.rect,
    &K.name.rect,               &K.number.rect,          &K.rider_texture.rect,     &K.head_texture.rect,
    &K.bike_texture.rect,       &K.wheel_texture.rect,   &K.stability.rect,         &K.auto_clutch_rpms.rect,
    &K.brake_torque.rect,       &K.rear_brake_torque.rect, &K.max_dab_speed.rect,   &K.arcade.rect,
    &K.front_brake.rect,        &K.rear_brake.rect,      &K.stop_wheelies.rect,     &K.auto_shift.rect,
    &K.auto_dab.rect,           &K.sticky_dab.rect,      &K.auto_align.rect,        &K.reverse_steering.rect,
    &K.lean_indicator.rect,     nullptr};

// After the back button the order is that of suspension_sliders; a slider moved in one place only
// would make the focused row edit another value.
UiRect* const hits_suspension[] = {
    &B.back_bike_setup.rect,     &K.fork_compression.rect,  &K.fork_rebound.rect,     &K.fork_spring_rate.rect,
    &K.fork_preload.rect,        &K.fork_oil_level.rect,    &K.shock_compression.rect, &K.shock_rebound.rect,
    &K.shock_spring_rate.rect,   &K.shock_preload.rect,     &K.front_sprocket.rect,   &K.rear_sprocket.rect,
    &K.rider_yspring.rect,       &K.rider_ydamping.rect,    &K.rider_zspring.rect,    &K.rider_zdamping.rect,
    &K.rider_mass_distribution.rect, nullptr};

// After the back button the order is that of stability_rows.
UiRect* const hits_stability[] = {
    &B.back_bike_setup.rect,       &K.leveling.rect,           &K.roll_damping.rect,
    &K.roll_limit_angle.rect,      &K.roll_limit_factor.rect,  &K.steering_damping.rect,
    &K.steering_strength.rect,     &K.max_steering_force.rect, &K.direct_steering.rect,
    &K.slow_damping_speed.rect,    &K.slow_damping_factor.rect, &K.land_damping_falloff.rect,
    &K.land_damping_factor.rect,   &K.full_lock_speed.rect,    &K.restricted_lock_speed.rect,
    &K.restricted_lock.rect,       nullptr};

UiRect* const hits_controls[] = {
    &B.back_main.rect,          &menu_binding_rects[0],  &menu_binding_rects[1],  &menu_binding_rects[2],
    &menu_binding_rects[3],     &menu_binding_rects[4],  &menu_binding_rects[5],  &menu_binding_rects[6],
    &menu_binding_rects[7],     &menu_binding_rects[8],  &menu_binding_rects[9],  &menu_binding_rects[10],
    &menu_binding_rects[11],    &menu_binding_rects[12], &menu_binding_rects[13], &menu_binding_rects[14],
    &menu_binding_rects[15],    &menu_binding_rects[16], &menu_binding_rects[17], &menu_binding_rects[18],
    &menu_binding_rects[19],    nullptr};

// The four presets take items 2 .. 5 and the sliders 10 .. 15; menu_key_graphics derives its array
// indices from these positions.
UiRect* const hits_graphics[] = {
    &B.back_main.rect,         &B.advanced_graphics.rect,    &B.preset[0].rect,         &B.preset[1].rect,
    &B.preset[2].rect,         &B.preset[3].rect,            &S.video_mode.rect,        &B.switch_mode.rect,
    &S.hide_rider.rect,        &S.rigid_camera.rect,         &S.fov.rect,               &S.first_person_height.rect,
    &S.first_person_angle.rect, &S.third_person_height.rect, &S.third_person_distance.rect, &S.volume.rect,
    nullptr};

UiRect* const hits_advanced_graphics[] = {
    &B.back_graphics.rect,     &S.ground_detail.rect,   &S.ground_texture_levels.rect, &S.ground_texture_dim.rect,
    &S.ground_mipmaps.rect,    &S.texture_compress.rect, &S.render_texture.rect,       &S.use_shader.rect,
    &S.model_detail.rect,      &S.model_texture_detail.rect, &S.roost_density.rect,    &S.lens_flare.rect,
    &S.reflections.rect,       nullptr};

UiRect* const hits_multiplayer[] = {&B.back_main.rect, &B.connect.rect, &B.request_restart.rect, &S.server.rect,
                                    nullptr};

UiRect* const hits_console[] = {&menu_console_rect, nullptr};
// A page without items: its count is 0, so menu_handle_key does not clamp the focus there and the
// pointer hits nothing.
UiRect* const hits_exit[] = {nullptr};

#undef LIST_ROWS
#undef GATES

// One page's number, its borrowed hit list and the number of items without the closing null.
struct PageEntry {
  int32_t page;
  UiRect* const* hits;
  int32_t count;
};

// Takes the length from the array's type, so the count cannot drift from the list: hits_main has
// 10 elements and gives 9 items.
template <int N>
constexpr PageEntry entry(int32_t page, UiRect* const (&hits)[N]) {
  return PageEntry{page, hits, N - 1};
}

// Looked up by page number, so the order here is free. A page left out has no items and no hit
// list.
const PageEntry pages[] = {
    entry(MENU_MAIN, hits_main),
    entry(MENU_NEW_RACE, hits_new_race),
    entry(MENU_PICKER, hits_picker),
    entry(MENU_PLAYBACK, hits_playback),
    entry(MENU_SERIES_LIST, hits_series),
    entry(MENU_STANDINGS, hits_standings),
    entry(MENU_TIME_TRIAL, hits_time_trial),
    entry(MENU_BIKE_SETUP, hits_bike_setup),
    entry(MENU_SUSPENSION, hits_suspension),
    entry(MENU_STABILITY, hits_stability),
    entry(MENU_CONTROLS, hits_controls),
    entry(MENU_GRAPHICS, hits_graphics),
    entry(MENU_ADVANCED_GRAPHICS, hits_advanced_graphics),
    entry(MENU_MULTIPLAYER, hits_multiplayer),
    entry(MENU_CONSOLE, hits_console),
    entry(MENU_EXIT, hits_exit),
};

// The result points into the constant table and stays valid; null means the page is not listed, as
// for a closed menu.
const PageEntry* find_page(int32_t page) {
  for (const PageEntry& p : pages)
    if (p.page == page) return &p;
  return nullptr;
}

}  // namespace

int32_t menu_page_item_count(int32_t page) {
  const PageEntry* p = find_page(page);
  return p ? p->count : 0;
}

UiHitList menu_page_hit_list(int32_t page) {
  const PageEntry* p = find_page(page);
  return p ? p->hits : nullptr;
}

// ---------------------------------------------------------------------------
// List pages

int32_t menu_list_last_page(int32_t count) {
  // Needed for an empty list: the formula below would give 19 / 20 - 1 = -1.
  if (count <= 0) return 0;
  // Rounds up to whole pages and subtracts one: 40 entries give 59 / 20 - 1 = 1, and 41 give 60 /
  // 20 - 1 = 2.
  return (count + MENU_LIST_ROWS - 1) / MENU_LIST_ROWS - 1;
}

// Names every row of the current page and may correct list->page on the way. The rows keep the
// pointers that name returns, so those strings have to outlive the display of the list.
void menu_list_fill(MenuList* list, int32_t count, const char* (*name)(int32_t index)) {
  if (count < 0) count = 0;
  // A page left beyond a list that has since shrunk shows its last page.
  int32_t last = menu_list_last_page(count);
  if (list->page > last) list->page = last;
  if (list->page < 0) list->page = 0;
  for (int32_t r = 0; r < MENU_LIST_ROWS; r++) {
    int32_t i = list->page * MENU_LIST_ROWS + r;
    // name is called only for indices below count, so the callers' functions need no range check.
    // Page 2, row 3 asks for entry 43.
    const char* text = i < count && name ? name(i) : nullptr;
    // A listed entry without a name still takes its row.
    list->rows[r].name = i < count ? (text ? text : "") : nullptr;
  }
}

// Counting can stop at the first null, because filling names the rows from the top without gaps.
// An entry with an empty name still counts.
int32_t menu_list_filled_rows(const MenuList* list) {
  int32_t n = 0;
  while (n < MENU_LIST_ROWS && list->rows[n].name) n++;
  return n;
}

// ---------------------------------------------------------------------------
// Graphics presets

namespace {

// One setting with its value under each preset. Exactly one of the two pointers is set, and it
// decides whether values or texts is read.
struct PresetRow {
  UiSlider* slider;  // a number setting, else
  UiChoice* choice;  // a choice setting
  double values[MENU_PRESETS];
  const char* texts[MENU_PRESETS];
};

// Columns follow the preset buttons. Choices are given by option text and not by index, so
// reordering a choice's options leaves the table valid. The array length is fixed: a missing row
// would be zero-filled, with both pointers null, and the loops below would use its null choice.
const PresetRow preset_rows[MENU_PRESET_SETTINGS] = {
    {&S.ground_detail, nullptr, {70, 50, 70, 90}, {}},
    {nullptr, &S.ground_texture_dim, {}, {"64x64", "64x64", "128x128", "256x256"}},
    {&S.ground_texture_levels, nullptr, {9, 7, 9, 10}, {}},
    {nullptr, &S.ground_mipmaps, {}, {"Yes", "Yes", "Yes", "Yes"}},
    {nullptr, &S.texture_compress, {}, {"No", "Yes", "Yes", "No"}},
    {nullptr, &S.render_texture, {}, {"Software", "Hardware/Direct", "Shaders/Direct", "Shaders/Direct"}},
    {nullptr, &S.use_shader, {}, {"Yes", "No", "Yes", "Yes"}},
    {&S.model_detail, nullptr, {50, 25, 50, 75}, {}},
    {&S.model_texture_detail, nullptr, {9, 7, 9, 10}, {}},
    {nullptr, &S.lens_flare, {}, {"Yes", "No", "Yes", "Yes"}},
    {nullptr, &S.reflections, {}, {"Yes", "No", "Yes", "Yes"}},
    {&S.roost_density, nullptr, {1000, 0, 1000, 1000}, {}},
};

}  // namespace

// An index outside the columns changes nothing. Only the widgets are written here; menu_handle_key
// applies the changed settings once the button's handler has returned.
void menu_apply_graphics_preset(int32_t p) {
  if (p < 0 || p >= MENU_PRESETS) return;
  for (const PresetRow& row : preset_rows) {
    if (row.slider) row.slider->value = row.values[p];
    else ui_choice_set_by_name(row.choice, row.texts[p]);
  }
}

// Compares the widgets with each preset in turn. No two columns are equal, so at most one preset
// can match, and changing a single one of these settings is enough to give -1 or another preset.
int32_t menu_current_graphics_preset(void) {
  for (int32_t p = 0; p < MENU_PRESETS; p++) {
    bool all = true;
    for (const PresetRow& row : preset_rows) {
      // Exact comparison of doubles works here, because applying a preset copies these same table
      // values into the sliders.
      if (row.slider) all = all && row.slider->value == row.values[p];
      else all = all && strcmp(settings_choice_text(row.choice), row.texts[p]) == 0;
    }
    if (all) return p;
  }
  return -1;
}
