// Cameras: matrices from yaw and pitch or a quaternion, the rider's eye on
// the rider body, and the spectator views (camera path or trackside).
#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "core/font.h"
#include "core/ui.h"
#include "shell/results.h"
#include "shell/shell.h"
#include "sim/bike.h"
#include "view/view.h"

GrowArray camera_keyframes;
int32_t camera_path_enabled = 0;
float camera_fov = 110.0f;
float camera_first_person_height = 0.0f;
float camera_first_person_angle = 0.0f;
int32_t camera_print_orientation = 0;
float listener_velocity[3];

namespace {

const float tick_length = 1.0f / 128.0f;  // seconds
// The ticker's two rows of cells from a quarter line below the top, in lines
// of a HUD frame of 40.
const float ticker_lines = 2.25f;

// Half turn about the vertical: the quaternion's forward becomes the view direction.
void path_matrix(float m[9], const float q[4]) {
  view_matrix_from_quat(m, q[3], q[0], q[1], q[2]);
  for (int i : {0, 1, 2, 6, 7, 8}) m[i] = -m[i];
}

// The running-order ticker of the trackside overlay: one cell per rider
// (position, number, gap to the leader) and a gap cell, scrolling left two
// cells a second.
void draw_ticker() {
  // The final results once made, else the live order.
  const RunningOrder& order = results_final ? race_results : running_order;
  int32_t rows[RIDER_SLOTS], m = 0;
  const bool spectator = client_connected && race_slot == NO_SLOT;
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

void view_matrix_from_yaw_pitch(float m[9], float p, float y) {
  const float sp = sinf(p), cp = cosf(p), sy = sinf(y), cy = cosf(y);
  m[0] = -cy, m[1] = -sp * sy, m[2] = -sy * cp;
  m[3] = 0, m[4] = cp, m[5] = -sp;
  m[6] = sy, m[7] = -sp * cy, m[8] = -cy * cp;
}

void view_matrix_from_quat(float m[9], float w, float x, float y, float z) {
  m[0] = 1 - 2 * y * y - 2 * z * z, m[1] = 2 * x * y - 2 * w * z, m[2] = 2 * x * z + 2 * w * y;
  m[3] = 2 * x * y + 2 * w * z, m[4] = 1 - 2 * x * x - 2 * z * z, m[5] = 2 * y * z - 2 * w * x;
  m[6] = 2 * x * z - 2 * w * y, m[7] = 2 * y * z + 2 * w * x, m[8] = 1 - 2 * x * x - 2 * y * y;
}

int view_camera_path_pose(int32_t now, float position[3], float matrix[9], float* fov) {
  const CameraKeyframe* k = (const CameraKeyframe*)camera_keyframes.data;
  const int32_t count = k ? camera_keyframes.count : 0;
  if (count <= 0) return 0;
  int32_t i = 0;
  while (i < count && k[i].tick <= now) i++;
  if (i == 0 || i == count) {
    const CameraKeyframe& one = k[i == 0 ? 0 : count - 1];
    for (int a = 0; a < 3; a++) position[a] = one.position[a];
    path_matrix(matrix, one.rotation);
    *fov = one.fov;
    return 1;
  }
  const CameraKeyframe &r = k[i - 1], &s = k[i];
  float g = 0;
  if (s.tick != r.tick) {
    g = (float)(now - r.tick) / (float)(s.tick - r.tick);
    g = g < 0 ? 0 : g > 1 ? 1 : g;
  }
  for (int a = 0; a < 3; a++) position[a] = r.position[a] + g * (s.position[a] - r.position[a]);
  float q[4], dot = 0, length = 0;
  for (int a = 0; a < 4; a++) q[a] = r.rotation[a], dot += r.rotation[a] * s.rotation[a];
  for (int a = 0; a < 4; a++) {
    if (dot < 0) q[a] = -q[a];
    q[a] += g * (s.rotation[a] - q[a]);
    length += q[a] * q[a];
  }
  length = sqrtf(length);
  if (length > 0)
    for (float& c : q) c /= length;
  else
    q[0] = q[1] = q[2] = 0, q[3] = 1;
  path_matrix(matrix, q);
  *fov = r.fov + g * (s.fov - r.fov);
  return 1;
}

void view_render_rider(dxBody* body, int32_t viewed) {
  static const float A[3] = {0.0f, 0.5f, -0.4f}, B[3] = {0.0f, 1.0583830f, -1.1933695f};
  const float h = camera_first_person_height;
  dVector3 eye;
  dBodyGetRelPointPos(body, A[0] + h * (B[0] - A[0]), A[1] + h * (B[1] - A[1]), A[2] + h * (B[2] - A[2]), eye);
  const dReal* r = dBodyGetRotation(body);  // 3 rows of 4
  float m[9];
  for (int row = 0; row < 3; row++)
    for (int c = 0; c < 3; c++) m[row * 3 + c] = (float)r[row * 4 + c];
  const float position[3] = {(float)eye[0], (float)eye[1], (float)eye[2]};
  if (camera_print_orientation)
    printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n",
           (double)((float)track.layout.tick_counter * tick_length), position[0], position[1], position[2], m[0], m[3],
           m[6], m[2], m[5], m[8]);
  // Whoever reads the lines follows the ride as it happens.
  if (camera_print_orientation) fflush(stdout);
  const double a = camera_first_person_angle * 0.017453292519943295;
  const float ca = (float)cos(a), sa = (float)sin(a);
  for (int row = 0; row < 3; row++) {
    const float c1 = m[row * 3 + 1], c2 = m[row * 3 + 2];
    m[row * 3 + 1] = c1 * ca - c2 * sa;
    m[row * 3 + 2] = c1 * sa + c2 * ca;
  }
  const dReal* v = dBodyGetLinearVel(body);
  for (int i = 0; i < 3; i++) listener_velocity[i] = (float)v[i];
  view_render_world(position, m, camera_fov, viewed);
}

namespace {

const TrackCamera& spectator_camera(void) {
  const TrackCamera* cameras = (const TrackCamera*)track.cameras.data;
  return cameras && tv_camera >= 0 && tv_camera < track.cameras.count ? cameras[tv_camera] : free_camera;
}

}  // namespace

float view_spectator_ticker_lines(void) {
  const bool path = camera_path_enabled && camera_keyframes.data && camera_keyframes.count > 0;
  return path || &spectator_camera() == &free_camera ? 0.0f : ticker_lines;
}

void view_render_spectator(void) {
  float position[3], matrix[9], fov;
  if (camera_path_enabled && view_camera_path_pose(track.layout.tick_counter, position, matrix, &fov)) {
    view_render_world(position, matrix, fov, -1);
    return;
  }
  const TrackCamera& t = spectator_camera();
  view_matrix_from_yaw_pitch(matrix, t.pitch, t.yaw);
  listener_velocity[0] = listener_velocity[1] = listener_velocity[2] = 0;
  view_render_world(t.position, matrix, t.fov, -1);
  if (tv_auto && client_connected && viewed_slot != client_slot) {
    if (const char* name = shell_rider_name(viewed_slot)) {
      ui_begin_hud_frame(30);
      glTranslatef(0, -28, 0);
      font_draw_centered_shadowed(1, 1, 1, 1, 0, 30.0f * view_extent_x / view_extent_y, name);
      ui_end_frame();
    }
  }
  if (&t != &free_camera) {
    draw_ticker();
    draw_lap_box();
  }
}
