// In-memory terrains, a physics world and shape files for the simulation tests.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "track/track.h"

// A terrain of 2^exponent tiles a side whose heights come from height(x, z)
// at the sample positions; every tile gets friction 1 and no rolling
// resistance unless a test changes the table.
Terrain* test_terrain_create(int exponent, float spacing, const std::function<float(float, float)>& height);
void test_terrain_free(Terrain* terrain);

// Makes the data name readable with the given text; removes it again.
void test_shape_file(const std::string& name, const std::string& text);
void test_remove_file(const std::string& name);
// Makes a folder of the build (a generated track) readable under its name.
void test_link_build_folder(const std::string& name);
// Makes the generated bike shape files of the build readable (once).
void test_load_bike_shapes(void);

// phys_world and phys_contacts for the life of the object.
struct PhysicsWorldScope {
  PhysicsWorldScope();
  ~PhysicsWorldScope();
};

// A physics world with gravity (0, -32, 0) and a contact group in phys_world
// and phys_contacts for each test, and a flat terrain in track.terrain.
class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // One tick: world step and empty contact group.
  void step(void);
  Terrain* terrain = nullptr;
};
