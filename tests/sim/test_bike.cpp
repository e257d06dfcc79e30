/*
 * Builds one bike in a physics world, drives it through its setters and actions, then checks what
 * the getters, the record's fields and the physics bodies hold afterwards. The fixture hands each
 * BikeTest a fresh bike, so changes made by one test do not reach the next. Within a test the
 * state does carry over: later expectations often rely on the gear, velocity or crash counter left
 * by earlier steps. A non-zero crash counter changes how inputs and shifts are taken, and a reset
 * clears it. The plate colour test needs no bike, because it only parses text.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/con.h"
#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/sim_local.h"
#include "sim_test_world.h"

namespace {

// The base fixture is set up before the bike is created and torn down after it is freed, so the
// bike's bodies and joints exist only while the base fixture is up. Swapping either pair of calls
// would break that nesting.
class BikeTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    bike = bike_create("450sxf(2013)", 5, "12", nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    bike_free(bike);
    PhysicsTest::TearDown();
  }
  BikeRecord* bike = nullptr;
};

// Reads the mass from the physics body rather than from the record, so a test sees whether a
// change really reached the simulation.
float mass_of(dBodyID body) {
  dMass m;
  dBodyGetMass(body, &m);
  return (float)m.mass;
}

const char* last_message(void) {
  // The newest line sits one slot before next. Adding 999 instead of subtracting 1 keeps the index
  // from going negative: with next at 0 it gives 999, the last slot, and with next at 5 it gives
  // 4.
  return message_ring.lines[(message_ring.next + 999) % 1000];
}

}  // namespace

TEST_F(BikeTest, CreationBuildsTheRecord) {
  const BikeModel* m = &bike->model;
  EXPECT_STREQ(bike_get_name(bike), "450sxf(2013)");
  EXPECT_STREQ(bike_get_class(bike), "450f");
  EXPECT_EQ(bike->model.name, bikemodel_find("450sxf(2013)")->name);
  EXPECT_EQ(bike->slot, 5);
  EXPECT_STREQ(bike_get_number(bike), "12");
  // The model holds the mass of one fork leg and one swingarm arm, so both count twice. Each wheel
  // adds its hub and its tyre.
  float expect = m->frame_mass + m->rider_mass + 2 * m->fork_mass + 2 * m->swingarm_mass +
                 (m->front_wheel.hub_mass + m->front_wheel.tyre_mass) + (m->rear_wheel.hub_mass + m->rear_wheel.tyre_mass);
  EXPECT_NEAR(bike->total_mass, expect, 1e-4f);
  EXPECT_NEAR(mass_of(bike->body[BODY_SWINGARM]), 2 * m->swingarm_mass, 1e-5f);
  // Two thirds of the rider's mass ride on the chassis body by default. The product is taken in
  // float before the division, so 2 / 3 is not cut to zero.
  EXPECT_NEAR(mass_of(bike->body[BODY_CHASSIS]), m->frame_mass + m->rider_mass * 2 / 3, 1e-5f);
  // Finite rotation mode integrates fast spin more accurately at a higher cost, so the wheel has
  // it and the chassis does not.
  EXPECT_EQ(dBodyGetFiniteRotationMode(bike->body[BODY_FRONT_WHEEL]), 1);
  EXPECT_EQ(dBodyGetFiniteRotationMode(bike->body[BODY_CHASSIS]), 0);
  EXPECT_EQ(bike->front_contact.body, bike->body[BODY_FRONT_WHEEL]);
  EXPECT_FLOAT_EQ(bike->rear_contact.ring_radius, 0.75f);
  EXPECT_FLOAT_EQ(bike->rear_contact.section_radius, 0.333333f);
  EXPECT_EQ(dJointGetType(bike->joint[JOINT_RIDER_MOUNT]), dJointTypeHinge2);
  EXPECT_EQ(dJointGetType(bike->joint[JOINT_FORK]), dJointTypeSlider);
  // Body order matters in ODE: swapping the two bodies of a joint flips the sign of its angles and
  // rates.
  EXPECT_EQ(dJointGetBody(bike->joint[JOINT_STEERING], 0), bike->body[BODY_STEERING_HEAD]);
  EXPECT_EQ(dJointGetBody(bike->joint[JOINT_STEERING], 1), bike->body[BODY_CHASSIS]);
  // Each joint needs a feedback slot of its own, because the world step writes that joint's forces
  // there and a shared slot would be overwritten.
  for (int j = 0; j < BIKE_JOINTS; j++) EXPECT_EQ(dJointGetFeedback(bike->joint[j]), &bike->joint_feedback[j]);
  const dReal* rider = dBodyGetPosition(bike->body[BODY_RIDER]);
  EXPECT_FLOAT_EQ((float)rider[1], 4.5f);
  EXPECT_FLOAT_EQ((float)rider[2], 4.12f);
  EXPECT_EQ(bike->gate_times.capacity, 16);
  EXPECT_EQ(bike->line_points.element_size, 20);
  // Seven private shape copies of the cached sets.
  SphereSet* shapes[7] = {bike->frame_shape, bike->fork_upper_shape, bike->fork_lower_shape, bike->swingarm_shape,
                          bike->rider_shape, bike->front_wheel_shape, bike->rear_wheel_shape};
  for (SphereSet* s : shapes) {
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->source_set, nullptr);
  }
  EXPECT_STREQ(shape_get_name(bike->rider_shape), "@generic_rider.shp");
}

TEST_F(BikeTest, DefaultSetup) {
  EXPECT_FLOAT_EQ(bike->final_drive, 50.0f / 14.0f);
  EXPECT_FLOAT_EQ(bike->fork_oil_level, bike->model.fork_oil_min);
  EXPECT_FLOAT_EQ(bike->fork_spring, (bike->model.fork_spring_min + bike->model.fork_spring_max) / 2);
  EXPECT_FLOAT_EQ(bike->rider_zdamping, 0.5f);
  EXPECT_FLOAT_EQ(bike->restricted_lock, 0.0872665f);
  // 0x8d has bits 0, 2, 3 and 7 set. Bit 0 is auto shift, as the setter test below shows.
  EXPECT_EQ(bike->assist_flags, 0x8d);
  EXPECT_EQ(bike_get_stop_wheelies(bike), 2);
  EXPECT_EQ(bike_get_front_brake_assist(bike), 1);
  EXPECT_EQ(bike_get_auto_align(bike), 1);
  EXPECT_EQ(bike_get_arcade(bike), 0);
  EXPECT_EQ(bike->ap_cut_tick, -1000000);
  // Contact ticks are zero or more once bikes touch, so -1 marks a bike that has touched none.
  EXPECT_EQ(bike->bike_contact_tick, -1);
  EXPECT_FLOAT_EQ(bike->land_damping, 1.0f);
}

TEST_F(PhysicsTest, UnknownModelsFallBackWithAMessage) {
  // The lookup is case sensitive: the same name in lower case is a known model. This test makes
  // its own bikes, so it takes the plain physics fixture.
  BikeRecord* b = bike_create("450SXF(2013)", 0, "1234567890", nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(bike_get_name(b), "kx250f(2013)");
  EXPECT_STREQ(last_message(), "bike info for '450SXF(2013)' not found using 'kx250f(2013)' instead");
  // Numbers keep at most seven characters, so ten digits lose their last three.
  EXPECT_STREQ(bike_get_number(b), "1234567");
  bike_free(b);
  // The fallback depends on the name asked for: this one gives a cr125, the one above a kx250f. A
  // null number becomes an empty string.
  b = bike_create("super125", 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(bike_get_name(b), "cr125");
  EXPECT_STREQ(bike_get_number(b), "");
  bike_free(b);
}

TEST_F(BikeTest, SetupSettersClampAndKeepOnNonFinite) {
  struct Case {
    void (*set)(BikeRecord*, float);
    float (*get)(const BikeRecord*);
    float in, out;
  } cases[] = {
      {bike_set_max_dab_speed, bike_get_max_dab_speed, 5, 7},
      {bike_set_max_dab_speed, bike_get_max_dab_speed, 150, 100},
      {bike_set_full_lock_speed, bike_get_full_lock_speed, 0.25f, 1},
      {bike_set_full_lock_speed, bike_get_full_lock_speed, 500, 500},
      {bike_set_restricted_lock_speed, bike_get_restricted_lock_speed, -3, 1},
      {bike_set_roll_limit_angle, bike_get_roll_limit_angle, 9, 3.1415927f},
      {bike_set_slow_damping_factor, bike_get_slow_damping_factor, 0, 1},
      {bike_set_land_damping_factor, bike_get_land_damping_factor, 5, 3},
      {bike_set_auto_clutch_rpms, bike_get_auto_clutch_rpms, 9000, 5000},
      {bike_set_roll_limit_factor, bike_get_roll_limit_factor, 65, 64},
      {bike_set_restricted_lock, bike_get_restricted_lock, -7, -7},
  };
  // Infinity has to be ignored, not clamped. In the first row 5 is raised to 7, and infinity must
  // leave that 7 in place, where a plain clamp would give the upper limit of 100.
  for (const Case& c : cases) {
    c.set(bike, c.in);
    EXPECT_FLOAT_EQ(c.get(bike), c.out);
    c.set(bike, NAN);
    EXPECT_FLOAT_EQ(c.get(bike), c.out);
    c.set(bike, INFINITY);
    EXPECT_FLOAT_EQ(c.get(bike), c.out);
  }
  // Compression and rebound scale a base value, and 3 is cut to 2. Spring and preload are
  // fractions between the model's minimum and maximum, so -1 lands on the minimum and 2 on the
  // maximum.
  bike_set_fork(bike, 3, 0.5f, -1, 2, 0.5f);
  EXPECT_FLOAT_EQ(bike->fork_compression, 2 * bike->model.fork_compression_base);
  EXPECT_FLOAT_EQ(bike->fork_rebound, 0.5f * bike->model.fork_rebound_base);
  EXPECT_FLOAT_EQ(bike->fork_spring, bike->model.fork_spring_min);
  EXPECT_FLOAT_EQ(bike->fork_preload, bike->model.fork_preload_max);
  float spring = bike->shock_spring;
  // Each argument is judged by itself: the NaN spring keeps its old value while the compression
  // beside it is still applied.
  bike_set_shock(bike, NAN, 1, NAN, 0);
  EXPECT_FLOAT_EQ(bike->shock_spring, spring);
  EXPECT_FLOAT_EQ(bike->shock_compression, bike->model.shock_compression_base);
  bike_set_rider_springs(bike, 2, -1);
  EXPECT_FLOAT_EQ(bike->rider_yspring, 1);
  EXPECT_FLOAT_EQ(bike->rider_zspring, 0);
  bike_set_stop_wheelies(bike, 7);
  EXPECT_EQ(bike_get_stop_wheelies(bike), 3);
  bike_set_auto_shift(bike, 2);  // only the low bit counts
  EXPECT_EQ(bike_get_auto_shift(bike), 0);
  bike_set_auto_shift(bike, 3);
  EXPECT_EQ(bike_get_auto_shift(bike), 1);
  EXPECT_EQ(bike->assist_flags & 1, 1);
}

TEST_F(BikeTest, SprocketsAndMassDistribution) {
  // The arguments are tooth offsets from the default 14 front and 50 rear, so -2 and 2 give 12 and
  // 52.
  bike_set_sprockets(bike, -2, 2);
  EXPECT_FLOAT_EQ(bike->final_drive, 52.0f / 12.0f);
  // 14 - 20 would be negative, so the front sprocket stops at 3 teeth, which also keeps the
  // divisor above zero.
  bike_set_sprockets(bike, -20, 0);
  EXPECT_FLOAT_EQ(bike->final_drive, 50.0f / 3.0f);
  const BikeModel* m = &bike->model;
  // The share given here goes to the rider body and the rest to the chassis, so the rider's total
  // mass is unchanged.
  bike_set_rider_mass_distribution(bike, 0.5f);
  EXPECT_NEAR(mass_of(bike->body[BODY_RIDER]), 0.5f * m->rider_mass, 1e-5f);
  EXPECT_NEAR(mass_of(bike->body[BODY_CHASSIS]), m->frame_mass + 0.5f * m->rider_mass, 1e-5f);
  // Masses that would not be positive keep the old distribution.
  bike_set_rider_mass_distribution(bike, 0);
  bike_set_rider_mass_distribution(bike, NAN);
  EXPECT_NEAR(mass_of(bike->body[BODY_RIDER]), 0.5f * m->rider_mass, 1e-5f);
}

TEST_F(BikeTest, ControlInputsAndCrashes) {
  bike_set_throttle(bike, 2);
  bike_set_steer(bike, -3);
  bike_set_clutch(bike, NAN);
  EXPECT_FLOAT_EQ(bike_get_throttle(bike), 1);
  EXPECT_FLOAT_EQ(bike->steer, -1);
  EXPECT_FLOAT_EQ(bike_get_clutch(bike), 0);
  // While crashed, throttle, dab, back up and lean are forced to zero, not just left alone: the
  // throttle was 1 before and must now read 0. Clutch, brakes and steering still take their 0.5,
  // four of which add up to 2.
  bike->crash_counter = 10;
  bike_set_throttle(bike, 0.5f);
  bike_set_dab(bike, 0.5f);
  bike_set_back_up(bike, 0.5f);
  bike_set_lean(bike, 0.5f);
  bike_set_clutch(bike, 0.5f);
  bike_set_front_brake(bike, 0.5f);
  bike_set_rear_brake(bike, 0.5f);
  bike_set_steer(bike, 0.5f);
  EXPECT_EQ(bike->throttle + bike->dab_input + bike->back_up + bike->lean, 0.0f);
  EXPECT_EQ(bike->clutch + bike->front_brake + bike->rear_brake + bike->steer, 2.0f);
}

TEST_F(BikeTest, ShiftingOneGearPerPress) {
  // Gears count from zero, so 4 is the fifth and highest gear of this model.
  bike_set_gear(bike, 4);
  bike_shift(bike, 1);
  EXPECT_EQ(bike_get_gear(bike), 4);  // five speeds: no sixth gear
  bike_set_gear(bike, 9);
  EXPECT_EQ(bike_get_gear(bike), 4);
  bike_set_gear(bike, 0);
  // A shift input of 0 is the release. It is needed here because the earlier upshift is still
  // held, and a held input does not shift again. The two presses that follow therefore move only
  // from 0 to 1.
  bike_shift(bike, 0);
  bike_shift(bike, 1);
  bike_shift(bike, 1);
  EXPECT_EQ(bike_get_gear(bike), 1);
  bike_shift(bike, 0);
  bike_shift(bike, 1);
  EXPECT_EQ(bike_get_gear(bike), 2);
  bike_shift(bike, 0);
  bike->crash_counter = 5;
  bike_shift(bike, 1);
  EXPECT_EQ(bike_get_gear(bike), 2);
  // A press during a crash is not even recorded, so the downshift below counts as a new press once
  // the crash is over.
  EXPECT_EQ(bike->last_shift_input, 0);
  bike->crash_counter = 0;
  bike_shift(bike, -1);
  EXPECT_EQ(bike_get_gear(bike), 1);
  bike_shift(bike, 5);
  EXPECT_EQ(bike_get_gear(bike), 1);
}

TEST_F(BikeTest, PersonalityAndGateTimes) {
  ap_set_personality(bike, "tester");
  EXPECT_EQ(bike->personality, 4);
  ap_set_personality(bike, "empty");
  EXPECT_EQ(bike->personality, 1);
  // Any index outside the recorded times returns -1: here the list is empty, and further down the
  // index is negative or equal to the count.
  EXPECT_EQ(gate_get_time(bike, 0), -1);
  int32_t tick = 640;
  grow_append(&bike->gate_times, &tick);
  EXPECT_EQ(gate_get_time(bike, 0), 640);
  EXPECT_EQ(gate_get_time(bike, -1), -1);
  EXPECT_EQ(gate_get_time(bike, 1), -1);
  bike_reset_bodies(bike);
  EXPECT_EQ(bike->gate_times.count, 0);
  // The reset empties the list but keeps its storage for reuse.
  EXPECT_EQ(bike->gate_times.capacity, 16);
  EXPECT_EQ(bike->personality, 0);
}

TEST_F(BikeTest, ResetAfterACrashReattachesTheRider) {
  bike_translate_bodies(bike, 3, 2, 1);
  // Attaching a joint to no bodies takes it out of action, which is the state a thrown rider
  // leaves the mount in.
  dJointAttach(bike->joint[JOINT_RIDER_MOUNT], nullptr, nullptr);
  bike->crash_counter = 512;
  dBodySetLinearVel(bike->body[BODY_RIDER], 4, 5, 6);
  bike_reset_bodies(bike);
  EXPECT_EQ(bike->crash_counter, 0);
  EXPECT_EQ(dJointGetBody(bike->joint[JOINT_RIDER_MOUNT], 0), bike->body[BODY_RIDER]);
  EXPECT_EQ(dJointGetBody(bike->joint[JOINT_RIDER_MOUNT], 1), bike->body[BODY_CHASSIS]);
  const dReal* p = dBodyGetPosition(bike->body[BODY_RIDER]);
  EXPECT_FLOAT_EQ((float)p[1], 4.5f);
  EXPECT_EQ(dBodyGetLinearVel(bike->body[BODY_RIDER])[0], 0.0);
  EXPECT_FLOAT_EQ(bike->last_positions[BODY_CHASSIS][2], 3.6f);
}

TEST_F(BikeTest, RotateTranslateAndExtrapolate) {
  // Half a turn about the vertical axis through the origin negates z and leaves x at 0. The last
  // positions are not updated by the rotation, so they serve as the values from before it.
  bike_rotate_bodies(bike, 0, 1, 0, 3.14159265f);
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal* p = dBodyGetPosition(bike->body[i]);
    EXPECT_NEAR(p[0], -0.0, 1e-5);
    EXPECT_NEAR(p[2], -bike->last_positions[i][2], 1e-5);
    EXPECT_NEAR(dBodyGetRotation(bike->body[i])[0], -1.0, 1e-6);
  }
  bike_reset_bodies(bike);
  // Extrapolating by 0 ticks puts every body back at its last position.
  bike_translate_bodies(bike, 5, 5, 5);
  bike_extrapolate_bodies(bike, terrain, 0);
  for (int i = 0; i < BIKE_BODIES; i++) EXPECT_FLOAT_EQ((float)dBodyGetPosition(bike->body[i])[1], bike->last_positions[i][1]);
  // Moving down into rising ground: all seven lift by the same amount and
  // the bottom of the rear ring stays on the ground.
  Terrain* hill = test_terrain_create(5, 4.0f, [](float, float z) { return 10.0f - 0.5f * z; });
  // The slope is 7 ft high at z = 6, and the bike is raised by only 6.
  float rise = 10.0f - 0.5f * 6.0f;
  bike_translate_bodies(bike, 0, rise - 1.0f, 0);  // 1 ft low
  // Extrapolation starts from the last positions, not from the bodies, and translating does not
  // update them, so they are copied by hand.
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal* p = dBodyGetPosition(bike->body[i]);
    bike->last_positions[i][0] = (float)p[0];
    bike->last_positions[i][1] = (float)p[1];
    bike->last_positions[i][2] = (float)p[2];
  }
  dBodySetLinearVel(bike->body[BODY_CHASSIS], 0, -2, -8);
  bike_extrapolate_bodies(bike, hill, 16);
  const dReal* rear = dBodyGetPosition(bike->body[BODY_REAR_WHEEL]);
  // 0.75 is the ring radius of the rear contact.
  float bottom = (float)rear[1] - 0.75f;
  EXPECT_NEAR(bottom, terrain_height_at(hill, (float)rear[0], (float)rear[2]), 1e-4f);
  float lift = (float)rear[1] - bike->last_positions[BODY_REAR_WHEEL][1];
  for (int i = 0; i < BIKE_BODIES; i++)
    EXPECT_NEAR(dBodyGetPosition(bike->body[i])[1] - bike->last_positions[i][1], lift, 1e-4);
  test_terrain_free(hill);
  // Saved velocities come back after the world changed them.
  bike_save_velocities(bike);
  dBodySetLinearVel(bike->body[BODY_CHASSIS], 9, 9, 9);
  bike_restore_velocities(bike);
  EXPECT_EQ(dBodyGetLinearVel(bike->body[BODY_CHASSIS])[2], -8.0);
  dBodySetLinearVel(bike->body[BODY_CHASSIS], 0, 0, -22);
  // The bike faces -z, so -22 ft/s is forward motion, and 22 * 3600 / 5280 is 15 miles per hour.
  EXPECT_NEAR(bike_get_forward_speed(bike), 15.0f, 1e-4f);
}

// Parts are limited to 0 to 1, scaled by 255 and truncated: 2 gives 255, -3 gives 0 and 0.5 gives
// 127. A colour that is absent or incomplete stays at its default, white behind black.
TEST(BikePlate, ColoursFromTheSkinInfoText) {
  struct Case {
    const char* info;
    uint8_t bg[3], fg[3];
  } cases[] = {
      {nullptr, {255, 255, 255}, {0, 0, 0}},
      {"[numberbackground:0,0,2]", {0, 0, 255}, {0, 0, 0}},
      {"[numberforeground:0.5,0.5]", {255, 255, 255}, {0, 0, 0}},  // two numbers: unchanged
      {"x [numberforeground:1,0.5,-3] [numberbackground:0.2,0.4,0.6]", {51, 102, 153}, {255, 127, 0}},
  };
  for (const Case& c : cases) {
    uint8_t bg[3], fg[3];
    bike_plate_colours(c.info, bg, fg);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(bg[i], c.bg[i]) << (c.info ? c.info : "none");
      EXPECT_EQ(fg[i], c.fg[i]) << (c.info ? c.info : "none");
    }
  }
}

TEST_F(BikeTest, FeetOnThePegsUntilThrown) {
  // The weights start at -1 so that the zero sum below proves both were written.
  float left[3], right[3], lw = -1, rw = -1;
  rider_foot_points(bike, terrain, left, &lw, right, &rw);
  EXPECT_FLOAT_EQ(left[0], -0.6f);
  EXPECT_FLOAT_EQ(right[1], 1.98f - 0.557f);
  EXPECT_EQ(lw + rw, 0.0f);
  // Thrown: at a counter of 128 or more the feet are at the thrown points.
  bike->crash_counter = 200;
  v3_set(bike->thrown_points[0][0], 1, 2, 3);
  v3_set(bike->thrown_points[1][0], 4, 5, 6);
  rider_foot_points(bike, terrain, left, &lw, right, &rw);
  EXPECT_FLOAT_EQ(left[2], 3.0f);
  EXPECT_FLOAT_EQ(right[0], 4.0f);
  EXPECT_EQ(lw, 1.0f);
}
