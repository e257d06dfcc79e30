// Sphere and sphere-set contacts: body parts against the ground, set against
// set, and set against a wheel's tyre. A set's own spheres receive world
// centres at every test; the body-frame centres stay in its source_set.
#include <cmath>
#include <cstring>

#include "sim/col.h"
#include "sim/sim_local.h"
#include "track/track.h"

namespace {

// Finds where spheres overlap height-field triangles, other spheres or a wheel's tyre, and answers
// with soft contact joints or penalty forces. The set tests first write world centres into the set
// through col_place_sphereset, then run the single-sphere tests on each sphere, so a set's centres
// match only the pose it was last placed with. Ground tests keep the deepest triangle per sphere,
// while pair tests pick their response by mode. Without bodies the ground and pair tests are plain
// overlap queries that push nothing.
constexpr float GROUND_K = 2500.0f;
constexpr float GROUND_C = 250.0f;

}  // namespace

// A contact normal never points down: a downward one with a clear horizontal
// part is made horizontal, one almost straight down becomes straight up.
void col_correct_normal(float n[3]) {
  // The limit is on the squared horizontal part, so it is met from a length of 1/32. For example
  // (0.6, -0.8, 0) loses its y and is scaled to (1, 0, 0) below.
  if (n[1] < 0.0f) {
    if (n[0] * n[0] + n[2] * n[2] >= 1.0f / 1024.0f) n[1] = 0.0f;
    else v3_set(n, 0.0f, 1.0f, 0.0f);
  }
  float l = v3_len(n);
  // A zero vector stays zero here instead of being divided by its length.
  if (l > 0.0f) v3_scale(n, n, 1.0f / l);
}

void sim_body_pose(dBodyID body, float position[3], float rotation[9]) {
  const dReal* p = dBodyGetPosition(body);
  const dReal* r = dBodyGetRotation(body);
  v3_set(position, (float)p[0], (float)p[1], (float)p[2]);
  // ODE keeps a rotation as three rows of four with a padding column, so its stride is 4 while the
  // packed result has a stride of 3.
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) rotation[row * 3 + col] = (float)r[row * 4 + col];
}

void col_place_sphereset(SphereSet* set, const float position[3], const float rotation[9]) {
  const SphereSet* source = set->source_set;
  if (!source) return;  // a cached set holds body-frame centres and is never placed
  // World centres are computed afresh from the source's body-frame centres, so rounding never
  // builds up from test to test. Both sets are read by the same index, so the source must hold at
  // least count spheres.
  for (int32_t i = 0; i < set->count; i++) {
    const float* c = source->spheres[i].centre;
    float* o = set->spheres[i].centre;
    for (int row = 0; row < 3; row++)
      o[row] = rotation[row * 3] * c[0] + rotation[row * 3 + 1] * c[1] + rotation[row * 3 + 2] * c[2] +
               position[row];
  }
}

int col_sphere_terrain_find(const Terrain* terrain, const float centre[3], float radius,
                            float point[3], float normal[3], float* depth) {
  int32_t i0, i1, k0, k1;
  // The cells under the square around the sphere are enough; the upper ends are exclusive, as the
  // loops below show.
  terrain_cell_range(centre[0] - radius, centre[0] + radius, terrain->spacing, &i0, &i1);
  terrain_cell_range(centre[2] - radius, centre[2] + radius, terrain->spacing, &k0, &k1);
  float best = 0.0f;
  for (int32_t k = k0; k < k1; k++) {
    for (int32_t i = i0; i < i1; i++) {
      float tri[2][3][3];
      terrain_cell_triangles(terrain, i, k, tri[0], tri[1]);
      for (int t = 0; t < 2; t++) {
        float p[3], n[3];
        float d = geom_sphere_triangle(centre, radius, tri[t], p, n);
        // The strict comparison keeps the first of equally deep triangles, and a depth that is not
        // a number never wins.
        if (d > best) {
          best = d;
          v3_copy(point, p);
          v3_copy(normal, n);
        }
      }
    }
  }
  // Without a hit, point, normal and depth are left unwritten, so callers may read them only after
  // a return of 1.
  if (!(best > 0.0f)) return 0;
  col_correct_normal(normal);
  *depth = best;
  return 1;
}

static void ground_contact(dContact* contact, const float point[3], const float normal[3], float depth,
                           float mu) {
  // Clearing first matters because the struct lives on the caller's stack and only some of its
  // fields are filled here.
  std::memset(contact, 0, sizeof *contact);
  contact->surface.mode = CONTACT_MODE_SOFT;
  contact->surface.mu = mu;
  float erp, cfm;
  col_soft_params(GROUND_K, GROUND_C, &erp, &cfm);
  contact->surface.soft_erp = erp;
  contact->surface.soft_cfm = cfm;
  for (int i = 0; i < 3; i++) {
    contact->geom.pos[i] = point[i];
    contact->geom.normal[i] = normal[i];
  }
  contact->geom.depth = depth;
}

int col_sphereset_terrain(SphereSet* set, dBodyID body, const float position[3],
                          const float rotation[9], const Terrain* terrain) {
  col_place_sphereset(set, position, rotation);
  int any = 0;
  for (int32_t i = 0; i < set->count; i++) {
    const Sphere* s = &set->spheres[i];
    float point[3], normal[3], depth;
    if (!col_sphere_terrain_find(terrain, s->centre, s->radius, point, normal, &depth)) continue;
    any = 1;
    // A null body still gets a true answer for the set, but no joint is made.
    if (!body) continue;
    dContact contact;
    ground_contact(&contact, point, normal, depth, s->friction);
    // Each touching sphere adds its own joint. ODE expects the normal to point into the first
    // body, which holds here because it points out of the ground.
    col_contact_joint(&contact, body, nullptr, nullptr);
  }
  return any;
}

int col_sphere_terrain_contact(const Terrain* terrain, const float centre[3], float radius,
                               float mu, float mu2, const float direction[3], dBodyID body) {
  float point[3], normal[3], depth;
  if (!col_sphere_terrain_find(terrain, centre, radius, point, normal, &depth)) return 0;
  if (body) {
    dContact contact;
    ground_contact(&contact, point, normal, depth, mu);
    float f[3];
    // The first friction direction lies in the surface, across the given direction, so mu acts
    // sideways and mu2 along it. With normal (0, 1, 0) and direction (0, 0, 1) it lies along x.
    v3_cross(f, normal, direction);
    float f2 = v3_len2(f);
    // A direction that is zero or parallel to the normal gives no sideways axis; the contact then
    // keeps the single mu.
    if (f2 > 0.0f) {
      contact.surface.mode = (int)CONTACT_MODE_SOFT | (int)dContactFDir1 | (int)dContactMu2;
      contact.surface.mu2 = mu2;
      float l = std::sqrt(f2);
      for (int i = 0; i < 3; i++) contact.fdir1[i] = f[i] / l;
    }
    col_contact_joint(&contact, body, nullptr, nullptr);
  }
  return 1;
}

int col_sphere_pair(const Sphere* a, dBodyID body_a, const Sphere* b, dBodyID body_b,
                    int32_t mode, ContactReport* report) {
  float d[3];
  v3_sub(d, b->centre, a->centre);
  float reach = a->radius + b->radius;
  if (!(v3_len2(d) < reach * reach)) return 0;  // touching spheres do not overlap
  // With no body on either side this returns before the report is filled, so the report must not
  // be read in that case.
  if (!body_a && !body_b) return 1;
  float dist = std::sqrt(v3_len2(d));
  float depth = reach - dist;
  float n[3];
  if (dist > 0.0f) v3_scale(n, d, 1.0f / dist);
  else v3_set(n, 0.0f, 1.0f, 0.0f);  // equal centres: any direction separates them
  float point[3];
  // The point is the middle of the overlap. Two spheres of radius 1 at distance 1.5 overlap by
  // 0.5, which puts it 0.75 from a's centre.
  v3_mad(point, a->centre, n, a->radius - depth * 0.5f);
  if (report) {
    std::memset(report, 0, sizeof *report);
    v3_copy(report->point, point);
    if (body_a) {
      dVector3 v;
      // This is the speed of body_a's own material at the point, not a relative speed; without
      // body_a it stays zero.
      dBodyGetPointVel(body_a, point[0], point[1], point[2], v);
      v3_set(report->velocity, (float)v[0], (float)v[1], (float)v[2]);
    }
    v3_copy(report->normal, n);
    report->depth = depth;
  }
  // Mode -1 only measures, mode 0 makes a joint and any other mode applies penalty forces.
  if (mode == -1) return 1;
  // The weaker of the two materials decides stiffness and damping, and likewise friction below.
  float k = std::fmin(a->stiffness, b->stiffness);
  float c = std::fmin(a->damping, b->damping);
  if (mode == 0) {
    dContact contact;
    std::memset(&contact, 0, sizeof contact);
    contact.surface.mode = CONTACT_MODE_SOFT;
    contact.surface.mu = std::fmin(a->friction, b->friction);
    float erp, cfm;
    col_soft_params(k, c, &erp, &cfm);
    contact.surface.soft_erp = erp;
    contact.surface.soft_cfm = cfm;
    for (int i = 0; i < 3; i++) {
      contact.geom.pos[i] = point[i];
      contact.geom.normal[i] = n[i];
    }
    contact.geom.depth = depth;
    col_contact_joint(&contact, body_b, body_a, nullptr);  // the normal points towards B
  } else {
    col_penalty_forces(body_a, body_b, point, n, depth, k, c);
  }
  return 1;
}

int col_sphereset_pair(SphereSet* a, dBodyID body_a, const float position_a[3],
                       const float rotation_a[9], SphereSet* b, dBodyID body_b,
                       const float position_b[3], const float rotation_b[9], int32_t mode) {
  float d[3];
  v3_sub(d, position_b, position_a);
  float reach = a->bound_radius + b->bound_radius;
  // The bounds are centred on the two positions, so distant sets are rejected before any centre is
  // placed; their old world centres then remain.
  if (!(v3_len2(d) < reach * reach)) return 0;
  col_place_sphereset(a, position_a, rotation_a);
  col_place_sphereset(b, position_b, rotation_b);
  int any = 0;
  for (int32_t i = 0; i < a->count; i++)
    for (int32_t j = 0; j < b->count; j++)
      any |= col_sphere_pair(&a->spheres[i], body_a, &b->spheres[j], body_b, mode, nullptr);
  return any;
}

int col_sphereset_wheel(SphereSet* set, dBodyID body, const float position[3],
                        const float rotation[9], WheelContact* wheel, int32_t mode) {
  const dReal* cp = dBodyGetPosition(wheel->body);
  float c[3] = {(float)cp[0], (float)cp[1], (float)cp[2]};
  dVector3 av;
  // The axle is stored in the wheel's frame and is only rotated, since it is a direction.
  dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], av);
  float a[3] = {(float)av[0], (float)av[1], (float)av[2]};
  float R = wheel->ring_radius, r = wheel->section_radius;
  float d[3];
  v3_sub(d, c, position);
  float reach = r + R + set->bound_radius;
  if (!(v3_len2(d) < reach * reach)) return 0;
  col_place_sphereset(set, position, rotation);
  // The tyre stands in as one sphere of its section on the ring point nearest each sphere.
  Sphere w = {{0, 0, 0}, r, 1.0f, 25000.0f, 2500.0f};
  ContactReport best;
  std::memset(&best, 0, sizeof best);
  int any = 0;
  for (int32_t i = 0; i < set->count; i++) {
    const Sphere* s = &set->spheres[i];
    geom_closest_on_ring(c, a, R, s->centre, w.centre);
    ContactReport report;
    std::memset(&report, 0, sizeof report);
    if (!col_sphere_pair(&w, wheel->body, s, body, mode, &report)) continue;
    any = 1;
    // Every overlapping sphere has already had its response by now; only the record for the wheel
    // is reduced to the deepest one.
    if (report.depth > best.depth) best = report;
  }
  // A wheel that already has a contact keeps it. The wheel's ground test sets depth to zero when
  // it finds nothing, so it has to run first for this check to be current.
  if (best.depth > 0.0f && wheel->depth == 0.0f) {
    static_assert(sizeof(ContactReport) == sizeof(WheelContact) - offsetof(WheelContact, point),
                  "a report copies into a wheel record from point on");
    std::memcpy(wheel->point, &best, sizeof best);
  }
  return any;
}
