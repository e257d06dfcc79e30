// The computer rider's riding skills: following its own line with a lean
// law towards a look-ahead point within the grip and camber of the ground,
// slowing for bikes in its path, holding attitude over jumps, the launch
// from the gate and the speed control.
#include <cmath>

#include "sim/ap.h"
#include "sim/ride_local.h"
#include "sim/sim.h"
#include "track/track.h"

namespace {

constexpr float CREEP_SPEED = 2.0f;  // ft/s: slower than this the heading is the chassis'

constexpr float PI_F = 3.1415927f;
// Radii are kept below this: a bike upright or at rest turns on a circle so
// large that it is a straight line.
constexpr float MAX_RADIUS = 1000000.0f;

float crash_full(const BikeRecord* bike) { return bike->crash_counter > 0 ? 0.0f : 1.0f; }

int32_t own_count(const BikeRecord* bike) { return bike->line_points.data ? bike->line_points.count : 0; }

const LinePoint* own(const BikeRecord* bike, int32_t i) {
  int32_t n = own_count(bike);
  if (i > n - 1) i = n - 1;
  if (i < 0) i = 0;
  return (const LinePoint*)bike->line_points.data + i;
}

void point_xyz(const LinePoint* p, float out[3]) { v3_set(out, p->x, p->y, p->z); }

// The own line interpolated at x (indices clamped).
void own_at(const BikeRecord* bike, float x, float out[3]) {
  float f = std::floor(x);
  int32_t i = (int32_t)f;
  float a[3], b[3];
  point_xyz(own(bike, i), a);
  point_xyz(own(bike, i + 1), b);
  float t = x - f;
  for (int c = 0; c < 3; c++) out[c] = a[c] + (b[c] - a[c]) * t;
}

float chassis_speed(const BikeRecord* bike) {
  float v[3];
  ride_linear_vel(bike->body[BODY_CHASSIS], v);
  return v3_len(v);
}

// The frame of the chassis of the bike: forward (its -z) and position.
void chassis_forward(const BikeRecord* bike, float out[3]) {
  ride_axis(bike->body[BODY_CHASSIS], 2, out);
  v3_scale(out, out, -1.0f);
}

// Angular velocity of the chassis in its own frame.
void chassis_rates(const BikeRecord* bike, float out[3]) {
  const dReal* w = dBodyGetAngularVel(bike->body[BODY_CHASSIS]);
  dVector3 r;
  dBodyVectorFromWorld(bike->body[BODY_CHASSIS], w[0], w[1], w[2], r);
  v3_set(out, (float)r[0], (float)r[1], (float)r[2]);
}

float vertical_force(const WheelContact* w) { return ride_touches(w) ? (float)w->feedback.f1[1] : 0.0f; }

// The first index from k whose point and the next lie in the air, or -1.
int32_t airborne_index(const BikeRecord* bike, int32_t k) {
  int32_t n = own_count(bike);
  int32_t end = k + 20 < n ? k + 20 : n;
  const LinePoint* p = (const LinePoint*)bike->line_points.data;
  for (int32_t i = k < 0 ? 0 : k; i < end && i + 1 < n; i++)
    if (p[i].speed < 0.0f && p[i + 1].speed < 0.0f) return i;
  return -1;
}

float first_friction(const Terrain* t, float x, float z) {
  if (!t->tilemap || t->spacing <= 0.0f) return 1.0f;
  int32_t n = 1 << t->exponent;
  float cz = clampf(z * 0.5f / t->spacing, 0.0f, (float)(n - 1));
  float cx = clampf(x * 0.5f / t->spacing, 0.0f, (float)(n - 1));
  if (!std::isfinite(cz) || !std::isfinite(cx)) return 1.0f;
  int32_t tile = t->tilemap[(size_t)(int32_t)cz * n + (int32_t)cx];
  return t->friction[tile][0];
}

// Clamps the lean into what the ground at the point allows; true when it
// had to be changed.
bool grip_limit(const BikeRecord* bike, const float point[3], float lean, float* phi) {
  const Terrain* t = track.terrain;
  if (!t || !t->heights || !v3_finite(point)) return false;
  float n[3];
  terrain_triangle_normal(t, point[0], point[2], n);
  dVector3 c;
  dBodyVectorFromWorld(bike->body[BODY_CHASSIS], n[0], n[1], n[2], c);
  float camber = std::atan2((float)c[0], (float)c[1]);
  float grip = std::fmin(std::atan(first_friction(t, point[0], point[2])), 1.1780972f);
  float lo = lean - camber - grip, hi = lean - camber + grip;
  float before = *phi;
  *phi = clampf(*phi, lo, hi);
  return *phi != before;
}

bool segments_cross(const float a[3], const float b[3], const float p[3], const float q[3]) {
  LinePoint A = {a[0], 0, a[2], 0, 0}, B = {b[0], 0, b[2], 0, 0}, P = {p[0], 0, p[2], 0, 0}, Q = {q[0], 0, q[2], 0, 0};
  return lines_points_straddle(&A, &B, &P, &Q) && lines_points_straddle(&P, &Q, &A, &B);
}

// A bike's path box in its heading frame, from its chassis at c moving at
// speed (ft/s): 2 ft either side, from 4 ft behind to 4 + speed ft ahead.
void path_box_in(const ApFrame* f, const float c[3], float speed, float out[4][3]) {
  ap_box_corners(out, c, f, -2.0f, 4.0f, 2.0f, -(4.0f + speed));
}

// The nearest bike whose box crosses mine and that is more ahead of me than
// I am of it; null when none. Any edge of one box against any edge of the
// other: two bikes riding in file point the same way, so each edge of one
// box is parallel to the same edge of the other and only crosses the others.
const BikeRecord* bike_in_path(const BikeRecord* bike, const ApFrame* mine) {
  float box[4][3], me[3];
  const float my_speed = chassis_speed(bike);
  ride_position(bike->body[BODY_CHASSIS], me);
  path_box_in(mine, me, my_speed, box);
  // No corner of a box lies further than 6 + speed ft from its bike: bikes
  // further apart than their two reaches cannot cross.
  const float reach = 6.0f + my_speed;
  const BikeRecord* nearest = nullptr;
  float best = 0.0f;
  for (int s = 0; s < RIDER_SLOTS; s++) {
    const BikeRecord* other = rider_slots.bike[s];
    if (!other || other == bike) continue;
    float theirs[4][3], it[3], d[3];
    ride_position(other->body[BODY_CHASSIS], it);
    v3_sub(d, it, me);
    const float speed = chassis_speed(other), apart = reach + 6.0f + speed;
    if (d[0] * d[0] + d[2] * d[2] > apart * apart) continue;
    ApFrame f;
    ap_heading_frame(other, &f);
    path_box_in(&f, it, speed, theirs);
    bool crossing = false;
    for (int k = 0; k < 16 && !crossing; k++) {
      int i = k >> 2, j = k & 3;
      crossing = segments_cross(box[i], box[(i + 1) & 3], theirs[j], theirs[(j + 1) & 3]);
    }
    if (!crossing) continue;
    float ahead_of_me = v3_dot(d, mine->back);
    float me_ahead = -v3_dot(d, f.back);
    if (!(ahead_of_me < me_ahead)) continue;
    float d2 = v3_len2(d);
    if (!nearest || d2 < best) nearest = other, best = d2;
  }
  return nearest;
}

// The race tick's results of bike_in_path for this tick's drivers, if any.
ApPath* paths_found;

}  // namespace

const BikeRecord* ap_bike_in_path(const BikeRecord* bike) {
  ApFrame frame;
  ap_heading_frame(bike, &frame);
  return bike_in_path(bike, &frame);
}

void ap_paths_found(ApPath* paths) { paths_found = paths; }

void ap_heading_frame(const BikeRecord* bike, ApFrame* f) {
  float v[3];
  ride_linear_vel(bike->body[BODY_CHASSIS], v);
  float s = v3_len(v);
  if (s > CREEP_SPEED && std::isfinite(s)) {
    v3_scale(f->back, v, -1.0f / s);
  } else {
    // The velocity of a bike barely moving points anywhere: bikes jostling
    // in a jam would each find the other ahead and all wait for ever. Its
    // own heading says which way it goes.
    ride_axis(bike->body[BODY_CHASSIS], 2, v);
    v[1] = 0.0f;
    float l = v3_len(v);
    if (l > 1e-6f && std::isfinite(l)) v3_scale(f->back, v, 1.0f / l);
    else v3_set(f->back, 0, 0, 1);
  }
  v3_set(f->side, f->back[2], 0, -f->back[0]);
  v3_set(f->up, 0, 1, 0);
}

float ap_line_progress(const BikeRecord* bike) {
  int32_t n = own_count(bike);
  if (n == 0) return 0.0f;
  float f[3], c[3];
  chassis_forward(bike, f);
  ride_position(bike->body[BODY_CHASSIS], c);
  auto d = [&](int32_t i) {
    float p[3], r[3];
    point_xyz(own(bike, i), p);
    v3_sub(r, p, c);
    return v3_dot(r, f);
  };
  int32_t i = bike->line_index - 1;
  if (i > n - 1) i = n - 1;
  float prev = -1.0f, di = 0.0f;
  while (i >= 0) {
    di = d(i);
    if (di < 0.0f) break;
    prev = di;
    i--;
  }
  if (i < 0) return 0.0f;
  if (prev > 0.0f) return (float)(i + 1) + clampf(-di / (prev - di), 0.0f, 1.0f);
  return (float)(i + 1);
}

float ap_turn_radius_to(const BikeRecord* bike, const float target[3], float rc, const ApFrame* frame) {
  float c[3], d[3];
  ride_position(bike->body[BODY_CHASSIS], c);
  v3_sub(d, target, c);
  double x = v3_dot(d, frame->side), y = -v3_dot(d, frame->back);
  if (y <= 0.0) return x >= 0.0 ? 10.0f : -10.0f;
  double r = std::isfinite(rc) ? rc : MAX_RADIUS;
  double ux = x - r, uy = y, len = std::sqrt(ux * ux + uy * uy);
  double qx = x, qy = y;
  if (len > 0.0) {
    qx = r + std::fabs(r) * ux / len;
    qy = std::fabs(r) * uy / len;
  }
  double mx = x + 2.0 * (x - qx), my = y + 2.0 * (y - qy);
  if (std::fabs(mx) < 1e-6) mx = mx < 0.0 ? -1e-6 : 1e-6;
  double radius = (mx * mx + my * my) / (2.0 * mx);
  return (float)radius;
}

void ap_box_corners(float out[4][3], const float centre[3], const ApFrame* f, float side1, float along1,
                    float side2, float along2) {
  for (int k = 0; k < 4; k++) {
    float s = k <= 1 ? side1 : side2;
    float a = (k == 0 || k == 3) ? along1 : along2;
    for (int c = 0; c < 3; c++) out[k][c] = centre[c] + f->side[c] * s + f->back[c] * a;
  }
}

float ap_follow_speed_limit(BikeRecord* bike, float rc, const ApFrame* frame, float speed, float target,
                            const BikeRecord* other) {
  float t = std::fmin((float)(ride_tick() - ride_gate_drop_tick()) * SIM_TICK, 100.0f);
  float density = clampf((t - 3.0f) * 0.5f, 0.0f, 1.0f) * clampf((120.0f - t) / 100.0f, 0.0f, 1.0f);
  float margin = 12.0f + 8.0f * density;
  float me[3], it[3], d[3], ov[3], centre[3], u[3];
  ride_position(bike->body[BODY_CHASSIS], me);
  ride_position(other->body[BODY_CHASSIS], it);
  v3_sub(d, it, me);
  float dist = v3_len(d);
  ride_linear_vel(other->body[BODY_CHASSIS], ov);
  float r = std::isfinite(rc) ? clampf(rc, -MAX_RADIUS, MAX_RADIUS) : MAX_RADIUS;
  v3_mad(centre, me, frame->side, r);
  v3_sub(u, it, centre);
  float ul = v3_len(u);
  if (ul > 1e-6f) {
    v3_scale(u, u, 1.0f / ul);
    v3_mad(ov, ov, u, -v3_dot(ov, u));
  }
  float vo = v3_dot(ov, frame->back) < 0.0f ? v3_len(ov) : 0.0f;
  if (dist >= margin && vo < target) {
    float a = (speed - vo) / 5.0f;
    float closing = 2.5f * a * a - dist;
    if (closing > -margin) {
      float s = clampf((closing + margin) / 3.0f, 0.0f, 1.0f);
      target += (vo - target) * s;
      for (int i = 0; i < 4; i++) bike->picked_line_ids[i] = 0;
    }
  }
  if (dist < margin) target = std::fmin(target, (1.0f - 0.25f * density) * vo);
  return target;
}

void ap_speed_control(BikeRecord* bike, float speed, float target) {
  float full = crash_full(bike);
  if (!ride_touches(&bike->rear_contact)) {
    bike_set_front_brake(bike, 0.0f);
    bike_set_rear_brake(bike, 0.0f);
    float rates[3], rear[3], front[3];
    chassis_rates(bike, rates);
    float pitch = rates[0];
    ride_position(bike->body[BODY_REAR_WHEEL], rear);
    ride_position(bike->body[BODY_FRONT_WHEEL], front);
    if ((rear[1] <= front[1] || pitch >= 0.0f) && pitch >= -0.25f * PI_F) {
      bike_set_throttle(bike, 0.0f);
      if (rear[1] < front[1] - 1.0f && pitch >= -0.125f * PI_F) {
        bike_set_clutch(bike, 0.0f);
        bike_set_rear_brake(bike, 1.0f);
      } else {
        bike_set_clutch(bike, 0.125f);
      }
    } else {
      bike_set_throttle(bike, full);
      bike_set_clutch(bike, 0.125f);
    }
    return;
  }
  if (speed < target - 1.0f) {
    bike_set_throttle(bike, full);
    bike_set_front_brake(bike, 0.0f);
    bike_set_rear_brake(bike, 0.0f);
  } else {
    float e = speed - (target - 1.0f);
    if (e >= 1.0f) {
      bike_set_throttle(bike, 0.0f);
      bike_set_front_brake(bike, clampf(e - 1.0f, 0.0f, 1.0f));
      bike_set_rear_brake(bike, clampf(e - 1.0f, 0.0f, 1.0f));
    } else {
      bike_set_throttle(bike, (1.0f - e) * full);
      bike_set_front_brake(bike, 0.0f);
      bike_set_rear_brake(bike, 0.0f);
    }
  }
  if (bike->gear > 0) {
    bike_set_clutch(bike, 1.0f);
  } else {
    float rpm = bike->crank_speed * (float)RAD_TO_RPM;
    bike_set_clutch(bike, clampf((rpm - (bike->model.shift_down_rpm - 1000.0f)) / 1000.0f, 0.0f, 1.0f));
  }
}

void ap_launch(BikeRecord* bike, float time) {
  float x = std::fmax(4.0f * time, 0.0f);
  if (x < 0.75f) {
    bike_set_auto_shift(bike, 0);
    bike_set_gear(bike, bike->model.gear_ratio[1] > 0.0f ? 1 : 0);
  } else {
    bike_set_auto_shift(bike, 1);
    x = std::fmin(x, 1.0f);
  }
  float full = crash_full(bike);
  bike_set_throttle(bike, full);
  bike_set_dab(bike, clampf(1.0f - x, 0.0f, 1.0f) * full);
  bike_set_clutch(bike, clampf(x, 0.0f, 1.0f));
  bike_set_front_brake(bike, 0.0f);
  bike_set_rear_brake(bike, 0.0f);
  bike_set_steer(bike, 0.0f);
}

void ap_follow_line(BikeRecord* bike) {
  int32_t now = ride_tick();
  if ((float)(now - bike->progress_tick) * SIM_TICK > 3.0f) {
    bike->ap_mode = 3;
    return;
  }
  bike_set_dab(bike, 0.0f);
  dBodyID chassis = bike->body[BODY_CHASSIS];
  float c[3];
  ride_position(chassis, c);
  float P = ap_line_progress(bike);
  int32_t K = (int32_t)P;
  float v = chassis_speed(bike);
  float sk = std::fabs(own(bike, K)->speed);
  float target = sk + (std::fabs(own(bike, K + 1)->speed) - sk) * (P - (float)K);

  // A jump ahead on the line: the time until its take-off.
  int32_t air = airborne_index(bike, K);
  float t_air = 1000000.0f;
  if (air >= 0) {
    float p[3], d[3];
    point_xyz(own(bike, K), p);
    v3_sub(d, p, c);
    t_air = (float)(air - K) * 0.25f + v3_len(d) / std::fmax(v, 0.001f);
  }

  float rates[3];
  chassis_rates(bike, rates);
  float roll_rate = rates[2];
  float lean = bike_lean_angle(chassis);
  float mass = bike->total_mass > 0.0f ? bike->total_mass : 1.0f;
  float load = (vertical_force(&bike->front_contact) + vertical_force(&bike->rear_contact)) / (32.0f * mass);
  float L = std::fmax(load - 1.0f, 1.0f);
  float rate_limit = PI_F / L;
  float rc = -v * v / (32.0f * L * std::tan(lean));
  if (!std::isfinite(rc) || std::fabs(rc) > MAX_RADIUS) rc = std::signbit(rc) ? -MAX_RADIUS : MAX_RADIUS;

  ApFrame frame;
  ap_heading_frame(bike, &frame);
  ApPath* found = paths_found && bike->slot >= 0 && bike->slot < RIDER_SLOTS ? &paths_found[bike->slot] : nullptr;
  if (found) found->asked = 1;
  const BikeRecord* other = found && found->bike == bike ? found->in_path : bike_in_path(bike, &frame);
  if (other)
    target = ap_follow_speed_limit(bike, rc, &frame, v, target, other);

  float aim[3];
  float gain = 4.0f;
  if (bike->gates_passed < 1) {
    own_at(bike, P + 4.0f, aim);
  } else {
    int32_t n = 0, count = own_count(bike);
    for (int32_t i = K + 1; i <= K + 6 && i < count; i++) {
      float p[3], d[3];
      point_xyz(own(bike, i), p);
      v3_sub(d, p, c);
      float along = v3_dot(d, frame.back), lateral = std::fabs(v3_dot(d, frame.side));
      if (along < 0.0f && lateral <= -0.125f * along) n++;
    }
    float q = clampf((20.0f - (float)n) / 17.0f, 0.0f, 1.0f);
    gain = 4.0f * q;
    rate_limit *= q;
    if (t_air >= 2.0f) {
      own_at(bike, P + (n > 4 && std::fabs(lean) < PI_F / 8.0f ? 3.0f : 2.0f), aim);
    } else {
      // Over a jump: along the line's take-off direction from where the bike is.
      float w = clampf((2.0f - t_air) * 2.0f, 0.0f, 1.0f);
      float k3[3], a0[3], a3[3];
      point_xyz(own(bike, K + 3), k3);
      point_xyz(own(bike, air), a0);
      point_xyz(own(bike, air + 3), a3);
      for (int i = 0; i < 3; i++) aim[i] = k3[i] + w * (c[i] + a3[i] - a0[i] - k3[i]);
    }
  }

  float radius = ap_turn_radius_to(bike, aim, rc, &frame);
  float phi = std::atan2(-v * v / radius, 32.0f * L);
  float desired = phi;
  for (int32_t k = 4; k >= 0; k--) {
    float p[3];
    point_xyz(own(bike, K + k), p);
    grip_limit(bike, p, lean, &phi);
  }
  float fw[3], fv[3];
  ride_position(bike->body[BODY_FRONT_WHEEL], fw);
  ride_linear_vel(bike->body[BODY_FRONT_WHEEL], fv);
  v3_mad(fw, fw, fv, 0.25f);
  grip_limit(bike, fw, lean, &phi);
  if (phi != desired) {
    target = std::fmin(target, std::sqrt(std::tan(std::fabs(phi)) * L * std::fabs(radius) * 32.0f));
    bike->ap_cut_tick = now;
  }

  float slip = v3_len(bike->front_contact.point_velocity);
  float k = clampf((16.0f - slip) / 16.0f, 0.0f, 1.0f);
  if (v < 7.5f) {
    phi = 0.0f;
    k = 1.0f;
  } else if (v < 10.0f) {
    float b = clampf((v - 7.5f) * 0.4f, 0.0f, 1.0f);
    phi *= b;
    k = 1.0f - (1.0f - k) * b;
  }
  if (t_air < 3.0f) {
    float w = clampf((3.0f - t_air) * 0.5f, 0.0f, 1.0f);
    k += (1.0f - k) * w;
    target += (std::fmax(v, sk + 2.0f) - target) * w;
    float lim = 0.5f * PI_F - 1.3744469f * w;
    phi = clampf(phi, -lim, lim);
    rate_limit += (PI_F / 8.0f - rate_limit) * clampf((3.0f - t_air) / 3.0f, 0.0f, 1.0f);
  }

  float e = (phi - lean) * gain;
  if ((e > 0.0f && lean < 0.0f) || (e < 0.0f && lean > 0.0f)) rate_limit *= 2.0f;
  e = clampf(e, -rate_limit, rate_limit);
  bike_set_full_lock_speed(bike, 1.0f);
  bike_set_restricted_lock_speed(bike, 50.0f);
  bike_set_restricted_lock(bike, (1.0f + 4.0f * std::fmin(std::fabs(e) / PI_F, 1.0f)) * (PI_F / 180.0f));
  float e2 = e - clampf(e - roll_rate, -0.125f, 0.125f);

  float servo = bike_steer_servo(bike, bike_front_slip_angle(bike));
  float steer = servo;
  if (ride_touches(&bike->front_contact)) {
    float u = 4.0f * (roll_rate - e2);
    float h = clampf((4.0f - slip) / 4.0f, 0.0f, 1.0f);
    steer = servo + (u - servo) * h;
  }
  bike_set_steer(bike, clampf(steer, -1.0f, 1.0f));

  ap_speed_control(bike, v, target);

  float t = k * bike->throttle;
  if ((float)(now - bike->ap_cut_tick) * SIM_TICK > 0.125f)
    bike->ap_throttle = clampf(t, bike->ap_throttle - 0.03125f, 1.0f);
  else
    bike->ap_throttle = clampf(t, 0.0f, bike->ap_throttle + 0.03125f);
  if (!std::isfinite(bike->ap_throttle) || bike->crash_counter > 0) bike->ap_throttle = 0.0f;
  bike_set_throttle(bike, clampf(bike->ap_throttle, 0.0f, 1.0f));
}
