// The race's trackside objects that follow the race clock: the starter board
// walking off and its pictures, the lap board, and the flag marshals waving
// at the gates ahead of stopped riders.
#include <cmath>

#include "sim/bike.h"
#include "sim/race.h"
#include "sim/sim.h"
#include "track/track.h"

namespace {

const float tick_length = 1.0f / 128.0f;  // seconds

void set_billboard_texture(int32_t billboard, int32_t texture) {
  // An index outside the billboard list is ignored, so a caller may pass one without checking it
  // first.
  if (billboard < 0 || billboard >= track.billboards.count) return;
  ((Billboard*)track.billboards.data)[billboard].texture = texture;
}

// A board that changes its picture starts the new one from its first frame.
void change_board_texture(int32_t billboard, int32_t texture) {
  if (billboard < 0 || billboard >= track.billboards.count) return;
  Billboard& b = ((Billboard*)track.billboards.data)[billboard];
  // The callers ask for a picture every tick; without this return its animation would restart each
  // time and stay on its first frame.
  if (b.texture == texture) return;
  if (b.texture) trk_pause_animation(b.texture);
  if (texture) trk_restart_animation(texture, track.layout.tick_counter);
  b.texture = texture;
}

}  // namespace

void race_objects_update(void) {
  const RaceLayout& l = track.layout;
  if (!l.checkpoints || l.first_lap_count + l.normal_lap_count == 0) return;
  const float t = (float)l.tick_counter * tick_length;
  // Rounded down to whole seconds: a span of 700 ticks is 5.47 s and gives 5.
  const float S = floorf((float)l.five_second_span * tick_length);
  const StarterBoard& sb = track.starter_board;
  if (sb.billboard >= 0 && sb.billboard < track.billboards.count) {
    const float D = sb.walk_time;
    // The walk begins one second after S and lasts D seconds: with S 5 and D 4, t 8 gives f 0.5. A
    // D of 0 jumps to the end point instead of dividing by zero.
    float f = D > 0 ? (t - (S + 1)) / D : (t >= S + 1 ? 1.0f : 0.0f);
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    Billboard& b = ((Billboard*)track.billboards.data)[sb.billboard];
    b.x = sb.start_point[0] + f * (sb.end_point[0] - sb.start_point[0]);
    b.z = sb.start_point[2] + f * (sb.end_point[2] - sb.start_point[2]);
    b.y = sb.start_point[1] + f * (sb.end_point[1] - sb.start_point[1]);
    // The y of the walk is a height above the ground, so x and z must be set before the terrain is
    // sampled.
    if (track.terrain && track.terrain->heights) b.y += terrain_height_at(track.terrain, b.x, b.z);
    // With S 5 and D 4 the pictures change at 5.1, 5.4, 6 and 10 s; picture 3 lasts for the walk
    // and is skipped when D is 0.
    const int k = t < S + 0.1f ? 0 : t < S + 0.4f ? 1 : t < S + 1 ? 2 : t >= S + 1 + D ? 4 : 3;
    change_board_texture(sb.billboard, sb.textures[k]);
  }
  const LapBoard& lb = track.lap_board;
  if (lb.billboard >= 0 && running_order.count > 0) {
    const int32_t gates = running_order.rows[0].gates_passed;
    int32_t lap = 0;
    // The + 1 turns the board while the leader still has the lap's last gate ahead: with laps of
    // 10 then 8 gates, lap becomes 1 at 9 gates passed and 2 at 17.
    if (gates + 1 >= l.first_lap_count && l.normal_lap_count > 0)
      lap = (gates + 1 - l.first_lap_count) / l.normal_lap_count + 1;
    // The final lap wins over the one before it, and that over half time, when they coincide. The
    // 64-bit subtraction cannot overflow.
    const int k = lap >= l.final_lap ? 3 : (int64_t)l.final_lap - 1 == lap ? 2 : l.half_time_lap == lap ? 1 : 0;
    change_board_texture(lb.billboard, lb.textures[k]);
  }
  // Caution flags at the gate ahead of every stopped rider whose state is
  // current (remote riders online: updated within the last second).
  for (int32_t i = 0; i < l.checkpoint_count; i++) l.checkpoints[i].caution = 0;
  const int32_t n = l.first_lap_count, per = l.normal_lap_count;
  for (int32_t r = 0; r < running_order.count && l.entries; r++) {
    const int32_t slot = running_order.rows[r].slot;
    if (slot < 0 || slot >= RIDER_SLOTS || !rider_slots.bike[slot]) continue;
    if (race_mode.connected && rider_slots.kind[slot] == RIDER_REMOTE &&
        l.tick_counter - race_mode.last_state_tick[slot] >= 128)
      continue;
    if (!bike_is_stopped(rider_slots.bike[slot])) continue;
    const int32_t g = running_order.rows[r].gates_passed;
    // Past the first lap a normal lap without gates would make the remainder below divide by zero.
    if (g < 0 || (g >= n && per <= 0)) continue;
    // The entries hold the first lap, then one normal lap that repeats: with n 10 and per 8, g 20
    // reads entry 12.
    int32_t gate = l.entries[g < n ? g : n + (g - n) % per];
    // Entries from LAYOUT_NO_SECTION up carry that offset on top of the checkpoint index.
    if (gate >= LAYOUT_NO_SECTION) gate -= LAYOUT_NO_SECTION;
    if (gate >= 0 && gate < l.checkpoint_count) l.checkpoints[gate].caution = 1;
  }
  const Flagger* fl = (const Flagger*)track.flaggers.data;
  for (int32_t i = 0; fl && i < track.flaggers.count; i++) {
    bool waving = false;
    // Needs the caution flags of this tick complete; gate numbers out of range count as calm.
    for (int32_t gate : fl[i].gates) waving = waving || (gate >= 0 && gate < l.checkpoint_count && l.checkpoints[gate].caution);
    set_billboard_texture(fl[i].billboard, waving ? fl[i].waving_texture : fl[i].calm_texture);
  }
}

