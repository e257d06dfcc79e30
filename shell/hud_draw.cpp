// The race HUD over the rider's and the chase view: tachometer and gear,
// pitboard, lapping bar, lean indicator and the race banner. Corner pieces
// are drawn in the projection's plane at depth -1, scaled by a fraction of
// its half height, so they keep their size against the window's height.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/font.h"
#include "core/ui.h"
#include "shell/client_local.h"
#include "shell/hud_local.h"
#include "shell/series.h"
#include "shell/session_local.h"
#include "sim/bike.h"
#include "sim/gate.h"
#include "sim/race.h"
#include "view/view.h"

namespace {

// Draws the race HUD with fixed-function OpenGL and works out the numbers and texts shown on it.
// hud_draw_race saves the GL state, draws the bike's instruments if the slot holds a bike, then
// the map and banner, and restores the state. The drawing helpers here load their own modelview
// matrix and may leave it changed, so hud_draw_race brackets them with one push and pop. The row
// found by hud_order_position selects the rider for the pitboard and the lapping bar. Race times
// are kept in ticks and become seconds through TICK_LENGTH.
const float PI = 3.14159265358979f;

// A slot out of range gives null just as an empty one does, so callers need a single test.
BikeRecord* slot_bike(int32_t slot) {
  return slot >= 0 && slot < RIDER_SLOTS ? rider_slots.bike[slot] : nullptr;
}

void blend_on(void) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void texturing_on(int32_t texture) {
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
}

void flat_off(void) {
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

// A textured rectangle; the texture's (u0, v0) at the top-left corner.
void textured_rect(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
  // Under GL_MODULATE the texture is multiplied by the current colour, so a colour left by earlier
  // text or shapes would tint it.
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(u0, v0);
  glVertex2f(x0, y0);
  glTexCoord2f(u0, v1);
  glVertex2f(x0, y1);
  glTexCoord2f(u1, v1);
  glVertex2f(x1, y1);
  glTexCoord2f(u1, v0);
  glVertex2f(x1, y0);
  glEnd();
}

// Rider number, lap and position, gap, last and best lap on the board.
void draw_pitboard(BikeRecord* bike, int32_t p) {
  const float hx = view_extent_x, hy = view_extent_y;
  blend_on();
  texturing_on(hud_pitboard_texture);
  glLoadIdentity();
  glTranslatef(-hx, -hy, -1);
  const float s = 0.6227179039811686f * hy;
  glScalef(s, s, s);
  // The board covers 0.6875 units in height and the same fraction of the texture, cutting off the
  // strips above and below it.
  textured_rect(0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);
  // From here each move is relative to the last one and in the scaled units, so inserting or
  // dropping a line shifts all the text below it.
  glTranslatef(0.37109375f, 0.6796875f, 0);
  glScalef(0.0703125f, 0.0703125f, 0.0703125f);
  font_draw_colored(0, 0, 0, 1, bike_get_number(bike));

  const int32_t laps = gate_lap_and_index(bike);
  char line[64];
  // The lap shown is the one being ridden: with two laps completed, the second rider reads "L3
  // P2". A time trial shows no lap number.
  if (time_trial) snprintf(line, sizeof line, "P%d", p + 1);
  else snprintf(line, sizeof line, "L%d P%d", laps + 1, p + 1);
  glTranslatef(0, -2, 0);
  glScalef(1.25f, 1.25f, 1.25f);
  font_draw_colored(0, 0, 0, 1, line);

  glTranslatef(0, -1, 0);
  // A rider missing from the order has p equal to the row count and shows +0.0. The sign is
  // printed for gains as well as deficits.
  snprintf(line, sizeof line, "%+.1f ", p < running_order.count ? hud_order_gap(p) : 0.0f);
  font_draw_colored(0, 0, 0, 1, line);

  float last = 0, best = 0;
  if (time_trial) {
    last = (float)(tt_last_lap * TICK_LENGTH);
    best = (float)(tt_best_lap * TICK_LENGTH);
  } else {
    int32_t best_lap = 0;
    // Lap 1 is left out here as in hud_best_lap, so neither time appears until lap 2 is complete.
    last = laps >= 2 ? gate_lap_time(bike, laps) : 0;
    best = hud_best_lap(bike, &best_lap);
  }
  glTranslatef(-2, -1, 0);
  char time[32];
  // The cursor moves down only after a line is drawn, so "Best" takes the place of a missing
  // "Last".
  if (last > 0) {
    hud_format_tenths(time, sizeof time, last);
    snprintf(line, sizeof line, "Last - %s ", time);
    font_draw_colored(0, 0, 0, 1, line);
    glTranslatef(0, -1, 0);
  }
  if (best > 0) {
    hud_format_tenths(time, sizeof time, best);
    snprintf(line, sizeof line, "Best - %s", time);
    font_draw_colored(0, 0, 0, 1, line);
    glTranslatef(0, -1, 0);
  }
}

void draw_tachometer(BikeRecord* bike) {
  const float hx = view_extent_x, hy = view_extent_y;
  blend_on();
  texturing_on(hud_tach_texture);
  glLoadIdentity();
  glTranslatef(hx, -hy, -1);
  const float s = 0.23340251273656992f * hy;
  glScalef(s, s, s);
  // Moves the centre one radius in from the right and bottom edges, so the dial touches both.
  glTranslatef(-1, 1, 0);
  textured_rect(-1, 1, 1, -1, 0, 0, 1, 1);

  // 0 rpm 135 degrees left of up, 8000 straight up, 16000 135 degrees right.
  flat_off();
  glPushMatrix();
  // Positive angles turn anticlockwise in OpenGL, hence the minus: 12000 rpm gives -67.5 degrees,
  // right of up. Nothing limits the needle at the ends of the scale.
  glRotatef(-(bike_get_rpm(bike) * 0.000046875f - 0.375f) * 360.0f, 0, 0, 1);
  glColor4f(0.75f, 0, 0, 1);
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0.75f);
  glVertex2f(-0.1f, 0.25f);
  glVertex2f(0.1f, 0.25f);
  glEnd();
  glPopMatrix();

  // Gear g in column g mod 3, row (g div 3) mod 3 of the gear plate; a
  // gear below 0 wraps into the grid rather than reading off its edge.
  blend_on();
  texturing_on(hud_shifter_texture);
  const int32_t g = bike_get_gear(bike);
  const int32_t column = ((g % 3) + 3) % 3;
  // Subtracting 2 first makes the division round down for negative gears. Gear 4 gives column 1,
  // row 1; gear -1 gives column 2, row 2, the last cell.
  const int32_t row = (((g >= 0 ? g : g - 2) / 3) % 3 + 3) % 3;
  const float third = 1.0f / 3.0f;
  textured_rect(-third, third, third, -third, column * third, row * third, (column + 1) * third, (row + 1) * third);
}

// The bottom bar naming the riders about to lap the viewed one.
void draw_lapping_bar(int32_t p) {
  char text[1024];
  hud_lapping_text(p, text, sizeof text);
  if (!text[0]) return;
  const float hx = view_extent_x, hy = view_extent_y;
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(-hx, -hy, -1);
  const float a = 2.0f * hy / 30.0f;
  glScalef(a, a, a);
  // The window is 30 units high, so its width in the same units follows its shape: 40 for a 4:3
  // window.
  const float width = 2.0f * hx / a;
  ui_fill_rect(0, 0.5f, 1, 0.5f, 0, 0, width, 1);
  font_draw_centered(1, 1, 1, 1, 0, width, text);
  glPopMatrix();
  flat_off();
}

// The viewed network rider's name near the bottom.
void draw_rider_name(int32_t slot) {
  // The range test must come before client_riders is indexed. The client's own slot gets no name.
  if (!client_socket_open() || slot == race_mode.client_slot || slot < 0 || slot >= RIDER_SLOTS) return;
  const char* name = client_riders[slot].name;
  if (!name || !*name) return;
  const float hx = view_extent_x, hy = view_extent_y;
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(-hx, -hy, -1);
  const float a = 2.0f * hy / 30.0f;
  glScalef(a, a, a);
  glTranslatef(0, 28, 0);
  font_draw_centered_shadowed(1, 1, 1, 1, 0, 2.0f * hx / a, name);
  glPopMatrix();
  flat_off();
}

// Track and race length, fading out over the third second of the race.
void draw_banner(void) {
  const double t = track.layout.tick_counter * TICK_LENGTH;
  if (!(t < 3)) return;
  const float alpha = hud_banner_alpha(t);
  glLoadIdentity();
  glTranslatef(0, 0, -1);
  glScalef(0.1f, 0.1f, 0.1f);
  // An event name replaces both the track name and the race length.
  if (const char* event = hud_series_event_name()) {
    font_draw_centered_shadowed(1, 1, 1, alpha, -10, 10, event);
    return;
  }
  font_draw_centered_shadowed(1, 1, 1, alpha, -10, 10, track.display_name ? track.display_name : "");
  char length[64];
  hud_race_length_text(track.layout.race_length, track.layout.laps, length, sizeof length);
  glTranslatef(0, -1, 0);
  font_draw_centered_shadowed(1, 1, 1, alpha, -10, 10, length);
}

}  // namespace

// ---------------------------------------------------------------------------
// Laps and gaps

float hud_best_lap(const BikeRecord* bike, int32_t* lap) {
  *lap = 0;
  if (!bike) return 0;
  const int32_t laps = gate_lap_and_index(bike);
  if (laps <= 1) return 0;
  int32_t best = 2;
  float best_time = gate_lap_time(bike, 2);
  for (int32_t i = 3; i <= laps; i++) {
    const float t = gate_lap_time(bike, i);
    // A time of 0 counts as unknown: it gives way to whatever follows and never replaces a real
    // time. Equal times keep the earlier lap, so 0, 95.5 and 95.5 for laps 2 to 4 give lap 3.
    if (best_time == 0 || (t != 0 && t < best_time)) {
      best = i;
      best_time = t;
    }
  }
  *lap = best;
  return best_time;
}

int32_t hud_order_position(int32_t slot) {
  const int32_t n = running_order.count < RIDER_SLOTS ? running_order.count : RIDER_SLOTS;
  for (int32_t i = 0; i < n; i++)
    if (running_order.rows[i].slot == slot) return i;
  // An absent slot yields an index just past the rows, which hud_rows_gap and hud_lapping_text
  // reject as out of range.
  return n;
}

float hud_order_gap(int32_t p) { return hud_rows_gap(&running_order, p); }

float hud_rows_gap(const RunningOrder* order, int32_t p) {
  const int32_t n = order->count < RIDER_SLOTS ? order->count : RIDER_SLOTS;
  if (n < 2 || p < 0 || p >= n) return 0;
  const RunningOrderRow& me = order->rows[p];
  const RunningOrderRow& other = order->rows[p == 0 ? 1 : p - 1];
  int32_t c, d;
  // With equal gate counts both row times belong to the same gate and can be compared directly.
  if (me.gates_passed == other.gates_passed) {
    c = me.time;
    d = other.time;
  } else {
    BikeRecord* mine = slot_bike(me.slot);
    BikeRecord* theirs = slot_bike(other.slot);
    if (!mine || !theirs) return 0;
    // Gate indices start at 0, so the smaller count less one is the last gate both have passed:
    // with 12 and 15 gates passed, index 11.
    const int32_t g = (me.gates_passed < other.gates_passed ? me.gates_passed : other.gates_passed) - 1;
    c = gate_get_time(mine, g);
    d = gate_get_time(theirs, g);
  }
  if (c <= 0 || d <= 0) return 0;
  // The other's time minus one's own: crossing 200 ticks after the rider ahead gives -200 ticks,
  // while the leader gets a positive lead over the second.
  return (float)((d - c) * TICK_LENGTH);
}

// ---------------------------------------------------------------------------
// Texts

namespace {

// Cuts off fractions of a millisecond rather than rounding: 83.5 s becomes 1 minute, 23 seconds
// and 500 milliseconds.
void split_time(float seconds, int32_t* minutes, int32_t* secs, int32_t* millis) {
  double ms = std::trunc((double)seconds * 1000.0);
  // Written as a negation so that NaN becomes 0 along with negative times; converting NaN to an
  // integer would be undefined.
  if (!(ms >= 0)) ms = 0;
  if (ms > 2e9) ms = 2e9;  // far beyond any race, still within the text
  const int32_t total = (int32_t)ms;
  *minutes = total / 60000;
  *secs = total / 1000 - 60 * *minutes;
  *millis = total % 1000;
}

}  // namespace

void hud_format_tenths(char* out, size_t size, float seconds) {
  int32_t m, s, ms;
  split_time(seconds, &m, &s, &ms);
  // Dividing cuts 999 ms to 9 tenths, so the tenths can't reach 10 and need no carry into the
  // seconds.
  snprintf(out, size, "%d:%02d.%d", m, s, ms / 100);
}

void hud_format_millis(char* out, size_t size, float seconds) {
  int32_t m, s, ms;
  split_time(seconds, &m, &s, &ms);
  snprintf(out, size, "%d:%02d.%03d", m, s, ms);
}

void hud_lapping_text(int32_t p, char* out, size_t size) {
  if (size == 0) return;
  // Set before the early returns, so the caller can tell from the first character that there is
  // nothing to show.
  out[0] = 0;
  const int32_t n = running_order.count < RIDER_SLOTS ? running_order.count : RIDER_SLOTS;
  const int32_t f = track.layout.normal_lap_count, q = track.layout.first_lap_count;
  // Riders are lapped only on a track with further laps; a viewed rider
  // missing from the order has no row to compare with.
  if (n < 2 || p < 0 || p >= n || f <= 0) return;
  const RunningOrderRow& me = running_order.rows[p];
  BikeRecord* mine = slot_bike(me.slot);
  if (!mine) return;
  const int32_t h = me.gates_passed;
  size_t used = 0;
  for (int32_t i = 0; i < p; i++) {
    const RunningOrderRow& other = running_order.rows[i];
    const int32_t g = other.gates_passed;
    // Skips everyone until the viewed rider has passed the first lap's gates, and riders who are
    // not ahead of him in gates.
    if (h < q || h >= g) continue;
    // The gate lead divided by the gates per lap, rounded up. With f = 10, h = 25 and g = 33 the
    // lead of 8 gives k = 1 and G = 22; rounding up keeps G at a gate the viewed rider has already
    // passed.
    const int32_t k = (g - h - 1) / f + 1;
    // The other's last gate, k laps earlier: where the viewed rider is now.
    const int32_t G = g - f * k - 1;
    const int32_t x = gate_get_time(mine, G);
    if (x < 0 || other.time < x) continue;
    if ((me.time - x) * TICK_LENGTH > 15) continue;
    // How long after the viewed rider the other crossed the same place on the track. Only a value
    // above 0 and up to 3 seconds makes an entry.
    const double t = (other.time - x) * TICK_LENGTH;
    BikeRecord* theirs = slot_bike(other.slot);
    if (!theirs || !(t > 0 && t <= 3) || used + 40 >= size) continue;
    int w = snprintf(out + used, size - used, " %.5s (%.1f) ", bike_get_number(theirs), t);
    // snprintf returns the length it wanted to write, which can exceed the room left; the cap
    // keeps used on the terminating zero.
    if (w > 0) used += (size_t)w < size - used ? (size_t)w : size - used - 1;
  }
}

void hud_race_length_text(int32_t length_ticks, int32_t laps, char* out, size_t size) {
  if (length_ticks < 1) {
    snprintf(out, size, "%d laps", laps);
    return;
  }
  // Adding a half before truncation rounds to the nearest minute: 890 seconds shows as 15 minutes.
  const int32_t minutes = (int32_t)std::trunc(length_ticks * TICK_LENGTH / 60.0 + 0.5);
  if (laps < 1) snprintf(out, size, "%d minutes", minutes);
  else snprintf(out, size, "%d minutes + %d laps", minutes, laps);
}

const char* shell_rider_name(int32_t slot) {
  if (slot < 0 || slot >= RIDER_SLOTS) return nullptr;
  const char* name = nullptr;
  // Online the name comes from the client's rider table. Offline only the player's own rider with
  // a bike has one, taken from the bike setup.
  if (client_socket_open()) name = client_riders[slot].name;
  else if (rider_slots.kind[slot] == RIDER_OWN && rider_slots.bike[slot]) name = bike_setup.name.text;
  return name && *name ? name : nullptr;
}

const char* hud_series_event_name(void) {
  if (series_pending < 0 || series_pending >= series_list_count) return nullptr;
  const PointsSeries& s = series_list[series_pending];
  if (series_pending_event < 0 || series_pending_event >= s.event_count || !s.events) return nullptr;
  return s.events[series_pending_event].name;
}

float hud_banner_alpha(double t) {
  const double a = 3.0 - t;
  // Full opacity lasts until 2 s, then falls evenly: 0.5 at 2.5 s.
  return (float)(a < 0 ? 0 : (a > 1 ? 1 : a));
}

int32_t hud_fps_of_step(double slowest_step) {
  // Before any frame was measured there is no rate to show.
  if (!(slowest_step > 0)) return 0;
  const double fps = std::trunc(1.0 / slowest_step);
  // The cap keeps a tiny step from overflowing the integer conversion.
  return fps > 1e9 ? 1000000000 : (int32_t)fps;
}

// ---------------------------------------------------------------------------
// Lean indicator

float hud_lean_angle(BikeRecord* bike) {
  dBodyID chassis = bike_get_chassis_body(bike);
  const dReal* p = dBodyGetPosition(chassis);
  // Without terrain heights the lean is measured against straight up.
  float normal[3] = {0, 1, 0};
  if (track.terrain && track.terrain->heights) terrain_triangle_normal(track.terrain, (float)p[0], (float)p[2], normal);
  dVector3 local;
  dBodyVectorFromWorld(chassis, normal[0], normal[1], normal[2], local);
  // The normal is now in the chassis's own axes, and its z part is ignored, so pitching about the
  // x axis alone reads as no lean.
  return (float)std::atan2(local[0], local[1]);
}

void hud_ring_arc(float from, float to, float inner_radius, float outer_radius, const float inner[4],
                  const float outer[4]) {
  // At most 31 segments per half turn.
  const int32_t n = (int32_t)std::trunc(std::fabs(to - from) * 31.0f / PI);
  glBegin(GL_QUAD_STRIP);
  for (int32_t i = 0; i <= n + 1; i++) {
    const float a = from + (to - from) * (float)i / (float)(n + 1);
    const float s = std::sin(a), c = std::cos(a);
    glColor4fv(inner);
    glVertex2f(inner_radius * s, inner_radius * c);
    glColor4fv(outer);
    glVertex2f(outer_radius * s, outer_radius * c);
  }
  glEnd();
}

void hud_tilt_gauge(BikeRecord* bike) {
  if (!bike) return;
  const float a = hud_lean_angle(bike);
  glPushAttrib(GL_ENABLE_BIT);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glLoadIdentity();
  glTranslatef(0, 0, -1);
  const float s = 0.9336100509462797f * view_extent_y;
  glScalef(s, s, s);
  blend_on();
  glDisable(GL_TEXTURE_2D);
  // Beyond 36 degrees either way the arc turns from black to red.
  const bool steep = std::fabs(a) > PI / 5;
  const float inner[4] = {steep ? 1.0f : 0.0f, 0, 0, 0};
  const float outer[4] = {steep ? 1.0f : 0.0f, 0, 0, 0.25f};
  // Positive lean fills the ring upwards from the left horizontal, negative lean from the right;
  // the arc's length equals the lean angle.
  if (a >= 0) hud_ring_arc(a - PI / 2, -PI / 2, 0.5f, 1, inner, outer);
  else hud_ring_arc(PI / 2, a + PI / 2, 0.5f, 1, inner, outer);
  glPopAttrib();
  flat_off();
}

void hud_draw_textured_quad(int32_t texture, float x0, float y0, float x1, float y1) {
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  textured_rect(x0, y0, x1, y1, 0, 0, 1, 1);
  // The texture environment isn't among the enable bits callers save, so modulation is put back by
  // hand for later textured drawing.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

// ---------------------------------------------------------------------------

void hud_draw_race(int32_t slot) {
  // The colour buffer bit also saves the blend function, which the enable bit alone would not.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  BikeRecord* bike = slot_bike(slot);
  if (bike) {
    draw_tachometer(bike);
    const int32_t p = hud_order_position(slot);
    draw_pitboard(bike, p);
    draw_lapping_bar(p);
    draw_rider_name(slot);
    if (bike_setup.lean_indicator.index == 1) hud_tilt_gauge(bike);
  }
  flat_off();
  hud_draw_map(slot);
  draw_banner();
  glPopMatrix();
  glPopAttrib();
  // Restoring the attributes may switch blending or texturing back on, so both are turned off
  // again for whatever is drawn next.
  flat_off();
  glColor4f(1, 1, 1, 1);
}
