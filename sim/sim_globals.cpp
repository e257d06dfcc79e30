// The simulation's process-wide state and the hooks into the folders above.
#include "sim/sim.h"

// Defines the shared state that the race code reads, with its start values, and forwards the race
// tick's outward calls to installed hooks. Until the slots are cleared, their zeroed kind reads as
// the player's own bike.
RiderSlotTable rider_slots;
RunningOrder running_order;

dWorldID phys_world;
dJointGroupID phys_contacts;

void rider_slots_clear(void) {
  // Only the pointers are dropped; bikes and sounds must be released elsewhere.
  for (int m = 0; m < RIDER_SLOTS; m++) {
    rider_slots.bike[m] = nullptr;
    rider_slots.sound[m] = nullptr;
    rider_slots.kind[m] = RIDER_REMOTE;
  }
}

void phys_world_create(void) {
  phys_world = dWorldCreate();
  dWorldSetGravity(phys_world, 0, -32, 0);  // ft/s^2
  phys_contacts = dJointGroupCreate(0);
}

float off_course_scale = 1.5f;
float off_course_bias = 10.0f;
float own_start_position[3];
int32_t false_start_hold;

int time_trial;
int32_t tt_best_lap;
int32_t tt_last_lap;

// Slot 0 is a real slot, so "none" has to be set explicitly.
RaceMode race_mode = {0, NO_SLOT, NO_SLOT, {}};

float setting_erode = 0.0f;
int32_t setting_race_threads = 0;
// Gives exactly 10 per tick: 1000 / 100, with no remainder to draw for.
int32_t setting_roost_rate = 1000;
int setting_learn = 0;

namespace {
RaceHooks race_hooks;
}

// Null leaves every hook null, which the callers below test for.
void race_hooks_install(const RaceHooks* hooks) { race_hooks = hooks ? *hooks : RaceHooks{}; }

void race_results_compute(void) {
  if (race_hooks.results) race_hooks.results();
}

void race_demo_write_tick(void) {
  if (race_hooks.demo_write_tick) race_hooks.demo_write_tick();
}

void race_demo_read_tick(void) {
  if (race_hooks.demo_read_tick) race_hooks.demo_read_tick();
}

void race_time_trial_lap(void) {
  if (race_hooks.time_trial_lap) race_hooks.time_trial_lap();
}
