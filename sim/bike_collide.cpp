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

// A bike's parts other than the wheels, which meet a shape through their
// tyres' own test.
const SetPart set_parts[5] = {
    {&BikeRecord::frame_shape, BODY_CHASSIS, PART_FRAME, false},
    {&BikeRecord::fork_upper_shape, BODY_STEERING_HEAD, PART_FORK_UPPER, true},
    {&BikeRecord::fork_lower_shape, BODY_FORK_LOWER, PART_FORK_LOWER, true},
    {&BikeRecord::swingarm_shape, BODY_SWINGARM, PART_SWINGARM, false},
    {&BikeRecord::rider_shape, BODY_RIDER, PART_RIDER, false},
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
  for (const SetPart& p : set_parts) {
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

namespace {

// Above any difference in rounding between these tests and the contact
// functions' own.
constexpr float TOUCH_MARGIN = 1.0f / 64.0f;

// A set's spheres placed at a pose, into out (the set's count of them).
void place_copy(const SphereSet* set, const float position[3], const float rotation[9], float (*out)[3]) {
  const SphereSet* source = set->source_set;
  if (!source) {  // as col_place_sphereset: a cached set is never placed
    for (int32_t i = 0; i < set->count; i++) v3_copy(out[i], set->spheres[i].centre);
    return;
  }
  for (int32_t i = 0; i < set->count; i++) {
    const float* c = source->spheres[i].centre;
    for (int row = 0; row < 3; row++)
      out[i][row] = rotation[row * 3] * c[0] + rotation[row * 3 + 1] * c[1] + rotation[row * 3 + 2] * c[2] +
                    position[row];
  }
}

bool spheres_meet(const float a[3], float ra, const float b[3], float rb) {
  float d[3];
  v3_sub(d, b, a);
  float reach = ra + rb + TOUCH_MARGIN;
  return v3_len2(d) < reach * reach;
}

// col_sphereset_wheel's tests: a placed set against a wheel's tyre.
bool set_meets_wheel(const SphereSet* set, const float (*placed)[3], const float position[3],
                     const WheelContact* wheel) {
  const dReal* cp = dBodyGetPosition(wheel->body);
  float c[3] = {(float)cp[0], (float)cp[1], (float)cp[2]};
  float R = wheel->ring_radius, r = wheel->section_radius;
  float d[3];
  v3_sub(d, c, position);
  float reach = r + R + set->bound_radius + TOUCH_MARGIN;
  if (!(v3_len2(d) < reach * reach)) return false;
  dVector3 av;
  dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], av);
  float axle[3] = {(float)av[0], (float)av[1], (float)av[2]};
  for (int32_t i = 0; i < set->count; i++) {
    float ring[3];
    geom_closest_on_ring(c, axle, R, placed[i], ring);
    if (spheres_meet(ring, r, placed[i], set->spheres[i].radius)) return true;
  }
  return false;
}

}  // namespace

int bike_collide_pair_may_touch(const BikeRecord* a, float reach_a, const BikeRecord* b, float reach_b) {
  if (!bike_collide_pair_near(a, reach_a, b, reach_b)) return 0;
  const SphereSet* const a_parts[7] = {a->front_wheel_shape, a->rear_wheel_shape, a->frame_shape,
                                       a->fork_upper_shape,  a->fork_lower_shape, a->swingarm_shape,
                                       a->rider_shape};
  const int a_bodies[7] = {BODY_FRONT_WHEEL, BODY_REAR_WHEEL, BODY_CHASSIS, BODY_STEERING_HEAD,
                           BODY_FORK_LOWER,  BODY_SWINGARM,   BODY_RIDER};
  // b's parts placed once, on first need; a's part in turn. A part of more
  // spheres than the room here may touch: the pass itself will tell.
  constexpr int32_t ROOM = 64;
  float a_placed[ROOM][3], b_room[5][ROOM][3];
  float(*b_placed[5])[3] = {};
  float b_position[5][3];
  for (int p = 0; p < 7; p++) {
    const SphereSet* set = a_parts[p];
    if (!set) continue;
    float position[3], rotation[9];
    sim_body_pose(a->body[a_bodies[p]], position, rotation);
    if (!within_reach(b, reach_b, position, set->bound_radius + TOUCH_MARGIN)) continue;
    if (set->count > ROOM) return 1;
    float(*placed)[3] = a_placed;
    place_copy(set, position, rotation, placed);
    if (set_meets_wheel(set, placed, position, &b->front_contact) ||
        set_meets_wheel(set, placed, position, &b->rear_contact))
      return 1;
    for (int q = 0; q < 5; q++) {
      const SphereSet* own = b->*set_parts[q].shape;
      if (!own) continue;
      if (!b_placed[q]) {
        float own_rotation[9];
        sim_body_pose(b->body[set_parts[q].body], b_position[q], own_rotation);
        if (own->count > ROOM) return 1;
        b_placed[q] = b_room[q];
        place_copy(own, b_position[q], own_rotation, b_placed[q]);
      }
      float d[3];
      v3_sub(d, position, b_position[q]);
      float reach = own->bound_radius + set->bound_radius + TOUCH_MARGIN;
      if (!(v3_len2(d) < reach * reach)) continue;
      for (int32_t i = 0; i < own->count; i++)
        for (int32_t j = 0; j < set->count; j++)
          if (spheres_meet(b_placed[q][i], own->spheres[i].radius, placed[j], set->spheres[j].radius)) return 1;
    }
  }
  return 0;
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
