// Roost emission: each wheel touching ground throws particles by the roost
// types of the tile under its contact point, a splash type sideways along
// the ground, a normal type back and up around the tyre when it slips.
// Every draw of the shared generator happens in a fixed order, so a race
// replays the same dirt.
#include <cmath>

#include "core/rng.h"
#include "sim/col.h"
#include "sim/ride_local.h"
#include "sim/roost.h"
#include "sim/sim.h"
#include "track/track.h"

namespace {

constexpr float FRONT_SPREAD = 0.3926991f;  // pi/8
constexpr float REAR_SPREAD = 6.2831855f;   // 2 pi
constexpr float ROLLING_ANGLE = 0.049087387f;  // pi/64

float unit24(uint32_t r) { return (float)(r & 0xFFFFFFu) / 16777215.0f; }
float unit31(uint32_t r) { return (float)(r & 0x7FFFFFFFu) * 4.656612873077393e-10f; }

// randomize x (u - 0.5) per axis, x then y then z.
void noise(float out[3], float randomize) {
  for (int i = 0; i < 3; i++) out[i] = randomize * (unit24(rng_next()) - 0.5f);
}

// Particles of this type for one wheel in this tick, at most n. The draw
// is taken whatever the count.
int32_t type_count(const RoostType* t, int32_t n) {
  float r = unit31(rng_next());
  float count = std::isfinite(t->count) ? t->count : 0.0f;
  if (!(count > 0.0f)) return 0;
  float whole = std::floor(count);
  if (whole >= (float)n) return n;
  int32_t k = (int32_t)whole + (r < count - whole ? 1 : 0);
  return k < n ? k : n;
}

// The fraction of the way from slow to fast wheel spin (squared speeds);
// with equal ends a step at that speed instead of 0 / 0.
float spin_fraction(float spin2, float slow, float fast) {
  float span = fast * fast - slow * slow;
  float over = spin2 - slow * slow;
  if (span == 0.0f) return over >= 0.0f ? 1.0f : 0.0f;
  return clampf(over / span, 0.0f, 1.0f);
}

// p rotated about the unit axis a through c by angle.
void rotate_about(float out[3], const float p[3], const float c[3], const float a[3], float angle) {
  float r[3], ar[3];
  v3_sub(r, p, c);
  v3_cross(ar, a, r);
  float cs = std::cos(angle), sn = std::sin(angle);
  float k = v3_dot(a, r) * (1.0f - cs);
  for (int i = 0; i < 3; i++) out[i] = c[i] + r[i] * cs + ar[i] * sn + a[i] * k;
}

void splash(const RoostType* t, int32_t k, const WheelContact* w, const float vw[3], int32_t tick) {
  const float* N = w->normal;
  float along[3];
  v3_mad(along, vw, N, -v3_dot(vw, N));
  float speed = v3_len(along);
  // Standing still on the ground both directions are zero: the side axis
  // does not matter then, only that it is a number.
  float side[3] = {0, 0, 0};
  if (speed > 0.0f) {
    float dir[3];
    v3_scale(dir, along, 1.0f / speed);
    v3_cross(side, N, dir);
  }
  float d0[3], d1[3];
  const float m = speed * 0.7071067811865476f;
  for (int i = 0; i < 3; i++) {
    d0[i] = (N[i] + side[i]) * m;
    d1[i] = (N[i] - side[i]) * m;
  }
  const float h = SIM_TICK;
  for (int32_t i = 0; i < k; i++) {
    const float* d = ((i ^ tick) & 1) == 0 ? d0 : d1;
    float position[3], velocity[3], jitter[3];
    v3_mad(position, w->point, d, h * (float)i / (float)k);
    noise(jitter, t->randomize);
    float scale = unit31(rng_next()) * t->vscale;
    for (int c = 0; c < 3; c++) velocity[c] = (d[c] + jitter[c]) * scale;
    particle_spawn(position, velocity, t);
  }
}

void throw_back(const RoostType* t, int32_t k, const WheelContact* w, const float vw[3], float spread) {
  dBodyID body = w->body;
  const float* vs = w->point_velocity;
  float omega[3], centre[3], axle[3];
  ride_angular_vel(body, omega);
  ride_position(body, centre);
  ride_vector(body, w->axle[0], w->axle[1], w->axle[2], axle);
  float g = ROLLING_ANGLE;
  if (v3_dot(vs, vw) < 0.0f) {
    float e = spin_fraction(v3_len2(omega), t->slow_speed, t->fast_speed);
    g = std::fmin(spread, t->slow_angle + e * (t->fast_angle - t->slow_angle));
  }
  const float h = SIM_TICK;
  for (int32_t i = 0; i < k; i++) {
    float theta = g * unit24(rng_next());
    float p[3], v[3], jitter[3], position[3], velocity[3];
    rotate_about(p, w->point, centre, axle, -theta);
    ride_point_vel(body, p, v);
    v3_mad(position, p, v, h * (float)i / (float)k);
    noise(jitter, t->randomize);
    for (int c = 0; c < 3; c++) velocity[c] = (v[c] + jitter[c]) * t->vscale;
    particle_spawn(position, velocity, t);
  }
}

}  // namespace

void roost_emit_wheel(WheelContact* w, int simulate, int32_t max_count, float spread) {
  const Terrain* terrain = track.terrain;
  if (!terrain || !terrain->heights || !terrain->tilemap || !w->body) return;
  if (!simulate) {
    // Nobody ran this wheel's contact pass: find a point the cheap way.
    float point[3], normal[3], depth;
    if (col_wheel_terrain_first(terrain, w, point, normal, &depth)) {
      v3_copy(w->point, point);
      v3_copy(w->normal, normal);
      w->depth = depth;
      ride_point_vel(w->body, point, w->point_velocity);
    } else {
      w->depth = 0.0f;
    }
  }
  if (!(w->depth > 0.0f)) return;
  const RoostType* types = terrain->roost[col_tile_at(terrain, w->point[0], w->point[2])];
  if (types[0].kind == 0) return;
  float vw[3];
  ride_linear_vel(w->body, vw);
  const int32_t tick = ride_tick();
  for (int n = 0; n < 4 && types[n].kind != 0; n++) {
    const RoostType* t = &types[n];
    int32_t k = type_count(t, max_count);
    if (t->kind == 2) {
      splash(t, k, w, vw, tick);
      continue;
    }
    if (t->slip_threshold * t->slip_threshold > v3_len2(w->point_velocity)) continue;
    throw_back(t, k, w, vw, spread);
  }
}

void bike_emit_roost(BikeRecord* bike, int simulate) {
  const int32_t rate = setting_roost_rate > 0 ? setting_roost_rate : 0;
  const int32_t n = rate / 100 + (rng_next() % 100u < (uint32_t)(rate % 100) ? 1 : 0);
  if (n <= 0) return;
  roost_emit_wheel(&bike->front_contact, simulate, n, FRONT_SPREAD);
  roost_emit_wheel(&bike->rear_contact, simulate, n, REAR_SPREAD);
}
