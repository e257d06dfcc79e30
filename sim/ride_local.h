// What the bike step, engine, rider control, crash and race tick files share.
#pragma once

#include <cstdint>

#include <ode/ode.h>

#include "sim/bike.h"
#include "sim/race.h"
#include "sim/sim_local.h"

constexpr float QUARTER_PI_F = 0.7853982f;  // single-precision pi/4
constexpr double RAD_TO_RPM = 9.549296585513721;
// Rider springs scale with the rider's mass relative to 150 lb (4.6875 slugs).
constexpr float RIDER_MASS_SCALE = 0.21333333333333335f;

// The race's tick counter and gate drop, read by every step.
int32_t ride_tick(void);
int32_t ride_gate_drop_tick(void);

inline bool ride_touches(const WheelContact* w) { return w->depth > 0.0f; }

// A body-frame vector in world.
inline void ride_vector(dBodyID body, float x, float y, float z, float out[3]) {
  dVector3 q;
  dBodyVectorToWorld(body, x, y, z, q);
  v3_set(out, (float)q[0], (float)q[1], (float)q[2]);
}
// Column col of the body's rotation: its x, y or z axis in world coordinates.
inline void ride_axis(dBodyID body, int col, float out[3]) {
  const dReal* r = dBodyGetRotation(body);
  v3_set(out, (float)r[col], (float)r[4 + col], (float)r[8 + col]);
}
inline void ride_linear_vel(dBodyID body, float out[3]) {
  const dReal* v = dBodyGetLinearVel(body);
  v3_set(out, (float)v[0], (float)v[1], (float)v[2]);
}
inline void ride_angular_vel(dBodyID body, float out[3]) {
  const dReal* v = dBodyGetAngularVel(body);
  v3_set(out, (float)v[0], (float)v[1], (float)v[2]);
}
inline void ride_position(dBodyID body, float out[3]) {
  const dReal* p = dBodyGetPosition(body);
  v3_set(out, (float)p[0], (float)p[1], (float)p[2]);
}
inline void ride_point_vel(dBodyID body, const float world[3], float out[3]) {
  dVector3 v;
  dBodyGetPointVel(body, world[0], world[1], world[2], v);
  v3_set(out, (float)v[0], (float)v[1], (float)v[2]);
}

// A frictionless soft contact of stiffness k and damping c in this tick's
// group, first body pushed along the normal; nothing when not finite.
void ride_soft_contact(dBodyID first, dBodyID second, const float position[3],
                       const float normal[3], float depth, float k, float c);
// An angular motor on body alone about a world axis, for one world step.
void ride_angular_motor(dBodyID body, const float axis[3], float velocity, float max_force);

// The two halves of bike_step: the stopped flag (and, for a bike moved by
// frames, its cleared forces), true when the rest must run; then the rest,
// which touches only this bike's record, bodies and joints unless
// bike_step_reads_race says otherwise.
int bike_step_start(BikeRecord* bike, int simulate);
void bike_step_rest(BikeRecord* bike);
// True when this tick's step of the bike may read the race's timing (the
// leader's gates, the racing lines): a slow bike past its first gate.
bool bike_step_reads_race(const BikeRecord* bike);

// The seat point: the chassis-frame rest offset of the rider, in world.
void ride_seat_point(const BikeRecord* bike, float out[3]);
