// Makes ".pq" models of simple parts from their dimensions.
//
//   brakkan_pq_gen wheel <ring radius> <tyre radius> <hub radius> <out.pq>
//     a tyre torus and a hub about the x axis (feet), centred on the axle,
//     with its coarser levels of detail beside it (pq_write_file_levels)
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && !strcmp(argv[1], "wheel")) {
    float ring = (float)atof(argv[2]), section = (float)atof(argv[3]), hub = (float)atof(argv[4]);
    PqMesh t = tyre(ring, section, 12, 32);
    t.f0 = 4;
    t.rgb[0] = t.rgb[1] = t.rgb[2] = 0.1f;
    PqMesh h = pq_cylinder(hub, -hub * 0.3f, hub * 0.3f, 24);
    // The rim: a flat ring from the hub out to the tyre.
    PqMesh rim = pq_lathe({ring - section * 0.8f, hub}, {0, 0}, 32);
    pq_merge(&h, rim);
    h.f0 = 64;
    h.rgb[0] = h.rgb[1] = h.rgb[2] = 0.8f;
    axis_y_to_x(&t);
    axis_y_to_x(&h);
    if (!pq_write_file_levels(argv[5], {t, h})) {
      fprintf(stderr, "pq_gen: can't write %s\n", argv[5]);
      return 1;
    }
    return 0;
  }
  fprintf(stderr, "usage: %s wheel ring tyre hub out.pq\n", argv[0]);
  return 2;
}
