// The per-bike physics step: the fixed order of the sub-models that turn one
// bike's inputs and state into the motors, forces and soft contacts of the
// next world step, and the small operations the other bike files share.
#include <cmath>

#include "sim/col.h"
#include "sim/race_local.h"
#include "sim/ride_local.h"
#include "sim/sim.h"
#include "track/track.h"

int32_t ride_tick(void) { return track.layout.tick_counter; }
int32_t ride_gate_drop_tick(void) { return track.layout.gate_drop_tick; }

void ride_soft_contact(dBodyID first, dBodyID second, const float position[3],
                       const float normal[3], float depth, float k, float c) {
  dContact contact = {};
  contact.surface.mode = dContactSoftERP | dContactSoftCFM;
  contact.surface.mu = 0.0;
  float erp, cfm;
  col_soft_params(k, c, &erp, &cfm);
  contact.surface.soft_erp = erp;
  contact.surface.soft_cfm = cfm;
  for (int i = 0; i < 3; i++) {
    contact.geom.pos[i] = position[i];
    contact.geom.normal[i] = normal[i];
  }
  contact.geom.depth = depth;
  col_contact_joint(&contact, first, second, nullptr);
}

void ride_angular_motor(dBodyID body, const float axis[3], float velocity, float max_force) {
  if (!v3_finite(axis) || !std::isfinite(velocity) || !std::isfinite(max_force)) return;
  if (joint_queue) {
    QueuedJoint q = {};
    q.motor = 1;
    q.first = body;
    v3_copy(q.axis, axis);
    q.velocity = velocity;
    q.max_force = max_force;
    joint_queue_add(joint_queue, &q);
    return;
  }
  ride_make_angular_motor(body, axis, velocity, max_force);
}

void ride_make_angular_motor(dBodyID body, const float axis[3], float velocity, float max_force) {
  dJointID motor = dJointCreateAMotor(phys_world, phys_contacts);
  dJointAttach(motor, body, nullptr);
  dJointSetAMotorMode(motor, dAMotorUser);
  dJointSetAMotorNumAxes(motor, 1);
  dJointSetAMotorAxis(motor, 0, 0, axis[0], axis[1], axis[2]);
  dJointSetAMotorParam(motor, dParamVel, velocity);
  dJointSetAMotorParam(motor, dParamFMax, max_force);
}

void ride_seat_point(const BikeRecord* bike, float out[3]) {
  const BikeModel* m = &bike->model;
  float q[3];
  v3_sub(q, m->rider_position, m->chassis_position);
  ride_point(bike->body[BODY_CHASSIS], q, out);
}

void bike_push_toward_velocity(dBodyID body, float max_force, const float target[3]) {
  float v[3], d[3];
  ride_linear_vel(body, v);
  v3_sub(d, v, target);
  float d2 = v3_len2(d);
  if (!(d2 >= 0.0625f)) return;
  float s = std::sqrt(d2);
  float g = clampf((s - 0.25f) * 0.8f, 0.0f, 1.0f);
  float f = -g * max_force / s;
  dBodyAddForce(body, d[0] * f, 0.0, d[2] * f);
}

void bike_cancel_joint_drift(BikeRecord* bike) {
  if (ride_tick() < 2 || bike->crash_counter > 0) return;
  float c[3];
  ride_position(bike->body[BODY_CHASSIS], c);
  float force[3] = {0, 0, 0}, torque[3] = {0, 0, 0};
  for (int j = 0; j < BIKE_JOINTS; j++) {
    dBodyID b1 = dJointGetBody(bike->joint[j], 0);
    dBodyID b2 = dJointGetBody(bike->joint[j], 1);
    if (!b1 || !b2) return;
    const dJointFeedback* fb = &bike->joint_feedback[j];
    float f1[3] = {(float)fb->f1[0], (float)fb->f1[1], (float)fb->f1[2]};
    float f2[3] = {(float)fb->f2[0], (float)fb->f2[1], (float)fb->f2[2]};
    float p1[3], p2[3], arm[3], t[3];
    ride_position(b1, p1);
    ride_position(b2, p2);
    for (int i = 0; i < 3; i++) {
      force[i] += f1[i] + f2[i];
      torque[i] += (float)fb->t1[i] + (float)fb->t2[i];
    }
    v3_sub(arm, p1, c);
    v3_cross(t, arm, f1);
    v3_add(torque, torque, t);
    v3_sub(arm, p2, c);
    v3_cross(t, arm, f2);
    v3_add(torque, torque, t);
  }
  if (!v3_finite(force) || !v3_finite(torque)) return;
  dBodyID chassis = bike->body[BODY_CHASSIS];
  dBodyAddForce(chassis, -force[0], -force[1], -force[2]);
  dBodyAddTorque(chassis, -torque[0], -torque[1], -torque[2]);
}

int bike_tick_hook(BikeRecord*) { return 0; }

namespace {

constexpr float FALLEN_LEAN = 1.25f;  // rad: no riding leans this far, only a bike on the ground
// Nor this far this slowly (a turn of a few feet).
constexpr float SLOW_FALLEN_LEAN = 0.7853982f;  // rad
constexpr float SLOW_FALLEN_SPEED = 10.0f;      // ft/s

void crash_handling(BikeRecord* bike) {
  const BikeModel* m = &bike->model;
  dBodyID rider = bike->body[BODY_RIDER];
  dBodyID head = bike->body[BODY_STEERING_HEAD];
  dBodyID chassis = bike->body[BODY_CHASSIS];
  float v[3];
  ride_linear_vel(rider, v);
  if (v3_len2(v) >= 4.0f) {
    // Still tumbling: roped by the arms to the bars.
    float arm = (m->upper_arm + m->forearm) * 0.875f;
    bike_tether(rider, m->left_shoulder, head, m->left_grip, arm);
    bike_tether(rider, m->right_shoulder, head, m->right_grip, arm);
    if (bike->crash_counter == 512) {
      float pelvis[3] = {0.0f, m->right_hip[1], m->right_hip[2]};
      float behind[3] = {0.0f, m->right_grip[1], m->right_grip[2] + 10.0f};
      bike_tether(rider, pelvis, head, behind, 8.0f);
    }
    if (bike->rider_shape) {
      float rp[3], rr[9], p[3], r[9];
      sim_body_pose(rider, rp, rr);
      if (bike->frame_shape) {
        sim_body_pose(chassis, p, r);
        col_sphereset_pair(bike->frame_shape, chassis, p, r, bike->rider_shape, rider, rp, rr, 0);
      }
      if (bike->fork_upper_shape) {
        sim_body_pose(head, p, r);
        col_sphereset_pair(bike->fork_upper_shape, head, p, r, bike->rider_shape, rider, rp, rr, 0);
      }
    }
  } else {
    bike->crash_counter--;
  }
  if (bike->crash_counter < 512) bike_remount(bike);
  if (bike->crash_counter == 0) {
    // Back on the seat: rest pose relative to the chassis, joint as built.
    float seat[3];
    ride_seat_point(bike, seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    dBodySetRotation(rider, dBodyGetRotation(chassis));
    dJointID mount = bike->joint[JOINT_RIDER_MOUNT];
    dJointAttach(mount, rider, chassis);
    float anchor_local[3] = {-m->chassis_position[0], m->rider_position[1] - m->chassis_position[1],
                             -50.0f - m->chassis_position[2]};
    float anchor[3], axis1[3], axis2[3];
    ride_point(chassis, anchor_local, anchor);
    ride_vector(chassis, 0, 1, 1, axis1);
    ride_vector(chassis, 1, 0, 0, axis2);
    dJointSetHinge2Anchor(mount, anchor[0], anchor[1], anchor[2]);
    dVector3 a1 = {axis1[0], axis1[1], axis1[2], 0}, a2 = {axis2[0], axis2[1], axis2[2], 0};
    dJointSetHinge2Axes(mount, a1, a2);
  }
}

// Back up, or the automatic dab of a slow bike; may change the dab and brake
// inputs for this tick.
void back_up_or_dab(BikeRecord* bike) {
  dBodyID chassis = bike->body[BODY_CHASSIS];
  float v[3];
  ride_linear_vel(chassis, v);
  float s2 = v3_len2(v);
  int32_t tick = ride_tick();
  bool crashed = bike->crash_counter > 0;
  if (bike->back_up > 0.0f && s2 < 25.0f) {
    float w = (1.0f - (float)std::cos((double)(tick % 128) * 0.049473900056532176)) * 0.5f;
    // Before the start the pulse only comes in the first quarter of every 512 ticks.
    int32_t released = (ride_gate_drop_tick() + 128) & ~127;
    if (tick < released && tick % 512 >= 128) w = 0.0f;
    bike->dab_input = crashed ? 0.0f : 1.0f;
    float z[3], target[3];
    ride_axis(chassis, 2, z);
    v3_scale(target, z, 4.0f * w);
    bike_push_toward_velocity(chassis, 2000.0f, target);
    const float up[3] = {0.0f, 1.0f, 0.0f};
    ride_angular_motor(chassis, up, -bike->steer * w * 1.5707963267948966f, 2000.0f);
    return;
  }
  if (!(bike->assist_flags & ASSIST_AUTO_DAB)) return;
  float limit = bike->max_dab_speed;
  if (bike->settle_counter <= -512.0f) limit = std::fmax(limit, 75.0f);
  if (s2 > limit * limit) return;
  float s = std::sqrt(s2);
  float lean = std::fabs(bike_lean_angle(chassis));
  if (s > 15.0f) {
    float t = clampf((s - 15.0f) / 15.0f, 0.0f, 1.0f);
    if (!(lean >= t * 0.7853981633974483f)) return;
  }
  if (bike->throttle != 0.0f && bike->clutch != 0.0f && s >= 5.0f && !(lean > 0.19634954084936207f)) return;
  float want = limit > 0.0f ? clampf(1.0f - s / limit, 0.0f, 1.0f) : 0.0f;
  bike->dab_input = crashed ? 0.0f : clampf(std::fmax(want, bike->dab_input), 0.0f, 1.0f);
  if (s < 5.0f && (bike->throttle == 0.0f || bike->clutch == 0.0f) && ride_touches(&bike->front_contact) &&
      ride_touches(&bike->rear_contact)) {
    bike->front_brake = bike->rear_brake = 1.0f;
    const float still[3] = {0.0f, 0.0f, 0.0f};
    bike_push_toward_velocity(chassis, 1000.0f, still);
  }
}

// The rider held at the seat by two soft springs along the chassis axes.
void rider_springs(BikeRecord* bike) {
  const BikeModel* m = &bike->model;
  dBodyID chassis = bike->body[BODY_CHASSIS];
  dBodyID rider = bike->body[BODY_RIDER];
  float q[3], r[3], d[3], cy[3], cz[3];
  ride_seat_point(bike, q);
  ride_position(rider, r);
  v3_sub(d, q, r);
  ride_axis(chassis, 1, cy);
  ride_axis(chassis, 2, cz);
  float dy = v3_dot(d, cy), dz = v3_dot(d, cz);
  float mass = m->rider_mass * RIDER_MASS_SCALE;
  float D = bike->dab_input;
  float n[3];

  float target = clampf((0.5f + 0.5f * D) * dy - bike->lean, -0.75f, 0.75f);
  float e = dz - target;
  v3_scale(n, cz, e < 0.0f ? -1.0f : 1.0f);
  float k, c;
  if (dz >= -0.75f && dz <= 0.75f) {
    k = (bike->rider_zspring * 600.0f + std::fabs(e) * 100.0f) * mass;
    c = 0.0f;
  } else {
    k = c = 2500.0f * mass;
  }
  if (k > 0.0f) ride_soft_contact(rider, chassis, r, n, std::fabs(e), k, c);

  e = dy + 0.125f - 0.5f * D;
  v3_scale(n, cy, e < 0.0f ? -1.0f : 1.0f);
  if (dy >= -0.75f && dy <= 0.5f) {
    k = bike->rider_yspring * 400.0f * mass;
    c = bike->rider_ydamping * 100.0f * mass;
  } else {
    k = c = 2500.0f * mass;
  }
  if (k + c > 0.0f) ride_soft_contact(rider, chassis, r, n, std::fabs(e), k, c);

  float damping = (bike->rider_zdamping * 30.0f + 5.0f) * mass;
  if (damping > 0.0f) {
    dJointSetHinge2Param(bike->joint[JOINT_RIDER_MOUNT], dParamSuspensionERP, 0.0);
    dJointSetHinge2Param(bike->joint[JOINT_RIDER_MOUNT], dParamSuspensionCFM, 1.0f / damping);
  }
}

// A suspension joint resting exactly on its extension stop at exactly no
// speed (a bike at its rest pose, placed without rounding) hands ODE's
// solver a stop row without any slack. Its Dantzig solver cannot pivot such
// a row ("LCP internal error, s <= 0") and then drops the forces of every
// contact in the step, so the bike falls through the ground. A token push
// into the stop, which the stop takes whole, gives the row its slack.
constexpr float STOP_TOKEN_FORCE = 1.0f / 1024.0f;

// A motor that pushes toward extension with the spring's force, or holds
// against motion when the net force pulls.
void set_motor(dJointID joint, bool slider, float force, bool at_stop) {
  if (!std::isfinite(force)) force = 0.0f;
  if (at_stop && force == 0.0f) force = STOP_TOKEN_FORCE;
  float vel = force >= 0.0f ? 100.0f : 0.0f;
  if (slider) {
    dJointSetSliderParam(joint, dParamVel, vel);
    dJointSetSliderParam(joint, dParamFMax, std::fabs(force));
  } else {
    dJointSetHingeParam(joint, dParamVel, vel);
    dJointSetHingeParam(joint, dParamFMax, std::fabs(force));
  }
}

void fork_force(BikeRecord* bike) {
  dJointID fork = bike->joint[JOINT_FORK];
  float x = (float)dJointGetSliderPosition(fork);
  float v = (float)dJointGetSliderPositionRate(fork);
  float T = bike->model.fork_travel;
  float coil = (bike->fork_preload - x) * bike->fork_spring - v * (v >= 0.0f ? bike->fork_rebound : bike->fork_compression);
  // The air above the oil: compressed adiabatically as the fork closes.
  float P = clampf(-x, 0.0f, T);
  float room = T + bike->fork_oil_level;
  float left = std::fmax(room - P, room * (1.0f / 64.0f));
  float air = std::pow(room / left, 1.4f) * 82.46169f - 82.46169f;
  float a = T > 0.0f ? x / (T * -0.03125f) : 0.0f;
  float force = a < 0.0f ? 0.0f : (air + coil) * std::fmin(a, 1.0f);
  set_motor(fork, true, force, x == 0.0f);
}

void shock_force(BikeRecord* bike) {
  dJointID pivot = bike->joint[JOINT_SWINGARM_PIVOT];
  float theta = (float)dJointGetHingeAngle(pivot);
  float omega = (float)dJointGetHingeAngleRate(pivot);
  float T = bike->model.swingarm_travel;
  if (!(T > 0.0f)) return;
  float V = bike->model.shock_leverage[0], X = bike->model.shock_leverage[1];
  float s = -theta / T;
  float L = V + (X - V) / T * s;
  float S = V * s + 0.5f * s * (X - V) / T * s;
  float damp = omega >= 0.0f ? bike->shock_rebound : bike->shock_compression;
  float force = ((S + bike->shock_preload) * bike->shock_spring * L - omega * damp * L * L) *
                clampf(-32.0f * theta / T, 0.0f, 1.0f);
  set_motor(pivot, false, force, theta == 0.0f);
}

void brakes(BikeRecord* bike) {
  const WheelContact* f = &bike->front_contact;
  const WheelContact* r = &bike->rear_contact;
  float front = bike->brake_torque * bike->front_brake;
  if ((bike->assist_flags & ASSIST_FRONT_BRAKE) && ride_touches(f) && v3_len2(f->point_velocity) > 4.0f) front = 0.0f;
  if ((bike->assist_flags & 0x04) && ride_touches(f) && !ride_touches(r)) front = 0.0f;  // stoppie stop
  dJointSetHingeParam(bike->joint[JOINT_FRONT_AXLE], dParamVel, 0.0);
  dJointSetHingeParam(bike->joint[JOINT_FRONT_AXLE], dParamFMax, std::fmax(front, 0.0f));
  float rear = bike->rear_brake_torque * bike->rear_brake;
  if ((bike->assist_flags & ASSIST_REAR_BRAKE) && ride_touches(r) && v3_len2(r->point_velocity) > 4.0f) rear = 0.0f;
  dJointSetHingeParam(bike->joint[JOINT_REAR_AXLE], dParamVel, 0.0);
  dJointSetHingeParam(bike->joint[JOINT_REAR_AXLE], dParamFMax, std::fmax(rear, 0.0f));
}

// Every rotation of the front wheel but its spin is damped against the chassis.
void steering_damping(BikeRecord* bike) {
  dBodyID wheel = bike->body[BODY_FRONT_WHEEL];
  float w[3], a[3], t[3];
  ride_angular_vel(wheel, w);
  ride_axis(wheel, 0, a);
  v3_scale(t, a, v3_dot(w, a));
  v3_sub(t, t, w);
  v3_scale(t, t, bike->steering_damping);
  dBodyAddTorque(wheel, t[0], t[1], t[2]);
  dBodyAddTorque(bike->body[BODY_CHASSIS], -t[0], -t[1], -t[2]);
}

}  // namespace

void bike_step(BikeRecord* bike, int simulate) {
  if (bike_step_start(bike, simulate)) bike_step_rest(bike);
}

int bike_step_start(BikeRecord* bike, int simulate) {
  int32_t tick = ride_tick();
  float v[3];
  ride_linear_vel(bike->body[BODY_CHASSIS], v);
  if (bike->stopped == 0 && (float)tick * SIM_TICK > (float)ride_gate_drop_tick() * SIM_TICK + 2.0f &&
      v3_len2(v) < 25.0f)
    bike->stopped = 1;
  if (simulate) return 1;
  for (int i = 0; i < BIKE_BODIES; i++) {
    dBodySetForce(bike->body[i], 0, 0, 0);
    dBodySetTorque(bike->body[i], 0, 0, 0);
  }
  return 0;
}

void bike_step_rest(BikeRecord* bike) {
  int32_t tick = ride_tick();
  if (bike->settle_counter > 1.0f) bike->settle_counter -= 1.0f;
  else if (bike->settle_counter < -1.0f) bike->settle_counter += 1.0f;
  else bike->settle_counter = 0.0f;

  bike_check_crash(bike);
  if (bike->crash_counter > 0) crash_handling(bike);

  float kept_dab = bike->dab_input, kept_front = bike->front_brake, kept_rear = bike->rear_brake;
  // A bike lying on its side does not drive: a held throttle would spin it
  // round on the ground faster than the upright hold works, and it would
  // never get up. With the clutch pulled the engine still revs freely.
  bool fallen;
  {
    float lean = std::fabs(bike_lean_angle(bike->body[BODY_CHASSIS])), v[3];
    ride_linear_vel(bike->body[BODY_CHASSIS], v);
    fallen = lean > FALLEN_LEAN || (lean > SLOW_FALLEN_LEAN && v3_len2(v) < SLOW_FALLEN_SPEED * SLOW_FALLEN_SPEED);
  }
  back_up_or_dab(bike);
  rider_springs(bike);
  fork_force(bike);
  shock_force(bike);
  if (!(bike->arcade & 1)) bike_rider_control(bike);
  else if (bike->crash_counter <= 0) bike_arcade_control(bike);
  bike_auto_shift(bike);
  float kept_throttle = bike->throttle;
  if (fallen && bike->clutch > 0.0f) bike->throttle = 0.0f;
  bike_drivetrain(bike);
  bike->throttle = kept_throttle;
  brakes(bike);
  steering_damping(bike);
  bike_cancel_joint_drift(bike);
  bike_assists(bike);
  bike->dab_input = kept_dab;
  bike->front_brake = kept_front;
  bike->rear_brake = kept_rear;
  bike_crash_step(bike);
  float rv[3];
  ride_linear_vel(bike->body[BODY_RIDER], rv);
  v3_copy(bike->rider_velocity_ring[tick & 3], rv);
}
