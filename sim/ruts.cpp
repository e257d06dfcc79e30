// Ruts: each loaded wheel contact goes into the bike's ring of 1024 records;
// once the bike is 10 ft on, a record lowers the ground at its point and
// heaps the soil a little way back against the push.
#include <cmath>

#include "sim/col.h"
#include "sim/ride_local.h"
#include "sim/ruts.h"
#include "sim/sim.h"
#include "track/track.h"

namespace {

constexpr float MIN_PUSH2 = 0.0009765625f;  // (1/32 lbf) squared
constexpr float BEHIND2 = 100.0f;           // 10 ft, squared

// How far v is from lo to hi, 0 .. 1; with equal ends a step at that value.
float ramp(float v, float lo, float hi) {
  if (hi == lo) return v >= hi ? 1.0f : 0.0f;
  return clampf((v - lo) / (hi - lo), 0.0f, 1.0f);
}

}  // namespace

void rut_record(BikeRecord* bike, const WheelContact* contact) {
  if (!(contact->depth > 0.0f)) return;
  if ((bike->rut_tail + 1) % RUT_RING == bike->rut_head) return;
  const Terrain* terrain = track.terrain;
  if (!terrain || !terrain->tilemap) return;
  const float* E = terrain->erosion[col_tile_at(terrain, contact->point[0], contact->point[2])];
  float v[3];
  ride_linear_vel(contact->body, v);
  const float u = ramp(v3_len(v), E[ERODE_OFF_SPEED], E[ERODE_ON_SPEED]);
  RutRecord* r = &bike->rut_ring[bike->rut_tail];
  r->x = contact->point[0];
  r->z = contact->point[2];
  r->fx = u * (float)contact->feedback.f1[0];
  r->fz = u * (float)contact->feedback.f1[2];
  const float f2 = r->fx * r->fx + r->fz * r->fz;
  if (f2 > E[ERODE_LOWER] * E[ERODE_LOWER] && f2 > MIN_PUSH2) bike->rut_tail = (bike->rut_tail + 1) % RUT_RING;
}

void bike_update_ruts(BikeRecord* bike) {
  Terrain* terrain = track.terrain;
  if (!terrain || !terrain->heights || !terrain->tilemap) return;
  rut_record(bike, &bike->front_contact);
  rut_record(bike, &bike->rear_contact);
  float c[3];
  ride_position(bike->body[BODY_CHASSIS], c);
  for (int n = 0; n < 4; n++) {
    if (bike->rut_head == bike->rut_tail) break;
    const RutRecord r = bike->rut_ring[bike->rut_head];
    const float dx = r.x - c[0], dz = r.z - c[2];
    if (dx * dx + dz * dz < BEHIND2) break;
    const float* E = terrain->erosion[col_tile_at(terrain, r.x, r.z)];
    bike->rut_head = (bike->rut_head + 1) % RUT_RING;
    // Recorded pushes are above 1/32 lbf, so F is never 0 here.
    const float F = std::sqrt(r.fx * r.fx + r.fz * r.fz);
    const float dig = ramp(F, E[ERODE_LOWER], E[ERODE_UPPER]);
    const float move = dig * E[ERODE_DISPLACEMENT];
    const float hx = r.x - r.fx / F * move, hz = r.z - r.fz / F * move;
    // Soil is not pushed up a steep slope.
    if (terrain_height_at(terrain, hx, hz) - terrain_height_at(terrain, r.x, r.z) > move * E[ERODE_MAX_SLOPE]) continue;
    const float a = setting_erode * 0.00048828125f * E[ERODE_DEPTH];
    terrain_deform(terrain, r.x, r.z, E[ERODE_RADIUS], -a);
    terrain_deform(terrain, hx, hz, E[ERODE_RADIUS], a);
  }
}
