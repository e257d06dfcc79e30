// Crashes and remounting. A crash detaches the rider mount: the rider then
// tumbles free, roped by his arms to the bars, his feet point masses on
// leg-length strings. Once he lies still a countdown of 512 ticks pulls him
// back to the seat with shrinking ropes, lifts a foot to a peg and attaches
// the mount again.
#include <cmath>

#include "sim/col.h"
#include "sim/ride_local.h"
#include "track/track.h"

namespace {

// Tether stiffness and damping, lbf/ft and lbf s/ft.
constexpr float TETHER_K = 5000.0f;
constexpr float TETHER_C = 500.0f;

void body_point(dBodyID body, const float local[3], float out[3]) {
  if (body) ride_point(body, local, out);
  else v3_copy(out, local);
}

}  // namespace

void bike_tether(dBodyID body1, const float point1[3], dBodyID body2, const float point2[3],
                 float length) {
  float a[3], b[3], d[3];
  body_point(body1, point1, a);
  body_point(body2, point2, b);
  v3_sub(d, b, a);
  float d2 = v3_len2(d);
  if (!(d2 > length * length)) return;
  // The normal is d itself: the rope's pull grows with its length.
  ride_soft_contact(body1, body2, a, d, std::sqrt(d2) - length, TETHER_K, TETHER_C);
}

void bike_start_crash(BikeRecord* bike) {
  dBodyID rider = bike->body[BODY_RIDER];
  dJointAttach(bike->joint[JOINT_RIDER_MOUNT], nullptr, nullptr);
  rider_foot_points(bike, track.terrain, bike->thrown_points[0][0], nullptr, bike->thrown_points[1][0], nullptr);
  for (int f = 0; f < 2; f++) ride_point_vel(rider, bike->thrown_points[f][0], bike->thrown_points[f][1]);
  bike->crash_counter = 512;
}

void bike_check_crash(BikeRecord* bike) {
  if (bike->crash_counter != 0) return;
  dBodyID rider = bike->body[BODY_RIDER];
  float rp[3], vc[3], vr[3], d[3];
  ride_position(rider, rp);
  ride_point_vel(bike->body[BODY_CHASSIS], rp, vc);
  ride_linear_vel(rider, vr);
  v3_sub(d, vr, vc);
  if (v3_len2(d) > 961.0f && bike->settle_counter >= 0.0f) {
    bike_start_crash(bike);
    return;
  }
  // The felt acceleration over the last four ticks, gravity included.
  const float* old = bike->rider_velocity_ring[ride_tick() & 3];
  float a[3];
  v3_sub(a, vr, old);
  v3_scale(a, a, 0.25f / SIM_TICK);
  a[1] += 32.0f;
  if (v3_len2(a) > 1893376.0f && bike->settle_counter >= 0.0f) bike_start_crash(bike);
}

void bike_remount(BikeRecord* bike) {
  const BikeModel* m = &bike->model;
  dBodyID chassis = bike->body[BODY_CHASSIS];
  dBodyID rider = bike->body[BODY_RIDER];
  float t = clampf((float)(bike->crash_counter - 128) * 0.0026041667f, 0.0f, 1.0f);
  float slack = 5.0f * t;
  float q[3];
  v3_sub(q, m->rider_position, m->chassis_position);
  const float centre[3] = {0.0f, 0.0f, 0.0f};
  bike_tether(chassis, q, rider, centre, slack);
  for (int side = -1; side <= 1; side += 2) {
    float local[3] = {5.0f * side, 10.0f, 0.0f};
    float seat[3];
    v3_add(seat, q, local);
    bike_tether(chassis, seat, rider, local, slack);
  }
  if (bike->crash_counter > 319) return;
  // One foot back to its peg: the one on the side the bike leans away from.
  bool right = bike_lean_angle(chassis) >= 0.0f;
  const float* peg = right ? m->right_peg : m->left_peg;
  float above[3] = {peg[0], peg[1] + 3.0f, peg[2] + 1.0f}, target[3], d[3];
  ride_point(chassis, above, target);
  float* foot = bike->thrown_points[right ? 1 : 0][0];
  float* vel = bike->thrown_points[right ? 1 : 0][1];
  v3_sub(d, target, foot);
  if (!(v3_len2(d) > 0.0f)) return;
  v3_scale(d, d, 32.0f);
  float l2 = v3_len2(d);
  if (l2 > 1.0f) v3_scale(d, d, 1.0f / std::sqrt(l2));
  v3_scale(vel, d, 4.0f);
}

void crash_foot_leash(dBodyID body, const float anchor[3], float length, float point[3], float velocity[3]) {
  float d[3];
  v3_sub(d, point, anchor);
  float d2 = v3_len2(d);
  if (!(d2 > length * length)) return;
  float u[3], va[3];
  v3_scale(u, d, 1.0f / std::sqrt(d2));
  v3_mad(point, anchor, u, length);
  ride_point_vel(body, anchor, va);
  float along = v3_dot(u, velocity), anchor_along = v3_dot(u, va);
  v3_mad(velocity, velocity, u, anchor_along - along);
}

void crash_foot_plane(dBodyID body, const float plane_point[3], const float normal[3], float point[3],
                      float velocity[3]) {
  float d[3];
  v3_sub(d, point, plane_point);
  float r = v3_dot(normal, d);
  if (!(r < 0.0f)) return;
  v3_mad(point, point, normal, -r);
  float vp[3];
  ride_point_vel(body, point, vp);
  v3_mad(velocity, velocity, normal, v3_dot(normal, vp) - v3_dot(normal, velocity));
}

void bike_crash_step(BikeRecord* bike) {
  bike->dab_amount = std::fmax(0.0f, bike->dab_amount - 4.0f * SIM_TICK);
  if (bike->crash_counter <= 0) return;
  const BikeModel* m = &bike->model;
  dBodyID rider = bike->body[BODY_RIDER];
  for (int f = 0; f < 2; f++) v3_mad(bike->thrown_points[f][0], bike->thrown_points[f][0], bike->thrown_points[f][1], SIM_TICK);
  float hips[2][3], n[3], P[3];
  ride_point(rider, m->left_hip, hips[0]);
  ride_point(rider, m->right_hip, hips[1]);
  float leg = m->thigh + m->shin;
  ride_vector(rider, 0, -1, 0, n);
  v3_add(P, hips[0], n);  // the feet stay below the plane 1 ft under the hips
  for (int f = 0; f < 2; f++) {
    float* foot = bike->thrown_points[f][0];
    float* vel = bike->thrown_points[f][1];
    vel[1] -= 32.0f * SIM_TICK;
    if (track.terrain) {
      float g = terrain_height_at(track.terrain, foot[0], foot[2]);
      if (foot[1] < g + 0.25f) {
        foot[1] = g + 0.25f;
        v3_set(vel, 0.0f, 0.0f, 0.0f);
      }
    }
    v3_scale(vel, vel, 0.9375f);
    crash_foot_leash(rider, hips[f], leg, foot, vel);
    crash_foot_plane(rider, P, n, foot, vel);
  }
}
