// The race tick and the per-bike physics step: suspension, engine, clutch and
// gearbox, brakes, the rider's springs and steering, crashes and remounting.
// Units: feet, slugs, lbf, lbf ft, radians, seconds; one tick is 1/128 s.
// A bike step reads its record and control inputs only.
#pragma once

#include <cstdint>

#include <ode/ode.h>

#include "sim/bike.h"

// ---------------------------------------------------------------------------
// Race tick

// One tick of the whole race: collisions, the world step, every bike's step,
// the starting gate, the tick count. Needs phys_world, phys_contacts and a
// terrain in track.terrain.
void race_tick(void);
// Starter board, lap board and flag marshals (and the gates' caution flags)
// set for the race clock and the running order; after every tick and at set-up.
void race_objects_update(void);
// -1 when a's chassis is faster than b's, 1 when slower, 0 when equal.
int race_cmp_speed(const BikeRecord* a, const BikeRecord* b);
// True when the bike is out of the race for collision purposes: finished, or
// far behind the leader's time for its coming section.
int race_bike_out(BikeRecord* bike);
// True when the bike has finished (and then marks it so).
int gate_check_finished(BikeRecord* bike);
constexpr int RACE_THREADS_MAX = 64;
// The default's cap: beyond it more threads made the real race no faster.
constexpr int RACE_THREADS_DEFAULT_CAP = 8;
// Threads the race tick runs on (setting_race_threads; 0 there, the default,
// means the machine's cores up to RACE_THREADS_DEFAULT_CAP); 1 is the
// single-threaded tick. The results are the same whatever the count.
int race_thread_count(void);
// Ends the race tick's threads (at shutdown); the next tick starts them again.
void race_threads_stop(void);

// ---------------------------------------------------------------------------
// Per-bike step

// One tick of one bike; simulate 0 (a bike moved by rider frames) only
// clears its forces. The contacts and motors made act in the next world step.
void bike_step(BikeRecord* bike, int simulate);
// Adds a horizontal force at the centre of mass pushing the body's velocity
// toward target, up to max_force (lbf).
void bike_push_toward_velocity(dBodyID body, float max_force, const float target[3]);
// Adds to the chassis the negated sum of the six joints' last forces.
void bike_cancel_joint_drift(BikeRecord* bike);
// Called for each bike while the race tick gathers them; 0, does nothing.
int bike_tick_hook(BikeRecord* bike);
// Riding assists of a slow, dabbing bike: the dab amount, turning a stopped
// bike toward its aim point, and the force holding a leaning bike upright.
void bike_assists(BikeRecord* bike);
// Where the automatic alignment points the bike (depth 0 from the assists):
// a few points ahead on a racing line, else the next timing gate; false when
// the bike has neither.
bool bike_aim_point(const BikeRecord* bike, int depth, float out[3]);

// ---------------------------------------------------------------------------
// Engine, clutch and gearbox

float bike_get_rpm(const BikeRecord* bike);
// Engine torque (lbf ft) at the present speed and throttle, with the wheelie stop.
float bike_engine_torque(const BikeRecord* bike);
// Overall ratio of the present gear: gear x primary x final drive.
float bike_overall_ratio(const BikeRecord* bike);
// The automatic gear change, then the clutch and drivetrain torques on the
// rear wheel and chassis and the crankshaft's advance.
void bike_auto_shift(BikeRecord* bike);
void bike_drivetrain(BikeRecord* bike);

// ---------------------------------------------------------------------------
// Rider control and steering

// Adds a u to the front wheel and -a u to the chassis, u the steering axis.
void bike_apply_steer_torque(BikeRecord* bike, float a);
// Drift angle of the front wheel, radians; 0 below 1 ft/s.
float bike_front_slip_angle(const BikeRecord* bike);
// Steering torque command in -2/3..2/3 turning the bars toward target (radians).
float bike_steer_servo(const BikeRecord* bike, float target);
// The normal (balancing) steering controller.
void bike_rider_control(BikeRecord* bike);
// Arcade mode: lean motor, steering servo and tail drag.
void bike_arcade_control(BikeRecord* bike);

// ---------------------------------------------------------------------------
// Crashes

// Starts a crash when the rider is torn from the bike or takes a hard impact.
void bike_check_crash(BikeRecord* bike);
// Detaches the rider and frees his feet where the pose has them now.
void bike_start_crash(BikeRecord* bike);
// A soft rope between two body points (each in its body's frame) acting only
// beyond length; a null body stands for the world.
void bike_tether(dBodyID body1, const float point1[3], dBodyID body2, const float point2[3],
                 float length);
// The seat tethers and the foot led back to a peg during the remount.
void bike_remount(BikeRecord* bike);
// The dab amount's decay and, while crashed, the two free feet.
void bike_crash_step(BikeRecord* bike);
// Keeps point within length of the body's anchor (world points).
void crash_foot_leash(dBodyID body, const float anchor[3], float length, float point[3],
                      float velocity[3]);
// Keeps point on the side of the plane (world point, unit normal) it faces.
void crash_foot_plane(dBodyID body, const float plane_point[3], const float normal[3],
                      float point[3], float velocity[3]);
