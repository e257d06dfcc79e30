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
//                     boots, gloves; helmet shell, visor, trim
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
// and 2 mirrored, so a flipped v lands on the same colour.
enum Swatch { JERSEY, PANTS, BOOTS, GLOVES, SKIN_TONE, SHELL, VISOR, TRIM };

void set_swatch(PqMesh* m, Swatch s) {
  int column = (int)s % 4, row = (int)s < 4 ? 0 : 1;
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

void bind_to(PqMesh* m, int bone) {
  for (PqVertex& v : m->vertices) {
    v.w.assign(BONES, 0.0f);
    v.w[bone] = 1.0f;
  }
}

PqMesh part(PqMesh m, Swatch s, int bone, float shininess) {
  set_swatch(&m, s);
  bind_to(&m, bone);
  m.f0 = shininess;
  return m;
}

const int limb_segments = 12;

// A limb segment from a to b along one axis (x for arms, y for legs).
PqMesh limb(const float from[3], float length, float radius, bool along_x, float sign) {
  PqMesh m = pq_cylinder(radius, 0.0f, length, limb_segments);
  if (along_x) y_to_x(&m, sign);
  else  // down the leg: half a turn about x keeps the faces outward
    for (PqVertex& v : m.vertices) v.p[1] = -v.p[1], v.n[1] = -v.n[1], v.p[2] = -v.p[2], v.n[2] = -v.n[2];
  translate(&m, from[0], from[1], from[2]);
  return m;
}

struct Body {
  std::vector<PqMesh> limbs, trunk;
};

Body body_meshes(const BikeModel& m) {
  const float(*bind)[3] = m.rider_bind_pose;
  Body body;
  for (int side = 0; side < 2; side++) {
    float sign = side ? 1.0f : -1.0f;
    // Arms along x: shoulder to elbow, elbow to wrist, then the glove.
    body.limbs.push_back(part(limb(bind[L_UPPER + side], m.upper_arm, 0.17f, true, sign), JERSEY, L_UPPER + side, 4));
    body.limbs.push_back(part(limb(bind[L_FOREARM + side], m.forearm - 0.15f, 0.14f, true, sign), JERSEY,
                              L_FOREARM + side, 4));
    float hand[3] = {bind[L_FOREARM + side][0] + sign * (m.forearm - 0.08f), bind[L_FOREARM + side][1],
                     bind[L_FOREARM + side][2]};
    body.limbs.push_back(part(pq_box(hand, 0.09f, 0.1f, 0.12f), GLOVES, L_FOREARM + side, 8));
    // Legs down y: hip to knee, knee to ankle, then the boot.
    body.limbs.push_back(part(limb(bind[L_THIGH + side], m.thigh, 0.25f, false, 1), PANTS, L_THIGH + side, 4));
    body.limbs.push_back(part(limb(bind[L_SHIN + side], m.shin - 0.55f, 0.19f, false, 1), PANTS, L_SHIN + side, 4));
    float boot[3] = {bind[L_SHIN + side][0], bind[L_SHIN + side][1] - m.shin + 0.3f, bind[L_SHIN + side][2] - 0.12f};
    body.limbs.push_back(part(pq_box(boot, 0.2f, 0.32f, 0.36f), BOOTS, L_SHIN + side, 16));
  }
  // Trunk: pelvis to shoulders, chest, neck.
  float hips = bind[TORSO][1], shoulders = bind[L_UPPER][1];
  float pelvis[3] = {0, hips + 0.25f, bind[TORSO][2]};
  float chest[3] = {0, (hips + shoulders) * 0.5f + 0.25f, bind[TORSO][2]};
  float neck[3] = {0, shoulders + 0.2f, bind[TORSO][2]};
  body.trunk.push_back(part(pq_box(pelvis, 0.45f, 0.3f, 0.3f), PANTS, TORSO, 4));
  body.trunk.push_back(part(pq_box(chest, 0.6f, (shoulders - hips) * 0.5f - 0.05f, 0.33f), JERSEY, TORSO, 4));
  body.trunk.push_back(part(pq_box(neck, 0.14f, 0.16f, 0.14f), SKIN_TONE, TORSO, 4));
  return body;
}

std::vector<PqMesh> helmet() {
  // A shell of revolution about y over the neck, a visor and a chin bar at -z.
  std::vector<float> r, y;
  const int rings = 10;
  for (int i = 0; i <= rings; i++) {
    float a = (float)M_PI * ((float)i / (float)rings - 0.5f);
    r.push_back(0.44f * std::cos(a) + 0.001f);
    y.push_back(0.38f + 0.46f * std::sin(a));
  }
  PqMesh shell = pq_lathe(r, y, 18);
  set_swatch(&shell, SHELL);
  shell.f0 = 48;
  const float visor_at[3] = {0, 0.4f, -0.38f}, chin_at[3] = {0, 0.1f, -0.36f}, peak_at[3] = {0, 0.78f, -0.42f};
  PqMesh visor = pq_box(visor_at, 0.3f, 0.12f, 0.08f);
  set_swatch(&visor, VISOR);
  visor.f0 = 96;
  PqMesh chin = pq_box(chin_at, 0.26f, 0.12f, 0.12f);
  set_swatch(&chin, TRIM);
  PqMesh peak = pq_box(peak_at, 0.34f, 0.03f, 0.22f);
  set_swatch(&peak, TRIM);
  pq_merge(&shell, chin);
  pq_merge(&shell, peak);
  return {shell, visor};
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
  for (const PqMesh& m : body.trunk) pq_merge(&full[0], m);
  full[0].f0 = first_person[0].f0 = 4;
  if (!write(dir + "/rider_body.pq", full, BONES)) return 1;
  if (!write(dir + "/rider_body_fp.pq", first_person, BONES)) return 1;
  if (!write(dir + "/rider_head.pq", helmet(), 0)) return 1;
  // On the jersey's back (+z of the bind pose), over the chest.
  const float(*bind)[3] = bikemodel_table()->rider_bind_pose;
  const float back[3] = {0, (bind[TORSO][1] + bind[L_UPPER][1]) * 0.5f + 0.35f, bind[TORSO][2] + 0.35f};
  PqMesh plate = pq_box(back, 0.32f, 0.3f, 0.015f);
  bind_to(&plate, TORSO);
  plate.f0 = 8;
  if (!write(dir + "/rider_plate.pq", {plate}, BONES)) return 1;

  const uint8_t body_colours[8][3] = {{200, 40, 30}, {40, 40, 50}, {235, 235, 235}, {30, 30, 30},
                                      {210, 170, 140}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  const uint8_t head_colours[8][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                      {0, 0, 0}, {240, 240, 240}, {25, 30, 40}, {200, 40, 30}};
  std::vector<uint8_t> b = sheet(body_colours), h = sheet(head_colours);
  if (!img_write_png_rgb((dir + "/rider_body.png").c_str(), b.data(), 64, 64) ||
      !img_write_png_rgb((dir + "/rider_head.png").c_str(), h.data(), 64, 64)) {
    fprintf(stderr, "brakkan_rider_models: can't write the skins in '%.900s'\n", dir.c_str());
    return 1;
  }
  return 0;
}
