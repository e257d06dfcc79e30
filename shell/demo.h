// Demo files: the recording of a race (a text header naming the track, the
// race's length and the riders, then one rider frame per recorded rider per
// tick), its playback, the time-trial laps and seeking by seconds.
#pragma once

#include <cstdint>

#include "shell/shell.h"

struct VfsFile;

enum { DEMO_LINE_MAX = 1024, DEMO_NAME_MAX = 256, DEMO_DEFAULT_GATE_DROP = 1792 };

extern VfsFile* demo_writer;  // the recording, null when none
extern VfsFile* demo_reader;  // the demo being played, null when none
extern int32_t demo_bike_count;  // bikes of the demo being played, 0 when none
extern int32_t demo_version;     // 4 or 5
extern int32_t demo_data_start;  // byte offset of the first frame
extern const char* demo_track;   // pooled, null when none
// Per demo bike: model, number (at most 3 characters) and skins, pooled
// texts (an absent skin is empty).
extern const char* demo_models[RIDER_SLOTS];
extern char demo_numbers[RIDER_SLOTS][4];
extern const char* demo_body_skins[RIDER_SLOTS];
extern const char* demo_bike_skins[RIDER_SLOTS];
extern const char* demo_wheel_skins[RIDER_SLOTS];
extern const char* demo_helmet_skins[RIDER_SLOTS];
// The header's race length (ticks), laps and gate drop of the demo opened
// last.
extern int32_t demo_race_length, demo_laps, demo_gate_drop;
// File name given by the console for the next stopped recording; empty
// when none.
extern char demo_pending_name[DEMO_NAME_MAX];

// Opens the recording ("lastlap.qzdemo" of the track in a time trial, else
// "@demos/default.qzdemo") and writes its header. Silent when it cannot.
void demo_record_start(void);
// Closes the recording; a pending name renames it.
void demo_record_stop(void);
// Opens the demo to play (the command line's, the time trial's ghost or the
// default) and reads its header. 1 when it opened and the header is whole;
// otherwise 0 after one message, with no demo open.
int demo_play_open(void);
// Closes the demo being played.
void demo_play_close(void);
// Online recording, once per tick: the frames of 127 ticks ago.
void demo_record_net(void);
// Moves a pure playback by s seconds (either way).
void demo_seek(float seconds);

// Reads exactly count bytes of the demo being played; 0 when the file ends
// first (what was read is then not used).
int demo_read_bytes(void* buffer, int32_t count);
// Whether a slot is recorded in the header and every tick.
int demo_slot_recorded(int32_t slot);
