// Shared set-up of the race set-up tests: a scratch home over the built
// data folder, a physics world, and one GL window for the program.
#pragma once

#include <gtest/gtest.h>

#include <ode/ode.h>

#include "shell/session_local.h"
#include "world/world_test_util.h"

// A physics world and contact group in phys_world / phys_contacts, the setup
// widgets at their initial values and their skin lists built.
struct SessionTest : ::testing::Test {
  ScratchHome home;
  void SetUp() override;
  void TearDown() override;
  // Frees every slot's bike.
  void free_bikes();
};

// The window opened once for the program, null without a display.
bool session_have_gl(void);
