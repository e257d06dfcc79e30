// Timing gates and lap times: the mapping of race gates onto the layout,
// the crossing list of each bike, sections, laps, lap times and the finish.
#include "sim/gate.h"

#include "core/mem.h"
#include "sim/ap.h"
#include "sim/ride_local.h"
#include "sim/sim.h"
#include "track/track.h"

namespace {

int32_t first_lap(void) { return track.layout.first_lap_count; }
int32_t further_lap(void) { return track.layout.normal_lap_count; }

int32_t* times_of(BikeRecord* bike) { return (int32_t*)bike->gate_times.data; }

// Pads the list with -1 up to gate and stores the tick there; a gate beyond
// the limit, or a list that cannot grow, keeps the list as it is.
void store_time(BikeRecord* bike, int32_t gate, int32_t tick) {
  if (gate < 0 || gate >= GATE_TIMES_MAX) return;
  const int32_t none = -1;
  while (bike->gate_times.count <= gate)
    if (!grow_try_append(&bike->gate_times, &none)) return;
  times_of(bike)[gate] = tick;
}

// The race's last gate: the finish line of its final lap.
int64_t last_gate(void) {
  int32_t final_lap = track.layout.final_lap;
  if (final_lap == 0) return 0;
  return (int64_t)first_lap() - 1 + (int64_t)further_lap() * ((int64_t)final_lap - 1);
}

// After a lap-end crossing: the bike is done once the leader has passed the
// race's last gate or it has ridden the final lap itself.
bool finish_test(const BikeRecord* bike) {
  if (running_order.count > 0 && running_order.rows[0].gates_passed > last_gate()) return true;
  return gate_lap_and_index(bike) >= track.layout.final_lap;
}

void accept(BikeRecord* bike, int32_t g, int32_t step) {
  ap_lines_gate_crossed(bike, g);
  bike->gates_passed = g;
  store_time(bike, g, ride_tick());
  if (gate_ends_section(g)) ap_lines_section_end(bike, g, step);
  bike->gates_passed = g + 1;
  if (gate_is_lap_end(g) && !bike->finished && finish_test(bike)) {
    bike->finished = 1;
    ap_lines_finished(bike);
  }
  race_results_compute();
  bike->stopped = 0;
}

}  // namespace

bool gate_timing_on(void) {
  const RaceLayout* l = &track.layout;
  return l->checkpoints && l->checkpoint_count > 0 && l->entries && l->first_lap_count > 0 &&
         l->normal_lap_count > 0;
}

int32_t gate_layout_entry(int32_t g) {
  if (g < 0 || !gate_timing_on()) return -1;
  int32_t n = first_lap();
  if (g >= n) g = n + (g - n) % further_lap();
  return track.layout.entries[g];
}

bool gate_is_lap_end(int32_t g) {
  if (!gate_timing_on()) return false;
  int32_t past = g + 1 - first_lap();
  return past >= 0 && past % further_lap() == 0;
}

bool gate_ends_section(int32_t g) {
  int32_t e = gate_layout_entry(g);
  return e >= 0 && e < LAYOUT_NO_SECTION;
}

bool gate_point_inside(int32_t g, const float point[3]) {
  int32_t e = gate_layout_entry(g);
  if (e < 0) return false;
  if (e >= LAYOUT_NO_SECTION) e -= LAYOUT_NO_SECTION;
  // An entry naming no gate record (a layout edited after reading) is never passed.
  if (e >= track.layout.checkpoint_count) return false;
  const TimingGate* gate = &track.layout.checkpoints[e];
  float dx = point[0] - gate->position[0], dz = point[2] - gate->position[2];
  float r = gate->length;
  return dx * dx + dz * dz <= r * r && dx * gate->direction[0] + dz * gate->direction[2] >= 0.0f;
}

int32_t gate_count_passed(const BikeRecord* bike) { return bike->gates_passed; }

void gate_set_time(BikeRecord* bike, int32_t gate, int32_t tick) { store_time(bike, gate, tick); }

void gate_truncate(BikeRecord* bike, int32_t k) {
  if (k < 0) k = 0;
  if (bike->gates_passed > k) bike->finished = 0;
  if (bike->gate_times.count > k) bike->gate_times.count = k;
  bike->gates_passed = k;
  bike->stopped = 0;
}

int32_t gate_lap_and_index(const BikeRecord* bike) {
  if (!gate_timing_on() || bike->gates_passed < first_lap()) return 0;
  return (bike->gates_passed - first_lap()) / further_lap() + 1;
}

float gate_lap_time(const BikeRecord* bike, int32_t lap) {
  if (!gate_timing_on()) return 0.0f;
  int32_t done = gate_lap_and_index(bike);
  if (lap < 0) lap = done;
  if (lap <= 0 || lap > done) return 0.0f;
  int32_t n = first_lap(), a = further_lap();
  int32_t start = lap == 1 ? track.layout.gate_drop_tick : gate_get_time(bike, n - 1 + a * (lap - 2));
  int32_t end = gate_get_time(bike, n - 1 + a * (lap - 1));
  if (start == -1 || end == -1) return 0.0f;
  return (float)(end - start) * SIM_TICK;
}

int32_t gate_section_index(int32_t k) {
  if (k <= 0 || !gate_timing_on()) return 0;
  const RaceLayout* l = &track.layout;
  int32_t n = first_lap(), a = further_lap();
  auto ends = [&](int32_t from, int32_t to) {
    int32_t c = 0;
    for (int32_t i = from; i < to; i++) c += l->entries[i] < LAYOUT_NO_SECTION;
    return c;
  };
  if (k < n) return ends(0, k);
  int32_t q = (k - n) / a, r = (k - n) % a;
  int64_t s = (int64_t)l->first_lap_sections + (int64_t)q * l->normal_lap_sections + ends(n, n + r);
  return s < INT32_MAX ? (int32_t)s : INT32_MAX;
}

void gate_crossing_step(BikeRecord* bike) {
  if (!gate_timing_on() || bike->finished) return;
  float p[3];
  ride_position(bike->body[BODY_FRONT_WHEEL], p);
  // The gate just credited (-1) is left out, so a bike standing in it is
  // credited once; the older ones only fill a gap in the list.
  static const int32_t steps[5] = {-3, -2, 0, 1, 2};
  bool missing = false;
  for (int32_t step : steps) {
    int64_t wide = (int64_t)bike->gates_passed + step;
    if (wide < 0 || wide >= INT32_MAX) continue;
    int32_t g = (int32_t)wide;
    bool crossed = gate_get_time(bike, g) != -1;
    if (!crossed) missing = true;
    if (!gate_point_inside(g, p)) {
      // No credit beyond a lap end that was not crossed.
      if (!crossed && gate_is_lap_end(g)) return;
      continue;
    }
    if (step < 0 && !missing) continue;
    accept(bike, g, step);
    return;
  }
}
