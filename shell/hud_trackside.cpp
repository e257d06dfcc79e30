// The trackside overlay over the spectator views: the running-order ticker,
// the lap box and the watched rider's name.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "core/font.h"
#include "core/ui.h"
#include "shell/hud_local.h"
#include "shell/results.h"
#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/gate.h"

namespace {

// The ticker's two rows of cells from a quarter line below the top, in lines
// of a HUD frame of 40.
const float ticker_lines = 2.25f;

// The running-order ticker of the trackside overlay: one cell per rider
// (position, number, gap to the leader) and a gap cell, scrolling left two
// cells a second.
void draw_ticker() {
  // The final results once made, else the live order.
  const RunningOrder& order = results_final ? race_results : running_order;
  int32_t rows[RIDER_SLOTS], m = 0;
  const bool spectator = race_mode.connected && race_mode.race_slot == NO_SLOT;
  for (int32_t r = 0; r < order.count && r < RIDER_SLOTS; r++) {
    const int32_t slot = order.rows[r].slot;
    if (slot < 0 || slot >= RIDER_SLOTS) continue;
    if (spectator && rider_slots.kind[slot] == RIDER_OWN) continue;
    rows[m++] = r;
  }
  ui_begin_hud_frame(40);
  const float W = 40.0f * view_extent_x / view_extent_y;
  const double s = 0.5 * game_time, k = floor(s);
  glTranslatef((float)(k - s) * 21.5f, -0.25f, 0);
  float x = (float)(k - s) * 21.5f;
  int32_t o = (int32_t)fmod(k, (double)(m + 1));
  if (o < 0) o += m + 1;
  const RunningOrderRow* leader = m > 0 ? &order.rows[rows[0]] : nullptr;
  while (x <= W) {
    ui_fill_rect(0, 0, 0, 1, 0, 2, 21.5f, -1);
    if (o >= m) {
      glTranslatef(21.5f, 0, 0);
      x += 21.5f;
      o = 0;
      continue;
    }
    const RunningOrderRow& row = order.rows[rows[o]];
    const BikeRecord* bike = rider_slots.bike[row.slot];
    char text[32];
    snprintf(text, sizeof text, "%d", o + 1);
    font_draw_centered(1, 1, 1, 1, 0, 3, text);
    glTranslatef(3, 0, 0);
    ui_fill_rect(1, 1, 1, 1, 0, 1, 3, 0);
    snprintf(text, sizeof text, "%3s", bike ? bike_get_number(bike) : "");
    font_draw_centered(0, 0, 0, 1, 0, 3, text);
    glTranslatef(3, 0, 0);
    ui_fill_rect(0, 0, 0, 1, 0, 1, 0.5f, 0);
    glTranslatef(0.5f, 0, 0);
    ui_fill_rect(1, 1, 1, 1, 0, 1, 15, 0);
    if (const char* name = shell_rider_name(row.slot)) {
      // Cut to its cell: the next rider's cell follows at once.
      char cut[64];
      snprintf(cut, sizeof cut, "%.*s", (int)font_fit_length(name, 15), name);
      font_draw_colored(0, 0, 0, 1, cut);
    }
    glTranslatef(0, -1, 0);
    if (o > 0 && m > 1 && leader) {
      int32_t gap = 0;
      const BikeRecord* first = rider_slots.bike[leader->slot];
      if (leader->gates_passed == row.gates_passed) {
        gap = leader->time - row.time;
      } else if (first && bike) {
        const int32_t g = (leader->gates_passed < row.gates_passed ? leader->gates_passed : row.gates_passed) - 1;
        const int32_t a = gate_get_time(first, g), b = gate_get_time(bike, g);
        if (a > 0 && b > 0) gap = a - b;
      }
      if (gap < 0) {
        snprintf(text, sizeof text, "%7.3f", (double)(-gap) / 128.0);
        font_draw_colored(1, 1, 1, 1, text);
      }
    }
    glTranslatef(15, 1, 0);
    x += 21.5f;
    o++;
  }
  ui_end_frame();
}

// The lap box of the trackside overlay: the leader's lap, white on the last
// lap, a chequered flag once the race is run.
void draw_lap_box() {
  const RaceLayout& l = track.layout;
  if (running_order.count <= 0 || l.normal_lap_count <= 0) return;
  ui_begin_hud_frame(40);
  const float W = 40.0f * view_extent_x / view_extent_y;
  glTranslatef(W - 5, -1.25f, 0);
  const int32_t gates = running_order.rows[0].gates_passed;
  const int32_t lap = gates < l.first_lap_count ? 0 : (gates - l.first_lap_count) / l.normal_lap_count + 1;
  if (lap < l.final_lap) {
    const bool last = lap == l.final_lap - 1;
    ui_fill_rect(last ? 1.0f : 0.0f, 1, last ? 1.0f : 0.0f, 1, 0, 1, 5, 0);
    char text[32];
    snprintf(text, sizeof text, "Lap %d", lap + 1);
    font_draw_centered(0, 0, 0, 1, 0, 5, text);
  } else {
    ui_fill_rect(1, 1, 1, 1, 0, 1, 5, 0);
    ui_fill_rect(0, 0, 0, 1, 0, 1, 1.25f, 0.5f);
    ui_fill_rect(0, 0, 0, 1, 1.25f, 0.5f, 2.5f, 0);
    ui_fill_rect(0, 0, 0, 1, 2.5f, 1, 3.75f, 0.5f);
    ui_fill_rect(0, 0, 0, 1, 3.75f, 0.5f, 5, 0);
  }
  ui_end_frame();
}

}  // namespace

float hud_spectator_ticker_lines(void) {
  const bool path = camera_path_enabled && camera_keyframes.data && camera_keyframes.count > 0;
  return path || &view_spectator_camera() == &free_camera ? 0.0f : ticker_lines;
}

void hud_draw_spectator(void) {
  const int drawn = view_render_spectator();
  if (drawn == SPECTATOR_PATH) return;
  if (tv_auto && race_mode.connected && viewed_slot != race_mode.client_slot) {
    if (const char* name = shell_rider_name(viewed_slot)) {
      ui_begin_hud_frame(30);
      glTranslatef(0, -28, 0);
      font_draw_centered_shadowed(1, 1, 1, 1, 0, 30.0f * view_extent_x / view_extent_y, name);
      ui_end_frame();
    }
  }
  if (drawn == SPECTATOR_TRACKSIDE) {
    draw_ticker();
    draw_lap_box();
  }
}
