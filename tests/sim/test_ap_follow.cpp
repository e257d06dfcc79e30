// Line following on real physics: a computer rider given its own line along
// a straight and along a curve rides it within a few feet; the small rules
// of the follower (progress, turn radius, launch, speed control, the bike in
// the path).
#include <cmath>
#include <cstring>
#include <vector>

#include "ride_fixture.h"
#include "sim/ap.h"

namespace {


class FollowTest : public RideTest {
 protected:
  void SetUp() override {
    RideTest::SetUp();
    running_order.count = 0;
    RaceLayout& L = track.layout;
    // Long after the start: the start routine is over.
    L.gate_drop_tick = -100000;
    L.five_second_span = 640;
    L.tick_counter = 12800;
  }
  void TearDown() override {
    std::memset(&track.layout, 0, sizeof track.layout);
    RideTest::TearDown();
  }
  // A computer rider at the start of the path, facing along it.
  BikeRecord* rider_on(const std::vector<LinePoint>& path) {
    float yaw = std::atan2(-(path[1].x - path[0].x), -(path[1].z - path[0].z));
    BikeRecord* bike = add_bike("cr125", 0, path[0].x, path[0].z, yaw, RIDER_COMPUTER);
    ap_set_personality(bike, "quill");
    bike->line_points.count = 0;
    for (const LinePoint& p : path) grow_append(&bike->line_points, &p);
    bike->line_index = 1;
    bike->progress_tick = track.layout.tick_counter;
    bike->gates_passed = 1;
    bike->plan_section = 1;
    return bike;
  }
  // Horizontal distance from the chassis to the polyline of the path.
  static float off_path(const BikeRecord* bike, const std::vector<LinePoint>& path) {
    const dReal* c = dBodyGetPosition(bike->body[BODY_CHASSIS]);
    float best = INFINITY;
    for (size_t i = 0; i + 1 < path.size(); i++) {
      float ax = path[i].x, az = path[i].z, bx = path[i + 1].x - ax, bz = path[i + 1].z - az;
      float px = (float)c[0] - ax, pz = (float)c[2] - az;
      float t = clampf((px * bx + pz * bz) / (bx * bx + bz * bz), 0.0f, 1.0f);
      best = std::fmin(best, std::hypot(px - t * bx, pz - t * bz));
    }
    return best;
  }
};

// Points a quarter second apart at the given speed.
std::vector<LinePoint> straight_path(float x, float z, float heading, float speed, int n) {
  std::vector<LinePoint> p;
  for (int i = 0; i < n; i++) {
    float d = speed * 0.25f * (float)i;
    p.push_back({x - std::sin(heading) * d, 12.0f, z - std::cos(heading) * d, speed, 0.0f});
  }
  return p;
}

// A left-hand circle of the given radius around (cx, cz), from angle a0.
std::vector<LinePoint> circle_path(float cx, float cz, float radius, float speed, int n) {
  std::vector<LinePoint> p;
  for (int i = 0; i < n; i++) {
    float a = speed * 0.25f * (float)i / radius;
    p.push_back({cx + radius * std::cos(a), 12.0f, cz - radius * std::sin(a), speed, 0.0f});
  }
  return p;
}

}  // namespace

TEST_F(FollowTest, RidesAlongStraightAndCurvedLines) {
  struct Case {
    const char* name;
    std::vector<LinePoint> path;
    float seconds;
    float min_progress;  // feet along the path
  };
  const Case cases[] = {
      {"straight", straight_path(1000, 1600, 0.4f, 30.0f, 120), 12.0f, 150.0f},
      {"curve", circle_path(1000, 1000, 180.0f, 25.0f, 160), 14.0f, 150.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BikeRecord* bike = rider_on(c.path);
    float worst = 0.0f;
    int ticks_run = (int)(c.seconds * 128.0f);
    for (int t = 0; t < ticks_run; t++) {
      race_tick();
      ASSERT_TRUE(finite(bike));
      if (t > 256) worst = std::fmax(worst, off_path(bike, c.path));
    }
    EXPECT_LT(worst, 5.0f);
    EXPECT_EQ(bike->crash_counter, 0);
    const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
    float moved = std::hypot((float)p[0] - c.path[0].x, (float)p[2] - c.path[0].z);
    EXPECT_GT(moved, c.min_progress);
    EXPECT_EQ(bike->ap_mode, 0);
    bike_free(bike);
    rider_slots.bike[0] = nullptr;
  }
}

// The follower's small rules on a bike at rest facing -z.
class FollowRules : public FollowTest {
 protected:
  void SetUp() override {
    FollowTest::SetUp();
    bike = add_bike("cr125", 0, 1000, 1000, 0.0f, RIDER_COMPUTER);
    const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
    for (int i = 0; i < 3; i++) c[i] = (float)p[i];
    ap_heading_frame(bike, &frame);
  }
  void line_at(const std::vector<float>& ahead) {
    bike->line_points.count = 0;
    for (float d : ahead) {
      LinePoint p = {c[0], c[1], c[2] - d, 30.0f, 0.0f};
      grow_append(&bike->line_points, &p);
    }
  }
  BikeRecord* bike = nullptr;
  float c[3];
  ApFrame frame;
};

TEST_F(FollowRules, TurnRadiusTowardsAPoint) {
  EXPECT_EQ(frame.back[2], 1.0f);  // at rest
  EXPECT_EQ(frame.side[0], 1.0f);
  struct Case {
    float x, y, current, want;
  };
  const float a = 0.5f;
  const Case cases[] = {
      {3, -20, 50, 10},                                           // behind, to the right
      {-3, 0, 50, -10},                                           // level with the bike, to the left
      {50 - 50 * std::cos(a), 50 * std::sin(a), 50, 50},          // on the current circle
      {-(80 - 80 * std::cos(a)), 80 * std::sin(a), -80, -80},     // on a left circle
  };
  for (const Case& k : cases) {
    float target[3] = {c[0] + k.x, c[1], c[2] - k.y};
    EXPECT_NEAR(ap_turn_radius_to(bike, target, k.current, &frame), k.want, 0.05f) << k.x << " " << k.y;
  }
  // A point off the circle pulls harder than the circle through it would.
  float inside[3] = {c[0] + 10, c[1], c[2] - 40};
  float through = (10.0f * 10.0f + 40.0f * 40.0f) / 20.0f;
  EXPECT_LT(ap_turn_radius_to(bike, inside, 1000000.0f, &frame), through);
  // An upright bike has an infinite radius: still a finite answer.
  EXPECT_TRUE(std::isfinite(ap_turn_radius_to(bike, inside, INFINITY, &frame)));
}

TEST_F(FollowRules, ProgressAlongTheOwnLine) {
  struct Case {
    int index;
    float want;
  };
  line_at({-15, -5, 5, 15});
  for (const Case& k : std::vector<Case>{{3, 2.5f}, {4, 2.5f}, {2, 2.0f}, {1, 1.0f}, {0, 0.0f}}) {
    bike->line_index = k.index;
    EXPECT_NEAR(ap_line_progress(bike), k.want, 1e-3f) << k.index;
  }
  line_at({5, 15});
  bike->line_index = 2;
  EXPECT_EQ(ap_line_progress(bike), 0.0f);  // every point ahead
  bike->line_points.count = 0;
  EXPECT_EQ(ap_line_progress(bike), 0.0f);
}

TEST_F(FollowRules, SpeedControlAndLaunch) {
  bike->rear_contact.depth = 0.1f;  // on the ground
  bike->gear = 2;
  struct Case {
    float speed, target, throttle, brake;
  };
  const Case cases[] = {{10, 20, 1, 0}, {19.5f, 20, 0.5f, 0}, {20.5f, 20, 0, 0.5f}, {25, 20, 0, 1}};
  for (const Case& k : cases) {
    ap_speed_control(bike, k.speed, k.target);
    EXPECT_FLOAT_EQ(bike->throttle, k.throttle) << k.speed;
    EXPECT_FLOAT_EQ(bike->front_brake, k.brake) << k.speed;
    EXPECT_FLOAT_EQ(bike->rear_brake, k.brake) << k.speed;
    EXPECT_EQ(bike->clutch, 1.0f);
  }
  struct Launch {
    float time, clutch, dab;
    int auto_shift;
  };
  for (const Launch& k : std::vector<Launch>{{0, 0, 1, 0}, {0.1f, 0.4f, 0.6f, 0}, {0.3f, 1, 0, 1}}) {
    ap_launch(bike, k.time);
    EXPECT_FLOAT_EQ(bike->clutch, k.clutch) << k.time;
    EXPECT_FLOAT_EQ(bike->dab_input, k.dab) << k.time;
    EXPECT_EQ(bike_get_auto_shift(bike), k.auto_shift) << k.time;
    EXPECT_EQ(bike->throttle, 1.0f);
    if (!k.auto_shift) {
      EXPECT_EQ(bike->gear, 1);
    }
  }
}

TEST_F(FollowRules, SlowsForASlowerBikeAhead) {
  // Ten seconds after the drop the margin is 20 ft.
  track.layout.gate_drop_tick = 0;
  track.layout.tick_counter = 1280;
  BikeRecord* other = add_bike("cr125", 1, 1000, 1000 - 30, 0.0f, RIDER_COMPUTER);
  struct Case {
    float ahead, other_speed, speed, want;
  };
  const Case cases[] = {
      {30, 15, 30, 15},     // 2.5 (15/5)^2 = 22.5 ft lost braking: slow to its speed
      {30, 21, 30, 40},     // 8.1 ft: not yet
      {10, 20, 30, 15},     // within the margin: a quarter below its speed
      {30, 45, 30, 40},     // faster than the target: no matter
  };
  for (const Case& k : cases) {
    bike_translate_bodies(other, 0, 0, c[2] - k.ahead - (float)dBodyGetPosition(other->body[BODY_CHASSIS])[2]);
    for (int b = 0; b < BIKE_BODIES; b++) dBodySetLinearVel(other->body[b], 0, 0, -k.other_speed);
    bike->picked_line_ids[1] = 5;
    EXPECT_NEAR(ap_follow_speed_limit(bike, 1000000.0f, &frame, k.speed, 40, other), k.want, 0.01f) << k.ahead;
    if (k.want == 15 && k.ahead == 30) {
      EXPECT_EQ(bike->picked_line_ids[1], 0);  // that section is not scored
    }
  }
}
