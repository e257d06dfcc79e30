// Timing gates and lap times: which race gate a bike expects next, the
// crossing ticks it has collected, sections, laps and the finish.
//
// Race gate g counts the gates in the order a bike meets them over the whole
// race: g < n uses layout entry g, later gates repeat the further-lap entries
// (n + (g - n) mod a), n and a being the entries of the first and of every
// further lap. Every query reports nothing (0, -1, false) on a track
// without timing: no gates, or a first or further lap without entries.
#pragma once

#include <cstdint>

struct BikeRecord;

// Most crossing ticks a bike keeps: a gate number beyond this (from a
// damaged demo or a race server) is counted but its tick is not stored.
enum { GATE_TIMES_MAX = 1 << 20 };

// True when the track's layout can time a race.
bool gate_timing_on(void);
// The layout entry of race gate g (gate record, plus 100000 when it ends
// no section); -1 for a negative g or without timing.
int32_t gate_layout_entry(int32_t g);
// True when race gate g is the last gate of a lap.
bool gate_is_lap_end(int32_t g);
// True when race gate g ends a real track section.
bool gate_ends_section(int32_t g);
// True when the point lies inside race gate g: within the gate's length of
// its position and on the side its direction points to, heights ignored.
bool gate_point_inside(int32_t g, const float point[3]);

int32_t gate_count_passed(const BikeRecord* bike);
// Stores a crossing reported from outside, padding the list with -1 up to
// gate; a negative gate, one at GATE_TIMES_MAX or beyond, or a list that
// cannot grow changes nothing.
void gate_set_time(BikeRecord* bike, int32_t gate, int32_t tick);
// Puts the bike back to k gates passed (k below 0 counts as 0): drops the
// ticks from gate k on, clears the finish when it goes back, and the stop.
void gate_truncate(BikeRecord* bike, int32_t k);
// Completed laps.
int32_t gate_lap_and_index(const BikeRecord* bike);
// Seconds of the given lap (below 0: the last completed one); 0 when that
// lap is not complete or one of its crossing ticks is missing. Lap 1 runs
// from the gate drop.
float gate_lap_time(const BikeRecord* bike, int32_t lap);
// Real sections ended among the first k race gates.
int32_t gate_section_index(int32_t k);

// One tick of gate timing for a bike, after its step: credits at most one
// crossing of the front wheel through the expected gate, one or two ahead
// of it, or a gap among the three behind it; then the finish and results.
// Nothing happens without timing or once the bike has finished.
void gate_crossing_step(BikeRecord* bike);
