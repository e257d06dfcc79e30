// The next event of a series: its line-up from the last meeting's places,
// its race, and the standings page's actions.
#include <cstring>

#include "shell/cfg.h"
#include "shell/client_local.h"
#include "shell/menu_local.h"
#include "shell/series.h"
#include "shell/session_local.h"
#include "shell/shell_local.h"

namespace {

// Builds the start order of a series' next event and starts its race, with or without the result
// being counted. series_menu_action calls series_start_event, which has series_lineup fill the
// codes and hands them to session_setup_race. Robots hold series slots 0 to robot_count - 1 and
// the player holds slot robot_count. The completed count doubles as the index of the next event.
enum { CODE_PLAYER = 1, CODE_ROBOT = SERIES_ROBOT_CODE, SMALL_FIELD = 14, TABLE_PLACES = 40 };

int32_t code_of(const PointsSeries* s, int32_t slot) {
  return slot == s->robot_count ? CODE_PLAYER : CODE_ROBOT + s->robot_numbers[slot];
}

// Start places in the order the riders are called to the gate.
int32_t start_place(int32_t n, int32_t k) {
  static const int32_t large[20] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0};
  if (n <= SMALL_FIELD) return k < 15 ? 6 + 2 * k : (k == 15 ? 0 : k);
  if (k < 20) return large[k];
  // Past the table's forty places the riders fill the start order in turn.
  return k;
}

}  // namespace

int32_t series_event_ticks(const SeriesEvent* e) {
  const double ticks = e->minutes * 60.0 / TICK_LENGTH;
  // Clamped before the cast, because converting a double outside the int range is undefined. 0
  // minutes give 0 ticks, which session_setup_race takes as a race by laps only.
  return ticks >= INT32_MAX ? INT32_MAX : ticks <= INT32_MIN ? INT32_MIN : (int32_t)ticks;
}

void series_lineup(const PointsSeries* s, int32_t codes[RIDER_SLOTS]) {
  memset(codes, 0, sizeof(int32_t) * RIDER_SLOTS);
  const int32_t n = s->robot_count;
  if (s->completed == 0) {
    for (int32_t i = 0; i <= n; i++) codes[i] = code_of(s, i);
    return;
  }
  const SeriesEvent& prev = s->events[s->completed - 1];
  // Overall places exist only for an event with meeting points; after any other event all riders
  // get place 0 and so line up in series-slot order.
  const bool meeting = prev.meeting_points[0] != 0;
  int32_t place[RIDER_SLOTS];
  for (int32_t i = 0; i <= n; i++) {
    int32_t p = meeting ? prev.overall_places[i] : 0;
    place[i] = p > n ? n : p;
  }
  // Last-placed first; equal places in series-slot order.
  int32_t k = 0;
  // With two robots and overall places 2, 0, 1 for slots 0 to 2, slot 0 gets start place 6, slot 2
  // gets 8 and slot 1 gets 10.
  for (int32_t p = n; p >= 0; p--)
    for (int32_t i = 0; i <= n; i++)
      if (place[i] == p) codes[start_place(n, k++)] = code_of(s, i);
}

int series_start_event(void) {
  if (menu_selected_series < 0 || menu_selected_series >= series_list_count) return 0;
  const PointsSeries* s = &series_list[menu_selected_series];
  if (s->completed >= s->event_count) return 0;
  const SeriesEvent& e = s->events[s->completed];
  int32_t codes[RIDER_SLOTS];
  series_lineup(s, codes);
  if (e.track >= 0 && e.track < settings.track.count) {
    settings.track.index = e.track;
    session_track_choice = settings.track_folders ? settings.track_folders[e.track] : nullptr;
  }
  client_disconnect(1);
  session_setup_race(codes, 0, settings.record_demo.index, series_event_ticks(&e), e.laps, s->robot_skill);
  return 1;
}

void series_menu_action(int32_t item) {
  if (menu_selected_series < 0 || menu_selected_series >= series_list_count) return;
  PointsSeries* s = &series_list[menu_selected_series];
  if (item == 1) {
    if (series_pending == menu_selected_series) return;
    const int32_t series = menu_selected_series, event = s->completed;
    menu_page = MENU_CLOSED;
    menu_hovered_item = 0;
    // Marked pending only after the start: session_setup_race first records and clears what was
    // pending, so an earlier mark would file the previous race as this event.
    if (series_start_event()) {
      series_pending = series;
      series_pending_event = event;
    }
  } else if (item == 2) {
    menu_page = MENU_CLOSED;
    menu_hovered_item = 0;
    // Without a pending mark this race's result is not recorded.
    series_start_event();
  } else if (item == 3) {
    s->completed = 0;
  }
}
