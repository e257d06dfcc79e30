// The race HUD, the 2D overlay and the title / loading screen: what their
// files share with the frame loop, start-up and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/shell_local.h"

struct BikeRecord;

// Texture ids loaded at start-up (0 while none is loaded: nothing drawn).
extern int32_t hud_tach_texture, hud_shifter_texture, hud_pitboard_texture, title_texture;

// The highest render statistics seen while they are shown; the console's
// "renderstats" resets them.
struct HudStatMaxima {
  int32_t ground_polygons, model_polygons, billboards, decals, texture_changes, shader_changes;
};
extern HudStatMaxima hud_stat_maxima;
// This frame's render statistics, in the order of the maxima.
typedef HudStatMaxima HudStatValues;
void hud_current_stats(HudStatValues* out);
// Raises each maximum to its current value.
void hud_raise_stat_maxima(const HudStatValues* now);

// The race HUD of the rider slot: tachometer, gear, pitboard, lapping bar,
// lean indicator (only with a bike in the slot), then the track map and the
// race banner.
void hud_draw_race(int32_t slot);
// The overlay: results board, statistics lines, console message lines; the
// slot marks the viewed rider's results row.
void hud_draw_overlay(int32_t slot);
// The lean indicator of the bike against the ground under it.
void hud_tilt_gauge(BikeRecord* bike);
// A ring sector from angle `from` to `to` (radians from up towards right) as
// one quad strip, inner edge in inner colour, outer edge in outer colour.
void hud_ring_arc(float from, float to, float inner_radius, float outer_radius, const float inner[4],
                  const float outer[4]);
// Title picture, message (logged) and build tag on black; the caller begins
// and ends the frame. An empty message gives the title screen.
void hud_loading_screen(const char* message);
// A textured rectangle, (x0, y0) at texture (0, 0).
void hud_draw_textured_quad(int32_t texture, float x0, float y0, float x1, float y1);
// The spectator view (camera path, free or trackside camera) and over the
// latter two the trackside overlay: the watched rider's name online, and from
// a track camera the running-order ticker and the lap box.
void hud_draw_spectator(void);
// Lines (of a HUD frame of 40 per window height) that the spectator view's
// running-order ticker takes along the top: 0 for the camera path and the
// free camera, which show no ticker. The overlay starts below them.
float hud_spectator_ticker_lines(void);
// The track map of the top-right corner with every bike (nothing without a
// map texture or terrain).
void hud_draw_map(int32_t slot);

// ---------------------------------------------------------------------------
// What the drawing computes, apart from the drawing (tested on its own)

// The best of laps 2 .. completed laps (lap 1 never counts): its number in
// *lap and its time returned; lap 0 and 0 s when there is none.
float hud_best_lap(const BikeRecord* bike, int32_t* lap);
// The row of the slot in the running order, the row count when absent.
int32_t hud_order_position(int32_t slot);
// Gap (s) of running-order row p to the rider ahead (to the second for the
// leader): negative behind, positive for the leader's lead, 0 with fewer
// than two rows or a missing crossing.
float hud_order_gap(int32_t p);
// The same for row p of any order (the final results).
float hud_rows_gap(const RunningOrder* order, int32_t p);
// "m:ss.t" (tenths) and "m:ss.mmm" of a time in seconds.
void hud_format_tenths(char* out, size_t size, float seconds);
void hud_format_millis(char* out, size_t size, float seconds);
// The lapping bar's text for the rider in running-order row p: the riders
// ahead about to lap him, each " number (seconds) ". Empty when none.
void hud_lapping_text(int32_t p, char* out, size_t size);
// The banner's second line: the race length in laps and/or minutes.
void hud_race_length_text(int32_t length_ticks, int32_t laps, char* out, size_t size);
// The name of the points-series event being raced, null outside one.
const char* hud_series_event_name(void);
// The banner's opacity at t seconds into the race (0 from 3 s on).
float hud_banner_alpha(double t);
// Frames per second of the slowest frame step; 0 before any was measured.
int32_t hud_fps_of_step(double slowest_step);
// The lean indicator's angle (radians) of the bike against the ground normal.
float hud_lean_angle(BikeRecord* bike);
