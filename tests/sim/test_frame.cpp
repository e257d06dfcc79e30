// Rider frames: exact layout and quantisation, the edge values of every
// field, crash state, velocities from the frame-to-frame change, and the
// snapshot ring's choice and blending.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "ride_fixture.h"
#include "sim/frame.h"

namespace {

// Reads a little-endian unsigned field of one to four bytes, lowest byte first. The cast to
// uint32_t before the shift keeps a fourth byte of 0x80 or more out of the sign bit of an int.
uint32_t field(const uint8_t* f, int at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= (uint32_t)f[at + i] << (8 * i);
  return v;
}

double body_distance(dBodyID a, dBodyID b) {
  const dReal* p = dBodyGetPosition(a);
  const dReal* q = dBodyGetPosition(b);
  return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

// The largest difference between matching matrix elements. ODE stores a rotation as three rows of
// four, and the fourth element of a row is padding, so indices 3, 7 and 11 are skipped.
double rotation_distance(dBodyID a, dBodyID b) {
  const dReal* r = dBodyGetRotation(a);
  const dReal* s = dBodyGetRotation(b);
  double worst = 0.0;
  for (int i = 0; i < 12; i++)
    if (i % 4 != 3) worst = std::fmax(worst, std::fabs(r[i] - s[i]));
  return worst;
}

class FrameTest : public RideTest {
 protected:
  // A bike that has ridden a second: steering, suspension and wheels all moved.
  BikeRecord* ridden(int slot) {
    BikeRecord* bike = add_bike("cr125", slot, 1000, 1000, 0.4f);
    game_setup(bike);
    for (int i = 0; i < 128; i++) {
      bike_set_throttle(bike, 0.7f);
      bike_set_steer(bike, 0.3f);
      race_tick();
    }
    return bike;
  }
};

}  // namespace

TEST(FrameSize, VersionsFourAndFiveOnly) {
  const int32_t versions[] = {3, 4, 5, 6, 0, -1};
  // Paired by index with versions; 0 is the answer for a version without a frame layout.
  const int32_t sizes[] = {0, 26, 39, 0, 0, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(frame_size(versions[i]), sizes[i]) << versions[i];
}

TEST_F(FrameTest, AppliedFramePutsEveryBodyWhereThePackedBikeWas) {
  BikeRecord* live = ridden(0);
  // The copy starts in another place and with another heading, so the agreement checked below can
  // only come from the frame.
  BikeRecord* copy = add_bike("cr125", 1, 200, 200, 0.0f, RIDER_REMOTE);
  uint8_t frame[FRAME_BYTES + 1];
  // The buffer is one byte longer than a frame, and the filler in that last byte shows whether
  // packing runs over the end.
  std::memset(frame, 0xCD, sizeof frame);
  frame_pack(live, frame);
  EXPECT_EQ(frame[FRAME_BYTES], 0xCD);  // exactly 39 bytes written
  frame_apply(copy, frame, 5, 0);
  // The chassis to a 24-bit fraction of the world, the others through 8-bit
  // joint angles and a 16-bit rider offset.
  EXPECT_LT(body_distance(live->body[BODY_CHASSIS], copy->body[BODY_CHASSIS]), 1e-3);
  EXPECT_LT(rotation_distance(live->body[BODY_CHASSIS], copy->body[BODY_CHASSIS]), 1e-3);
  EXPECT_LT(body_distance(live->body[BODY_RIDER], copy->body[BODY_RIDER]), 2e-3);
  EXPECT_LT(rotation_distance(live->body[BODY_RIDER], copy->body[BODY_RIDER]), 1e-3);
  // These bodies get wider limits because their angles are coarse: one step of an 8-bit wheel
  // angle is 1/256 of a turn, about 0.025 rad.
  for (int b : {BODY_STEERING_HEAD, BODY_FORK_LOWER, BODY_SWINGARM, BODY_FRONT_WHEEL, BODY_REAR_WHEEL}) {
    EXPECT_LT(body_distance(live->body[b], copy->body[b]), 0.03) << b;
    EXPECT_LT(rotation_distance(live->body[b], copy->body[b]), 0.05) << b;
  }
  EXPECT_EQ(copy->gear, live->gear);
  // 0.1047 is pi / 30, which turns rpm into rad/s. The field spreads 32768 rpm over 65535 steps,
  // so one step is about 0.5 rpm or 0.052 rad/s, and that is the error allowed here.
  EXPECT_NEAR(copy->crank_speed, live->crank_speed, 32768.0 * 0.10471975511965977 / 65535.0 + 1e-3);
  // Packing the copy again gives the same frame, give or take the last step
  // of a field.
  uint8_t again[FRAME_BYTES];
  frame_pack(copy, again);
  // Offsets and widths of the 21 fields, paired by index; they cover the 39 bytes without a gap.
  // Position takes bytes 0 to 8, the quaternions start at 9 and 26, the rider offset at 20, the
  // wheels are at 34 and 35, the state byte at 36 and engine speed at 37.
  const int at[] = {0, 3, 6, 9, 11, 13, 15, 17, 18, 19, 20, 22, 24, 26, 28, 30, 32, 34, 35, 36, 37};
  const int bytes[] = {3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2};
  for (int i = 0; i < 21; i++) {
    // Subtracted as signed 64-bit values: 4 - 5 must give -1, where uint32_t would wrap to
    // 4294967295.
    int64_t d = (int64_t)field(frame, at[i], bytes[i]) - (int64_t)field(again, at[i], bytes[i]);
    EXPECT_LE(std::llabs(d), 1) << "field at byte " << at[i];
  }
}

// One row of the edge table: set brings a fresh bike to the edge, then the field of the given
// width at byte at must equal expected. The lambdas capture nothing, so they convert to plain
// function pointers.
struct EdgeCase {
  const char* what;
  void (*set)(BikeRecord* bike);
  int at, bytes;
  uint32_t expected;
};

TEST_F(FrameTest, EdgeValuesPackAtTheEndsOfTheirRanges) {
  // The state byte holds the gear in its low three bits, dabbing in bit 3 and throttle in the high
  // four. Half throttle is 7.5 of 15 and packs as 7, so gear 3 gives 0x73; gear 9 is held to 6, so
  // with full throttle and a dab it gives 0xFE. Low bits of 7 mean a thrown rider, and the high
  // four then carry the crash counter: 15 for 512, 0 for 1.
  static const EdgeCase cases[] = {
      {"chassis beyond +x", [](BikeRecord* b) { dBodySetPosition(b->body[BODY_CHASSIS], 5000, 12, 100); }, 0, 3,
       16777215},
      {"chassis beyond -z", [](BikeRecord* b) { dBodySetPosition(b->body[BODY_CHASSIS], 100, 12, -50); }, 6, 3, 0},
      {"chassis below the lowest ground",
       [](BikeRecord* b) { dBodySetPosition(b->body[BODY_CHASSIS], 100, -40, 100); }, 3, 3, 0},
      {"chassis x not a number",
       [](BikeRecord* b) {
         // Converting a NaN to an integer is undefined in C++, so the packer has to settle on a
         // definite value, here 0.
         dBodySetPosition(b->body[BODY_CHASSIS], std::numeric_limits<double>::quiet_NaN(), 12, 100);
       },
       0, 3, 0},
      {"rider 20 ft above the chassis",
       [](BikeRecord* b) {
         const dReal* c = dBodyGetPosition(b->body[BODY_CHASSIS]);
         dBodySetPosition(b->body[BODY_RIDER], c[0], c[1] + 20, c[2]);
       },
       22, 2, 65535},
      {"rider 20 ft behind the chassis",
       [](BikeRecord* b) {
         const dReal* c = dBodyGetPosition(b->body[BODY_CHASSIS]);
         dBodySetPosition(b->body[BODY_RIDER], c[0], c[1], c[2] - 20);
       },
       24, 2, 0},
      {"engine beyond 32768 rpm", [](BikeRecord* b) { b->crank_speed = 5000.0f; }, 37, 2, 65535},
      {"engine turning backwards", [](BikeRecord* b) { b->crank_speed = -10.0f; }, 37, 2, 0},
      {"engine speed not a number",
       [](BikeRecord* b) { b->crank_speed = std::numeric_limits<float>::quiet_NaN(); }, 37, 2, 0},
      {"gear 3 at half throttle",
       [](BikeRecord* b) {
         b->gear = 3;
         b->throttle = 0.5f;
         b->dab_amount = 0.0f;
       },
       36, 1, 0x73},
      {"full throttle, dabbing, gear 9",
       [](BikeRecord* b) {
         b->gear = 9;
         b->throttle = 1.0f;
         b->dab_amount = 0.5f;
       },
       36, 1, 0xFE},
      {"throttle not a number",
       [](BikeRecord* b) {
         b->gear = 1;
         b->throttle = std::numeric_limits<float>::quiet_NaN();
         b->dab_amount = 0.0f;
       },
       36, 1, 0x01},
      {"thrown rider, counter 512", [](BikeRecord* b) { b->crash_counter = 512; }, 36, 1, 0xF7},
      {"thrown rider, counter 1", [](BikeRecord* b) { b->crash_counter = 1; }, 36, 1, 0x07},
  };
  for (const EdgeCase& c : cases) {
    BikeRecord* bike = add_bike("cr125", 0, 100, 100);
    c.set(bike);
    uint8_t frame[FRAME_BYTES];
    frame_pack(bike, frame);
    EXPECT_EQ(field(frame, c.at, c.bytes), c.expected) << c.what;
    bike_free(bike);
    // The next case puts a new bike in slot 0, so the table must not keep a pointer to the freed
    // record.
    rider_slots.bike[0] = nullptr;
  }
}

TEST_F(FrameTest, AppliedStateGivesGearThrottleAndEngineSpeed) {
  BikeRecord* bike = add_bike("cr125", 0, 100, 100, 0.0f, RIDER_REMOTE);
  uint8_t frame[FRAME_BYTES];
  frame_pack(bike, frame);
  frame[36] = 0x73;
  frame[37] = 0xFF, frame[38] = 0xFF;
  frame_apply(bike, frame, 5, 0);
  EXPECT_EQ(bike->gear, 3);
  // The high four bits are 7, and 7 / 15 is 0.4667: a throttle of 0.5 does not survive the trip
  // exactly.
  EXPECT_FLOAT_EQ(bike->throttle, 0.4666667f);
  EXPECT_NEAR(bike->crank_speed, 32768.0 * 0.10471975511965977, 1e-2);
  // Low bits 6 on a bike whose sixth gear is missing: the fifth gear.
  bike->model.gear_ratio[5] = 0.0f;
  frame[36] = 0x06;
  frame_apply(bike, frame, 5, 0);
  EXPECT_EQ(bike->gear, 4);
  // An unknown version changes nothing.
  bike->gear = 2;
  // This byte would select gear 1 if the frame were read, so a gear still at 2 shows that it was
  // ignored.
  frame[36] = 0x01;
  frame_apply(bike, frame, 6, 0);
  EXPECT_EQ(bike->gear, 2);
}

TEST_F(FrameTest, ThrownFrameDetachesTheRiderAndTheNextSeatsHimAgain) {
  BikeRecord* bike = add_bike("cr125", 0, 100, 100, 0.0f, RIDER_REMOTE);
  uint8_t frame[FRAME_BYTES];
  frame_pack(bike, frame);
  uint8_t seated[FRAME_BYTES];
  // Kept from before the state byte is changed, to seat the rider again later with the same pose.
  std::memcpy(seated, frame, sizeof seated);
  frame[36] = 0xF7;
  frame_apply(bike, frame, 5, 0);
  // The counter starts at 128 although the high bits are 15, and those bits are not taken as
  // throttle, which goes to 0.
  EXPECT_EQ(bike->crash_counter, 128);
  EXPECT_EQ(dJointGetBody(bike->joint[JOINT_RIDER_MOUNT], 0), nullptr);
  EXPECT_EQ(bike->throttle, 0.0f);
  // Still thrown: the counter is not started again.
  bike->crash_counter = 40;
  // 40 differs from the starting value of 128, so a restart would show.
  frame_apply(bike, frame, 5, 0);
  EXPECT_EQ(bike->crash_counter, 40);
  seated[36] = 0x21;
  frame_apply(bike, seated, 5, 0);
  EXPECT_EQ(bike->crash_counter, 0);
  // The order of the two bodies matters as well as the attachment: the rider is the joint's first
  // body and the chassis its second.
  EXPECT_EQ(dJointGetBody(bike->joint[JOINT_RIDER_MOUNT], 0), bike->body[BODY_RIDER]);
  EXPECT_EQ(dJointGetBody(bike->joint[JOINT_RIDER_MOUNT], 1), bike->body[BODY_CHASSIS]);
  EXPECT_EQ(bike->gear, 1);
}

TEST_F(FrameTest, VelocitiesComeFromTheChangeOverTheGivenTicks) {
  BikeRecord* bike = add_bike("cr125", 0, 100, 100, 0.0f, RIDER_REMOTE);
  uint8_t a[FRAME_BYTES], b[FRAME_BYTES];
  frame_pack(bike, a);
  bike_translate_bodies(bike, 1.0f, 0.0f, 0.0f);
  frame_pack(bike, b);
  // A marker velocity along z. The frames differ only along x, so a 7 that remains means
  // velocities were not touched.
  for (int i = 0; i < BIKE_BODIES; i++) dBodySetLinearVel(bike->body[i], 0, 0, 7);

  // At tick 0, or with no tick count, velocities stay; last_positions follow.
  track.layout.tick_counter = 0;
  frame_apply(bike, a, 5, 1);
  EXPECT_EQ(dBodyGetLinearVel(bike->body[BODY_CHASSIS])[2], 7.0);
  track.layout.tick_counter = 50;
  frame_apply(bike, b, 5, 0);
  EXPECT_EQ(dBodyGetLinearVel(bike->body[BODY_CHASSIS])[2], 7.0);
  // If last_positions stayed behind here, the next velocity would be worked out from an old pose.
  EXPECT_NEAR(bike->last_positions[BODY_CHASSIS][0], dBodyGetPosition(bike->body[BODY_CHASSIS])[0], 1e-4);

  // Goes back to pose a without touching velocities, so that the next call sees exactly the 1 ft
  // from a to b.
  frame_apply(bike, a, 5, 0);
  frame_apply(bike, b, 5, 2);  // 1 ft in two ticks: 64 ft/s
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal* v = dBodyGetLinearVel(bike->body[i]);
    EXPECT_NEAR(v[0], 64.0, 0.5) << i;
    // Also shows that the marker of 7 has been replaced on each body.
    EXPECT_NEAR(v[2], 0.0, 0.5) << i;
  }
}

TEST(FrameRotation, VectorOfASmallTurnIsItsAxisTimesItsAngle) {
  struct Case {
    double ax, ay, az, angle;
  } cases[] = {{0, 1, 0, 0.1}, {1, 0, 0, -0.3}, {0, 0, 1, 1.2}, {1, 1, 0, 0.05}};
  for (const Case& c : cases) {
    dMatrix3 a, r, b;
    // The starting rotation is not the identity; with the identity, turning in world axes and in
    // body axes would give the same result.
    dRFromAxisAndAngle(a, 0.3, 0.2, 0.9, 0.7);
    dRFromAxisAndAngle(r, c.ax, c.ay, c.az, c.angle);
    dMultiply0_333(b, r, a);  // turned in world axes
    float v[3];
    frame_rotation_vector(a, b, v);
    // dRFromAxisAndAngle normalises its axis, so the expected vector must too: axis (1, 1, 0) with
    // 0.05 rad gives about 0.035 in x and in y.
    double len = std::sqrt(c.ax * c.ax + c.ay * c.ay + c.az * c.az);
    EXPECT_NEAR(v[0], c.ax / len * c.angle, 1e-4);
    EXPECT_NEAR(v[1], c.ay / len * c.angle, 1e-4);
    EXPECT_NEAR(v[2], c.az / len * c.angle, 1e-4);
  }
  dMatrix3 a;
  dRSetIdentity(a);
  // Filled with ones so that a result left unwritten fails. With no turn there is no axis to
  // normalise, and a NaN would fail the comparison too.
  float v[3] = {1, 1, 1};
  frame_rotation_vector(a, a, v);
  EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0.0f);
}

// ---------------------------------------------------------------------------
// Snapshots

namespace {

// Fills a frame with one byte value so that a test can tell which stored frame came back, or which
// blend of two.
void marked_frame(uint8_t f[FRAME_BYTES], uint8_t mark) {
  std::memset(f, mark, FRAME_BYTES);
  // A valid quaternion in both places: (1, 0, 0, 0).
  for (int at : {9, 26}) {
    f[at] = 0xFF, f[at + 1] = 0xFF;
    // The components are little-endian 16-bit values over -1 to 1: 0xFFFF is 1, and 0x7FFF is the
    // nearest step below 0.
    for (int i = 2; i < 8; i++) f[at + i] = (i % 2) ? 0x7F : 0xFF;
  }
}

class SnapTest : public RideTest {
 protected:
  void SetUp() override {
    RideTest::SetUp();
    // The snapshot ring outlives a single test, so it is emptied both before and after, and no
    // test sees another's frames.
    snap_clear_all();
  }
  void TearDown() override {
    snap_clear_all();
    RideTest::TearDown();
  }
};

}  // namespace

TEST_F(SnapTest, PicksAndBlendsTheFramesAroundTheTick) {
  uint8_t f100[FRAME_BYTES], f104[FRAME_BYTES], f108[FRAME_BYTES], out[FRAME_BYTES], want[FRAME_BYTES];
  marked_frame(f100, 10);
  marked_frame(f104, 20);
  marked_frame(f108, 40);
  snap_store(3, f100, 100);
  snap_store(3, f104, 104);
  snap_store(3, f108, 108);

  snap_frame_at_tick(3, out, 106);
  // Tick 106 lies halfway between 104 and 108, so the blend factor is (106 - 104) / (108 - 104) =
  // 0.5 and the marks 20 and 40 meet at 30.
  snap_lerp_frames(want, f104, f108, 0.5f);
  EXPECT_EQ(std::memcmp(out, want, FRAME_BYTES), 0);
  EXPECT_EQ(out[0], 30);
  snap_frame_at_tick(3, out, 108);
  EXPECT_EQ(std::memcmp(out, f108, FRAME_BYTES), 0);
  // Past the newest frame the ring holds that frame and does not extrapolate.
  snap_frame_at_tick(3, out, 110);
  EXPECT_EQ(std::memcmp(out, f108, FRAME_BYTES), 0);
  snap_frame_at_tick(3, out, 104);
  EXPECT_EQ(std::memcmp(out, f104, FRAME_BYTES), 0);
  // Before the oldest stored frame, with empty entries behind it: the oldest.
  snap_frame_at_tick(3, out, 90);
  EXPECT_EQ(std::memcmp(out, f100, FRAME_BYTES), 0);
}

TEST_F(SnapTest, AFullRingNewerThanTheTickGivesTheLiveBike) {
  uint8_t f[FRAME_BYTES], out[FRAME_BYTES], live[FRAME_BYTES];
  marked_frame(f, 10);
  // Fills the whole ring from tick 100 on, so no empty entry is left and every frame is newer than
  // tick 90. Slot 6 gets the same frames but no bike, which separates the two fallbacks.
  for (int i = 0; i < SNAP_RING; i++) {
    snap_store(5, f, 100 + i);
    snap_store(6, f, 100 + i);
  }
  BikeRecord* bike = add_bike("cr125", 5, 300, 300, 0.0f, RIDER_REMOTE);
  frame_pack(bike, live);
  snap_frame_at_tick(5, out, 90);
  EXPECT_EQ(std::memcmp(out, live, FRAME_BYTES), 0);
  uint8_t zeros[FRAME_BYTES] = {};
  snap_frame_at_tick(6, out, 90);
  EXPECT_EQ(std::memcmp(out, zeros, FRAME_BYTES), 0);
  // An empty ring: the live bike, or zeros.
  snap_frame_at_tick(7, out, 90);
  EXPECT_EQ(std::memcmp(out, zeros, FRAME_BYTES), 0);
  snap_clear_all();
  snap_frame_at_tick(5, out, 90);
  EXPECT_EQ(std::memcmp(out, live, FRAME_BYTES), 0);
}

TEST(SnapLerp, FieldsBlendAsTheirKindsSay) {
  uint8_t a[FRAME_BYTES], b[FRAME_BYTES], out[FRAME_BYTES];
  marked_frame(a, 0);
  marked_frame(b, 0);
  // Wheels turn forward through the wrap.
  a[34] = 250, b[34] = 5;
  // Moving back by less than an eighth of a turn stays backwards.
  a[35] = 100, b[35] = 90;
  a[36] = 0x72, b[36] = 0x25;
  a[37] = 0x00, a[38] = 0x00, b[37] = 0xFF, b[38] = 0xFF;
  snap_lerp_frames(out, a, b, 0.5f);
  // Forward from 250 to 5 is 11 steps, so halfway is about 255 or 0; a plain average would give
  // 127.
  EXPECT_TRUE(out[34] >= 253 || out[34] <= 2) << (int)out[34];
  // Ten steps back is under the limit of 32, an eighth of 256. Turning forward instead would take
  // 246 steps and land on 223.
  EXPECT_EQ(out[35], 95);
  // The low bits blend from 2 and 5 to 3.5, cut to 3, while the high bits keep the 7 of a instead
  // of moving towards the 2 of b.
  EXPECT_EQ(out[36], 0x73);
  EXPECT_EQ(field(out, 37, 2), 32767u);
  // t = 0 copies a unchanged, even its reserved bits.
  a[18] = 0x81;
  snap_lerp_frames(out, a, b, 0.0f);
  EXPECT_EQ(std::memcmp(out, a, FRAME_BYTES), 0);
}

TEST(SnapLerp, OppositeQuaternionsBlendToTheSameRotation) {
  // q = (0.6, 0.8, 0, 0) and -q: one rotation, never a blend through zero.
  auto q16 = [](double c) { return (uint32_t)std::floor((c + 1.0) / 2.0 * 65535.0); };
  uint8_t a[FRAME_BYTES] = {}, b[FRAME_BYTES] = {}, out[FRAME_BYTES];
  const double q[4] = {0.6, 0.8, 0.0, 0.0};
  for (int i = 0; i < 4; i++) {
    // For 0.6 this gives 52428 and for -0.6 it gives 13107. Their plain average is about 32767,
    // which decodes to nearly zero, so blending without flipping a sign would lose the rotation at
    // t = 0.5.
    uint32_t p = q16(q[i]), n = q16(-q[i]);
    a[9 + 2 * i] = (uint8_t)p, a[10 + 2 * i] = (uint8_t)(p >> 8);
    b[9 + 2 * i] = (uint8_t)n, b[10 + 2 * i] = (uint8_t)(n >> 8);
  }
  for (float t : {0.25f, 0.5f, 0.75f, 1.0f}) {
    snap_lerp_frames(out, a, b, t);
    double d = 0.0;
    for (int i = 0; i < 4; i++) d += (2.0 * field(out, 9 + 2 * i, 2) / 65535.0 - 1.0) * q[i];
    // The dot product of two unit quaternions is 1 or -1 when they are the same rotation, so
    // either sign is accepted.
    EXPECT_NEAR(std::fabs(d), 1.0, 1e-3) << "t " << t;
  }
}
