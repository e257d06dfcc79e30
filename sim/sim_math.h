// Small single-precision vector helpers and body poses, for the simulation
// and for the drawing of bikes and riders.
#pragma once

#include <cmath>

#include <ode/ode.h>

// Small single-precision vector helpers on float[3].
inline void v3_set(float o[3], float x, float y, float z) { o[0] = x; o[1] = y; o[2] = z; }
inline void v3_copy(float o[3], const float a[3]) { o[0] = a[0]; o[1] = a[1]; o[2] = a[2]; }
inline void v3_add(float o[3], const float a[3], const float b[3]) {
  o[0] = a[0] + b[0]; o[1] = a[1] + b[1]; o[2] = a[2] + b[2];
}
inline void v3_sub(float o[3], const float a[3], const float b[3]) {
  o[0] = a[0] - b[0]; o[1] = a[1] - b[1]; o[2] = a[2] - b[2];
}
inline void v3_scale(float o[3], const float a[3], float s) { o[0] = a[0] * s; o[1] = a[1] * s; o[2] = a[2] * s; }
// o = a + b * s
inline void v3_mad(float o[3], const float a[3], const float b[3], float s) {
  o[0] = a[0] + b[0] * s; o[1] = a[1] + b[1] * s; o[2] = a[2] + b[2] * s;
}
inline float v3_dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void v3_cross(float o[3], const float a[3], const float b[3]) {
  float x = a[1] * b[2] - a[2] * b[1];
  float y = a[2] * b[0] - a[0] * b[2];
  float z = a[0] * b[1] - a[1] * b[0];
  o[0] = x; o[1] = y; o[2] = z;
}
inline float v3_len2(const float a[3]) { return v3_dot(a, a); }
inline float v3_len(const float a[3]) { return std::sqrt(v3_dot(a, a)); }
inline bool v3_finite(const float a[3]) {
  return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// World position of a body-frame point.
inline void ride_point(dBodyID body, const float local[3], float out[3]) {
  dVector3 q;
  dBodyGetRelPointPos(body, local[0], local[1], local[2], q);
  v3_set(out, (float)q[0], (float)q[1], (float)q[2]);
}

// Body pose as floats: position and row-major rotation.
void sim_body_pose(dBodyID body, float position[3], float rotation[9]);
