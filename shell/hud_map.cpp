// The track map in the top-right corner: the track's map picture with a
// square for every bike, the running order's colours over them and an
// arrow for the viewed bike.
#include <GL/gl.h>

#include <cmath>

#include "shell/hud_local.h"
#include "sim/bike.h"
#include "sim/race.h"
#include "view/view.h"

namespace {

// A square of half-size h around map point (x, z).
void square(float x, float z, float h) {
  glVertex3f(x - h, 0, z - h);
  glVertex3f(x - h, 0, z + h);
  glVertex3f(x + h, 0, z + h);
  glVertex3f(x + h, 0, z - h);
}

void triangle(float x0, float z0, float x1, float z1, float x2, float z2) {
  glVertex3f(x0, 0, z0);
  glVertex3f(x1, 0, z1);
  glVertex3f(x2, 0, z2);
}

bool map_point(BikeRecord* bike, float scale, float* x, float* z) {
  const dReal* p = dBodyGetPosition(bike_get_chassis_body(bike));
  *x = (float)p[0] * scale;
  *z = (float)p[2] * scale;
  return std::isfinite(*x) && std::isfinite(*z);
}

}  // namespace

void hud_draw_map(int32_t slot) {
  const Terrain* terrain = track.terrain;
  if (!track.map_texture || !terrain || !(terrain->world_size > 0)) return;
  const float scale = 1.0f / terrain->world_size;
  const float hx = view_extent_x, hy = view_extent_y;

  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, (GLuint)track.map_texture);
  glLoadIdentity();
  glTranslatef(hx, hy, -1);
  const float s = 0.46680502547313985f * hy;
  glScalef(s, s, s);
  glTranslatef(-1, 0, 0);
  // World x runs right and world z down the map.
  glRotatef(90, 1, 0, 0);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex3f(0, 0, 0);
  glTexCoord2f(0, 1);
  glVertex3f(0, 0, 1);
  glTexCoord2f(1, 1);
  glVertex3f(1, 0, 1);
  glTexCoord2f(1, 0);
  glVertex3f(1, 0, 0);
  glEnd();
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);

  float x, z;
  glColor4f(0, 0, 0, 1);
  glBegin(GL_QUADS);
  for (int32_t i = 0; i < RIDER_SLOTS; i++)
    if (rider_slots.bike[i] && map_point(rider_slots.bike[i], scale, &x, &z)) square(x, z, 1.0f / 64);
  glEnd();

  const int32_t rows = running_order.count < RIDER_SLOTS ? running_order.count : RIDER_SLOTS;
  glBegin(GL_QUADS);
  for (int32_t i = rows - 1; i >= 0; i--) {
    const int32_t s_ = running_order.rows[i].slot;
    BikeRecord* bike = s_ >= 0 && s_ < RIDER_SLOTS ? rider_slots.bike[s_] : nullptr;
    if (!bike || !map_point(bike, scale, &x, &z)) continue;
    if (gate_check_finished(bike)) glColor4f(0.25f, 0.25f, 0.25f, 1);
    else if (i == 0) glColor4f(0, 1, 0, 1);
    else glColor4f(1, 1, 1, 1);
    square(x, z, 1.0f / 128);
  }
  glEnd();

  BikeRecord* viewed = slot >= 0 && slot < RIDER_SLOTS ? rider_slots.bike[slot] : nullptr;
  if (viewed && map_point(viewed, scale, &x, &z)) {
    // Heading: the horizontal part of the chassis's third axis; the tip
    // points along the chassis's -z.
    const dReal* r = dBodyGetRotation(bike_get_chassis_body(viewed));
    float hx3 = (float)r[2], hz3 = (float)r[10];
    const float len = std::sqrt(hx3 * hx3 + hz3 * hz3);
    if (len > 0 && std::isfinite(len)) {
      hx3 /= len;
      hz3 /= len;
    } else {
      hx3 = 0;
      hz3 = 1;
    }
    // Map (u, w) = u * (hz3, -hx3) + w * (hx3, hz3): +w along the third axis.
    const float m[16] = {hz3, 0, -hx3, 0, 0, 1, 0, 0, hx3, 0, hz3, 0, x, 0, z, 1};
    glPushMatrix();
    glMultMatrixf(m);
    glBegin(GL_TRIANGLES);
    glColor4f(0, 0, 0, 1);
    triangle(0, -0.03515625f, -0.03515625f, 0.03515625f, 0.03515625f, 0.03515625f);
    triangle(0, -0.03515625f, -0.0234375f, 0.05859375f, 0.0234375f, 0.05859375f);
    glColor4f(1, 0, 0, 1);
    triangle(0, -0.0234375f, -0.0234375f, 0.0234375f, 0.0234375f, 0.0234375f);
    triangle(0, -0.0234375f, -0.01171875f, 0.046875f, 0.01171875f, 0.046875f);
    glEnd();
    glPopMatrix();
  }
  glColor4f(1, 1, 1, 1);
}
