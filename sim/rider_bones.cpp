// The rider's bones: a pure function of the bodies and the record at the
// moment of the call. Arms and legs are not simulated; they are placed by
// two-bone inverse kinematics between the rider body and the bike.
#include <cmath>

#include "sim/col.h"
#include "sim/rider.h"
#include "sim/ride_local.h"
#include "track/track.h"

namespace {

// A rigid transform as floats: position and row-major rotation.
struct Frame {
  float p[3];
  // Element (row, col) is r[3 * row + col], so column col, the body's own axis in world
  // coordinates, is r[col], r[3 + col], r[6 + col].
  float r[9];
};

void frame_of(dBodyID body, Frame* f) { sim_body_pose(body, f->p, f->r); }

// Both pointers must be given for the override to count; if either is null the rider's physics
// body supplies the whole frame.
void frame_rider(const BikeRecord* bike, const float position[3], const float rotation[9], Frame* f) {
  if (position && rotation) {
    v3_copy(f->p, position);
    for (int i = 0; i < 9; i++) f->r[i] = rotation[i];
  } else {
    frame_of(bike->body[BODY_RIDER], f);
  }
}

void to_world(const Frame* f, const float v[3], float out[3]) {
  float x = f->r[0] * v[0] + f->r[1] * v[1] + f->r[2] * v[2];
  float y = f->r[3] * v[0] + f->r[4] * v[1] + f->r[5] * v[2];
  float z = f->r[6] * v[0] + f->r[7] * v[1] + f->r[8] * v[2];
  v3_set(out, f->p[0] + x, f->p[1] + y, f->p[2] + z);
}

// For directions and offsets: the rotation alone, without the frame's position that to_world adds.
void to_world_vector(const Frame* f, const float v[3], float out[3]) {
  float x = f->r[0] * v[0] + f->r[1] * v[1] + f->r[2] * v[2];
  float y = f->r[3] * v[0] + f->r[4] * v[1] + f->r[5] * v[2];
  float z = f->r[6] * v[0] + f->r[7] * v[1] + f->r[8] * v[2];
  v3_set(out, x, y, z);
}

void axis_of(const Frame* f, int col, float out[3]) { v3_set(out, f->r[col], f->r[3 + col], f->r[6 + col]); }

// Unit vector, or fallback when a has no length.
void normalise_or(float out[3], const float a[3], const float fallback[3]) {
  float l = v3_len(a);
  // A NaN length fails the first comparison and an infinite one the second, so both end in the
  // fallback instead of spreading through the pose.
  if (l > 1e-12f && std::isfinite(l)) v3_scale(out, a, 1.0f / l);
  else v3_copy(out, fallback);
}

// Some unit vector at right angles to the unit vector u.
void any_perpendicular(const float u[3], float out[3]) {
  float t[3];
  // The helper axis must not be nearly parallel to u. World y serves until u is within about 26
  // degrees of vertical, then world x; the cross product's length thus stays above 0.43 and can be
  // divided by.
  if (std::fabs(u[1]) < 0.9f) v3_set(t, 0.0f, 1.0f, 0.0f);
  else v3_set(t, 1.0f, 0.0f, 0.0f);
  float c[3];
  v3_cross(c, u, t);
  v3_scale(out, c, 1.0f / v3_len(c));
}

void set_axes(RiderPose* pose, int bone, const float x[3], const float y[3], const float z[3]) {
  v3_copy(pose->axes[bone][0], x);
  v3_copy(pose->axes[bone][1], y);
  v3_copy(pose->axes[bone][2], z);
}

// Shoulders come from the rider frame passed in, grips from the steering head's physics body, so a
// corrected torso moves the shoulders while the hands stay on the bars.
void arm_pose(const BikeRecord* bike, const Frame* rider, RiderPose* pose) {
  const BikeModel* m = &bike->model;
  Frame head;
  frame_of(bike->body[BODY_STEERING_HEAD], &head);
  float SL[3], SR[3], GL[3], GR[3], B[3], up[3];
  to_world(rider, m->left_shoulder, SL);
  to_world(rider, m->right_shoulder, SR);
  to_world(&head, m->left_grip, GL);
  to_world(&head, m->right_grip, GR);
  // Left grip to right grip. It pushes the elbow poles outward with the turned bars and later sets
  // the roll of the forearms.
  v3_sub(B, GR, GL);
  float up_local[3] = {0.0f, m->left_shoulder[1] - m->left_hip[1], m->left_shoulder[2] - m->left_hip[2]};
  to_world_vector(rider, up_local, up);
  // Positive when the left shoulder is the lower one. With drop = 0.2 the left pole sits 1.0 + 1.5
  // * 0.2 = 1.3 below its shoulder, while the right one keeps 0.9 plus the throttle's part.
  float drop = SR[1] - SL[1];  // the lower shoulder's elbow drops further

  const float* ls = m->left_shoulder;
  const float* rs = m->right_shoulder;
  // The rider faces along -z, so +2 puts the elbow poles behind the shoulders. The knee poles in
  // leg_pose use -2 to bend the other way.
  float pl_local[3] = {ls[0] - 0.5f, ls[1] - 1.0f - 1.5f * std::fmax(drop, 0.0f), ls[2] + 2.0f};
  float pr_local[3] = {rs[0] + 0.5f, rs[1] - (1.5f * std::fmax(-drop, 0.0f) + 0.125f * bike->throttle + 0.9f),
                       rs[2] + 2.0f};
  float PL[3], PR[3];
  to_world(rider, pl_local, PL);
  v3_sub(PL, PL, B);
  to_world(rider, pr_local, PR);
  v3_add(PR, PR, B);

  float EL[3], ER[3];
  ik_two_bone(EL, SL, m->upper_arm, GL, m->forearm, PL);
  ik_two_bone(ER, SR, m->upper_arm, GR, m->forearm, PR);

  const float fx[3] = {1.0f, 0.0f, 0.0f};
  float x[3], y[3], z[3], t[3], rider_x[3], rider_z[3];
  axis_of(rider, 0, rider_x);
  axis_of(rider, 2, rider_z);
  // Upper arms at the shoulders, x along the arm toward the rider's right.
  for (int side = 0; side < 2; side++) {
    if (side == 0) v3_sub(t, SL, EL);
    else v3_sub(t, ER, SR);
    normalise_or(x, t, rider_x);
    v3_cross(t, x, up);
    normalise_or(z, t, rider_z);
    v3_cross(y, z, x);
    int bone = side == 0 ? BONE_LEFT_UPPER_ARM : BONE_RIGHT_UPPER_ARM;
    v3_copy(pose->position[bone], side == 0 ? SL : SR);
    set_axes(pose, bone, x, y, z);
  }
  // Forearms at the elbows.
  for (int side = 0; side < 2; side++) {
    if (side == 0) v3_sub(t, EL, GL);
    else v3_sub(t, GR, ER);
    normalise_or(x, t, fx);
    float nb[3];
    // The sign flip makes y point up on both sides. With bars along +x and forearms level along
    // -z, x is (0,0,1) on the left and (0,0,-1) on the right; crossing -B and B with them gives +y
    // both times.
    if (side == 0) v3_scale(nb, B, -1.0f);
    else v3_copy(nb, B);
    v3_cross(t, nb, x);
    float fallback[3];
    // Used when the forearm lies along the bars and the cross product vanishes. Being
    // perpendicular to x, it keeps the three axes orthonormal.
    any_perpendicular(x, fallback);
    normalise_or(y, t, fallback);
    v3_cross(z, x, y);
    int bone = side == 0 ? BONE_LEFT_FOREARM : BONE_RIGHT_FOREARM;
    v3_copy(pose->position[bone], side == 0 ? EL : ER);
    set_axes(pose, bone, x, y, z);
  }
}

// corrected: the rider frame is the drawing's corrected torso, which the
// dabbing foot's hips follow too.
void leg_pose(const BikeRecord* bike, const Frame* rider, bool corrected, RiderPose* pose) {
  const BikeModel* m = &bike->model;
  float H[2][3], A[3], P[2][3], F[2][3], w[2];
  to_world(rider, m->left_hip, H[0]);
  to_world(rider, m->right_hip, H[1]);
  // Hip axis from left to right, the reference that fixes the roll of both thighs and, for a foot
  // of weight 0, of the shin.
  v3_sub(A, H[1], H[0]);
  float pl[3] = {m->left_hip[0] - 0.5f, m->left_hip[1], m->left_hip[2] - 2.0f};
  float pr[3] = {m->right_hip[0] + 0.5f, m->right_hip[1], m->right_hip[2] - 2.0f};
  to_world(rider, pl, P[0]);
  to_world(rider, pr, P[1]);
  rider_foot_points_at(bike, track.terrain, corrected ? rider->p : nullptr, corrected ? rider->r : nullptr, F[0],
                       &w[0], F[1], &w[1]);

  float rider_x[3], rider_y[3];
  axis_of(rider, 0, rider_x);
  axis_of(rider, 1, rider_y);
  for (int side = 0; side < 2; side++) {
    float K[3], x[3], y[3], z[3], t[3], u[3];
    ik_two_bone(K, H[side], m->thigh, F[side], m->shin, P[side]);
    // Thigh at the hip, y up the leg.
    v3_sub(t, H[side], K);
    normalise_or(y, t, rider_y);
    v3_cross(t, A, y);
    float fallback[3];
    any_perpendicular(y, fallback);
    normalise_or(z, t, fallback);
    v3_cross(x, y, z);
    int thigh = side == 0 ? BONE_LEFT_THIGH : BONE_RIGHT_THIGH;
    v3_copy(pose->position[thigh], H[side]);
    set_axes(pose, thigh, x, y, z);
    // Shin at the knee; a dabbing or thrown foot turns it into the plane of
    // hip, knee and foot.
    float N[3], side_v[3];
    v3_sub(t, H[side], K);
    v3_sub(u, F[side], K);
    v3_cross(N, t, u);
    // On a nearly straight leg the plane's normal has no reliable direction, so the hip axis is
    // used alone.
    if (v3_len2(N) >= 0.001f) {
      float d[3];
      v3_sub(d, N, A);
      // Blends from the hip axis at w = 0 to the plane's normal at w = 1. A knee bent forward
      // gives a normal on the same side as A: with hip (0,0,0), knee (0,-1,-1) and foot (0,-2,0),
      // N is (2,0,0). Neither vector is of unit length; only the blend's direction matters, since
      // z is normalised below.
      v3_mad(side_v, A, d, w[side]);
    } else {
      v3_copy(side_v, A);
    }
    // Aimed at the real foot point even when that is out of the leg's reach and the shin ends
    // short of it.
    v3_sub(t, K, F[side]);
    normalise_or(y, t, rider_y);
    v3_cross(t, side_v, y);
    any_perpendicular(y, fallback);
    normalise_or(z, t, fallback);
    v3_cross(x, y, z);
    int shin = side == 0 ? BONE_LEFT_SHIN : BONE_RIGHT_SHIN;
    v3_copy(pose->position[shin], K);
    set_axes(pose, shin, x, y, z);
  }
}

void torso_bone(const BikeRecord* bike, const Frame* rider, RiderPose* pose) {
  const BikeModel* m = &bike->model;
  // Zero x puts the bone on the rider's midline. Hip and shoulder then differ only in y and z, so
  // the spine is perpendicular to the rider's x axis and that axis can be used unchanged.
  float hip_local[3] = {0.0f, m->left_hip[1], m->left_hip[2]};
  float shoulder_local[3] = {0.0f, m->left_shoulder[1], m->left_shoulder[2]};
  float p[3], s[3], x[3], y[3], z[3], t[3], rider_y[3];
  to_world(rider, hip_local, p);
  to_world(rider, shoulder_local, s);
  axis_of(rider, 0, x);
  axis_of(rider, 1, rider_y);
  v3_sub(t, s, p);
  normalise_or(y, t, rider_y);
  v3_cross(z, x, y);
  v3_copy(pose->position[BONE_TORSO], p);
  set_axes(pose, BONE_TORSO, x, y, z);
}

}  // namespace

void ik_two_bone(float joint[3], const float root[3], float a, const float target[3], float b,
                 const float pole[3]) {
  float d[3], u[3];
  v3_sub(d, target, root);
  float f = v3_len(d);
  const float down[3] = {0.0f, -1.0f, 0.0f};
  if (f > 1e-9f && std::isfinite(f)) v3_scale(u, d, 1.0f / f);
  else {
    v3_copy(u, down);  // target at the root: any direction will do
    f = 0.0f;
  }
  float reach = 0.95f * (a + b);
  // Shortening the distance to 95 % of full length keeps a slight bend, so the joint does not snap
  // straight as the target moves away.
  if (f >= reach) f = reach;
  // Law of cosines: g is how far along the line to the target the joint projects, h its height off
  // that line. With a = b = 1 and f = 1.2, g = 0.6 and h = 0.8. At f = 0, g is 0 and the joint
  // lies a full length a out to the side.
  float g = f > 1e-9f ? (f * f + a * a - b * b) / (2.0f * f) : 0.0f;
  float h2 = a * a - g * g;
  float h = h2 > 0.0f ? std::sqrt(h2) : 0.0f;
  float t[3], side[3];
  v3_sub(t, pole, root);
  // Removes the part of the pole along the line, so only the side it lies on matters, not its
  // distance.
  v3_mad(t, t, u, -v3_dot(t, u));
  float l = v3_len(t);
  if (l > 1e-9f && std::isfinite(l)) v3_scale(side, t, 1.0f / l);
  else any_perpendicular(u, side);
  for (int i = 0; i < 3; i++) joint[i] = root[i] + u[i] * g + side[i] * h;
}

void rider_arm_pose(const BikeRecord* bike, RiderPose* pose) {
  Frame rider;
  frame_rider(bike, nullptr, nullptr, &rider);
  arm_pose(bike, &rider, pose);
}

void rider_leg_pose(const BikeRecord* bike, RiderPose* pose) {
  Frame rider;
  frame_rider(bike, nullptr, nullptr, &rider);
  leg_pose(bike, &rider, false, pose);
}

void rider_torso_bone(const BikeRecord* bike, RiderPose* pose) {
  Frame rider;
  frame_rider(bike, nullptr, nullptr, &rider);
  torso_bone(bike, &rider, pose);
}

void rider_pose_at(const BikeRecord* bike, const float position[3], const float rotation[9], RiderPose* pose) {
  Frame rider;
  frame_rider(bike, position, rotation, &rider);
  arm_pose(bike, &rider, pose);
  // The flag must follow the same test as frame_rider, or the feet would be computed for a
  // different torso than the hips.
  leg_pose(bike, &rider, position && rotation, pose);
  torso_bone(bike, &rider, pose);
}

void rider_head_pose(const BikeRecord* bike, float position[3], float rotation[9]) {
  rider_head_pose_at(bike, nullptr, nullptr, position, rotation);
}

void rider_head_pose_at(const BikeRecord* bike, const float body_position[3], const float body_rotation[9],
                        float position[3], float rotation[9]) {
  Frame rider;
  frame_rider(bike, body_position, body_rotation, &rider);
  to_world(&rider, bike->model.neck_point, position);
  float X[3], Y[3], Z[3], v[3];
  axis_of(&rider, 0, X);
  axis_of(&rider, 1, Y);
  axis_of(&rider, 2, Z);
  // Velocity comes from the physics body even when a corrected transform is passed in.
  ride_linear_vel(bike->body[BODY_RIDER], v);
  float g = v3_dot(Z, v);
  if (g >= 0.0f) v3_mad(v, v, Z, -g);  // moving backward does not turn the head around
  float D[3];
  // D points backward, like the head's z axis: moving forward is motion along -Z, so subtracting v
  // lengthens D along Z.
  v3_sub(D, Z, v);
  float d = v3_len(D);
  // Below length 32 the velocity's share fades by d / 32, joining smoothly at 32. Drifting
  // sideways at 3 gives d of about 3.16 and a turn of about 16 degrees instead of 72.
  if (d * d < 1024.0f) {
    float e[3];
    v3_sub(e, D, Z);
    v3_mad(D, Z, e, d / 32.0f);
  }
  float h = std::sqrt(D[0] * D[0] + D[2] * D[2]);
  // Vertical speed is discarded; the tilt depends on the horizontal length alone. D[1] / h falls
  // from nearly 0.6 at small h to 0.425 at 30 and 0.25 from 60 on, and since D points backward, a
  // positive value lowers the gaze.
  D[1] = std::fmax(h * (60.0f - h) * 0.0058333f, 0.0f) + 0.25f * h;
  float Dn[3];
  normalise_or(Dn, D, Z);
  float P[3], Q[3];
  for (int i = 0; i < 3; i++) {
    // 0.5547002 is 1 / sqrt(1.5 * 1.5 + 1), making both unit vectors: P up and forward, Q up and
    // back in the rider's frame. They are the centres of the limits on the head's up and backward
    // directions.
    P[i] = (1.5f * Y[i] - Z[i]) * 0.5547002f;
    Q[i] = (1.5f * Y[i] + Z[i]) * 0.5547002f;
  }
  float U[3] = {0.0f, 1.0f, 0.0f}, t[3];
  v3_sub(t, U, P);
  float lu = v3_len(t);
  // World up, pulled to within 0.5 of P, so the head stays level only as far as the neck allows.
  if (lu > 0.5f) v3_mad(U, P, t, 0.5f / lu);
  float s = v3_dot(P, Dn);
  float E[3], F[3];
  // Triples the part along P before the limit around Q; the -2/3 step afterwards cuts it back to a
  // third. Unlimited, F equals Dn again. The limit of 0.75 therefore allows only 0.25 along P but
  // the full 0.75 across it.
  v3_mad(E, Dn, P, 2.0f * s);
  v3_sub(t, E, Q);
  float le = v3_len(t);
  if (le > 0.75f) v3_mad(E, Q, t, 0.75f / le);
  float s2 = v3_dot(P, E);
  v3_mad(F, E, P, -(2.0f / 3.0f) * s2);
  float x[3], y[3], z[3], c[3], fallback[3];
  normalise_or(z, F, Z);
  v3_cross(c, U, F);
  normalise_or(x, c, X);
  v3_cross(c, F, x);
  any_perpendicular(z, fallback);
  normalise_or(y, c, fallback);
  // The axes go into columns here, unlike RiderPose, where each axis is a row of its own.
  for (int row = 0; row < 3; row++) {
    rotation[row * 3 + 0] = x[row];
    rotation[row * 3 + 1] = y[row];
    rotation[row * 3 + 2] = z[row];
  }
}
