// Recording an event's finishing places and the overall places of meetings.
#include <cstdio>
#include <cstring>

#include "shell/results.h"
#include "shell/series.h"
#include "sim/bike.h"
#include "sim/gate.h"
#include "sim/race.h"

namespace {

// Files a race's order as finishing places of its series, ranks the riders and prepares the
// standings rows and cells. A meeting is a run of events that ends with one whose first
// meeting_points entry is not 0, or with the last event of the series. series_record_result stores
// the places, raises completed and has series_compute_overall fill overall_places, which
// series_block_rows and series_meeting_cell then read. Places are kept from 0 and printed from 1,
// and the player's slot follows the robots'.
bool has_meeting_points(const SeriesEvent& e) { return e.meeting_points[0] != 0; }

int32_t robot_of_number(const PointsSeries* s, const char* number) {
  char text[16];
  for (int32_t i = 0; i < s->robot_count; i++) {
    snprintf(text, sizeof text, "%d", s->robot_numbers[i]);
    // Compared as decimal text, so 20 matches "20" but not "020". If two robots share a number,
    // the first one is found.
    if (strcmp(text, number) == 0) return i;
  }
  return -1;
}

}  // namespace

void series_compute_overall(PointsSeries* s) {
  const int32_t riders = s->robot_count + 1;
  int64_t total[RIDER_SLOTS] = {};
  for (int32_t e = 0; e < s->completed && e < s->event_count; e++) {
    SeriesEvent& ev = s->events[e];
    for (int32_t i = 0; i < riders; i++) {
      const int32_t place = ev.finish_places[i];
      if (place >= 0 && place < RIDER_SLOTS) total[i] += ev.finish_points[place];
    }
    if (!has_meeting_points(ev)) continue;
    bool taken[RIDER_SLOTS] = {};
    for (int32_t place = 0; place < riders; place++) {
      int32_t best = -1;
      for (int32_t i = 0; i < riders; i++) {
        if (taken[i]) continue;
        // Equal totals go to the better finish in this event; if that is equal too, the strict
        // comparisons keep the lower slot. The first rider not yet taken is accepted outright, so
        // best is never -1 after the loop.
        if (best < 0 || total[i] > total[best] ||
            (total[i] == total[best] && ev.finish_places[i] < ev.finish_places[best]))
          best = i;
      }
      taken[best] = true;
      ev.overall_places[best] = place;
    }
  }
}

void series_record_result(void) {
  if (series_pending < 0 || series_pending >= series_list_count) return;
  PointsSeries* s = &series_list[series_pending];
  // The count has moved since the race was started, for example by a reset of the series, so the
  // result no longer belongs to the next event and is dropped.
  if (s->completed != series_pending_event || s->completed >= s->event_count) {
    series_pending = series_pending_event = -1;
    return;
  }
  const RunningOrder& rows = results_final ? race_results : running_order;
  SeriesEvent& ev = s->events[s->completed];
  const int32_t n = s->robot_count;
  // Whoever gets no place below stays last: with three robots, a robot missing from the rows keeps
  // place 3.
  for (int32_t i = 0; i <= n; i++) ev.finish_places[i] = n;
  int32_t p = 0;
  for (int32_t r = 0; r < rows.count; r++) {
    const int32_t slot = rows.rows[r].slot;
    BikeRecord* bike = slot >= 0 && slot < RIDER_SLOTS ? rider_slots.bike[slot] : nullptr;
    if (!bike) continue;
    if (rider_slots.kind[slot] == RIDER_OWN) {
      // Before the results are final, the player is placed only when finished and without a cut
      // penalty. Otherwise p does not advance, and the robots behind move up.
      if (results_final || (gate_check_finished(bike) && results_cut_penalty(bike) == 0)) ev.finish_places[n] = p++;
      continue;
    }
    // Race slots follow the line-up, not the series, so a robot is found by its bike's number.
    // This needs the old bikes, which session_setup_race frees only after this call.
    const int32_t robot = robot_of_number(s, bike_get_number(bike));
    // More riders with one number than the field holds never place beyond it.
    if (robot >= 0 && p <= n) ev.finish_places[robot] = p++;
  }
  // Raised before the ranking, because series_compute_overall stops at completed and would leave
  // this event out.
  s->completed++;
  series_compute_overall(s);
  series_pending = series_pending_event = -1;
  series_write_standings(s);
}

int series_cmp_points(const SeriesStanding* a, const SeriesStanding* b) {
  if (a->total != b->total) return a->total > b->total ? -1 : 1;
  if (a->last_place != b->last_place) return a->last_place < b->last_place ? -1 : 1;
  return 0;
}

int32_t series_meeting_count(const PointsSeries* s) {
  int32_t m = 0;
  // The last event closes a meeting even without points. With points at events 1 and 3 of five,
  // the meetings are 0-1, 2-3 and 4 alone. series_meeting_events has to use the same rule.
  for (int32_t e = 0; e < s->event_count; e++)
    if (has_meeting_points(s->events[e]) || e == s->event_count - 1) m++;
  return m;
}

void series_meeting_events(const PointsSeries* s, int32_t m, int32_t* first, int32_t* last) {
  int32_t start = 0, k = 0;
  for (int32_t e = 0; e < s->event_count; e++) {
    if (!has_meeting_points(s->events[e]) && e != s->event_count - 1) continue;
    if (k++ == m) {
      *first = start;
      *last = e;
      return;
    }
    start = e + 1;
  }
  *first = *last = -1;
}

void series_block_rows(const PointsSeries* s, int32_t block, SeriesStanding* rows) {
  const int32_t riders = s->robot_count + 1;
  for (int32_t i = 0; i < riders; i++) rows[i] = {i, 0, 0};
  // Counts from the first meeting up to the end of this block, so a later block's totals include
  // the earlier ones.
  const int32_t end = (block + 1) * SERIES_EVENTS_PER_BLOCK;
  for (int32_t m = 0; m < end && m < series_meeting_count(s); m++) {
    int32_t first, last;
    series_meeting_events(s, m, &first, &last);
    // A meeting adds points only once its closing event is completed and carries meeting points.
    if (last < 0 || last >= s->completed || !has_meeting_points(s->events[last])) continue;
    const SeriesEvent& ev = s->events[last];
    for (int32_t i = 0; i < riders; i++) {
      const int32_t place = ev.overall_places[i];
      // Points come from the file: the total is held within an int.
      const int64_t t = (int64_t)rows[i].total + (place >= 0 && place < RIDER_SLOTS ? ev.meeting_points[place] : 0);
      rows[i].total = (int32_t)(t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : t);
      // Overwritten by each scored meeting, so the latest one breaks ties in series_cmp_points.
      rows[i].last_place = place;
    }
  }
  // Stable insertion sort keeps equal rows in slot order.
  for (int32_t i = 1; i < riders; i++) {
    SeriesStanding t = rows[i];
    int32_t j = i;
    while (j > 0 && series_cmp_points(&t, &rows[j - 1]) < 0) {
      rows[j] = rows[j - 1];
      j--;
    }
    rows[j] = t;
  }
}

void series_meeting_cell(const PointsSeries* s, int32_t m, int32_t slot, char* out, size_t size) {
  int32_t first, last;
  series_meeting_events(s, m, &first, &last);
  snprintf(out, size, "-");
  if (last < 0) return;
  const int32_t events = last - first + 1;
  const SeriesEvent& end = s->events[last];
  // Finishes 1 and 3 in a two-event meeting worth 22 points print as "22 (1-3)". A single event
  // won for 25 points prints as "25 (1)", with the overall place in brackets.
  if (last < s->completed) {
    const int32_t op = end.overall_places[slot];
    const int32_t points = op >= 0 && op < RIDER_SLOTS ? end.meeting_points[op] : 0;
    const int32_t* p0 = &s->events[first].finish_places[slot];
    if (events == 2)
      snprintf(out, size, "%d (%d-%d)", points, p0[0] + 1, end.finish_places[slot] + 1);
    else if (events == 3)
      snprintf(out, size, "%d (%d-%d-%d)", points, p0[0] + 1, s->events[first + 1].finish_places[slot] + 1,
               end.finish_places[slot] + 1);
    else
      snprintf(out, size, "%d (%d)", points, op + 1);
  } else if (events == 2 && first < s->completed) {
    // Only a two-event meeting shows its first half, as in "- (2-)"; a longer one stays "-" until
    // it is complete.
    snprintf(out, size, "- (%d-)", s->events[first].finish_places[slot] + 1);
  }
}
