// Cameras: matrices from yaw and pitch or a quaternion, the rider's eye on
// the rider body, and the spectator views (camera path or trackside).
#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "sim/bike.h"
#include "view/view.h"

// Builds a camera position, matrix and field of view from one of several sources and hands them to
// view_render_world. The rider view reads its pose from a physics body and adds an eye height and
// a tilt. The spectator view first asks the keyframe path for a pose and falls back to a trackside
// or the free camera when the path is off or empty.
GrowArray camera_keyframes;
int32_t camera_path_enabled = 0;
float camera_fov = 110.0f;
float camera_first_person_height = 0.0f;
float camera_first_person_angle = 0.0f;
int32_t camera_print_orientation = 0;
float listener_velocity[3];

namespace {

const float tick_length = 1.0f / 128.0f;  // seconds

// Half turn about the vertical: the quaternion's forward becomes the view direction.
void path_matrix(float m[9], const float q[4]) {
  // Keyframes store the quaternion as x, y, z, w, while the callee takes w first.
  view_matrix_from_quat(m, q[3], q[0], q[1], q[2]);
  // Negating the x and z rows makes the identity quaternion look along +z, the same as yaw 0 does
  // below.
  for (int i : {0, 1, 2, 6, 7, 8}) m[i] = -m[i];
}

}  // namespace

// The view direction is minus the third column, (sin y cos p, sin p, cos y cos p), so yaw pi/2 at
// pitch 0 looks along +x. The zero in m[3] keeps the right axis level, so the camera has no roll.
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
  // Stops at the first keyframe later than now, which relies on ascending ticks. With ticks 100
  // and 228, now = 164 gives i = 1 and g = 64 / 128 = 0.5.
  int32_t i = 0;
  while (i < count && k[i].tick <= now) i++;
  // Outside the path the nearest end pose holds, so below this block both k[i - 1] and k[i] exist.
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
    // q and -q are the same rotation; flipping the start when the dot product is negative makes
    // the blend take the shorter way round.
    if (dot < 0) q[a] = -q[a];
    q[a] += g * (s.rotation[a] - q[a]);
    length += q[a] * q[a];
  }
  // A linear blend of two unit quaternions is shorter than 1, and the matrix formula needs unit
  // length.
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
  // Eye points in the body's frame: height 0 gives A, 1 gives B, and 0.5 the midpoint (0, 0.78,
  // -0.80).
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
  // Turns the up and backward columns about the camera's right axis; a positive angle tilts the
  // view down. The orientation printed above is the one before this tilt.
  for (int row = 0; row < 3; row++) {
    const float c1 = m[row * 3 + 1], c2 = m[row * 3 + 2];
    m[row * 3 + 1] = c1 * ca - c2 * sa;
    m[row * 3 + 2] = c1 * sa + c2 * ca;
  }
  const dReal* v = dBodyGetLinearVel(body);
  for (int i = 0; i < 3; i++) listener_velocity[i] = (float)v[i];
  view_render_world(position, m, camera_fov, viewed);
}

// Must return a reference, since view_render_spectator compares its address with free_camera to
// tell which camera was used.
const TrackCamera& view_spectator_camera(void) {
  const TrackCamera* cameras = (const TrackCamera*)track.cameras.data;
  return cameras && tv_camera >= 0 && tv_camera < track.cameras.count ? cameras[tv_camera] : free_camera;
}

int view_render_spectator(void) {
  float position[3], matrix[9], fov;
  if (camera_path_enabled && view_camera_path_pose(track.layout.tick_counter, position, matrix, &fov)) {
    // With -1 as the viewed slot, no bike is treated as the one the camera rides on.
    view_render_world(position, matrix, fov, -1);
    return SPECTATOR_PATH;
  }
  const TrackCamera& t = view_spectator_camera();
  view_matrix_from_yaw_pitch(matrix, t.pitch, t.yaw);
  listener_velocity[0] = listener_velocity[1] = listener_velocity[2] = 0;
  view_render_world(t.position, matrix, t.fov, -1);
  return &t != &free_camera ? SPECTATOR_TRACKSIDE : SPECTATOR_FREE;
}
