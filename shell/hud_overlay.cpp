// The 2D overlay drawn in every view: the results board once the leader has
// finished, the frame-rate and race-time lines, the console's newest
// message lines and the state of a connection to a race server.
#include <GL/gl.h>

#include <cstdio>

#include "core/con.h"
#include "core/font.h"
#include "core/shader.h"
#include "core/ui.h"
#include "shell/client_local.h"
#include "shell/hud_local.h"
#include "shell/main_local.h"
#include "shell/results.h"
#include "sim/bike.h"
#include "sim/gate.h"
#include "sim/race.h"
#include "view/view.h"

namespace {

BikeRecord* row_bike(const RunningOrderRow& row) {
  return row.slot >= 0 && row.slot < RIDER_SLOTS ? rider_slots.bike[row.slot] : nullptr;
}

// Laps of a gate count: 0 within the first lap or without timing.
int32_t laps_of_gates(int32_t gates) {
  const int32_t n = track.layout.first_lap_count, a = track.layout.normal_lap_count;
  if (!gate_timing_on() || gates < n) return 0;
  return (gates - n) / a + 1;
}

// The penalty line of row i of the final results into text: laps taken
// away and the seconds added, for a rider whose row time is later than his
// last crossing; 0 for a rider without a penalty.
bool penalty_line(const RunningOrder& rows, int32_t i, char* text, size_t size) {
  const RunningOrderRow& row = rows.rows[i];
  BikeRecord* bike = row_bike(row);
  const int32_t gates = bike ? gate_count_passed(bike) : 0;
  if (gates < 1) return false;
  const int32_t crossed = results_gate_tick(bike, gates - 1);
  if (row.time <= crossed) return false;
  int n = snprintf(text, size, "%3s penalized ", bike_get_number(bike));
  const int32_t taken = gate_lap_and_index(bike) - laps_of_gates(row.gates_passed);
  if (taken > 0 && n > 0 && n < (int)size)
    n += snprintf(text + n, size - (size_t)n, "%d %s ", taken, taken == 1 ? "lap" : "laps");
  if (n > 0 && n < (int)size)
    snprintf(text + n, size - (size_t)n, "%.2f seconds for cutting track", (double)(row.time - crossed) * TICK_LENGTH);
  return true;
}

void draw_penalties(const RunningOrder& rows, int32_t n) {
  glScalef(0.5f, 0.5f, 0.5f);
  for (int32_t i = 0; i < n; i++) {
    char text[256];
    if (!penalty_line(rows, i, text, sizeof text)) continue;
    font_draw_shadowed(1, 0, 0, 1, text);
    glTranslatef(0, -1, 0);
  }
  glScalef(2, 2, 2);
  glTranslatef(0, -0.5f, 0);
}

bool board_row_shown(const RunningOrderRow& row, bool final) {
  BikeRecord* bike = row_bike(row);
  return bike && (final || gate_check_finished(bike));
}

// The results board: the final results once made, else the live running
// order with only the riders who have finished. A board taller than the
// lines_below its pen (a full gate, many penalties) is drawn smaller so
// that every row stays on the screen.
void draw_results_board(int32_t slot, float lines_below) {
  const int32_t live = running_order.count < RIDER_SLOTS ? running_order.count : RIDER_SLOTS;
  if (live <= 0) return;
  BikeRecord* leader = row_bike(running_order.rows[0]);
  if (!leader || !gate_check_finished(leader)) return;
  const bool final = results_final != 0;
  const RunningOrder& rows = final ? race_results : running_order;
  const int32_t n = rows.count < RIDER_SLOTS ? rows.count : RIDER_SLOTS;
  // How far the board reaches below its pen, in lines: the headers half a
  // line, a row 1, the total time 1 and a penalty half a line after 1.5 more.
  int32_t shown = 0, penalties = 0;
  for (int32_t i = 0; i < n; i++) shown += board_row_shown(rows.rows[i], final);
  if (final) {
    char text[256];
    for (int32_t i = 0; i < n; i++) penalties += penalty_line(rows, i, text, sizeof text);
  }
  const float depth = 0.5f + shown + (!final || n == 0 ? 0.0f : penalties ? 2.5f + 0.5f * penalties : 1.0f);
  glPushMatrix();
  glTranslatef(0.25f, -0.25f, 0);
  if (depth > lines_below && lines_below > 0) glScalef(lines_below / depth, lines_below / depth, 1);
  ui_fill_rect(0, 0, 0, 0.25f, 0, -0.5f, 19, 1);
  font_draw_centered_shadowed(1, 1, 1, 1, 0, 19, final ? "Final Results" : "Unofficial Results");

  glTranslatef(0, -0.5f, 0);
  glScalef(0.5f, 0.5f, 0.5f);
  static const struct {
    const char* text;
    float left, right;
  } headers[] = {{"Pos.", 0, 4},        {"No.", 4, 8},  {"Lap", 8, 12.5f},
                 {"Gap", 12.5f, 23}, {"Best Time", 23, 33}, {"BLap", 33, 38}};
  for (const auto& h : headers) font_draw_centered_shadowed(1, 1, 1, 1, h.left, h.right, h.text);
  glScalef(2, 2, 2);
  glTranslatef(0, -1, 0);

  int32_t drawn = 0;
  for (int32_t i = 0; i < n; i++) {
    const RunningOrderRow& row = rows.rows[i];
    if (!board_row_shown(row, final)) continue;
    BikeRecord* bike = row_bike(row);
    if (drawn++ % 2 == 1) ui_fill_rect(1, 1, 1, 0.25f, 0, 0, 19, 1);
    const float c = row.slot == slot ? 1.0f : 0.75f;
    char text[64];
    snprintf(text, sizeof text, "%d", i + 1);
    font_draw_right_shadowed(c, c, c, 1, 1.5f, text);
    snprintf(text, sizeof text, "%3s", bike_get_number(bike));
    font_draw_right_shadowed(c, c, c, 1, 4, text);
    snprintf(text, sizeof text, "L%d", laps_of_gates(row.gates_passed));
    font_draw_right_shadowed(c, c, c, 1, 6.25f, text);
    // The time behind the rider ahead; 0 for the leader.
    const float gap = hud_rows_gap(&rows, i);
    snprintf(text, sizeof text, "%7.3f", gap <= 0 ? -gap : 0.0f);
    font_draw_right_shadowed(c, c, c, 1, 11, text);
    int32_t best_lap = 0;
    hud_format_millis(text, sizeof text, hud_best_lap(bike, &best_lap));
    font_draw_right_shadowed(c, c, c, 1, 16.5f, text);
    snprintf(text, sizeof text, "(%d)", best_lap);
    font_draw_right_shadowed(c, c, c, 1, 19, text);
    glTranslatef(0, -1, 0);
  }
  if (final && n > 0) {
    char text[64];
    hud_format_millis(text, sizeof text, (float)((rows.rows[0].time - track.layout.gate_drop_tick) * TICK_LENGTH));
    char line_text[96];
    snprintf(line_text, sizeof line_text, "Total Race Time: %s", text);
    font_draw_shadowed(0.75f, 0.75f, 0.75f, 1, line_text);
    glTranslatef(0, -2, 0);
    draw_penalties(rows, n);
  }
  glPopMatrix();
  // The lines below the board start beside it.
  glTranslatef(19.5f, 0, 0);
}

void line(const char* text) {
  font_draw_shadowed_grey(text);
  glTranslatef(0, -1, 0);
}

// The connection's state in a band across the upper half of the view, in
// letters of a 24th of its height; nothing while racing on a live
// connection.
void draw_connection_state(void) {
  const char* text = client_status_text();
  if (!text || (client_status == CLIENT_STATUS_CONNECTED && client.state == CLIENT_RUNNING)) return;
  const float* c = client_status_colour(client_status);
  glPushMatrix();
  glLoadIdentity();
  const float a = view_extent_y / 12.0f;
  glTranslatef(0, view_extent_y * 0.5f, -1.0f);
  glScalef(a, a, a);
  const float half = view_extent_x / a;
  ui_fill_rect(0, 0, 0, 0.5f, -half, -0.25f, half, 1.25f);
  font_draw_centered_shadowed(c[0], c[1], c[2], 1, -half, half, text);
  glPopMatrix();
}

}  // namespace

void hud_current_stats(HudStatValues* out) {
  const Terrain* t = track.terrain;
  out->ground_polygons = t ? t->ground_polygons_drawn : 0;
  out->model_polygons = render_stat_triangles;
  out->billboards = view_billboards_drawn;
  out->decals = t ? t->decals_drawn : 0;
  out->texture_changes = view_texture_changes;
  out->shader_changes = shader_switch_count;
}

void hud_raise_stat_maxima(const HudStatValues* now) {
  HudStatMaxima& m = hud_stat_maxima;
  auto raise = [](int32_t* top, int32_t v) {
    if (v > *top) *top = v;
  };
  raise(&m.ground_polygons, now->ground_polygons);
  raise(&m.model_polygons, now->model_polygons);
  raise(&m.billboards, now->billboards);
  raise(&m.decals, now->decals);
  raise(&m.texture_changes, now->texture_changes);
  raise(&m.shader_changes, now->shader_changes);
}

void hud_draw_overlay(int32_t slot) {
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  draw_connection_state();
  ui_begin_hud_frame(50);
  // Watching trackside, the board and the lines start below the ticker.
  const float ticker = main_loop.view == VIEW_TRACKSIDE ? hud_spectator_ticker_lines() * 50.0f / 40.0f : 0.0f;
  glTranslatef(0, -ticker, 0);
  // The frame's pen starts 49 lines above the bottom, the board's a quarter
  // line lower, and it keeps a quarter line clear above the bottom.
  draw_results_board(slot, 48.5f - ticker);

  // The slowest frame since the previous overlay, measured again from here.
  const int32_t fps = hud_fps_of_step(frame_step_max);
  frame_step_max = main_loop.timing.step_max = 0.0;
  frame_step_min = main_loop.timing.step_min = 1.0;
  char text[160];
  if (draw_fps) {
    snprintf(text, sizeof text, "FPS - %d", fps);
    line(text);
  }
  if (draw_time) {
    const int32_t ticks = track.layout.tick_counter - track.layout.gate_drop_tick;
    char time[32];
    hud_format_tenths(time, sizeof time, (float)((ticks > 0 ? ticks : 0) * TICK_LENGTH));
    snprintf(text, sizeof text, "Time - %s ", time);
    line(text);
  }
  if (draw_ping && client_socket_open() && race_mode.client_slot < RIDER_SLOTS) {
    snprintf(text, sizeof text, "Ping - %dms (%dms offset)",
             (int)(TICK_LENGTH * client_riders[race_mode.client_slot].ping * 1000.0),
             (int)(TICK_LENGTH * (client_server_tick - track.layout.tick_counter) * 1000.0));
    line(text);
  }

  if (draw_render_stats) {
    HudStatValues now;
    hud_current_stats(&now);
    hud_raise_stat_maxima(&now);
    const HudStatMaxima& top = hud_stat_maxima;
    const struct {
      const char* label;
      int32_t value, max;
    } stats[] = {{"Ground polygons", now.ground_polygons, top.ground_polygons},
                 {"Model polygons", now.model_polygons, top.model_polygons},
                 {"Billboards", now.billboards, top.billboards},
                 {"Decals", now.decals, top.decals},
                 {"Texture Changes", now.texture_changes, top.texture_changes},
                 {"Shader Changes", now.shader_changes, top.shader_changes}};
    for (const auto& st : stats) {
      snprintf(text, sizeof text, "%s - %d max=%d", st.label, st.value, st.max);
      line(text);
    }
  }

  // The newest shown lines of the ring, oldest first.
  int32_t shown = message_ring.shown;
  if (shown > 1000) shown = 1000;
  for (int32_t i = shown; i >= 1; i--) {
    int32_t k = message_ring.next - i;
    if (k < 0) k += 1000;
    if (k < 0 || k >= 1000) continue;
    char ring_line[128];
    snprintf(ring_line, sizeof ring_line, "%.127s", message_ring.lines[k]);
    line(ring_line);
  }
  ui_end_frame();
  glPopAttrib();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
}
