// The menus: the item records and hit lists of every page,
// the list pages' state, the graphics presets, and the hooks through which
// pages reach the network client.
#pragma once

#include <cstdint>

#include "core/ui.h"
#include "shell/shell_local.h"

enum { MENU_LIST_ROWS = 20, MENU_DRAG_CODE = 16, MENU_PRESETS = 4, MENU_PRESET_SETTINGS = 12 };

// Layout steps in line units.
constexpr float menu_row_step = 1.375f;    // between consecutive items
constexpr float menu_block_step = 1.875f;  // before a new block of items
constexpr float menu_list_step = 1.25f;    // between list rows

// A page's items: how many and their rectangles in item order. Unknown
// pages have none (a null list).
int32_t menu_page_item_count(int32_t page);
UiHitList menu_page_hit_list(int32_t page);

// ---------------------------------------------------------------------------
// Item records that are not settings

struct MenuButtons {
  UiButton main[9];             // page 0
  UiButton back_main;           // "Back to Main Menu", every page that goes back to 0
  UiButton start;               // "Start" of the New Race and Time Trial pages
  UiButton suspension, stability;  // page 7's page buttons
  UiButton back_bike_setup;     // pages 8 and 9
  UiButton preset[MENU_PRESETS];  // page 11
  UiButton advanced_graphics;   // page 11
  UiButton switch_mode;         // page 11
  UiButton back_graphics;       // page 12
  UiButton connect, request_restart;  // page 13
  UiButton standings[4];        // page 5
};

extern MenuButtons menu_buttons;
extern UiRect menu_binding_rects[BINDING_COUNT];  // the rows of page 10
extern UiRect menu_console_rect;  // the console's command line as last drawn

// The 20 rows of a list page with its page buttons.
struct MenuList {
  int32_t page;  // list page shown
  UiButton prev, next;
  UiButton rows[MENU_LIST_ROWS];  // name null beyond the list's end
};

struct ListPicker {
  MenuList list;
  UiButton cancel;
  UiChoice* choice;  // the choice edited, null before the first opening
  const char* title;
  void (*callback)(int32_t index);
  int32_t return_page;
};

extern ListPicker menu_picker;
extern MenuList menu_demo_list;    // page 3, rows from main_demo_list
extern MenuList menu_series_list;  // page 4, rows from the series list
extern int32_t menu_selected_series;
extern int32_t server_history_cursor;  // -1: the field shows the typed text
extern char menu_connect_address[128];

// The last list page for count entries at 20 a page; 0 for an empty list.
int32_t menu_list_last_page(int32_t count);
// The rows of the list's current page from entries [page * 20, +20) of
// name(i) (i below count); the rest get no name.
void menu_list_fill(MenuList* list, int32_t count, const char* (*name)(int32_t index));
// The number of named rows on the list's current page.
int32_t menu_list_filled_rows(const MenuList* list);

// ---------------------------------------------------------------------------
// Graphics presets

// Copies column p (the order of the preset buttons: "Use Compatibility
// Settings", "Use High FPS Settings", "Use Normal Settings", "Use High
// Detail Settings") into the twelve graphics widgets.
void menu_apply_graphics_preset(int32_t p);
// The preset that every one of the twelve settings equals, -1 for none.
int32_t menu_current_graphics_preset(void);

// ---------------------------------------------------------------------------
// One row of the Multiplayer page's rider table, as the network client gives it.

struct MenuRiderRow {
  int32_t ping_ticks;
  const char* number;
  const char* bike;
  const char* name;
};


// ---------------------------------------------------------------------------
// Drawing and input

// Draws the open page; nothing for -1 or a page that does not exist.
void menu_draw_page(void);
void menu_draw_backdrop(void);
void menu_draw_binding_row(ControlBinding* binding, UiRect* rect, int focused, const UiPen* pen, const UiScale* scale,
                           float width, float align, float name_share);
// The Current Settings label of page 11.
const char* menu_current_settings_label(void);
// The main menu's notice fades out during the tenth second of game time.
float menu_notice_alpha(double game_time);
// 0 when "Terrain Rendering Method" asks for framebuffer objects that are missing.
int menu_render_method_available(void);
// The message-ring line shown on console row i (0 top .. 49 bottom) with the
// scroll; -1 for the row that says there is more below.
int32_t menu_console_ring_line(int32_t i, int32_t scroll);
// The value text of a binding row into out.
void menu_binding_text(const ControlBinding* binding, char* out, int size);

// One pressed event (or the drag code) for the open page.
void menu_handle_key(int32_t code);
// Opens page with item 0 focused.
void menu_open_page(int32_t page);
// Opens the picker on a choice.
void menu_open_picker(UiChoice* choice, const char* title, void (*callback)(int32_t index));
void menu_list_pick_store(int32_t index);
void menu_refresh_skins(int32_t index);
// The frame's pointer step: a drag code while the left button is held and the
// pointer moved, else hover focus when it moved. Called once per frame.
void menu_pointer_step(int32_t x, int32_t y, int drag);
