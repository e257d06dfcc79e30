// Shared set-up of the race set-up tests: a scratch home over the built
// data folder, a physics world, and one GL window for the program.
#pragma once

#include <gtest/gtest.h>

#include <ode/ode.h>

#include "shell/session_local.h"
#include "sim/bike.h"
#include "track/track_test_util.h"
#include "view/view.h"

// A physics world and contact group in phys_world / phys_contacts, the setup
// widgets at their initial values and their skin lists built.
struct SessionTest : ::testing::Test {
  ScratchHome home;
  void SetUp() override;
  void TearDown() override;
  // Frees every slot's bike.
  void free_bikes();
};

// A race set-up on the built "rabbithill" folder with the bike assets
// installed; skipped without a GL window. TearDown unloads the track.
struct BuiltTrackTest : SessionTest {
  Terrain ground = {};
  BikeAssetHooks saved_hooks = {};
  void SetUp() override;
  void TearDown() override;
};

// The window opened once for the program, null without a display.
bool session_have_gl(void);
