// Soft contact joints and the ground's surfaces. ODE's own collision
// detection is not used: the contact passes find every contact and hand it
// over here, stiffness k and damping c turned into ERP and CFM at one tick.
#include <cmath>

#include "sim/col.h"
#include "sim/race_local.h"
#include "sim/sim.h"
#include "sim/sim_local.h"
#include "track/track.h"

// Looks up how the ground under a contact behaves and turns contacts into ODE joints or direct
// forces. col_tile_at gives the tile index that the friction and rolling resistance lookups take,
// and col_soft_params makes the ERP and CFM that a contact's surface carries. col_contact_joint
// reads the shared joint_queue to choose between storing the contact and creating its joint at
// once.
int32_t col_tile_at(const Terrain* terrain, float x, float z) {
  int32_t n = 1 << terrain->exponent;
  float last = (float)(n - 1);
  // A tile spans two grid spacings each way: at spacing 4 the scale is 0.125, so x = 20 gives 2.5
  // and column 2.
  float scale = 0.5f / terrain->spacing;
  // fmax/fmin send NaN to the border rather than into an index.
  int32_t column = (int32_t)std::fmin(std::fmax(x * scale, 0.0f), last);
  int32_t row = (int32_t)std::fmin(std::fmax(z * scale, 0.0f), last);
  return terrain->tilemap[row * n + column];
}

float col_tile_friction(const Terrain* terrain, int32_t tile, float speed_squared) {
  const float* key = terrain->friction_key[tile];
  const float* friction = terrain->friction[tile];
  int i = 0;
  while (i < TILE_POINTS && key[i] != 0.0f && speed_squared >= key[i] * key[i]) i++;
  if (i == 0) return friction[0];
  // A key of 0 ends a table shorter than TILE_POINTS; past the last key its friction holds.
  if (i == TILE_POINTS || key[i] == 0.0f) return friction[i - 1];
  // The blend is linear in squared speed, so no root is needed: keys 10 and 20 with friction 1.0
  // and 0.8 give t = 0.5 and 0.9 at 250.
  float k0 = key[i - 1] * key[i - 1], k1 = key[i] * key[i];
  float t = clampf((speed_squared - k0) / (k1 - k0), 0.0f, 1.0f);
  return friction[i - 1] + t * (friction[i] - friction[i - 1]);
}

void col_tile_roll_resist(const Terrain* terrain, int32_t tile, float speed, float* a, float* b) {
  const float* key = terrain->roll_resist_key[tile];
  const float (*ab)[2] = terrain->roll_resist[tile];
  int k = 0;
  while (k < TILE_POINTS && key[k] != 0.0f && speed >= key[k]) k++;
  if (k == 0) {
    *a = ab[0][0];
    *b = ab[0][1];
    return;
  }
  if (k == TILE_POINTS || key[k] == 0.0f) {
    *a = ab[k - 1][0];
    *b = ab[k - 1][1];
    return;
  }
  // Linear in the speed itself, unlike the friction: between keys 10 and 20 a speed of 15 gives t
  // = 0.5.
  float t = clampf((speed - key[k - 1]) / (key[k] - key[k - 1]), 0.0f, 1.0f);
  *a = ab[k - 1][0] + t * (ab[k][0] - ab[k - 1][0]);
  *b = ab[k - 1][1] + t * (ab[k][1] - ab[k - 1][1]);
}

void col_soft_params(float k, float c, float* erp, float* cfm) {
  // With hk = 30 and c = 10 the ERP is 0.75 and the CFM 0.025. If k and c are both 0 the results
  // are not finite, and col_contact_joint refuses such a contact.
  float hk = SIM_TICK * k;
  float f = 1.0f / (hk + c);
  *cfm = f;
  *erp = hk * f;
}

static bool finite_d(const dReal* v, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i])) return false;
  return true;
}

int col_contact_joint(const dContact* contact, dBodyID first, dBodyID second, dJointFeedback* feedback) {
  // A NaN or infinity handed to the solver poisons every body it touches.
  const dSurfaceParameters* s = &contact->surface;
  if (!finite_d(contact->geom.pos, 3) || !finite_d(contact->geom.normal, 3) ||
      !std::isfinite(contact->geom.depth) || !std::isfinite(s->mu) || !std::isfinite(s->soft_erp) ||
      !std::isfinite(s->soft_cfm))
    return 0;
  // mu2 and fdir1 count only when their mode bits are set, so a caller may leave them unfilled
  // otherwise.
  if ((s->mode & dContactMu2) && !std::isfinite(s->mu2)) return 0;
  if ((s->mode & dContactFDir1) && !finite_d(contact->fdir1, 3)) return 0;
  if (joint_queue) {
    QueuedJoint q = {};
    // The contact is copied, but feedback is kept as a pointer and must stay valid until the joint
    // is done with it.
    q.contact = *contact;
    q.first = first;
    q.second = second;
    q.feedback = feedback;
    joint_queue_add(joint_queue, &q);
    return 1;
  }
  dJointID joint = dJointCreateContact(phys_world, phys_contacts, contact);
  dJointAttach(joint, first, second);
  if (feedback) dJointSetFeedback(joint, feedback);
  return 1;
}

void col_roll_resist_force(const Terrain* terrain, dBodyID wheel, const float n[3],
                           const float point[3], float m) {
  const dReal* lv = dBodyGetLinearVel(wheel);
  float v[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
  float vt[3];
  // Leaves the velocity along the ground, which holds only for n of unit length.
  v3_mad(vt, v, n, -v3_dot(v, n));
  float s = v3_len(vt);
  float a, b;
  col_tile_roll_resist(terrain, col_tile_at(terrain, point[0], point[2]), s, &a, &b);
  // Below 1 ft/s the force fades out with the speed.
  if (s > 1.0f) v3_scale(vt, vt, 1.0f / s);
  // m blends from a to b: a = 10, b = 30 and m = 0.25 give 15 against the motion.
  float f = -(a + (b - a) * m);
  float force[3];
  v3_scale(force, vt, f);
  if (v3_finite(force)) dBodyAddForce(wheel, force[0], force[1], force[2]);
}

void col_penalty_forces(dBodyID a, dBodyID b, const float point[3], const float n[3],
                        float depth, float k, float c) {
  float va[3] = {0, 0, 0}, vb[3] = {0, 0, 0};
  dVector3 v;
  if (a) {
    dBodyGetPointVel(a, point[0], point[1], point[2], v);
    v3_set(va, (float)v[0], (float)v[1], (float)v[2]);
  }
  if (b) {
    dBodyGetPointVel(b, point[0], point[1], point[2], v);
    v3_set(vb, (float)v[0], (float)v[1], (float)v[2]);
  }
  // Closing along n raises the push: depth 0.1, k 2000, closing speed 3 and c 50 give 200 + 150 =
  // 350. A null body counts as standing still, and fast separation can make x negative, a pull.
  float x = depth * k + (v3_dot(va, n) - v3_dot(vb, n)) * c;
  // Tested before the clamp, which would turn an infinite x into a plausible 1000.
  if (!std::isfinite(x) || !v3_finite(n) || !v3_finite(point)) return;
  x = clampf(x, -1000.0f, 1000.0f);
  if (b && dBodyIsEnabled(b)) dBodyAddForceAtPos(b, x * n[0], x * n[1], x * n[2], point[0], point[1], point[2]);
  if (a && dBodyIsEnabled(a))
    dBodyAddForceAtPos(a, -x * n[0], -x * n[1], -x * n[2], point[0], point[1], point[2]);
}
