// The ".pq" writer: generated meshes as the game's text model format.
#include "tools/pq_write.h"

#include <meshoptimizer.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Builds simple meshes, thins them into coarser levels of detail and prints them as text. The
// shape builders fill a PqMesh with vertices and indices wound counter-clockwise from outside, and
// quad adds two triangles for corners given in that order. For a level, pq_simplify merges
// neighbouring lit blocks, then thin optionally smooths each one, splits it into connected pieces,
// simplifies each piece and drops unused vertices. pq_write turns the blocks into text and
// pq_write_file saves it.
void quad(PqMesh* m, int32_t a, int32_t b, int32_t c, int32_t d) {
  m->triangles.insert(m->triangles.end(), {a, b, c, a, c, d});
}

PqVertex vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  PqVertex out;
  out.p[0] = x, out.p[1] = y, out.p[2] = z;
  out.n[0] = nx, out.n[1] = ny, out.n[2] = nz;
  out.uv[0] = u, out.uv[1] = v;
  return out;
}

}  // namespace

// Gives each face its own four vertices, 24 in all, because corners shared between faces could not
// hold a separate flat normal for each.
PqMesh pq_box(const float c[3], float hx, float hy, float hz) {
  PqMesh m;
  // Each face: normal axis and sign, then two tangent axes ordered so that the
  // corners run counter-clockwise seen from outside.
  for (int axis = 0; axis < 3; axis++)
    for (int sign = -1; sign <= 1; sign += 2) {
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      if (sign < 0) std::swap(u, v);
      float h[3] = {hx, hy, hz};
      int32_t base = (int32_t)m.vertices.size();
      const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (auto& k : corners) {
        float p[3], n[3] = {0, 0, 0};
        p[axis] = c[axis] + sign * h[axis];
        p[u] = c[u] + k[0] * h[u];
        p[v] = c[v] + k[1] * h[v];
        n[axis] = (float)sign;
        m.vertices.push_back(vertex(p[0], p[1], p[2], n[0], n[1], n[2], (k[0] + 1) / 2, (k[1] + 1) / 2));
      }
      quad(&m, base, base + 1, base + 2, base + 3);
    }
  return m;
}

// Sweeps the profile points (r, y) about the y axis. Each row has segments + 1 vertices: the last
// repeats the first one's place so that u can run from 0 to 1 without jumping back across the
// seam. r and y must be equally long.
PqMesh pq_lathe(const std::vector<float>& r, const std::vector<float>& y, int segments) {
  PqMesh m;
  size_t rows = r.size();
  // A closed profile (last point on the first) takes its end normals across the seam.
  bool closed = rows > 2 && std::fabs(r[0] - r[rows - 1]) < 1e-6f && std::fabs(y[0] - y[rows - 1]) < 1e-6f;
  for (size_t i = 0; i < rows; i++) {
    // Profile normal from the neighbouring points, turned outward.
    size_t a = i > 0 ? i - 1 : (closed ? rows - 2 : i);
    // For a closed profile of 13 points, row 0 takes its neighbours from rows 11 and 1, stepping
    // over row 12, which repeats row 0. An open end uses itself and its one neighbour.
    size_t b = i + 1 < rows ? i + 1 : (closed ? 1 : i);
    float dr = r[b] - r[a], dy = y[b] - y[a];
    // The profile's direction turned a quarter: a wall climbing in y gets (1, 0), away from the
    // axis. Running the profile the other way flips both the normals and the winding.
    float nr = dy, ny = -dr;
    float len = std::sqrt(nr * nr + ny * ny);
    if (len > 0) nr /= len, ny /= len;
    for (int s = 0; s <= segments; s++) {
      float ang = 2 * (float)M_PI * s / segments;
      float cs = std::cos(ang), sn = std::sin(ang);
      m.vertices.push_back(vertex(r[i] * cs, y[i], -r[i] * sn, nr * cs, ny, -nr * sn, (float)s / segments,
                                  rows > 1 ? (float)i / (rows - 1) : 0));
    }
  }
  int32_t w = segments + 1;
  for (size_t i = 0; i + 1 < rows; i++)
    for (int s = 0; s < segments; s++) {
      int32_t a = (int32_t)i * w + s;
      quad(&m, a, a + 1, a + 1 + w, a + w);
    }
  return m;
}

// y0 must be below y1, or the side faces inward. The caps have their own ring vertices since their
// normals differ from the side's.
PqMesh pq_cylinder(float radius, float y0, float y1, int segments) {
  PqMesh m = pq_lathe({radius, radius}, {y0, y1}, segments);
  // Caps: a centre vertex and a ring facing down (y0) or up (y1).
  for (int cap = 0; cap < 2; cap++) {
    float y = cap ? y1 : y0, ny = cap ? 1.0f : -1.0f;
    int32_t centre = (int32_t)m.vertices.size();
    m.vertices.push_back(vertex(0, y, 0, 0, ny, 0, 0.5f, 0.5f));
    for (int s = 0; s < segments; s++) {
      float ang = 2 * (float)M_PI * s / segments;
      m.vertices.push_back(vertex(radius * std::cos(ang), y, -radius * std::sin(ang), 0, ny, 0,
                                  0.5f + 0.5f * std::cos(ang), 0.5f + 0.5f * std::sin(ang)));
    }
    for (int s = 0; s < segments; s++) {
      // The cap ring has no repeated seam vertex, so the last segment wraps round to the first.
      int32_t a = centre + 1 + s, b = centre + 1 + (s + 1) % segments;
      if (cap) m.triangles.insert(m.triangles.end(), {centre, a, b});
      else m.triangles.insert(m.triangles.end(), {centre, b, a});
    }
  }
  return m;
}

// Lays a flat strip along x facing up y, two vertices per section, each weighted between the two
// nearest bones. sections must be at least 1. With no bones the weights stay empty.
PqMesh pq_skinned_strip(float length, float width, int sections, int bones) {
  PqMesh m;
  for (int i = 0; i <= sections; i++) {
    float x = length * i / sections;
    // Position along the bones: bone k sits at k / (bones - 1) of the length.
    float t = bones > 1 ? (float)i / sections * (bones - 1) : 0;
    int k = (int)t;
    // The far end would otherwise have no next bone. With 3 bones t is 2 there, so k becomes 1 and
    // f becomes 1, putting the full weight on bone 2.
    if (k >= bones - 1) k = bones > 1 ? bones - 2 : 0;
    float f = bones > 1 ? t - k : 0;
    for (int side = 0; side < 2; side++) {
      PqVertex v = vertex(x, 0, side ? -width / 2 : width / 2, 0, 1, 0, (float)i / sections, (float)side);
      v.w.assign(bones, 0.0f);
      if (bones == 1) v.w[0] = 1;
      else if (bones > 1) {
        v.w[k] = 1 - f;
        v.w[k + 1] += f;
      }
      m.vertices.push_back(v);
    }
  }
  for (int i = 0; i < sections; i++) {
    int32_t a = i * 2;
    quad(&m, a, a + 2, a + 3, a + 1);
  }
  return m;
}

void pq_merge(PqMesh* a, const PqMesh& b) {
  // Taken before the insert, since b's indices shift by the number of vertices a had until then.
  // The material of a is kept.
  int32_t base = (int32_t)a->vertices.size();
  a->vertices.insert(a->vertices.end(), b.vertices.begin(), b.vertices.end());
  for (int32_t i : b.triangles) a->triangles.push_back(base + i);
}

// Prints a PQ2 header with the skeleton when there are bones, else PQ1, where skeleton is not
// read. Triangle indices count from the start of their own block.
std::string pq_write(const std::vector<PqMesh>& blocks, int bones, const char* skeleton) {
  std::string out;
  char line[512];
  if (bones > 0) snprintf(line, sizeof line, "PQ2\n%d %s\n", bones, skeleton);
  else snprintf(line, sizeof line, "PQ1\n");
  out += line;
  for (const PqMesh& m : blocks) {
    snprintf(line, sizeof line, "%g %g %g %g %g %d %d\n", m.f0, m.f1, m.rgb[0], m.rgb[1], m.rgb[2],
             (int)m.vertices.size(), (int)(m.triangles.size() / 3));
    out += line;
    for (const PqVertex& v : m.vertices) {
      snprintf(line, sizeof line, "%.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g", v.p[0], v.p[1], v.p[2], v.n[0], v.n[1],
               v.n[2], v.uv[0], v.uv[1]);
      out += line;
      for (int b = 0; b < bones; b++) {
        // Vertices with fewer weights than bones are padded with zeros, so every vertex line has
        // the same number of fields.
        snprintf(line, sizeof line, " %.7g", b < (int)v.w.size() ? v.w[b] : 0.0f);
        out += line;
      }
      out += "\n";
    }
    for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
      snprintf(line, sizeof line, "%d %d %d\n", m.triangles[t], m.triangles[t + 1], m.triangles[t + 2]);
      out += line;
    }
  }
  return out;
}

// Path suffix, allowed error in model units, and whether to smooth before thinning.
const PqLevel pq_levels[PQ_LEVELS] = {{"_lod4", 0.075f, false}, {"_lod5", 0.15f, true}};

namespace {

// The block with only the vertices its triangles use, in their first order.
PqMesh compact(const PqMesh& m, const std::vector<unsigned>& indices) {
  // The copy carries the material over; only the vertices and triangles are rebuilt.
  PqMesh out = m;
  out.vertices.clear();
  out.triangles.clear();
  std::vector<int32_t> remap(m.vertices.size(), -1);
  for (unsigned i : indices) {
    if (remap[i] < 0) {
      remap[i] = (int32_t)out.vertices.size();
      out.vertices.push_back(m.vertices[i]);
    }
    out.triangles.push_back(remap[i]);
  }
  return out;
}

// One vertex for each position, texture coordinate and weights, with the
// normalised sum of the normals that met there.
PqMesh smoothed(const PqMesh& m) {
  PqMesh out = m;
  out.vertices.clear();
  out.triangles.clear();
  std::map<std::vector<uint32_t>, int32_t> index;
  std::vector<int32_t> remap(m.vertices.size());
  for (size_t i = 0; i < m.vertices.size(); i++) {
    const PqVertex& v = m.vertices[i];
    // Three words of position, two of texture coordinate, then the weights. Comparing bit patterns
    // means that only exactly equal values meet; a rounding difference keeps vertices apart.
    std::vector<uint32_t> key(5 + v.w.size());
    memcpy(key.data(), v.p, sizeof v.p);
    memcpy(key.data() + 3, v.uv, sizeof v.uv);
    if (!v.w.empty()) memcpy(key.data() + 5, v.w.data(), sizeof(float) * v.w.size());
    auto found = index.emplace(key, (int32_t)out.vertices.size());
    if (found.second) {
      out.vertices.push_back(v);
    } else {
      PqVertex& kept = out.vertices[(size_t)found.first->second];
      // Normals (1, 0, 0) and (0, 1, 0) add to (1, 1, 0), which the loop below scales to about
      // (0.71, 0.71, 0).
      for (int k = 0; k < 3; k++) kept.n[k] += v.n[k];
    }
    remap[i] = found.first->second;
  }
  for (PqVertex& v : out.vertices) {
    float len = std::sqrt(v.n[0] * v.n[0] + v.n[1] * v.n[1] + v.n[2] * v.n[2]);
    if (len > 0) v.n[0] /= len, v.n[1] /= len, v.n[2] /= len;
  }
  for (int32_t t : m.triangles) out.triangles.push_back(remap[(size_t)t]);
  return out;
}

// The pieces of a block: its triangles joined through shared corner positions
// (a tube, a box), each as its indices.
std::vector<std::vector<unsigned>> pieces(const PqMesh& m) {
  // A union-find over vertices: following parents ends at the one vertex that stands for the whole
  // piece.
  std::vector<size_t> parent(m.vertices.size());
  for (size_t i = 0; i < parent.size(); i++) parent[i] = i;
  auto root = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::map<std::vector<uint32_t>, size_t> at;  // first vertex at each position
  for (size_t i = 0; i < m.vertices.size(); i++) {
    std::vector<uint32_t> key(3);
    memcpy(key.data(), m.vertices[i].p, sizeof m.vertices[i].p);
    auto found = at.emplace(key, i);
    // Joins vertices that share a place but differ in normal or texture coordinate, without which
    // a box would fall into six separate faces.
    parent[root(i)] = root(found.first->second);
  }
  for (size_t t = 0; t + 2 < m.triangles.size(); t += 3)
    for (int k = 1; k < 3; k++) parent[root((size_t)m.triangles[t + k])] = root((size_t)m.triangles[t]);
  // Maps each root to its place in out, so pieces come in the order of their first triangles.
  std::map<size_t, size_t> slot;
  std::vector<std::vector<unsigned>> out;
  for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
    auto found = slot.emplace(root((size_t)m.triangles[t]), out.size());
    if (found.second) out.emplace_back();
    for (int k = 0; k < 3; k++) out[found.first->second].push_back((unsigned)m.triangles[t + k]);
  }
  return out;
}

// Twice the enclosed volume over the area: the radius of a tube, about the
// thickness of a plate; 0 for an open sheet.
float thickness(const PqMesh& m, const std::vector<unsigned>& indices) {
  double volume = 0, area = 0;
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const float* a = m.vertices[indices[t]].p;
    const float* b = m.vertices[indices[t + 1]].p;
    const float* c = m.vertices[indices[t + 2]].p;
    const double cross[3] = {(double)(b[1] - a[1]) * (c[2] - a[2]) - (double)(b[2] - a[2]) * (c[1] - a[1]),
                             (double)(b[2] - a[2]) * (c[0] - a[0]) - (double)(b[0] - a[0]) * (c[2] - a[2]),
                             (double)(b[0] - a[0]) * (c[1] - a[1]) - (double)(b[1] - a[1]) * (c[0] - a[0])};
    area += 0.5 * std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    // Signed volume of the tetrahedron from the origin to this triangle; over a closed piece these
    // sum to the enclosed volume. A 2 x 2 x 0.1 box has volume 0.4 and area 8.8, giving about
    // 0.09.
    volume += (a[0] * cross[0] + a[1] * cross[1] + a[2] * cross[2]) / 6.0;
  }
  return area > 0 ? (float)(2 * std::fabs(volume) / area) : 0.0f;
}

PqMesh thin(const PqMesh& source, float error, bool smooth) {
  if (source.triangles.empty()) return source;
  const PqMesh m = smooth ? smoothed(source) : source;
  std::vector<float> positions;
  positions.reserve(m.vertices.size() * 3);
  for (const PqVertex& v : m.vertices) positions.insert(positions.end(), v.p, v.p + 3);
  const size_t count = m.vertices.size();
  // meshopt_simplify takes its error relative to the mesh's extent, which this returns. On a block
  // of extent 3, an error of 0.15 is passed as 0.05. The scale covers the full vertex list, as
  // does each call below.
  const float scale = meshopt_simplifyScale(positions.data(), count, sizeof(float) * 3);
  // Vertices all at one point have no extent, and the division below needs one.
  if (!(scale > 0)) return m;
  std::vector<unsigned> kept;
  for (const std::vector<unsigned>& piece : pieces(m)) {
    // A piece thicker than half the error (a pixel at the level's distance)
    // moves by at most half its thickness, so it thins but never vanishes;
    // thinner ones and open sheets take the whole error.
    const float t = thickness(m, piece);
    // With error 0.15, a thickness of 0.05 allows the full 0.15, 0.1 allows only 0.05, and 0.4
    // allows 0.15 again.
    const float allowed = t < 0.5f * error ? error : std::fmin(error, 0.5f * t);
    std::vector<unsigned> out(piece.size());
    // No triangle count to aim for: as few as the error allows.
    const size_t n = meshopt_simplify(out.data(), piece.data(), piece.size(), positions.data(), count,
                                      sizeof(float) * 3, 0, allowed / scale, 0, nullptr);
    kept.insert(kept.end(), out.begin(), out.begin() + (ptrdiff_t)n);
  }
  return compact(m, kept);
}

}  // namespace

// Each unbroken run of blocks with f0 of 0 or more becomes one block with the material of its
// largest member. Runs of 100, 300 and 200 triangles take the second one's material; on a tie the
// earlier stays.
std::vector<PqMesh> pq_simplify(const std::vector<PqMesh>& blocks, float error, bool smooth) {
  std::vector<PqMesh> merged;
  size_t largest = 0;  // triangles of the member whose material the open lit run has
  bool run_open = false;
  for (const PqMesh& b : blocks) {
    if (b.f0 < 0) {  // reflective and self-lit blocks keep their own material and place
      merged.push_back(b);
      run_open = false;
      continue;
    }
    if (!run_open) {
      merged.push_back(b);
      largest = b.triangles.size();
      run_open = true;
      continue;
    }
    PqMesh& run = merged.back();
    if (b.triangles.size() > largest) {
      run.f0 = b.f0, run.f1 = b.f1;
      for (int k = 0; k < 3; k++) run.rgb[k] = b.rgb[k];
      largest = b.triangles.size();
    }
    pq_merge(&run, b);
  }
  // Thinning waits until the runs are complete, so smoothing and piece finding work across the
  // former block borders.
  for (PqMesh& b : merged) b = thin(b, error, smooth);
  return merged;
}

// level indexes pq_levels unchecked, so it must be from 0 to PQ_LEVELS - 1.
std::vector<PqMesh> pq_level(const std::vector<PqMesh>& blocks, int level) {
  return pq_simplify(blocks, pq_levels[level].error, pq_levels[level].smooth);
}

// Puts the suffix before the last ".pq": "wheel.pq" at level 0 gives "wheel_lod4.pq". A path
// without it gets the suffix at its end.
std::string pq_level_path(const std::string& path, int level) {
  size_t dot = path.rfind(".pq");
  if (dot == std::string::npos) dot = path.size();
  return path.substr(0, dot) + pq_levels[level].suffix + path.substr(dot);
}

// Writes the full model, then each level made afresh from the full blocks, so errors do not add up
// from level to level. It stops at the first failure, leaving the files already written.
bool pq_write_file_levels(const char* path, const std::vector<PqMesh>& blocks, int bones, const char* skeleton) {
  if (!pq_write_file(path, blocks, bones, skeleton)) return false;
  for (int level = 0; level < PQ_LEVELS; level++)
    if (!pq_write_file(pq_level_path(path, level).c_str(), pq_level(blocks, level), bones, skeleton))
      return false;
  return true;
}

// Binary mode keeps the line ends as written. The result also depends on fclose, where buffered
// data may still fail to reach the disk.
bool pq_write_file(const char* path, const std::vector<PqMesh>& blocks, int bones, const char* skeleton) {
  std::string text = pq_write(blocks, bones, skeleton);
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}
