// Races N computer riders for L laps on a built track as the game's --warp
// race does (the player's place empty), records the race as the game's demo
// and prints, read back from that demo, the falls of every rider (ticks at
// which the rider-state frame turns to "rider thrown") per lap; with them the
// race time of every rider, the winner's and the last finisher's, the
// riders held up in the first 15 s after the drop, and the longest time any
// rider spent away from every stored line. Run by scripts/race_falls.sh.
//
//   race_falls [riders] [laps] [skill 0..2] [races] [first seed]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "core/vfs.h"
#include "shell/demo.h"
#include "shell/results.h"
#include "shell/session_local.h"
#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/frame.h"
#include "sim/gate.h"
#include "sim/lines.h"
#include "sim/race.h"
#include "track/track.h"

namespace {

constexpr float OFF_LINE_FEET = 25.0f;  // this far from every stored line point is off the course

struct LinePointXZ {
  float x, z;
};

std::vector<LinePointXZ> stored_points(void) {
  std::vector<LinePointXZ> out;
  for (int32_t s = 0; s < lines_section_count(); s++) {
    const AutoPilotLineSlot* slots = lines_section(s);
    for (int32_t i = 0; slots && i < LINE_SLOTS_PER_SECTION; i++) {
      const LinePoint* p = lines_points(&slots[i]);
      for (int32_t k = 0; k < slots[i].point_count; k++) out.push_back({p[k].x, p[k].z});
    }
  }
  return out;
}

float nearest2(const std::vector<LinePointXZ>& pts, float x, float z) {
  float best = 1e30f;
  for (const LinePointXZ& p : pts) {
    float dx = p.x - x, dz = p.z - z;
    best = std::fmin(best, dx * dx + dz * dz);
  }
  return best;
}

struct RaceFigures {
  int riders = 0, laps = 0;
  std::vector<int> falls;          // per rider, from the demo
  std::vector<float> race_time;    // s from the drop, <0 unfinished
  std::vector<float> off_line;     // longest stretch away from the lines, s
  int held_up = 0;                 // most riders down or below 5 ft/s at once, 5..15 s after the drop
  int early_falls = 0;             // falls within 15 s of the drop
  int after_finish = 0;            // falls of riders already in, slowing past the line
  float winner = 0, last = 0;
  bool ended = false;              // every rider finished
  bool results_final = false;
  int left_behind = 0;             // riders the race ended without
};

// Falls per slot from the recorded demo, through the game's demo reader
// (race_time must be known: a fall after a rider's finish is counted apart).
bool demo_falls(RaceFigures* f, int32_t drop_tick) {
  if (!demo_play_open()) return false;
  int32_t n = demo_bike_count, size = frame_size(demo_version);
  std::vector<uint8_t> tick((size_t)n * (size_t)size);
  std::vector<int> down(n, 0);
  f->falls.assign(n, 0);
  f->early_falls = 0;
  f->after_finish = 0;
  for (int32_t t = 0; demo_read_bytes(tick.data(), (int32_t)tick.size()); t++) {
    for (int32_t b = 0; b < n; b++) {
      int thrown = (tick[(size_t)b * size + 36] & 7u) == 7u;
      if (thrown && !down[b]) {
        f->falls[b]++;
        if (t < drop_tick + 15 * 128) f->early_falls++;
        float in = b < (int32_t)f->race_time.size() ? f->race_time[b] : -1.0f;
        if (in >= 0.0f && t > drop_tick + (int32_t)(in * 128.0f)) f->after_finish++;
      }
      down[b] = thrown;
    }
  }
  demo_play_close();
  return true;
}

RaceFigures run_race(int riders, int laps, int skill, uint32_t seed) {
  RaceFigures f;
  f.riders = riders;
  f.laps = laps;
  int32_t codes[RIDER_SLOTS] = {};
  for (int m = 0; m < riders && m < RIDER_SLOTS; m++) codes[m] = 2;
  track.layout.tick_counter = (int32_t)seed;
  session_setup_race(codes, 0, 1, 0, laps, skill);
  const RaceLayout& L = track.layout;
  const int32_t drop = L.gate_drop_tick;
  std::vector<LinePointXZ> lines = stored_points();
  std::vector<float> away_since(riders, -1.0f);
  f.off_line.assign(riders, 0.0f);
  // Long enough for any race this tool is asked for: the limit to judge is
  // 1.5 x the winner + 60 s, so run to that plus a minute once a winner is in.
  int32_t limit = drop + 30 * 60 * 128;
  std::vector<int32_t> was_down(riders, 0);
  const bool trace = getenv("RACE_FALLS_TRACE") != nullptr;
  const bool watch = trace && strcmp(getenv("RACE_FALLS_TRACE"), "2") == 0;
  // Level 3: every fall with what the rider did in the 2 s before it.
  const bool history = trace && strcmp(getenv("RACE_FALLS_TRACE"), "3") == 0;
  constexpr int HISTORY = 16;  // samples, every 16 ticks
  std::vector<std::string> past((size_t)riders * HISTORY);
  for (int32_t t = 0; t < limit; t++) {
    race_tick();
    for (int m = 0; history && m < riders && L.tick_counter % 16 == 0; m++) {
      BikeRecord* bike = rider_slots.bike[m];
      const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
      const dReal* v = dBodyGetLinearVel(bike->body[BODY_CHASSIS]);
      const dReal* r = dBodyGetRotation(bike->body[BODY_CHASSIS]);
      int32_t k = bike->line_index, n = bike->line_points.count;
      const LinePoint* lp = (const LinePoint*)bike->line_points.data;
      float ls = lp && k >= 0 && k < n ? lp[k].speed : 0.0f;
      char row[200];
      snprintf(row, sizeof row, "    %.2f (%.0f,%.0f) v %.1f vy %.1f line %.1f m%d w%d%d lean %.2f pitch %.2f thr %.2f br %.2f c%d",
               (double)(L.tick_counter - drop) / 128.0, p[0], p[2], std::sqrt(v[0] * v[0] + v[2] * v[2]), v[1],
               (double)ls, bike->ap_mode, bike->front_contact.depth > 0, bike->rear_contact.depth > 0,
               (double)bike_lean_angle(bike->body[BODY_CHASSIS]), -r[6], (double)bike->throttle,
               (double)bike->front_brake, bike->bike_contact_tick >= L.tick_counter - 16);
      past[(size_t)m * HISTORY + (size_t)(L.tick_counter / 16 % HISTORY)] = row;
    }
    for (int m = 0; trace && m < riders; m++) {
      BikeRecord* bike = rider_slots.bike[m];
      if (bike->crash_counter > 0 && !was_down[m]) {
        const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
        const dReal* v = dBodyGetLinearVel(bike->body[BODY_CHASSIS]);
        float sp = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        int32_t k = bike->line_index;
        const LinePoint* lp = (const LinePoint*)bike->line_points.data;
        float line_speed = lp && k >= 0 && k < bike->line_points.count ? lp[k].speed : 0.0f;
        printf("  fall: rider %d t %.2f s at (%.0f, %.0f) speed %.1f line %.1f gate %d mode %d bike contact %d "
               "wheels %d%d lean %.2f\n",
               m, (double)(L.tick_counter - drop) / 128.0, p[0], p[2], (double)sp, (double)line_speed,
               bike->gates_passed, bike->ap_mode, bike->bike_contact_tick >= L.tick_counter - 2,
               bike->front_contact.depth > 0, bike->rear_contact.depth > 0,
               (double)bike_lean_angle(bike->body[BODY_CHASSIS]));
        for (int h = 1; history && h <= HISTORY; h++) {
          const std::string& row = past[(size_t)m * HISTORY + (size_t)((L.tick_counter / 16 + h) % HISTORY)];
          if (!row.empty()) printf("%s\n", row.c_str());
        }
      }
      was_down[m] = bike->crash_counter > 0;
    }
    float now = (float)(L.tick_counter - drop) / 128.0f;
    if (now > 5.0f && now < 15.0f) {
      int held = 0;
      for (int m = 0; m < riders; m++) {
        BikeRecord* bike = rider_slots.bike[m];
        const dReal* v = dBodyGetLinearVel(bike->body[BODY_CHASSIS]);
        if (bike->crash_counter > 0 || v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < 25.0) held++;
      }
      if (held > f.held_up) f.held_up = held;
      if (trace && L.tick_counter % 128 == 0) {
        printf("  t %.0f:", (double)now);
        for (int m = 0; m < riders; m++) {
          BikeRecord* bike = rider_slots.bike[m];
          const dReal* v = dBodyGetLinearVel(bike->body[BODY_CHASSIS]);
          const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
          printf(" %.0f@(%.0f,%.0f)%s[m%d %d/%d t%.1f b%.1f g%d]", std::sqrt(v[0] * v[0] + v[2] * v[2]), p[0], p[2],
                 bike->crash_counter > 0 ? "X" : "", bike->ap_mode, bike->line_index, bike->line_points.count,
                 (double)bike->throttle, (double)bike->front_brake, bike->gear);
        }
        printf("\n");
      }
    }
    if (L.tick_counter % 128 == 0 && now > 0.0f) {
      for (int m = 0; m < riders; m++) {
        BikeRecord* bike = rider_slots.bike[m];
        if (bike->finished) {
          away_since[m] = -1.0f;
          continue;
        }
        const dReal* p = dBodyGetPosition(bike->body[BODY_CHASSIS]);
        bool away = nearest2(lines, (float)p[0], (float)p[2]) > OFF_LINE_FEET * OFF_LINE_FEET;
        if (watch && away && away_since[m] >= 0.0f && now - away_since[m] >= 4.0f && L.tick_counter % 256 == 0) {
          int32_t k = bike->line_index, n = bike->line_points.count;
          const LinePoint* lp = (const LinePoint*)bike->line_points.data;
          float tx = 0, tz = 0;
          if (lp && n > 0) {
            int32_t c = k < 0 ? 0 : (k >= n ? n - 1 : k);
            tx = lp[c].x, tz = lp[c].z;
          }
          float near_statue = 1e9f;
          const Statue* st = (const Statue*)track.statues.data;
          for (int32_t i = 0; i < track.statues.count; i++)
            near_statue = std::fmin(near_statue, std::hypot(st[i].x - (float)p[0], st[i].z - (float)p[2]));
          float near_bike = 1e9f;
          for (int o = 0; o < riders; o++) {
            const dReal* q = dBodyGetPosition(rider_slots.bike[o]->body[BODY_CHASSIS]);
            if (o != m) near_bike = std::fmin(near_bike, (float)std::hypot(q[0] - p[0], q[2] - p[2]));
          }
          const dReal* v = dBodyGetLinearVel(bike->body[BODY_CHASSIS]);
          printf("  watch rider %d t %.0f at (%.0f, %.0f) y %.1f v %.1f T (%.0f, %.0f) d %.0f mode %d idx %d/%d since "
                 "progress %.0f crashed %d lean %.2f statue %.1f bike %.1f thr %.1f\n",
                 m, (double)now, p[0], p[2], p[1], std::sqrt(v[0] * v[0] + v[2] * v[2]), (double)tx, (double)tz,
                 std::hypot(tx - (float)p[0], tz - (float)p[2]), bike->ap_mode, k, n,
                 (double)(L.tick_counter - bike->progress_tick) / 128.0, bike->crash_counter,
                 (double)bike_lean_angle(bike->body[BODY_CHASSIS]), (double)near_statue, (double)near_bike, (double)bike->throttle);
        }
        if (!away) away_since[m] = -1.0f;
        else if (away_since[m] < 0.0f) away_since[m] = now;
        else {
          float was = f.off_line[m];
          f.off_line[m] = std::fmax(f.off_line[m], now - away_since[m]);
          if (trace && was < 10.0f && f.off_line[m] >= 10.0f)
            printf("  off the lines 10 s: rider %d t %.0f s at (%.0f, %.0f) since %.0f s, mode %d, line %d of %d, "
                   "gate %d, plan section %d, crashed %d\n",
                   m, (double)now, p[0], p[2], (double)away_since[m], bike->ap_mode, bike->line_index,
                   bike->line_points.count, bike->gates_passed, bike->plan_section, bike->crash_counter);
        }
      }
    }
    bool all = true;
    for (int m = 0; m < riders; m++) all &= rider_slots.bike[m]->finished != 0;
    // The board goes final when every rider is in or the last are given up.
    if (all || results_final) break;
    if (f.winner <= 0.0f) {
      for (int m = 0; m < riders; m++)
        if (rider_slots.bike[m]->finished) {
          f.winner = now;
          limit = std::min(limit, L.tick_counter + (int32_t)((0.5f * now + 120.0f) * 128.0f));
        }
    }
  }
  f.results_final = results_final != 0;
  demo_record_stop();
  int32_t last_gate = L.first_lap_count - 1 + L.normal_lap_count * (laps - 1);
  f.ended = true;
  f.race_time.assign(riders, -1.0f);
  f.winner = 0.0f;
  for (int m = 0; m < riders; m++) {
    BikeRecord* bike = rider_slots.bike[m];
    int32_t t = gate_get_time(bike, last_gate);
    // A rider finishes at the lap end it crosses after the winner's finish.
    if (bike->finished) {
      int32_t g = bike->gates_passed - 1;
      while (g >= last_gate && gate_get_time(bike, g) < 0) g--;
      t = gate_get_time(bike, g);
    }
    if (!bike->finished || t < 0) {
      f.ended = false;
      f.left_behind++;
      continue;
    }
    f.race_time[m] = (float)(t - drop) / 128.0f;
    if (f.winner <= 0.0f || f.race_time[m] < f.winner) f.winner = f.race_time[m];
    f.last = std::fmax(f.last, f.race_time[m]);
  }
  demo_falls(&f, drop);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int riders = argc > 1 ? atoi(argv[1]) : 12;
  int laps = argc > 2 ? atoi(argv[2]) : 2;
  int skill = argc > 3 ? atoi(argv[3]) : 0;
  int races = argc > 4 ? atoi(argv[4]) : 1;
  uint32_t seed = argc > 5 ? (uint32_t)strtoul(argv[5], nullptr, 10) : 1;
  if (riders < 1 || riders > 40 || laps < 1 || skill < 0 || skill > 2 || races < 1) {
    fprintf(stderr, "usage: race_falls [riders 1..40] [laps] [skill 0..2] [races] [first seed]\n");
    return 1;
  }
  dInitODE2(0);
  shell_hooks_install();  // the race tick reaches results and demos, as in the game
  phys_world_create();
  rider_slots_clear();
  static Terrain ground;
  track.terrain = &ground;
  setup_reset();
  skin_lists_build();
  trk_list_build();
  session_track_choice = "rabbithill";
  static const char* skills[3] = {"novice", "amateur", "expert"};
  int total_falls = 0, total_after = 0, ended = 0, within = 0;
  for (int r = 0; r < races; r++) {
    RaceFigures f = run_race(riders, laps, skill, seed + (uint32_t)r * 7919u);
    int falls = 0, fallen = 0;
    for (int x : f.falls) falls += x, fallen += x > 0;
    float worst_off = 0.0f;
    for (float x : f.off_line) worst_off = std::fmax(worst_off, x);
    total_falls += falls;
    total_after += f.after_finish;
    bool in_limit = f.results_final && f.last <= 1.5f * f.winner + 60.0f;
    ended += f.results_final;
    within += in_limit;
    printf("race %d seed %u: %d riders, %d laps, %s: falls %d (%d riders fell), %.2f a rider a lap, %d in the "
           "first 15 s; held up at once 5-15 s: %d; longest off the lines %.0f s; %d after the rider's finish "
           "(%.2f a rider a lap while racing)\n",
           r + 1, seed + (uint32_t)r * 7919u, riders, laps, skills[skill], falls, fallen,
           (double)falls / riders / laps, f.early_falls, f.held_up, (double)worst_off, f.after_finish,
           (double)(falls - f.after_finish) / riders / laps);
    printf("  winner %.1f s, last finisher %.1f s, limit %.1f s: %s; results %s, %d riders left behind\n",
           (double)f.winner, (double)f.last, 1.5 * f.winner + 60.0,
           f.results_final ? (in_limit ? "ended in the limit" : "ended late") : "NOT ENDED",
           f.results_final ? "final" : "not final", f.left_behind);
    printf("  rider  falls  time(s)  lap1   lap2..\n");
    for (int m = 0; m < riders; m++) {
      BikeRecord* bike = rider_slots.bike[m];
      printf("  %5d  %5d  %7.1f", m, m < (int)f.falls.size() ? f.falls[m] : -1, (double)f.race_time[m]);
      for (int l = 1; l <= laps; l++) printf("  %5.1f", (double)gate_lap_time(bike, l));
      printf("\n");
    }
    fflush(stdout);
  }
  printf("TOTAL %d races: %.3f falls a rider a lap (%.3f while racing); %d ended (results final), %d within 1.5 x "
         "winner + 60 s\n",
         races, (double)total_falls / races / riders / laps, (double)(total_falls - total_after) / races / riders / laps,
         ended, within);
  session_free_bikes();
  return 0;
}
