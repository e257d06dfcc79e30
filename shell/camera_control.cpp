// Chase and trackside camera control: the chase camera behind or around the
// viewed bike, the trackside director and the free camera, and the smoothed
// ground height both keep above.
#include <ode/ode.h>

#include <cmath>

#include "shell/shell.h"
#include "view/view.h"

namespace {

// One control step. Rates in units per second are multiplied by it, so the control functions
// expect one call per step.
const float tick_length = 1.0f / 128.0f;  // seconds
const float pi = 3.14159265358979f;

struct CameraControlState {
  // The control's value at the previous call, kept to detect a new press.
  float last_sit_dab = 0;
};
CameraControlState control_state;

// Corrects by one turn at most, so the input must lie within three pi of zero. 3.5 becomes about
// -2.78.
float wrap_angle(float a) {
  if (a > pi) a -= 2 * pi;
  if (a < -pi) a += 2 * pi;
  return a;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Lands exactly on the goal instead of passing it: 0.9 toward 1 with step 0.25 gives 1.
float move_toward(float value, float goal, float step) {
  if (value < goal) return value + step < goal ? value + step : goal;
  return value - step > goal ? value - step : goal;
}

// Zero counts as positive.
bool same_sign(float a, float b) { return (a < 0) == (b < 0); }

}  // namespace

// Weighted mean of the height samples around a point: full weight inside r, then falling linearly
// to zero at r plus one spacing. With r 10 and spacing 4, a sample 12 away weighs 0.5.
float main_mean_ground_height(const Terrain* t, float x, float z, float r) {
  const float s = t->spacing;
  const int32_t last = t->side - 1;
  // Limited before the cast, because converting a float outside the integer range is undefined.
  auto cell = [&](float v) { return (int32_t)clampf(v, -1e8f, 1e8f); };
  const int32_t c0 = cell(floorf((x - r) / s)), c1 = cell(ceilf((x + r) / s));
  const int32_t w0 = cell(floorf((z - r) / s)), w1 = cell(ceilf((z + r) / s));
  auto height = [&](int32_t c, int32_t w) {
    c = c < 0 ? 0 : c > last ? last : c;
    w = w < 0 ? 0 : w > last ? last : w;
    return t->heights[(int64_t)w * t->side + c];
  };
  double sum = 0, weights = 0;
  // A box wider than the grid only repeats border samples: cap the work.
  if ((int64_t)(c1 - c0 + 1) * (w1 - w0 + 1) <= 1 << 22)
    for (int32_t w = w0; w <= w1; w++)
      for (int32_t c = c0; c <= c1; c++) {
        // Distances use the unclamped indices, so a border sample repeated outside the grid is
        // weighted by the place it stands in for.
        const float dx = (float)c * s - x, dz = (float)w * s - z, e = dx * dx + dz * dz;
        float weight = 0;
        if (e < r * r)
          weight = 1;
        else if (e < (r + s) * (r + s))
          weight = (r + s - sqrtf(e)) / s;
        if (weight <= 0) continue;
        sum += weight * height(c, w);
        weights += weight;
      }
  // With the loop skipped by the cap there are no weights, so one corner sample of the box,
  // clamped to the grid, answers instead.
  if (weights <= 0) return height(c0, w0);
  return (float)(sum / weights);
}

// Turns a camera by one step. Both modes produce goals for the yaw and pitch rates in radians per
// second; the rates approach these gradually and are then added to the angles. The results are
// stored in the camera, so its motion carries over to the next call.
void main_aim_tv_camera(TrackCamera* cam, const float k[CONTROL_COUNT], const float p[3], const float u[3], int snap) {
  const float D = tick_length;
  float yaw_goal, pitch_goal, yaw_rate, pitch_rate, base_yaw, base_pitch;
  if (tv_auto) {
    const float dx = p[0] - cam->position[0], dy = p[1] - cam->position[1], dz = p[2] - cam->position[2];
    const float px = dx + u[0] * D, py = dy + u[1] * D, pz = dz + u[2] * D;
    const float Y = atan2f(dx, dz);
    // How fast the target's bearing changes, from its position one step ahead. Wrapping the
    // difference keeps a crossing of plus or minus pi from looking like a full turn.
    const float F = clampf(wrap_angle(atan2f(px, pz) - Y) / D, -2 * pi, 2 * pi);
    base_yaw = snap ? Y : cam->yaw;
    const float E = clampf(wrap_angle(Y - base_yaw), -pi / 2, pi / 2);
    // The target's own angular speed is added only when it widens the error. An error of 0.2 with
    // speed 0.5 gives a goal of 0.7; with speed -0.5 the goal stays 0.2.
    yaw_goal = same_sign(F, E) ? E + F : E;
    const float P = atan2f(dy, sqrtf(dx * dx + dz * dz));
    const float G = clampf((atan2f(py, sqrtf(px * px + pz * pz)) - P) / D, -2 * pi, 2 * pi);
    base_pitch = snap ? P : cam->pitch;
    pitch_goal = (P - base_pitch) * pi / 4;
    if (same_sign(G, P - base_pitch)) pitch_goal += G;
    // On a snap the rates start at their goals, so the limit below does not delay them.
    yaw_rate = snap ? yaw_goal : cam->yaw_rate;
    pitch_rate = snap ? pitch_goal : cam->pitch_rate;
    if (cam->autofovsize > 0) {
      // Twice the angle that autofovsize spans at this distance, in degrees: size 5 at distance 50
      // gives about 11.4.
      const float goal = atan2f(cam->autofovsize, sqrtf(dx * dx + dy * dy + dz * dz)) * 360.0f / pi;
      if (snap) {
        cam->fov = goal;
      } else {
        // The step grows with the gap: 10 degrees off closes by 21/128, about 0.16 degrees, per
        // call. The limits at zero prevent overshoot.
        const float d = cam->fov - goal, m = D * (2 * fabsf(d) + 1);
        cam->fov = d >= 0 ? goal + fmaxf(d - m, 0) : goal + fminf(d + m, 0);
      }
    }
  } else {
    yaw_goal = k[CONTROL_STEER] * 3 * pi / 8;
    pitch_goal = k[CONTROL_SHIFT] * pi / 4;
    yaw_rate = cam->yaw_rate, pitch_rate = cam->pitch_rate;
    base_yaw = cam->yaw, base_pitch = cam->pitch;
  }
  // Caps the change of either rate at pi radians per second, per second.
  cam->yaw_rate = move_toward(yaw_rate, yaw_goal, pi * D);
  cam->pitch_rate = move_toward(pitch_rate, pitch_goal, pi * D);
  cam->yaw = wrap_angle(base_yaw + D * cam->yaw_rate);
  cam->pitch = clampf(base_pitch + D * cam->pitch_rate, -pi / 2, pi / 2);
}

// Places the camera and builds its axes from a target point, a row-major rotation and a velocity.
// With own set it trails the bike; otherwise it uses the orbit settings that camera_orbit_control
// changes.
void camera_chase_place(const float t[3], const float rot[9], const float vel[3], int own, float position[3],
                        float m[9]) {
  float o[3], d, h;
  if (own) {
    d = chase_distance, h = chase_height;
    const float A[3] = {-rot[2], -rot[5], -rot[8]};  // forward: the negated third column
    const float V[3] = {vel[0], 0, vel[2]};
    const float s = sqrtf(V[0] * V[0] + V[2] * V[2]);
    float heading[3];
    if (chase_rigid) {
      heading[0] = A[0], heading[1] = 0, heading[2] = A[2];
    } else if (s * s >= 900) {
      heading[0] = V[0], heading[1] = 0, heading[2] = V[2];
    } else {
      // Below speed 10 the bike's facing decides, from 30 its travel direction, with a blend
      // between: speed 20 gives w 0.5. The velocity is not normalised, so it dominates the blend
      // early.
      const float w = clampf((s - 10) * 0.05f, 0, 1);
      for (int i = 0; i < 3; i++) heading[i] = A[i] + w * (V[i] - A[i]);
    }
    for (int i = 0; i < 3; i++) o[i] = -heading[i];
  } else {
    d = orbit_distance, h = orbit_height;
    o[0] = sinf(orbit_yaw), o[1] = 0, o[2] = cosf(orbit_yaw);
  }
  float len = sqrtf(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
  if (!(len > 1e-6f)) o[0] = 0, o[1] = 0, o[2] = 1, len = 1;  // a bike pointing straight up: look from +z
  // Height comes from h alone. Any vertical part of o still counts in len, so a pitched bike draws
  // the camera closer horizontally.
  position[0] = t[0] + o[0] / len * d;
  position[2] = t[2] + o[2] / len * d;
  position[1] = t[1] + h;
  if (track.terrain && track.terrain->heights) {
    // Raises the camera but does not lower it. This precedes the axes below, so the view still
    // points at the target from the raised place.
    const float ground = main_mean_ground_height(track.terrain, position[0], position[2], 10) + 5;
    if (ground > position[1]) position[1] = ground;
  }
  float back[3] = {position[0] - t[0], position[1] - t[1], position[2] - t[2]};
  // The cross product of world up and back. It is horizontal, which keeps the view free of roll;
  // directly above the target it vanishes and the x axis replaces it.
  float right[3] = {back[2], 0, -back[0]};
  auto normalise = [](float v[3], const float fallback[3]) {
    float l = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(l > 1e-6f)) {
      for (int i = 0; i < 3; i++) v[i] = fallback[i];
      return;
    }
    for (int i = 0; i < 3; i++) v[i] /= l;
  };
  static const float up_axis[3] = {0, 1, 0}, x_axis[3] = {1, 0, 0};
  normalise(back, up_axis);
  normalise(right, x_axis);
  float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                 back[0] * right[1] - back[1] * right[0]};
  normalise(up, up_axis);
  // The columns are right, up and back; the camera looks along negative back.
  for (int i = 0; i < 3; i++) m[3 * i] = right[i], m[3 * i + 1] = up[i], m[3 * i + 2] = back[i];
}

void camera_render_chase(dxBody* chassis, int own) {
  dVector3 target;
  dBodyGetRelPointPos(chassis, chase_offset[0], chase_offset[1], chase_offset[2], target);
  const dReal* r = dBodyGetRotation(chassis);
  const dReal* v = dBodyGetLinearVel(chassis);
  const float t[3] = {(float)target[0], (float)target[1], (float)target[2]};
  float rot[9];
  // ODE pads each rotation row to four values, hence the stride of 4 in the copy below.
  for (int row = 0; row < 3; row++)
    for (int c = 0; c < 3; c++) rot[row * 3 + c] = (float)r[row * 4 + c];
  const float vel[3] = {(float)v[0], (float)v[1], (float)v[2]};
  float position[3], matrix[9];
  camera_chase_place(t, rot, vel, own, position, matrix);
  view_render_world(position, matrix, camera_fov, -1);
  // The listener gets the bike's velocity, not the camera's own movement.
  for (int i = 0; i < 3; i++) listener_velocity[i] = vel[i];
}

void camera_orbit_control(const float k[CONTROL_COUNT]) {
  // A steer value of 1 turns pi/4 radians per second at 128 calls a second. The distance below
  // changes by 2 units per second and stops at 0.25, short of the target.
  orbit_yaw = wrap_angle(orbit_yaw + k[CONTROL_STEER] * pi / 512);
  if (k[CONTROL_THROTTLE] > 0.5f) orbit_distance = fmaxf(orbit_distance - 1.0f / 64, 0.25f);
  if (k[CONTROL_FRONT_BRAKE] > 0.5f) orbit_distance += 1.0f / 64;
  orbit_height += k[CONTROL_SHIFT] * tick_length;
}

void camera_trackside_control(const float k[CONTROL_COUNT], int32_t gates, const float target[3],
                              const float velocity[3]) {
  // Toggles on the press only; holding the control does not toggle again.
  if (control_state.last_sit_dab < 0.5f && k[CONTROL_SIT_DAB] >= 0.5f) tv_auto = !tv_auto;
  control_state.last_sit_dab = k[CONTROL_SIT_DAB];
  int snap = 0;
  const RaceLayout& l = track.layout;
  const int32_t n = l.first_lap_count, per = l.normal_lap_count;
  if (tv_auto && l.entries && gates >= 0 && (gates < n || per > 0)) {
    // Entries hold the first lap followed by one normal lap that repeats. With n 5 and per 4, gate
    // count 11 maps to 5 + 6 % 4 = 7.
    const int32_t index = gates < n ? gates : n + (gates - n) % per;
    if (index < n + per) {
      int32_t gate = l.entries[index];
      if (gate >= LAYOUT_NO_SECTION) gate -= LAYOUT_NO_SECTION;
      const int32_t c = gate >= 0 && gate < 256 ? track.gate_cameras[gate] : -1;
      // A gate without a camera keeps the current one, and -1 keeps the free camera selected. Only
      // a real change of camera snaps the aim.
      if (c != -1 && tv_camera != -1 && c != tv_camera) tv_camera = c, snap = 1;
    }
  }
  const bool in_table = track.cameras.data && tv_camera >= 0 && tv_camera < track.cameras.count;
  TrackCamera* cam = in_table ? (TrackCamera*)track.cameras.data + tv_camera : &free_camera;
  main_aim_tv_camera(cam, k, target, velocity, in_table ? snap : 0);
  // Runs whichever camera is in view. The pull toward zero below also acts while accelerating, so
  // the net gain is 20 units per second, per second.
  if (k[CONTROL_THROTTLE] > 0.5f) free_camera_speed = fminf(free_camera_speed + 80 * tick_length, 100);
  if (k[CONTROL_FRONT_BRAKE] > 0.5f) free_camera_speed = fmaxf(free_camera_speed - 80 * tick_length, -100);
  free_camera_speed = move_toward(free_camera_speed, 0, 60 * tick_length);
  if (fabsf(free_camera_speed) > 0.0001f) {
    const float v = free_camera_speed * tick_length;
    // Yaw 0 points along +z and positive pitch points up, matching the angles computed in
    // main_aim_tv_camera.
    free_camera.position[0] += sinf(free_camera.yaw) * cosf(free_camera.pitch) * v;
    free_camera.position[1] += sinf(free_camera.pitch) * v;
    free_camera.position[2] += cosf(free_camera.yaw) * cosf(free_camera.pitch) * v;
    if (track.terrain && track.terrain->heights) {
      const float ground =
          main_mean_ground_height(track.terrain, free_camera.position[0], free_camera.position[2], 10) + 2;
      if (ground > free_camera.position[1]) free_camera.position[1] = ground;
    }
  }
  // Replaces any field of view that the aim step gave the free camera.
  free_camera.fov = camera_fov;
}
