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

constexpr float PI_F = 3.1415927f;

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
