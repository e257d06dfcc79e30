// Bike creation and release: the record, its seven bodies and six joints,
// masses and shapes. Skins, models and the number plate go through
// bike_asset_hooks, so the physics half builds and runs without a window.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "sim/bike.h"
#include "sim/sim.h"
#include "sim/sim_local.h"

// Builds a bike from a model row and takes it apart again. bike_create zeroes a record, loads its
// shapes, copies the row in, then makes the ODE bodies, poses them, gives them masses and links
// them with joints; tuning defaults, the summed weight and a body reset come last. The order
// matters: joints take their anchors, axes and zero positions from the poses the bodies have at
// that moment. The mass helpers each build a composite dMass and recentre it. phys_world must
// exist before a bike is created, and bike_free releases what bike_create took.
BikeAssetHooks bike_asset_hooks;

namespace {

void set_position(dBodyID body, const float p[3]) { dBodySetPosition(body, p[0], p[1], p[2]); }

// ODE wants the centre of mass at the body origin; the masses here are
// symmetric, so this only removes rounding.
void centre_mass(dMass* m) { dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]); }

// A heavy hub ball plus sixteen small balls on a ring stand in for the tyre, giving the wheel a
// realistic spin inertia. The ring lies in the y-z plane because the axle is x.
void wheel_mass(dMass* out, const WheelSpec* w) {
  dMassSetSphereTotal(out, w->hub_mass, w->hub_radius);
  for (int i = 0; i < 16; i++) {
    // The first straight above the axle, then every pi/8 about x.
    double angle = (double)i * 3.14159265358979323846 / 8.0;
    dMass s;
    // Each ball carries a sixteenth of the tyre, so the sum is hub_mass + tyre_mass. At i = 4 the
    // angle is pi/2 and the ball sits at +z.
    dMassSetSphereTotal(&s, w->tyre_mass / 16.0, w->tyre_radius);
    dMassTranslate(&s, 0.0, w->ring_radius * std::cos(angle), w->ring_radius * std::sin(angle));
    dMassAdd(out, &s);
  }
  centre_mass(out);
}

// Two upright cylinders, each with half of fork_mass, stand half the leg spacing either side of
// the centre and are then tilted to the fork's rake.
void fork_mass(dMass* out, const BikeModel* m) {
  dMass leg;
  double radius = m->fork_leg_spacing / 8.0, length = m->fork_length * 2.0 / 3.0;
  dMassSetCylinderTotal(out, m->fork_mass / 2.0, 2, radius, length);
  dMassTranslate(out, m->fork_leg_spacing / 2.0, 0, 0);
  dMassSetCylinderTotal(&leg, m->fork_mass / 2.0, 2, radius, length);
  dMassTranslate(&leg, -m->fork_leg_spacing / 2.0, 0, 0);
  dMassAdd(out, &leg);
  double dy = m->fork_lower_position[1] - m->steering_head_position[1];
  double dz = m->fork_lower_position[2] - m->steering_head_position[2];
  dMatrix3 r;
  // Turning about x by atan(dz / dy) lays the y axis along the line between the two fork bodies.
  // With dy = -2 and dz = -1 the angle is 26.6 degrees and y goes to (0.894, 0.447), parallel to
  // that line; only the ratio counts, so the direction of the difference does not matter.
  dRFromAxisAndAngle(r, 1, 0, 0, std::atan(dz / dy));
  dMassRotate(out, r);
  centre_mass(out);
}

// Two boxes as long as the pivot-to-axle distance lie along z, half the chassis width out on each
// side, before being tilted.
void swingarm_mass(dMass* out, const BikeModel* m) {
  double dx = m->rear_wheel.axle[0] - m->swingarm_pivot[0];
  double dy = m->rear_wheel.axle[1] - m->swingarm_pivot[1];
  double dz = m->rear_wheel.axle[2] - m->swingarm_pivot[2];
  double arm = std::sqrt(dx * dx + dy * dy + dz * dz);
  double side = m->chassis_box[0] / 4.0;
  dMass other;
  dMassSetBoxTotal(out, m->swingarm_mass, side, side, arm);
  dMassTranslate(out, m->chassis_box[0] / 2.0, 0, 0);
  dMassSetBoxTotal(&other, m->swingarm_mass, side, side, arm);
  dMassTranslate(&other, -m->chassis_box[0] / 2.0, 0, 0);
  dMassAdd(out, &other);
  dMatrix3 r;
  // The minus sign is needed because a positive turn about x takes z toward -y. With dy = -0.5 and
  // dz = 2 the turn is +14 degrees, which lowers the far end by a quarter of its reach, as the
  // axle is.
  dRFromAxisAndAngle(r, 1, 0, 0, -std::atan(dy / dz));
  dMassRotate(out, r);
  centre_mass(out);
}

// Each joint is attached before its anchor and axis are set, since ODE stores those relative to
// the attached bodies.
void create_joints(BikeRecord* bike) {
  const BikeModel* m = &bike->model;
  dBodyID* b = bike->body;
  dJointID* j = bike->joint;
  float steer_axis[3];
  // Points from the lower fork up to the steering head. The steering hinge and the fork slider
  // share it, so the fork slides along the line it steers about.
  v3_sub(steer_axis, m->steering_head_position, m->fork_lower_position);

  j[JOINT_FRONT_AXLE] = dJointCreateHinge(phys_world, nullptr);
  dJointAttach(j[JOINT_FRONT_AXLE], b[BODY_FORK_LOWER], b[BODY_FRONT_WHEEL]);
  dJointSetHingeAnchor(j[JOINT_FRONT_AXLE], m->front_wheel.axle[0], m->front_wheel.axle[1], m->front_wheel.axle[2]);
  dJointSetHingeAxis(j[JOINT_FRONT_AXLE], 1, 0, 0);

  j[JOINT_REAR_AXLE] = dJointCreateHinge(phys_world, nullptr);
  dJointAttach(j[JOINT_REAR_AXLE], b[BODY_SWINGARM], b[BODY_REAR_WHEEL]);
  dJointSetHingeAnchor(j[JOINT_REAR_AXLE], m->rear_wheel.axle[0], m->rear_wheel.axle[1], m->rear_wheel.axle[2]);
  dJointSetHingeAxis(j[JOINT_REAR_AXLE], 1, 0, 0);

  j[JOINT_STEERING] = dJointCreateHinge(phys_world, nullptr);
  dJointAttach(j[JOINT_STEERING], b[BODY_STEERING_HEAD], b[BODY_CHASSIS]);
  dJointSetHingeAnchor(j[JOINT_STEERING], m->steering_head_position[0], m->steering_head_position[1],
                       m->steering_head_position[2]);
  dJointSetHingeAxis(j[JOINT_STEERING], steer_axis[0], steer_axis[1], steer_axis[2]);
  // The stops are pi/4, 45 degrees of lock to each side of straight ahead.
  dJointSetHingeParam(j[JOINT_STEERING], dParamLoStop, -0.7853981633974483);
  dJointSetHingeParam(j[JOINT_STEERING], dParamHiStop, 0.7853981633974483);

  j[JOINT_FORK] = dJointCreateSlider(phys_world, nullptr);
  dJointAttach(j[JOINT_FORK], b[BODY_STEERING_HEAD], b[BODY_FORK_LOWER]);
  dJointSetSliderAxis(j[JOINT_FORK], steer_axis[0], steer_axis[1], steer_axis[2]);
  dJointSetSliderParam(j[JOINT_FORK], dParamBounce, 0);
  // Zero is the rest pose, which is therefore full extension. Compression moves the head down
  // toward the lower fork, a negative position, until -fork_travel.
  dJointSetSliderParam(j[JOINT_FORK], dParamLoStop, -m->fork_travel);
  dJointSetSliderParam(j[JOINT_FORK], dParamHiStop, 0);

  j[JOINT_SWINGARM_PIVOT] = dJointCreateHinge(phys_world, nullptr);
  dJointAttach(j[JOINT_SWINGARM_PIVOT], b[BODY_SWINGARM], b[BODY_CHASSIS]);
  dJointSetHingeAnchor(j[JOINT_SWINGARM_PIVOT], m->swingarm_pivot[0], m->swingarm_pivot[1], m->swingarm_pivot[2]);
  dJointSetHingeAxis(j[JOINT_SWINGARM_PIVOT], 1, 0, 0);
  dJointSetHingeParam(j[JOINT_SWINGARM_PIVOT], dParamBounce, 0);
  // The swingarm too can only turn one way from its rest pose, by at most swingarm_travel radians.
  dJointSetHingeParam(j[JOINT_SWINGARM_PIVOT], dParamLoStop, -m->swingarm_travel);
  dJointSetHingeParam(j[JOINT_SWINGARM_PIVOT], dParamHiStop, 0);

  // Anchored far ahead, so turning about the second axis moves the rider
  // almost straight up and down; the first axis carries the suspension.
  j[JOINT_RIDER_MOUNT] = dJointCreateHinge2(phys_world, nullptr);
  dJointAttach(j[JOINT_RIDER_MOUNT], b[BODY_RIDER], b[BODY_CHASSIS]);
  dJointSetHinge2Anchor(j[JOINT_RIDER_MOUNT], 0, m->rider_position[1], -50);
  dVector3 axis1 = {0, 1, 1, 0}, axis2 = {1, 0, 0, 0};
  dJointSetHinge2Axes(j[JOINT_RIDER_MOUNT], axis1, axis2);
  // Equal stops at zero lock the first axis against turning, leaving the second as the rider's
  // only free rotation.
  dJointSetHinge2Param(j[JOINT_RIDER_MOUNT], dParamLoStop, 0);
  dJointSetHinge2Param(j[JOINT_RIDER_MOUNT], dParamHiStop, 0);

  // ODE keeps these pointers and writes through them while stepping, so the record must outlive
  // its joints.
  for (int i = 0; i < BIKE_JOINTS; i++) dJointSetFeedback(j[i], &bike->joint_feedback[i]);
}

// The tyre is a torus: ring_radius runs from axle to tube centre and section_radius is the tube's
// own. The wheel's outer radius is their sum, such as 1.0 + 0.15 = 1.15. The axle is in the body's
// frame and is rotated to world space when used.
void init_wheel_contact(WheelContact* wc, dBodyID body, const WheelSpec* spec) {
  std::memset(wc, 0, sizeof *wc);
  wc->body = body;
  v3_set(wc->axle, 1.0f, 0.0f, 0.0f);
  wc->ring_radius = spec->ring_radius;
  wc->section_radius = spec->tyre_radius;
}

}  // namespace

// Reads only bike->model, so the model must be copied in first.
void bike_set_defaults(BikeRecord* bike) {
  const BikeModel* m = &bike->model;
  // Teeth are cut to whole numbers and held to at least 3, so a zero countershaft cannot divide by
  // zero. 49.6 and 13.2 teeth give 49 / 13, about 3.77.
  bike->final_drive = std::fmax(3.0f, std::floor(m->rear_sprocket_teeth)) /
                      std::fmax(3.0f, std::floor(m->countershaft_teeth));
  bike->fork_compression = m->fork_compression_base;
  bike->fork_rebound = m->fork_rebound_base;
  // Springs and preloads start midway in their range, so 30 to 50 gives 40, while the oil level
  // starts at its minimum.
  bike->fork_spring = (m->fork_spring_min + m->fork_spring_max) * 0.5f;
  bike->fork_preload = (m->fork_preload_min + m->fork_preload_max) * 0.5f;
  bike->fork_oil_level = m->fork_oil_min;
  bike->shock_compression = m->shock_compression_base;
  bike->shock_rebound = m->shock_rebound_base;
  bike->shock_spring = (m->shock_spring_min + m->shock_spring_max) * 0.5f;
  bike->shock_preload = (m->shock_preload_min + m->shock_preload_max) * 0.5f;
  bike->rider_yspring = bike->rider_ydamping = bike->rider_zspring = bike->rider_zdamping = 0.5f;
  bike->leveling = 20.0f;
  bike->roll_damping = 60.0f;
  // 45 degrees. upright_hold allows up to about this lean at 15 ft/s, and its push comes in fully
  // only past 1.25 times it, near 56 degrees, unless the steering calls for it sooner.
  bike->roll_limit_angle = 0.7853981633974483f;
  bike->roll_limit_factor = 10.0f;
  bike->steering_damping = 45.0f;
  bike->steering_strength = 75.0f;
  bike->max_steering_force = 400.0f;
  bike->brake_torque = 250.0f;
  bike->rear_brake_torque = 250.0f;
  // In ft/s: bike_assists gives no dab above this speed, except that a settle_counter of -512 or
  // less raises the limit to 75.
  bike->max_dab_speed = 30.0f;
  bike->direct_steering = 1.0f;
  bike->slow_damping_factor = 1.0f;
  bike->slow_damping_speed = 0.0f;
  bike->land_damping_falloff = 0.25f;
  bike->land_damping_factor = 2.0f;
  bike->auto_clutch_rpms = 5000.0f;
  bike->full_lock_speed = 10.0f;
  bike->restricted_lock_speed = 50.0f;
  // 5 degrees in radians, against the joint's hard stop at 45.
  bike->restricted_lock = 0.0872665f;
  // Replaces the whole flag word, unlike arcade below, which loses bit 0 and keeps the rest.
  // bike_assists takes its auto-dab and auto-align choices from here.
  bike->assist_flags = 0x8d;
  bike->arcade &= (uint8_t)~1u;
}

// The caller owns the returned record and gives it back through bike_free.
BikeRecord* bike_create(const char* model_name, int32_t slot, const char* number,
                        const char* body_skin, const char* head_skin,
                        const char* bike_skin, const char* wheels_skin) {
  const BikeModel* row = bikemodel_find(model_name);
  if (!row) {
    row = bikemodel_find_or_fallback(model_name);
    con_printf("bike info for '%.20s' not found using '%.20s' instead", model_name ? model_name : "", row->name);
  }
  BikeRecord* bike = (BikeRecord*)mem_xmalloc(sizeof(BikeRecord));
  // Counters such as crash_counter and settle_counter rely on this zero to start idle.
  std::memset(bike, 0, sizeof *bike);

  // bike_free passes each shape to free, so every bike needs sets of its own, not shared ones.
  bike->frame_shape = shape_load_sphere_set(row->frame_shape_file);
  bike->fork_upper_shape = shape_load_sphere_set(row->fork_upper_shape_file);
  bike->fork_lower_shape = shape_load_sphere_set(row->fork_lower_shape_file);
  bike->swingarm_shape = shape_load_sphere_set(row->swingarm_shape_file);
  bike->rider_shape = shape_load_sphere_set(row->rider_shape_file);
  bike->front_wheel_shape = shape_load_sphere_set(row->front_wheel_shape_file);
  bike->rear_wheel_shape = shape_load_sphere_set(row->rear_wheel_shape_file);

  bike->model = *row;
  bike->crank_inertia = row->crank_inertia;
  // At most seven characters: the plate has room for no more.
  snprintf(bike->number, sizeof bike->number, "%.7s", number ? number : "");

  // The hook sees the shapes, model and number, but the bodies, joints and slot are still zero.
  if (bike_asset_hooks.load) bike_asset_hooks.load(bike, body_skin, head_skin, bike_skin, wheels_skin);

  const BikeModel* m = &bike->model;
  for (int i = 0; i < BIKE_BODIES; i++) bike->body[i] = dBodyCreate(phys_world);
  // Finite rotation keeps fast-spinning wheels accurate where ODE's default update would drift.
  dBodySetFiniteRotationMode(bike->body[BODY_FRONT_WHEEL], 1);
  dBodySetFiniteRotationMode(bike->body[BODY_REAR_WHEEL], 1);
  // Rest pose first: anchors and axes below are given in it.
  set_position(bike->body[BODY_STEERING_HEAD], m->steering_head_position);
  set_position(bike->body[BODY_FORK_LOWER], m->fork_lower_position);
  set_position(bike->body[BODY_SWINGARM], m->swingarm_position);
  set_position(bike->body[BODY_CHASSIS], m->chassis_position);
  set_position(bike->body[BODY_FRONT_WHEEL], m->front_wheel.axle);
  set_position(bike->body[BODY_REAR_WHEEL], m->rear_wheel.axle);
  set_position(bike->body[BODY_RIDER], m->rider_position);

  dMass mass;
  // Two thirds of the rider ride rigidly with the frame and one third is the separate rider body:
  // 180 splits into 120 and 60.
  dMassSetBoxTotal(&mass, m->frame_mass + m->rider_mass * (2.0 / 3.0), m->chassis_box[0], m->chassis_box[1],
                   m->chassis_box[2]);
  dBodySetMass(bike->body[BODY_CHASSIS], &mass);
  dMassSetSphereTotal(&mass, m->rider_mass / 3.0, 1.0);
  dBodySetMass(bike->body[BODY_RIDER], &mass);
  wheel_mass(&mass, &m->front_wheel);
  dBodySetMass(bike->body[BODY_FRONT_WHEEL], &mass);
  wheel_mass(&mass, &m->rear_wheel);
  dBodySetMass(bike->body[BODY_REAR_WHEEL], &mass);
  // One result serves both fork bodies, so each weighs fork_mass.
  fork_mass(&mass, m);
  dBodySetMass(bike->body[BODY_STEERING_HEAD], &mass);
  dBodySetMass(bike->body[BODY_FORK_LOWER], &mass);
  swingarm_mass(&mass, m);
  dBodySetMass(bike->body[BODY_SWINGARM], &mass);

  init_wheel_contact(&bike->front_contact, bike->body[BODY_FRONT_WHEEL], &m->front_wheel);
  init_wheel_contact(&bike->rear_contact, bike->body[BODY_REAR_WHEEL], &m->rear_wheel);

  create_joints(bike);

  grow_init(&bike->gate_times, 4);
  // 20 bytes is five floats, the stride aim_point uses to walk line_points; change both together.
  grow_init(&bike->path_points[0], 20);
  grow_init(&bike->path_points[1], 20);
  grow_init(&bike->line_points, 20);

  bike_set_defaults(bike);
  double total = 0.0;
  for (int i = 0; i < BIKE_BODIES; i++) {
    // Summed from the bodies themselves, so forces scaled by total_mass, as in align, match the
    // weight ODE moves.
    dBodyGetMass(bike->body[i], &mass);
    total += mass.mass;
  }
  bike->total_mass = (float)total;
  bike_reset_bodies(bike);
  bike->slot = slot;
  return bike;
}

void bike_free(BikeRecord* bike) {
  if (!bike) return;
  // Destroying a body only detaches its joints, so they still need destroying. This also covers a
  // rider mount already detached by a crash.
  for (int i = 0; i < BIKE_BODIES; i++) dBodyDestroy(bike->body[i]);
  for (int i = 0; i < BIKE_JOINTS; i++) dJointDestroy(bike->joint[i]);
  grow_free(&bike->gate_times);
  grow_free(&bike->path_points[0]);
  grow_free(&bike->path_points[1]);
  grow_free(&bike->line_points);
  // Runs while the record and shapes still exist, but after the bodies, joints and point arrays
  // are gone.
  if (bike_asset_hooks.release) bike_asset_hooks.release(bike);
  free(bike->frame_shape);
  free(bike->fork_upper_shape);
  free(bike->fork_lower_shape);
  free(bike->swingarm_shape);
  free(bike->rider_shape);
  free(bike->front_wheel_shape);
  free(bike->rear_wheel_shape);
  free(bike);
}
