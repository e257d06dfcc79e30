// The race set-up: closes what the last race left, loads the track when it
// changed, creates the line-up's bikes at their starting places settled on
// the ground, and resets timing and the view. Also the time trial's restart.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <ode/ode.h>

#include "core/con.h"
#include "core/mdl.h"
#include "core/mem.h"
#include "core/rng.h"
#include "core/tex.h"
#include "core/vfs.h"
#include "platform/tova.h"
#include "shell/client_local.h"
#include "shell/console.h"
#include "shell/demo.h"
#include "shell/results.h"
#include "shell/series.h"
#include "shell/session_local.h"
#include "shell/snd.h"
#include "sim/ap.h"
#include "sim/col.h"
#include "sim/frame.h"
#include "sim/gate.h"
#include "sim/race.h"
#include "sim/roost.h"
#include "view/view.h"

const char* session_track_choice;

namespace {

constexpr int32_t TIME_TRIAL_START_TICK = 38400;  // 300 s: past any gate drop

// Old model names that the roster, the menus, servers and demos may give.
const char* model_alias(const char* name) {
  static const char* const aliases[][2] = {
      {"crf250", "crf250(2008)"}, {"kx250f", "kx250f(2008)"}, {"rmz250", "rmz250(2008)"}, {"yz250f", "yz250f(2008)"}};
  for (const auto& a : aliases)
    if (strcmp(name, a[0]) == 0) return a[1];
  return name;
}

void free_slot(int32_t m) {
  // The slot's engine voice goes with the bike.
  snd_engine_free(rider_slots.sound[m]);
  rider_slots.sound[m] = nullptr;
  if (rider_slots.bike[m]) bike_free(rider_slots.bike[m]);
  rider_slots.bike[m] = nullptr;
  rider_slots.kind[m] = RIDER_REMOTE;
}

int32_t line_slot_count(void) {
  const RaceLayout& L = track.layout;
  if (!L.line_store) return 0;
  return (L.first_lap_sections + L.normal_lap_sections) * LINE_SLOTS_PER_SECTION;
}

// Online a terrain changed since it loaded is not the server's any more.
bool load_track(const char* name, bool online) {
  bool reload = force_reload || !track.folder || !name || strcmp(track.folder, name) != 0 ||
                (online && track.terrain && track.terrain->modified);
  if (!reload) return true;
  force_reload = 0;
  if (track.folder) trk_unload();
  track.folder = nullptr;
  track.display_name = nullptr;
  tex_generation++;
  mdl_generation++;
  tex_memory_bytes = 0;
  if (!name) return false;
  track.folder = str_intern(name);
  return trk_load() != 0;
}

}  // namespace

const char* session_model_alias(const char* name) { return model_alias(name); }

int32_t session_online_place(int32_t k, int32_t own_place) {
  const int32_t g = track.layout.start_count;
  int32_t p = g + k;
  if (g <= own_place && p >= own_place) p++;
  return p;
}

void session_start_place(int32_t p, float* x, float* z, float* a) {
  const RaceLayout& L = track.layout;
  int32_t g = L.start_count;
  if (g > 0) {
    int32_t row = p / g, column = p % g;
    *a = L.start_angles[column];
    // Rows stand 10 ft apart along each place's heading.
    *x = L.start_positions[column][0] + sinf(*a) * ((float)row + 0.0625f) * 10.0f;
    *z = L.start_positions[column][2] + cosf(*a) * ((float)row + 0.0625f) * 10.0f;
    return;
  }
  const Terrain* t = track.terrain;
  float size = t ? t->world_size : 0.0f;
  *x = size * 0.5f + (float)p * 5.0f;
  *z = size * 0.5f;
  *a = 0.0f;
}

int session_settle_bike(BikeRecord* bike, float x, float z, float a) {
  const Terrain* t = track.terrain;
  float y = 0.0f;
  if (t && t->heights && t->side > 0 && t->spacing > 0) {
    int32_t xi = (int32_t)(x / t->spacing), zi = (int32_t)(z / t->spacing);
    xi = xi < 0 ? 0 : (xi > t->side - 1 ? t->side - 1 : xi);
    zi = zi < 0 ? 0 : (zi > t->side - 1 ? t->side - 1 : zi);
    y = t->heights[zi * t->side + xi];
  }
  // Bounded: a bike over a hole in the ground or under a statue would
  // otherwise be lifted for ever.
  for (int32_t lift = 0; lift < SETTLE_MAX_LIFTS; lift++) {
    bike_reset_bodies(bike);
    bike_rotate_bodies(bike, 0, 1, 0, a);
    bike_translate_bodies(bike, x, y, z);
    y += 0.25f;
    int touched = bike_collide_terrain(bike);
    if (phys_contacts) dJointGroupEmpty(phys_contacts);
    if (!touched) return 1;
  }
  con_printf("Bike %d does not clear the ground at %.1f %.1f\n", (int)bike->slot, x, z);
  return 0;
}

void session_setup_race(const int32_t* start_order, int play_demo, int record_demo, int32_t race_length,
                        int32_t laps, int32_t line_skill) {
  RaceLayout& L = track.layout;
  // The server's race: its track, gate drop, places and riders.
  const bool online = start_order && start_order == client_lineup;
  tova_log_printf("\x13" "FLUSH");
  series_record_result();
  shell_loading_screen("Resetting...");

  // The roster order depends only on the tick counter at the set-up's start.
  session_shuffle_roster((uint32_t)L.tick_counter);

  // What the last race learned is kept (only with learning on), then the
  // store is emptied for the lines file of the next race.
  shell_loading_screen("Remembering lines...");
  if (track.folder) {
    if (line_file_index >= 0 && line_file_index < LINE_FILES) lines_save(line_file_names[line_file_index]);
    lines_empty_store();
  }
  demo_play_close();
  demo_record_stop();

  shell_loading_screen("Cleaning up...");
  tova_log_printf("Deallocating bikes\n");
  session_free_bikes();
  running_order.count = 0;
  tova_log_printf("Finished deallocating bikes\n");

  L.tick_counter = 0;
  L.five_second_span = 640;
  int32_t gate_drop = session_random_gate_drop();
  if (online) gate_drop = client.gate_drop_tick;
  time_trial = start_order ? 0 : 1;

  // A demo that opens brings its track and race.
  const char* track_name = online ? client.track_name : session_track_choice;
  if (play_demo && demo_play_open()) {
    track_name = demo_track;
    race_length = demo_race_length;
    laps = demo_laps;
    gate_drop = demo_gate_drop;
  }
  if (!load_track(track_name, online)) {
    L.race_length = race_length;
    L.laps = laps;
    L.gate_drop_tick = gate_drop;
    demo_play_close();
    tova_log_printf("\x13" "NOFLUSH");
    return;
  }
  L.race_length = race_length;
  L.laps = laps;
  L.gate_drop_tick = gate_drop;
  // Neither ruts nor the editor change the server's ground while connected.
  if (track.terrain) track.terrain->heights_locked = online ? 1 : 0;

  int32_t codes[RIDER_SLOTS] = {};
  if (time_trial) {
    tt_last_lap = 0;
    tt_best_lap = 0;
    codes[0] = 1;
    L.tick_counter = TIME_TRIAL_START_TICK;
  } else {
    memcpy(codes, start_order, sizeof codes);
  }
  LineupEntry lineup[RIDER_SLOTS];
  session_resolve_lineup(codes, lineup, &viewed_slot);

  // Racing lines of the skill, remembered for the next set-up's save.
  line_file_index = line_skill >= 0 && line_skill < LINE_FILES ? line_skill : -1;
  if (line_file_index >= 0) lines_load(line_file_names[line_file_index]);
  shell_loading_screen("Analyzing lines...");
  lines_prune_crowded();
  ap_log_lap_estimates();
  shell_loading_screen("Loading bikes...");

  const int32_t own_place = race_mode.race_slot < RIDER_SLOTS ? race_mode.race_slot : 0;
  int32_t others = 0;  // online: riders placed besides the player
  for (int32_t m = 0; m < RIDER_SLOTS; m++) {
    const LineupEntry& e = lineup[m];
    const char* model;
    const char* number;
    const char* skins[4];
    const bool network = e.kind == RIDER_REMOTE && start_order && start_order[m] == CLIENT_CODE_NETWORK &&
                         client_riders[m].model;
    if ((online && e.player && client_riders[m].model) || network) {
      // A rider as the race server names it, the player included.
      const ClientRider& r = client_riders[m];
      model = r.model;
      number = r.number ? r.number : "";
      const int order[4] = {0, 3, 1, 2};  // gear, helmet, bike and wheel graphics
      for (int s = 0; s < 4; s++) skins[s] = client_skin_path(order[s], r.model, r.skins[order[s]]);
    } else if (e.player) {
      int32_t i = bike_setup.bike.index;
      model = bike_choice_names[i >= 0 && i < BIKE_CHOICE_COUNT ? i : 0];
      number = bike_setup.number.text;
      const UiChoice* choices[4] = {&bike_setup.rider_texture, &bike_setup.head_texture,
                                    &bike_setup.bike_texture, &bike_setup.wheel_texture};
      for (int s = 0; s < 4; s++) skins[s] = skin_list_path(&skin_lists[s], choices[s]->index);
    } else if (e.roster >= 0) {
      const RosterRow& row = roster[e.roster];
      model = row.model;
      number = row.number;
      for (int s = 0; s < 4; s++) skins[s] = row.skins[s];
    } else if (e.demo >= 0) {
      model = demo_models[e.demo];
      number = demo_numbers[e.demo];
      const char* given[4] = {demo_body_skins[e.demo], demo_helmet_skins[e.demo], demo_bike_skins[e.demo],
                              demo_wheel_skins[e.demo]};
      for (int s = 0; s < 4; s++) skins[s] = given[s] && given[s][0] ? given[s] : nullptr;
    } else {
      continue;
    }
    BikeRecord* bike = bike_create(model_alias(model), m, number, skins[0], skins[1], skins[2], skins[3]);
    if (!bike) continue;
    rider_slots.bike[m] = bike;
    rider_slots.kind[m] = e.kind;
    rider_slots.sound[m] = snd_engine_new(bike, skins[2]);

    float x, z, a;
    int32_t place = m;
    if (online) place = e.player ? own_place : session_online_place(others++, own_place);
    session_start_place(place, &x, &z, &a);
    session_settle_bike(bike, x, z, a);
    if (e.kind == RIDER_OWN) {
      false_start_hold = 0;
      const dReal* p = dBodyGetPosition(bike_get_chassis_body(bike));
      own_start_position[0] = (float)p[0];
      own_start_position[1] = (float)p[1];
      own_start_position[2] = (float)p[2];
    }
    const dReal* c = dBodyGetPosition(bike_get_chassis_body(bike));
    tova_log_printf("Slot %d: kind %d, %s number %s at %.2f %.2f %.2f\n", (int)m, (int)e.kind, bike->model.name,
                    bike->number, c[0], c[1], c[2]);
    if (e.kind == RIDER_REMOTE) bike_disable_bodies(bike);
    else bike_enable_bodies(bike);
    if (e.kind == RIDER_COMPUTER)
      ap_set_personality(bike, setting_practice ? "tester" : roster[e.roster].personality);
  }

  if (record_demo) demo_record_start();
  for (int32_t i = 0, n = line_slot_count(); i < n; i++) L.line_store[i].last_picked_tick = -1000000;

  con_printf("%d MB texture memory used\n", (int)(tex_memory_bytes >> 20));
  tex_delete_unused();
  mdl_delete_unused();

  if (race_length != 0) {
    L.half_time_lap = 1000000;
    L.final_lap = 1000000;
  } else {
    L.half_time_lap = (int32_t)(((int64_t)laps + 1) / 2);  // laps may be any int from a demo or the server
    L.final_lap = laps;
  }
  particle_reset();
  for (int32_t i = 0; i < L.start_count && i < RIDER_SLOTS; i++) L.start_pieces[i] = 1.0f;

  if (time_trial) session_reset_to_gate();
  // The demos' first frames.
  demo_write_tick();
  demo_read_tick();

  results_final = 0;
  results_compute();
  race_objects_update();
  if (viewed_slot >= 0 && viewed_slot < RIDER_SLOTS && !rider_slots.bike[viewed_slot] && running_order.count > 0)
    viewed_slot = running_order.rows[0].slot;
  if (phys_contacts) dJointGroupEmpty(phys_contacts);

  if (BikeRecord* own = setup_own_bike()) setup_apply_to_bike(own);
  // The free camera starts just above the viewed bike, not at the origin.
  if (viewed_slot >= 0 && viewed_slot < RIDER_SLOTS && rider_slots.bike[viewed_slot]) {
    const dReal* c = dBodyGetPosition(bike_get_chassis_body(rider_slots.bike[viewed_slot]));
    free_camera.position[0] = (float)c[0];
    free_camera.position[1] = (float)c[1] + 5.0f;
    free_camera.position[2] = (float)c[2];
  }
  app_tune_working_set();
  tova_log_printf("\x13" "NOFLUSH");
}

void session_free_bikes(void) {
  for (int32_t m = 0; m < RIDER_SLOTS; m++) free_slot(m);
}

void session_reset_to_gate(void) {
  demo_play_close();
  demo_record_stop();
  for (int32_t m = 1; m < RIDER_SLOTS; m++) free_slot(m);
  const RaceLayout& L = track.layout;
  BikeRecord* bike = rider_slots.bike[0];
  if (bike && L.checkpoint_count != 0 && L.checkpoints && L.entries) {
    int32_t k = L.first_lap_count - 2 > 0 ? L.first_lap_count - 2 : 0;
    int32_t e = L.entries[k];
    if (e >= LAYOUT_NO_SECTION) e -= LAYOUT_NO_SECTION;
    if (e >= 0 && e < L.checkpoint_count) {
      const TimingGate& gate = L.checkpoints[e];
      float a = atan2f(-gate.direction[0], -gate.direction[2]);
      session_settle_bike(bike, gate.position[0], gate.position[2], a);
    }
    if (phys_contacts) dJointGroupEmpty(phys_contacts);
    // The lap restarts at the restart gate, which the bike stands in.
    gate_truncate(bike, k);
  } else if (phys_contacts) {
    dJointGroupEmpty(phys_contacts);
  }
  tt_last_lap = 0;
  results_compute();
}
