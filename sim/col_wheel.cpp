// Wheels against the ground and the per-bike terrain pass. A wheel is a
// torus and makes at most one contact joint per tick, at its deepest point
// of contact with the height-field triangles under it.
#include <cmath>
#include <cstring>

#include "sim/col.h"
#include "sim/sim_local.h"
#include "track/track.h"


namespace {

// Tests each wheel as a torus against the triangles of the terrain cells under its bounds, and
// runs the ground pass of a whole bike. The finders only search; col_wheel_terrain_contact turns
// the deepest hit into one joint and leaves its point, velocity, normal and depth in the
// WheelContact, where a depth of zero means no contact. The bike pass handles both wheels, then
// places and tests the sphere sets of the other parts, and last may throw the rider from the
// result of his own set.
struct Torus {
  float c[3];  // centre, world
  float a[3];  // axle, world, unit
  float R, r;
};

void wheel_torus(const WheelContact* wheel, Torus* t) {
  const dReal* p = dBodyGetPosition(wheel->body);
  dVector3 q;
  // The axle is taken as a point in the wheel's frame; subtracting the centre below leaves just
  // its world direction. The subtraction is done in dReal, before narrowing to float, so it keeps
  // its precision far from the origin.
  dBodyGetRelPointPos(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], q);
  v3_set(t->c, (float)p[0], (float)p[1], (float)p[2]);
  v3_set(t->a, (float)(q[0] - p[0]), (float)(q[1] - p[1]), (float)(q[2] - p[2]));
  t->R = wheel->ring_radius;
  t->r = wheel->section_radius;
}

// Index j of a centre-out walk over n entries: mid, mid + 1, mid - 1, ...
inline int32_t centre_out(int32_t n, int32_t j) {
  // For n = 5 the order is 2, 3, 1, 4, 0 and for n = 4 it is 1, 2, 0, 3, so each entry comes up
  // once for j from 0 to n - 1.
  int32_t mid = (n - 1) / 2;
  return mid + ((j & 1) ? (j + 1) / 2 : -(j / 2));
}

// The wheel's tyre torus and the range of height cells its bounds cover.
void wheel_cells(const Terrain* terrain, const WheelContact* wheel, Torus* t, int32_t* i0, int32_t* i1,
                 int32_t* k0, int32_t* k1) {
  wheel_torus(wheel, t);
  // The outer radius bounds the torus however the wheel is turned, so the axle need not be
  // considered here.
  float bound = t->R + t->r;
  terrain_cell_range(t->c[0] - bound, t->c[0] + bound, terrain->spacing, i0, i1);
  terrain_cell_range(t->c[2] - bound, t->c[2] + bound, terrain->spacing, k0, k1);
}

}  // namespace

int col_wheel_terrain_find(const Terrain* terrain, const WheelContact* wheel, float point[3],
                           float normal[3], float* depth) {
  Torus t;
  int32_t i0, i1, k0, k1;
  wheel_cells(terrain, wheel, &t, &i0, &i1, &k0, &k1);
  float best = 0.0f;
  for (int32_t k = k0; k < k1; k++) {
    for (int32_t i = i0; i < i1; i++) {
      float tri[2][3][3];
      terrain_cell_triangles(terrain, i, k, tri[0], tri[1]);
      for (int n = 0; n < 2; n++) {
        float p[3], nn[3];
        float d = geom_torus_triangle_near(t.c, t.a, t.R, t.r, tri[n], p, nn);
        // Searching all the cells for the deepest hit keeps the contact from depending on the
        // order of the triangles, except between equal depths.
        if (d > best) {
          best = d;
          v3_copy(point, p);
          v3_copy(normal, nn);
        }
      }
    }
  }
  if (!(best > 0.0f)) return 0;
  col_correct_normal(normal);
  *depth = best;
  return 1;
}

int col_wheel_terrain_first(const Terrain* terrain, const WheelContact* wheel, float point[3],
                            float normal[3], float* depth) {
  Torus t;
  int32_t i0, i1, k0, k1;
  wheel_cells(terrain, wheel, &t, &i0, &i1, &k0, &k1);
  int32_t ni = i1 - i0, nk = k1 - k0;
  for (int32_t kj = 0; kj < nk; kj++) {
    int32_t k = k0 + centre_out(nk, kj);
    for (int32_t ij = 0; ij < ni; ij++) {
      int32_t i = i0 + centre_out(ni, ij);
      float tri[2][3][3];
      terrain_cell_triangles(terrain, i, k, tri[0], tri[1]);
      for (int n = 0; n < 2; n++) {
        // The search ends at the first hit, so the depth is not necessarily the greatest; walking
        // centre-out favours ground near the middle of the wheel. Point and normal are handed
        // straight to the test, so they count only when 1 is returned.
        float d = geom_torus_triangle_faces(t.c, t.a, t.R, t.r, tri[n], point, normal);
        if (d > 0.0f) {
          col_correct_normal(normal);
          *depth = d;
          return 1;
        }
      }
    }
  }
  return 0;
}

float col_wheel_stiffness(float depth, float section_radius, float* k, float* c) {
  // A tyre stiffens with the cube of how far it is pressed in, up to its section radius.
  float m = std::fmin(1.0f, depth / section_radius);
  // Pressed in by half the section radius, m is 0.5 and m3 is 0.125, giving k = 4000 and c =
  // 487.5. Fully pressed in they reach 25000 and 2500. The section radius must be above zero.
  float m3 = m * m * m;
  *k = 24000.0f * m3 + 1000.0f;
  *c = 2300.0f * m3 + 200.0f;
  return m;
}

float bike_arcade_grip(float lean) {
  // Grip falls linearly with lean in either direction: 1 upright, 0.8125 at an eighth of pi, and
  // 0.625 from a quarter of pi on.
  return 1.0f - 0.375f * clampf(4.0f * std::fabs(lean) / 3.14159265f, 0.0f, 1.0f);
}

int col_wheel_terrain_contact(const Terrain* terrain, WheelContact* wheel, float grip) {
  float point[3], normal[3], depth;
  if (!col_wheel_terrain_find(terrain, wheel, point, normal, &depth)) {
    // Clearing the depth keeps last tick's contact from being taken for a current one, and lets a
    // sphere-set contact fill the record.
    wheel->depth = 0.0f;
    return 0;
  }
  dVector3 pv;
  dBodyGetPointVel(wheel->body, point[0], point[1], point[2], pv);
  float v[3] = {(float)pv[0], (float)pv[1], (float)pv[2]};
  int32_t tile = col_tile_at(terrain, point[0], point[2]);
  // Friction depends on the tile under the contact point and on the squared speed of the tyre
  // there, which is not the speed of the wheel's centre.
  float mu = col_tile_friction(terrain, tile, v3_len2(v)) * grip;
  float k, c, erp, cfm;
  float m = col_wheel_stiffness(depth, wheel->section_radius, &k, &c);
  col_soft_params(k, c, &erp, &cfm);

  dContact contact;
  std::memset(&contact, 0, sizeof contact);
  contact.surface.mode = CONTACT_MODE_SOFT;
  contact.surface.mu = mu;
  contact.surface.soft_erp = erp;
  contact.surface.soft_cfm = cfm;
  // Friction first across the sliding direction, else along the rolling direction.
  float f[3];
  v3_cross(f, normal, v);
  // The normal has unit length, so this is the squared sliding speed along the surface, and below
  // about 1/32 its direction is mostly noise. The negated test also sends a value that is not a
  // number to the axle.
  if (!(v3_len2(f) >= 1.0f / 1024.0f)) {
    dVector3 av;
    dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], av);
    float a[3] = {(float)av[0], (float)av[1], (float)av[2]};
    v3_cross(f, normal, a);
  }
  float f2 = v3_len2(f);
  // A wheel lying flat has its axle along the normal and leaves no direction; the flag then stays
  // off and ODE picks the friction axes itself.
  if (f2 > 0.0f) {
    float l = std::sqrt(f2);
    for (int i = 0; i < 3; i++) contact.fdir1[i] = f[i] / l;
    contact.surface.mode |= dContactFDir1;
  }
  for (int i = 0; i < 3; i++) {
    contact.geom.pos[i] = point[i];
    contact.geom.normal[i] = normal[i];
  }
  contact.geom.depth = depth;
  if (!col_contact_joint(&contact, wheel->body, nullptr, &wheel->feedback)) {
    wheel->depth = 0.0f;  // a non-finite contact is no contact
    return 0;
  }
  // The record is written only once the joint exists, so a refused contact leaves the older point
  // and normal behind with a depth of zero.
  v3_copy(wheel->point, point);
  v3_copy(wheel->point_velocity, v);
  v3_copy(wheel->normal, normal);
  wheel->depth = depth;
  col_roll_resist_force(terrain, wheel->body, normal, point, m);
  return 1;
}

int bike_collide_terrain_on(BikeRecord* bike, const Terrain* terrain) {
  if (!terrain) return 0;
  float grip = 1.0f;
  if (bike->arcade & 1) {
    grip = bike_arcade_grip(bike_lean_angle(bike->body[BODY_CHASSIS]));
  }
  int wheels = col_wheel_terrain_contact(terrain, &bike->front_contact, grip);
  // The second wheel is tested in a statement of its own, so a hit on the front one never skips
  // it.
  wheels |= col_wheel_terrain_contact(terrain, &bike->rear_contact, grip);

  struct Part {
    SphereSet* set;
    int body;
  };
  // The order carries meaning: entry 0 is the frame and entry 4 the rider, and the loop below
  // treats both by index.
  const Part parts[5] = {
      {bike->frame_shape, BODY_CHASSIS},       {bike->fork_upper_shape, BODY_STEERING_HEAD},
      {bike->fork_lower_shape, BODY_FORK_LOWER}, {bike->swingarm_shape, BODY_SWINGARM},
      {bike->rider_shape, BODY_RIDER},
  };
  int hit = 0, rider_hit = 0;
  for (int i = 0; i < 5; i++) {
    if (!parts[i].set) continue;
    dBodyID body = bike->body[parts[i].body];
    float position[3], rotation[9];
    sim_body_pose(body, position, rotation);
    int touched = col_sphereset_terrain(parts[i].set, body, position, rotation, terrain);
    // A scraping frame counts towards the return value like a wheel does, but it does not stop the
    // bike.
    if (i == 0) wheels |= touched;
    else hit |= touched;
    if (i == 4) rider_hit = touched;
  }

  if (rider_hit) {
    // Head first into the ground at speed: the rider leaves the bike.
    dBodyID rider = bike->body[BODY_RIDER];
    const dReal* r = dBodyGetRotation(rider);
    const dReal* v = dBodyGetLinearVel(rider);
    double speed2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // r[5] is the y part of the rider's own y axis, so below zero he is upside down. The speed
    // limit is 5, compared squared, and a crash already running is not started again.
    if (r[5] < 0.0 && speed2 > 25.0 && bike->crash_counter <= 0 && bike->settle_counter >= 0.0f) {
      // Attached to no body at all, the mount stops acting, but the joint survives for seating the
      // rider again.
      dJointAttach(bike->joint[JOINT_RIDER_MOUNT], nullptr, nullptr);
      // The foot points must be found first, because the loop below samples the rider's velocity
      // at exactly those places.
      rider_foot_points(bike, terrain, bike->thrown_points[0][0], nullptr, bike->thrown_points[1][0],
                        nullptr);
      for (int f = 0; f < 2; f++) {
        const float* p = bike->thrown_points[f][0];
        dVector3 pv;
        dBodyGetPointVel(rider, p[0], p[1], p[2], pv);
        v3_set(bike->thrown_points[f][1], (float)pv[0], (float)pv[1], (float)pv[2]);
      }
      bike->crash_counter = 512;
    }
  }
  // Only a zero is changed, so another value already in stopped is kept.
  if (hit && bike->stopped == 0) bike->stopped = 1;
  return wheels | hit;
}

int bike_collide_terrain(BikeRecord* bike) { return bike_collide_terrain_on(bike, track.terrain); }
