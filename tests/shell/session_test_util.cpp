/*
 * Prepares the globals that the race set-up tests run on. ODE and one GL window are set up once
 * for the program, while each test gets its own physics world and cleared rider slots. The
 * built-track fixture adds terrain and bike assets, and takes them down before the base fixture
 * destroys the world.
 */
#include "session_test_util.h"

#include "core/gl_ext.h"
#include "platform/tova.h"
#include "shell/snd.h"
#include "sim/bike.h"
#include "sim/race.h"

namespace {

TovaWindow* test_window;  // held here too: other tests of the program reuse main_window

// One window for the whole program, left open to the end: closing it unloads
// driver modules whose own allocations would read as leaks.
struct GlWindow : ::testing::Environment {
  void SetUp() override {
    // Comes before the display check, so physics works in tests that run without a window.
    dInitODE2(0);
    if (!getenv("DISPLAY")) return;
    test_window = main_window = tova_open_gl("Brakkan test", 160, 120, 24, 0, 16, 0, 0);
    if (main_window) gl_init_extensions();
  }
};
::testing::Environment* const gl_window = ::testing::AddGlobalTestEnvironment(new GlWindow);

}  // namespace

bool session_have_gl(void) { return test_window != nullptr; }

void SessionTest::SetUp() {
  main_window = test_window;
  phys_world_create();
  rider_slots_clear();
  setup_reset();
  skin_lists_build();
}

// Nulls each pointer it frees, because BuiltTrackTest::TearDown runs this and then the base
// TearDown runs it again.
void SessionTest::free_bikes() {
  for (int m = 0; m < RIDER_SLOTS; m++) {
    snd_engine_free(rider_slots.sound[m]);
    rider_slots.sound[m] = nullptr;
    if (rider_slots.bike[m]) bike_free(rider_slots.bike[m]);
    rider_slots.bike[m] = nullptr;
    rider_slots.kind[m] = RIDER_REMOTE;
  }
}

void SessionTest::TearDown() {
  // Bikes own bodies in phys_world, so they go while it still exists.
  free_bikes();
  race_threads_stop();
  dJointGroupDestroy(phys_contacts);
  dWorldDestroy(phys_world);
  phys_contacts = nullptr;
  phys_world = nullptr;
}

void BuiltTrackTest::SetUp() {
  SessionTest::SetUp();
  if (!session_have_gl()) GTEST_SKIP() << "no GL window";
  track.terrain = &ground;
  track.folder = nullptr;
  trk_list_build();
  session_track_choice = "rabbithill";
  saved_hooks = bike_asset_hooks;
  bike_assets_install();
}

void BuiltTrackTest::TearDown() {
  free_bikes();
  bike_asset_hooks = saved_hooks;
  // The folder stays null until a race set-up loads a track.
  if (track.folder) trk_unload();
  track.folder = nullptr;
  // ground dies with the fixture, so the global must not keep its address.
  track.terrain = nullptr;
  terrain_free(&ground);
  session_track_choice = nullptr;
  SessionTest::TearDown();
}
