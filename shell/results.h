// Race results: the running order and its sort, the end of the race, the
// cut-track penalties, the final results and "@results.txt".
#pragma once

#include <cstdint>

#include "shell/shell.h"

// The final rows after penalties; valid while results_final is set.
extern RunningOrder race_results;
// Set once the race is over and race_results is made; cleared by the race
// set-up. While set, results_compute changes nothing.
extern int32_t results_final;

// Where a race's results are written; "@results.txt".
extern const char* results_file_name;

// More gates first, then the earlier time, then the lower slot; <0, 0, >0.
int results_cmp_order(const RunningOrderRow* a, const RunningOrderRow* b);
// Heap sort of count rows with results_cmp_order.
void results_sort(RunningOrderRow* rows, int32_t count);

// Laps completed after gates race gates: 0 within the first lap and on a
// track without timing.
int32_t results_lap_of(int32_t gates);
// The race gate that ends lap k (k >= 1); 0 for lap 0 or below.
int32_t results_lap_end_gate(int32_t lap);
// The crossing tick of race gate g of a bike: -1 for a gate not crossed or
// outside its list.
int32_t results_gate_tick(const BikeRecord* bike, int32_t g);

// Rows of every slot with a bike, sorted.
void results_build_order(RunningOrder* out);
// Expected ticks from race gate from (below 0: the start) to race gate to,
// over the riders of the running order; 7680 when no rider gives one.
int32_t results_section_time(int32_t from, int32_t to);
// Ticks of cut-track penalty the bike's missed gates earn.
int32_t results_cut_penalty(const BikeRecord* bike);
// The best completed lap of the bike from lap 2 on: its number (0 for none)
// and its ticks (0 for none).
int32_t results_best_lap(const BikeRecord* bike, int32_t* ticks);
// Turns a penalty into laps taken off the row's gates, one per best-lap
// length while the row keeps more than the first lap's gates, and the rest
// into time.
void results_apply_penalty(RunningOrderRow* row, const BikeRecord* bike, int32_t penalty);
// True when the race is over for every rider of the running order.
bool results_race_over(void);

// Writes the results of the finished riders as "results.txt" text to name.
// 0 when the file could not be created.
int results_write_file(const char* name);
