// Packing a live bike into a rider frame and putting a frame back onto a
// bike: every body placed from the chassis pose and the joint readings.
#include <cmath>
#include <cstring>

#include "sim/frame.h"
#include "sim/ride_local.h"
#include "track/track.h"

namespace {

// Packs the state of a bike into a few bytes and rebuilds a bike from them. Each quantity is
// scaled into a fixed range and stored as a whole-number fraction, so frame_pack and frame_apply
// must agree on ranges and offsets. Applying works outwards from the chassis: steering head and
// swingarm, then fork and rider, then the wheels from the parts that carry them, each step reading
// poses set before it. The crash state follows, and velocities come last, from the stored last
// positions and the rotations saved on entry.
constexpr double PI_F = 3.1415927;

// floor(fraction x largest) with the fraction clamped to 0..1; not a number
// counts as 0.
uint32_t fraction_field(double f, uint32_t largest) {
  // The negated comparison catches a value that is not a number before it reaches the cast, where
  // converting it would be undefined.
  if (!(f > 0.0)) return 0;
  if (f >= 1.0) return largest;
  // Rounding down loses less than one step: 0.5 in one byte becomes 127 and is read back as about
  // 0.498.
  return (uint32_t)std::floor(f * (double)largest);
}

double clampd(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;  // also a value that is not a number
  return v > hi ? hi : v;
}

void put(uint8_t* p, uint32_t v, int bytes) {
  // The lowest byte goes first whatever the machine's own order, so 0x0A0B0C is stored as 0C 0B
  // 0A.
  for (int i = 0; i < bytes; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= (uint32_t)p[i] << (8 * i);
  return v;
}
double frac(const uint8_t* p, int bytes) {
  // The divisor must equal the largest value used in packing, so that a full field reads back as
  // exactly 1. Sizes other than 2 and 3 are read as a single byte's range.
  return (double)get(p, bytes) / (double)((bytes == 3) ? 16777215u : bytes == 2 ? 65535u : 255u);
}

void put_quaternion(uint8_t* p, const dReal* q) {
  // Each part maps from -1..1 onto 0..65535. Zero becomes 32767 and reads back as about -0.000015.
  for (int i = 0; i < 4; i++) put(p + 2 * i, fraction_field((clampd(q[i], -1.0, 1.0) + 1.0) / 2.0, 65535), 2);
}
void get_quaternion(const uint8_t* p, dQuaternion q) {
  double len = 0.0;
  for (int i = 0; i < 4; i++) {
    q[i] = 2.0 * frac(p + 2 * i, 2) - 1.0;
    len += q[i] * q[i];
  }
  if (len <= 0.0) {
    q[0] = 1.0, q[1] = q[2] = q[3] = 0.0;
    return;
  }
  // Rounding of the four parts pulls the length slightly off 1, and ODE needs a unit quaternion
  // for a true rotation.
  len = std::sqrt(len);
  for (int i = 0; i < 4; i++) q[i] /= len;
}

void get_world(double* w, double* l) {
  // Without a terrain both values are zero, so positions pack as zero and unpack to the origin.
  const Terrain* t = track.terrain;
  *w = t ? t->world_size : 0.0;
  *l = t ? t->min_height : 0.0;
}

// The factor is 1 / (2 pi), so one step is about 0.025 radians. An angle of 0 packs as 127.
uint32_t wheel_byte(double a) { return fraction_field((clampd(a, -PI_F, PI_F) + PI_F) * 0.15915494, 255); }

// Position p (world) of a point given in body's frame as local.
void body_point(const dReal* pos, const dReal* rot, const double local[3], dReal out[3]) {
  for (int r = 0; r < 3; r++)
    out[r] = pos[r] + rot[4 * r] * local[0] + rot[4 * r + 1] * local[1] + rot[4 * r + 2] * local[2];
}

void set_pose(dBodyID body, const dReal pos[3], const dMatrix3 rot) {
  dBodySetPosition(body, pos[0], pos[1], pos[2]);
  dBodySetRotation(body, rot);
}

// rot = base x R(axis, angle).
void turned(dMatrix3 rot, const dReal* base, double ax, double ay, double az, double angle) {
  dMatrix3 r;
  dRFromAxisAndAngle(r, ax, ay, az, angle);
  // With the base on the left the turn is made about an axis in the base's own frame, not the
  // world's. ODE normalises the axis, so callers may pass one of any length above zero.
  dMultiply0_333(rot, base, r);
}

void rest_offset(double out[3], const float a[3], const float b[3]) {
  for (int i = 0; i < 3; i++) out[i] = (double)a[i] - (double)b[i];
}

// Seats a thrown rider again: the pose is taken for the mount's reference,
// then the rider goes back where the frame put him.
void seat_rider(BikeRecord* bike) {
  dBodyID rider = bike->body[BODY_RIDER];
  dVector3 keep_pos;
  dMatrix3 keep_rot;
  // ODE returns pointers into the body itself, so the pose has to be copied out before seating can
  // move him.
  std::memcpy(keep_pos, dBodyGetPosition(rider), sizeof(dReal) * 3);
  std::memcpy(keep_rot, dBodyGetRotation(rider), sizeof keep_rot);
  bike_seat_rider(bike);
  dBodySetPosition(rider, keep_pos[0], keep_pos[1], keep_pos[2]);
  dBodySetRotation(rider, keep_rot);
}

void cross(double o[3], const double a[3], const double b[3]) {
  o[0] = a[1] * b[2] - a[2] * b[1];
  o[1] = a[2] * b[0] - a[0] * b[2];
  o[2] = a[0] * b[1] - a[1] * b[0];
}
double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// The rotation vector turning orientation a into b (ODE matrices, axes as
// columns), from the change of the columns.
void frame_rotation_vector(const dReal* a, const dReal* b, float out[3]) {
  double d[3][3], col_a[3][3];
  for (int k = 0; k < 3; k++)
    for (int r = 0; r < 3; r++) {
      col_a[k][r] = a[4 * r + k];
      d[k][r] = b[4 * r + k] - a[4 * r + k];
    }
  double c[3][3];
  // In a rotation each column moves at right angles to the axis, so the cross product of two such
  // changes lies along it. Three pairs are tried because one column may not move at all.
  cross(c[0], d[0], d[1]);
  cross(c[1], d[1], d[2]);
  cross(c[2], d[2], d[0]);
  double len[3] = {dot(c[0], c[0]), dot(c[1], c[1]), dot(c[2], c[2])};
  v3_set(out, 0.0f, 0.0f, 0.0f);
  if (len[0] == 0.0 && len[1] == 0.0 && len[2] == 0.0) return;
  int k = 0;
  // The longest product has the least relative rounding error, and its column k is certain to have
  // moved.
  if (len[1] > len[k]) k = 1;
  if (len[2] > len[k]) k = 2;
  double axis[3] = {c[k][0], c[k][1], c[k][2]};
  double al = std::sqrt(len[k]);
  for (int i = 0; i < 3; i++) axis[i] /= al;
  // Taking away the part along the axis leaves the column's arm in the plane of rotation, before
  // as v and after as w. For a quarter turn about y from the identity, k is 2, v is (0, 0, 1), w
  // is (1, 0, 0) and the result is (0, 1.5708, 0).
  double along = dot(col_a[k], axis);
  double v[3], w[3];
  for (int i = 0; i < 3; i++) {
    v[i] = col_a[k][i] - along * axis[i];
    w[i] = v[i] + d[k][i];
  }
  double av[3];
  cross(av, axis, v);
  // The cross product may point either way along the axis. A positive turn moves v towards av, so
  // a change against av means the axis must be flipped.
  if (dot(av, d[k]) < 0.0)
    for (int i = 0; i < 3; i++) axis[i] = -axis[i];
  double lv = std::sqrt(dot(v, v)), lw = std::sqrt(dot(w, w));
  if (!(lv > 0.0) || !(lw > 0.0)) return;
  // Rounding can push the cosine just past 1, where acos gives no number, hence the clamp. The
  // angle lies in 0..pi, so the shorter way round is returned.
  double angle = std::acos(clampd(dot(v, w) / (lv * lw), -1.0, 1.0));
  v3_set(out, (float)(axis[0] * angle), (float)(axis[1] * angle), (float)(axis[2] * angle));
}

int32_t frame_size(int32_t version) {
  if (version == 4) return FRAME_BYTES_V4;
  if (version == 5) return FRAME_BYTES;
  return 0;
}

void frame_pack(const BikeRecord* bike, uint8_t frame[FRAME_BYTES]) {
  const BikeModel* m = &bike->model;
  double w, l;
  get_world(&w, &l);
  const dReal* c = dBodyGetPosition(bike->body[BODY_CHASSIS]);
  double fx = w > 0.0 ? clampd(c[0], 0.0, w) / w : 0.0;
  // Height is measured from the lowest ground and spans the same length as the sides, so one scale
  // serves all three axes.
  double fy = w > 0.0 ? (clampd(c[1], l, l + w) - l) / w : 0.0;
  double fz = w > 0.0 ? clampd(c[2], 0.0, w) / w : 0.0;
  put(frame + 0, fraction_field(fx, 16777215), 3);
  put(frame + 3, fraction_field(fy, 16777215), 3);
  put(frame + 6, fraction_field(fz, 16777215), 3);
  put_quaternion(frame + 9, dBodyGetQuaternion(bike->body[BODY_CHASSIS]));

  double steer = dJointGetHingeAngle(bike->joint[JOINT_STEERING]);
  // Steering covers a quarter of pi to either side; the factor is 1 divided by that whole span of
  // pi / 2.
  frame[17] = (uint8_t)fraction_field((clampd(steer, -0.7853982, 0.7853982) + 0.7853982) * 0.63661975, 255);
  double st = m->swingarm_travel;
  double arm = dJointGetHingeAngle(bike->joint[JOINT_SWINGARM_PIVOT]);
  // The swingarm's angle runs from -travel to 0, stored as 0 to 255. A model without travel packs
  // 0 instead of dividing by zero.
  frame[18] = (uint8_t)(st > 0.0 ? fraction_field((clampd(arm, -st, 0.0) + st) / st, 255) : 0);
  double ft = m->fork_travel;
  double fork = dJointGetSliderPosition(bike->joint[JOINT_FORK]);
  // With a travel of 0.2, a slider at -0.05 is at three quarters of its range and packs as 191.
  frame[19] = (uint8_t)(ft > 0.0 ? fraction_field((clampd(fork, -ft, 0.0) + ft) / ft, 255) : 0);

  const dReal* r = dBodyGetPosition(bike->body[BODY_RIDER]);
  // The rider is stored relative to the chassis along world axes. The span of 32 is small enough
  // for two bytes to give steps of about 0.0005.
  for (int i = 0; i < 3; i++)
    put(frame + 20 + 2 * i, fraction_field((clampd(r[i] - c[i], -16.0, 16.0) + 16.0) / 32.0, 65535), 2);
  put_quaternion(frame + 26, dBodyGetQuaternion(bike->body[BODY_RIDER]));

  frame[34] = (uint8_t)wheel_byte(dJointGetHingeAngle(bike->joint[JOINT_FRONT_AXLE]));
  frame[35] = (uint8_t)wheel_byte(dJointGetHingeAngle(bike->joint[JOINT_REAR_AXLE]));

  uint32_t state;
  if (bike->crash_counter < 1) {
    // Gear takes the low three bits, and 7 there marks a crash, so a riding gear must stop at 6.
    // Gear 3 with a foot down and throttle 0.5 packs as 3 + 8 + 7 * 16 = 123.
    int32_t gear = bike->gear < 0 ? 0 : (bike->gear > 6 ? 6 : bike->gear);
    double th = std::isfinite(bike->throttle) ? std::trunc((double)bike->throttle * 15.0) : 0.0;
    uint32_t throttle = (uint32_t)clampd(th, 0.0, 15.0);
    state = (uint32_t)gear | (bike->dab_amount > 0.0f ? 8u : 0u) | throttle << 4;
  } else {
    // Counters 1 to 128 spread over 0 to 15 and higher ones pack as 15, so a fresh crash at 512 is
    // read back as 128.
    int32_t counter = (15 * bike->crash_counter - 15) / 127;
    state = 7u | (uint32_t)(counter < 15 ? counter : 15) << 4;
  }
  frame[36] = (uint8_t)state;
  double rpm = (double)bike->crank_speed * RAD_TO_RPM;
  put(frame + 37, fraction_field(clampd(rpm, 0.0, 32768.0) / 32768.0, 65535), 2);
}

void frame_apply(BikeRecord* bike, const uint8_t* frame, int32_t version, int32_t ticks) {
  if (version != 4 && version != 5) return;
  const BikeModel* m = &bike->model;
  dBodyID* b = bike->body;
  int32_t now = ride_tick();
  dMatrix3 before[BIKE_BODIES];
  // The rotations must be saved before anything is placed, since the angular velocities at the end
  // are measured from them. The tick condition matches the one there.
  if (now > 0)
    for (int i = 0; i < BIKE_BODIES; i++) std::memcpy(before[i], dBodyGetRotation(b[i]), sizeof(dMatrix3));

  double w, l;
  get_world(&w, &l);
  dReal cp[3] = {w * frac(frame + 0, 3), l + w * frac(frame + 3, 3), w * frac(frame + 6, 3)};
  dQuaternion cq;
  get_quaternion(frame + 9, cq);
  dBodySetPosition(b[BODY_CHASSIS], cp[0], cp[1], cp[2]);
  dBodySetQuaternion(b[BODY_CHASSIS], cq);
  // This points at the matrix ODE derived from the quaternion just set, and the parts below are
  // placed by it.
  const dReal* crot = dBodyGetRotation(b[BODY_CHASSIS]);

  // Steering head about the steering axis.
  double off[3], pos_local[3];
  dReal p[3];
  dMatrix3 rot;
  rest_offset(off, m->steering_head_position, m->chassis_position);
  body_point(cp, crot, off, p);
  double axis[3];
  // The steering axis runs through the rest positions of fork lower and steering head, so the
  // model's rake comes out of its geometry.
  rest_offset(axis, m->steering_head_position, m->fork_lower_position);
  turned(rot, crot, axis[0], axis[1], axis[2], frac(frame + 17, 1) * 1.5707964 - 0.7853982);
  set_pose(b[BODY_STEERING_HEAD], p, rot);

  // Swingarm about its pivot.
  double st = m->swingarm_travel;
  double arm = -st + st * frac(frame + 18, 1);
  double ca = std::cos(arm), sa = std::sin(arm);
  rest_offset(off, m->swingarm_position, m->swingarm_pivot);
  // The arm's offset from the pivot is turned about x first, and only then moved into the chassis
  // frame; turning it about the chassis centre would shift the pivot.
  double turned_off[3] = {off[0], ca * off[1] - sa * off[2], sa * off[1] + ca * off[2]};
  for (int i = 0; i < 3; i++) pos_local[i] = turned_off[i] + m->swingarm_pivot[i] - m->chassis_position[i];
  body_point(cp, crot, pos_local, p);
  turned(rot, crot, 1, 0, 0, arm);
  set_pose(b[BODY_SWINGARM], p, rot);

  // Fork lower along the fork, in the steering head's frame.
  double ft = m->fork_travel;
  double s = -ft + ft * frac(frame + 19, 1);
  rest_offset(off, m->fork_lower_position, m->steering_head_position);
  double ol = std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]);
  // s runs from -travel to 0 along the line from head to fork lower, so a negative value draws the
  // fork up towards the head. The length test avoids dividing by zero when both rest at one place.
  for (int i = 0; i < 3; i++) pos_local[i] = off[i] + (ol > 0.0 ? s * off[i] / ol : 0.0);
  const dReal* hpos = dBodyGetPosition(b[BODY_STEERING_HEAD]);
  const dReal* hrot = dBodyGetRotation(b[BODY_STEERING_HEAD]);
  body_point(hpos, hrot, pos_local, p);
  // The fork lower slides but does not turn against the head, so it takes the head's rotation,
  // which must already be set.
  set_pose(b[BODY_FORK_LOWER], p, hrot);

  // Rider.
  int base = version == 5 ? 34 : 21;
  // Version 5 carries a free pose for the rider, so the fields after it start at byte 34. Version
  // 4 has one slide byte and they start at 21.
  if (version == 5) {
    for (int i = 0; i < 3; i++) p[i] = cp[i] + 32.0 * frac(frame + 20 + 2 * i, 2) - 16.0;
    dQuaternion rq;
    get_quaternion(frame + 26, rq);
    dBodySetPosition(b[BODY_RIDER], p[0], p[1], p[2]);
    dBodySetQuaternion(b[BODY_RIDER], rq);
  } else {
    // In a version-4 frame the rider only moves along the slide axis from his rest position and
    // takes the chassis rotation, so a thrown rider's own pose is not carried.
    double slide = m->rider_slide_min + (m->rider_slide_max - m->rider_slide_min) * frac(frame + 20, 1);
    const float* a = m->rider_slide_axis;
    double al = std::sqrt((double)a[0] * a[0] + (double)a[1] * a[1] + (double)a[2] * a[2]);
    rest_offset(off, m->rider_position, m->chassis_position);
    for (int i = 0; i < 3; i++) pos_local[i] = off[i] + (al > 0.0 ? slide * a[i] / al : 0.0);
    body_point(cp, crot, pos_local, p);
    set_pose(b[BODY_RIDER], p, crot);
  }

  // Wheels turning about -x of their carriers.
  struct {
    int body, carrier;
    const float* axle;
    const float* carrier_rest;
    int byte;
  } wheels[2] = {{BODY_FRONT_WHEEL, BODY_FORK_LOWER, m->front_wheel.axle, m->fork_lower_position, base},
                 {BODY_REAR_WHEEL, BODY_SWINGARM, m->rear_wheel.axle, m->swingarm_position, base + 1}};
  for (auto& wh : wheels) {
    // The hub is placed from the carrier's current pose, so fork lower and swingarm have to be
    // finished before this loop.
    rest_offset(off, wh.axle, wh.carrier_rest);
    const dReal* kpos = dBodyGetPosition(b[wh.carrier]);
    const dReal* krot = dBodyGetRotation(b[wh.carrier]);
    body_point(kpos, krot, off, p);
    turned(rot, krot, -1, 0, 0, frac(frame + wh.byte, 1) * 6.2831855 - 3.1415927);
    set_pose(b[wh.body], p, rot);
  }

  uint32_t state = frame[base + 2];
  if ((state & 7u) == 7u) {
    // Only the first crash frame starts the crash. The foot points and their velocities come from
    // the rider's pose set above, so this block must stay below it.
    if (bike->crash_counter == 0) {
      rider_foot_points(bike, track.terrain, bike->thrown_points[0][0], nullptr, bike->thrown_points[1][0], nullptr);
      for (int f = 0; f < 2; f++) ride_point_vel(b[BODY_RIDER], bike->thrown_points[f][0], bike->thrown_points[f][1]);
      dJointAttach(bike->joint[JOINT_RIDER_MOUNT], nullptr, nullptr);
      bike->throttle = 0.0f;
      // The added 1 keeps the counter above zero even for a stored 0, which stops the next crash
      // frame from starting the crash over.
      bike->crash_counter = (int32_t)(state >> 4) * 127 / 15 + 1;
    }
    bike->dab_amount = std::fmin(1.0f, bike->dab_amount + 8.0f * SIM_TICK);
  } else {
    // The old counter tells whether the rider was off, so he is seated before it is cleared.
    if (bike->crash_counter != 0) seat_rider(bike);
    bike->crash_counter = 0;
    int32_t gear = (int32_t)(state & 7u);
    if (gear > 5) gear = 5;
    while (gear > 0 && !(m->gear_ratio[gear] > 0.0f)) gear--;
    // The loop above has stepped down past gears without a positive ratio, so the bike never gets
    // one it cannot drive in; gear 0 needs no ratio.
    bike->gear = gear;
    bike->throttle = clampf((float)(state >> 4) * 0.06666666666666667f, 0.0f, 1.0f);
    if (state & 8u) bike->dab_amount = std::fmin(1.0f, bike->dab_amount + 8.0f * SIM_TICK);
  }
  // The step runs for both states and reads the counter, so it comes after the counter has been
  // settled.
  bike_crash_step(bike);
  // The stored fraction is of 32768 turns a minute, and the last factor, 2 pi / 60, converts it to
  // radians a second.
  bike->crank_speed = (float)(frac(frame + base + 3, 2) * 32768.0 * 0.10471975511965977);

  if (ticks > 0 && now > 0) {
    // The frames are ticks apart, so movement over that span gives an average speed. With ticks at
    // zero the velocities are left alone.
    float span = (float)ticks * SIM_TICK;
    for (int i = 0; i < BIKE_BODIES; i++) {
      const dReal* q = dBodyGetPosition(b[i]);
      const float* last = bike->last_positions[i];
      dBodySetLinearVel(b[i], ((float)q[0] - last[0]) / span, ((float)q[1] - last[1]) / span,
                        ((float)q[2] - last[2]) / span);
      float rv[3];
      frame_rotation_vector(before[i], dBodyGetRotation(b[i]), rv);
      // The rotation vector is axis times angle, so dividing it by the elapsed time gives the
      // angular velocity directly.
      float k = 1.0f / SIM_TICK / (float)ticks;
      dBodySetAngularVel(b[i], rv[0] * k, rv[1] * k, rv[2] * k);
    }
  }
  // The positions are stored even when no velocities were set, so the next frame has something to
  // measure from. This must follow the loop above, which still needs the old ones.
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal* q = dBodyGetPosition(b[i]);
    v3_set(bike->last_positions[i], (float)q[0], (float)q[1], (float)q[2]);
  }
}
