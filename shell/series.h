// Points series: the series files with their events and points tables, the
// standings file, the recording of each event's places, the next event's
// line-up, and the standings page's table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/shell.h"

struct VfsFile;

enum { SERIES_POINTS_GIVEN = 40, SERIES_TEXT_MAX = 1024, SERIES_EVENTS_PER_BLOCK = 8 };
enum { SERIES_ROBOT_CODE = 1000 };  // a robot's start code is this plus its number

struct SeriesEvent {
  const char* name;
  int32_t track;    // index in the track list
  int32_t minutes;  // 0: laps only
  int32_t laps;
  int32_t finish_points[RIDER_SLOTS];   // by finishing place
  int32_t meeting_points[RIDER_SLOTS];  // by overall place; all 0 unless the event ends a meeting
  int32_t finish_places[RIDER_SLOTS];   // by series slot, 0-based
  int32_t overall_places[RIDER_SLOTS];  // by series slot, 0-based, for meeting-ending events
};

// Series slots 0 .. robot_count - 1 are the computer riders in file order,
// robot_count is the player.
struct PointsSeries {
  const char* name;
  const char* standings_path;  // "@" + file name + "_standings"
  int32_t event_count;
  SeriesEvent* events;
  int32_t completed;    // events with recorded places
  int32_t robot_skill;  // 0 Novice, 1 Amateur, 2 Expert
  int32_t robot_count;
  int32_t robot_numbers[RIDER_SLOTS];  // roster numbers
};

extern PointsSeries* series_list;
extern int32_t series_list_count;
// The series and event raced for points, -1 for none.
extern int32_t series_pending, series_pending_event;

// The name of series i, null outside the list.
const char* series_list_name(int32_t i);

// Reads a series file (file_name for the messages and the standings path).
// 1 when the whole file converts and every track is listed; otherwise 0 and
// nothing is kept.
int series_read(VfsFile* file, const char* file_name, PointsSeries* out);
// Reads the standings file's places into the series: one more completed
// event per complete line.
void series_read_standings(PointsSeries* series, VfsFile* file);
// The overall places of every completed meeting-ending event from the
// finish points so far.
void series_compute_overall(PointsSeries* series);
// Rewrites the standings file from the completed events. 0 when it cannot.
int series_write_standings(const PointsSeries* series);
// Every data name ending ".series", with its standings.
void series_load_all(void);
void series_free_all(void);
// Records the pending event's places from the results (or the running
// order) once.
void series_record_result(void);
// The 160 start-order codes of the series' next event.
void series_lineup(const PointsSeries* series, int32_t codes[RIDER_SLOTS]);
// An event's race length in ticks, held within an int (minutes come from
// the file).
int32_t series_event_ticks(const SeriesEvent* event);
// Starts the next event of the selected series: 0 when none is left.
int series_start_event(void);

// One row of the standings table.
struct SeriesStanding {
  int32_t slot;
  int32_t total;
  int32_t last_place;  // overall place in the last meeting counted, 0-based
};
int series_cmp_points(const SeriesStanding* a, const SeriesStanding* b);

// Meetings: runs of events up to one with meeting points (the last run may
// end without). The count, and the first and last event of meeting m.
int32_t series_meeting_count(const PointsSeries* series);
void series_meeting_events(const PointsSeries* series, int32_t m, int32_t* first, int32_t* last);
// The rows of block b (meetings 8b .. 8b + 7) in table order: robot_count + 1.
void series_block_rows(const PointsSeries* series, int32_t block, SeriesStanding* rows);
// The text of meeting m's cell for a series slot.
void series_meeting_cell(const PointsSeries* series, int32_t m, int32_t slot, char* out, size_t size);
// The standings page's items action: 1 enter, 2 practice, 3 reset points.
void series_menu_action(int32_t item);
// The band and the table of the standings page, drawn from the GL origin at
// its last item.
void series_draw_standings(void);
