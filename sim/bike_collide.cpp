// A bike's seven parts against another shape: a statue or every part of a
// second bike. The pairing of parts, the contact mode per pair and what an
// impact does: a thrown rider, the settle counters and the contact stamps.
#include <cmath>
#include <initializer_list>

#include "sim/col.h"
#include "sim/ride_local.h"

namespace {

enum {
  MODE_DETECT = -1,
  MODE_JOINT = 0,
  MODE_PENALTY = 1,
};

constexpr int32_t FRONT_PARTS = PART_FRONT_WHEEL | PART_FORK_LOWER;

float chassis_speed2(const BikeRecord* bike) {
  float v[3];
  ride_linear_vel(bike->body[BODY_CHASSIS], v);
  return v3_len2(v);
}

// The sphere-set parts in the fixed order of the pair pass, with their bits
// and whether the detect-only flag reaches them.
struct SetPart {
  SphereSet* BikeRecord::*shape;
  int body;
  int32_t bit;
  bool flagged;  // follows the caller's detect-only flag
};

}  // namespace

float bike_collide_reach(const BikeRecord* bike) {
  float c[3];
  ride_position(bike->body[BODY_CHASSIS], c);
  struct Part {
    const SphereSet* shape;
    int body;
  };
  const Part parts[7] = {
      {bike->frame_shape, BODY_CHASSIS},          {bike->front_wheel_shape, BODY_FRONT_WHEEL},
      {bike->rear_wheel_shape, BODY_REAR_WHEEL},  {bike->fork_upper_shape, BODY_STEERING_HEAD},
      {bike->fork_lower_shape, BODY_FORK_LOWER},  {bike->swingarm_shape, BODY_SWINGARM},
      {bike->rider_shape, BODY_RIDER},
  };
  float reach = 0.0f;
  for (const Part& p : parts) {
    float radius = p.shape ? p.shape->bound_radius : 0.0f;
    const WheelContact* w = p.body == BODY_FRONT_WHEEL ? &bike->front_contact
                            : p.body == BODY_REAR_WHEEL ? &bike->rear_contact
                                                        : nullptr;
    if (w) radius = std::fmax(radius, w->ring_radius + w->section_radius);
    float q[3], d[3];
    ride_position(bike->body[p.body], q);
    v3_sub(d, q, c);
    reach = std::fmax(reach, v3_len(d) + radius);
  }
  return reach + 1.0f / 64.0f;  // above any rounding of the parts' own tests
}

namespace {

bool within_reach(const BikeRecord* bike, float reach, const float position[3], float radius) {
  float c[3], d[3];
  ride_position(bike->body[BODY_CHASSIS], c);
  v3_sub(d, position, c);
  float r = reach + radius;
  return v3_len2(d) < r * r;
}

// The parts of bike (whose reach is known) against shape.
int32_t collide_parts(BikeRecord* bike, float reach, SphereSet* shape, dBodyID body, const float position[3],
                      const float rotation[9], int32_t mode, int front_detect_only) {
  // Out of reach of every part: each part's own bounding test would fail.
  if (!shape || !within_reach(bike, reach, position, shape->bound_radius)) return 0;
  int32_t front_mode = front_detect_only ? MODE_DETECT : mode;
  int32_t bits = 0;
  if (col_sphereset_wheel(shape, body, position, rotation, &bike->front_contact, front_mode))
    bits |= PART_FRONT_WHEEL;
  if (col_sphereset_wheel(shape, body, position, rotation, &bike->rear_contact, mode)) bits |= PART_REAR_WHEEL;
  static const SetPart parts[5] = {
      {&BikeRecord::frame_shape, BODY_CHASSIS, PART_FRAME, false},
      {&BikeRecord::fork_upper_shape, BODY_STEERING_HEAD, PART_FORK_UPPER, true},
      {&BikeRecord::fork_lower_shape, BODY_FORK_LOWER, PART_FORK_LOWER, true},
      {&BikeRecord::swingarm_shape, BODY_SWINGARM, PART_SWINGARM, false},
      {&BikeRecord::rider_shape, BODY_RIDER, PART_RIDER, false},
  };
  for (const SetPart& p : parts) {
    SphereSet* own = bike->*p.shape;
    if (!own) continue;
    dBodyID own_body = bike->body[p.body];
    float own_position[3], own_rotation[9];
    sim_body_pose(own_body, own_position, own_rotation);
    if (col_sphereset_pair(own, own_body, own_position, own_rotation, shape, body, position, rotation,
                           p.flagged ? front_mode : mode))
      bits |= p.bit;
  }
  return bits;
}

}  // namespace

int32_t bike_collide_parts(BikeRecord* bike, SphereSet* shape, dBodyID body, const float position[3],
                           const float rotation[9], int32_t mode, int front_detect_only) {
  if (!shape) return 0;
  return collide_parts(bike, bike_collide_reach(bike), shape, body, position, rotation, mode, front_detect_only);
}

int32_t bike_collide_obstacle(BikeRecord* bike, SphereSet* shape, dBodyID body, const float position[3],
                              const float rotation[9]) {
  int32_t bits = bike_collide_parts(bike, shape, body, position, rotation, MODE_JOINT, 0);
  if ((bits & PART_RIDER) && bike->crash_counter == 0) {
    float v[3];
    ride_linear_vel(bike->body[BODY_RIDER], v);
    if (body) {
      float ov[3];
      ride_linear_vel(body, ov);
      v3_sub(v, v, ov);
    }
    // Faster than 20 ft/s into something solid throws the rider.
    if (v3_len2(v) > 400.0f && bike->settle_counter >= 0.0f) bike_start_crash(bike);
  }
  return bits;
}

int32_t bike_collide_pair(BikeRecord* a, BikeRecord* b, int front_detect_only) {
  return bike_collide_pair_reach(a, bike_collide_reach(a), b, bike_collide_reach(b), front_detect_only);
}

int bike_collide_pair_near(const BikeRecord* a, float reach_a, const BikeRecord* b, float reach_b) {
  float ca[3];
  ride_position(a->body[BODY_CHASSIS], ca);
  return within_reach(b, reach_b, ca, reach_a);
}

int32_t bike_collide_pair_reach(BikeRecord* a, float reach_a, BikeRecord* b, float reach_b, int front_detect_only) {
  int32_t now = ride_tick();
  // A bike that already had a bike contact this tick pushes with clamped
  // forces: stacked joints of three or more bikes fight each other.
  int32_t mode = (a->bike_contact_tick == now || b->bike_contact_tick == now) ? MODE_PENALTY : MODE_JOINT;
  if (!bike_collide_pair_near(a, reach_a, b, reach_b)) return 0;
  struct APart {
    SphereSet* shape;
    int body;
    int32_t bit;
    int flag;
  };
  const APart parts[7] = {
      {a->front_wheel_shape, BODY_FRONT_WHEEL, PART_FRONT_WHEEL, 0},
      {a->rear_wheel_shape, BODY_REAR_WHEEL, PART_REAR_WHEEL, front_detect_only},
      {a->frame_shape, BODY_CHASSIS, PART_FRAME, front_detect_only},
      {a->fork_upper_shape, BODY_STEERING_HEAD, PART_FORK_UPPER, 0},
      {a->fork_lower_shape, BODY_FORK_LOWER, PART_FORK_LOWER, 0},
      {a->swingarm_shape, BODY_SWINGARM, PART_SWINGARM, front_detect_only},
      {a->rider_shape, BODY_RIDER, PART_RIDER, front_detect_only},
  };
  int32_t ra = 0, rb = 0;
  for (const APart& p : parts) {
    if (!p.shape) continue;
    dBodyID body = a->body[p.body];
    float position[3], rotation[9];
    sim_body_pose(body, position, rotation);
    int32_t hit = collide_parts(b, reach_b, p.shape, body, position, rotation, mode, p.flag);
    rb |= hit;
    if (hit) ra |= p.bit;
  }
  if (!rb) return 0;

  float va2 = chassis_speed2(a), vb2 = chassis_speed2(b);
  if ((ra & FRONT_PARTS) && (rb & FRONT_PARTS)) {
    // Head-on: both riders hold on for a while.
    if (va2 >= 100.0f) a->settle_counter = std::fmax(a->settle_counter, 192.0f);
    if (vb2 >= 100.0f) b->settle_counter = std::fmax(b->settle_counter, 192.0f);
  } else if (ra & FRONT_PARTS) {
    // A ran into B.
    if (b->crash_counter == 0 && vb2 >= 25.0f) {
      if (va2 >= 100.0f) a->settle_counter = std::fmax(a->settle_counter, 256.0f);
      if (b->settle_counter < 0.0f) b->settle_counter = std::fmin(b->settle_counter, -640.0f);
    }
  } else if ((rb & FRONT_PARTS) && a->crash_counter == 0) {
    // B ran into A.
    if (va2 >= 25.0f) {
      if (vb2 >= 100.0f) b->settle_counter = std::fmax(b->settle_counter, 256.0f);
      if (a->settle_counter < 0.0f) a->settle_counter = std::fmin(a->settle_counter, -640.0f);
    }
  }
  // Neither credit nor blame the lines picked for this stretch.
  for (BikeRecord* bike : {a, b}) {
    bike->bike_contact_tick = now;
    for (int32_t& id : bike->picked_line_ids) id = 0;
  }
  return rb;
}
