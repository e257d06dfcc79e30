// Demo files: writing the header and the frames of every tick, opening a
// demo for playback through one bounded reader, and seeking by seconds.
#include "shell/demo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "core/vfs.h"
#include "shell/results.h"
#include "shell/session_local.h"
#include "shell/shell_local.h"
#include "shell/snd.h"
#include "sim/ap.h"
#include "sim/bike.h"
#include "sim/frame.h"
#include "sim/gate.h"
#include "sim/race.h"
#include "view/view.h"

// Records races as a text header followed by fixed-size binary frames, and plays them back. Frames
// carry no slot number here: the writer emits them in slot order and demo_read_tick deals them out
// in the same order to the remote slots, so the header's bike count must equal the frames written
// per tick. Seeking computes a byte offset from that count, the frame size and demo_data_start. At
// the end of a time-trial lap both files are closed, the lap may become the new ghost, and
// playback and recording start again.
VfsFile* demo_writer;
VfsFile* demo_reader;
int32_t demo_bike_count;
int32_t demo_version;
int32_t demo_data_start;
const char* demo_track;
const char* demo_models[RIDER_SLOTS];
char demo_numbers[RIDER_SLOTS][4];
const char* demo_body_skins[RIDER_SLOTS];
const char* demo_bike_skins[RIDER_SLOTS];
const char* demo_wheel_skins[RIDER_SLOTS];
const char* demo_helmet_skins[RIDER_SLOTS];
int32_t demo_race_length, demo_laps, demo_gate_drop;
char demo_pending_name[DEMO_NAME_MAX];

namespace {

constexpr const char* DEFAULT_DEMO = "@demos/default.qzdemo";

// Where the demo being played is read next: the file layer keeps no offset
// that seeking could go back to.
int64_t read_offset;

// "@" + track folder + "/" + file, from mem_xmalloc.
char* track_file(const char* file) {
  const char* folder = track.folder ? track.folder : "";
  // The 3 extra bytes are the '@', the '/' and the terminator. The caller frees the result.
  size_t n = strlen(folder) + strlen(file) + 3;
  char* name = (char*)mem_xmalloc(n);
  snprintf(name, n, "@%s/%s", folder, file);
  return name;
}

const char* text_or_empty(const char* s) { return s ? s : ""; }

void set_gain(int32_t slot, float gain) {
  if (rider_slots.sound[slot]) rider_slots.sound[slot]->gain = gain;
}

// One header line with its line feed; 0 when it is missing, too long or
// ends without one.
int header_line(char line[DEMO_LINE_MAX], int32_t* used) {
  if (!vfs_gets(demo_reader, line, DEMO_LINE_MAX)) return 0;
  size_t n = strlen(line);
  // A line cut at the buffer's size or by the end of the file has no line feed and fails here, so
  // a truncated header is not taken as whole.
  if (n == 0 || line[n - 1] != '\n') return 0;
  *used += (int32_t)n;
  line[n - 1] = 0;
  return 1;
}

void clear_tables(void) {
  demo_track = nullptr;
  for (int32_t i = 0; i < RIDER_SLOTS; i++) {
    demo_models[i] = nullptr;
    demo_numbers[i][0] = 0;
    demo_body_skins[i] = demo_bike_skins[i] = demo_wheel_skins[i] = demo_helmet_skins[i] = nullptr;
  }
}

// A pending name is a plain file name inside the demos folder.
bool plain_file_name(const char* name) {
  // Refusing a leading dot also rules out "." and "..".
  if (!name[0] || name[0] == '.') return false;
  for (const char* c = name; *c; c++)
    if (*c == '/' || *c == '\\' || *c == ':') return false;
  return true;
}

void write_frames_offline(void) {
  uint8_t frame[FRAME_BYTES];
  for (int32_t s = 0; s < RIDER_SLOTS; s++) {
    BikeRecord* bike = rider_slots.bike[s];
    // This choice of slots must agree with the offline case of demo_slot_recorded, which gave the
    // header its bike count; a difference would shift the frames that follow.
    if (!bike || (rider_slots.kind[s] != RIDER_OWN && rider_slots.kind[s] != RIDER_COMPUTER)) continue;
    frame_pack(bike, frame);
    vfs_write(demo_writer, frame, FRAME_BYTES);
  }
  vfs_flush(demo_writer);
}

}  // namespace

// Loops because one read may deliver less than asked. read_offset advances with each piece, even
// when the file then ends and the result is 0.
int demo_read_bytes(void* buffer, int32_t count) {
  if (!demo_reader || count < 0) return 0;
  uint8_t* p = (uint8_t*)buffer;
  int32_t got = 0;
  while (got < count) {
    int n = vfs_read(demo_reader, p + got, count - got);
    if (n <= 0) return 0;
    got += n;
    read_offset += n;
  }
  return 1;
}

int demo_slot_recorded(int32_t slot) {
  if (!rider_slots.bike[slot]) return 0;
  int32_t kind = rider_slots.kind[slot];
  if (!race_mode.connected) return kind == RIDER_OWN || kind == RIDER_COMPUTER;
  // Online with a race slot, each occupied slot is recorded; without one, only remote and computer
  // riders are.
  if (race_mode.race_slot != NO_SLOT) return 1;
  return kind == RIDER_REMOTE || kind == RIDER_COMPUTER;
}

void demo_record_start(void) {
  char* name = time_trial ? track_file("lastlap.qzdemo") : nullptr;
  demo_writer = vfs_open(name ? name : DEFAULT_DEMO, "wb");
  free(name);
  if (!demo_writer) return;
  const RaceLayout& L = track.layout;
  int32_t count = 0;
  // The count uses the same test as the loop below, so it matches the number of rider entries,
  // each of them two lines.
  for (int32_t s = 0; s < RIDER_SLOTS; s++) count += demo_slot_recorded(s);
  vfs_printf(demo_writer, "QZ05 %d %d %d %d\n", (int)count, (int)L.race_length, (int)L.laps, (int)L.gate_drop_tick);
  vfs_printf(demo_writer, "%.900s\n", text_or_empty(track.folder));
  for (int32_t s = 0; s < RIDER_SLOTS; s++) {
    if (!demo_slot_recorded(s)) continue;
    const BikeRecord* bike = rider_slots.bike[s];
    vfs_printf(demo_writer, "%.200s|%.200s|%.200s|%.200s|%.200s\n", text_or_empty(bike_get_name(bike)),
               text_or_empty(bike_get_rider_body_skin(bike)), text_or_empty(bike_get_bike_skin(bike)),
               text_or_empty(bike_get_wheels_skin(bike)), text_or_empty(bike_get_rider_head_skin(bike)));
    vfs_printf(demo_writer, "%.7s\n", text_or_empty(bike_get_number(bike)));
  }
}

void demo_record_stop(void) {
  if (demo_writer) vfs_close(demo_writer);
  demo_writer = nullptr;
  if (!demo_pending_name[0]) return;
  // The file is already closed at this point, and the pending name is cleared whether or not the
  // rename works, so it applies to one recording only.
  if (plain_file_name(demo_pending_name)) {
    char to[DEMO_NAME_MAX + 16];
    snprintf(to, sizeof to, "@demos/%s", demo_pending_name);
    // Never over an existing demo of that name.
    if (!vfs_rename(DEFAULT_DEMO, to)) {
      con_printf("Can't rename the demo to '%s'\n", to + 1);
    }
  } else {
    con_print("Demo names are plain file names\n");
  }
  demo_pending_name[0] = 0;
}

void demo_play_close(void) {
  if (demo_reader) vfs_close(demo_reader);
  demo_reader = nullptr;
  demo_bike_count = 0;
}

int demo_play_open(void) {
  clear_tables();
  demo_play_close();
  char* own = nullptr;
  const char* name = DEFAULT_DEMO;
  if (demo_argument) name = demo_argument;
  else if (time_trial) name = own = track_file("fastlap.qzdemo");
  demo_reader = vfs_open(name, "rb");
  demo_bike_count = 0;
  if (!demo_reader) {
    // The time trial's first lap has no ghost yet: nothing to say.
    if (demo_argument) {
      con_printf("Can't open demo '%.900s'\n", name);
    }
    free(own);
    return 0;
  }

  char line[DEMO_LINE_MAX];
  int32_t used = 0;
  // These defaults stand when the first line has fewer values: "QZ04 2 7680" gives 2 bikes, 7680
  // ticks, 1000 laps and a gate drop at 1792.
  int version = 0, bikes = 0, length = 0, laps = 1000, drop = DEMO_DEFAULT_GATE_DROP;
  bool ok = header_line(line, &used);
  if (ok) {
    int n = sscanf(line, "QZ%d %d %d %d %d", &version, &bikes, &length, &laps, &drop);
    // The upper limit on bikes keeps the per-bike tables below within their bounds.
    ok = n >= 3 && (version == 4 || version == 5) && bikes >= 0 && bikes <= RIDER_SLOTS && length >= 0;
  }
  if (ok) ok = header_line(line, &used);
  if (ok) demo_track = str_intern(line);
  for (int32_t b = 0; ok && b < bikes; b++) {
    ok = header_line(line, &used);
    if (!ok) break;
    const char* fields[5] = {"", "", "", "", ""};
    char* p = line;
    for (int f = 0; f < 5; f++) {
      fields[f] = p;
      char* bar = strchr(p, '|');
      if (!bar) {
        // Missing trailing fields become empty: "250f|red" gives the model and body skin, and
        // three empty skins.
        for (int g = f + 1; g < 5; g++) fields[g] = "";
        break;
      }
      *bar = 0;
      p = bar + 1;
    }
    // The fields point into line, which the next header_line overwrites, so they are pooled first.
    demo_models[b] = str_intern(fields[0]);
    demo_body_skins[b] = str_intern(fields[1]);
    demo_bike_skins[b] = str_intern(fields[2]);
    demo_wheel_skins[b] = str_intern(fields[3]);
    demo_helmet_skins[b] = str_intern(fields[4]);
    ok = header_line(line, &used);
    if (ok) snprintf(demo_numbers[b], sizeof demo_numbers[b], "%.3s", line);
  }
  if (!ok) {
    // name may point to own, so the message comes before the free.
    con_printf("Bad demo file '%.900s'\n", name);
    free(own);
    clear_tables();
    demo_play_close();
    return 0;
  }
  free(own);
  demo_bike_count = bikes;
  demo_version = version;
  // used has counted each header byte including line feeds, so it is the offset of the first
  // frame.
  demo_data_start = used;
  read_offset = used;
  demo_race_length = length;
  demo_laps = laps;
  demo_gate_drop = drop;
  track.layout.race_length = length;
  track.layout.laps = laps;
  track.layout.gate_drop_tick = drop;
  return 1;
}

void demo_write_tick(void) {
  if (!demo_writer) return;
  if (race_mode.connected) demo_record_net();
  else write_frames_offline();
}

void demo_read_tick(void) {
  if (!demo_reader) return;
  int32_t size = frame_size(demo_version);
  if (size == 0) return;
  uint8_t frame[FRAME_BYTES];
  // r is the number of this tick's frames still to be consumed. It must reach 0 even when fewer
  // slots can take them, or the next tick would begin in the middle of this one.
  int32_t r = demo_bike_count;
  bool ended = false;
  for (int32_t s = 0; s < RIDER_SLOTS && r > 0; s++) {
    BikeRecord* bike = rider_slots.bike[s];
    if (!bike || rider_slots.kind[s] != RIDER_REMOTE) continue;
    if (!ended && demo_read_bytes(frame, size)) {
      frame_apply(bike, frame, demo_version, 1);
      set_gain(s, 1.0f);
    } else {
      // After the first failed read the remaining riders get no frame and are silenced; a later
      // successful read, as after seeking back, restores the gain.
      ended = true;
      set_gain(s, 0.0f);
    }
    r--;
  }
  // Reads and drops frames without a slot: with 5 bikes in the file and 3 remote riders, two are
  // skipped.
  for (; r > 0 && !ended; r--)
    if (!demo_read_bytes(frame, size)) ended = true;
}

void demo_record_net(void) {
  if (!demo_writer) return;
  int32_t tick = track.layout.tick_counter;
  // Tick 0 is written when the counter reaches 127; earlier calls write nothing.
  int32_t t = tick - 127;
  if (t < 0) return;
  uint8_t frame[FRAME_BYTES];
  for (int32_t s = 0; s < RIDER_SLOTS; s++) {
    if (!demo_slot_recorded(s)) continue;
    snap_frame_at_tick(s, frame, t);
    // A slot other than the client's own with no state for 128 ticks, one second, has these bytes
    // cleared. Its frame is still written, because the number of frames per tick must stay
    // constant.
    if (s != race_mode.client_slot && (float)(tick - race_mode.last_state_tick[s]) * (1.0f / 128.0f) >= 1.0f) {
      std::memset(frame, 0, 9);
      frame[37] = frame[38] = 0;
    }
    vfs_write(demo_writer, frame, FRAME_BYTES);
  }
  vfs_flush(demo_writer);
}

void demo_seek(float seconds) {
  if (!demo_reader || demo_writer || !std::isfinite(seconds)) return;
  for (int32_t s = 0; s < RIDER_SLOTS; s++)
    if (rider_slots.bike[s] && rider_slots.kind[s] != RIDER_REMOTE) return;
  RaceLayout& L = track.layout;
  constexpr float TICK = 1.0f / 128.0f;
  // An accurate forward skip simulates each tick instead of jumping: from tick 1000, 2 seconds
  // means running to 1256. The roost rate is 0 meanwhile and is restored afterwards.
  if (accurate_skip && seconds > 0.0f) {
    double target = std::trunc((double)L.tick_counter + seconds / TICK);
    int32_t keep = setting_roost_rate;
    setting_roost_rate = 0;
    while ((double)L.tick_counter < target && demo_reader) race_tick();
    setting_roost_rate = keep;
    return;
  }
  // Two ticks earlier than the target, because two are read after the jump. From tick 1000, -5
  // seconds gives 1000 - 640 - 2 = 358, and the counter ends at 360.
  double bd = std::trunc((double)L.tick_counter + seconds / TICK - 2.0);
  if (bd < 0.0) bd = 0.0;
  int32_t size = frame_size(demo_version);
  double offset = (double)demo_data_start + bd * (double)demo_bike_count * (double)size;
  // The two ticks read below must lie inside the file, else playback stays.
  double need = 2.0 * (double)demo_bike_count * (double)size;
  // The file layer is given 32-bit offsets, so the sum is checked as a double before it is
  // converted.
  if (offset + need > 2147483647.0) return;
  if (need > 0.0) {
    uint8_t probe;
    bool inside = vfs_seek(demo_reader, (int32_t)(offset + need - 1.0)) && vfs_read(demo_reader, &probe, 1) == 1;
    if (!inside) {
      // The probe moved the file position but not read_offset, which therefore still marks where
      // playback was.
      vfs_seek(demo_reader, (int32_t)read_offset);
      return;
    }
  }
  if (!vfs_seek(demo_reader, (int32_t)offset)) return;
  read_offset = (int64_t)offset;
  int32_t b = (int32_t)bd;
  int32_t n = b + 2;
  // Only a jump back has gates to undo. They are dropped from the newest until one lies at or
  // before n: with times 100, 300 and 500 and n = 360, only 500 goes.
  if (L.tick_counter > n) {
    for (int32_t s = 0; s < RIDER_SLOTS; s++) {
      BikeRecord* bike = rider_slots.bike[s];
      if (!bike) continue;
      while (bike->gates_passed > 0) {
        int32_t t = gate_get_time(bike, bike->gates_passed - 1);
        if (t >= 0 && t <= n) break;
        gate_truncate(bike, bike->gates_passed - 1);
        results_final = 0;  // a rider back on the course reopens the race
      }
    }
    results_compute();
  }
  // demo_read_tick does not advance the counter, so it is set here to the tick that follows the
  // two read below.
  L.tick_counter = n;
  demo_read_tick();
  demo_read_tick();
}

void demo_time_trial_lap(void) {
  BikeRecord* own = rider_slots.bike[0];
  BikeRecord* ghost = rider_slots.bike[1];
  // Taken before the ghost is freed below; -1 for a missing bike ranks below any real count.
  int32_t own_gates = own ? own->gates_passed : -1;
  int32_t ghost_gates = ghost ? ghost->gates_passed : -1;
  // Both files must be closed before the copy below reads the finished lap and replaces the
  // ghost's file.
  demo_play_close();
  demo_record_stop();
  for (int32_t s = 1; s < RIDER_SLOTS; s++) {
    snd_engine_free(rider_slots.sound[s]);
    rider_slots.sound[s] = nullptr;
    if (rider_slots.bike[s]) bike_free(rider_slots.bike[s]);
    rider_slots.bike[s] = nullptr;
    rider_slots.kind[s] = RIDER_REMOTE;
  }
  if (!gate_timing_on()) return;
  if (own) {
    const RaceLayout& L = track.layout;
    int32_t n = L.first_lap_count, a = L.normal_lap_count;
    char* fast = track_file("fastlap.qzdemo");
    VfsFile* probe = vfs_open(fast, "rb");
    bool fast_exists = probe != nullptr;
    if (probe) vfs_close(probe);
    // The timed lap runs from gate n - 1 to the gate one normal lap later. With n = 12 and a = 10
    // these are gates 11 and 21; times 2000 and 7120 give 5120 ticks, 40 seconds. A negative time
    // gives 0, which means no lap.
    int32_t t0 = gate_get_time(own, n - 1), t1 = gate_get_time(own, n - 1 + a);
    int32_t lap = t0 >= 0 && t1 >= 0 ? t1 - t0 : 0;
    tt_last_lap = lap;
    if (lap > 0 && (tt_best_lap == 0 || lap < tt_best_lap)) tt_best_lap = lap;
    // The lap becomes the ghost when there is none yet, or when the rider had passed more gates
    // than the ghost at this moment, meaning he was ahead.
    if (!fast_exists || (lap > 0 && own_gates > ghost_gates)) {
      char* last = track_file("lastlap.qzdemo");
      VfsFile* from = vfs_open(last, "rb");
      VfsSave to;
      if (from && vfs_save_open(&to, fast)) {
        uint8_t piece[1024];
        int got;
        while ((got = vfs_read(from, piece, sizeof piece)) > 0) vfs_write(to.file, piece, got);
        vfs_save_close(&to);
      }
      if (from) vfs_close(from);
      free(last);
    }
    free(fast);
    demo_play_open();
    // Opening the recording empties lastlap.qzdemo, so the copy must be done by now. The header
    // also takes the race values that demo_play_open may just have set.
    demo_record_start();
    int32_t k = n - 1 > 0 ? n - 1 : 0;
    for (int32_t i = 0; i < demo_bike_count && i < RIDER_SLOTS - 1; i++) {
      const char* skins[4] = {demo_body_skins[i], demo_helmet_skins[i], demo_bike_skins[i], demo_wheel_skins[i]};
      // The demo tables store an absent skin as empty text, while bike_create is given null for
      // it.
      for (const char*& s : skins)
        if (s && !s[0]) s = nullptr;
      BikeRecord* bike = bike_create(session_model_alias(demo_models[i] ? demo_models[i] : ""), i + 1,
                                     demo_numbers[i], skins[0], skins[1], skins[2], skins[3]);
      rider_slots.bike[i + 1] = bike;
      rider_slots.kind[i + 1] = RIDER_REMOTE;
      rider_slots.sound[i + 1] = snd_engine_new(bike, skins[2]);
      bike_disable_bodies(bike);
      // Ghost and rider are cut back to the same k gates, so both approach the gate that starts
      // the timed lap on equal terms.
      gate_truncate(bike, k);
    }
    gate_truncate(own, k);
    ap_record_lines(own);
  }
  results_compute();
}
