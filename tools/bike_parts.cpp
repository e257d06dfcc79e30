// brakkan_bike_parts OUTDIR STEM... [--alts STEM...]: writes the bike part models (".pq") and default
// skins (".png") of every file stem of the bike model table, built from the
// table's geometry (axles, wheel radii, fork legs, swingarm pivot, pegs and
// grips), so that what is drawn is what collides. Each model lies in the
// frame of the physics body that carries it.
//
// Skins are 64 x 64 swatch sheets: every mesh of a model samples one swatch,
// so one model serves every brand and the skin alone gives the colours. The
// stems after "--alts" also get three colour variants, "<stem>-alt1.png" to
// "-alt3.png", written as "<name>.made" (the build stores them under their
// names in the archive), and so do the wheels.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/img.h"
#include "sim/bike.h"
#include "tools/pq_write.h"

namespace {

// Swatch columns; rows 0 and 3 hold the first set, rows 1 and 2 the second,
// so a flipped v lands on the same colour.
enum Swatch { BRAND, WHITE, BLACK, METAL, ENGINE, ACCENT, GOLD, RED };

void swatch_uv(Swatch s, float uv[2]) {
  int column = (int)s % 4, row = (int)s < 4 ? 0 : 1;
  uv[0] = ((float)column + 0.5f) / 4.0f;
  uv[1] = ((float)row + 0.5f) / 4.0f;
}

PqMesh painted(PqMesh m, Swatch s) {
  float uv[2];
  swatch_uv(s, uv);
  for (PqVertex& v : m.vertices) {
    v.uv[0] = uv[0];
    v.uv[1] = uv[1];
  }
  return m;
}

// Rotates every point and normal by the row-major matrix r, then moves by t.
void transform(PqMesh* m, const float r[9], const float t[3]) {
  for (PqVertex& v : m->vertices) {
    float p[3], n[3];
    for (int i = 0; i < 3; i++) {
      p[i] = r[i * 3] * v.p[0] + r[i * 3 + 1] * v.p[1] + r[i * 3 + 2] * v.p[2] + t[i];
      n[i] = r[i * 3] * v.n[0] + r[i * 3 + 1] * v.n[1] + r[i * 3 + 2] * v.n[2];
    }
    memcpy(v.p, p, sizeof p);
    memcpy(v.n, n, sizeof n);
  }
}

// A capped tube from a to b.
PqMesh tube(const float a[3], const float b[3], float radius, Swatch s, int segments = 10) {
  float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  PqMesh m = pq_cylinder(radius, 0.0f, len, segments);
  // Columns: x' = any unit vector across, y' = the tube's direction, z' = x' x y'.
  float y[3] = {d[0] / len, d[1] / len, d[2] / len};
  float x[3] = {1, 0, 0};
  if (std::fabs(y[0]) > 0.9f) { x[0] = 0; x[1] = 0; x[2] = 1; }
  float dot = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
  for (int i = 0; i < 3; i++) x[i] -= dot * y[i];
  float xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  for (float& c : x) c /= xl;
  float z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  float r[9] = {x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2]};
  transform(&m, r, a);
  return painted(m, s);
}

PqMesh box(float cx, float cy, float cz, float hx, float hy, float hz, Swatch s) {
  float c[3] = {cx, cy, cz};
  return painted(pq_box(c, hx, hy, hz), s);
}

// A box turned about x by angle (radians) about its own centre.
PqMesh tilted_box(float cx, float cy, float cz, float hx, float hy, float hz, float angle, Swatch s) {
  float zero[3] = {0, 0, 0};
  PqMesh m = pq_box(zero, hx, hy, hz);
  float c = std::cos(angle), sn = std::sin(angle);
  float r[9] = {1, 0, 0, 0, c, -sn, 0, sn, c};
  float t[3] = {cx, cy, cz};
  transform(&m, r, t);
  return painted(m, s);
}

// A section of a shaped part: its top and bottom point in the side view
// (z, y), its half width and the x of its middle.
struct Section {
  float z_top, y_top, z_bottom, y_bottom, half_width, x_mid;
};

// A flat-shaded quad a b c d, its winding turned so that it faces away from
// the point inside.
void outward_quad(PqMesh* m, const float a[3], const float b[3], const float c[3], const float d[3],
                  const float inside[3]) {
  float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  float centre[3], len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (len < 1e-9f) return;
  for (int i = 0; i < 3; i++) centre[i] = (a[i] + b[i] + c[i] + d[i]) * 0.25f - inside[i];
  bool flip = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] < 0;
  const float* corners[4] = {a, b, c, d};
  if (flip) std::swap(corners[1], corners[3]);
  int32_t base = (int32_t)m->vertices.size();
  for (const float* p : corners) {
    PqVertex v;
    for (int i = 0; i < 3; i++) v.p[i] = p[i], v.n[i] = (flip ? -n[i] : n[i]) / len;
    v.uv[0] = v.uv[1] = 0.5f;
    m->vertices.push_back(v);
  }
  m->triangles.insert(m->triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// A closed shape swept through the sections in order (top and bottom skins,
// both side walls, both ends): fenders, seat, tank, shrouds, side panels.
PqMesh swept(const std::vector<Section>& s, Swatch swatch) {
  PqMesh m;
  auto corner = [&](size_t i, bool top, float side, float out[3]) {
    out[0] = s[i].x_mid + side * s[i].half_width;
    out[1] = top ? s[i].y_top : s[i].y_bottom;
    out[2] = top ? s[i].z_top : s[i].z_bottom;
  };
  auto middle = [&](size_t i, float out[3]) {
    out[0] = s[i].x_mid;
    out[1] = (s[i].y_top + s[i].y_bottom) * 0.5f;
    out[2] = (s[i].z_top + s[i].z_bottom) * 0.5f;
  };
  float a[3], b[3], c[3], d[3], in[3], in2[3];
  for (size_t i = 0; i + 1 < s.size(); i++) {
    middle(i, in);
    middle(i + 1, in2);
    for (int k = 0; k < 3; k++) in[k] = (in[k] + in2[k]) * 0.5f;
    for (bool top : {true, false}) {
      corner(i, top, -1, a), corner(i, top, 1, b), corner(i + 1, top, 1, c), corner(i + 1, top, -1, d);
      outward_quad(&m, a, b, c, d, in);
    }
    for (float side : {-1.0f, 1.0f}) {
      corner(i, true, side, a), corner(i + 1, true, side, b), corner(i + 1, false, side, c), corner(i, false, side, d);
      float inner[3] = {in[0] - side * 1.0f, in[1], in[2]};
      outward_quad(&m, a, b, c, d, inner);
    }
  }
  for (size_t i : {(size_t)0, s.size() - 1}) {
    middle(i, in);
    size_t j = i ? i - 1 : 1;
    middle(j, in2);
    corner(i, true, -1, a), corner(i, true, 1, b), corner(i, false, 1, c), corner(i, false, -1, d);
    outward_quad(&m, a, b, c, d, in2);
  }
  return painted(m, swatch);
}

// Sections of a flat panel from its outline in the side view (z, y pairs,
// in order around it, split into an upper and a lower run of equal length).
std::vector<Section> panel(const std::vector<float>& upper, const std::vector<float>& lower, float half_width,
                           float x_mid) {
  std::vector<Section> out;
  for (size_t i = 0; i + 1 < upper.size() && i + 1 < lower.size(); i += 2)
    out.push_back({upper[i], upper[i + 1], lower[i], lower[i + 1], half_width, x_mid});
  return out;
}

// The rider's number: one quad taking the whole plate texture, the number
// upright for a viewer on the side `facing` points to. right and up span it.
PqMesh plate_quad(const float centre[3], const float right[3], const float up[3], float half_w, float half_h) {
  PqMesh m;
  float n[3] = {right[1] * up[2] - right[2] * up[1], right[2] * up[0] - right[0] * up[2],
                right[0] * up[1] - right[1] * up[0]};
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (auto& k : corners) {
    PqVertex v;
    for (int i = 0; i < 3; i++) v.p[i] = centre[i] + right[i] * k[0] * half_w + up[i] * k[1] * half_h, v.n[i] = n[i];
    v.uv[0] = (k[0] + 1) * 0.5f;
    v.uv[1] = (k[1] + 1) * 0.5f;  // the loader flips v: the top of the quad shows the picture's top
    m.vertices.push_back(v);
  }
  m.triangles = {0, 1, 2, 0, 2, 3};
  return m;
}

// Points of the rest frame relative to a body's rest position.
struct Frame {
  const float* origin;
  void at(float x, float y, float z, float out[3]) const {
    out[0] = x - origin[0];
    out[1] = y - origin[1];
    out[2] = z - origin[2];
  }
};

std::vector<PqMesh> frame_model(const BikeModel& m) {
  Frame f{m.chassis_position};
  std::vector<PqMesh> parts;
  float a[3], b[3];
  auto rest_box = [&](float x, float y, float z, float hx, float hy, float hz, Swatch s, float angle = 0) {
    f.at(x, y, z, a);
    parts.push_back(tilted_box(a[0], a[1], a[2], hx, hy, hz, angle, s));
  };
  auto rest_tube = [&](float x0, float y0, float z0, float x1, float y1, float z1, float radius, Swatch s) {
    f.at(x0, y0, z0, a);
    f.at(x1, y1, z1, b);
    parts.push_back(tube(a, b, radius, s));
  };
  const float* head = m.steering_head_position;
  // Frame rails from the steering head back to the swingarm pivot, the down tube and cradle.
  for (float side : {0.28f, -0.28f}) {
    rest_tube(0.05f * (side > 0 ? 1 : -1), head[1] - 0.1f, head[2] + 0.15f, side, 2.35f, 3.1f, 0.07f, METAL);
    rest_tube(side, 2.35f, 3.1f, side + 0.04f * (side > 0 ? 1 : -1), m.swingarm_pivot[1], m.swingarm_pivot[2], 0.07f, METAL);
    rest_tube(side * 0.8f, 1.1f, 2.95f, side * 0.9f, 1.1f, m.swingarm_pivot[2] - 0.1f, 0.06f, METAL);
    rest_tube(side * 0.7f, 2.45f, 4.0f, side * 0.6f, 2.5f, 5.3f, 0.05f, METAL);  // subframe
  }
  rest_tube(0, head[1] - 0.2f, head[2] + 0.1f, 0, 1.1f, 2.95f, 0.08f, METAL);  // down tube
  // Engine with its cylinder, the skid plate and the pipe.
  rest_box(0, 1.55f, 3.45f, 0.3f, 0.42f, 0.48f, ENGINE);
  rest_box(0, 2.05f, 3.05f, 0.22f, 0.2f, 0.24f, METAL, -0.3f);
  rest_box(0, 1.03f, 3.45f, 0.3f, 0.04f, 0.52f, BLACK);
  rest_tube(0.1f, 2.0f, 2.75f, 0.32f, 1.6f, 3.0f, 0.09f, METAL);
  rest_tube(0.32f, 1.6f, 3.0f, 0.36f, 2.15f, 4.5f, 0.1f, METAL);
  rest_tube(0.36f, 2.15f, 4.5f, 0.38f, 2.35f, 5.6f, 0.13f, METAL);  // silencer
  // The plastics of a modern motocross bike: a flat line of tank and seat
  // from the steering head back, wide radiator shrouds with their graphics,
  // a rear fender sweeping up past the wheel, and side panels under the seat
  // holding the number.
  auto rest_swept = [&](std::vector<Section> sections, Swatch sw) {
    for (Section& c : sections) {
      float t[3], b2[3];
      f.at(c.x_mid, c.y_top, c.z_top, t);
      f.at(c.x_mid, c.y_bottom, c.z_bottom, b2);
      c.x_mid = t[0], c.y_top = t[1], c.z_top = t[2], c.y_bottom = b2[1], c.z_bottom = b2[2];
    }
    parts.push_back(swept(sections, sw));
  };
  // Tank under the front of the seat.
  rest_swept({{2.45f, 2.95f, 2.5f, 2.55f, 0.16f, 0},
              {2.7f, 3.06f, 2.75f, 2.45f, 0.25f, 0},
              {3.3f, 3.04f, 3.3f, 2.45f, 0.28f, 0},
              {3.55f, 2.98f, 3.5f, 2.6f, 0.24f, 0}},
             BRAND);
  // Seat: long and flat, from the tank to the fender.
  rest_swept({{3.05f, 3.06f, 3.15f, 2.93f, 0.13f, 0},
              {3.4f, 3.16f, 3.4f, 2.92f, 0.2f, 0},
              {4.2f, 3.19f, 4.2f, 2.95f, 0.23f, 0},
              {5.0f, 3.2f, 5.0f, 2.98f, 0.21f, 0},
              {5.45f, 3.16f, 5.4f, 3.02f, 0.15f, 0}},
             BLACK);
  rest_swept({{3.6f, 3.21f, 3.6f, 3.15f, 0.25f, 0}, {3.8f, 3.215f, 3.8f, 3.15f, 0.25f, 0}}, ACCENT);  // seat band
  // Rear fender with an accent stripe along it and the tail light.
  rest_swept({{4.9f, 3.06f, 4.9f, 2.98f, 0.27f, 0},
              {5.6f, 3.14f, 5.6f, 3.07f, 0.27f, 0},
              {6.3f, 3.27f, 6.3f, 3.21f, 0.22f, 0},
              {6.95f, 3.45f, 6.95f, 3.41f, 0.13f, 0}},
             BRAND);
  rest_swept({{5.5f, 3.17f, 5.5f, 3.15f, 0.06f, 0}, {6.3f, 3.3f, 6.3f, 3.28f, 0.05f, 0}}, ACCENT);
  rest_box(0, 3.4f, 6.9f, 0.06f, 0.03f, 0.03f, RED);
  // Radiator shrouds: wide panels flaring out at the bottom, each with a
  // stripe of the second colour across it.
  for (float side : {1.0f, -1.0f}) {
    auto x_at = [&](float y) { return side * (0.3f + (3.0f - y) * 0.17f); };
    rest_swept(panel({2.15f, 3.0f, 3.25f, 2.99f}, {2.05f, 2.35f, 3.1f, 2.4f}, 0.03f, x_at(2.7f)), BRAND);
    rest_swept(panel({2.2f, 2.82f, 3.18f, 2.76f}, {2.15f, 2.66f, 3.14f, 2.6f}, 0.01f, x_at(2.7f) + side * 0.06f),
               ACCENT);
    rest_swept(panel({2.4f, 2.55f, 3.05f, 2.5f}, {2.45f, 2.45f, 3.02f, 2.42f}, 0.01f, x_at(2.7f) + side * 0.06f),
               ACCENT);
  }
  for (float side : {0.3f, -0.3f}) rest_box(side, 2.2f, 2.7f, 0.03f, 0.28f, 0.2f, METAL);  // radiators
  // Side panels under the seat: the number plates' white backing.
  for (float side : {1.0f, -1.0f})
    rest_swept(panel({4.3f, 3.02f, 5.32f, 3.06f}, {4.45f, 2.5f, 5.3f, 2.52f}, 0.02f, side * 0.3f), WHITE);
  // Foot pegs, in the chassis frame already.
  for (const float* peg : {m.left_peg, m.right_peg})
    parts.push_back(box(peg[0], peg[1], peg[2], 0.13f, 0.03f, 0.06f, METAL));
  return parts;
}

PqMesh front_plate_backing(const BikeModel& m);

std::vector<PqMesh> fork_upper_model(const BikeModel& m) {
  std::vector<PqMesh> parts;
  float half = m.fork_leg_spacing * 0.5f;
  // Along the steering axis, downwards towards the fork lower.
  float axis[3];
  for (int i = 0; i < 3; i++) axis[i] = m.fork_lower_position[i] - m.steering_head_position[i];
  float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (float& c : axis) c /= len;
  parts.push_back(front_plate_backing(m));
  parts.push_back(box(0, 0.05f, 0, half + 0.12f, 0.05f, 0.12f, METAL));                 // top clamp
  parts.push_back(box(axis[0] * 0.5f, axis[1] * 0.5f, axis[2] * 0.5f, half + 0.12f, 0.05f, 0.12f, METAL));
  for (float side : {half, -half}) {
    float a[3] = {side, 0.12f, 0.06f}, b[3] = {side + axis[0] * 0.9f, axis[1] * 0.9f, axis[2] * 0.9f};
    parts.push_back(tube(a, b, m.fork_leg_spacing / 8.0f * 0.8f, METAL));
  }
  // Bar with its risers and grips.
  const float* lg = m.left_grip;
  const float* rg = m.right_grip;
  float bl[3] = {lg[0] * 0.6f, lg[1] - 0.05f, lg[2]}, br[3] = {rg[0] * 0.6f, rg[1] - 0.05f, rg[2]};
  parts.push_back(tube(bl, br, 0.045f, METAL));
  float gl[3] = {lg[0] * 0.7f, lg[1], lg[2]}, gr[3] = {rg[0] * 0.7f, rg[1], rg[2]};
  parts.push_back(tube(gl, bl, 0.045f, METAL));
  parts.push_back(tube(br, gr, 0.045f, METAL));
  float el[3] = {lg[0] * 1.05f, lg[1], lg[2]}, er[3] = {rg[0] * 1.05f, rg[1], rg[2]};
  parts.push_back(tube(gl, el, 0.07f, BLACK));
  parts.push_back(tube(gr, er, 0.07f, BLACK));
  for (float side : {0.15f, -0.15f}) {
    float r0[3] = {side, 0.1f, 0.05f}, r1[3] = {side * 1.5f, lg[1] - 0.05f, lg[2]};
    parts.push_back(tube(r0, r1, 0.05f, METAL));
  }
  return parts;
}

std::vector<PqMesh> fork_lower_model(const BikeModel& m) {
  Frame f{m.fork_lower_position};
  std::vector<PqMesh> parts;
  float half = m.fork_leg_spacing * 0.5f;
  float axle[3];
  f.at(0, m.front_wheel.axle[1], m.front_wheel.axle[2], axle);
  for (float side : {half, -half}) {
    float top[3] = {side, 0.3f, 0.15f}, bottom[3] = {side, axle[1] - 0.05f, axle[2] - 0.03f};
    parts.push_back(tube(top, bottom, m.fork_leg_spacing / 8.0f, GOLD));
    float guard_top[3] = {side * 1.1f, 0.0f, 0.0f}, guard_bottom[3] = {side * 1.1f, axle[1] + 0.2f, axle[2] + 0.05f};
    parts.push_back(tube(guard_top, guard_bottom, 0.08f, BLACK, 6));
  }
  // The front fender: close over the tyre, then long and nearly level ahead of it.
  float outer = m.front_wheel.ring_radius + m.front_wheel.tyre_radius + 0.12f;
  std::vector<Section> fender;
  for (int i = 0; i <= 6; i++) {
    float a = (-50.0f + 65.0f * (float)i / 6.0f) * (float)M_PI / 180.0f;  // from behind the axle to ahead of it
    float z = axle[2] - std::sin(a) * outer, y = axle[1] + std::cos(a) * outer;
    float zt = axle[2] - std::sin(a) * (outer + 0.05f), yt = axle[1] + std::cos(a) * (outer + 0.05f);
    fender.push_back({zt, yt, z, y, 0.2f + 0.05f * std::cos(a * 2), 0});
  }
  const Section& last = fender.back();
  for (float ahead : {0.55f, 1.0f})
    fender.push_back({last.z_top - ahead, last.y_top - 0.12f * ahead, last.z_bottom - ahead,
                      last.y_bottom - 0.12f * ahead, 0.24f - 0.06f * ahead, 0});
  parts.push_back(swept(fender, BRAND));
  float hub_l[3] = {half, axle[1], axle[2]}, hub_r[3] = {-half, axle[1], axle[2]};
  parts.push_back(tube(hub_l, hub_r, 0.05f, METAL, 8));  // axle
  return parts;
}

std::vector<PqMesh> swingarm_model(const BikeModel& m) {
  Frame f{m.swingarm_position};
  std::vector<PqMesh> parts;
  float pivot[3], axle[3];
  f.at(0, m.swingarm_pivot[1], m.swingarm_pivot[2], pivot);
  f.at(0, m.rear_wheel.axle[1], m.rear_wheel.axle[2], axle);
  float side = m.chassis_box[0] * 0.5f;
  for (float s : {side, -side}) {
    float a[3] = {s * 0.8f, pivot[1], pivot[2]}, b[3] = {s, axle[1], axle[2] + 0.12f};
    parts.push_back(tube(a, b, 0.09f, METAL));
  }
  float c0[3] = {side * 0.8f, pivot[1], pivot[2]}, c1[3] = {-side * 0.8f, pivot[1], pivot[2]};
  parts.push_back(tube(c0, c1, 0.1f, METAL));
  float x0[3] = {side * 0.9f, pivot[1] - 0.15f, pivot[2] + 0.5f}, x1[3] = {-side * 0.9f, pivot[1] - 0.15f, pivot[2] + 0.5f};
  parts.push_back(tube(x0, x1, 0.07f, METAL));
  // Chain guide and the rear sprocket's guard on the left.
  parts.push_back(box(side + 0.05f, axle[1] - 0.35f, axle[2] - 0.5f, 0.03f, 0.08f, 0.25f, BLACK));
  return parts;
}

// The front plate's place on the steering head: across the bike in front of
// the fork tubes, leaning back with them. n faces forward, up runs up the plate.
void front_plate_frame(const BikeModel& m, float centre[3], float n[3], float up[3]) {
  float axis[3];
  for (int i = 0; i < 3; i++) axis[i] = m.fork_lower_position[i] - m.steering_head_position[i];
  float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (float& c : axis) c /= len;
  up[0] = -axis[0], up[1] = -axis[1], up[2] = -axis[2];
  // x cross the downward axis: forward and a little up.
  n[0] = 0, n[1] = -axis[2], n[2] = axis[1];
  for (int i = 0; i < 3; i++) centre[i] = axis[i] * 0.15f + n[i] * 0.3f;
}

// Backing of the front plate, white like the plate's ground, in the fork upper model.
PqMesh front_plate_backing(const BikeModel& m) {
  float c[3], n[3], up[3];
  front_plate_frame(m, c, n, up);
  std::vector<Section> s;
  for (float k : {-1.0f, 1.0f}) {
    float mid[3];
    for (int i = 0; i < 3; i++) mid[i] = c[i] + up[i] * 0.36f * k;
    s.push_back({mid[2], mid[1], mid[2] - n[2] * 0.04f, mid[1] - n[1] * 0.04f, k < 0 ? 0.28f : 0.32f, 0});
  }
  return swept(s, WHITE);
}

// Number plates take the whole plate texture on one quad each, so the number
// reads the right way round and stays inside the plate. Each stands 0.035 ft
// proud of its white backing: nearer, a 16-bit depth buffer could no longer
// tell the two apart from the chase camera.
std::vector<PqMesh> side_plates_model(const BikeModel& m) {
  Frame f{m.chassis_position};
  std::vector<PqMesh> parts;
  float c[3];
  f.at(0, 2.77f, 4.86f, c);
  for (float side : {1.0f, -1.0f}) {
    float p[3] = {side * 0.355f, c[1], c[2]};
    // Seen from its side the bike's front is to the viewer's right on the right side.
    const float right[3] = {0, 0, -side}, up[3] = {0, 1, 0};
    parts.push_back(plate_quad(p, right, up, 0.34f, 0.23f));
  }
  return parts;
}

std::vector<PqMesh> front_plate_model(const BikeModel& m) {
  float c[3], n[3], up[3];
  front_plate_frame(m, c, n, up);
  for (int i = 0; i < 3; i++) c[i] += n[i] * 0.035f;
  const float right[3] = {-1, 0, 0};
  return {plate_quad(c, right, up, 0.25f, 0.3f)};
}

struct Brand {
  const char* prefix;
  uint8_t colour[3], accent[3];
};

// Families by the stem's first letters.
const Brand brands[] = {
    {"crf", {205, 25, 30}, {240, 240, 240}},  {"cr", {205, 25, 30}, {240, 240, 240}},
    {"kx", {60, 175, 40}, {20, 90, 20}},      {"rmz", {245, 210, 20}, {30, 60, 160}},
    {"rm", {245, 210, 20}, {30, 60, 160}},    {"yz250f_se", {240, 240, 240}, {20, 40, 150}},
    {"yz", {25, 60, 180}, {240, 240, 240}},   {"450sx", {245, 120, 10}, {30, 30, 30}},
    {"350sx", {245, 120, 10}, {30, 30, 30}},  {"250sx", {245, 120, 10}, {30, 30, 30}},
    {"125sx", {245, 120, 10}, {30, 30, 30}},
};

const Brand* brand_of(const std::string& stem) {
  for (const Brand& b : brands)
    if (stem.compare(0, strlen(b.prefix), b.prefix) == 0) return &b;
  return &brands[0];
}

// The swatch sheet of one skin, RGB, 64 x 64.
std::vector<uint8_t> skin_pixels(const uint8_t brand[3], const uint8_t accent[3]) {
  const uint8_t colours[8][3] = {
      {brand[0], brand[1], brand[2]}, {240, 240, 240}, {25, 25, 25}, {170, 172, 176},
      {70, 70, 74}, {accent[0], accent[1], accent[2]}, {200, 150, 40}, {200, 20, 20},
  };
  std::vector<uint8_t> rgb(64 * 64 * 3);
  for (int y = 0; y < 64; y++) {
    int row = y / 16, set = (row == 0 || row == 3) ? 0 : 4;
    for (int x = 0; x < 64; x++) {
      const uint8_t* c = colours[set + x / 16];
      memcpy(&rgb[(y * 64 + x) * 3], c, 3);
    }
  }
  return rgb;
}

}  // namespace

namespace {

bool write_gzip(const std::string& path, const std::string& text) {
  // zlib's header carries no name and no time, so the bytes come out the same every build.
  gzFile out = gzopen(path.c_str(), "wb9");
  if (!out) return false;
  bool ok = gzwrite(out, text.data(), (unsigned)text.size()) == (int)text.size();
  return gzclose(out) == Z_OK && ok;
}

// The model and its coarser levels of detail, each gzip-compressed.
bool write_gzip_levels(const std::string& path, const std::vector<PqMesh>& blocks) {
  for (int level = -1; level < PQ_LEVELS; level++) {
    std::string name = (level < 0 ? path : pq_level_path(path, level)) + ".gz";
    if (!write_gzip(name, pq_write(level < 0 ? blocks : pq_level(blocks, level)))) {
      fprintf(stderr, "brakkan_bike_parts: can't write '%.900s'\n", name.c_str());
      return false;
    }
  }
  return true;
}

bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
  return img_write_png_rgb(path.c_str(), rgb.data(), width, height) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: brakkan_bike_parts OUTDIR STEM...\n");
    return 1;
  }
  std::string dir = argv[1];
  std::set<std::string> stems_done, skins_done;
  // The build lists the files it expects; a table that names other stems
  // must be matched by the build's list.
  int alts_at = 2;
  while (alts_at < argc && strcmp(argv[alts_at], "--alts") != 0) alts_at++;
  std::set<std::string> listed(argv + 2, argv + alts_at);
  // The variants' plastics and graphics: main colour and second colour.
  const uint8_t variants[3][2][3] = {{{200, 30, 30}, {240, 240, 240}},
                                     {{30, 60, 200}, {240, 200, 20}},
                                     {{240, 200, 20}, {30, 30, 30}}};
  for (int i = alts_at + 1; i < argc; i++)
    for (int v = 0; v < 3; v++) {
      std::string name = dir + "/" + argv[i] + "-alt" + std::to_string(v + 1) + ".png.made";
      if (!write_png(name, skin_pixels(variants[v][0], variants[v][1]), 64, 64)) {
        fprintf(stderr, "brakkan_bike_parts: can't write '%.900s'\n", name.c_str());
        return 1;
      }
    }
  for (const BikeModel* m = bikemodel_table(); m->name; m++) {
    std::string frame = m->frame_model_file + 1;  // "stem_frame.pq"
    std::string stem = frame.substr(0, frame.size() - strlen("_frame.pq"));
    if (stems_done.insert(stem).second) {
      struct {
        const char* suffix;
        std::vector<PqMesh> blocks;
      } models[] = {
          {"_frame", frame_model(*m)},           {"_fork_upper", fork_upper_model(*m)},
          {"_fork_lower", fork_lower_model(*m)}, {"_swingarm", swingarm_model(*m)},
          {"_side_plates", side_plates_model(*m)}, {"_front_plate", front_plate_model(*m)},
      };
      for (auto& model : models) {
        std::vector<PqMesh> merged(1);
        for (const PqMesh& b : model.blocks) pq_merge(&merged[0], b);
        // Stored gzip-compressed: the game finds "name.gz" for "name".
        std::string path = dir + "/" + stem + model.suffix + ".pq";
        if (!write_gzip_levels(path, merged)) return 1;
      }
    }
    std::string skin = m->bike_skin_file + 1;
    if (skins_done.insert(skin).second) {
      const Brand* b = brand_of(skin);
      if (!write_png(dir + "/" + skin, skin_pixels(b->colour, b->accent), 64, 64)) {
        fprintf(stderr, "brakkan_bike_parts: can't write '%.900s'\n", skin.c_str());
        return 1;
      }
    }
  }
  if (listed != stems_done) {
    fprintf(stderr, "brakkan_bike_parts: the build's stem list differs from the bike table's\n");
    return 1;
  }
  // The wheels' default skin: plain dark rubber with a fine grain (the knobs
  // are the tyre model's own; the wheel models share one mapping for tyre
  // and rim, so the skin holds no pattern that would stripe the rim).
  std::vector<uint8_t> wheels(64 * 64 * 3);
  uint32_t grain = 0x2545F491u;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      grain ^= grain << 13, grain ^= grain >> 17, grain ^= grain << 5;
      uint8_t v = (uint8_t)(48 + (grain % 16));
      wheels[(y * 64 + x) * 3] = wheels[(y * 64 + x) * 3 + 1] = wheels[(y * 64 + x) * 3 + 2] = v;
    }
  if (!write_png(dir + "/wheels.png", wheels, 64, 64)) return 1;
  for (int v = 1; v <= 3; v++)
    if (!write_png(dir + "/wheels-alt" + std::to_string(v) + ".png.made", wheels, 64, 64)) return 1;
  return 0;
}
