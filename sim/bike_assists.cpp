// Riding assists for a slow bike whose rider puts a foot down: the dab
// amount, turning a stopped bike toward its line, and the holding force that
// pushes a leaning bike back upright.
#include <cmath>

#include "sim/col.h"
#include "sim/gate.h"
#include "sim/ride_local.h"
#include "track/track.h"

namespace {

constexpr float PI_F = 3.1415927f;

// The used slot with the fewest section ticks (the lowest index on ties), or null.
const AutoPilotLineSlot* best_slot(int32_t section) {
  const RaceLayout* l = &track.layout;
  int32_t r1 = l->first_lap_sections, r2 = l->normal_lap_sections;
  if (!l->line_store || section < 0) return nullptr;
  if (section >= r1) {
    if (r2 <= 0) return nullptr;
    section = r1 + (section - r1) % r2;
  }
  const AutoPilotLineSlot* best = nullptr;
  for (int j = 0; j < LINE_SLOTS_PER_SECTION; j++) {
    const AutoPilotLineSlot* s = &l->line_store[section * LINE_SLOTS_PER_SECTION + j];
    if (s->point_count >= 1 && s->points && (!best || s->section_ticks < best->section_ticks)) best = s;
  }
  return best;
}

bool gate_point(const BikeRecord* bike, float out[3]) {
  if (!gate_timing_on()) return false;
  int32_t e = gate_layout_entry(bike->gates_passed);
  if (e < 0) return false;
  if (e >= LAYOUT_NO_SECTION) e -= LAYOUT_NO_SECTION;
  if (e >= track.layout.checkpoint_count) return false;
  v3_copy(out, track.layout.checkpoints[e].position);
  return v3_finite(out);
}

bool aim_point(const BikeRecord* bike, int depth, float out[3]) {
  if (bike->personality != 0) {
    int32_t count = bike->line_points.count;
    if (bike->line_index < count && bike->line_points.data) {
      int32_t i = bike->line_index < 0 ? 0 : bike->line_index;
      if (i > count - 1) i = count - 1;
      v3_copy(out, (const float*)bike->line_points.data + 5 * i);
      return true;
    }
    return gate_point(bike, out);
  }
  if (!gate_timing_on()) return false;
  int32_t k = gate_section_index(bike->gates_passed) + depth;
  const AutoPilotLineSlot* slot = best_slot(k);
  if (slot && slot->point_count >= 2 && depth < 2) {
    float c[3];
    ride_position(bike->body[BODY_CHASSIS], c);
    int32_t nearest = 0;
    float best = INFINITY;
    for (int32_t i = 0; i < slot->point_count; i++) {
      float d[3];
      v3_sub(d, slot->points + 5 * i, c);
      float d2 = v3_len2(d);
      if (d2 < best) best = d2, nearest = i;
    }
    if (nearest == slot->point_count - 1) return aim_point(bike, depth + 1, out);
    int32_t aim = nearest + 4;
    if (aim < slot->point_count) {
      v3_copy(out, slot->points + 5 * aim);
      return true;
    }
    const AutoPilotLineSlot* next = best_slot(k + 1);
    if (!next) {
      v3_copy(out, slot->points + 5 * nearest);
      return true;
    }
    int32_t j = aim - slot->point_count;
    if (j > next->point_count - 1) j = next->point_count - 1;
    v3_copy(out, next->points + 5 * j);
    return true;
  }
  return gate_point(bike, out);
}

// Turns a stopped bike toward its aim point; true when it turns in place
// (and so gets no holding force this tick).
bool align(BikeRecord* bike, float omega) {
  dBodyID chassis = bike->body[BODY_CHASSIS];
  float p[3], c[3], z[3];
  if (!bike_aim_point(bike, 0, p)) return false;
  ride_position(chassis, c);
  ride_axis(chassis, 2, z);
  float dx = p[0] - c[0], dz = p[2] - c[2];
  float zx = z[0], zz = z[2];
  float z2 = zx * zx + zz * zz;
  if (!(z2 > 0.0009765625f) || !std::isfinite(dx) || !std::isfinite(dz)) return false;
  float zl = std::sqrt(z2);
  zx /= zl, zz /= zl;
  float ahead = dx * zx + dz * zz;  // positive when the point lies behind the bike
  float lateral = dx * zz - dz * zx;
  float force = 320.0f * bike->total_mass;
  float velocity = lateral >= 0.0f ? -omega : omega;
  const float up[3] = {0.0f, 1.0f, 0.0f};
  if (ahead >= 0.0f || -0.25f * ahead <= std::fabs(lateral)) {
    ride_angular_motor(chassis, up, velocity, force);
    float weight = 32.0f * bike->total_mass;
    if (ride_touches(&bike->rear_contact)) dBodyAddForce(bike->body[BODY_REAR_WHEEL], 0, weight, 0);
    if (ride_touches(&bike->front_contact)) dBodyAddForce(bike->body[BODY_FRONT_WHEEL], 0, weight, 0);
    return true;
  }
  ride_angular_motor(chassis, up, velocity, std::fabs(lateral / (0.25f * ahead)) * force);
  return false;
}

void upright_hold(BikeRecord* bike, float s, float lean) {
  dBodyID chassis = bike->body[BODY_CHASSIS];
  float w = std::fabs(lean);
  float z[3], av[3];
  ride_axis(chassis, 2, z);
  ride_angular_vel(chassis, av);
  float r = v3_dot(av, z);
  if (!std::isfinite(r)) return;
  float F = lean >= 0.0f ? -0.39269909f : 0.39269909f;
  if ((bike->assist_flags & ASSIST_AUTO_DAB) && bike->settle_counter < 0.0f) F *= 3.0f;
  if (w < 0.19634954084936207f) F *= w * 5.092958178940651f;
  float g = 0.0f;
  if (F > 0.0f && r < F) g = -400.0f;
  else if (F < 0.0f && r > F) g = 400.0f;
  if (w < 0.09817477042468103f) g *= w * 10.185916357881302f;
  if (bike->back_up < 0.125f) {
    float s2 = s * s, m = bike->max_dab_speed, m2 = m * m, ra = bike->roll_limit_angle;
    float f;
    if (s2 <= 0.0f) f = 0.0f;
    else if (s2 >= m2) f = 6.2831855f;
    else if (s2 <= 225.0f) f = ra * (1.0f - std::pow(1.0f - clampf(s2 / m2, 0.0f, 1.0f), 32.0f));
    else f = ra + clampf((s2 - 225.0f) / (m2 - 225.0f), 0.0f, 1.0f) * (6.2831855f - ra);
    float q = clampf(((F >= 0.0f ? -bike->steer : bike->steer) - 0.5f) * 2.0f, 0.0f, 1.0f);
    float p = clampf((w - 1.25f * f) / 0.25f, 0.0f, 1.0f);
    g *= p + q * (1.0f - p);
    if (s > 5.0f) g *= bike->control_blend;
  }
  if (g == 0.0f || !std::isfinite(g)) return;
  float u[3];
  ride_axis(chassis, 1, u);
  if (u[1] >= 0.707f) {
    dBodyAddForceAtRelPos(chassis, 0, 0.125f * std::fabs(g), 0, 0, 4, 0);
    dBodyAddRelForceAtRelPos(chassis, g, 0, 0, 0, 4, 0);
  } else {
    // Tipped past 45 degrees: lifted rather than pushed sideways.
    dBodyAddForceAtRelPos(chassis, 0, std::fabs(g), 0, 0, 4, 0);
  }
}

}  // namespace

bool bike_aim_point(const BikeRecord* bike, int depth, float out[3]) { return aim_point(bike, depth, out); }

bool bike_step_reads_race(const BikeRecord* bike) {
  // The tests of bike_assists below that lead to the finish test and the aim
  // point, as far as they hold before the step: it moves no chassis, so the
  // speed and lean are those it will see. The gates passed are left out, as
  // the bike's own gate crossing may add one after this test.
  if (!gate_timing_on() || bike->finished != 0 || (bike->arcade & 1)) return false;
  dBodyID chassis = bike->body[BODY_CHASSIS];
  float v[3];
  ride_linear_vel(chassis, v);
  float s = v3_len(v);
  float w = std::fabs(bike_lean_angle(chassis));
  return s < 5.0f && w > 0.39269908169872414f && w < 1.0995574287564276f;
}

void bike_assists(BikeRecord* bike) {
  constexpr float DAB_RISE = 8.0f * SIM_TICK;
  if (bike->crash_counter > 0) {
    bike->dab_amount = std::fmin(1.0f, bike->dab_amount + DAB_RISE);
    return;
  }
  if (bike->dab_input == 0.0f) return;
  dBodyID chassis = bike->body[BODY_CHASSIS];
  bool front = ride_touches(&bike->front_contact), rear = ride_touches(&bike->rear_contact);
  if (!front) {
    // In the air the rider's foot must reach the ground.
    float c[3], pt[3], n[3], depth;
    ride_position(bike->body[BODY_RIDER], c);
    if (!track.terrain || !v3_finite(c) ||
        !col_sphere_terrain_find(track.terrain, c, bike->model.rider_position[1] + 1.0f, pt, n, &depth))
      return;
  }
  float v[3];
  ride_linear_vel(chassis, v);
  float s = v3_len(v);
  float lean = bike_lean_angle(chassis);
  if (!std::isfinite(s) || !std::isfinite(lean)) return;
  float w = std::fabs(lean);
  float limit = bike->max_dab_speed;
  if (bike->settle_counter <= -512.0f) limit = std::fmax(limit, 75.0f);
  if (s > limit) return;
  if (!(s <= 15.0f || (front && rear && w >= 0.5890486225480862f))) return;
  bike->dab_amount = std::fmin(1.0f, bike->dab_amount + DAB_RISE);
  if (bike->arcade & 1) return;
  if (bike->settle_counter > 0.0f) return;
  if (s < 5.0f && w > 0.39269908169872414f && w < 1.0995574287564276f) {
    float omega = bike->settle_counter < 0.0f ? PI_F : 0.5f * PI_F;
    if (gate_timing_on() && bike->gates_passed >= 1 && bike->finished == 0) {
      bool done = gate_check_finished(bike);
      if (!done && (bike->assist_flags & ASSIST_AUTO_ALIGN) && bike->back_up <= 0.125f && align(bike, omega))
        return;
    }
  }
  upright_hold(bike, s, lean);
}
