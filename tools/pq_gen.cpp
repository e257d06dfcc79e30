// Makes ".pq" models of simple parts from their dimensions.
//
//   brakkan_pq_gen wheel <ring radius> <tyre radius> <hub radius> <out.pq>
//     a knobby tyre torus and a hub about the x axis (feet), centred on the axle,
//     with its coarser levels of detail beside it, smooth tyres without knobs
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/pq_write.h"

namespace {

// Turns a mesh built about y so that its axis is x: (x, y, z) -> (y, -x, z).
void axis_y_to_x(PqMesh* m) {
  for (PqVertex& v : m->vertices) {
    float p0 = v.p[0], n0 = v.n[0];
    v.p[0] = v.p[1], v.p[1] = -p0;
    v.n[0] = v.n[1], v.n[1] = -n0;
  }
}

PqMesh tyre(float ring, float section, int around, int segments) {
  std::vector<float> r, y;
  for (int i = 0; i <= around; i++) {
    float phi = 2 * (float)M_PI * i / around;
    r.push_back(ring + section * std::cos(phi));
    y.push_back(section * std::sin(phi));
  }
  return pq_lathe(r, y, segments);
}

// The tread's knobs: blocks standing on the tyre's crown in two staggered
// rows and a row on each shoulder, each turned to face out from the axle.
PqMesh knobs(float ring, float section) {
  PqMesh all;
  const int around = 36;
  const float height = 0.07f, across = 0.1f, along = 0.1f;  // feet
  for (int i = 0; i < around; i++)
    for (int row = 0; row < 4; row++) {
      // Centre rows at +-0.09 ft, shoulders at +-0.24 ft across the tread; the
      // rows take turns so that the pattern steps round the tyre.
      const float offsets[4] = {-0.09f, 0.09f, -0.24f, 0.24f};
      if (row < 2 ? i % 2 != row : i % 2 != 0) continue;
      const float y = offsets[row];
      const float surface = ring + std::sqrt(std::fmax(0.0f, section * section - y * y));
      const float centre[3] = {surface + height * 0.5f - 0.02f, y, 0};
      PqMesh k = pq_box(centre, height * 0.5f, across * 0.5f, along * 0.5f);
      // Shoulder knobs lean out with the tyre's side.
      const float tilt = row >= 2 ? std::asin(y / section) : 0.0f;
      const float ang = 2 * (float)M_PI * (float)i / around;
      const float ct = std::cos(tilt), st = std::sin(tilt), ca = std::cos(ang), sa = std::sin(ang);
      for (PqVertex& v : k.vertices) {
        for (float* q : {v.p, v.n}) {
          // Tilt about the knob's own tangent (z) at its centre, then turn about y.
          const bool point = q == v.p;
          float x = q[0] - (point ? centre[0] : 0), yy = q[1] - (point ? centre[1] : 0);
          float tx = x * ct - yy * st, ty = x * st + yy * ct;
          tx += point ? centre[0] : 0, ty += point ? centre[1] : 0;
          const float z = q[2];
          q[0] = tx * ca + z * sa, q[1] = ty, q[2] = -tx * sa + z * ca;
        }
      }
      pq_merge(&all, k);
    }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && !strcmp(argv[1], "wheel")) {
    float ring = (float)atof(argv[2]), section = (float)atof(argv[3]), hub = (float)atof(argv[4]);
    PqMesh t = tyre(ring, section, 12, 32);
    t.f0 = 4;
    t.rgb[0] = t.rgb[1] = t.rgb[2] = 0.1f;
    PqMesh knobby = t;
    pq_merge(&knobby, knobs(ring, section));
    PqMesh h = pq_cylinder(hub, -hub * 0.3f, hub * 0.3f, 24);
    // The rim: a flat ring from the hub out to the tyre.
    PqMesh rim = pq_lathe({ring - section * 0.8f, hub}, {0, 0}, 32);
    pq_merge(&h, rim);
    h.f0 = 64;
    h.rgb[0] = h.rgb[1] = h.rgb[2] = 0.8f;
    axis_y_to_x(&t);
    axis_y_to_x(&knobby);
    axis_y_to_x(&h);
    // The knobs are a few pixels from 16 ft on: the coarser levels thin the
    // smooth tyre and leave them out.
    bool ok = pq_write_file(argv[5], {knobby, h});
    for (int level = 0; ok && level < PQ_LEVELS; level++)
      ok = pq_write_file(pq_level_path(argv[5], level).c_str(), pq_level({t, h}, level));
    if (!ok) {
      fprintf(stderr, "pq_gen: can't write %s\n", argv[5]);
      return 1;
    }
    return 0;
  }
  fprintf(stderr, "usage: %s wheel ring tyre hub out.pq\n", argv[0]);
  return 2;
}
