// A bike heading exactly along a world axis on flat ground, on real ODE. At
// headings 0 and 180 the rotation is exact, so the bike's rest pose stays
// bit-exact: the fork and the swingarm sit exactly on their stops with
// exactly no speed, a tie ODE's solver cannot pivot. (ODE stores a quarter
// turn of 90 or 270 with rounding; those stay in the table all the same.)
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "ride_fixture.h"

namespace {

// Counts ODE's messages ("LCP internal error, ...") while it lives.
struct SolverMessages {
  static int count;
  static std::string first;
  dMessageFunction* previous;
  SolverMessages() : previous(dGetMessageHandler()) {
    count = 0;
    first.clear();
    dSetMessageHandler(note);
  }
  ~SolverMessages() { dSetMessageHandler(previous); }
  static void note(int num, const char* msg, va_list ap) {
    char text[256];
    vsnprintf(text, sizeof text, msg, ap);
    if (count++ == 0) first = std::to_string(num) + ": " + text;
  }
};
int SolverMessages::count;
std::string SolverMessages::first;

struct Heading {
  const char* name;
  int quarter;  // quarter turns about +y
  double extra;  // radians on top; 0 keeps the rotation exact
};

class AxisHeadingTest : public RideTest, public ::testing::WithParamInterface<Heading> {
 protected:
  // A bike standing at the rest pose, turned about the chassis' vertical so
  // that it faces along the heading; quarter turns are exact matrices.
  BikeRecord* add_heading(const char* model) {
    BikeRecord* bike = add_bike(model, 0, 512, 512, 0.0f);
    const Heading& h = GetParam();
    static const double turns[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    double c = turns[h.quarter][0], s = turns[h.quarter][1];
    if (h.extra != 0.0) {
      c = std::cos(h.quarter * 1.5707963267948966 + h.extra);
      s = std::sin(h.quarter * 1.5707963267948966 + h.extra);
    }
    dMatrix3 r = {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0};
    const dReal* o = dBodyGetPosition(bike->body[BODY_CHASSIS]);
    double ox = o[0], oz = o[2];
    for (int b = 0; b < BIKE_BODIES; b++) {
      const dReal* p = dBodyGetPosition(bike->body[b]);
      double dx = p[0] - ox, dz = p[2] - oz;
      dBodySetPosition(bike->body[b], ox + c * dx + s * dz, p[1], oz - s * dx + c * dz);
      dBodySetRotation(bike->body[b], r);
    }
    EXPECT_NEAR(std::remainder(heading(bike) - std::atan2(s, c), 6.283185307179586), 0.0, 1e-6);
    return bike;
  }
  // One tick; keeps the deepest wheel contact seen.
  void tick(const BikeRecord* bike) {
    race_tick();
    deepest = std::fmax(deepest, std::fmax(bike->front_contact.depth, bike->rear_contact.depth));
  }
  void expect_on_the_ground(const BikeRecord* bike) {
    EXPECT_EQ(SolverMessages::count, 0) << SolverMessages::first;
    ASSERT_TRUE(finite(bike));
    // A tyre pressed in by more than its section has gone through the ground.
    EXPECT_LT(deepest, bike->front_contact.section_radius);
    EXPECT_GT(dBodyGetPosition(bike->body[BODY_CHASSIS])[1], GROUND + 0.5);
  }
  SolverMessages messages;
  float deepest = 0.0f;
};

}  // namespace

// Dropped onto the ground from just clear of it and left standing ten seconds.
TEST_P(AxisHeadingTest, StandingBikeStaysOnTheGround) {
  BikeRecord* bike = add_heading("450sxf(2013)");
  game_setup(bike);
  for (int t = 0; t < 1280; t++) tick(bike);
  expect_on_the_ground(bike);
  EXPECT_GT(bike->front_contact.depth + bike->rear_contact.depth, 0.0f);
}

// Throttle from rest: the bike rides off along its heading on its wheels.
TEST_P(AxisHeadingTest, RidingBikeStaysOnTheGround) {
  BikeRecord* bike = add_heading("450sxf(2013)");
  game_setup(bike);
  float start = heading(bike);
  for (int t = 0; t < 64; t++) tick(bike);
  for (int t = 0; t < 640; t++) {
    bike_set_throttle(bike, 0.6f);
    tick(bike);
  }
  expect_on_the_ground(bike);
  EXPECT_GT(forward_speed(bike), 40.0f);
  EXPECT_GT(up_y(bike), 0.95f);
  EXPECT_NEAR(std::remainder(heading(bike) - start, 6.283185307179586), 0.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Yaw, AxisHeadingTest,
                         ::testing::Values(Heading{"yaw0", 0, 0.0}, Heading{"yaw90", 1, 0.0},
                                           Heading{"yaw180", 2, 0.0}, Heading{"yaw270", 3, 0.0},
                                           Heading{"near_axis", 0, 0.001}),
                         [](const ::testing::TestParamInfo<Heading>& p) { return std::string(p.param.name); });

// Every model at its rest pose, heading straight along -z, dropped and left
// standing: nothing sinks.
TEST_F(RideTest, EveryModelStandsAtAnAxisHeading) {
  SolverMessages messages;
  int slot = 0;
  for (const BikeModel* m = bikemodel_table(); m->name; m++, slot++) {
    SCOPED_TRACE(m->name);
    BikeRecord* bike = add_bike(m->name, slot, 64.0f + 24.0f * (float)slot, 512, 0.0f);
    game_setup(bike);
  }
  ticks(384);
  for (int s = 0; s < slot; s++) {
    const BikeRecord* bike = rider_slots.bike[s];
    SCOPED_TRACE(bike->model.name);
    EXPECT_TRUE(finite(bike));
    EXPECT_GT(bike->front_contact.depth, 0.0f);
    EXPECT_LT(bike->front_contact.depth, bike->front_contact.section_radius);
    EXPECT_GT(dBodyGetPosition(bike->body[BODY_CHASSIS])[1], GROUND + 0.5);
  }
  EXPECT_EQ(SolverMessages::count, 0) << SolverMessages::first;
}
