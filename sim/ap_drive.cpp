// The computer rider driver: keeps its own line a section ahead by choosing
// and blending on stored lines, runs the start at the gate, hands normal
// riding to the line follower and recovers a rider that lost its line.
#include <cmath>
#include <cstring>

#include "core/con.h"
#include "core/rng.h"
#include "platform/tova.h"
#include "sim/ap.h"
#include "sim/ride_local.h"
#include "sim/sim.h"
#include "track/track.h"

namespace {

// A bike whose personality is row 0 is left alone by ap_drive, and ap_personality also falls back
// to that row for an index outside the table.
const AutoPilotPersonality personalities[AP_PERSONALITIES] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},   {"quill", 0, 0, 1.0f, 0.2f, 0.4f},  {"bramble", 2, 1, 10.0f, 0.2f, 0.4f},
    {"sorrel", 1, 0, 10.0f, 0.0f, 0.1f}, {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

constexpr int32_t CHAIN_SECTIONS = 8;
constexpr float RECOVER_REACH = 30.0f;  // feet: the target reach in recovery
constexpr float LOST_FEET = 90.0f;       // a target this far away is lost
constexpr float STILL_SPEED = 2.0f;      // ft/s: slower than this a recovering rider stands still
constexpr float STILL_SECONDS = 2.0f;    // standing still this long, it walks the bike
constexpr float WALK_SECONDS = 3.0f;     // for this long
constexpr int32_t CAUGHT_TICKS = 64;     // a bike contact this recent: caught in another bike
constexpr float CAUGHT_FEET = 5.0f;      // the bike caught in is the nearest within this

// The mask keeps 31 bits so the value is not negative. Its largest values round up to 2147483648
// as a float, so the result can be exactly 1.0, not just below it.
float random01(void) { return (float)(rng_next() & 0x7fffffff) * (1.0f / 2147483648.0f); }
float random02(void) { return (float)(rng_next() & 0x7fffffff) * (1.0f / 1073741824.0f); }

// A factor for throttle and dab: a crashed rider's inputs are multiplied to nothing.
float crash_full(const BikeRecord* bike) { return bike->crash_counter > 0 ? 0.0f : 1.0f; }

float race_time(void) { return (float)ride_tick() * SIM_TICK; }

LinePoint* own_points(BikeRecord* bike) { return (LinePoint*)bike->line_points.data; }
// Without a buffer the count is 0 whatever the array says, so the index checks made against it
// also guard the data pointer.
int32_t own_count(const BikeRecord* bike) { return bike->line_points.data ? bike->line_points.count : 0; }

float xz_distance2(const float a[3], const LinePoint* p) {
  float dx = p->x - a[0], dz = p->z - a[2];
  return dx * dx + dz * dz;
}

void forward_of(const BikeRecord* bike, float out[3]) {
  ride_axis(bike->body[BODY_CHASSIS], 2, out);
  v3_scale(out, out, -1.0f);
}

void hold(BikeRecord* bike, float throttle) {
  bike_set_auto_shift(bike, 0);
  bike_set_dab(bike, crash_full(bike));
  bike_set_clutch(bike, 0.0f);
  bike_set_front_brake(bike, 1.0f);
  bike_set_rear_brake(bike, 1.0f);
  bike_set_steer(bike, 0.0f);
  bike_set_gear(bike, bike->model.gear_ratio[1] > 0.0f ? 1 : 0);
  bike_set_throttle(bike, throttle);
}

// Passes at most one point per call, judged on horizontal distance. The test is written as a
// negated "less than" so that a NaN distance leaves the target where it is.
void advance_target(BikeRecord* bike) {
  int32_t n = own_count(bike);
  int32_t i = bike->line_index;
  if (i < 0 || i >= n) return;
  LinePoint* p = own_points(bike);
  float c[3], f[3];
  ride_position(bike->body[BODY_CHASSIS], c);
  forward_of(bike, f);
  // Mode 3 has the shorter reach, so a recovering rider must come within 30 ft of its first point.
  // That drops the mode to 2, and the next points count from 60 ft again.
  float reach = bike->ap_mode == 3 ? RECOVER_REACH : 60.0f;
  float d2 = xz_distance2(c, &p[i]);
  if (!(d2 < reach * reach)) return;
  // Within 4 ft the point is passed whatever way the line runs. The first point has no step
  // leading to it, so it skips this test as well.
  if (d2 > 16.0f && i > 0) {
    float sx = p[i].x - p[i - 1].x, sz = p[i].z - p[i - 1].z;
    // A step of the line pointing back past the bike is not passed by.
    if (sx * sx + sz * sz > 1.0f && sx * f[0] + sz * f[2] < 0.0f) return;
  }
  bike->line_index = i + 1;
  // The timeouts in recover and ap_follow_line measure from this tick, so a rider that keeps
  // passing points does not trip them.
  bike->progress_tick = ride_tick();
  // Passing the last point empties the line, and choose_line then starts a new one from the bike
  // itself.
  if (bike->line_index >= n) {
    bike->line_index = 0;
    bike->line_points.count = 0;
  }
  // Counts recovery down: a rider put in mode 3 must pass three points before it returns to mode 0
  // and normal following.
  if (bike->ap_mode > 0) bike->ap_mode--;
}

// The lead in ticks over the second rider at the second rider's last gate.
int32_t lead_gap(const BikeRecord* bike) {
  // Anyone but the leader gets 0, as does a leader with no usable pair of gate times. No number in
  // the personality table is negative, so a gap of 0 selects mode_a.
  if (running_order.count < 2 || running_order.rows[0].slot != bike->slot) return 0;
  int32_t second = running_order.rows[1].slot;
  if (second < 0 || second >= RIDER_SLOTS || !rider_slots.bike[second]) return 0;
  const BikeRecord* other = rider_slots.bike[second];
  int32_t k = other->gates_passed - 1;
  int32_t mine = gate_get_time(bike, k), theirs = gate_get_time(other, k);
  if (mine > 0 && theirs > 0 && theirs > mine) return theirs - mine;
  return 0;
}

float match_score(const BikeRecord* bike, const AutoPilotLineSlot* slot) {
  int32_t n = own_count(bike);
  const LinePoint* lp = lines_points(slot);
  // With fewer than three own points there is no curve to continue, so nearness to the bike
  // decides: 10 within 4 ft, 0 from 100 ft, and at 52 ft 10 * 0.5 cubed = 1.25.
  if (n < 3) {
    if (slot->point_count < 1) return 0.0f;
    float c[3];
    ride_position(bike->body[BODY_CHASSIS], c);
    float dx = lp[0].x - c[0], dy = lp[0].y - c[1], dz = lp[0].z - c[2];
    float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    float m = clampf((100.0f - d) / 96.0f, 0.0f, 1.0f);
    return 10.0f * m * m * m;
  }
  if (slot->point_count < 2) return 0.0f;
  const LinePoint* p = (const LinePoint*)bike->line_points.data;
  float o[3];
  // The last three own points define a circle. A stored line fits if its first two points lie on
  // about the same circle, so the rider can carry its turn into it.
  ap_arc_center(&p[n - 3], &p[n - 2], &p[n - 1], o);
  float r = std::sqrt(xz_distance2(o, &p[n - 1]));
  float v = std::fabs(p[n - 1].speed);
  float d0 = std::sqrt(xz_distance2(o, &lp[0])), d1 = std::sqrt(xz_distance2(o, &lp[1]));
  // Full marks if the new line starts no more than 10 ft/s slower than the own line ends, none at
  // 15 ft/s slower. A faster start costs nothing. The absolute values are needed because airborne
  // points carry negative speeds.
  float a = clampf((15.0f + std::fabs(lp[0].speed) - v) / 5.0f, 0.0f, 1.0f);
  // 1 while the join is within 1.5 ft of the circle, 0 from 5 ft off.
  float b = clampf((5.0f - std::fabs(r - d0)) / 3.5f, 0.0f, 1.0f);
  float q = clampf((3.0f - std::fabs(d1 - d0)) / 2.0f, 0.0f, 1.0f);
  float bq = b * q;
  // Cubing punishes a middling fit: b = 1 with q = 0.5 leaves only an eighth of a.
  return a * bq * bq * bq;
}

// Appends the chosen line to the own line and blends the join.
void append_line(BikeRecord* bike, const AutoPilotLineSlot* slot) {
  const LinePoint* lp = lines_points(slot);
  GrowArray* line = &bike->line_points;
  // Keeps 30 points behind the target and drops older ones, so the line does not grow for the
  // whole race. With the target at 95, 65 points go and the target becomes 30.
  if (bike->line_index > 30) {
    int32_t drop = bike->line_index - 30;
    if (drop > line->count) drop = line->count;
    memmove(line->data, (LinePoint*)line->data + drop, (size_t)(line->count - drop) * sizeof(LinePoint));
    line->count -= drop;
    bike->line_index = 30;
  }
  if (bike->line_index > line->count) bike->line_index = line->count;
  // An empty line gets five copies of the new line's first point, giving the blend below a stretch
  // to bend from the bike to the line.
  if (line->count == 0)
    for (int i = 0; i < 5; i++) grow_append(line, &lp[0]);
  int32_t c0 = line->count;
  // The blend starts five points before the join but never behind the target: with 40 points and
  // the target at 32 it starts at 35, with the target at 38 at 38.
  int32_t m = c0 - 5 > bike->line_index ? c0 - 5 : bike->line_index;
  for (int32_t i = 0; i < slot->point_count; i++) grow_append(line, &lp[i]);
  // Fetched after the appends, which may move the buffer.
  LinePoint* p = own_points(bike);
  int32_t count = line->count;
  // A negative speed marks a point in the air. A join with either end airborne is left as stored.
  if (!(p[m].speed >= 0.0f && p[c0].speed >= 0.0f)) return;
  float n = (float)(c0 - m);
  float P0[3], T0[3], P1[3] = {p[c0].x, p[c0].y, p[c0].z}, T1[3];
  // With no earlier point to give a direction, the curve leaves from the chassis along its
  // heading, at 7.5 ft per point.
  if (m == 0) {
    float f[3];
    ride_position(bike->body[BODY_CHASSIS], P0);
    forward_of(bike, f);
    v3_scale(T0, f, 7.5f * (float)c0);
  } else {
    v3_set(P0, p[m].x, p[m].y, p[m].z);
    // One step of the line is scaled by n because t covers all n steps in going from 0 to 1.
    v3_set(T0, (p[m].x - p[m - 1].x) * n, (p[m].y - p[m - 1].y) * n, (p[m].z - p[m - 1].z) * n);
  }
  // A one-point line gives no end tangent.
  int32_t e = c0 + 1 < count ? c0 + 1 : c0;
  v3_set(T1, (p[e].x - p[c0].x) * n, (p[e].y - p[c0].y) * n, (p[e].z - p[c0].z) * n);
  float A[3], B[3];
  for (int k = 0; k < 3; k++) {
    // Coefficients of a cubic that starts at P0 with slope T0 and reaches P1 with slope T1 at t =
    // 1, so the line has no kink at either end.
    A[k] = 3.0f * (P1[k] - P0[k]) - 2.0f * T0[k] - T1[k];
    B[k] = 2.0f * (P0[k] - P1[k]) + T0[k] + T1[k];
  }
  float va = p[m].speed, la = p[m].lean, vb = p[c0].speed, lb = p[c0].lean;
  for (int32_t i = m + 1; i < c0; i++) {
    float t = (float)(i - m) / n;
    float pos[3];
    for (int k = 0; k < 3; k++) pos[k] = P0[k] + T0[k] * t + A[k] * t * t + B[k] * t * t * t;
    p[i].x = pos[0];
    p[i].y = pos[1];
    p[i].z = pos[2];
    // Blending may lower a stored speed but not raise it, and an airborne point keeps its negative
    // mark.
    p[i].speed = std::fmin(p[i].speed, va + (vb - va) * t);
    p[i].lean = la + (lb - la) * t;
  }
}

void choose_line(BikeRecord* bike) {
  // Plans only when the target is among the last ten points: with 50 points, from index 40 on.
  if (own_count(bike) > 0 && bike->line_index < own_count(bike) - 10) return;
  if (lines_section_count() == 0 || bike->finished) return;
  int32_t s = bike->plan_section;
  int32_t store = lines_store_section(s);
  AutoPilotLineSlot* slots = lines_section(store);
  if (!slots) return;
  bool any = false;
  for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) any |= slots[i].point_count > 0;
  // The plan section is not moved on, so the same section is tried again next tick.
  if (!any) return;

  const AutoPilotPersonality* who = ap_personality(bike->personality);
  int32_t mode = (float)lead_gap(bike) / 128.0f <= who->gap_threshold ? who->mode_a : who->mode_b;
  // Static working space shared by all riders and overwritten by each call, so two calls must not
  // overlap.
  static uint8_t back[(CHAIN_SECTIONS - 1) * AP_BACK_BLOCK];
  static ApCostMatrix cost;
  ap_chain_costs(back, cost, store, CHAIN_SECTIONS, mode);
  int32_t least[LINE_SLOTS_PER_SECTION];
  int32_t M = AP_UNREACHABLE;
  for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    least[i] = AP_UNREACHABLE;
    for (int32_t q = 0; q < LINE_SLOTS_PER_SECTION; q++)
      if (cost[i][q] < least[i]) least[i] = cost[i][q];
    if (least[i] < M) M = least[i];
  }
  int32_t now = ride_tick();
  // The stored plan counts for nothing until 40 s into the race and in full from 60 s.
  float f = clampf((race_time() - 40.0f) * 0.05f, 0.0f, 1.0f);
  int32_t planned = 0;
  if (mode <= 2 && track.layout.line_plans)
    planned = track.layout.line_plans[(size_t)mode * lines_section_count() + store];
  int32_t chosen = 0;
  float best = 0.0f;
  for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    const AutoPilotLineSlot* l = &slots[i];
    // An empty slot is no line to take: left in, it could win the choice
    // and stall the rider on this section.
    if (l->point_count <= 0) continue;
    // The cheapest slot weighs 1 and one costing twice as much 0.5. A cost of zero or less is
    // caught before the division.
    float w = least[i] <= 0 ? 1.0f : (float)M / (float)least[i];
    // Moves the planned line's weight towards 1: at 50 s, f is 0.5 and a weight of 0.5 becomes
    // 0.75.
    if (mode <= 2 && planned != 0 && l->id == planned) w += (1.0f - w) * f;
    // In stored section 0 cost matters little: a weight of 0.5 becomes 0.9, leaving match and age
    // to decide.
    if (store == 0) w = 0.19999999f * w + 0.8f;
    float c = match_score(bike, l);
    // Pick ticks live in the shared slots, so a line another rider took just now weighs nothing
    // and regains full weight over 3 s. This spreads the riders across lines.
    float age = clampf((float)(now - l->last_picked_tick) / 128.0f / 3.0f, 0.0f, 1.0f);
    float score = w * age + c;
    if (setting_verbosity > 0)
      tova_log_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", (int)i, (double)w, (double)c,
                      (double)((float)(now - l->last_picked_tick) / 128.0f));
    if (score > best) best = score, chosen = i;
  }
  AutoPilotLineSlot* pick = &slots[chosen];
  pick->last_picked_tick = now;
  // If nothing scored above zero, chosen is still 0, which may be an empty slot. The section then
  // stays unplanned and is tried again next tick.
  if (pick->point_count <= 0) return;
  const LinePoint* end = &lines_points(pick)[pick->point_count - 1];
  for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    if (slots[i].point_count <= 0) continue;
    const LinePoint* e = &lines_points(&slots[i])[slots[i].point_count - 1];
    float dx = e->x - end->x, dy = e->y - end->y, dz = e->z - end->z;
    // Lines ending within 3 ft of the pick's end count as picked too, so the next rider is also
    // steered away from the same exit.
    if (dx * dx + dy * dy + dz * dz < 9.0f) slots[i].last_picked_tick = now;
  }
  bike->picked_line_ids[s & 3] = pick->id;
  bike->plan_section = s + 1;
  append_line(bike, pick);
  // On the first section the target skips the points within 10 ft of the line's start, the five
  // padding copies among them.
  if (s == 0) {
    const LinePoint* p = own_points(bike);
    int32_t n = own_count(bike), k = 1;
    for (; k < n; k++) {
      float dx = p[k].x - p[0].x, dy = p[k].y - p[0].y, dz = p[k].z - p[0].z;
      if (dx * dx + dy * dy + dz * dz > 100.0f) break;
    }
    bike->line_index = k;
    // Sets the progress clock to 30 s of race time, so waiting at the gate does not count as being
    // stuck.
    bike->progress_tick = 30 * 128;
  }
}

// Returns true when the start routine drove the bike this tick.
bool start_routine(BikeRecord* bike) {
  const RaceLayout& L = track.layout;
  float now = race_time();
  float ready = (float)L.five_second_span * SIM_TICK;
  float drop = (float)L.gate_drop_tick * SIM_TICK;
  if (!(now < drop + 5.0f)) return false;
  // Zero means not yet set. Before the ready time the sign carries the state: positive is throttle
  // shut until that time, negative is throttle open until its absolute value.
  if (bike->start_timer == 0.0f) bike->start_timer = random02();
  if (now < ready) {
    // Blipping the throttle while the riders line up.
    if (bike->start_timer < 0.0f) {
      hold(bike, crash_full(bike));
      // The next blip is 2 to 2.5 s away, but not beyond the ready time.
      if (now > -bike->start_timer) bike->start_timer = std::fmin(now + 2.0f + 0.5f * random01(), ready);
    } else {
      hold(bike, 0.0f);
      if (now > bike->start_timer) bike->start_timer = -(now + 0.25f + 0.5f * random01());
    }
    return true;
  }
  // Replaces whatever the blipping left, negative values included, with a pause of 0.125 to 0.5 s
  // at closed throttle.
  if (bike->start_timer <= ready) bike->start_timer = ready + 0.125f + 0.375f * random01();
  if (bike->start_timer < drop) {
    if (now < bike->start_timer) {
      hold(bike, 0.0f);
      return true;
    }
    const AutoPilotPersonality* who = ap_personality(bike->personality);
    // The timer now holds the launch moment, the gate drop plus the rider's reaction time. Being
    // no earlier than the drop, it is not drawn again on later ticks.
    bike->start_timer = drop + who->reaction_min + (who->reaction_max - who->reaction_min) * random01();
  }
  if (now < bike->start_timer) {
    hold(bike, crash_full(bike));
    return true;
  }
  if (now < bike->start_timer + 2.0f) {
    // The launch owns the controls for 2 s from the reaction moment, after which the line takes
    // over.
    ap_launch(bike, now - bike->start_timer);
    return true;
  }
  return false;
}

// Far from its target, or past it by more than the recovery reach: the rider
// has lost its line (thrown wide, or pushed off) and recovers at once rather
// than riding at a point behind it.
bool lost_line(BikeRecord* bike) {
  int32_t n = own_count(bike);
  if (bike->line_index < 0 || bike->line_index >= n) return false;
  const LinePoint* t = own_points(bike) + bike->line_index;
  float c[3], f[3];
  ride_position(bike->body[BODY_CHASSIS], c);
  forward_of(bike, f);
  float d2 = xz_distance2(c, t);
  bool behind = (t->x - c[0]) * f[0] + (t->z - c[2]) * f[2] < 0.0f;
  return d2 > LOST_FEET * LOST_FEET || (behind && d2 > RECOVER_REACH * RECOVER_REACH);
}

void recover(BikeRecord* bike) {
  int32_t now = ride_tick();
  int32_t n = own_count(bike);
  // After 40 s without passing a point, the target jumps to an index taken from the tick count,
  // which breaks a deadlock with an unreachable point. This needs n above zero.
  if ((float)(now - bike->progress_tick) * SIM_TICK > 40.0f) {
    bike->ap_mode = 3;
    bike->line_index = now % n;
    bike->progress_tick = now;
  }
  int32_t idx = bike->line_index < 0 ? 0 : (bike->line_index > n - 1 ? n - 1 : bike->line_index);
  const LinePoint* p = own_points(bike);
  // A rider far from its target (run wide off a turn, or sent on by the
  // restart) heads for the nearest point of its line ahead rather than back
  // across the infield to where it left it.
  float c[3];
  ride_position(bike->body[BODY_CHASSIS], c);
  float best = xz_distance2(c, &p[idx]);
  if (best > RECOVER_REACH * RECOVER_REACH) {
    int32_t nearest = idx;
    // Searches forward only, so the rider is not sent back over ground already covered.
    for (int32_t i = idx + 1; i < n; i++) {
      float d2 = xz_distance2(c, &p[i]);
      if (d2 < best) best = d2, nearest = i;
    }
    bike->line_index = idx = nearest;
  }
  float T[3] = {p[idx].x, p[idx].y, p[idx].z};
  int32_t K = (int32_t)ap_line_progress(bike);
  int32_t air = -1;
  int32_t end = K + 20 < n ? K + 20 : n;
  for (int32_t i = K < 0 ? 0 : K; i < end && i + 1 < n && air < 0; i++)
    if (p[i].speed < 0.0f && p[i + 1].speed < 0.0f) air = i;
  dBodyID chassis = bike->body[BODY_CHASSIS];
  float v[3];
  ride_linear_vel(chassis, v);
  float speed = v3_len(v);
  // A rider held fast (against a bale, or caught in another bike) walks its
  // bike free for a while rather than waiting out the full 19 s.
  if (bike->crash_counter > 0 || speed >= STILL_SPEED) bike->ap_still_tick = 0;
  else if (bike->ap_still_tick == 0) bike->ap_still_tick = now;
  else if ((float)(now - bike->ap_still_tick) * SIM_TICK > STILL_SECONDS) {
    // The still timer is cleared as walking starts, so another walk needs a fresh 2 s of standing.
    bike->ap_walk_until = now + (int32_t)(WALK_SECONDS / SIM_TICK);
    bike->ap_still_tick = 0;
  }
  bool held = now < bike->ap_walk_until;
  // Rides back under power for the first 19 s without progress. After that, or when held fast, the
  // bike is walked.
  if ((float)(now - bike->progress_tick) * SIM_TICK <= 19.0f && !held) {
    float target_speed = 15.0f, limit;
    float lean = bike_lean_angle(chassis);
    // Below 10 ft/s the foot is down and lean is kept to 1/6 rad. A bike leaning further is slowed
    // to 5 ft/s.
    if (speed < 10.0f) {
      bike_set_dab(bike, 1.0f);
      limit = 1.0f / 6.0f;
      if (std::fabs(lean) > limit) target_speed = 5.0f;
    } else {
      bike_set_dab(bike, 0.0f);
      // The lean limit grows from 1/6 rad at 10 ft/s to 1/2 at 20 ft/s; at 15 ft/s it is 1/3.
      limit = speed < 20.0f ? 0.5f * (1.0f / 3.0f + (2.0f / 3.0f) * 0.1f * (speed - 10.0f)) : 0.5f;
    }
    dVector3 local;
    dBodyGetPosRelPoint(chassis, T[0], T[1], T[2], local);
    float x = (float)local[0], z = (float)local[2];
    float lean_target;
    // In the chassis frame ahead is -z. A target 10 ft ahead and 2 ft towards +x gives a lean of
    // -0.1; one more than 45 degrees off the nose takes the full limit.
    if (std::fabs(x) <= -z) lean_target = clampf(0.5f * x / z, -limit, limit);
    else lean_target = x >= 0.0f ? -limit : limit;
    // Undoes the countdown of advance_target while the target is over about 14 degrees off the
    // nose or a take-off lies within the next eight points, so normal following does not resume
    // there.
    if (-z < 4.0f * std::fabs(x) || (air >= K && air <= K + 8)) bike->ap_mode = 3;
    const dReal* w = dBodyGetAngularVel(chassis);
    dVector3 r;
    dBodyVectorFromWorld(chassis, w[0], w[1], w[2], r);
    float e = clampf(4.0f * (lean_target - lean), -4.0f, 4.0f);
    // The lean error sets a wanted roll rate, and the steering acts on the difference between that
    // and the actual rate.
    bike_set_steer(bike, clampf(2.0f * ((float)r[2] - e), -1.0f, 1.0f));
    ap_speed_control(bike, speed, target_speed);
    return;
  }
  // Walking the bike back to the line.
  float fw[3], aim[3];
  ride_position(bike->body[BODY_FRONT_WHEEL], fw);
  float dx = T[0] - fw[0], dz = T[2] - fw[2], len = std::sqrt(dx * dx + dz * dz);
  if (len > 1e-6f) dx /= len, dz /= len;
  else dx = dz = 0.0f;
  // Two bikes caught in each other walk towards the same point and stay
  // caught: each also walks away from the bike it touches.
  if (now - bike->bike_contact_tick < CAUGHT_TICKS) {
    const BikeRecord* near = nullptr;
    // Starting from the 5 ft limit means a bike further off is never chosen.
    float best2 = CAUGHT_FEET * CAUGHT_FEET, o[3] = {0.0f, 0.0f, 0.0f};
    for (int s = 0; s < RIDER_SLOTS; s++) {
      const BikeRecord* other = rider_slots.bike[s];
      if (!other || other == bike) continue;
      float q[3];
      ride_position(other->body[BODY_CHASSIS], q);
      float d2 = (q[0] - c[0]) * (q[0] - c[0]) + (q[2] - c[2]) * (q[2] - c[2]);
      if (d2 < best2) best2 = d2, near = other, v3_copy(o, q);
    }
    float ax = c[0] - o[0], az = c[2] - o[2], al = std::sqrt(ax * ax + az * az);
    if (near && al > 1e-6f) {
      // Both parts are unit vectors, so line and escape count equally: (1, 0) and (0, 1) give a
      // diagonal. Exactly opposite ones cancel and leave no walking direction.
      dx += ax / al, dz += az / al;
      float l = std::sqrt(dx * dx + dz * dz);
      if (l > 1e-6f) dx /= l, dz /= l;
    }
  }
  v3_set(aim, 5.0f * dx, 0.0f, 5.0f * dz);
  bike_push_toward_velocity(bike->body[BODY_FRONT_WHEEL], 2000.0f, aim);
  // Carries half the weight at 32 ft/s². The force lasts for one physics step, so it is added
  // again on each walking tick.
  dBodyAddForce(chassis, 0.0, 16.0 * bike->total_mass, 0.0);
  dJointID steer = bike->joint[JOINT_STEERING];
  float a = (float)dJointGetHingeAngle(steer), rate = (float)dJointGetHingeAngleRate(steer);
  // A damped spring that brings the bars back to straight.
  bike_set_steer(bike, clampf(-0.25f * (a + rate), -1.0f, 1.0f));
  bike_set_dab(bike, crash_full(bike));
  bike_set_throttle(bike, 0.0f);
  bike_set_clutch(bike, 0.0f);
  bike_set_front_brake(bike, 0.0f);
  bike_set_rear_brake(bike, 0.0f);
}

}  // namespace

const AutoPilotPersonality* ap_personality(int32_t row) {
  if (row < 0 || row >= AP_PERSONALITIES) row = 0;
  return &personalities[row];
}

void ap_drive(BikeRecord* bike) {
  if (bike->personality == 0) return;
  bike->assist_flags |= ASSIST_STOP_WHEELIES | ASSIST_FRONT_BRAKE | ASSIST_REAR_BRAKE | ASSIST_AUTO_SHIFT;
  // Advancing comes first because it can empty the line or bring its end near, and choose_line
  // then refills it in the same tick.
  advance_target(bike);
  choose_line(bike);
  // Without a target the bike is held on its brakes, and the routines below are not run with an
  // index past the end.
  if (bike->line_index >= own_count(bike)) {
    bike_set_throttle(bike, 0.0f);
    bike_set_clutch(bike, 0.0f);
    bike_set_front_brake(bike, 1.0f);
    bike_set_rear_brake(bike, 1.0f);
    bike_set_steer(bike, 0.0f);
    bike_set_dab(bike, 1.0f);
    return;
  }
  if (start_routine(bike)) return;
  // Starts a recovery only from mode 0, so a countdown in progress is not reset here.
  if (bike->ap_mode == 0 && lost_line(bike)) bike->ap_mode = 3;
  if (bike->ap_mode == 0) {
    // Clears any standing time left from an earlier recovery, so the next one counts from zero.
    bike->ap_still_tick = 0;
    ap_follow_line(bike);
  } else {
    recover(bike);
  }
}
