// The world render pass: race boards, the camera handed to the terrain and
// the ground textures, projection, sky, fog, sun, terrain, depth-sorted
// billboards and particles, and lens flares tested against the frame.
#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstring>

#include "core/shader.h"
#include "core/tex.h"
#include "core/app.h"
#include "core/con.h"
#include "core/mdl.h"
#include "sim/sim.h"
#include "sim/bike.h"
#include "sim/race.h"
#include "sim/rider.h"
#include "view/ground_local.h"
#include "view/view.h"

// Renders one frame of the world from a camera pose. view_render_world publishes the camera,
// updates the ground textures, sets the projection, then draws from the background forward: sky,
// terrain, shadows, opaque bikes, statues, billboards, see-through bikes and lens flares. The
// order matters, because blended objects need the opaque depth already in place and the flares
// read colour and depth back from the finished frame. The passes share the per-slot bike fades,
// the billboard order buffer and the view extents, each filled by an earlier step of the same
// frame.
ViewPoint view_point;
int32_t view_lens_flares = 1;
int32_t view_no_sky = 0;
int32_t view_billboard_lookahead = 8;
float view_ghost_fade_distance = 10.0f;
int32_t view_billboards_drawn, view_texture_changes;

int32_t view_hide_rider = 0;

namespace {

const float tick_length = 1.0f / 128.0f;  // seconds

// Near and far planes that make a frustum: a far plane at or before the
// near one (or a near plane at or below 0) would divide by zero.
void clip_planes(float* n, float* f) {
  *n = track.lighting.near_plane;
  *f = track.lighting.far_plane;
  // The negated comparisons also replace a NaN. Near 0 with far 0 becomes 0.5 and 2.
  if (!(*n > 0)) *n = 0.5f;
  if (!(*f > *n)) *f = *n * 2.0f + 1.0f;
}

void sky_face(int32_t texture, const float corners[4][3]) {
  // The small inset keeps filtering off the texture border, where the opposite edge could blend in
  // and show as a seam between faces.
  static const float uv[4][2] = {{1 / 128.f, 1 / 128.f}, {1 / 128.f, 127 / 128.f}, {127 / 128.f, 127 / 128.f},
                                 {127 / 128.f, 1 / 128.f}};
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; i++) {
    glTexCoord2fv(uv[i]);
    glVertex3fv(corners[i]);
  }
  glEnd();
}

void draw_sky() {
  static const float faces[5][4][3] = {
      {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},  // north
      {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},      // east
      {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},      // south
      {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},  // west
      {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},      // up
  };
  // Without depth writes the sky leaves the cleared depth untouched, so it cannot hide anything
  // drawn later.
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor3f(1, 1, 1);
  glPushMatrix();
  // The cube is centred on the eye because the caller has loaded only the camera's rotation so
  // far. Its corners lie 2886 * sqrt(3), about 4999 feet, away, so a far plane beyond that does
  // not clip it.
  glScalef(2886, 2886, 2886);
  for (int i = 0; i < 5; i++) sky_face(track.lighting.sky_textures[i], faces[i]);
  glPopMatrix();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDepthMask(GL_TRUE);
}

void set_sun() {
  const Lighting& l = track.lighting;
  glEnable(GL_LIGHT0);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
  // The zero w makes this a direction, not a place. OpenGL transforms it by the current modelview
  // matrix, so the camera rotation must be loaded before set_sun runs.
  const float position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
  const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
  const float colour[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
  glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
}

// Opacity of every slot's bike for this pass: 1 drawn with the opaque
// objects, below 1 drawn see-through after the billboards.
struct BikeFades {
  float fade[RIDER_SLOTS];
};
BikeFades bike_fades;

float distance_between(dBodyID a, dBodyID b) {
  const dReal* p = dBodyGetPosition(a);
  const dReal* q = dBodyGetPosition(b);
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return (float)sqrt(dx * dx + dy * dy + dz * dz);
}

int bike_mode(int32_t slot, int32_t viewed) { return slot == viewed ? (view_hide_rider ? 1 : 2) : 0; }

// Has to run before the shadows and both bike passes, which all read bike_fades. The own slot is
// found first, since every other slot may be faded by its distance to it.
void set_bike_fades(int32_t viewed) {
  int32_t own = -1;
  for (int32_t s = 0; s < RIDER_SLOTS && own < 0; s++)
    if (rider_slots.kind[s] == RIDER_OWN && rider_slots.bike[s]) own = s;
  for (int32_t s = 0; s < RIDER_SLOTS; s++) bike_fades.fade[s] = view_bike_fade(s, viewed, own);
}

void first_bike_pass(const float camera[3], int32_t viewed) {
  for (int32_t s = 0; s < RIDER_SLOTS; s++)
    if (rider_slots.bike[s] && bike_fades.fade[s] >= 1) bike_draw(rider_slots.bike[s], bike_mode(s, viewed), camera);
}

void second_bike_pass(const float camera[3], int32_t viewed) {
  for (int32_t s = 0; s < RIDER_SLOTS; s++) {
    if (!rider_slots.bike[s] || bike_fades.fade[s] >= 1) continue;
    // bike_draw takes no opacity argument, so the value travels in this global; it goes back to 1
    // so that later drawing is opaque again.
    bike_draw_alpha = bike_fades.fade[s];
    bike_draw(rider_slots.bike[s], bike_mode(s, viewed), camera);
    bike_draw_alpha = 1;
  }
}

// Fixed point with 1024 steps to the foot. The offset of 2^24 keeps keys positive down to -16384
// feet, which the sort needs because it reads the bits as unsigned: -10 feet gives 16766976.
int32_t key_of(float distance) { return (int32_t)floorf(distance * 1024.0f + 16777216.0f); }

// Back-to-front order of the billboards in front of the eye: a stable
// four-pass radix sort on the keys into the first half of the order buffer.
int32_t sort_billboards(const float v[3], const float position[3]) {
  Billboard* b = (Billboard*)track.billboards.data;
  const int32_t count = track.billboards.count;
  if (!b || count == 0) return 0;
  if (track.billboard_order.capacity < 2 * count + 2) {
    // The loader sizes it; a short buffer grows here instead of overflowing.
    while (track.billboard_order.capacity < 2 * count + 2) grow_append(&track.billboard_order, &count);
  }
  // Taken only after the growth above, which may move the buffer. Each half holds count + 1
  // entries, leaving room for the end mark.
  int32_t* first = (int32_t*)track.billboard_order.data;
  int32_t* second = first + count + 1;
  // v is the camera's backward axis, so farther objects have smaller keys and ascending order is
  // back to front. A key at or above the eye's own means level with the eye or behind it, and that
  // billboard is left out.
  const int32_t k0 = key_of(v[0] * position[0] + v[1] * position[1] + v[2] * position[2]);
  int32_t n = 0;
  for (int32_t i = 0; i < count; i++) {
    if (!b[i].texture || b[i].colour[3] == 0) continue;
    // Particles are keyed nearer to the camera by their own width, so they sort in front of other
    // billboards at the same place and drop out a little before reaching the eye.
    const float e = i < PARTICLE_BILLBOARDS ? b[i].size * b[i].width_factor : 0.0f;
    b[i].sort_key = key_of(v[0] * b[i].x + v[1] * b[i].y + v[2] * b[i].z + e);
    if (b[i].sort_key < k0) first[n++] = i;
  }
  int32_t* from = first;
  int32_t* to = second;
  for (int pass = 0; pass < 4; pass++) {
    int32_t counts[257] = {};
    // Counting one place higher makes counts[d], after the running sum, the first output position
    // for digit d. Digits 3, 1, 3 give counts[1] = 0 and counts[3] = 1. Equal digits keep their
    // order, which preserves the work of the earlier passes.
    for (int32_t i = 0; i < n; i++) counts[((uint32_t)b[from[i]].sort_key >> (8 * pass) & 255) + 1]++;
    for (int k = 0; k < 256; k++) counts[k + 1] += counts[k];
    for (int32_t i = 0; i < n; i++) to[counts[(uint32_t)b[from[i]].sort_key >> (8 * pass) & 255]++] = from[i];
    int32_t* s = from;
    from = to;
    to = s;
  }
  first[n] = -1;  // four passes end in the first half
  return n;
}

// Its sign tells on which side of a the point b lies, seen from the eye. Looking along -z, a = (2,
// -10) and b = (5, -10) give 30, positive because b is farther right.
float cross_xz(const float a[2], const float b[2]) { return a[0] * b[1] - a[1] * b[0]; }

// Pulls a later billboard with the same texture next to the current one
// when nothing between overlaps it on screen, so that one batch draws both.
void batch_textures(int32_t n, const float r[3], const float eye[3]) {
  const int32_t L = view_billboard_lookahead;
  if (L <= 1) return;
  const Billboard* b = (const Billboard*)track.billboards.data;
  int32_t* order = (int32_t*)track.billboard_order.data;
  auto ends = [&](int32_t i, float left[2], float right[2]) {
    const float w = b[i].size * b[i].width_factor;
    left[0] = b[i].x - r[0] * w / 2 - eye[0], left[1] = b[i].z - r[2] * w / 2 - eye[2];
    right[0] = b[i].x + r[0] * w / 2 - eye[0], right[1] = b[i].z + r[2] * w / 2 - eye[2];
  };
  for (int32_t i = 0; i < n; i++) {
    // Finds the nearest following entry with the same texture within the lookahead. At k = 1 it is
    // already adjacent and nothing needs to move.
    int32_t k = 1;
    while (k < L && i + k < n && b[order[i + k]].texture != b[order[i]].texture) k++;
    if (k >= L || i + k >= n || k < 2) continue;
    float bl[2], br[2];
    ends(order[i + k], bl, br);
    bool overlap = false;
    for (int32_t j = i + 1; j < i + k && !overlap; j++) {
      float ml[2], mr[2];
      ends(order[j], ml, mr);
      // Two billboards overlap when each one's left end lies left of the other's right end. Only
      // the horizontal spread is compared; height is ignored.
      overlap = cross_xz(mr, bl) < 0 && cross_xz(br, ml) < 0;
    }
    if (overlap) continue;
    const int32_t moved = order[i + k];
    // Textures A B C A with k = 3 become A A B C: B and C shift up one place and the found entry
    // takes the gap. Nothing past i + k moves, so the end mark stays in place.
    memmove(order + i + 2, order + i + 1, (size_t)(k - 1) * sizeof(int32_t));
    order[i + 1] = moved;
  }
}

void draw_billboards(const float position[3], const float matrix[9]) {
  const float v[3] = {matrix[2], matrix[5], matrix[8]};
  const int32_t n = sort_billboards(v, position);
  view_billboards_drawn = 0;
  if (n == 0) return;
  // The horizontal right axis, derived from the backward axis; billboards turn about the vertical
  // only and stay upright when the camera pitches.
  float r[3] = {v[2], 0, -v[0]};
  const float len = sqrtf(r[0] * r[0] + r[2] * r[2]);
  if (len > 0) r[0] /= len, r[2] /= len;
  batch_textures(n, r, position);
  const Billboard* b = (const Billboard*)track.billboards.data;
  const int32_t* order = (const int32_t*)track.billboard_order.data;
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Blended quads are tested against the opaque scene but must not hide what is drawn after them.
  // Depth writes and culling stay off on return; view_render_world turns both back on.
  glDepthMask(GL_FALSE);
  int32_t bound = -1;
  bool open = false;
  // Runs up to the -1 that sort_billboards put after the last entry.
  for (int32_t j = 0; order[j] >= 0; j++) {
    const Billboard& q = b[order[j]];
    if (q.texture != bound) {
      // A texture cannot be bound between glBegin and glEnd, so a change of texture closes the
      // batch; this is what batch_textures tries to make rare.
      if (open) glEnd(), open = false;
      glBindTexture(GL_TEXTURE_2D, (GLuint)q.texture);
      bound = q.texture;
      view_texture_changes++;
    }
    if (!open) glBegin(GL_QUADS), open = true;
    glColor4ubv(q.colour);
    // The position is the middle of the bottom edge; size is the height and size * width_factor
    // the width.
    const float hw = q.size * q.width_factor * 0.5f;
    const float hx = r[0] * hw, hz = r[2] * hw;
    glTexCoord2f(0, 1), glVertex3f(q.x - hx, q.y, q.z - hz);
    glTexCoord2f(1, 1), glVertex3f(q.x + hx, q.y, q.z + hz);
    glTexCoord2f(1, 0), glVertex3f(q.x + hx, q.y + q.size, q.z + hz);
    glTexCoord2f(0, 0), glVertex3f(q.x - hx, q.y + q.size, q.z - hz);
    view_billboards_drawn++;
  }
  if (open) glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

// "--super-debug": every recorded line of the first lap's sections, fading
// with the square of the distance from the camera.
void draw_racing_lines(const float position[3]) {
  const RaceLayout& l = track.layout;
  if (!l.line_store) return;
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);  // plain white: the bike and statue passes leave it on
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  for (int32_t s = 0; s < l.first_lap_sections; s++)
    for (int32_t k = 0; k < LINE_SLOTS_PER_SECTION; k++) {
      const AutoPilotLineSlot& slot = l.line_store[s * LINE_SLOTS_PER_SECTION + k];
      if (!slot.points || slot.point_count <= 0) continue;
      glBegin(GL_LINE_STRIP);
      for (int32_t i = 0; i < slot.point_count; i++) {
        // Points are five floats apart, and the first three are the position.
        const float* p = slot.points + 5 * i;
        glColor4f(1, 1, 1, view_line_point_alpha(p, position));
        glVertex3f(p[0], p[1], p[2]);
      }
      glEnd();
    }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

}  // namespace

float view_line_point_alpha(const float point[3], const float camera[3]) {
  const float dx = point[0] - camera[0], dy = point[1] - camera[1], dz = point[2] - camera[2];
  // Gives 0.9 at 10 feet and 0.1 at 30; from about 30.6 feet on the lower limit holds, so distant
  // lines stay faintly visible.
  const float a = 1.0f - 0.001f * (dx * dx + dy * dy + dz * dz);
  return a < 0.0625f ? 0.0625f : a > 1 ? 1 : a;
}

float view_ghost_fade(float d, float g) {
  // A fade distance of 0 would divide by zero below. With 10, the result is 0 at 5 feet, 0.5 at
  // 7.5 and 1 at 10.
  if (!(g > 0)) return d >= g * 0.5f ? 1.0f : 0.0f;
  const float f = (d - g / 2) / (g - g / 2);
  return f < 0 ? 0 : f > 1 ? 1 : f;
}

void view_set_projection(int32_t w, int32_t h, float fov) {
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (w <= 0 || h <= 0) w = h = 1;  // a minimised window still gives a frustum
  // Tangent of half the angle: dividing by 360 halves it and turns degrees into radians, so 90
  // degrees gives 1.
  const float t = tanf(fov * 3.14159265358979f / 360.0f);
  // Windows wider than 4:3 keep the height of a 4:3 view and gain width: 1920 x 1080 at 90 degrees
  // gives extents 1.333 and 0.75. Narrower ones keep the width and gain height.
  if ((float)w / (float)h > 4.0f / 3.0f) {
    view_extent_y = t * 0.75f;
    view_extent_x = view_extent_y * (float)w / (float)h;
  } else {
    view_extent_x = t;
    view_extent_y = t * (float)h / (float)w;
  }
  float n, f;
  clip_planes(&n, &f);
  // The extents are measured at distance 1, so they are multiplied by n to give the edges on the
  // near plane.
  glFrustum(-view_extent_x * n, view_extent_x * n, -view_extent_y * n, view_extent_y * n, n, f);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void view_draw_lens_flares(const float position[3], const float matrix[9]) {
  const LensFlare* flares = (const LensFlare*)track.lighting.flares.data;
  const int32_t count = flares ? track.lighting.flares.count : 0;
  if (count == 0 || !view_lens_flares) return;
  const float hx = view_extent_x, hy = view_extent_y;
  float n, f;
  clip_planes(&n, &f);
  for (int32_t i = 0; i < count; i++) {
    LensFlare& fl = ((LensFlare*)track.lighting.flares.data)[i];
    fl.visibility = 0;
    float v[3];
    // Kind 0 is a point in the world; the others are directions and do not shift as the camera
    // moves.
    for (int a = 0; a < 3; a++) v[a] = fl.kind == 0 ? fl.source[a] - position[a] : fl.source[a];
    const float e[3] = {v[0] * matrix[0] + v[1] * matrix[3] + v[2] * matrix[6],
                        v[0] * matrix[1] + v[1] * matrix[4] + v[2] * matrix[7],
                        v[0] * matrix[2] + v[1] * matrix[5] + v[2] * matrix[8]};
    // Ahead of the camera e[2] is negative, so a source behind it makes the limits negative and
    // fails. The zero test protects the divisions below.
    if (!(fabsf(e[0]) <= -e[2] * hx && fabsf(e[1]) <= -e[2] * hy) || e[2] == 0) continue;
    const float sx = -e[0] / e[2], sy = -e[1] / e[2];
    fl.screen_position[0] = sx, fl.screen_position[1] = sy;
    auto unit = [](float x) { return x < 0 ? 0.0f : x > 1 ? 1.0f : x; };
    // Maps -hx .. hx onto 0 .. window_width; a source exactly on the far edge gives window_width
    // itself and is skipped by the range check.
    const int32_t px = (int32_t)(unit((sx + hx) / (2 * hx)) * (float)window_width);
    const int32_t py = (int32_t)(unit((sy + hy) / (2 * hy)) * (float)window_height);
    if (px < 0 || py < 0 || px >= window_width || py >= window_height) continue;
    uint8_t rgb[3] = {};
    glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // The flare needs a nearly white pixel, 224 or more in all three channels, so anything darker
    // in front of the source puts it out.
    if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223) continue;
    float z = 1;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &z);
    // Undoes the perspective depth to a linear share of the range from near to far. With n = 1 and
    // f = 101, z = 0 gives 0 and z = 1 gives 1.
    const float q = (n * (-f) / ((f - n) * z - f) - n) / (f - n);
    // A point source needs the pixel's surface to be at least as far away as itself; a direction
    // only needs it beyond 40 percent of the range.
    const float need = fl.kind == 0 ? unit((-e[2] - n) / (f - n)) : 0.4f;
    if (q < need) continue;
    const float m = (hx < hy ? hx : hy) / 32;
    // Full strength up to a margin m from the edge, then a linear drop to 0 at the edge, so flares
    // do not pop when the source leaves the view.
    auto edge = [&](float s, float half) {
      const float a = fabsf(s);
      if (a <= half - m) return 1.0f;
      return m > 0 ? unit((half - a) / m) : 0.0f;
    };
    const float vx = edge(sx, hx), vy = edge(sy, hy);
    fl.visibility = vx < vy ? vx : vy;
  }
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  for (int32_t i = 0; i < count; i++) {
    const LensFlare& fl = flares[i];
    if (fl.visibility == 0) continue;
    const float sx = fl.screen_position[0], sy = fl.screen_position[1];
    for (int32_t k = 0; k < fl.element_count && k < 8; k++) {
      const float a = fl.placement[k][0], b = fl.placement[k][1];
      // b moves an element along the line from the screen centre to the source, and a moves it at
      // right angles to that line. a = 0, b = 1 lies on the source, b = -1 at its mirror image.
      const float x = sy * a + sx * b, y = -sx * a + sy * b, s = fl.element_sizes[k];
      glColor3f(fl.visibility * fl.element_colors[k][0], fl.visibility * fl.element_colors[k][1],
                fl.visibility * fl.element_colors[k][2]);
      glBindTexture(GL_TEXTURE_2D, (GLuint)fl.element_textures[k]);
      glBegin(GL_QUADS);
      // At depth -1 under an identity modelview matrix, x and y are in the same units as the view
      // extents, so the quads line up with screen_position.
      glTexCoord2f(0, 1), glVertex3f(x - s, y + s, -1);
      glTexCoord2f(0, 0), glVertex3f(x - s, y - s, -1);
      glTexCoord2f(1, 0), glVertex3f(x + s, y - s, -1);
      glTexCoord2f(1, 1), glVertex3f(x + s, y + s, -1);
      glEnd();
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

void view_render_world(const float position[3], const float matrix[9], float fov, int32_t viewed) {
  // This frame's statistics; the terrain and the ground textures reset their own.
  view_billboards_drawn = view_texture_changes = 0;
  render_stat_vertices = render_stat_triangles = 0;
  shader_switch_count = 0;
  view_follow_model_detail();
  tex_update_animations(track.layout.tick_counter);
  memcpy(view_point.position, position, sizeof view_point.position);
  memcpy(view_point.matrix, matrix, sizeof view_point.matrix);
  for (int a = 0; a < 3; a++) camera_position[a] = position[a];
  Terrain* t = track.terrain;
  if (t) {
    // The terrain wants the forward direction, which is minus the matrix's backward column.
    for (int a = 0; a < 3; a++) t->camera_position[a] = position[a], t->camera_direction[a] = -matrix[3 * a + 2];
    ground_update_textures(t);
  }
  // Comes after the ground textures, whose update changes the viewport and both matrices.
  view_set_projection(window_width, window_height, fov);
  const float m[16] = {matrix[0], matrix[1], matrix[2], 0, matrix[3], matrix[4], matrix[5], 0,
                       matrix[6], matrix[7], matrix[8], 0, 0,         0,         0,         1};
  glLoadMatrixf(m);  // column-major load of the rows: the transpose
  if (shaders_enabled) shader_set_envmat(matrix);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  if (view_no_sky) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    glClear(GL_DEPTH_BUFFER_BIT);
    draw_sky();
  }
  const bool fog = track.lighting.fog_density > 0;
  // Switched on only after the sky, which is therefore drawn without fog.
  if (fog) glEnable(GL_FOG);
  // The move to the camera position waits until the sky is drawn, as the sky box must stay centred
  // on the eye.
  glTranslatef(-position[0], -position[1], -position[2]);
  set_sun();
  if (t) terrain_draw(t);
  // From here on objects are hidden by nearer terrain, and equal depth still passes, which
  // repeated passes over one surface need.
  glDepthFunc(GL_LEQUAL);
  set_bike_fades(viewed);
  view_draw_bike_shadows(bike_fades.fade, position);
  glEnable(GL_ALPHA_TEST);
  // Drops fragments with alpha of 0.75 or less, so the cut-out parts of textures write no depth.
  // It is off again before the billboards, whose soft edges it would cut away.
  glAlphaFunc(GL_GREATER, 0.75f);
  first_bike_pass(position, viewed);
  view_draw_statues(position);
  glDisable(GL_ALPHA_TEST);
  draw_billboards(position, matrix);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  second_bike_pass(position, viewed);
  if (shaders_enabled) shader_use_program(SHADER_FIXED);
  if (setting_verbosity >= 2) draw_racing_lines(position);
  if (fog) glDisable(GL_FOG);
  // Flares are placed in eye space and must cover the scene whatever its depth, hence the identity
  // matrix and GL_ALWAYS.
  glLoadIdentity();
  glDepthFunc(GL_ALWAYS);
  view_draw_lens_flares(position, matrix);
}

float view_bike_fade(int32_t s, int32_t viewed, int32_t own) {
  BikeRecord* bike = s >= 0 && s < RIDER_SLOTS ? rider_slots.bike[s] : nullptr;
  if (!bike) return 1;
  const int32_t kind = rider_slots.kind[s];
  if (!race_mode.connected) {
    if (own >= 0 && own < RIDER_SLOTS && rider_slots.bike[own] && kind == RIDER_REMOTE)
      return view_ghost_fade(distance_between(bike_get_chassis_body(bike), bike_get_chassis_body(rider_slots.bike[own])),
                             view_ghost_fade_distance);
    return 1;
  }
  // With no race slot of its own the client is a spectator, and of the bikes of kind RIDER_OWN
  // only the viewed one shows.
  if (race_mode.race_slot == NO_SLOT && kind == RIDER_OWN) return s == viewed ? 1.0f : 0.0f;
  BikeRecord* client_bike = race_mode.client_slot < RIDER_SLOTS ? rider_slots.bike[race_mode.client_slot] : nullptr;
  // A tick is 1/128 second, so a limit of 128 is one second: a last state at tick 1000 hides the
  // bike from tick 1128 on.
  if (kind == RIDER_REMOTE && client_bike) {
    // Stale and out riders are hidden only beside the player's own bike.
    const bool stale = s != race_mode.client_slot && track.layout.tick_counter - race_mode.last_state_tick[s] >= 128;
    // If the client's own bike is out as well, other bikes that are out stay visible.
    const bool out = race_bike_out(bike) && !race_bike_out(client_bike);
    if (stale || out) return 0;
  }
  return 1;
}
