// brakkan_rider_models OUTDIR: writes the rider's models and default skins.
//
//   rider_body.pq     the body in its bind T pose (arms along x, legs along
//                     -y), skinned to the nine bones at the bind points of the
//                     bike model table, so the rider pose fits it
//   rider_body_fp.pq  the same without torso and neck, for the rider camera
//   rider_head.pq     the helmet in the head's frame (facing -z, y up)
//   rider_plate.pq    the number plate on the back, skinned to the torso; it
//                     takes the whole plate texture
//   each with its coarser levels of detail beside it (pq_write_file_levels)
//   rider_body.png, rider_head.png   64 x 64 swatch sheets: jersey, pants,
//                     boots, gloves, skin, second colour, number panel,
//                     buckles; helmet shell, trim, goggle lens, strap; and
//                     their variants "-alt1" to "-alt3" (as "<name>.made")
//
// Every mesh samples one swatch, so a skin alone gives the colours.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/img.h"
#include "sim/bike.h"
#include "tools/pq_write.h"

namespace {

enum { BONES = 9 };
enum Bone { L_FOREARM, R_FOREARM, L_UPPER, R_UPPER, L_SHIN, R_SHIN, L_THIGH, R_THIGH, TORSO };

// Swatches of a 4 x 4 sheet; rows 0 and 3 hold the same colours as rows 1
// and 2 mirrored, so a flipped v lands on the same colour. The body sheet and
// the helmet sheet each use their own eight.
enum Swatch { JERSEY, PANTS, BOOTS, GLOVES, SKIN_TONE, ACCENT, PANEL, BUCKLE };
enum HelmetSwatch { SHELL, TRIM, LENS, STRAP };

void set_swatch(PqMesh* m, int s) {
  int column = s % 4, row = s < 4 ? 0 : 1;
  for (PqVertex& v : m->vertices) {
    v.uv[0] = ((float)column + 0.5f) / 4.0f;
    v.uv[1] = ((float)row + 0.5f) / 4.0f;
  }
}

// Turns a mesh built along y to lie along x, pointing to +x or -x.
void y_to_x(PqMesh* m, float sign) {
  for (PqVertex& v : m->vertices) {
    float py = v.p[1], ny = v.n[1];
    v.p[1] = -v.p[0] * sign, v.n[1] = -v.n[0] * sign;
    v.p[0] = py * sign, v.n[0] = ny * sign;
  }
}

void translate(PqMesh* m, float x, float y, float z) {
  for (PqVertex& v : m->vertices) v.p[0] += x, v.p[1] += y, v.p[2] += z;
}

// Stretches a mesh about the y axis: x by sx, z by sz (normals kept close).
void squash(PqMesh* m, float sx, float sz) {
  for (PqVertex& v : m->vertices) {
    v.p[0] *= sx, v.p[2] *= sz;
    v.n[0] /= sx, v.n[2] /= sz;
    float len = std::sqrt(v.n[0] * v.n[0] + v.n[1] * v.n[1] + v.n[2] * v.n[2]);
    if (len > 0) v.n[0] /= len, v.n[1] /= len, v.n[2] /= len;
  }
}

// Turns a mesh about the x axis by angle (radians) about the point (0, y, z).
void tilt(PqMesh* m, float angle, float y, float z) {
  float c = std::cos(angle), sn = std::sin(angle);
  for (PqVertex& v : m->vertices) {
    float py = v.p[1] - y, pz = v.p[2] - z;
    v.p[1] = y + c * py - sn * pz, v.p[2] = z + sn * py + c * pz;
    float ny = v.n[1], nz = v.n[2];
    v.n[1] = c * ny - sn * nz, v.n[2] = sn * ny + c * nz;
  }
}

void bind_to(PqMesh* m, int bone) {
  for (PqVertex& v : m->vertices) {
    v.w.assign(BONES, 0.0f);
    v.w[bone] = 1.0f;
  }
}

PqMesh part(PqMesh m, int s, int bone, float shininess) {
  set_swatch(&m, s);
  bind_to(&m, bone);
  m.f0 = shininess;
  return m;
}

// 12 for the full-detail body, 6 for the level drawn from farther away.
const int limb_segments = 12;

// A rounded, tapering limb piece along y from 0 up to length: radius r0 at
// 0 and r1 at the end, closed at both ends.
PqMesh tapered(float length, float r0, float r1, float from = 0, float to = 1) {
  std::vector<float> r, y;
  const int rings = 6;
  r.push_back(0.001f), y.push_back(from * length);
  for (int i = 0; i <= rings; i++) {
    float t = from + (to - from) * (float)i / (float)rings;
    // A little fuller in the middle, as muscle under cloth.
    float bulge = 1.0f + 0.08f * std::sin(t * (float)M_PI);
    r.push_back((r0 + (r1 - r0) * t) * bulge), y.push_back(t * length);
  }
  r.push_back(0.001f), y.push_back(to * length);
  return pq_lathe(r, y, limb_segments);
}

// A piece of limb from a joint along one axis (x for arms, y down for legs).
PqMesh limb(PqMesh m, const float from[3], bool along_x, float sign) {
  if (along_x) y_to_x(&m, sign);
  else  // down the leg: half a turn about x keeps the faces outward
    for (PqVertex& v : m.vertices) v.p[1] = -v.p[1], v.n[1] = -v.n[1], v.p[2] = -v.p[2], v.n[2] = -v.n[2];
  translate(&m, from[0], from[1], from[2]);
  return m;
}

PqMesh ball(float radius, int rings) {
  std::vector<float> r, y;
  for (int i = 0; i <= rings; i++) {
    float a = (float)M_PI * ((float)i / (float)rings - 0.5f);
    r.push_back(radius * std::cos(a) + 0.001f);
    y.push_back(radius * std::sin(a));
  }
  return pq_lathe(r, y, limb_segments);
}

struct Body {
  // upper_arms: sleeves and shoulders, which pass beside and behind the
  // rider camera's eye and would fill the screen's edges cut by the near
  // plane; the first-person model leaves them out with the trunk.
  std::vector<PqMesh> limbs, upper_arms, trunk;
};

Body body_meshes(const BikeModel& m) {
  const float(*bind)[3] = m.rider_bind_pose;
  Body body;
  auto add = [&](std::vector<PqMesh>* to, PqMesh mesh, int s, int bone, float shine) {
    to->push_back(part(std::move(mesh), s, bone, shine));
  };
  for (int side = 0; side < 2; side++) {
    float sign = side ? 1.0f : -1.0f;
    const float* shoulder = bind[L_UPPER + side];
    const float* elbow = bind[L_FOREARM + side];
    const float* hip = bind[L_THIGH + side];
    const float* knee = bind[L_SHIN + side];
    // Arm: a loose sleeve with a stripe at the elbow, the forearm's sleeve,
    // the gauntlet of the glove and the hand.
    float ua = m.upper_arm, fa = m.forearm;
    add(&body.upper_arms, limb(tapered(ua + 0.1f, 0.2f, 0.155f), shoulder, true, sign), JERSEY, L_UPPER + side, 4);
    add(&body.upper_arms, limb(tapered(ua + 0.1f, 0.23f, 0.185f, 0.62f, 0.78f), shoulder, true, sign), ACCENT,
        L_UPPER + side, 4);
    add(&body.upper_arms, ball(0.22f, 6), JERSEY, L_UPPER + side, 4);
    translate(&body.upper_arms.back(), shoulder[0], shoulder[1], shoulder[2]);
    add(&body.limbs, limb(tapered(fa - 0.35f, 0.16f, 0.13f), elbow, true, sign), JERSEY, L_FOREARM + side, 4);
    add(&body.limbs, limb(tapered(fa - 0.12f, 0.145f, 0.115f, 0.62f, 1.0f), elbow, true, sign), GLOVES,
        L_FOREARM + side, 8);
    float hand[3] = {elbow[0] + sign * (fa - 0.06f), elbow[1] - 0.02f, elbow[2]};
    add(&body.limbs, pq_box(hand, 0.1f, 0.11f, 0.13f), GLOVES, L_FOREARM + side, 8);
    // Leg: pants with a panel of the second colour on the outside, then a
    // knee-high boot with its buckles and the foot.
    float th = m.thigh, sh = m.shin;
    add(&body.limbs, limb(tapered(th + 0.1f, 0.3f, 0.22f), hip, false, 1), PANTS, L_THIGH + side, 4);
    float panel_at[3] = {hip[0] + sign * 0.27f, hip[1] - th * 0.45f, hip[2]};
    add(&body.limbs, pq_box(panel_at, 0.035f, th * 0.3f, 0.12f), ACCENT, L_THIGH + side, 4);
    add(&body.limbs, limb(tapered(sh * 0.35f, 0.22f, 0.21f), knee, false, 1), PANTS, L_SHIN + side, 4);
    float knee_guard[3] = {knee[0], knee[1] - 0.05f, knee[2] - 0.2f};
    add(&body.limbs, pq_box(knee_guard, 0.15f, 0.22f, 0.06f), PANEL, L_SHIN + side, 12);
    add(&body.limbs, limb(tapered(sh - 0.1f, 0.225f, 0.2f, 0.25f, 1.0f), knee, false, 1), BOOTS, L_SHIN + side, 16);
    for (float t : {0.45f, 0.62f, 0.8f})
      add(&body.limbs, limb(tapered(sh - 0.1f, 0.235f, 0.21f, t, t + 0.04f), knee, false, 1), BUCKLE, L_SHIN + side, 32);
    float foot[3] = {knee[0], knee[1] - sh + 0.14f, knee[2] - 0.16f};
    add(&body.limbs, pq_box(foot, 0.17f, 0.14f, 0.38f), BOOTS, L_SHIN + side, 16);
    float sole[3] = {foot[0], foot[1] - 0.14f, foot[2]};
    add(&body.limbs, pq_box(sole, 0.18f, 0.03f, 0.4f), GLOVES, L_SHIN + side, 4);
  }
  // Trunk: pants over the hips, the jersey over a chest wider than deep with
  // a stripe of the second colour across it, and the neck.
  float hips = bind[TORSO][1], shoulders = bind[L_UPPER][1], z = bind[TORSO][2];
  PqMesh pelvis = pq_lathe({0.001f, 0.4f, 0.43f, 0.4f, 0.001f}, {hips - 0.25f, hips - 0.2f, hips + 0.1f, hips + 0.4f, hips + 0.42f},
                           limb_segments);
  squash(&pelvis, 1.12f, 0.8f);
  translate(&pelvis, 0, 0, z);
  body.trunk.push_back(part(pelvis, PANTS, TORSO, 4));
  const float span = shoulders - hips;
  std::vector<float> tr = {0.001f, 0.4f, 0.39f, 0.44f, 0.5f, 0.49f, 0.3f, 0.001f};
  std::vector<float> ty = {hips + 0.3f, hips + 0.32f, hips + span * 0.35f, hips + span * 0.6f, hips + span * 0.85f,
                           shoulders + 0.05f, shoulders + 0.16f, shoulders + 0.2f};
  PqMesh chest = pq_lathe(tr, ty, limb_segments);
  squash(&chest, 1.15f, 0.72f);
  translate(&chest, 0, 0, z);
  body.trunk.push_back(part(chest, JERSEY, TORSO, 4));
  PqMesh stripe = pq_lathe({0.48f, 0.52f}, {hips + span * 0.62f, hips + span * 0.74f}, limb_segments);
  squash(&stripe, 1.15f, 0.72f);
  translate(&stripe, 0, 0, z);
  body.trunk.push_back(part(stripe, ACCENT, TORSO, 4));
  // The white panel on the back that the number is printed on.
  const float back[3] = {0, hips + span * 0.42f, z + 0.29f};
  body.trunk.push_back(part(pq_box(back, 0.29f, 0.28f, 0.02f), PANEL, TORSO, 8));
  PqMesh neck = pq_cylinder(0.14f, shoulders, shoulders + 0.32f, limb_segments);
  translate(&neck, 0, 0, z);
  body.trunk.push_back(part(neck, SKIN_TONE, TORSO, 4));
  return body;
}

// A motocross helmet: a shell longer than wide, a peak, a chin guard
// reaching forward, goggles on their strap, a stripe around the shell.
std::vector<PqMesh> helmet() {
  std::vector<float> r, y;
  const int rings = 10;
  for (int i = 0; i <= rings; i++) {
    float a = (float)M_PI * ((float)i / (float)rings - 0.5f);
    r.push_back(0.44f * std::cos(a) + 0.001f);
    y.push_back(0.38f + 0.46f * std::sin(a));
  }
  PqMesh shell = pq_lathe(r, y, 18);
  squash(&shell, 0.95f, 1.1f);
  set_swatch(&shell, SHELL);
  shell.f0 = 48;
  // Stripe around the shell and the goggle strap below it.
  PqMesh stripe = pq_lathe({0.42f, 0.39f}, {0.58f, 0.66f}, 18);
  squash(&stripe, 0.96f, 1.11f);
  set_swatch(&stripe, TRIM);
  PqMesh strap = pq_lathe({0.445f, 0.445f}, {0.3f, 0.42f}, 18);
  squash(&strap, 0.96f, 1.1f);
  set_swatch(&strap, STRAP);
  // Goggles: the lens in its frame over the eye port.
  const float lens_at[3] = {0, 0.37f, -0.47f}, frame_at[3] = {0, 0.37f, -0.45f};
  PqMesh lens = pq_box(lens_at, 0.27f, 0.085f, 0.03f);
  set_swatch(&lens, LENS);
  lens.f0 = 96;
  PqMesh goggle_frame = pq_box(frame_at, 0.31f, 0.11f, 0.04f);
  set_swatch(&goggle_frame, STRAP);
  // Chin guard: forward and down below the goggles, in the trim colour.
  const float chin_at[3] = {0, 0.06f, -0.5f}, mouth_at[3] = {0, 0.1f, -0.62f};
  PqMesh chin = pq_box(chin_at, 0.26f, 0.13f, 0.16f);
  tilt(&chin, -0.35f, 0.06f, -0.5f);
  set_swatch(&chin, SHELL);
  PqMesh vent = pq_box(mouth_at, 0.12f, 0.07f, 0.05f);
  tilt(&vent, -0.35f, 0.06f, -0.5f);
  set_swatch(&vent, TRIM);
  // Peak above the eye port, raised a little at its front.
  const float peak_at[3] = {0, 0.74f, -0.55f};
  PqMesh peak = pq_box(peak_at, 0.34f, 0.025f, 0.28f);
  tilt(&peak, 0.25f, 0.74f, -0.3f);
  set_swatch(&peak, TRIM);
  for (const PqMesh* m : {&stripe, &strap, &goggle_frame, &chin, &vent, &peak}) pq_merge(&shell, *m);
  return {shell, lens};
}

std::vector<uint8_t> sheet(const uint8_t colours[8][3]) {
  std::vector<uint8_t> rgb(64 * 64 * 3);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      int row = y / 16, column = x / 16;
      int set = (row == 1 || row == 2) ? 1 : 0;  // rows 1 and 2 the second set, mirrored in v
      const uint8_t* c = colours[set * 4 + column];
      uint8_t* p = &rgb[(size_t)(y * 64 + x) * 3];
      p[0] = c[0], p[1] = c[1], p[2] = c[2];
    }
  return rgb;
}

bool write(const std::string& path, const std::vector<PqMesh>& blocks, int bones) {
  if (pq_write_file_levels(path.c_str(), blocks, bones, bones ? "rider" : "none")) return true;
  fprintf(stderr, "brakkan_rider_models: can't write '%.900s'\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: brakkan_rider_models OUTDIR\n");
    return 1;
  }
  std::string dir = argv[1];
  // Every row of the table shares the rider geometry: the first one serves.
  Body body = body_meshes(*bikemodel_table());
  std::vector<PqMesh> full(1), first_person(1);
  for (const PqMesh& m : body.limbs) pq_merge(&full[0], m), pq_merge(&first_person[0], m);
  for (const PqMesh& m : body.upper_arms) pq_merge(&full[0], m);
  for (const PqMesh& m : body.trunk) pq_merge(&full[0], m);
  full[0].f0 = first_person[0].f0 = 4;
  if (!write(dir + "/rider_body.pq", full, BONES)) return 1;
  if (!write(dir + "/rider_body_fp.pq", first_person, BONES)) return 1;
  if (!write(dir + "/rider_head.pq", helmet(), 0)) return 1;
  // The number on the white panel of the jersey's back (+z of the bind
  // pose): one quad taking the whole plate texture, upright for a viewer
  // behind the rider, 0.04 ft proud of the panel so that the depth buffer
  // keeps it in front.
  const float(*bind)[3] = bikemodel_table()->rider_bind_pose;
  const float span = bind[L_UPPER][1] - bind[TORSO][1];
  const float back[3] = {0, bind[TORSO][1] + span * 0.42f, bind[TORSO][2] + 0.35f};
  PqMesh plate;
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (auto& k : corners) {
    PqVertex v;
    v.p[0] = back[0] + 0.26f * k[0], v.p[1] = back[1] + 0.26f * k[1], v.p[2] = back[2];
    v.n[0] = 0, v.n[1] = 0, v.n[2] = 1;
    v.uv[0] = (k[0] + 1) * 0.5f, v.uv[1] = (k[1] + 1) * 0.5f;  // the loader flips v
    plate.vertices.push_back(v);
  }
  plate.triangles = {0, 1, 2, 0, 2, 3};
  bind_to(&plate, TORSO);
  plate.f0 = 8;
  if (!write(dir + "/rider_plate.pq", {plate}, BONES)) return 1;

  // Gear and helmets: the default and three variants for the line-up, each
  // in two colours at least (main, second colour of stripes and panels).
  struct Gear {
    const char* suffix;
    uint8_t jersey[3], accent[3], pants[3], boots[3], gloves[3];
    uint8_t shell[3], trim[3];
  };
  const Gear gear[4] = {
      {"", {235, 235, 235}, {200, 40, 30}, {40, 40, 50}, {235, 235, 235}, {30, 30, 30}, {240, 240, 240}, {200, 40, 30}},
      {"-alt1", {200, 30, 30}, {240, 240, 240}, {60, 20, 20}, {235, 235, 235}, {200, 30, 30}, {200, 30, 30}, {240, 240, 240}},
      {"-alt2", {30, 60, 200}, {240, 200, 20}, {25, 35, 90}, {30, 30, 30}, {240, 200, 20}, {30, 60, 200}, {240, 200, 20}},
      {"-alt3", {240, 200, 20}, {30, 30, 30}, {30, 30, 30}, {240, 200, 20}, {30, 30, 30}, {240, 200, 20}, {30, 30, 30}},
  };
  for (const Gear& g : gear) {
    const uint8_t body_colours[8][3] = {{g.jersey[0], g.jersey[1], g.jersey[2]}, {g.pants[0], g.pants[1], g.pants[2]},
                                        {g.boots[0], g.boots[1], g.boots[2]},    {g.gloves[0], g.gloves[1], g.gloves[2]},
                                        {210, 170, 140},                         {g.accent[0], g.accent[1], g.accent[2]},
                                        {240, 240, 240},                         {170, 172, 176}};
    const uint8_t head_colours[8][3] = {{g.shell[0], g.shell[1], g.shell[2]}, {g.trim[0], g.trim[1], g.trim[2]},
                                        {25, 30, 40},                         {30, 30, 32},
                                        {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    std::vector<uint8_t> b = sheet(body_colours), h = sheet(head_colours);
    // The variants are made as "<name>.made": the build stores them in the
    // archive under their names, and the skin lists must see each skin once.
    const std::string made = *g.suffix ? ".made" : "";
    if (!img_write_png_rgb((dir + "/rider_body" + g.suffix + ".png" + made).c_str(), b.data(), 64, 64) ||
        !img_write_png_rgb((dir + "/rider_head" + g.suffix + ".png" + made).c_str(), h.data(), 64, 64)) {
      fprintf(stderr, "brakkan_rider_models: can't write the skins in '%.900s'\n", dir.c_str());
      return 1;
    }
  }
  return 0;
}
