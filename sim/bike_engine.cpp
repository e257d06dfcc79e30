// Engine, clutch and gearbox. The engine is no rigid body: a crankshaft state
// in the record, coupled to the rear wheel through a springy drivetrain whose
// clutch slips beyond a window of an eighth of a turn times its engagement.
#include <cmath>

#include "sim/ride_local.h"

float bike_get_rpm(const BikeRecord* bike) { return (float)(bike->crank_speed * RAD_TO_RPM); }

float bike_overall_ratio(const BikeRecord* bike) {
  int32_t g = bike->gear < 0 ? 0 : (bike->gear > 5 ? 5 : bike->gear);
  return bike->model.gear_ratio[g] * bike->model.primary_ratio * bike->final_drive;
}

float bike_engine_torque(const BikeRecord* bike) {
  float x = (float)(bike_get_rpm(bike) * 0.002f);
  if (!(x >= 0.0f)) x = 0.0f;  // also a speed that is not a number
  if (x > 49.0f) x = 49.0f;
  int32_t i = (int32_t)std::floor(x);
  float f = x - (float)i;
  int32_t i0 = i < 0 ? 0 : (i > 49 ? 49 : i);
  int32_t i1 = i + 1 > 49 ? 49 : i + 1;
  const float* ct = bike->model.closed_torque;
  const float* ot = bike->model.open_torque;
  float closed = ct[i0] + (ct[i1] - ct[i0]) * f;
  float open = ot[i0] + (ot[i1] - ot[i0]) * f;
  float T = closed + (open - closed) * bike->throttle;
  if ((bike->assist_flags & 0x02) && !ride_touches(&bike->front_contact) && ride_touches(&bike->rear_contact)) {
    // Wheelie stop: no drive while the front is up and not already dropping.
    dVector3 w;
    const dReal* aw = dBodyGetAngularVel(bike->body[BODY_CHASSIS]);
    dBodyVectorFromWorld(bike->body[BODY_CHASSIS], aw[0], aw[1], aw[2], w);
    if ((float)w[0] > -0.03125f && T > 0.0f) T = 0.0f;
  }
  return T;
}

void bike_auto_shift(BikeRecord* bike) {
  if (!(bike->assist_flags & ASSIST_AUTO_SHIFT)) return;
  if (!(dJointGetHingeAngle(bike->joint[JOINT_SWINGARM_PIVOT]) < -0.01)) return;
  if (ride_tick() % 32 != 0) return;
  const WheelContact* rear = &bike->rear_contact;
  if (ride_touches(rear) && v3_len2(rear->point_velocity) > 4.0f) return;  // spinning on the ground
  float omega = (float)dJointGetHingeAngleRate(bike->joint[JOINT_REAR_AXLE]);
  float rpm = (float)(omega * bike_overall_ratio(bike) * RAD_TO_RPM);
  int32_t g;
  if (rpm < bike->model.shift_down_rpm) g = bike->gear - 1;
  else if (rpm > bike->model.shift_up_rpm) g = bike->gear + 1;
  else return;
  g = g < 0 ? 0 : (g > 5 ? 5 : g);
  while (g > 0 && !(bike->model.gear_ratio[g] > 0.0f)) g--;
  bike->gear = g;
}

void bike_drivetrain(BikeRecord* bike) {
  dJointID axle = bike->joint[JOINT_REAR_AXLE];
  float theta = (float)dJointGetHingeAngle(axle);
  float omega = (float)dJointGetHingeAngleRate(axle);
  float R = bike_overall_ratio(bike);
  float T = bike_engine_torque(bike);
  double wrap = (double)bike->crank_angle - theta;
  if (wrap > M_PI) wrap -= 2.0 * M_PI;
  else if (wrap < -M_PI) wrap += 2.0 * M_PI;
  float delta = (float)wrap;

  float rpm = bike_get_rpm(bike);
  float A = bike->auto_clutch_rpms;
  float c = bike->clutch;
  if (rpm <= A + 2000.0f) c = std::fmin(bike->clutch, clampf((rpm - A) / 2000.0f, 0.0f, 1.0f));
  const float* k = bike->model.clutch_constant;
  float damping = clampf((bike->crank_speed - omega * R) * k[1], -500.0f, 500.0f);
  float tau = k[0] * delta + damping;
  if (tau < 0.0f) c = bike->clutch;  // the wheel drives the engine: no automatic ramp
  tau = clampf(tau, -1000000.0f, 1000000.0f);
  float window = c * QUARTER_PI_F;
  if (delta > window) bike->crank_angle = theta + window;
  else if (delta < -window) bike->crank_angle = theta - window;
  float tc = c * c * tau;
  if (std::isfinite(tc)) {
    dBodyAddRelTorque(bike->body[BODY_REAR_WHEEL], -tc, 0, 0);
    dBodyAddRelTorque(bike->body[BODY_CHASSIS], tc, 0, 0);
  } else {
    tc = 0.0f;
  }
  // A gear the bike does not have or no inertia would divide by zero.
  if (!(R > 0.0f) || !(bike->crank_inertia > 0.0f)) return;
  float alpha = (T - tc / R) / bike->crank_inertia;
  bike->crank_speed += SIM_TICK * alpha;
  bike->crank_angle += SIM_TICK * bike->crank_speed / R;
  const float pi = 3.14159265358979f, two_pi = 6.28318530717959f;
  if (!std::isfinite(bike->crank_angle)) bike->crank_angle = 0.0f;
  while (bike->crank_angle < -pi) bike->crank_angle += two_pi;
  while (bike->crank_angle > pi) bike->crank_angle -= two_pi;
}
