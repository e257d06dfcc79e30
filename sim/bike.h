// Bikes: the built-in model table, the bike record, creation, setup, control
// inputs, accessors and placement. Units: feet, slugs, lbf, radians, seconds.
#pragma once

#include <cstdint>

#include <ode/ode.h>

#include "core/mem.h"
#include "track/shape.h"

struct PqModel;
struct Terrain;

// ---------------------------------------------------------------------------
// Model table

struct WheelSpec {
  float axle[3];      // rest position of the axle, feet
  float ring_radius;  // circle of the tyre section's centre, feet
  float tyre_radius;  // tyre section, feet
  float tyre_mass;    // slugs, spread over 16 spheres on the ring
  float hub_radius;   // feet
  float hub_mass;     // slugs
};

enum { TORQUE_POINTS = 50 };  // 0, 500, ... 24500 rpm

// One built-in bike model in the bike's rest frame: x right, y up, z backwards.
struct BikeModel {
  const char* name;          // lookup key, e.g. "450sxf(2013)"
  const char* engine_class;  // "50", "125", "250", "250f" or "450f"
  WheelSpec front_wheel;
  WheelSpec rear_wheel;
  float chassis_position[3];
  float frame_mass;  // slugs; the chassis also carries 2/3 of the rider
  float chassis_box[3];
  float steering_head_position[3];
  float swingarm_position[3];
  float swingarm_pivot[3];
  float fork_lower_position[3];
  float fork_leg_spacing;  // feet; each leg's radius is an eighth of it
  float fork_length;       // feet; each leg is 2/3 of it long
  float fork_mass;         // slugs, for each of the two fork bodies
  float fork_spring_min, fork_spring_max;    // lbf/ft, both legs
  float fork_preload_min, fork_preload_max;  // feet
  float fork_oil_min, fork_oil_max;          // feet, the first is the larger
  float fork_compression_base;
  float fork_rebound_base;
  float fork_travel;  // feet
  float swingarm_mass;
  float shock_spring_min, shock_spring_max;    // lbf/ft
  float shock_preload_min, shock_preload_max;  // feet
  float shock_compression_base;
  float shock_rebound_base;
  float swingarm_travel;  // radians
  float shock_leverage[2];
  float primary_ratio;
  float countershaft_teeth;
  float rear_sprocket_teeth;
  float gear_ratio[6];  // not above 0: no such gear
  float crank_inertia;
  float clutch_constant[2];
  float closed_torque[TORQUE_POINTS];  // lbf ft
  float open_torque[TORQUE_POINTS];    // lbf ft
  float shift_down_rpm;
  float shift_up_rpm;
  float max_rpm;
  float rider_slide_axis[3];
  float rider_position[3];
  float rider_slide_min, rider_slide_max;  // feet
  float rider_mass;                        // slugs
  const char* frame_model_file;
  const char* frame_shape_file;
  const char* bike_skin_file;
  const char* fork_upper_model_file;
  const char* fork_upper_shape_file;
  const char* fork_lower_model_file;
  const char* fork_lower_shape_file;
  const char* swingarm_model_file;
  const char* swingarm_shape_file;
  const char* front_wheel_model_file;
  const char* front_wheel_shape_file;
  const char* rear_wheel_model_file;
  const char* rear_wheel_shape_file;
  const char* wheels_skin_file;
  const char* rider_head_model_file;
  const char* head_skin_file;
  const char* rider_body_model_file;
  const char* rider_body_fp_model_file;
  const char* rider_shape_file;
  const char* body_skin_file;
  const char* side_plates_model_file;
  const char* front_plate_model_file;
  const char* rider_plate_model_file;
  float neck_point[3];  // rider body frame
  float left_shoulder[3], right_shoulder[3];
  float left_hip[3], right_hip[3];
  float left_grip[3], right_grip[3];  // steering head frame
  float left_peg[3], right_peg[3];    // chassis frame
  float upper_arm, forearm, thigh, shin;  // feet
  const float (*rider_bind_pose)[3];      // nine points, shared by every row
};

enum { BIKE_MODEL_COUNT = 45 };

// The table: 45 rows in order, then an entry whose name is null.
const BikeModel* bikemodel_table(void);
// The first row whose name equals name exactly; null when none does.
const BikeModel* bikemodel_find(const char* name);
// The row bike_create uses for name: the exact row, else the first "125" row
// for names holding "125", else the first "250f" row, else row 0 (no message).
const BikeModel* bikemodel_find_or_fallback(const char* name);
// Menu values of a 0..1 setting t (clamped): kg/mm per leg, mm, mm, kg/mm, mm.
float bikemodel_fork_spring_rate(const BikeModel* model, float t);
float bikemodel_fork_preload(const BikeModel* model, float t);
float bikemodel_fork_oil_level(const BikeModel* model, float t);
float bikemodel_shock_spring_rate(const BikeModel* model, float t);
float bikemodel_shock_preload(const BikeModel* model, float t);
float bikemodel_front_sprocket(const BikeModel* model);
float bikemodel_rear_sprocket(const BikeModel* model);

// ---------------------------------------------------------------------------
// Contact records

// What a sphere-pair test reports; the same layout as WheelContact from point on.
struct ContactReport {
  alignas(8) float point[3];  // feet
  float velocity[3];          // body A at the point, ft/s
  float normal[3];            // unit, from sphere A towards sphere B
  float depth;                // feet
  dJointFeedback feedback;
};

// The contact state of one wheel, written once per tick by the wheel pass.
struct WheelContact {
  dBodyID body;
  float axle[3];         // axle in the wheel's own frame: (1, 0, 0)
  float ring_radius;     // feet
  float section_radius;  // feet
  alignas(8) float point[3];  // last contact found, feet
  float point_velocity[3];    // wheel velocity at that point, ft/s
  float normal[3];            // unit, from the ground up (y >= 0)
  float depth;                // feet; 0 when the wheel touched nothing this tick
  dJointFeedback feedback;    // the contact joint's forces after the step
};

// ---------------------------------------------------------------------------
// The bike record

enum BikeBody {
  BODY_CHASSIS, BODY_FRONT_WHEEL, BODY_REAR_WHEEL, BODY_STEERING_HEAD,
  BODY_FORK_LOWER, BODY_SWINGARM, BODY_RIDER, BIKE_BODIES
};

enum BikeJoint {
  JOINT_FRONT_AXLE, JOINT_REAR_AXLE, JOINT_STEERING, JOINT_FORK,
  JOINT_SWINGARM_PIVOT, JOINT_RIDER_MOUNT, BIKE_JOINTS
};

// assist_flags bits.
enum {
  ASSIST_ALWAYS = 0x01,
  ASSIST_STOP_WHEELIES = 0x06,  // two-bit mode: 0 off, 3 torque cut and stoppie, 2 stoppie only
  ASSIST_FRONT_BRAKE = 0x08,    // antilock front brake
  ASSIST_REAR_BRAKE = 0x10,     // antilock rear brake
  ASSIST_AUTO_SHIFT = 0x20,
  ASSIST_AUTO_DAB = 0x40,
  ASSIST_AUTO_ALIGN = 0x80,
};

struct RutRecord {
  float x, z;    // contact point, feet
  float fx, fz;  // horizontal contact force scaled by the speed factor
};

enum { RUT_RING = 1024 };

// One bike and its rider. One allocation that never moves while it lives:
// the joints' feedback pointers point into it.
struct BikeRecord {
  BikeModel model;  // copy of the row; name and engine_class point into the table
  dBodyID body[BIKE_BODIES];
  dJointID joint[BIKE_JOINTS];
  dJointFeedback joint_feedback[BIKE_JOINTS];
  WheelContact front_contact, rear_contact;
  float throttle, clutch, front_brake, rear_brake;  // 0..1
  float steer;      // -1..1
  float dab_input;  // 0..1
  float dab_amount; // 0..1
  float back_up;    // 0..1
  float lean;       // -1..1
  int32_t gear;     // 0..5, index into gear_ratio; no neutral
  int32_t last_shift_input;
  float crank_angle;  // radians
  float crank_speed;  // rad/s
  float crank_inertia;
  float final_drive;  // rear teeth / countershaft teeth
  float fork_compression, fork_rebound, fork_spring, fork_preload, fork_oil_level;
  float shock_compression, shock_rebound, shock_spring, shock_preload;
  float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;  // 0..1
  int32_t gates_passed;
  GrowArray gate_times;      // int32 crossing tick per gate, -1 not crossed
  GrowArray path_points[2];  // 20-byte line points
  int32_t path_cancel;       // bits 0, 1: path buffer discarded
  GrowArray line_points;     // 20-byte line points: the own racing line
  int32_t plan_section, line_index, progress_tick, ap_mode;
  int32_t ap_still_tick, ap_walk_until;  // recovery: standing still since, walking until (0 unset)
  int32_t personality;  // 0: not a computer rider
  float start_timer;
  float ap_throttle;
  int32_t ap_cut_tick;  // -1000000 for never
  int32_t picked_line_ids[4];
  float total_mass;  // slugs
  // Setup values.
  float roll_damping, leveling, roll_limit_factor, roll_limit_angle;
  float steering_damping, steering_strength, max_steering_force, direct_steering;
  float slow_damping_speed, slow_damping_factor;
  float land_damping_falloff, land_damping_factor;
  float auto_clutch_rpms;
  float brake_torque, rear_brake_torque;  // lbf ft
  float max_dab_speed;  // ft/s
  float full_lock_speed, restricted_lock_speed;  // ft/s
  float restricted_lock;  // radians
  // Models, shapes and skins; models and textures belong to their caches,
  // the shapes to the record. Each skin: texture, normal map, specular map.
  PqModel* frame_model;
  SphereSet* frame_shape;
  int32_t bike_skin[3];
  PqModel* fork_upper_model;
  SphereSet* fork_upper_shape;
  PqModel* fork_lower_model;
  SphereSet* fork_lower_shape;
  PqModel* swingarm_model;
  SphereSet* swingarm_shape;
  PqModel* front_wheel_model;
  SphereSet* front_wheel_shape;
  PqModel* rear_wheel_model;
  SphereSet* rear_wheel_shape;
  int32_t wheels_skin[3];
  PqModel* rider_head_model;
  PqModel* rider_body_model;
  PqModel* rider_body_fp_model;
  SphereSet* rider_shape;
  int32_t head_skin[3];
  int32_t body_skin[3];
  PqModel* side_plates_model;
  PqModel* front_plate_model;
  PqModel* rider_plate_model;
  int32_t plate_texture;  // the rendered number, owned by the record
  char number[8];
  int32_t slot;
  int32_t bike_contact_tick;  // -1 after a reset
  int32_t stopped;            // 0 moving, 1 stopped, 2 stopped and charged to the line
  float land_damping;
  int32_t crash_counter;  // above 0 while the rider is off
  float thrown_points[2][2][3];  // per foot: point, velocity
  float rider_velocity_ring[4][3];
  int32_t finished;
  float settle_counter;  // ticks
  float control_blend;
  float last_positions[BIKE_BODIES][3];
  float saved_linear_vel[BIKE_BODIES][3];
  float saved_angular_vel[BIKE_BODIES][3];
  RutRecord rut_ring[RUT_RING];
  int32_t rut_head, rut_tail;
  uint8_t reserved[64];
  uint8_t assist_flags;
  uint8_t arcade;  // bit 0 arcade mode
};

// ---------------------------------------------------------------------------
// Creation

// A new bike of the named model (falling back with a message when the name is
// unknown) for rider slot, with its bodies and joints in phys_world, its
// shapes, default setup and rest pose. Skin names may be null. Never fails.
BikeRecord* bike_create(const char* model_name, int32_t slot, const char* number,
                        const char* body_skin, const char* head_skin,
                        const char* bike_skin, const char* wheels_skin);
// Releases the bodies, joints, lists, plate and shapes and the record.
void bike_free(BikeRecord* bike);
void bike_set_defaults(BikeRecord* bike);

// The seam to the GL side: loads skins, models and the number plate into a
// new record, and releases the plate. Null (the default): physics only.
struct BikeAssetHooks {
  void (*load)(BikeRecord* bike, const char* body_skin, const char* head_skin,
               const char* bike_skin, const char* wheels_skin);
  void (*release)(BikeRecord* bike);
};
extern BikeAssetHooks bike_asset_hooks;
// Installs the GL loader (skins through the texture cache, models through the
// model cache, the rendered plate); call with the GL context current.
void bike_assets_install(void);

// ---------------------------------------------------------------------------
// Placement

void bike_reset_bodies(BikeRecord* bike);  // rest pose, per-ride state cleared
void bike_translate_bodies(BikeRecord* bike, float dx, float dy, float dz);
// Sets every body's rotation to R(axis, angle) and its position to R p; meant
// for a bike in its rest orientation.
void bike_rotate_bodies(BikeRecord* bike, float ax, float ay, float az, float angle);
void bike_disable_bodies(BikeRecord* bike);
void bike_enable_bodies(BikeRecord* bike);
void bike_save_velocities(BikeRecord* bike);
void bike_restore_velocities(BikeRecord* bike);
// Moves every body to last_positions plus n ticks of the chassis velocity,
// lifted so the rear tyre does not sink into the terrain.
void bike_extrapolate_bodies(BikeRecord* bike, const Terrain* terrain, int32_t ticks);

// ---------------------------------------------------------------------------
// Setup. Each setter clamps its value; a value that is not finite keeps the
// old one.

void bike_set_roll_damping(BikeRecord* bike, float value);          // 0..200
void bike_set_leveling(BikeRecord* bike, float value);              // 0..200
void bike_set_roll_limit_factor(BikeRecord* bike, float value);     // 0..64
void bike_set_roll_limit_angle(BikeRecord* bike, float value);      // 0..pi rad
void bike_set_steering_damping(BikeRecord* bike, float value);      // 0..100
void bike_set_steering_strength(BikeRecord* bike, float value);     // 0..200
void bike_set_max_steering_force(BikeRecord* bike, float value);    // 0..1000
void bike_set_direct_steering(BikeRecord* bike, float value);       // 0..1
void bike_set_slow_damping_speed(BikeRecord* bike, float value);    // 0..100
void bike_set_slow_damping_factor(BikeRecord* bike, float value);   // 1..10
void bike_set_land_damping_falloff(BikeRecord* bike, float value);  // 0..1
void bike_set_land_damping_factor(BikeRecord* bike, float value);   // 1..3
void bike_set_auto_clutch_rpms(BikeRecord* bike, float value);      // 0..5000
void bike_set_brake_torque(BikeRecord* bike, float value);          // 0..500
void bike_set_rear_brake_torque(BikeRecord* bike, float value);     // 0..500
void bike_set_max_dab_speed(BikeRecord* bike, float value);         // 7..100 ft/s
void bike_set_full_lock_speed(BikeRecord* bike, float value);       // at least 1
void bike_set_restricted_lock_speed(BikeRecord* bike, float value); // at least 1
void bike_set_restricted_lock(BikeRecord* bike, float value);       // radians, unclamped

void bike_set_stop_wheelies(BikeRecord* bike, int32_t mode);  // value & 3
void bike_set_front_brake_assist(BikeRecord* bike, int32_t on);
void bike_set_rear_brake_assist(BikeRecord* bike, int32_t on);
void bike_set_auto_shift(BikeRecord* bike, int32_t on);
void bike_set_auto_dab(BikeRecord* bike, int32_t on);
void bike_set_auto_align(BikeRecord* bike, int32_t on);
void bike_set_arcade(BikeRecord* bike, int32_t on);

// final_drive from the model's teeth plus whole-tooth adjustments, at least 3 teeth each.
void bike_set_sprockets(BikeRecord* bike, float countershaft_adjust, float rear_adjust);
// Multipliers clamped to 0..2 of the damping bases; t values 0..1 along the ranges.
void bike_set_fork(BikeRecord* bike, float compression, float rebound, float spring_t,
                   float preload_t, float oil_t);
void bike_set_shock(BikeRecord* bike, float compression, float rebound, float spring_t,
                    float preload_t);
void bike_set_rider_springs(BikeRecord* bike, float vertical, float fore_aft);   // 0..1
void bike_set_rider_dampers(BikeRecord* bike, float vertical, float fore_aft);   // 0..1
// The chassis carries frame + (1 - x) rider mass, the rider body x rider mass.
void bike_set_rider_mass_distribution(BikeRecord* bike, float x);

// Control inputs, set every tick. Throttle, dab, back-up and lean read 0
// while the rider is off the bike. A value that is not finite counts as 0.
void bike_set_throttle(BikeRecord* bike, float value);     // 0..1
void bike_set_clutch(BikeRecord* bike, float value);       // 0..1
void bike_set_front_brake(BikeRecord* bike, float value);  // 0..1
void bike_set_rear_brake(BikeRecord* bike, float value);   // 0..1
void bike_set_steer(BikeRecord* bike, float value);        // -1..1
void bike_set_dab(BikeRecord* bike, float value);          // 0..1
void bike_set_back_up(BikeRecord* bike, float value);      // 0..1
void bike_set_lean(BikeRecord* bike, float value);         // -1..1

// One gear per press: input -1, 0 or 1; ignored while crashed or unchanged.
void bike_shift(BikeRecord* bike, int32_t input);
void bike_set_gear(BikeRecord* bike, int32_t gear);  // clamped, never onto a missing gear

// Computer-rider personality by name; an unknown name logs and selects row 1.
void ap_set_personality(BikeRecord* bike, const char* name);

// ---------------------------------------------------------------------------
// Pose

// Lean of a body from the vertical across its heading, radians, positive to the
// left; pointing straight up or down, the tilt of its x axis (never NaN).
float bike_lean_angle(dBodyID body);
// The rider's two foot points (world) with their ground weights (either may
// be null); terrain may be null, which leaves out dabbing.
void rider_foot_points(const BikeRecord* bike, const Terrain* terrain, float left[3],
                       float* left_weight, float right[3], float* right_weight);
// The same with the rider body at (position, rotation: row-major, columns
// the body axes) for the dabbing foot's hips, as the drawing's corrected
// torso places them; null for the body's own.
void rider_foot_points_at(const BikeRecord* bike, const Terrain* terrain, const float rider_position[3],
                          const float rider_rotation[9], float left[3], float* left_weight, float right[3],
                          float* right_weight);

// Number-plate colours from a bike skin's info text: white on black unless
// "[numberbackground:" / "[numberforeground:" give three numbers 0..1.
void bike_plate_colours(const char* info_text, uint8_t background[3], uint8_t foreground[3]);

// ---------------------------------------------------------------------------
// Accessors

int bike_is_stopped(const BikeRecord* bike);  // stopped and not finished
float bike_get_throttle(const BikeRecord* bike);
float bike_get_clutch(const BikeRecord* bike);
int32_t bike_get_gear(const BikeRecord* bike);
dBodyID bike_get_chassis_body(const BikeRecord* bike);
dBodyID bike_get_rider_body(const BikeRecord* bike);
const char* bike_get_name(const BikeRecord* bike);
const char* bike_get_class(const BikeRecord* bike);
const char* bike_get_number(const BikeRecord* bike);
// Data names under which the skins were loaded; null without the GL loader.
const char* bike_get_rider_body_skin(const BikeRecord* bike);
const char* bike_get_rider_head_skin(const BikeRecord* bike);
const char* bike_get_bike_skin(const BikeRecord* bike);
const char* bike_get_wheels_skin(const BikeRecord* bike);
// The crossing tick of gate index, -1 when none or out of range.
int32_t gate_get_time(const BikeRecord* bike, int32_t gate);
float bike_get_forward_speed(const BikeRecord* bike);  // mph along the chassis' -z
float bike_get_max_rpm(const BikeRecord* bike);

float bike_get_roll_damping(const BikeRecord* bike);
float bike_get_leveling(const BikeRecord* bike);
float bike_get_roll_limit_factor(const BikeRecord* bike);
float bike_get_roll_limit_angle(const BikeRecord* bike);
float bike_get_steering_damping(const BikeRecord* bike);
float bike_get_steering_strength(const BikeRecord* bike);
float bike_get_max_steering_force(const BikeRecord* bike);
float bike_get_direct_steering(const BikeRecord* bike);
float bike_get_slow_damping_speed(const BikeRecord* bike);
float bike_get_slow_damping_factor(const BikeRecord* bike);
float bike_get_land_damping_falloff(const BikeRecord* bike);
float bike_get_land_damping_factor(const BikeRecord* bike);
float bike_get_auto_clutch_rpms(const BikeRecord* bike);
float bike_get_brake_torque(const BikeRecord* bike);
float bike_get_rear_brake_torque(const BikeRecord* bike);
float bike_get_max_dab_speed(const BikeRecord* bike);
float bike_get_full_lock_speed(const BikeRecord* bike);
float bike_get_restricted_lock_speed(const BikeRecord* bike);
float bike_get_restricted_lock(const BikeRecord* bike);
int32_t bike_get_stop_wheelies(const BikeRecord* bike);
int32_t bike_get_front_brake_assist(const BikeRecord* bike);
int32_t bike_get_rear_brake_assist(const BikeRecord* bike);
int32_t bike_get_auto_shift(const BikeRecord* bike);
int32_t bike_get_auto_dab(const BikeRecord* bike);
int32_t bike_get_auto_align(const BikeRecord* bike);
int32_t bike_get_arcade(const BikeRecord* bike);
