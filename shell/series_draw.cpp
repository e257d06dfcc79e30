// The standings page's band and table: blocks of eight meetings, one row per
// series slot in points order.
#include <GL/gl.h>

#include <cstdio>

#include "core/font.h"
#include "core/ui.h"
#include "shell/menu_local.h"
#include "shell/series.h"
#include "shell/session_local.h"

namespace {

// In table units, which are drawn at two thirds: 57 * 2/3 = 38, the width of the title band. Eight
// meeting columns end at 6 + 8 * 6 = 54.
constexpr float table_right = 57;

// Moves the GL origin down a line per row and leaves it on the last one, where the next block
// starts; the caller's matrix pop undoes it.
void draw_block(const PointsSeries* s, int32_t block, int32_t meetings) {
  ui_fill_rect(0, 0, 0, 0.5f, 0, 1, table_right, 0);
  font_draw_centered_shadowed(1, 1, 1, 1, 0, 3, "No.");
  font_draw_centered_shadowed(1, 1, 1, 1, 3, 6, "Total");
  char text[64];
  // With 10 meetings, block 1 starts at meeting 8 and heads just two columns, Rd 9 and Rd 10.
  const int32_t first = block * SERIES_EVENTS_PER_BLOCK;
  for (int32_t c = 0; c < SERIES_EVENTS_PER_BLOCK && first + c < meetings; c++) {
    snprintf(text, sizeof text, "Rd %d", first + c + 1);
    font_draw_centered_shadowed(1, 1, 1, 1, 6 + 6.0f * (float)c, 12 + 6.0f * (float)c, text);
  }
  SeriesStanding rows[RIDER_SLOTS];
  series_block_rows(s, block, rows);
  // One row more than there are robots, for the player, so robot_count must stay below
  // RIDER_SLOTS.
  for (int32_t r = 0; r <= s->robot_count; r++) {
    glTranslatef(0, -1, 0);
    if (r % 2 == 1) ui_fill_rect(1, 1, 1, 0.25f, 0, 1, table_right, 0);
    const int32_t slot = rows[r].slot;
    // The player has no entry in robot_numbers; the number comes from the bike setup and is tinted
    // blue.
    if (slot == s->robot_count) {
      const char* number = bike_setup.number.text ? bike_setup.number.text : "";
      font_draw_centered_shadowed(0.75f, 0.75f, 1, 1, 0, 3, number);
    } else {
      snprintf(text, sizeof text, "%d", s->robot_numbers[slot]);
      font_draw_centered_shadowed(1, 1, 1, 1, 0, 3, text);
    }
    for (int32_t c = 0; c < SERIES_EVENTS_PER_BLOCK && first + c < meetings; c++) {
      series_meeting_cell(s, first + c, slot, text, sizeof text);
      font_draw_centered_shadowed(1, 1, 1, 1, 6 + 6.0f * (float)c, 12 + 6.0f * (float)c, text);
    }
    snprintf(text, sizeof text, "%d", rows[r].total);
    font_draw_centered_shadowed(1, 1, 1, 1, 3, 6, text);
  }
}

}  // namespace

void series_draw_standings(void) {
  // Leaves before the matrix push, so the GL stack stays balanced.
  if (menu_selected_series < 0 || menu_selected_series >= series_list_count) return;
  const PointsSeries* s = &series_list[menu_selected_series];
  glPushMatrix();
  glTranslatef(2.333334f, -2, 0);
  ui_fill_rect(0, 0, 0, 0.5f, 0, 1, 38, 0);
  char text[1024];
  // The completed count is also the index of the next event, valid only while events remain.
  if (s->completed < s->event_count)
    snprintf(text, sizeof text, "Next Event: %.900s", s->events[s->completed].name);
  else
    snprintf(text, sizeof text, "%.900s Final Standings", s->name);
  font_draw_centered_shadowed(1, 1, 1, 1, 0, 38, text);

  // From here a unit is two thirds of a title line, for the offsets as well as the text.
  glScalef(2.0f / 3.0f, 2.0f / 3.0f, 1);
  glTranslatef(0, -1, 0);
  const int32_t meetings = series_meeting_count(s);
  for (int32_t block = 0; block * SERIES_EVENTS_PER_BLOCK < meetings; block++) {
    if (block > 0) glTranslatef(0, -1.5f, 0);  // half a line below the last row
    draw_block(s, block, meetings);
  }
  glPopMatrix();
}
