// Rider control: a motorcycle is balanced by steering. The controller turns
// the steering input and the bike's lean and roll rate into a steering torque
// between the front wheel and the chassis; arcade mode holds the lean with a
// motor instead and steers the bars with a servo.
#include <cmath>

#include "sim/ride_local.h"
#include "track/track.h"

namespace {

// The rest steering axis, fork lower to steering head, unit length.
void steering_axis(const BikeRecord* bike, float u[3]) {
  v3_sub(u, bike->model.steering_head_position, bike->model.fork_lower_position);
  float l = v3_len(u);
  if (l > 0.0f) v3_scale(u, u, 1.0f / l);
  else v3_set(u, 0.0f, 1.0f, 0.0f);
}

// Below this the restricted lock is taken as this: a lock of 0 or less
// would divide by zero in the drift limits and the assist blend.
constexpr float MIN_LOCK = 1.0f / 1024.0f;

}  // namespace

void bike_apply_steer_torque(BikeRecord* bike, float a) {
  if (!std::isfinite(a)) return;
  float u[3], w[3];
  steering_axis(bike, u);
  ride_vector(bike->body[BODY_CHASSIS], u[0], u[1], u[2], w);
  dBodyAddTorque(bike->body[BODY_FRONT_WHEEL], a * w[0], a * w[1], a * w[2]);
  dBodyAddTorque(bike->body[BODY_CHASSIS], -a * w[0], -a * w[1], -a * w[2]);
}

float bike_front_slip_angle(const BikeRecord* bike) {
  float u[3];
  steering_axis(bike, u);
  const dReal* lv = dBodyGetLinearVel(bike->body[BODY_FRONT_WHEEL]);
  dVector3 v;
  dBodyVectorFromWorld(bike->body[BODY_STEERING_HEAD], lv[0], lv[1], lv[2], v);
  float lateral = (float)v[0];
  float along = (float)v[2] * u[1] - (float)v[1] * u[2];
  if (!(along * along + lateral * lateral > 1.0f)) return 0.0f;
  return -std::atan2(lateral, -along);
}

float bike_steer_servo(const BikeRecord* bike, float target) {
  dJointID steer = bike->joint[JOINT_STEERING];
  float a = (float)dJointGetHingeAngle(steer);
  float b = (float)dJointGetHingeAngleRate(steer);
  float c = target - a;
  float d;
  if (c < -0.25f) {
    d = -1.75f - b;
  } else {
    if (c > 0.25f) c = 0.25f;
    if (c < 0.0f) d = c + 0.03125f > 0.0f ? -b : (c + 0.03125f) * 8.0f - b;
    else d = c - 0.03125f >= 0.0f ? (c - 0.03125f) * 8.0f - b : -b;
  }
  float r;
  if (d >= 0.0f) r = std::fmax(d - 0.0004166666666666667f, 0.0f);
  else r = std::fmin(d + 0.0004166666666666667f, 0.0f);
  return clampf(r * 0.5f, -0.6666667f, 0.6666667f);
}

void bike_rider_control(BikeRecord* bike) {
  bike->control_blend = 0.0f;
  if (bike->crash_counter > 0) return;
  dBodyID chassis = bike->body[BODY_CHASSIS];
  dBodyID wheel = bike->body[BODY_FRONT_WHEEL];
  const WheelSpec* fw = &bike->model.front_wheel;
  float outer = fw->ring_radius + fw->tyre_radius;
  float wf = (float)dJointGetHingeAngleRate(bike->joint[JOINT_FRONT_AXLE]);
  float o = outer * wf;
  float B = bike_lean_angle(chassis);
  float V = (float)dJointGetHingeAngle(bike->joint[JOINT_STEERING]);
  float w = bike_front_slip_angle(bike);

  // Allowed lock: all of pi/4 up to full_lock_speed, the restricted lock
  // from restricted_lock_speed on, in 1/speed between.
  float full = bike->full_lock_speed;
  float q = 1.0f / std::fmax(full + 1.0f, bike->restricted_lock_speed);
  float span = 1.0f / full - q;
  float u = span > 0.0f ? clampf((1.0f / std::fmax(o, 1.0f) - q) / span, 0.0f, 1.0f) : 1.0f;
  float restricted = std::fmax(bike->restricted_lock, MIN_LOCK);
  float lock = restricted + u * (QUARTER_PI_F - restricted);

  float msf = bike->max_steering_force;
  float lower = -msf, upper = msf;
  if (o > 1.0f && track.terrain) {
    float p[3];
    ride_position(wheel, p);
    float h = p[1] - terrain_height_at(track.terrain, p[0], p[2]) - outer;
    if (h < 0.5f) {
      // Drifting past the allowed lock: the limit on that side shrinks and
      // reverses, forcing the bars into the drift.
      float M = lock + clampf(2.0f * h, 0.0f, 1.0f) * (QUARTER_PI_F - lock);
      float Mw = M * 1.125f + 0.015f;
      if (w > M) lower = -msf * (1.25f * clampf((w - Mw) / (M - Mw), 0.0f, 1.0f) - 0.25f);
      if (w < -M) upper = msf * (1.25f * clampf((w + Mw) / (Mw - M), 0.0f, 1.0f) - 0.25f);
    }
  }

  float S = bike->steering_strength * bike->steer * bike->direct_steering;
  float g;
  if (ride_touches(&bike->front_contact) && wf > 0.7853981633974483f) {
    float z[3], av[3], vel[3];
    ride_axis(chassis, 2, z);
    ride_angular_vel(chassis, av);
    float r = v3_dot(av, z);  // roll rate, positive increasing the lean
    float L0 = bike->land_damping;
    if (L0 > 1.0f) {
      if (bike->land_damping_falloff != 0.0f)
        bike->land_damping = std::fmax(1.0f, L0 - (bike->land_damping_factor - 1.0f) * SIM_TICK / bike->land_damping_falloff);
      else
        bike->land_damping = 1.0f;
    }
    g = B * bike->leveling;
    float G = r * bike->roll_damping * L0;
    ride_linear_vel(chassis, vel);
    float s = v3_len(vel);
    if (s < bike->slow_damping_speed) {
      float f = bike->slow_damping_factor + clampf(s / bike->slow_damping_speed, 0.0f, 1.0f) * (1.0f - bike->slow_damping_factor);
      g *= f;
      G *= f;
    }
    if ((r >= 0.0f) == (B >= 0.0f) && std::fabs(B) > bike->roll_limit_angle)
      G *= (std::fabs(B) - bike->roll_limit_angle) * bike->roll_limit_factor + 1.0f;
    g += G;
    if (bike->direct_steering < 1.0f) {
      // Leaning controller: the stick asks for a lean, the torque follows
      // the roll rate that brings it.
      float N = s * s;
      float mds2 = bike->max_dab_speed * bike->max_dab_speed;
      float e;
      if (N <= 0.0f) e = 0.0f;
      else if (N >= mds2) e = 6.2831855f;
      else if (N <= 225.0f) {
        float t = 1.0f - clampf(N / mds2, 0.0f, 1.0f);
        e = bike->roll_limit_angle * (1.0f - t * t * t * t);
      } else {
        e = bike->roll_limit_angle + clampf((N - 225.0f) / (mds2 - 225.0f), 0.0f, 1.0f) * (6.2831855f - bike->roll_limit_angle);
      }
      float H = (-bike->steer * e - B) * 2.5f;
      float I = ((B >= 0.0f && H < 0.0f) || (B < 0.0f && H >= 0.0f)) ? 9.817477f : 3.926991f;
      float R = clampf(H, -I, I);
      float dR = clampf(R - r, -0.125f, 0.125f);
      float P = clampf((r - R + dR) * 4.0f, -1.0f, 1.0f) * bike->steering_strength;
      S = P + bike->direct_steering * (S - P);
    }
  } else {
    bike->land_damping = bike->land_damping_factor;
    g = V * -50.0f;  // centre the bars
    if (!(bike->assist_flags & ASSIST_ALWAYS)) S = 0.0f;
  }

  float D = bike->settle_counter;
  if (D > 192.0f) g = -g * clampf((D - 192.0f) / 64.0f, 0.0f, 1.0f);
  else if (D > 0.0f) {
    float l = 200.0f * clampf((192.0f - D) / 192.0f, 0.0f, 1.0f);
    g = clampf(g, -l, l);
  }

  float ramp = clampf((o - 5.0f) / 10.0f, 0.0f, 1.0f);
  float F = lock * ramp * 0.25f;
  float Q = lock * (ramp * 0.625f + 0.125f) - F;
  float Gp, k;
  if (B >= 0.0f) {
    Gp = clampf((-w - F) / Q, 0.0f, 1.0f);
    k = (V - 0.2617994f) * 3.8197186f;
  } else {
    Gp = clampf((w - F) / Q, 0.0f, 1.0f);
    k = (V + 0.2617994f) * -3.8197186f;
  }
  bike->control_blend = std::fmax(Gp, std::fmax(clampf(k, 0.0f, 1.0f), clampf((o - 3.75f) / 1.25f, 0.0f, 1.0f)));

  bike_apply_steer_torque(bike, clampf((g + S) * 1.5f, lower, upper));
}

void bike_arcade_control(BikeRecord* bike) {
  dBodyID chassis = bike->body[BODY_CHASSIS];
  float Z = bike_lean_angle(chassis);
  float Y = clampf((bike->roll_damping - 40.0f) * 0.025f, 0.0f, 1.0f);
  float T = -bike->steer * 0.7853981633974483f;
  float e = Z - T;
  float V = (1.5f - 0.5f * Y) * std::fmin(std::fabs(e), 0.0625f) * 16.0f;
  if (Z >= T) V = -V;
  float z[3];
  ride_axis(chassis, 2, z);
  ride_angular_motor(chassis, z, V, 1000.0f);
  bike_apply_steer_torque(bike, bike_steer_servo(bike, bike_front_slip_angle(bike) - 0.5f * bike->steer) *
                                    bike->steering_strength);
  // Tail drag 20 ft behind keeps the bike pointing along its path.
  dVector3 v;
  dBodyGetRelPointVel(chassis, 0, 0, 20, v);
  dBodyAddForceAtRelPos(chassis, -0.25 * v[0], -0.25 * v[1], -0.25 * v[2], 0, 0, 20);
}
