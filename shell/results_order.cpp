// The running order, its sort, the lap bookkeeping of the race's end and the
// test for the race being over.
#include <cstdint>
#include <cstring>

#include "shell/results.h"
#include "shell/series.h"
#include "sim/bike.h"
#include "sim/gate.h"
#include "sim/race.h"
#include "view/view.h"

RunningOrder race_results;
int32_t results_final;
const char* results_file_name = "@results.txt";

namespace {

constexpr int32_t NOT_SET = 1000000;

void sift_down(RunningOrderRow* rows, int32_t root, int32_t count) {
  for (;;) {
    int32_t child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && results_cmp_order(&rows[child], &rows[child + 1]) < 0) child++;
    if (results_cmp_order(&rows[root], &rows[child]) >= 0) return;
    RunningOrderRow t = rows[root];
    rows[root] = rows[child];
    rows[child] = t;
    root = child;
  }
}

// Offline, a computer rider still out on the course once the winner has
// been in for half the winner's race time and a minute more (stuck, or lost
// off the course) is not waited for: the race ends without him.
bool computer_rider_left_behind(int32_t slot) {
  const RaceLayout& L = track.layout;
  if (rider_slots.kind[slot] != RIDER_COMPUTER || running_order.count <= 0 || L.final_lap >= NOT_SET) return false;
  const int32_t c = results_lap_end_gate(L.final_lap);
  const int32_t won = results_gate_tick(rider_slots.bike[running_order.rows[0].slot], c);
  if (won <= L.gate_drop_tick) return false;
  const int64_t limit = (int64_t)won + (won - L.gate_drop_tick) / 2 + 60 * 128;
  return L.tick_counter > limit;
}

// Slots whose rider does not hold the race open: online, a remote rider
// silent for a second, or the warming-up player; offline, a computer rider
// left far behind.
bool may_be_unfinished(int32_t slot) {
  if (!race_mode.connected) return computer_rider_left_behind(slot);
  const int32_t kind = rider_slots.kind[slot];
  if (kind == RIDER_REMOTE && track.layout.tick_counter - race_mode.last_state_tick[slot] >= 128) return true;
  return kind == RIDER_OWN && race_mode.race_slot == NO_SLOT;
}

// Lap bookkeeping: the half-time lap and the final lap of a timed race.
void update_final_lap(const RunningOrder& order) {
  RaceLayout& L = track.layout;
  const int32_t leader_gates = order.count > 0 ? order.rows[0].gates_passed : 0;
  if (L.half_time_lap == NOT_SET && L.tick_counter >= L.race_length / 2)
    L.half_time_lap = results_lap_of(leader_gates) + 1;
  if (L.tick_counter < L.race_length) return;
  // The extra laps may be any int (a demo, a series, the server): the final
  // lap is held within an int.
  if (L.final_lap == NOT_SET) {
    const int64_t lap = (int64_t)results_lap_of(leader_gates) + L.laps + 1;
    L.final_lap = (int32_t)(lap > INT32_MAX ? INT32_MAX : lap < INT32_MIN ? INT32_MIN : lap);
    return;
  }
  if (L.final_lap <= L.laps) return;
  const int64_t timed_lap = (int64_t)L.final_lap - L.laps;
  if (timed_lap > INT32_MAX || L.final_lap == INT32_MAX) return;
  const int32_t g = results_lap_end_gate((int32_t)timed_lap);
  for (int32_t i = 0; i < order.count; i++) {
    const int32_t t = results_gate_tick(rider_slots.bike[order.rows[i].slot], g);
    if (t > 0 && t < L.race_length) {
      L.final_lap++;
      return;
    }
  }
}

}  // namespace

int results_cmp_order(const RunningOrderRow* a, const RunningOrderRow* b) {
  if (a->gates_passed != b->gates_passed) return a->gates_passed > b->gates_passed ? 1 : -1;
  if (a->time != b->time) return a->time < b->time ? 1 : -1;
  if (a->slot != b->slot) return a->slot < b->slot ? 1 : -1;
  return 0;
}

// The best row compares greatest, so a max-heap leaves it first after the
// order is reversed: build ascending "worst first", then reverse.
void results_sort(RunningOrderRow* rows, int32_t count) {
  if (count < 2) return;
  for (int32_t i = count / 2 - 1; i >= 0; i--) sift_down(rows, i, count);
  for (int32_t end = count - 1; end > 0; end--) {
    RunningOrderRow t = rows[0];
    rows[0] = rows[end];
    rows[end] = t;
    sift_down(rows, 0, end);
  }
  for (int32_t i = 0, j = count - 1; i < j; i++, j--) {
    RunningOrderRow t = rows[i];
    rows[i] = rows[j];
    rows[j] = t;
  }
}

int32_t results_lap_of(int32_t gates) {
  const int32_t f = track.layout.first_lap_count, a = track.layout.normal_lap_count;
  if (!gate_timing_on() || gates < f) return 0;
  return (gates - f) / a + 1;
}

int32_t results_lap_end_gate(int32_t lap) {
  if (lap < 1) return 0;
  const int64_t g = track.layout.first_lap_count + (int64_t)track.layout.normal_lap_count * (lap - 1) - 1;
  return (int32_t)(g > INT32_MAX ? INT32_MAX : g);  // past every bike's gates
}

int32_t results_gate_tick(const BikeRecord* bike, int32_t g) {
  if (!bike || g < 0 || g >= bike->gate_times.count) return -1;
  return ((const int32_t*)bike->gate_times.data)[g];
}

void results_build_order(RunningOrder* out) {
  out->count = 0;
  for (int32_t s = 0; s < RIDER_SLOTS; s++) {
    const BikeRecord* bike = rider_slots.bike[s];
    if (!bike) continue;
    RunningOrderRow& row = out->rows[out->count++];
    row.slot = s;
    row.gates_passed = gate_count_passed(bike);
    const int32_t t = row.gates_passed > 0 ? results_gate_tick(bike, row.gates_passed - 1) : 0;
    row.time = t > 0 ? t : 0;
  }
  results_sort(out->rows, out->count);
}

bool results_race_over(void) {
  for (int32_t i = 0; i < running_order.count; i++) {
    const int32_t slot = running_order.rows[i].slot;
    BikeRecord* bike = rider_slots.bike[slot];
    if (bike && gate_check_finished(bike)) continue;
    if (may_be_unfinished(slot)) continue;
    return false;
  }
  return true;
}

void results_compute(void) {
  if (results_final) return;
  results_build_order(&running_order);
  update_final_lap(running_order);
  if (!results_race_over()) return;

  race_results = running_order;
  for (int32_t i = 0; i < race_results.count; i++) {
    RunningOrderRow& row = race_results.rows[i];
    const BikeRecord* bike = rider_slots.bike[row.slot];
    results_apply_penalty(&row, bike, results_cut_penalty(bike));
  }
  results_sort(race_results.rows, race_results.count);
  if (race_results.count > 0 && gate_check_finished(rider_slots.bike[race_results.rows[0].slot]))
    results_write_file(results_file_name);
  results_final = 1;
  series_record_result();
}
