// Chase and trackside cameras: the chase heading by speed, the height above
// a hill, the smoothed ground, steered and automatic aiming, the director's
// camera switch, the orbit and the free camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "shell/shell.h"
#include "view/view.h"

namespace {

const float pi = 3.14159265358979f;

struct Ground {
  Terrain t = {};
  std::vector<float> heights;
  explicit Ground(float (*h)(float x, float z)) {
    t.exponent = 6;
    t.side = 129;
    t.spacing = 2;
    t.world_size = 256;
    heights.resize(129 * 129);
    for (int z = 0; z < 129; z++)
      for (int x = 0; x < 129; x++) heights[(size_t)z * 129 + x] = h((float)x * 2, (float)z * 2);
    t.heights = heights.data();
    track.terrain = &t;
  }
  ~Ground() { track.terrain = nullptr; }
};

float flat(float, float) { return 3.0f; }
float hill(float x, float z) { return 40.0f - 0.002f * ((x - 128) * (x - 128) + (z - 128) * (z - 128)); }

TEST(CameraControl, MeanGroundHeight) {
  Ground g(flat);
  EXPECT_FLOAT_EQ(main_mean_ground_height(&g.t, 100, 100, 10), 3.0f);
  EXPECT_FLOAT_EQ(main_mean_ground_height(&g.t, -1000, 5000, 10), 3.0f);  // clamped to the border
  Ground h(hill);
  const float top = main_mean_ground_height(&h.t, 128, 128, 10);
  EXPECT_LT(top, 40.0f);
  EXPECT_GT(top, 39.0f);
}

TEST(CameraControl, ChaseHeadingFollowsSpeed) {
  Ground g(flat);
  chase_rigid = 0;
  chase_distance = 10, chase_height = 4;
  const float target[3] = {100, 10, 100};
  const float facing_x[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};  // third column (-1, 0, 0): forward +x
  struct Case {
    float vz, expect_x, expect_z;
  };
  // At 20 ft/s along +z the heading is halfway between +x and the velocity.
  const Case cases[] = {{0, -10, 0}, {20, 0, 0}, {40, 0, -10}};
  for (const Case& c : cases) {
    const float v[3] = {0, 0, c.vz};
    float p[3], m[9];
    camera_chase_place(target, facing_x, v, 1, p, m);
    if (c.vz == 20) {
      // Heading (1, 0, 0) + 0.5 ((0, 0, 20) - (1, 0, 0)): direction (0.5, 0, 10).
      EXPECT_LT(p[0], 100);
      EXPECT_NEAR(p[2], 100 - 10 * 10 / sqrtf(100.25f), 1e-3f);
    } else {
      EXPECT_NEAR(p[0], 100 + c.expect_x, 1e-4f);
      EXPECT_NEAR(p[2], 100 + c.expect_z, 1e-4f);
    }
    EXPECT_FLOAT_EQ(p[1], 14);
    // The camera looks at the target.
    const float back[3] = {p[0] - target[0], p[1] - target[1], p[2] - target[2]};
    const float len = sqrtf(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(m[3 * i + 2], back[i] / len, 1e-5f);
  }
}

TEST(CameraControl, ChaseStaysAboveTheHillAndHasAFallbackDirection) {
  Ground g(hill);
  const float target[3] = {128, 0, 118};
  const float up_bike[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};  // forward straight up: no horizontal heading
  const float still[3] = {0, 0, 0};
  chase_rigid = 1;
  float p[3], m[9];
  camera_chase_place(target, up_bike, still, 1, p, m);
  for (float v : m) EXPECT_TRUE(std::isfinite(v));
  EXPECT_GE(p[1], main_mean_ground_height(&g.t, p[0], p[2], 10) + 5 - 1e-4f);
  chase_rigid = 0;
}

TEST(CameraControl, SteeredYawRateRampsToItsLimit) {
  TrackCamera cam = {{0, 0, 0}, 0, 0, 0, 0, 60, 0};
  float k[CONTROL_COUNT] = {};
  k[CONTROL_STEER] = 1;
  const float target[3] = {0, 0, 10}, still[3] = {0, 0, 0};
  tv_auto = 0;
  for (int i = 0; i < 48; i++) main_aim_tv_camera(&cam, k, target, still, 0);  // 3/8 s
  EXPECT_NEAR(cam.yaw_rate, 3 * pi / 8, 1e-4f);
  for (int i = 0; i < 100; i++) main_aim_tv_camera(&cam, k, target, still, 0);
  EXPECT_NEAR(cam.yaw_rate, 3 * pi / 8, 1e-4f);
  EXPECT_EQ(cam.fov, 60);
}

TEST(CameraControl, AutomaticAimingSnapsOntoTheTarget) {
  TrackCamera cam = {{0, 10, 0}, 2.0f, 0.5f, 0, 0, 60, 20};
  float k[CONTROL_COUNT] = {};
  const float target[3] = {30, 10, 30}, still[3] = {0, 0, 0};
  tv_auto = 1;
  main_aim_tv_camera(&cam, k, target, still, 1);
  EXPECT_NEAR(cam.yaw, atan2f(30, 30), 1e-3f);
  EXPECT_NEAR(cam.pitch, 0, 1e-3f);
  EXPECT_NEAR(cam.fov, atan2f(20, sqrtf(1800)) * 360 / pi, 1e-3f);
  // Following: the yaw keeps converging on a still target.
  cam.yaw = 0.5f;
  for (int i = 0; i < 600; i++) main_aim_tv_camera(&cam, k, target, still, 0);
  EXPECT_NEAR(cam.yaw, atan2f(30, 30), 0.02f);
  tv_auto = 0;
}

TEST(CameraControl, DirectorSwitchesCamerasByGateAndToleratesNoLayout) {
  Ground g(flat);
  grow_free(&track.cameras);  // an earlier track load in this process may hold a list
  grow_init(&track.cameras, sizeof(TrackCamera));
  for (int i = 0; i < 3; i++) {
    TrackCamera c = {{(float)i * 50, 10, 0}, 0, 0, 0, 0, 60, 0};
    grow_append(&track.cameras, &c);
  }
  for (int32_t& c : track.gate_cameras) c = -1;
  int32_t entries[4] = {0, 1, LAYOUT_NO_SECTION + 2, 3};
  TimingGate gates[4] = {};
  track.layout = {};
  track.gate_cameras[2] = 2;
  float k[CONTROL_COUNT] = {};
  const float target[3] = {60, 10, 60}, still[3] = {0, 0, 0};
  tv_camera = 0, tv_auto = 0;
  // No layout: nothing to look up.
  k[CONTROL_SIT_DAB] = 1;
  camera_trackside_control(k, 5, target, still);
  EXPECT_EQ(tv_auto, 1);
  EXPECT_EQ(tv_camera, 0);
  track.layout.checkpoints = gates;
  track.layout.entries = entries;
  track.layout.first_lap_count = 1, track.layout.normal_lap_count = 3;
  camera_trackside_control(k, 2, target, still);  // held: no second toggle
  EXPECT_EQ(tv_auto, 1);
  EXPECT_EQ(tv_camera, 2);
  const TrackCamera& c2 = ((TrackCamera*)track.cameras.data)[2];
  EXPECT_NEAR(c2.yaw, atan2f(60 - 100, 60), 1e-3f);  // snapped
  // Laps repeat the entries after the first lap; a gap in the table keeps the camera.
  camera_trackside_control(k, 1 + 3 + 1, target, still);
  EXPECT_EQ(tv_camera, 2);
  k[CONTROL_SIT_DAB] = 0;
  camera_trackside_control(k, 0, target, still);
  k[CONTROL_SIT_DAB] = 1;
  camera_trackside_control(k, 0, target, still);
  EXPECT_EQ(tv_auto, 0);
  track.layout = {};
  grow_free(&track.cameras);
  track.cameras = {};
  tv_camera = -1, tv_auto = 0;
}

TEST(CameraControl, OrbitAndFreeCamera) {
  Ground g(hill);
  float k[CONTROL_COUNT] = {};
  k[CONTROL_STEER] = 1;
  k[CONTROL_THROTTLE] = 1;
  orbit_yaw = pi - 0.001f, orbit_distance = 0.26f;
  camera_orbit_control(k);
  EXPECT_LT(orbit_yaw, 0);  // wrapped
  EXPECT_FLOAT_EQ(orbit_distance, 0.25f);
  // The free camera speeds up and never sinks below 2 ft over the ground.
  tv_camera = -1, tv_auto = 0;
  free_camera = {{128, 0, 100}, 0, -1.0f, 0, 0, 90, 0};
  free_camera_speed = 0;
  const float target[3] = {128, 0, 140}, still[3] = {0, 0, 0};
  k[CONTROL_STEER] = 0;
  for (int i = 0; i < 256; i++) camera_trackside_control(k, 0, target, still);
  EXPECT_GT(free_camera_speed, 20);
  EXPECT_GE(free_camera.position[1],
            main_mean_ground_height(&g.t, free_camera.position[0], free_camera.position[2], 10) + 2 - 1e-3f);
  EXPECT_EQ(free_camera.fov, camera_fov);
  free_camera_speed = 0;
}

}  // namespace
