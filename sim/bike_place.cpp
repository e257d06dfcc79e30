// Putting a whole bike somewhere without simulating it: the rest pose,
// moving and turning it as one piece, switching it out of the simulation,
// keeping its velocities around a world step and extrapolating it forward.
#include <cstring>

#include "sim/bike.h"
#include "sim/sim_local.h"
#include "track/track.h"

namespace {

// Places and moves the seven bodies of a bike directly, without a world step. A reset puts each
// body at its model's rest position, clears the ride state, seats the rider against the chassis
// and then records last_positions. Those recorded positions, not the current ones, are where
// extrapolation starts. Rotation works about the world origin from the unturned rest pose, so
// placing a bike means reset, rotate, then translate.
const float* rest_position(const BikeModel* m, int body) {
  switch (body) {
    case BODY_CHASSIS: return m->chassis_position;
    case BODY_FRONT_WHEEL: return m->front_wheel.axle;
    case BODY_REAR_WHEEL: return m->rear_wheel.axle;
    case BODY_STEERING_HEAD: return m->steering_head_position;
    case BODY_FORK_LOWER: return m->fork_lower_position;
    case BODY_SWINGARM: return m->swingarm_position;
    default: return m->rider_position;
  }
}

void rest_body(dBodyID body, const float p[3]) {
  dMatrix3 identity;
  dRSetIdentity(identity);
  dBodySetPosition(body, p[0], p[1], p[2]);
  dBodySetRotation(body, identity);
  dBodySetLinearVel(body, 0, 0, 0);
  dBodySetAngularVel(body, 0, 0, 0);
  // ODE accumulates forces until the next step, so leftovers would kick the resting body.
  dBodySetForce(body, 0, 0, 0);
  dBodySetTorque(body, 0, 0, 0);
}

}  // namespace

// Works in any chassis pose, because the rest offset, (0, 2.52, 0.52) in the built-in models, is
// carried through the chassis transform. Both bodies must be posed before the joint is attached
// and its anchor and axes set, since ODE stores those relative to the bodies.
void bike_seat_rider(BikeRecord* bike) {
  const BikeModel* m = &bike->model;
  dBodyID chassis = bike->body[BODY_CHASSIS], rider = bike->body[BODY_RIDER];
  float offset[3];
  v3_sub(offset, m->rider_position, m->chassis_position);
  dVector3 p;
  dBodyGetRelPointPos(chassis, offset[0], offset[1], offset[2], p);
  dBodySetPosition(rider, p[0], p[1], p[2]);
  dBodySetRotation(rider, dBodyGetRotation(chassis));
  dJointID mount = bike->joint[JOINT_RIDER_MOUNT];
  dJointAttach(mount, rider, chassis);
  // The anchor lies far ahead of the bike, about 54 units from the rider, so a small swing about
  // the x axis moves the rider almost straight up and down.
  float anchor[3] = {0.0f, m->rider_position[1], -50.0f};
  v3_sub(anchor, anchor, m->chassis_position);
  dBodyGetRelPointPos(chassis, anchor[0], anchor[1], anchor[2], p);
  dJointSetHinge2Anchor(mount, p[0], p[1], p[2]);
  dVector3 axis1, axis2;
  dBodyVectorToWorld(chassis, 0, 1, 1, axis1);
  dBodyVectorToWorld(chassis, 1, 0, 0, axis2);
  dJointSetHinge2Axes(mount, axis1, axis2);
}

void bike_reset_bodies(BikeRecord* bike) {
  const BikeModel* m = &bike->model;
  static const int order[BIKE_BODIES] = {BODY_STEERING_HEAD, BODY_FORK_LOWER, BODY_SWINGARM, BODY_CHASSIS,
                                         BODY_FRONT_WHEEL,   BODY_REAR_WHEEL, BODY_RIDER};
  for (int i = 0; i < BIKE_BODIES; i++) rest_body(bike->body[order[i]], rest_position(m, order[i]));

  bike->gates_passed = 0;
  bike->gear = 0;
  bike->last_shift_input = 0;
  bike->gate_times.count = 0;
  bike->path_points[0].count = 0;
  bike->path_points[1].count = 0;
  bike->line_points.count = 0;
  bike->ap_mode = 0;
  bike->plan_section = 0;
  bike->throttle = bike->clutch = bike->front_brake = bike->rear_brake = 0.0f;
  bike->steer = bike->dab_input = bike->dab_amount = bike->back_up = bike->lean = 0.0f;
  // The engine needs no starter: at 0 rpm the closed-throttle torque is positive and spins it up.
  bike->crank_angle = bike->crank_speed = 0.0f;
  bike->start_timer = 0.0f;
  bike->ap_throttle = 0.0f;
  bike->line_index = 0;
  bike->progress_tick = 0;
  bike->ap_still_tick = bike->ap_walk_until = 0;
  bike->personality = 0;
  std::memset(bike->picked_line_ids, 0, sizeof bike->picked_line_ids);
  bike->settle_counter = 0.0f;
  bike->path_cancel = 0;
  bike->finished = 0;
  bike->stopped = 0;
  bike->crash_counter = 0;
  bike->control_blend = 0.0f;
  std::memset(bike->rider_velocity_ring, 0, sizeof bike->rider_velocity_ring);
  bike->ap_cut_tick = -1000000;
  bike->bike_contact_tick = -1;
  bike->land_damping = 1.0f;

  bike_seat_rider(bike);

  // Must follow bike_seat_rider, which places the rider again.
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal* q = dBodyGetPosition(bike->body[i]);
    v3_set(bike->last_positions[i], (float)q[0], (float)q[1], (float)q[2]);
  }
  std::memset(bike->joint_feedback, 0, sizeof bike->joint_feedback);
  std::memset(bike->reserved, 0, sizeof bike->reserved);
  std::memset(bike->rut_ring, 0, sizeof bike->rut_ring);
  bike->rut_head = bike->rut_tail = 0;
}

// An equal shift for every body leaves the joints unstrained. Velocities and last_positions stay
// as they were.
void bike_translate_bodies(BikeRecord* bike, float dx, float dy, float dz) {
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal* p = dBodyGetPosition(bike->body[i]);
    dBodySetPosition(bike->body[i], p[0] + dx, p[1] + dy, p[2] + dz);
  }
}

// The angle is in radians. Positions are turned from where they are, but each orientation is
// replaced by r, so a second call would not add up. A quarter turn about y takes a chassis at (0,
// 1.98, 3.6) to (3.6, 1.98, 0).
void bike_rotate_bodies(BikeRecord* bike, float ax, float ay, float az, float angle) {
  dMatrix3 r;
  dRFromAxisAndAngle(r, ax, ay, az, angle);
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal* p = dBodyGetPosition(bike->body[i]);
    dReal q[3];
    for (int row = 0; row < 3; row++) q[row] = r[row * 4] * p[0] + r[row * 4 + 1] * p[1] + r[row * 4 + 2] * p[2];
    dBodySetRotation(bike->body[i], r);
    dBodySetPosition(bike->body[i], q[0], q[1], q[2]);
  }
}

// All bodies go together, because ODE wakes a disabled body that is jointed to an enabled one.
void bike_disable_bodies(BikeRecord* bike) {
  for (int i = 0; i < BIKE_BODIES; i++) dBodyDisable(bike->body[i]);
}

void bike_enable_bodies(BikeRecord* bike) {
  for (int i = 0; i < BIKE_BODIES; i++) dBodyEnable(bike->body[i]);
}

void bike_save_velocities(BikeRecord* bike) {
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal* l = dBodyGetLinearVel(bike->body[i]);
    const dReal* a = dBodyGetAngularVel(bike->body[i]);
    v3_set(bike->saved_linear_vel[i], (float)l[0], (float)l[1], (float)l[2]);
    v3_set(bike->saved_angular_vel[i], (float)a[0], (float)a[1], (float)a[2]);
  }
}

// Needs an earlier bike_save_velocities; there is one saved set, overwritten by each save.
// Positions are not restored.
void bike_restore_velocities(BikeRecord* bike) {
  for (int i = 0; i < BIKE_BODIES; i++) {
    const float* l = bike->saved_linear_vel[i];
    const float* a = bike->saved_angular_vel[i];
    dBodySetLinearVel(bike->body[i], l[0], l[1], l[2]);
    dBodySetAngularVel(bike->body[i], a[0], a[1], a[2]);
  }
}

// Every body moves by the chassis velocity times the elapsed time and keeps its rotation. Starting
// from last_positions means repeated calls do not add up. A null terrain skips the ground check.
void bike_extrapolate_bodies(BikeRecord* bike, const Terrain* terrain, int32_t ticks) {
  dBodyID chassis = bike->body[BODY_CHASSIS];
  const dReal* v = dBodyGetLinearVel(chassis);
  float s = (float)ticks * SIM_TICK;
  float d[3] = {(float)v[0] * s, (float)v[1] * s, (float)v[2] * s};
  if (terrain) {
    // Keep the bottom of the rear tyre ring out of the ground.
    float axle[3], p[3];
    v3_add(axle, bike->last_positions[BODY_REAR_WHEEL], d);
    dVector3 down;
    dBodyVectorToWorld(chassis, 0, -bike->rear_contact.ring_radius, 0, down);
    v3_set(p, axle[0] + (float)down[0], axle[1] + (float)down[1], axle[2] + (float)down[2]);
    float ground = terrain_height_at(terrain, p[0], p[2]);
    // Only ever lifts: ground at 10.0 under a tyre bottom at 9.6 raises the whole bike by 0.4.
    if (ground > p[1]) d[1] += ground - p[1];
  }
  for (int i = 0; i < BIKE_BODIES; i++) {
    const float* l = bike->last_positions[i];
    dBodySetPosition(bike->body[i], l[0] + d[0], l[1] + d[1], l[2] + d[2]);
  }
}
