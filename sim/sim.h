// Bikes and race simulation: the race's records, its settings and the hooks
// through which the race tick reaches the folders above it.
#pragma once

#include <cstdint>

#include <ode/ode.h>

// The simulation's components have their own public headers: sim/bike.h
// (models, bike records, setup, placement) and sim/col.h (contact geometry,
// contact joints, the terrain pass); the sphere-set shapes are the track's
// (track/shape.h). sim/race.h: the race tick and the bike step (engine,
// clutch and gearbox, rider control, crashes); sim/gate.h: timing gates, laps
// and lap times; sim/lines.h: the racing-line store and its files; sim/ap.h:
// the computer riders (line chains and plans, following, the driver, line
// recording); sim/rider.h: the rider's pose and bike drawing.

struct BikeRecord;
struct EngineSound;

// ---------------------------------------------------------------------------
// Rider slots

enum { RIDER_SLOTS = 160, NO_SLOT = 160 };

enum RiderKind : int32_t {
  RIDER_OWN = 0,       // the player's own bike
  RIDER_REMOTE = 1,    // remote, replayed or empty
  RIDER_COMPUTER = 2,  // computer rider
};

struct RiderSlotTable {
  BikeRecord* bike[RIDER_SLOTS];      // the slot's bike or null
  int32_t kind[RIDER_SLOTS];          // RiderKind; an empty slot has kind 1
  EngineSound* sound[RIDER_SLOTS];    // the slot's engine sound, null while it has none
};

extern RiderSlotTable rider_slots;

// Empties every slot: no bike, no sound, kind remote.
void rider_slots_clear(void);

struct RunningOrderRow {
  int32_t slot;
  int32_t gates_passed;
  int32_t time;  // ticks
};

struct RunningOrder {
  RunningOrderRow rows[RIDER_SLOTS];  // row 0 is the leader
  int32_t count;
};

extern RunningOrder running_order;

// ---------------------------------------------------------------------------
// The physics world, created at start-up with gravity (0, -32, 0)

extern dWorldID phys_world;          // every body and joint of the simulation
extern dJointGroupID phys_contacts;  // this tick's contact joints, emptied after each step

// Creates phys_world with the game's gravity and an empty phys_contacts;
// ODE must have been initialised.
void phys_world_create(void);

// ---------------------------------------------------------------------------
// The race's state, set up by the race set-up (and the server's race rules)

extern float off_course_scale;       // 1.5 unless the server says otherwise
extern float off_course_bias;        // seconds, 10.0 unless the server says otherwise
extern float own_start_position[3];  // feet, the player's chassis at the set-up
extern int32_t false_start_hold;     // ticks

extern int time_trial;        // non-zero while a time trial is ridden
extern int32_t tt_best_lap;   // ticks, 0 for none
extern int32_t tt_last_lap;   // ticks, 0 for none

// What the race tick must know of the network client; the client sets it.
struct RaceMode {
  int connected;                        // following a server's race
  int32_t client_slot;                  // the player's bike on the server, NO_SLOT for none
  int32_t race_slot;                    // the player's slot in the race, NO_SLOT: spectator
  int32_t last_state_tick[RIDER_SLOTS]; // tick of each slot's last state from the server
};

extern RaceMode race_mode;

// ---------------------------------------------------------------------------
// Settings the simulation reads

extern float setting_erode;           // 0 .. 100, rut depth scale; ruts only above 0
extern int32_t setting_roost_rate;    // particles per hundred ticks per wheel
extern int32_t setting_race_threads;  // threads of the race tick; 0 (default) the machine's cores up to a cap
extern int setting_learn;             // 1: the lines files are written at shutdown

// ---------------------------------------------------------------------------
// Calls out of the race tick into the folders above (results, demos). The
// shell installs them at start-up; with none installed each does nothing.

struct RaceHooks {
  // Rebuilds the running order and, once the race is over, makes the
  // results; after every accepted gate crossing and each race tick.
  void (*results)(void);
  // Once per race tick: this tick's frames of the demo being recorded and of
  // the one being played.
  void (*demo_write_tick)(void);
  void (*demo_read_tick)(void);
  // A time trial's lap switch after the player completed a lap.
  void (*time_trial_lap)(void);
};

// Copies the record; null installs none.
void race_hooks_install(const RaceHooks* hooks);

void race_results_compute(void);
void race_demo_write_tick(void);
void race_demo_read_tick(void);
void race_time_trial_lap(void);
