// brakkan_bike_shapes OUTDIR HEADER: writes the bikes' sphere-set shape files
// (".shp") from the geometry of the bike model table, so that the parts
// collide where they are drawn, and the header with the digest of those
// files that the program compares at start-up.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/rmd160.h"
#include "sim/bike.h"

namespace {

struct Ball {
  float x, y, z, radius;
};

// Surface constants of each kind of part: friction, stiffness (lbf/ft) and damping.
struct Surface {
  float friction, stiffness, damping;
};

const Surface metal = {0.5f, 20000.0f, 2000.0f};
const Surface plastic = {0.7f, 12000.0f, 1200.0f};
const Surface rubber = {1.0f, 25000.0f, 2500.0f};
const Surface flesh = {0.8f, 8000.0f, 800.0f};

struct ShapeFile {
  const char* name;
  std::string text;
};

void add(std::string* text, const Ball& b, const Surface& s) {
  char line[160];
  snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f %.3f %.1f %.1f\n", b.x, b.y, b.z, b.radius, s.friction,
           s.stiffness, s.damping);
  *text += line;
}

std::string shape(const std::vector<std::pair<Ball, Surface>>& balls) {
  std::string text = std::to_string(balls.size()) + "\n";
  for (const auto& b : balls) add(&text, b.first, b.second);
  return text;
}

// A point given in the bike's rest frame, relative to a body's rest position.
Ball at(const float body[3], float x, float y, float z, float radius) {
  return {x - body[0], y - body[1], z - body[2], radius};
}

// Balls along a segment from a to b (rest frame), relative to a body.
void segment(std::vector<std::pair<Ball, Surface>>* out, const float body[3], const float a[3], const float b[3],
             int n, float radius, const Surface& s) {
  for (int i = 0; i < n; i++) {
    float t = n == 1 ? 0.5f : (float)i / (float)(n - 1);
    out->push_back({at(body, a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2]), radius), s});
  }
}

// A rod from a to b (rest frame): balls no further apart than their
// diameter, so that no other bike's fork leg or swingarm arm passes between
// them and lodges beside the tyre.
void rod(std::vector<std::pair<Ball, Surface>>* out, const float body[3], const float a[3], const float b[3],
         float radius, const Surface& s) {
  float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  segment(out, body, a, b, (int)std::ceil(length / (2.0f * radius)) + 1, radius, s);
}

std::string wheel(const WheelSpec& w) {
  // The tyre as 16 balls on its ring, the same places as the wheel's masses.
  std::vector<std::pair<Ball, Surface>> balls;
  for (int i = 0; i < 16; i++) {
    double angle = i * 3.14159265358979323846 / 8.0;
    balls.push_back({{0.0f, (float)(w.ring_radius * std::cos(angle)), (float)(w.ring_radius * std::sin(angle)),
                      w.tyre_radius},
                     rubber});
  }
  return shape(balls);
}

std::vector<ShapeFile> make_shapes(const BikeModel& m) {
  std::vector<ShapeFile> files;
  const float* ch = m.chassis_position;
  const float* sh = m.steering_head_position;
  const float* fl = m.fork_lower_position;
  const float* sw = m.swingarm_position;
  float half = m.fork_leg_spacing * 0.5f;

  // Frame: steering head to engine cradle, tank, seat, rear fender, skid plate,
  // radiator shrouds, the pegs.
  std::vector<std::pair<Ball, Surface>> frame;
  float head[3] = {0, sh[1] - 0.15f, sh[2] + 0.2f}, cradle[3] = {0, 1.15f, 3.5f};
  segment(&frame, ch, head, cradle, 3, 0.3f, metal);
  frame.push_back({at(ch, 0, 1.55f, 3.45f, 0.55f), metal});   // engine
  frame.push_back({at(ch, 0, 2.55f, 2.85f, 0.45f), plastic}); // tank
  float seat_a[3] = {0, 2.6f, 3.4f}, seat_b[3] = {0, 2.65f, 5.0f};
  segment(&frame, ch, seat_a, seat_b, 3, 0.35f, plastic);
  frame.push_back({at(ch, 0, 2.6f, 5.75f, 0.3f), plastic});   // rear fender
  frame.push_back({at(ch, half, 2.2f, 2.75f, 0.3f), plastic}); // shrouds
  frame.push_back({at(ch, -half, 2.2f, 2.75f, 0.3f), plastic});
  frame.push_back({{m.left_peg[0], m.left_peg[1], m.left_peg[2], 0.15f}, metal});
  frame.push_back({{m.right_peg[0], m.right_peg[1], m.right_peg[2], 0.15f}, metal});
  files.push_back({"generic_frame.shp", shape(frame)});

  // Fork upper: the bar with its grips and the front number plate.
  std::vector<std::pair<Ball, Surface>> upper;
  upper.push_back({{m.left_grip[0], m.left_grip[1], m.left_grip[2], 0.15f}, plastic});
  upper.push_back({{m.right_grip[0], m.right_grip[1], m.right_grip[2], 0.15f}, plastic});
  upper.push_back({{0, m.left_grip[1] - 0.1f, m.left_grip[2] - 0.05f, 0.2f}, metal});
  upper.push_back({{0, 0.25f, -0.3f, 0.3f}, plastic});
  files.push_back({"generic_fork_upper.shp", shape(upper)});

  // Fork lower: two legs down to the axle, the front fender over the tyre.
  std::vector<std::pair<Ball, Surface>> lower;
  const float* axle = m.front_wheel.axle;
  for (float side : {half, -half}) {
    float top[3] = {side, fl[1] + 0.3f, fl[2] + 0.15f}, bottom[3] = {side, axle[1], axle[2]};
    rod(&lower, fl, top, bottom, m.fork_leg_spacing / 8.0f + 0.02f, metal);
  }
  float outer = m.front_wheel.ring_radius + m.front_wheel.tyre_radius;
  lower.push_back({at(fl, 0, axle[1] + outer + 0.15f, axle[2] - 0.1f, 0.25f), plastic});
  files.push_back({"generic_fork_lower.shp", shape(lower)});

  // Swingarm: two arms from the pivot to the rear axle.
  std::vector<std::pair<Ball, Surface>> arm;
  for (float side : {m.chassis_box[0] * 0.5f, -m.chassis_box[0] * 0.5f}) {
    float a[3] = {side, m.swingarm_pivot[1], m.swingarm_pivot[2]};
    float b[3] = {side, m.rear_wheel.axle[1], m.rear_wheel.axle[2]};
    rod(&arm, sw, a, b, 0.14f, metal);
  }
  files.push_back({"generic_swingarm.shp", shape(arm)});

  files.push_back({"front_wheel.shp", wheel(m.front_wheel)});
  files.push_back({"rear_wheel.shp", wheel(m.rear_wheel)});

  // Rider, in the rider body's frame: helmet over the neck, chest, shoulders, pelvis.
  std::vector<std::pair<Ball, Surface>> rider;
  rider.push_back({{0, m.neck_point[1] + 0.45f, m.neck_point[2] - 0.05f, 0.45f}, flesh});
  rider.push_back({{0, 0.25f, -0.35f, 0.55f}, flesh});
  rider.push_back({{m.left_shoulder[0], m.left_shoulder[1], m.left_shoulder[2], 0.3f}, flesh});
  rider.push_back({{m.right_shoulder[0], m.right_shoulder[1], m.right_shoulder[2], 0.3f}, flesh});
  rider.push_back({{0, (m.left_hip[1] + m.left_shoulder[1]) * 0.5f, 0.1f, 0.45f}, flesh});
  rider.push_back({{0, m.left_hip[1], m.left_hip[2], 0.45f}, flesh});
  files.push_back({"generic_rider.shp", shape(rider)});
  return files;
}

bool write(const std::string& path, const std::string& text) {
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = fwrite(text.data(), 1, text.size(), out) == text.size();
  return fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: brakkan_bike_shapes OUTDIR HEADER\n");
    return 1;
  }
  // Every row shares these parts; the first row gives their geometry.
  std::vector<ShapeFile> files = make_shapes(bikemodel_table()[0]);
  for (const ShapeFile& f : files) {
    std::string path = std::string(argv[1]) + "/" + f.name;
    if (!write(path, f.text)) {
      fprintf(stderr, "brakkan_bike_shapes: can't write '%.900s'\n", path.c_str());
      return 1;
    }
  }
  // The digest the start-up check computes: the files in this order.
  static const char* const order[] = {"generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp",
                                      "generic_swingarm.shp", "front_wheel.shp", "rear_wheel.shp",
                                      "generic_rider.shp"};
  Rmd160Ctx c;
  rmd160_init(&c);
  for (const char* name : order)
    for (const ShapeFile& f : files)
      if (std::string(f.name) == name) rmd160_update(&c, f.text.data(), (uint32_t)f.text.size());
  rmd160_final(&c);
  char hex[41];
  for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", c.digest[i]);
  std::string header = "// Made by brakkan_bike_shapes: the digest of the generic bike shape files.\n#pragma once\n"
                       "#define BRAKKAN_BIKE_FILES_DIGEST \"" + std::string(hex) + "\"\n";
  if (!write(argv[2], header)) {
    fprintf(stderr, "brakkan_bike_shapes: can't write '%.900s'\n", argv[2]);
    return 1;
  }
  return 0;
}
