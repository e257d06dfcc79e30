// Cut-track penalties: the time expected over a stretch of gates, the time a
// rider saved by missing gates, and how the penalty costs laps and time.
#include "shell/results.h"
#include "sim/bike.h"
#include "sim/gate.h"
#include "view/view.h"

namespace {

constexpr int32_t ONE_SECOND = 128;
constexpr int32_t NO_EXPECTATION = 7680;  // a minute of ticks

bool warming_up_player(int32_t slot) {
  return race_mode.connected && race_mode.race_slot == NO_SLOT && rider_slots.kind[slot] == RIDER_OWN;
}

// Ticks the bike took from gate from (below 0: the start, at tick 0) to
// gate to, crossing every gate between; -1 when it missed one.
int32_t stretch_ticks(const BikeRecord* bike, int32_t from, int32_t to) {
  if (to >= gate_count_passed(bike)) return -1;
  for (int32_t g = from < 0 ? 0 : from; g <= to; g++)
    if (results_gate_tick(bike, g) < 0) return -1;
  const int32_t start = from < 0 ? 0 : results_gate_tick(bike, from);
  return results_gate_tick(bike, to) - start;
}

// What one rider says about the stretch: its own time on a first-lap
// stretch, else the mean over every further lap it rode; -1 for nothing.
int32_t rider_expectation(const BikeRecord* bike, int32_t from, int32_t to) {
  const int32_t f = track.layout.first_lap_count, a = track.layout.normal_lap_count;
  if (from < f) return stretch_ticks(bike, from, to);
  if (a <= 0) return -1;
  const int32_t span = to - from;
  int64_t sum = 0;
  int32_t n = 0;
  for (int32_t s = f + (from - f) % a; s + span < gate_count_passed(bike); s += a) {
    const int32_t t = stretch_ticks(bike, s, s + span);
    if (t < 0) continue;
    sum += t;
    n++;
  }
  return n > 0 ? (int32_t)(sum / n) : -1;
}

}  // namespace

int32_t results_section_time(int32_t from, int32_t to) {
  int64_t sum = 0;
  int32_t n = 0;
  for (int32_t i = 0; i < running_order.count; i++) {
    const int32_t slot = running_order.rows[i].slot;
    const BikeRecord* bike = rider_slots.bike[slot];
    if (!bike || warming_up_player(slot)) continue;
    const int32_t t = rider_expectation(bike, from, to);
    if (t < 0) continue;
    sum += t;
    n++;
  }
  return n > 0 ? (int32_t)(sum / n) : NO_EXPECTATION;
}

int32_t results_cut_penalty(const BikeRecord* bike) {
  if (!bike) return 0;
  int32_t penalty = 0, missed = 0;
  const int32_t gates = gate_count_passed(bike);
  for (int32_t i = 0; i < gates; i++) {
    const int32_t t = results_gate_tick(bike, i);
    if (t < 0) {
      missed++;
      continue;
    }
    if (missed > 0) {
      const int32_t from = i - missed - 1;
      const int32_t expected = results_section_time(from, i) + ONE_SECOND;
      const int32_t actual = t - (from < 0 ? 0 : results_gate_tick(bike, from));
      if (actual < expected) penalty += expected - actual;
      missed = 0;
    }
  }
  return penalty;
}

int32_t results_best_lap(const BikeRecord* bike, int32_t* ticks) {
  *ticks = 0;
  if (!bike) return 0;
  const int32_t laps = gate_lap_and_index(bike);
  int32_t chosen = 0;
  float best = 0;
  for (int32_t k = 2; k <= laps; k++) {
    const float t = gate_lap_time(bike, k);
    if (chosen == 0 || best == 0 || (t != 0 && t < best)) {
      chosen = k;
      best = t;
    }
  }
  if (chosen == 0) return 0;
  const int32_t end = results_gate_tick(bike, results_lap_end_gate(chosen));
  const int32_t start = results_gate_tick(bike, results_lap_end_gate(chosen - 1));
  if (end >= 0 && start >= 0) *ticks = end - start;
  return chosen;
}

void results_apply_penalty(RunningOrderRow* row, const BikeRecord* bike, int32_t penalty) {
  if (penalty <= 0) return;
  int32_t lap_ticks = 0;
  results_best_lap(bike, &lap_ticks);
  const int32_t f = track.layout.first_lap_count, a = track.layout.normal_lap_count;
  // A lap without a length (a missing crossing) takes no laps off, so the
  // whole penalty becomes time.
  if (lap_ticks > 0 && a > 0 && penalty > lap_ticks) {
    while (penalty > lap_ticks && row->gates_passed > f) {
      penalty -= lap_ticks;
      row->gates_passed -= a;
    }
  }
  row->time += penalty;
}
