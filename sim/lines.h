// The racing-line store of the current track and its lines files: per real
// section 45 slots of recorded lines with their times and the statistics of
// how computer riders fared on them.
//
// Real section s is kept in store section s below the first lap's section
// count R1, else in R1 + (s - R1) mod R2, R2 being the sections of a further
// lap. Times are in ticks.
#pragma once

#include <cstdint>

#include "track/track.h"

struct VfsFile;

// One sample of a path, every 32 ticks: the chassis position (feet), its
// speed (ft/s, negative when neither wheel touched the ground) and lean
// (radians). The same five floats in memory and in the lines file.
struct LinePoint {
  float x, y, z, speed, lean;
};
static_assert(sizeof(LinePoint) == 20, "a line point is five floats");

enum {
  LINES_EMPTY_TICKS = 1000000,     // the time fields of an empty slot
  LINES_PENALTY_TICKS = 640,       // what a failure costs: 5 s
  LINES_NEVER_PICKED = -1000000,
  // The most points a line holds: 128 s in one section. The crossing count
  // of a crowded section grows with the square of the lines' lengths.
  LINES_POINTS_MAX = 512,
};

// R1 + R2, or 0 when the track has no store.
int32_t lines_section_count(void);
// The store section of real section s (0 for a negative s); -1 without a store.
int32_t lines_store_section(int32_t s);
// The 45 slots of a store section; null without a store or out of range.
AutoPilotLineSlot* lines_section(int32_t store_section);
// The slot with that id in a store section; null when none has it.
AutoPilotLineSlot* lines_slot_by_id(int32_t store_section, int32_t id);
// Frees the slot's points and resets every field but last_picked_tick.
void lines_empty_slot(AutoPilotLineSlot* slot);
// Every slot of the store emptied.
void lines_empty_store(void);
// The next line id.
int32_t lines_new_id(void);

// Expected pair time: measured with the failures' share of the penalty, or
// for an untested line a quarter over its recording (plus the penalty when
// it failed).
int32_t lines_slot_expected_time(const AutoPilotLineSlot* slot);
// Which used slot of a section's 45 a new line should overwrite; -1 when no
// slot is a candidate.
int32_t lines_pick_victim_slot(const AutoPilotLineSlot* slots);
// In the x-z plane: true when p and q lie on different sides of the line
// through a and b (a point on the line counts as the non-negative side).
bool lines_points_straddle(const LinePoint* a, const LinePoint* b, const LinePoint* p, const LinePoint* q);

// Reads one slot record; with a null slot (or more points than a line
// holds) the record is read and dropped. 1 when the whole record was read. A record that does not convert, whose
// point count is negative or whose values are not finite leaves the slot
// as it was (without points when its points broke off).
int lines_read_slot(VfsFile* file, AutoPilotLineSlot* slot);
// Writes the whole store to "@<track>/<file_name>" when learning is on.
void lines_save(const char* file_name);
// Empties the store and fills it from "@<track>/<file_name>"; a missing file
// or one for another number of sections leaves it empty. Records beyond the
// 45th of a section are read and dropped; reading stops at the first broken
// record. The number of lines read.
int32_t lines_load(const char* file_name);
// Thins first-lap sections holding 44 or more lines: the line crossing most
// others, then the victim choice.
void lines_prune_crowded(void);

// The slot's points as line points.
inline const LinePoint* lines_points(const AutoPilotLineSlot* slot) {
  return reinterpret_cast<const LinePoint*>(slot->points);
}
