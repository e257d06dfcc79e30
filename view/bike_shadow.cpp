// Soft shadows on the ground under the bikes: a dark oval between the wheels
// and, while the rider is off, a round one under him. Each is a small polar
// mesh laid on the terrain's heights, darkest at its centre and clear at its
// rim, drawn blended over the terrain before the bikes, fading out as the
// bike rises above the ground.
#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>

#include "sim/bike.h"
#include "sim/sim.h"
#include "view/view.h"

namespace {

constexpr int SEGMENTS = 16;
constexpr int RINGS = 3;
// Ring radii as fractions of the oval and the darkness kept at each.
const float ring_radius[RINGS + 1] = {0.0f, 0.45f, 0.8f, 1.0f};
const float ring_shade[RINGS + 1] = {1.0f, 0.85f, 0.45f, 0.0f};

constexpr float DARKNESS = 0.6f;   // alpha at the centre of a shadow on the ground
constexpr float FADE_HEIGHT = 15;  // feet above the ground where a shadow is gone
constexpr float RIDER_RADIUS = 1.3f;   // feet
constexpr float BIKE_HALF_WIDTH = 1.2f;  // feet

float cos_table[SEGMENTS + 1], sin_table[SEGMENTS + 1];

// The alpha of a shadow whose caster is height feet above the ground.
float shadow_alpha(float height) {
  if (!(height > 0)) height = 0;
  const float f = 1 - height / FADE_HEIGHT;
  return f > 0 ? DARKNESS * f : 0;
}

// One oval centred at (x, z): half axes a along (fx, fz), b across it.
void draw_oval(const Terrain* t, float x, float z, float fx, float fz, float a, float b, float alpha,
               const float eye[3]) {
  // Lifted a little more with distance, where the drawn terrain is coarser
  // than the heights the shadow follows.
  const float dx = x - eye[0], dz = z - eye[2];
  const float lift = 0.05f + 0.004f * sqrtf(dx * dx + dz * dz);
  float ring[RINGS + 1][SEGMENTS + 1][3];
  for (int r = 0; r <= RINGS; r++)
    for (int s = 0; s <= SEGMENTS; s++) {
      const float u = a * ring_radius[r] * cos_table[s], v = b * ring_radius[r] * sin_table[s];
      float* p = ring[r][s];
      p[0] = x + fx * u - fz * v;
      p[2] = z + fz * u + fx * v;
      p[1] = terrain_height_at(t, p[0], p[2]) + lift;
    }
  glBegin(GL_TRIANGLE_FAN);
  glColor4f(0, 0, 0, alpha * ring_shade[0]);
  glVertex3fv(ring[0][0]);
  glColor4f(0, 0, 0, alpha * ring_shade[1]);
  for (int s = SEGMENTS; s >= 0; s--) glVertex3fv(ring[1][s]);
  glEnd();
  for (int r = 1; r < RINGS; r++) {
    glBegin(GL_QUAD_STRIP);
    for (int s = SEGMENTS; s >= 0; s--) {
      glColor4f(0, 0, 0, alpha * ring_shade[r + 1]);
      glVertex3fv(ring[r + 1][s]);
      glColor4f(0, 0, 0, alpha * ring_shade[r]);
      glVertex3fv(ring[r][s]);
    }
    glEnd();
  }
}

void body_position(dBodyID body, float out[3]) {
  const dReal* p = dBodyGetPosition(body);
  for (int i = 0; i < 3; i++) out[i] = (float)p[i];
}

void bike_shadow(const Terrain* t, const BikeRecord* bike, float opacity, const float eye[3]) {
  float front[3], rear[3];
  body_position(bike->body[BODY_FRONT_WHEEL], front);
  body_position(bike->body[BODY_REAR_WHEEL], rear);
  const float wheel = bike->model.front_wheel.ring_radius + bike->model.front_wheel.tyre_radius;
  const float front_gap = front[1] - wheel - terrain_height_at(t, front[0], front[2]);
  const float rear_gap = rear[1] - wheel - terrain_height_at(t, rear[0], rear[2]);
  const float height = front_gap < rear_gap ? front_gap : rear_gap;
  const float alpha = opacity * shadow_alpha(height);
  if (alpha > 0 && std::isfinite(height)) {
    float fx = front[0] - rear[0], fz = front[2] - rear[2];
    const float base = sqrtf(fx * fx + fz * fz);
    if (base > 1e-3f) fx /= base, fz /= base;
    else fx = 1, fz = 0;
    // Wider and softer the higher the bike.
    const float grow = 1 + 0.04f * (height > 0 ? height : 0);
    float half_length = 0.5f * base + 1.0f;
    if (half_length < 1.4f) half_length = 1.4f;
    draw_oval(t, 0.5f * (front[0] + rear[0]), 0.5f * (front[2] + rear[2]), fx, fz, half_length * grow,
              BIKE_HALF_WIDTH * grow, alpha, eye);
  }
  if (bike->crash_counter <= 0) return;
  float rider[3];
  body_position(bike->body[BODY_RIDER], rider);
  const float rider_height = rider[1] - 0.5f - terrain_height_at(t, rider[0], rider[2]);
  const float rider_alpha = opacity * shadow_alpha(rider_height);
  if (rider_alpha > 0 && std::isfinite(rider_height))
    draw_oval(t, rider[0], rider[2], 1, 0, RIDER_RADIUS, RIDER_RADIUS, rider_alpha, eye);
}

}  // namespace

void view_draw_bike_shadows(const float* opacity, const float eye[3]) {
  const Terrain* t = track.terrain;
  if (!t || !t->heights) return;
  if (cos_table[0] == 0)
    for (int s = 0; s <= SEGMENTS; s++) {
      const float angle = 6.2831853f * s / SEGMENTS;
      cos_table[s] = cosf(angle), sin_table[s] = sinf(angle);
    }
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT |
               GL_LIGHTING_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glShadeModel(GL_SMOOTH);
  glDepthMask(GL_FALSE);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(-1.0f, -2.0f);
  for (int32_t s = 0; s < RIDER_SLOTS; s++)
    if (rider_slots.bike[s] && opacity[s] > 0) bike_shadow(t, rider_slots.bike[s], opacity[s] > 1 ? 1 : opacity[s], eye);
  glPopAttrib();
  glColor4f(1, 1, 1, 1);
}
