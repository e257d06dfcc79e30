// Setup setters, control inputs, gear shifting and accessors of a bike. Every
// setter clamps; a setup value that is not a finite number keeps the old
// value and a control input that is not finite counts as 0, so nothing
// non-finite reaches the physics from here.
#include <cmath>
#include <cstring>

#include "platform/tova.h"
#include "sim/ap.h"
#include "sim/bike.h"
#include "sim/sim_local.h"

namespace {

// Both bounds are inclusive, and hi may be INFINITY when only the lower bound matters. The finite
// test still keeps infinity itself out of the field.
inline void store(float* field, float value, float lo, float hi) {
  if (std::isfinite(value)) *field = clampf(value, lo, hi);
}

// Unlike store, this does not hold the last value: a throttle at 1 followed by a NaN drops to 0
// instead of sticking open.
inline float input(float value, float lo, float hi) {
  return std::isfinite(value) ? clampf(value, lo, hi) : 0.0f;
}

// Only the lowest bit of on counts, so 1 sets the flag and 2 clears it. The other flags in the
// byte are kept.
inline void set_bit(uint8_t* flags, uint8_t bit, int32_t on) {
  *flags = (uint8_t)((*flags & ~bit) | ((on & 1) ? bit : 0));
}

// Interpolates along a range; a non-finite t keeps the old value.
inline void along(float* field, float lo, float hi, float t) {
  // With lo 40 and hi 60, t = 0.25 gives 45 and t = 1.5 gives 60.
  if (std::isfinite(t)) *field = lo + clampf(t, 0.0f, 1.0f) * (hi - lo);
}

// Works from the model's base value, not the current one, so repeated calls do not compound: base
// 12 times 1.5 is 18, and a multiplier of 3 is cut to 2 and gives 24.
inline void scaled(float* field, float base, float multiplier) {
  if (std::isfinite(multiplier)) *field = clampf(multiplier, 0.0f, 2.0f) * base;
}

// Never leave the bike in a gear it does not have.
void settle_gear(BikeRecord* bike) {
  while (bike->gear > 0 && !(bike->model.gear_ratio[bike->gear] > 0.0f)) bike->gear--;
}

}  // namespace

// Arcade control only reacts to the span from 40 to 80, through (v - 40) * 0.025 clamped to 0..1;
// bike_rider_control uses the whole range.
void bike_set_roll_damping(BikeRecord* b, float v) { store(&b->roll_damping, v, 0, 200); }
void bike_set_leveling(BikeRecord* b, float v) { store(&b->leveling, v, 0, 200); }
void bike_set_roll_limit_factor(BikeRecord* b, float v) { store(&b->roll_limit_factor, v, 0, 64); }
void bike_set_roll_limit_angle(BikeRecord* b, float v) { store(&b->roll_limit_angle, v, 0, 3.1415927f); }
void bike_set_steering_damping(BikeRecord* b, float v) { store(&b->steering_damping, v, 0, 100); }
void bike_set_steering_strength(BikeRecord* b, float v) { store(&b->steering_strength, v, 0, 200); }
void bike_set_max_steering_force(BikeRecord* b, float v) { store(&b->max_steering_force, v, 0, 1000); }
// Below 1, bike_rider_control blends in the leaning controller. Its direct term is scaled by this
// value twice, so at 0.5 the stick's own torque counts a quarter and the leaning torque a half.
void bike_set_direct_steering(BikeRecord* b, float v) { store(&b->direct_steering, v, 0, 1); }
// 0 turns slow damping off: no speed is below it, so the division by it is not reached.
void bike_set_slow_damping_speed(BikeRecord* b, float v) { store(&b->slow_damping_speed, v, 0, 100); }
// At least 1, so low speed can only strengthen leveling and roll damping. A factor of 3 at half
// the slow damping speed gives 3 + 0.5 * (1 - 3) = 2.
void bike_set_slow_damping_factor(BikeRecord* b, float v) { store(&b->slow_damping_factor, v, 1, 10); }
// 0 is allowed: bike_rider_control then sets the landing damping straight back to 1 instead of
// dividing by this.
void bike_set_land_damping_falloff(BikeRecord* b, float v) { store(&b->land_damping_falloff, v, 0, 1); }
void bike_set_land_damping_factor(BikeRecord* b, float v) { store(&b->land_damping_factor, v, 1, 3); }
void bike_set_auto_clutch_rpms(BikeRecord* b, float v) { store(&b->auto_clutch_rpms, v, 0, 5000); }
void bike_set_brake_torque(BikeRecord* b, float v) { store(&b->brake_torque, v, 0, 500); }
void bike_set_rear_brake_torque(BikeRecord* b, float v) { store(&b->rear_brake_torque, v, 0, 500); }
// The lower bound matters, as the leaning controller divides by the square of this speed.
void bike_set_max_dab_speed(BikeRecord* b, float v) { store(&b->max_dab_speed, v, 7, 100); }
// At least 1, because bike_rider_control takes 1 / full_lock_speed.
void bike_set_full_lock_speed(BikeRecord* b, float v) { store(&b->full_lock_speed, v, 1, INFINITY); }
// May be below the full lock speed: bike_rider_control uses at least that speed plus 1, so 30 and
// 10 restrict the lock from 31 on.
void bike_set_restricted_lock_speed(BikeRecord* b, float v) { store(&b->restricted_lock_speed, v, 1, INFINITY); }
// Stored without a range; bike_rider_control raises it to MIN_LOCK where it is used, so the getter
// can return 0 or less.
void bike_set_restricted_lock(BikeRecord* b, float v) {
  if (std::isfinite(v)) b->restricted_lock = v;
}

// A two-bit mode in bits 1 and 2; higher bits are dropped, so 5 is stored as 1. Modes 2 and 3 set
// 0x04, which makes brakes() release the front brake while only the front wheel touches.
void bike_set_stop_wheelies(BikeRecord* b, int32_t mode) {
  b->assist_flags = (uint8_t)((b->assist_flags & ~ASSIST_STOP_WHEELIES) | ((mode & 3) << 1));
}
void bike_set_front_brake_assist(BikeRecord* b, int32_t on) { set_bit(&b->assist_flags, ASSIST_FRONT_BRAKE, on); }
void bike_set_rear_brake_assist(BikeRecord* b, int32_t on) { set_bit(&b->assist_flags, ASSIST_REAR_BRAKE, on); }
void bike_set_auto_shift(BikeRecord* b, int32_t on) { set_bit(&b->assist_flags, ASSIST_AUTO_SHIFT, on); }
void bike_set_auto_dab(BikeRecord* b, int32_t on) { set_bit(&b->assist_flags, ASSIST_AUTO_DAB, on); }
void bike_set_auto_align(BikeRecord* b, int32_t on) { set_bit(&b->assist_flags, ASSIST_AUTO_ALIGN, on); }
void bike_set_arcade(BikeRecord* b, int32_t on) { b->arcade = (uint8_t)(on & 1); }

// Teeth are whole numbers, rounded down after the adjustment: 13 + 0.5 stays 13, and 50 - 2 gives
// 48, a final drive of 48 / 13. The minimum of 3 also keeps the divisor above zero. One bad
// argument rejects both.
void bike_set_sprockets(BikeRecord* b, float countershaft_adjust, float rear_adjust) {
  if (!std::isfinite(countershaft_adjust) || !std::isfinite(rear_adjust)) return;
  float front = std::fmax(3.0f, std::floor(b->model.countershaft_teeth + countershaft_adjust));
  float rear = std::fmax(3.0f, std::floor(b->model.rear_sprocket_teeth + rear_adjust));
  b->final_drive = rear / front;
}

// The first two arguments are multipliers of the model's base damping, the last three positions
// from 0 to 1 within the model's ranges. Each is checked alone, so one bad value does not stop the
// others.
void bike_set_fork(BikeRecord* b, float compression, float rebound, float spring_t, float preload_t,
                   float oil_t) {
  const BikeModel* m = &b->model;
  scaled(&b->fork_compression, m->fork_compression_base, compression);
  scaled(&b->fork_rebound, m->fork_rebound_base, rebound);
  along(&b->fork_spring, m->fork_spring_min, m->fork_spring_max, spring_t);
  along(&b->fork_preload, m->fork_preload_min, m->fork_preload_max, preload_t);
  along(&b->fork_oil_level, m->fork_oil_min, m->fork_oil_max, oil_t);
}

void bike_set_shock(BikeRecord* b, float compression, float rebound, float spring_t, float preload_t) {
  const BikeModel* m = &b->model;
  scaled(&b->shock_compression, m->shock_compression_base, compression);
  scaled(&b->shock_rebound, m->shock_rebound_base, rebound);
  along(&b->shock_spring, m->shock_spring_min, m->shock_spring_max, spring_t);
  along(&b->shock_preload, m->shock_preload_min, m->shock_preload_max, preload_t);
}

// Fractions that rider_springs scales by the rider's mass. Even at 0 the fore-aft spring keeps a
// part that grows with the offset.
void bike_set_rider_springs(BikeRecord* b, float vertical, float fore_aft) {
  store(&b->rider_yspring, vertical, 0, 1);
  store(&b->rider_zspring, fore_aft, 0, 1);
}

// At 0 the vertical damping is gone, but rider_springs still adds a fixed 5 to the fore-aft
// damping.
void bike_set_rider_dampers(BikeRecord* b, float vertical, float fore_aft) {
  store(&b->rider_ydamping, vertical, 0, 1);
  store(&b->rider_zdamping, fore_aft, 0, 1);
}

// Moves a share of the rider's mass into the chassis while the total stays the same: frame 220,
// rider 160 and x = 0.7 give a chassis of 268 and a rider of 112. An x of 0 is refused, since the
// rider body would have no mass.
void bike_set_rider_mass_distribution(BikeRecord* b, float x) {
  const BikeModel* m = &b->model;
  double chassis = m->frame_mass + (1.0 - x) * m->rider_mass;
  double rider = x * m->rider_mass;
  // A mass that is not positive and finite would break the solver.
  if (!std::isfinite(x) || !(chassis > 0.0) || !(rider > 0.0)) return;
  dMass mass;
  dMassSetBoxTotal(&mass, chassis, m->chassis_box[0], m->chassis_box[1], m->chassis_box[2]);
  dBodySetMass(b->body[BODY_CHASSIS], &mass);
  dMassSetSphereTotal(&mass, rider, 1.0);
  dBodySetMass(b->body[BODY_RIDER], &mass);
}

// While crash_counter is above 0, throttle, dab, back up and lean are forced to 0; clutch, brakes
// and steer still get through.
void bike_set_throttle(BikeRecord* b, float v) { b->throttle = b->crash_counter > 0 ? 0.0f : input(v, 0, 1); }
void bike_set_clutch(BikeRecord* b, float v) { b->clutch = input(v, 0, 1); }
void bike_set_front_brake(BikeRecord* b, float v) { b->front_brake = input(v, 0, 1); }
void bike_set_rear_brake(BikeRecord* b, float v) { b->rear_brake = input(v, 0, 1); }
void bike_set_steer(BikeRecord* b, float v) { b->steer = input(v, -1, 1); }
void bike_set_dab(BikeRecord* b, float v) { b->dab_input = b->crash_counter > 0 ? 0.0f : input(v, 0, 1); }
void bike_set_back_up(BikeRecord* b, float v) { b->back_up = b->crash_counter > 0 ? 0.0f : input(v, 0, 1); }
void bike_set_lean(BikeRecord* b, float v) { b->lean = b->crash_counter > 0 ? 0.0f : input(v, -1, 1); }

// Acts on changes of the input, so a held lever shifts once. From gear 1 the inputs 1, 1, 0, 1
// give gears 2, 2, 2, 3. Rejected inputs are not remembered.
void bike_shift(BikeRecord* b, int32_t in) {
  if (b->crash_counter > 0 || in == b->last_shift_input || in < -1 || in > 1) return;
  b->last_shift_input = in;
  int32_t gear = b->gear + in;
  b->gear = gear < 0 ? 0 : (gear > 5 ? 5 : gear);
  // If gear 5 has no ratio, an upshift from 4 reaches 5 here and is stepped back to 4.
  settle_gear(b);
}

// Works during a crash too and leaves last_shift_input alone, so a lever still held does not shift
// again.
void bike_set_gear(BikeRecord* b, int32_t gear) {
  b->gear = gear < 0 ? 0 : (gear > 5 ? 5 : gear);
  settle_gear(b);
}

// The match is exact and case-sensitive. The search starts at 1, so entry 0 cannot be picked by
// name; a null or unknown name is logged and falls back to 1.
void ap_set_personality(BikeRecord* b, const char* name) {
  for (int i = 1; i < AP_PERSONALITIES; i++) {
    if (name && std::strcmp(name, ap_personality(i)->name) == 0) {
      b->personality = i;
      return;
    }
  }
  tova_log_printf("auto pilot personality '%.100s' not found\n", name ? name : "");
  b->personality = 1;
}

// bike_step_start sets stopped once the speed is under 5 ft/s more than two seconds after the gate
// drop. A finished bike does not count as stopped.
int bike_is_stopped(const BikeRecord* b) { return b->stopped != 0 && b->finished == 0; }
float bike_get_throttle(const BikeRecord* b) { return b->throttle; }
float bike_get_clutch(const BikeRecord* b) { return b->clutch; }
int32_t bike_get_gear(const BikeRecord* b) { return b->gear; }
dBodyID bike_get_chassis_body(const BikeRecord* b) { return b->body[BODY_CHASSIS]; }
dBodyID bike_get_rider_body(const BikeRecord* b) { return b->body[BODY_RIDER]; }
const char* bike_get_name(const BikeRecord* b) { return b->model.name; }
const char* bike_get_class(const BikeRecord* b) { return b->model.engine_class; }
const char* bike_get_number(const BikeRecord* b) { return b->number; }

// -1 means there is no entry for that gate.
int32_t gate_get_time(const BikeRecord* b, int32_t gate) {
  if (gate < 0 || gate >= b->gate_times.count) return -1;
  return ((const int32_t*)b->gate_times.data)[gate];
}

float bike_get_forward_speed(const BikeRecord* b) {
  const dReal* v = dBodyGetLinearVel(b->body[BODY_CHASSIS]);
  const dReal* r = dBodyGetRotation(b->body[BODY_CHASSIS]);
  // ODE stores rotations in rows of four, so elements 2, 6 and 10 are the chassis z axis in world
  // space.
  double along = v[0] * r[2] + v[1] * r[6] + v[2] * r[10];
  // Forward is -z, hence the sign. The factor is 15 / 22, ft/s to mph: 22 ft/s reads as 15, and
  // rolling backwards is negative.
  return (float)(-along * 0.6818181818181819);
}

float bike_get_max_rpm(const BikeRecord* b) { return b->model.max_rpm; }

float bike_get_roll_damping(const BikeRecord* b) { return b->roll_damping; }
float bike_get_leveling(const BikeRecord* b) { return b->leveling; }
float bike_get_roll_limit_factor(const BikeRecord* b) { return b->roll_limit_factor; }
float bike_get_roll_limit_angle(const BikeRecord* b) { return b->roll_limit_angle; }
float bike_get_steering_damping(const BikeRecord* b) { return b->steering_damping; }
float bike_get_steering_strength(const BikeRecord* b) { return b->steering_strength; }
float bike_get_max_steering_force(const BikeRecord* b) { return b->max_steering_force; }
float bike_get_direct_steering(const BikeRecord* b) { return b->direct_steering; }
float bike_get_slow_damping_speed(const BikeRecord* b) { return b->slow_damping_speed; }
float bike_get_slow_damping_factor(const BikeRecord* b) { return b->slow_damping_factor; }
float bike_get_land_damping_falloff(const BikeRecord* b) { return b->land_damping_falloff; }
float bike_get_land_damping_factor(const BikeRecord* b) { return b->land_damping_factor; }
float bike_get_auto_clutch_rpms(const BikeRecord* b) { return b->auto_clutch_rpms; }
float bike_get_brake_torque(const BikeRecord* b) { return b->brake_torque; }
float bike_get_rear_brake_torque(const BikeRecord* b) { return b->rear_brake_torque; }
float bike_get_max_dab_speed(const BikeRecord* b) { return b->max_dab_speed; }
float bike_get_full_lock_speed(const BikeRecord* b) { return b->full_lock_speed; }
float bike_get_restricted_lock_speed(const BikeRecord* b) { return b->restricted_lock_speed; }
float bike_get_restricted_lock(const BikeRecord* b) { return b->restricted_lock; }
// The shifts in these getters must match the ASSIST_ masks the setters use.
int32_t bike_get_stop_wheelies(const BikeRecord* b) { return (b->assist_flags >> 1) & 3; }
int32_t bike_get_front_brake_assist(const BikeRecord* b) { return (b->assist_flags >> 3) & 1; }
int32_t bike_get_rear_brake_assist(const BikeRecord* b) { return (b->assist_flags >> 4) & 1; }
int32_t bike_get_auto_shift(const BikeRecord* b) { return (b->assist_flags >> 5) & 1; }
int32_t bike_get_auto_dab(const BikeRecord* b) { return (b->assist_flags >> 6) & 1; }
int32_t bike_get_auto_align(const BikeRecord* b) { return (b->assist_flags >> 7) & 1; }
int32_t bike_get_arcade(const BikeRecord* b) { return b->arcade & 1; }
