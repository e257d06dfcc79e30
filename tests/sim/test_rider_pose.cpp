// The rider's pose on real bodies: the skinned model's hands land on the
// grips and its feet on the pegs, the limbs stay joined, every bone is a
// rotation, the head looks ahead and down; and the two-bone solver's limits.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/mdl.h"
#include "ride_fixture.h"
#include "sim/rider.h"
#include "sim/sim_local.h"

namespace {

// Where the model drawer puts a bind-pose vertex bound to bone b.
void skin(const RiderPose& pose, const BikeRecord* bike, int b, const float v[3], float out[3]) {
  const float* bind = bike->model.rider_bind_pose[b];
  float d[3];
  v3_sub(d, v, bind);
  for (int i = 0; i < 3; i++)
    out[i] = pose.position[b][i] + pose.axes[b][0][i] * d[0] + pose.axes[b][1][i] * d[1] + pose.axes[b][2][i] * d[2];
}

void world(dBodyID body, const float local[3], float out[3]) {
  dVector3 q;
  dBodyGetRelPointPos(body, local[0], local[1], local[2], q);
  v3_set(out, (float)q[0], (float)q[1], (float)q[2]);
}

float dist(const float a[3], const float b[3]) {
  float d[3];
  v3_sub(d, a, b);
  return v3_len(d);
}

void expect_rotation(const RiderPose& pose, int b) {
  SCOPED_TRACE(b);
  const float(*ax)[3] = pose.axes[b];
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(v3_len(ax[i]), 1.0f, 1e-4f);
    EXPECT_NEAR(v3_dot(ax[i], ax[(i + 1) % 3]), 0.0f, 1e-4f);
  }
  float z[3];
  v3_cross(z, ax[0], ax[1]);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(z[i], ax[2][i], 1e-4f);  // right-handed, not mirrored
}

}  // namespace

TEST_F(RideTest, PoseHandsOnGripsFeetOnPegs) {
  BikeRecord* bike = add_bike("450sxf(2013)", 0, 512, 900, 0.7f);
  game_setup(bike);
  // Rolling along with the bars turned a little: the pose follows the bodies.
  for (int t = 0; t < 300; t++) {
    bike_set_throttle(bike, 0.3f);
    bike_set_steer(bike, t > 200 ? 0.1f : 0.0f);
    race_tick();
  }
  ASSERT_EQ(bike->dab_amount, 0.0f);
  const BikeModel* m = &bike->model;
  RiderPose pose;
  rider_pose_at(bike, nullptr, nullptr, &pose);
  for (int b = 0; b < RIDER_BONES; b++) expect_rotation(pose, b);

  // The model's T pose: forearms along x, shins along -y from their joints.
  const float(*bind)[3] = m->rider_bind_pose;
  float hand_l[3] = {bind[0][0] - m->forearm, bind[0][1], bind[0][2]};
  float hand_r[3] = {bind[1][0] + m->forearm, bind[1][1], bind[1][2]};
  float foot_l[3] = {bind[4][0], bind[4][1] - m->shin, bind[4][2]};
  float foot_r[3] = {bind[5][0], bind[5][1] - m->shin, bind[5][2]};
  float elbow_l[3] = {bind[2][0] - m->upper_arm, bind[2][1], bind[2][2]};
  float knee_l[3] = {bind[6][0], bind[6][1] - m->thigh, bind[6][2]};
  float got[3], want[3];
  skin(pose, bike, BONE_LEFT_FOREARM, hand_l, got);
  world(bike->body[BODY_STEERING_HEAD], m->left_grip, want);
  EXPECT_LT(dist(got, want), 0.02f);
  skin(pose, bike, BONE_RIGHT_FOREARM, hand_r, got);
  world(bike->body[BODY_STEERING_HEAD], m->right_grip, want);
  EXPECT_LT(dist(got, want), 0.02f);
  skin(pose, bike, BONE_LEFT_SHIN, foot_l, got);
  world(bike->body[BODY_CHASSIS], m->left_peg, want);
  EXPECT_LT(dist(got, want), 0.02f);
  skin(pose, bike, BONE_RIGHT_SHIN, foot_r, got);
  world(bike->body[BODY_CHASSIS], m->right_peg, want);
  EXPECT_LT(dist(got, want), 0.02f);
  // The limbs stay joined: the upper arm ends at the forearm's elbow, the
  // thigh at the shin's knee; the shoulders and hips sit on the rider body.
  skin(pose, bike, BONE_LEFT_UPPER_ARM, elbow_l, got);
  EXPECT_LT(dist(got, pose.position[BONE_LEFT_FOREARM]), 1e-3f);
  skin(pose, bike, BONE_LEFT_THIGH, knee_l, got);
  EXPECT_LT(dist(got, pose.position[BONE_LEFT_SHIN]), 1e-3f);
  world(bike->body[BODY_RIDER], m->right_shoulder, want);
  EXPECT_LT(dist(pose.position[BONE_RIGHT_UPPER_ARM], want), 1e-4f);
  world(bike->body[BODY_RIDER], m->left_hip, want);
  EXPECT_LT(dist(pose.position[BONE_LEFT_THIGH], want), 1e-4f);
  // Left is left: the left hand is on the bike's -x side.
  float right[3];
  dVector3 rx;
  dBodyVectorToWorld(bike->body[BODY_CHASSIS], 1, 0, 0, rx);
  v3_set(right, (float)rx[0], (float)rx[1], (float)rx[2]);
  EXPECT_LT(v3_dot(pose.position[BONE_LEFT_FOREARM], right), v3_dot(pose.position[BONE_RIGHT_FOREARM], right));
  // Elbows point back, knees forward.
  float back[3];
  dVector3 q;
  dBodyVectorToWorld(bike->body[BODY_CHASSIS], 0, 0, 1, q);
  v3_set(back, (float)q[0], (float)q[1], (float)q[2]);
  float mid[3], d[3];
  world(bike->body[BODY_STEERING_HEAD], m->left_grip, want);
  world(bike->body[BODY_RIDER], m->left_shoulder, got);
  for (int i = 0; i < 3; i++) mid[i] = 0.5f * (want[i] + got[i]);
  v3_sub(d, pose.position[BONE_LEFT_FOREARM], mid);
  EXPECT_GT(v3_dot(d, back), 0.0f);
  world(bike->body[BODY_CHASSIS], m->left_peg, want);
  world(bike->body[BODY_RIDER], m->left_hip, got);
  for (int i = 0; i < 3; i++) mid[i] = 0.5f * (want[i] + got[i]);
  v3_sub(d, pose.position[BONE_LEFT_SHIN], mid);
  EXPECT_LT(v3_dot(d, back), 0.0f);
}

TEST_F(RideTest, HeadLooksDownAheadAndNotBackward) {
  BikeRecord* bike = add_bike("cr125", 0, 512, 900, 0.5f);
  float p[3], r[9];
  rider_head_pose(bike, p, r);
  float neck[3];
  world(bike->body[BODY_RIDER], bike->model.neck_point, neck);
  EXPECT_LT(dist(p, neck), 1e-4f);
  // The head's -z (its facing) points 30.7 degrees below the rider's facing.
  float facing[3] = {-r[2], -r[5], -r[8]};
  EXPECT_NEAR(std::asin(facing[1]), -std::atan(0.59416f), 0.01f);
  dVector3 fw;
  dBodyVectorToWorld(bike->body[BODY_RIDER], 0, 0, -1, fw);
  EXPECT_GT(facing[0] * fw[0] + facing[2] * fw[2], 0.8f);
  // Backing at 10 ft/s: the same look, not turned around.
  dVector3 back;
  dBodyVectorToWorld(bike->body[BODY_RIDER], 0, 0, 10, back);
  dBodySetLinearVel(bike->body[BODY_RIDER], back[0], back[1], back[2]);
  float p2[3], r2[9];
  rider_head_pose(bike, p2, r2);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(r2[i], r[i], 1e-5f);
  // Riding forward fast the look would come up to atan 0.25, but the reach
  // from the torso's tilted axes holds it at 26 degrees down.
  dVector3 ahead;
  dBodyVectorToWorld(bike->body[BODY_RIDER], 0, 0, -80, ahead);
  dBodySetLinearVel(bike->body[BODY_RIDER], ahead[0], ahead[1], ahead[2]);
  rider_head_pose(bike, p2, r2);
  EXPECT_NEAR(-r2[5], -0.4424f, 2e-3f);
  float x2[3] = {r2[0], r2[3], r2[6]};
  dVector3 rx;
  dBodyVectorToWorld(bike->body[BODY_RIDER], 1, 0, 0, rx);
  EXPECT_NEAR(x2[0] * rx[0] + x2[1] * rx[1] + x2[2] * rx[2], 1.0, 1e-3);  // no roll of the head
}

// A dabbing foot goes toward the ground; when the ground is beyond the
// leg's 95 % reach the foot stops on the line to it.
TEST_F(RideTest, DabbingFootReachesDownWithinTheLeg) {
  BikeRecord* bike = add_bike("450sxf(2013)", 0, 512, 900, 0.3f);
  bike->dab_amount = 1.0f;
  float l[3], r[3], wl, wr;
  rider_foot_points(bike, track.terrain, l, &wl, r, &wr);
  EXPECT_EQ(wl, 1.0f);  // upright: both feet dab
  EXPECT_EQ(wr, 1.0f);
  EXPECT_NEAR(l[1], GROUND + 0.125f, 1e-3f);
  RiderPose pose;
  rider_pose_at(bike, nullptr, nullptr, &pose);
  const BikeModel* m = &bike->model;
  const float(*bind)[3] = m->rider_bind_pose;
  float foot_l[3] = {bind[4][0], bind[4][1] - m->shin, bind[4][2]};
  float foot[3], hip[3];
  skin(pose, bike, BONE_LEFT_SHIN, foot_l, foot);
  world(bike->body[BODY_RIDER], m->left_hip, hip);
  float reach = 0.95f * (m->thigh + m->shin);
  if (dist(hip, l) > reach) {
    // The knee is placed for 95 % reach; the shin then points at the target.
    EXPECT_NEAR(dist(hip, foot), reach, 0.06f);
    EXPECT_GT(foot[1], l[1] + 0.5f);
    float a[3], b[3];
    v3_sub(a, foot, hip);
    v3_sub(b, l, hip);
    EXPECT_GT(v3_dot(a, b) / (v3_len(a) * v3_len(b)), 0.99f);
  } else {
    EXPECT_LT(dist(foot, l), 0.02f);
  }
  EXPECT_LT(foot[1], pose.position[BONE_LEFT_SHIN][1]);
}

// Which feet dab by lean, and where a crash puts them. The bike stands on
// the flat ground, leaned about its forward axis.
TEST_F(RideTest, FootPointsByLeanAndCrash) {
  struct Case {
    const char* name;
    float lean;  // radians, positive to the left
    float dab;
    int32_t crash;
    float left_weight, right_weight;
    bool left_dabs, right_dabs;
  };
  const Case cases[] = {
      {"upright both dab", 0.05f, 1.0f, 0, 1.0f, 1.0f, true, true},
      {"leaning left", 0.2f, 1.0f, 0, 1.0f, 0.0f, true, false},
      {"leaning right", -0.2f, 1.0f, 0, 0.0f, 1.0f, false, true},
      {"half a dab", 0.2f, 0.5f, 0, 0.5f, 0.0f, true, false},
      {"no dab", 0.2f, 0.0f, 0, 0.0f, 0.0f, false, false},
      {"crash 60", 0.0f, 0.0f, 60, 1.0f, 1.0f, false, false},
      {"crash 200", 0.0f, 1.0f, 200, 1.0f, 1.0f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BikeRecord* bike = bike_create("450sxf(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike_rotate_bodies(bike, 0, 0, 1, c.lean);
    bike_translate_bodies(bike, 512, GROUND + 1.0f, 900);
    ASSERT_NEAR(bike_lean_angle(bike->body[BODY_CHASSIS]), c.lean, 1e-3f);
    bike->dab_amount = c.dab;
    bike->crash_counter = c.crash;
    const BikeModel* m = &bike->model;
    // The pegs, spread as a crash of this counter spreads them.
    float lp[3], rp[3];
    v3_copy(lp, m->left_peg);
    v3_copy(rp, m->right_peg);
    if (c.crash > 0) {
      const float w = std::fmin((float)c.crash, 128.0f) / 128.0f;
      const float out = 0.5f * std::fmax(std::fmin(2 * w - 1, 1.0f), 0.0f), up = 1.75f * std::fmin(2 * w, 1.0f);
      const float back = std::fmin(4 * w / 3, 1.0f);
      lp[0] -= out, rp[0] += out, lp[1] += up, rp[1] += up, lp[2] += back, rp[2] += back;
    }
    float pegs[2][3];
    world(bike->body[BODY_CHASSIS], lp, pegs[0]);
    world(bike->body[BODY_CHASSIS], rp, pegs[1]);
    // Thrown points 128 ft beside the spread pegs: a counter of 60 moves the
    // feet 1/128 of the way, one foot.
    for (int side = 0; side < 2; side++) {
      v3_copy(bike->thrown_points[side][0], pegs[side]);
      bike->thrown_points[side][0][0] += 128.0f;
    }
    float feet[2][3], weight[2];
    rider_foot_points(bike, track.terrain, feet[0], &weight[0], feet[1], &weight[1]);
    EXPECT_FLOAT_EQ(weight[0], c.left_weight);
    EXPECT_FLOAT_EQ(weight[1], c.right_weight);
    const bool dabs[2] = {c.left_dabs, c.right_dabs};
    for (int side = 0; side < 2; side++) {
      SCOPED_TRACE(side);
      if (c.crash >= 128) {
        EXPECT_NEAR(dist(feet[side], bike->thrown_points[side][0]), 0.0f, 1e-4f);
      } else if (c.crash > 0) {
        float expect[3] = {pegs[side][0] + 1.0f, pegs[side][1], pegs[side][2]};
        EXPECT_NEAR(dist(feet[side], expect), 0.0f, 1e-3f);
      } else if (dabs[side] && c.dab == 1.0f) {
        EXPECT_NEAR(feet[side][1], GROUND + 0.125f, 1e-3f);
      } else if (dabs[side]) {
        EXPECT_LT(feet[side][1], pegs[side][1] - 0.1f);
      } else {
        EXPECT_NEAR(dist(feet[side], pegs[side]), 0.0f, 1e-5f);
      }
    }
    bike_free(bike);
  }
}

// The drawing's corrected torso carries the dabbing foot's hips with it:
// moving the drawn rider body moves the dabbing foot by as much.
TEST_F(RideTest, DabTargetFollowsTheDrawnTorso) {
  BikeRecord* bike = add_bike("450sxf(2013)", 0, 512, 900, 0.3f);
  bike->dab_amount = 1.0f;
  float p[3], r[9];
  sim_body_pose(bike->body[BODY_RIDER], p, r);
  const float shift[3] = {0.3f, 0.0f, -0.2f};
  float moved[3];
  v3_add(moved, p, shift);
  float l0[3], r0[3], l1[3], r1[3];
  rider_foot_points_at(bike, track.terrain, nullptr, nullptr, l0, nullptr, r0, nullptr);
  rider_foot_points_at(bike, track.terrain, moved, r, l1, nullptr, r1, nullptr);
  for (int i : {0, 2}) {
    EXPECT_NEAR(l1[i] - l0[i], shift[i], 1e-4f);
    EXPECT_NEAR(r1[i] - r0[i], shift[i], 1e-4f);
  }
  // The drawn legs: the whole pose moves with the body, feet included.
  RiderPose at_body, at_moved;
  rider_pose_at(bike, p, r, &at_body);
  rider_pose_at(bike, moved, r, &at_moved);
  const float(*bind)[3] = bike->model.rider_bind_pose;
  for (int b : {BONE_LEFT_SHIN, BONE_RIGHT_SHIN}) {
    float foot_local[3] = {bind[b][0], bind[b][1] - bike->model.shin, bind[b][2]};
    float f0[3], f1[3];
    skin(at_body, bike, b, foot_local, f0);
    skin(at_moved, bike, b, foot_local, f1);
    for (int i : {0, 2}) EXPECT_NEAR(f1[i] - f0[i], shift[i], 2e-3f) << b;
  }
}

TEST(IkTwoBone, LimitsAndDegenerateInput) {
  const float root[3] = {0, 0, 0}, pole[3] = {0, 0, -1};
  float joint[3];
  // Within reach: both bones keep their lengths, bent toward the pole.
  const float near[3] = {0, -2, 0};
  ik_two_bone(joint, root, 1.5f, near, 1.2f, pole);
  EXPECT_NEAR(v3_len(joint), 1.5f, 1e-5f);
  float lower[3];
  v3_sub(lower, near, joint);
  EXPECT_NEAR(v3_len(lower), 1.2f, 1e-5f);
  EXPECT_LT(joint[2], 0.0f);
  // Beyond reach the limb stops at 95 % along the line: g and h of f = 0.95 (a + b).
  const float far[3] = {0, -10, 0};
  ik_two_bone(joint, root, 1.5f, far, 1.2f, pole);
  float f = 0.95f * 2.7f, g = (f * f + 1.5f * 1.5f - 1.2f * 1.2f) / (2 * f);
  EXPECT_NEAR(joint[1], -g, 1e-4f);
  EXPECT_NEAR(v3_len(joint), 1.5f, 1e-4f);
  // Target at the root, pole on the line: finite.
  ik_two_bone(joint, root, 1.5f, root, 1.2f, pole);
  EXPECT_TRUE(v3_finite(joint));
  const float on_line[3] = {0, -5, 0};
  ik_two_bone(joint, root, 1.5f, near, 1.2f, on_line);
  EXPECT_TRUE(v3_finite(joint));
  EXPECT_NEAR(v3_len(joint), 1.5f, 1e-4f);
  // Lower bone longer than the upper can follow: still finite.
  const float close[3] = {0, -0.1f, 0};
  ik_two_bone(joint, root, 0.5f, close, 2.0f, pole);
  EXPECT_TRUE(v3_finite(joint));
}

// The rider model the build makes fits the pose: skinned to the bones of a
// rider on a standing bike, its gloves hold the grips and its boots stand on
// the pegs, and no part flies off.
TEST_F(RideTest, GeneratedRiderBodyFitsThePose) {
  std::string path = std::string(BRAKKAN_BUILD_DIR) + "/data/rider/rider_body.pq";
  PqModel* model = mdl_load_file(path.c_str());
  ASSERT_NE(model, nullptr) << path;
  ASSERT_EQ(model->bone_count, RIDER_BONES);
  ASSERT_EQ(model->next, nullptr);
  BikeRecord* bike = add_bike("yz250f(2009)", 0, 512, 900, -0.6f);
  RiderPose pose;
  rider_pose_at(bike, nullptr, nullptr, &pose);
  int saved = shaders_enabled;
  shaders_enabled = 0;
  mdl_skin_cpu(model, &bike->model.rider_bind_pose[0][0], &pose.position[0][0], &pose.axes[0][0][0], RIDER_BONES);
  shaders_enabled = saved;
  const BikeModel* m = &bike->model;
  float grip[2][3], peg[2][3], rider[3];
  world(bike->body[BODY_STEERING_HEAD], m->left_grip, grip[0]);
  world(bike->body[BODY_STEERING_HEAD], m->right_grip, grip[1]);
  world(bike->body[BODY_CHASSIS], m->left_peg, peg[0]);
  world(bike->body[BODY_CHASSIS], m->right_peg, peg[1]);
  const float zero[3] = {0, 0, 0};
  world(bike->body[BODY_RIDER], zero, rider);
  float nearest_grip[2] = {1e9f, 1e9f}, nearest_peg[2] = {1e9f, 1e9f}, farthest = 0.0f;
  for (int32_t v = 0; v < model->vertex_count; v++) {
    const float* p = model->positions + v * 3;
    const float* w = model->weights + v * 4;
    const int32_t* b = model->bones + v * 4;
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-4f);
    farthest = std::fmax(farthest, dist(p, rider));
    for (int side = 0; side < 2; side++) {
      if (b[0] == BONE_LEFT_FOREARM + side && w[0] == 1.0f) nearest_grip[side] = std::fmin(nearest_grip[side], dist(p, grip[side]));
      if (b[0] == BONE_LEFT_SHIN + side && w[0] == 1.0f) nearest_peg[side] = std::fmin(nearest_peg[side], dist(p, peg[side]));
    }
  }
  for (int side = 0; side < 2; side++) {
    // The nearest vertex: a corner of the glove or of the boot's sole.
    EXPECT_LT(nearest_grip[side], 0.15f) << side;
    EXPECT_LT(nearest_peg[side], 0.35f) << side;
  }
  EXPECT_LT(farthest, 4.5f);
  mdl_free_blocks(model);

  // The number plate rides on the rider's back.
  path = std::string(BRAKKAN_BUILD_DIR) + "/data/rider/rider_plate.pq";
  PqModel* plate = mdl_load_file(path.c_str());
  ASSERT_NE(plate, nullptr) << path;
  ASSERT_EQ(plate->bone_count, RIDER_BONES);
  shaders_enabled = 0;
  mdl_skin_cpu(plate, &bike->model.rider_bind_pose[0][0], &pose.position[0][0], &pose.axes[0][0][0], RIDER_BONES);
  shaders_enabled = saved;
  // Behind the torso's line by the bind pose's 0.35 ft, along the torso bone's back axis.
  const float* back = pose.axes[BONE_TORSO][2];
  for (int32_t v = 0; v < plate->vertex_count; v++) {
    float d[3];
    v3_sub(d, plate->positions + v * 3, pose.position[BONE_TORSO]);
    EXPECT_NEAR(v3_dot(d, back), 0.35f, 0.02f) << v;
    EXPECT_LT(v3_len(d), 2.0f) << v;
  }
  mdl_free_blocks(plate);
}
