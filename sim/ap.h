// The computer rider: its personalities, the chains of stored lines it can
// join and the lap plans, the riding skills that follow its own line, the
// driver that keeps that line a section ahead, and the recording and scoring
// of lines as bikes ride. Units: feet, seconds, radians; times in ticks.
#pragma once

#include <cstdint>

#include "sim/lines.h"

struct BikeRecord;

// ---------------------------------------------------------------------------
// Personalities

struct AutoPilotPersonality {
  const char* name;
  int32_t mode_a;       // cost mode normally
  int32_t mode_b;       // cost mode while leading by more than the gap threshold
  float gap_threshold;  // seconds
  float reaction_min, reaction_max;  // seconds after the gate drop
};
enum { AP_PERSONALITIES = 5 };
// Row 0 "empty" (not a computer rider), then the four riders.
const AutoPilotPersonality* ap_personality(int32_t row);

// ---------------------------------------------------------------------------
// Chains and lap plans

enum {
  AP_UNREACHABLE = 100000000,
  AP_NO_LINE = 45,  // a back-pointer naming no line
  AP_MODES = 4,
  AP_BACK_BLOCK = LINE_SLOTS_PER_SECTION * LINE_SLOTS_PER_SECTION,
};
typedef int32_t ApCostMatrix[LINE_SLOTS_PER_SECTION][LINE_SLOTS_PER_SECTION];

// Centre of the circle through three points in the x-z plane (y of a); a
// million feet off to the side for points in line.
void ap_arc_center(const LinePoint* a, const LinePoint* b, const LinePoint* c, float out[3]);
// True when line q can follow on from line i across a section boundary.
bool ap_lines_connect(const AutoPilotLineSlot* i, const AutoPilotLineSlot* q);
// Price of a line under cost mode 0..3.
int32_t ap_line_cost(const AutoPilotLineSlot* slot, int32_t mode);
// Cheapest chains over n real sections from s0: cost [r][q] of taking line r
// in s0 and arriving at line q of s0 + n; back holds (n - 1) blocks of
// AP_BACK_BLOCK bytes.
void ap_chain_costs(uint8_t* back, ApCostMatrix cost, int32_t s0, int32_t n, int32_t mode);
// The lap plan of one mode into plan (one id per store section).
void ap_plan_laps(int32_t* plan, int32_t mode);
// The lap plans of modes 0, 1 and 2 when the track has sections.
void ap_log_lap_estimates(void);

// ---------------------------------------------------------------------------
// Line following

// Heading frame of a bike: back along -velocity (or +z at rest), side and up.
struct ApFrame {
  float back[3], side[3], up[3];
};
void ap_heading_frame(const BikeRecord* bike, ApFrame* frame);
// Position along the own line: the integer part the first own point ahead.
float ap_line_progress(const BikeRecord* bike);
// Signed radius of the arc from the chassis to the point, keeping near the
// current radius.
float ap_turn_radius_to(const BikeRecord* bike, const float target[3], float current_radius, const ApFrame* frame);
void ap_box_corners(float out[4][3], const float centre[3], const ApFrame* frame, float side1, float along1,
                    float side2, float along2);
// The target speed lowered for another bike in the path.
float ap_follow_speed_limit(BikeRecord* bike, float current_radius, const ApFrame* frame, float speed,
                            float target_speed, const BikeRecord* other);
// Throttle, brakes and clutch for the target speed.
void ap_speed_control(BikeRecord* bike, float speed, float target_speed);
// One tick of the launch from the gate, seconds since it began.
void ap_launch(BikeRecord* bike, float time);
// One tick of normal following of the own line.
void ap_follow_line(BikeRecord* bike);
// The bike in the rider's path that ap_follow_line slows for (null when
// none). It reads only the bodies, so the race tick can find it for many
// riders side by side before the drivers run and hand the results over with
// ap_paths_found (indexed by slot; null again when the drivers are done).
const BikeRecord* ap_bike_in_path(const BikeRecord* bike);
struct ApPath {
  const BikeRecord* bike;  // whose path was found; a slot holding another is not used
  const BikeRecord* in_path;
  int asked;  // set by the driver that needed it, found or not
};
void ap_paths_found(ApPath* paths);

// ---------------------------------------------------------------------------
// Driver

// One tick of a computer rider; nothing for a bike without a personality.
void ap_drive(BikeRecord* bike);

// ---------------------------------------------------------------------------
// Recording and scoring

// Every tick after the bike step: sampling, stop accounting and the gate
// crossing step with its section ends.
void ap_record_lines(BikeRecord* bike);
// Called by the crossing step: gate g is accepted (before gates_passed moves
// to it); a section ended at g with its tick stored (step: g minus the gate
// that was expected); the bike has finished.
void ap_lines_gate_crossed(BikeRecord* bike, int32_t g);
void ap_lines_section_end(BikeRecord* bike, int32_t g, int32_t step);
void ap_lines_finished(BikeRecord* bike);
// One failure charged to the line picked for real section s.
void ap_charge_failure(BikeRecord* bike, int32_t s);
