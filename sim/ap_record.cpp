// Line recording and learning: a human rider's path is sampled section by
// section and offered to the store one section later; a computer rider's
// picks are scored with the times of every clean pair of sections and
// charged a failure when it stops or wanders off its line.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "platform/tova.h"
#include "sim/ap.h"
#include "sim/gate.h"
#include "sim/ride_local.h"
#include "sim/sim.h"
#include "track/track.h"

namespace {

bool logging(void) { return setting_verbosity > 0; }

// Only the counts go to zero; the path_cancel bits keep their state.
void empty_paths(BikeRecord* bike) {
  bike->path_points[0].count = 0;
  bike->path_points[1].count = 0;
}

void clear_picks(BikeRecord* bike) {
  for (int i = 0; i < 4; i++) bike->picked_line_ids[i] = 0;
}

// The latest gate before g that ends a section; -1 when none does.
int32_t previous_section_end(int32_t g) {
  // The search starts below g, so g itself is never returned even when it ends a section.
  for (int32_t k = g - 1; k >= 0; k--)
    if (gate_ends_section(k)) return k;
  return -1;
}

// Both ends are included. A from of -1, meaning no earlier section end, starts the check at gate
// 0.
bool all_crossed(const BikeRecord* bike, int32_t from, int32_t to) {
  for (int32_t k = from < 0 ? 0 : from; k <= to; k++)
    if (gate_get_time(bike, k) == -1) return false;
  return true;
}

// The times of the section before the one ended at g and of both together.
void pair_times(const BikeRecord* bike, int32_t e0, int32_t e1, int32_t e2, int32_t* a, int32_t* b) {
  // With no earlier section end the clock starts at tick 0. Crossings at 1280, 3840 and 6400 give
  // a = 2560 and b = 5120.
  int32_t t0 = e0 < 0 ? 0 : gate_get_time(bike, e0);
  *a = gate_get_time(bike, e1) - t0;
  *b = gate_get_time(bike, e2) - t0;
}

bool same_line(const AutoPilotLineSlot* slot, const LinePoint* p, int32_t n) {
  // Callers pass n above 0, so an empty slot leaves here before its points are read.
  if (slot->point_count != n) return false;
  const LinePoint* q = lines_points(slot);
  for (int32_t k = 0; k < n; k++) {
    float dx = p[k].x - q[k].x, dy = p[k].y - q[k].y, dz = p[k].z - q[k].z;
    // Speeds carry a sign, negative in the air, so a jump and a ground run at the same pace do not
    // match.
    if (std::fabs(p[k].speed - q[k].speed) > 0.0625f) return false;
    // Compares squared distance: 0.00390625 is (1/16 ft) squared.
    if (dx * dx + dy * dy + dz * dz > 0.00390625f) return false;
  }
  return true;
}

// Runs at the end of section S but offers section S - 1, since the pair time needs both sections.
// Nothing is offered unless every gate from the end of S - 2 through g was crossed.
void offer_path(BikeRecord* bike, int32_t g, int32_t S) {
  int32_t e1 = previous_section_end(g);
  int32_t e0 = e1 < 0 ? -1 : previous_section_end(e1);
  if (e1 < 0 || !all_crossed(bike, e0, g)) return;
  int32_t A, B;
  pair_times(bike, e0, e1, g, &A, &B);
  // Buffers alternate by section parity: at the end of section 5 the path of section 4 is in
  // buffer 0, while buffer 1 holds section 5 itself.
  int32_t buffer = (S - 1) & 1;
  int32_t store = lines_store_section(S - 1);
  AutoPilotLineSlot* slots = lines_section(store);
  const GrowArray* path = &bike->path_points[buffer];
  int32_t n = path->count;
  if (!slots) return;
  // A path longer than a line holds would not load again either.
  if (n == 0 || n > LINES_POINTS_MAX || (bike->path_cancel & (1 << buffer))) {
    if (logging()) tova_log_printf("auto pilot: %d canceled\n", (int)store);
    return;
  }
  const LinePoint* points = (const LinePoint*)path->data;
  for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    if (same_line(&slots[i], points, n)) {
      if (logging()) tova_log_printf("auto pilot: %d rejected (duplicate)\n", (int)store);
      return;
    }
  }
  // An empty slot is taken first; a stored line is considered for eviction only when the section
  // is full.
  int32_t target = -1;
  for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION && target < 0; i++)
    if (slots[i].point_count == 0) target = i;
  if (target < 0) target = lines_pick_victim_slot(slots);
  if (target < 0) return;
  AutoPilotLineSlot* t = &slots[target];
  // The new pair time must beat the slot's expected time with a quarter added: B = 5120 counts as
  // 6400, and an expected time of 6400 or more lets it in. The 64-bit product cannot overflow.
  if ((int64_t)5 * B / 4 > lines_slot_expected_time(t)) {
    if (logging()) tova_log_printf("auto pilot: %d rejected (too slow)\n", (int)store);
    return;
  }
  if (logging()) {
    double avg_s = t->tests > 0 ? (double)t->sum_section_ticks / t->tests / 128.0 : 0.0;
    double avg_p = t->tests > 0 ? (double)t->sum_pair_ticks / t->tests / 128.0 : 0.0;
    tova_log_printf("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", (int)store,
                    t->section_ticks / 128.0, t->pair_ticks / 128.0, (int)t->tests, (int)t->failures, avg_s, avg_p,
                    A / 128.0, B / 128.0);
  }
  // The slot owns its points, and the path buffer is about to be reused, so the line is copied
  // rather than shared.
  float* copy = (float*)mem_xmalloc((size_t)n * sizeof(LinePoint));
  memcpy(copy, points, (size_t)n * sizeof(LinePoint));
  free(t->points);
  t->points = copy;
  t->point_count = n;
  t->section_ticks = A;
  t->pair_ticks = B;
  t->tests = 0;
  t->best_section_ticks = t->best_pair_ticks = LINES_EMPTY_TICKS;
  t->sum_section_ticks = t->sum_pair_ticks = 0;
  t->failures = 0;
  // A fresh id keeps riders that still hold the old pick from scoring or failing the new line.
  t->id = lines_new_id();
}

void human_section_end(BikeRecord* bike, int32_t g, int32_t step) {
  int32_t S = gate_section_index(g);
  if (step != 0) {
    empty_paths(bike);
    return;
  }
  if (S > 0 && lines_section_count() > 0) offer_path(bike, g, S);
  // S + 1 has the parity of S - 1, so this is the buffer just offered. It must be emptied after
  // the offer, while the buffer of S stays for the next section end.
  int32_t fresh = (S + 1) & 1;
  bike->path_points[fresh].count = 0;
  bike->path_cancel &= ~(1 << fresh);
}

// Whether the rider is within 4 ft of its own line and not much faster.
bool on_line(const BikeRecord* bike) {
  int32_t n = bike->line_points.data ? bike->line_points.count : 0;
  if (n == 0) return false;
  const LinePoint* own = (const LinePoint*)bike->line_points.data;
  int32_t K = (int32_t)ap_line_progress(bike);
  // Clamps the index, so progress before the start or past the end uses the nearest end point.
  auto at = [&](int32_t i) { return &own[i < 0 ? 0 : (i > n - 1 ? n - 1 : i)]; };
  const LinePoint* p = at(K - 1 < n - 1 ? K - 1 : n - 1);
  const LinePoint* q = at(K < n - 1 ? K : n - 1);
  float c[3], v[3];
  ride_position(bike->body[BODY_CHASSIS], c);
  ride_linear_vel(bike->body[BODY_CHASSIS], v);
  float cp[3] = {c[0] - p->x, c[1] - p->y, c[2] - p->z};
  float pq[3] = {q->x - p->x, q->y - p->y, q->z - p->z};
  float len2 = v3_len2(pq);
  // Two equal points: the offset is the distance to that point.
  float t = len2 > 0.0f ? v3_dot(cp, pq) / len2 : 0.0f;
  float off[3];
  // Removes the part of the offset along the segment, leaving the sideways distance. Since t is
  // not clamped, being ahead of or behind the segment does not count.
  v3_mad(off, cp, pq, -t);
  if (v3_len2(off) > 16.0f) return false;
  float speed = v3_len(v) * 0.9375f;
  // Too fast means beating both end points after the 0.9375 scaling: with ends at 60 and 62 ft/s
  // the limit is about 66.1. The absolute values drop the airborne sign.
  return !(std::fabs(p->speed) < speed && std::fabs(q->speed) < speed);
}

// Scores the pick of section S - 1 with the same two times a human path gets. Leaving the line is
// charged to S, a missed gate in the earlier section to that gate's section; either one drops all
// picks.
void computer_section_end(BikeRecord* bike, int32_t g) {
  int32_t S = gate_section_index(g);
  if (S <= 0 || lines_section_count() == 0) {
    empty_paths(bike);
    return;
  }
  if (!on_line(bike)) {
    ap_charge_failure(bike, S);
    clear_picks(bike);
    empty_paths(bike);
    return;
  }
  int32_t e1 = previous_section_end(g);
  int32_t e0 = e1 < 0 ? -1 : previous_section_end(e1);
  for (int32_t c = e0 + 1; c <= e1; c++) {
    if (gate_get_time(bike, c) != -1) continue;
    ap_charge_failure(bike, gate_section_index(c));
    clear_picks(bike);
    empty_paths(bike);
    return;
  }
  // What can still be missing here is the gate at e0 or one inside S. The pair then goes unscored,
  // without a failure.
  if (e1 < 0 || !all_crossed(bike, e0, g)) {
    empty_paths(bike);
    return;
  }
  int32_t A, B;
  pair_times(bike, e0, e1, g, &A, &B);
  // Picks sit in a ring of four indexed by section, so section 6 uses entry 2.
  int32_t id = bike->picked_line_ids[(S - 1) & 3];
  AutoPilotLineSlot* slot = id != 0 ? lines_slot_by_id(lines_store_section(S - 1), id) : nullptr;
  if (slot) {
    slot->tests++;
    if (A < slot->best_section_ticks) slot->best_section_ticks = A;
    if (B < slot->best_pair_ticks) slot->best_pair_ticks = B;
    slot->sum_section_ticks += A;
    slot->sum_pair_ticks += B;
  }
  empty_paths(bike);
}

}  // namespace

void ap_charge_failure(BikeRecord* bike, int32_t s) {
  if (s < 0) return;
  int32_t id = bike->picked_line_ids[s & 3];
  // Cleared before the lookup, so one pick can be charged only once even if two calls name the
  // same section.
  bike->picked_line_ids[s & 3] = 0;
  // Id 0 is no pick: it would otherwise match every empty slot.
  if (id == 0) return;
  if (AutoPilotLineSlot* slot = lines_slot_by_id(lines_store_section(s), id)) slot->failures++;
}

void ap_record_lines(BikeRecord* bike) {
  if (!gate_timing_on() || bike->finished) return;
  int32_t now = ride_tick();
  // Human riders are sampled every 32 ticks, a quarter of a second at 128 ticks per second.
  if ((now & 31) == 0 && bike->personality == 0) {
    LinePoint p;
    float c[3], v[3];
    ride_position(bike->body[BODY_CHASSIS], c);
    ride_linear_vel(bike->body[BODY_CHASSIS], v);
    p.x = c[0];
    p.y = c[1];
    p.z = c[2];
    p.speed = v3_len(v);
    // A negative speed marks a point where neither wheel touched the ground.
    if (!ride_touches(&bike->front_contact) && !ride_touches(&bike->rear_contact)) p.speed = -p.speed;
    p.lean = bike_lean_angle(bike->body[BODY_CHASSIS]);
    // A point that is not finite would reach the store and, through it, a
    // computer rider's steering.
    // A point the buffer has no room for is dropped: the race goes on.
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.speed) &&
        std::isfinite(p.lean))
      grow_try_append(&bike->path_points[gate_section_index(bike->gates_passed) & 1], &p);
  }
  if (bike->stopped == 1) {
    // Moving on to 2 makes the charge happen once per stop.
    bike->stopped = 2;
    if (bike->personality != 0) {
      ap_charge_failure(bike, gate_section_index(bike->gates_passed));
      // A stop within a second of the last gate is also blamed on that gate's section. With no
      // gate passed the index is -1, which reads as not crossed.
      int32_t last = gate_get_time(bike, bike->gates_passed - 1);
      if (last != -1 && (float)(now - last) * SIM_TICK < 1.0f)
        ap_charge_failure(bike, gate_section_index(bike->gates_passed - 1));
      clear_picks(bike);
    }
  }
  // Comes last, so the sample and the charges above use gates_passed as it stood before this
  // tick's crossings.
  gate_crossing_step(bike);
}

void ap_lines_gate_crossed(BikeRecord* bike, int32_t) {
  // Marks the current section's buffer as discarded; human_section_end clears the bit when it
  // reuses that buffer.
  if (bike->stopped != 0) bike->path_cancel |= 1 << (gate_section_index(bike->gates_passed) & 1);
}

void ap_lines_section_end(BikeRecord* bike, int32_t g, int32_t step) {
  if (bike->personality == 0) human_section_end(bike, g, step);
  else computer_section_end(bike, g);
}

void ap_lines_finished(BikeRecord* bike) {
  if (bike->personality == 0 || !bike->line_points.data) return;
  int32_t K = (int32_t)ap_line_progress(bike), n = bike->line_points.count;
  LinePoint* own = (LinePoint*)bike->line_points.data;
  // Fades the remaining target speeds from full towards a quarter, keeping their sign. With K = 10
  // and n = 14 the factors are 1, 0.8125, 0.625 and 0.4375. When K is n or more the loop does not
  // run, so n - K is never zero in the division.
  for (int32_t i = K < 0 ? 0 : K; i < n; i++) own[i].speed *= 0.75f * (float)(n - i) / (float)(n - K) + 0.25f;
}
