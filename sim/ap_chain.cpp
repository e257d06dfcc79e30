// Chains of stored lines: which lines follow on from one another across a
// section boundary, what a line costs under each mode, the cheapest chain
// over a run of sections, and the lap plans built from it.
#include <cmath>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "platform/tova.h"
#include "sim/ap.h"
#include "sim/sim.h"
#include "sim/sim_local.h"

namespace {

// Finds which stored lines fit end to end and picks the cheapest run of them for a lap.
// ap_chain_costs prices chains section by section with ap_lines_connect and ap_line_cost, leaving
// back-pointers that walk_back turns into plan entries. ap_plan_laps settles the normal lap first,
// as a loop that ends on its starting line, then chooses a first lap that arrives on that line.
// ap_log_lap_estimates does this for modes 0 to 2, each with its own stretch of line_plans.
float xz_distance2(const float o[3], const LinePoint* p) {
  float dx = p->x - o[0], dz = p->z - o[2];
  return dx * dx + dz * dz;
}

// The position of the highest set bit: 5 gives 3, and 0 gives 0.
int32_t significant_bits(int64_t v) {
  int32_t k = 0;
  while (v > 0) {
    k++;
    v >>= 1;
  }
  return k;
}

// The plan entry of a slot: its id once it has five tests, else 0.
int32_t plan_id(int32_t store_section, int32_t slot) {
  AutoPilotLineSlot* slots = lines_section(store_section);
  if (!slots || slot < 0 || slot >= LINE_SLOTS_PER_SECTION) return 0;
  // Mode 2 prices lines from one test on, so a chosen chain can hold a line that still gets 0
  // here.
  return slots[slot].tests >= 5 ? slots[slot].id : 0;
}

// Walks back from line `last` in section first + count (through start line r)
// and writes the plan of sections first + count - 1 .. first + 1.
void walk_back(const uint8_t* back, int32_t* plan, int32_t first, int32_t count, int32_t r, int32_t last) {
  int32_t q = last;
  bool lost = false;
  for (int32_t k = count - 1; k >= 1; k--) {
    int32_t store = lines_store_section(first + k);
    if (!lost) {
      // Block k - 1 tells which line of section first + k leads to line q of the section after it,
      // for chains that began on line r.
      int32_t i = back[(size_t)(k - 1) * AP_BACK_BLOCK + (size_t)r * LINE_SLOTS_PER_SECTION + (size_t)q];
      // Once the trail breaks, this and all earlier sections get 0.
      if (i >= AP_NO_LINE) lost = true;
      else q = i;
    }
    plan[store] = lost ? 0 : plan_id(store, q);
  }
}

}  // namespace

void ap_arc_center(const LinePoint* a, const LinePoint* b, const LinePoint* c, float out[3]) {
  float mx = (a->x + b->x) * 0.5f, mz = (a->z + b->z) * 0.5f;
  // The a-to-b step turned a quarter turn, so the centre lies at the midpoint of a and b plus t
  // times it. For (1,0), (0,1), (-1,0) t is -0.5 and the centre (0,0).
  float px = b->z - a->z, pz = -(b->x - a->x);
  float hx = (c->x - b->x) * 0.5f, hz = (c->z - b->z) * 0.5f;
  float den = px * hx + pz * hz;
  float t;
  if (std::fabs(den) > 1e-6f) t = (((b->x + hx) * hx + (b->z + hz) * hz) - (mx * hx + mz * hz)) / den;
  else t = 1000000.0f;
  out[0] = mx + t * px;
  out[1] = a->y;
  out[2] = mz + t * pz;
}

bool ap_lines_connect(const AutoPilotLineSlot* i, const AutoPilotLineSlot* q) {
  if (i->point_count < 3 || q->point_count < 2) return false;
  const LinePoint* pi = lines_points(i);
  const LinePoint* pq = lines_points(q);
  int32_t n = i->point_count;
  float o[3];
  ap_arc_center(&pi[n - 3], &pi[n - 2], &pi[n - 1], o);
  float r = std::sqrt(xz_distance2(o, &pi[n - 1]));
  float v = std::fabs(pi[n - 1].speed);
  // Arriving slower is fine, but at most 15 faster: 40 can join a line starting at 25, 41 can't.
  // The negated form also refuses NaN.
  if (!(v <= std::fabs(pq[0].speed) + 15.0f)) return false;
  float d0s = xz_distance2(o, &pq[0]);
  // Clamped at zero because the bounds are squared: with r = 1, -1.5 would square to 2.25 and shut
  // out points near the centre.
  float lo = std::fmax(r - 2.5f, 0.0f), hi = r + 2.5f;
  if (!(d0s >= lo * lo && d0s <= hi * hi)) return false;
  float d0 = std::sqrt(d0s), d1 = std::sqrt(xz_distance2(o, &pq[1]));
  // The second point must keep nearly the same distance from the centre, so line q also sets off
  // along the arc.
  return std::fabs(d1 - d0) <= 2.0f;
}

int32_t ap_line_cost(const AutoPilotLineSlot* s, int32_t mode) {
  if (mode == 3) {
    // Mode 3 ignores times and favours lines with little history: an untried line costs 0, while 3
    // tests and 1 failure sum to 7, three bits, costing 7000.
    int64_t sum = (int64_t)s->tests + 4 * (int64_t)s->failures;
    if (s->tests + s->failures <= 5 || s->failures <= 4 * (int64_t)s->tests)
      return sum == 0 ? 0 : 1000 * (significant_bits(sum) + 4);
    return 100000;
  }
  int32_t need = mode == 2 ? 1 : 5;
  // Dear but well below AP_UNREACHABLE, so a chain can still pass through such a line when nothing
  // better joins.
  if (s->tests < need || s->tests <= 0) return 1000000;
  float average = (float)s->sum_section_ticks / (float)s->tests;
  float share = (float)s->failures / (float)(s->tests + s->failures);
  if (mode == 1) share *= 1.1428572f;
  else if (mode == 2) share *= 4.0f;
  // With 6 tests and 2 failures the share is 0.25, which mode 2 raises to 1, the full penalty;
  // more failures add nothing beyond that.
  share = std::fmin(1.0f, share);
  return (int32_t)(average + (float)LINES_PENALTY_TICKS * share);
}

void ap_chain_costs(uint8_t* back, ApCostMatrix cost, int32_t s0, int32_t n, int32_t mode) {
  enum { N = LINE_SLOTS_PER_SECTION };
  for (int32_t r = 0; r < N; r++)
    for (int32_t q = 0; q < N; q++) cost[r][q] = AP_UNREACHABLE;
  for (int32_t s = s0; s < s0 + n; s++) {
    AutoPilotLineSlot* here = lines_section(lines_store_section(s));
    AutoPilotLineSlot* next = lines_section(lines_store_section(s + 1));
    if (!here || !next) return;
    uint8_t connects[N][N];
    int32_t price[N];
    for (int32_t i = 0; i < N; i++) {
      price[i] = ap_line_cost(&here[i], mode);
      for (int32_t q = 0; q < N; q++) connects[i][q] = ap_lines_connect(&here[i], &next[q]);
    }
    if (s == s0) {
      for (int32_t i = 0; i < N; i++)
        for (int32_t q = 0; q < N; q++) cost[i][q] = connects[i][q] ? price[i] : AP_UNREACHABLE;
      continue;
    }
    uint8_t* block = back + (size_t)(s - s0 - 1) * AP_BACK_BLOCK;
    for (int32_t r = 0; r < N; r++) {
      int32_t row[N];
      for (int32_t q = 0; q < N; q++) {
        int32_t best = AP_UNREACHABLE, from = AP_NO_LINE;
        for (int32_t i = 0; i < N; i++) {
          if (!connects[i][q]) continue;
          int64_t sum = (int64_t)price[i] + cost[r][i];
          // An unreachable start stays unreachable even at price 0, and on a tie the lowest slot
          // wins.
          if (sum < AP_UNREACHABLE && sum < best) {
            best = (int32_t)sum;
            from = i;
          }
        }
        row[q] = best;
        block[r * N + q] = (uint8_t)from;
      }
      // Written back only when the row is finished, since every q reads the old costs of the whole
      // row.
      memcpy(cost[r], row, sizeof row);
    }
  }
}

void ap_plan_laps(int32_t* plan, int32_t mode) {
  const RaceLayout& L = track.layout;
  int32_t r1 = L.first_lap_sections, r2 = L.normal_lap_sections;
  if (r2 <= 0 || !plan) return;
  int32_t blocks = r1 > r2 ? r1 : r2;
  uint8_t* back = (uint8_t*)mem_xmalloc((size_t)blocks * AP_BACK_BLOCK);
  // Entries the chain search doesn't fill then read as no line and stop walk_back.
  memset(back, AP_NO_LINE, (size_t)blocks * AP_BACK_BLOCK);
  static ApCostMatrix cost;

  ap_chain_costs(back, cost, r1, r2, mode);
  // Only the diagonal counts: a lap must end on the line it began with so that it can be repeated.
  int32_t u = 0;
  for (int32_t r = 1; r < LINE_SLOTS_PER_SECTION; r++)
    if (cost[r][r] < cost[u][u]) u = r;
  int32_t normal = cost[u][u];
  walk_back(back, plan, r1, r2, u, u);
  plan[r1] = plan_id(r1, u);

  int32_t first = 0;
  if (r1 > 0) {
    memset(back, AP_NO_LINE, (size_t)blocks * AP_BACK_BLOCK);
    ap_chain_costs(back, cost, 0, r1, mode);
    // The arrival is fixed at u, so only the starting line is chosen, and the first lap runs
    // straight into the normal one.
    int32_t v = 0;
    for (int32_t r = 1; r < LINE_SLOTS_PER_SECTION; r++)
      if (cost[r][u] < cost[v][u]) v = r;
    first = cost[v][u];
    walk_back(back, plan, 0, r1, v, u);
    plan[0] = plan_id(0, v);
  }
  if (setting_verbosity > 0) {
    tova_log_printf("First lap: %f\n", (double)first * (double)SIM_TICK);
    tova_log_printf("Normal lap: %f\n", (double)normal * (double)SIM_TICK);
  }
  free(back);
}

void ap_log_lap_estimates(void) {
  int32_t sections = lines_section_count();
  if (sections <= 0 || !track.layout.line_plans) return;
  for (int32_t mode = 0; mode < 3; mode++) ap_plan_laps(track.layout.line_plans + (size_t)mode * sections, mode);
}
