// Where the rider's feet are: on the pegs, dabbing on the ground, or flung
// out while the rider is thrown. Drawing and the crash handling share it.
#include <cmath>

#include "sim/bike.h"
#include "sim/sim_local.h"
#include "track/track.h"

// Works out a world position and a weight for each foot in layers. The pegs, shifted by the crash
// counter, go to world space through the chassis; a dab then pulls a foot towards the terrain
// below the hips; a crash finally pulls both towards the thrown points. A weight is 0 on the peg,
// the dab amount when dabbing and 1 while the crash counter runs. This short form passes no rider
// pose, so the hips come from the physics body.
void rider_foot_points(const BikeRecord* bike, const Terrain* terrain, float left[3],
                       float* left_weight, float right[3], float* right_weight) {
  rider_foot_points_at(bike, terrain, nullptr, nullptr, left, left_weight, right, right_weight);
}

// A rider-body point in world space, through the given transform or the body.
static void rider_point(const BikeRecord* bike, const float* position, const float* rotation, const float v[3],
                        float out[3]) {
  // Both parts of the pose are needed; if either is null the rider body's own pose is used.
  if (position && rotation) {
    for (int i = 0; i < 3; i++)
      out[i] = position[i] + rotation[3 * i] * v[0] + rotation[3 * i + 1] * v[1] + rotation[3 * i + 2] * v[2];
    return;
  }
  dVector3 q;
  dBodyGetRelPointPos(bike->body[BODY_RIDER], v[0], v[1], v[2], q);
  v3_set(out, (float)q[0], (float)q[1], (float)q[2]);
}

void rider_foot_points_at(const BikeRecord* bike, const Terrain* terrain, const float rider_position[3],
                          const float rider_rotation[9], float left[3], float* left_weight, float right[3],
                          float* right_weight) {
  const BikeModel* m = &bike->model;
  dBodyID chassis = bike->body[BODY_CHASSIS];
  float lw = 0.0f, rw = 0.0f;
  float lp[3], rp[3];
  v3_copy(lp, m->left_peg);
  v3_copy(rp, m->right_peg);
  int32_t c = bike->crash_counter;
  if (c > 0) {
    // Thrown: the feet leave the pegs outward, up and back.
    float w = clampf((float)c, 1.0f, 128.0f) / 128.0f;
    // The shifts are staggered: up is full at counter 64 and back at 96, while out only begins
    // past 64. At 64, w is 0.5, so out is 0, up 1.75 and back 0.67.
    float out = 0.5f * clampf(2.0f * w - 1.0f, 0.0f, 1.0f);
    float up = 1.75f * clampf(2.0f * w, 0.0f, 1.0f);
    float back = clampf(4.0f * w / 3.0f, 0.0f, 1.0f);
    lp[0] -= out; rp[0] += out;
    lp[1] += up; rp[1] += up;
    lp[2] += back; rp[2] += back;
  }
  dVector3 q;
  dBodyGetRelPointPos(chassis, lp[0], lp[1], lp[2], q);
  v3_set(left, (float)q[0], (float)q[1], (float)q[2]);
  dBodyGetRelPointPos(chassis, rp[0], rp[1], rp[2], q);
  v3_set(right, (float)q[0], (float)q[1], (float)q[2]);

  // From counter 128 the thrown blend below replaces both feet completely, so a dab would have no
  // effect.
  if (bike->dab_amount != 0.0f && c < 128 && terrain) {
    dVector3 fw;
    dBodyVectorToWorld(chassis, 0, 0, -1, fw);
    float fwd[3] = {(float)fw[0], (float)fw[1], (float)fw[2]};
    const dReal* lv = dBodyGetLinearVel(chassis);
    float vel[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
    float g = clampf(v3_dot(vel, fwd) / 15.0f, 0.0f, 1.0f);
    float lean = bike_lean_angle(chassis);
    float e = clampf(std::fabs(lean) * 4.0f / 3.14159265f, 0.0f, 1.0f);
    // Reach along the chassis's forward axis, growing with lean: at full e it is -0.625 (behind
    // the hip) at standstill, 0 at 3 ft/s and 2.5 ahead from 15 ft/s.
    float L = (1.25f * g - 0.25f) * e * 2.5f;
    float hl[3], hr[3], d[3];
    rider_point(bike, rider_position, rider_rotation, m->left_hip, hl);
    rider_point(bike, rider_position, rider_rotation, m->right_hip, hr);
    v3_sub(d, hr, hl);
    float amount = bike->dab_amount;
    // The two lean tests overlap, so between -0.1 and 0.1 both feet go down; beyond that only one
    // does.
    if (lean > -0.1f) {
      float t[3];
      // Upright, the foot lands half a hip width outside the hip; at full e it is level with it.
      v3_mad(t, hl, d, 0.5f * e - 0.5f);
      v3_mad(t, t, fwd, L);
      t[1] = terrain_height_at(terrain, t[0], t[2]) + 0.125f;
      for (int i = 0; i < 3; i++) left[i] += (t[i] - left[i]) * amount;
      lw = amount;
    }
    if (lean < 0.1f) {
      float t[3];
      v3_mad(t, hr, d, 0.5f - 0.5f * e);
      v3_mad(t, t, fwd, L);
      t[1] = terrain_height_at(terrain, t[0], t[2]) + 0.125f;
      for (int i = 0; i < 3; i++) right[i] += (t[i] - right[i]) * amount;
      rw = amount;
    }
  }
  if (c > 0) {
    // Stays at 1/128 up to counter 64, then rises to 0.5 at 96 and 1 at 128.
    float s = clampf(2.0f * (float)c - 128.0f, 1.0f, 128.0f) / 128.0f;
    for (int i = 0; i < 3; i++) {
      left[i] += (bike->thrown_points[0][0][i] - left[i]) * s;
      right[i] += (bike->thrown_points[1][0][i] - right[i]) * s;
    }
    lw = rw = 1.0f;
  }
  if (left_weight) *left_weight = lw;
  if (right_weight) *right_weight = rw;
}
