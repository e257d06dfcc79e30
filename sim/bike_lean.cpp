// The lean of a body from the vertical across its heading.
#include <cmath>

#include "sim/bike.h"

float bike_lean_angle(dBodyID body) {
  const dReal* p = dBodyGetPosition(body);
  dVector3 u, f;
  dBodyGetRelPointPos(body, 0, 1, 0, u);
  dBodyGetRelPointPos(body, 0, 0, -1, f);
  double dx = f[0] - p[0], dz = f[2] - p[2];
  // Pointing straight up or down the heading has no horizontal part; the lean
  // is then how far the x axis has tipped.
  if (dx * dx + dz * dz < 1e-12) {
    const dReal* r = dBodyGetRotation(body);
    return (float)std::asin(std::fmax(-1.0, std::fmin(1.0, (double)r[4])));
  }
  double l = 1.0 / std::sqrt(dx * dx + dz * dz);
  double a = dx * l, b = -dz * l;
  double o = (u[0] - p[0]) * b + (u[2] - p[2]) * a;
  o = o < -1.0 ? -1.0 : (o > 1.0 ? 1.0 : o);
  return (float)(std::acos(o) - 1.5707963267948966);
}
