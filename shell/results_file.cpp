// "results.txt": the race's settings, one line per finished rider, then each
// finished rider's gate times lap by lap.
#include <cstdio>
#include <ctime>

#include "core/vfs.h"
#include "shell/results.h"
#include "shell/shell_local.h"
#include "sim/bike.h"
#include "sim/gate.h"
#include "sim/race.h"
#include "view/view.h"

namespace {

// Ticks as minutes, seconds and milliseconds.
void put_time(VfsFile* f, int32_t ticks) {
  // Truncated to whole milliseconds before splitting, so the fields can't disagree or show 60
  // seconds. At 128 ticks a second, 7681 ticks give 60007 ms, written as 1:00.007.
  const int64_t ms = (int64_t)((double)ticks * TICK_LENGTH * 1000.0);
  vfs_printf(f, "%3d:%02d.%03d", (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms % 1000));
}

// Writes the gate count, then one text line per lap. The first lap has its own length: with first
// 5, a 4 and 11 gates, the lines hold 5, 4 and 2 times.
void put_gate_times(VfsFile* f, const BikeRecord* bike) {
  const int32_t drop = track.layout.gate_drop_tick;
  const int32_t first = track.layout.first_lap_count, a = track.layout.normal_lap_count;
  const int32_t gates = gate_count_passed(bike);
  vfs_printf(f, "\r\n%d\r\n", gates);
  int32_t line_end = first;
  for (int32_t g = 0; g < gates; g++) {
    const int32_t t = results_gate_tick(bike, g);
    // A missed gate still takes its column, so later times stay in place.
    if (t < 0) vfs_printf(f, "%8d", -1);
    else vfs_printf(f, "%8.3f", (double)(t - drop) * TICK_LENGTH);
    if (g + 1 == line_end || g + 1 == gates) {
      vfs_puts(f, "\r\n");
      // Without a normal lap length the line end moves past the last gate, leaving the remaining
      // times on one line.
      line_end += a > 0 ? a : gates;
    } else {
      vfs_puts(f, " ");
    }
  }
}

}  // namespace

int results_write_file(const char* name) {
  VfsSave save;
  if (!vfs_save_open(&save, name)) return 0;
  VfsFile* f = save.file;
  const RaceLayout& L = track.layout;
  vfs_printf(f, "Time=%.2f|Laps=%d|Track=%.900s|Date=%ld\r\n", (double)L.race_length * TICK_LENGTH, L.laps,
             track.folder ? track.folder : "", (long)time(nullptr));
  vfs_printf(f, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
             "Best Time");
  for (int32_t i = 0; i < race_results.count; i++) {
    const RunningOrderRow& row = race_results.rows[i];
    BikeRecord* bike = rider_slots.bike[row.slot];
    if (!bike || !gate_check_finished(bike)) continue;
    // Laps and total time come from the row, so they include any penalty; the best lap below is
    // read from the bike and doesn't.
    vfs_printf(f, "%4.8s | %12.64s | %4d | ", bike_get_number(bike), bike->model.name ? bike->model.name : "",
               results_lap_of(row.gates_passed));
    put_time(f, row.time - L.gate_drop_tick);
    vfs_puts(f, " | ");
    int32_t best_ticks = 0;
    const int32_t best = results_best_lap(bike, &best_ticks);
    vfs_printf(f, "%4d | ", best);
    put_time(f, best_ticks);
    vfs_puts(f, "\r\n");
  }
  // Same order and same finished test as the table above, so the lists match its lines. They show
  // the recorded crossings, even for laps a penalty took off.
  for (int32_t i = 0; i < race_results.count; i++) {
    BikeRecord* bike = rider_slots.bike[race_results.rows[i].slot];
    if (bike && gate_check_finished(bike)) put_gate_times(f, bike);
  }
  return vfs_save_close(&save);
}
