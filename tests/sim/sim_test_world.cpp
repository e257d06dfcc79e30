#include "sim_test_world.h"

#include <cstdlib>
#include <cstring>

#include <ode/ode.h>

#include "core/vfs_local.h"
#include "shell/shell.h"
#include "test_util.h"
#include "sim/race.h"
#include "sim/sim_local.h"

Terrain* test_terrain_create(int exponent, float spacing, const std::function<float(float, float)>& height) {
  Terrain* t = (Terrain*)calloc(1, sizeof(Terrain));
  int n = 1 << exponent;
  t->exponent = exponent;
  t->side = 2 * n + 1;
  t->spacing = spacing;
  t->double_spacing = 2 * spacing;
  t->world_size = 2.0f * (float)n * spacing;
  t->heights = (float*)calloc((size_t)t->side * t->side, sizeof(float));
  for (int r = 0; r < t->side; r++)
    for (int c = 0; c < t->side; c++) t->heights[r * t->side + c] = height(c * spacing, r * spacing);
  t->tilemap = (uint8_t*)calloc((size_t)n * n, 1);
  for (int i = 0; i < TILE_MAX; i++) {
    t->friction[i][0] = 1.0f;
    t->friction_key[i][0] = 0.0f;
  }
  return t;
}

void test_terrain_free(Terrain* terrain) {
  free(terrain->heights);
  free(terrain->tilemap);
  free(terrain);
}

namespace {

// Every data name of the tests resolves in a folder of their own: the data
// folder and the home folder both live in it.
struct TestDataFolder {
  TempDir dir;
  ScopedEnv data{"QZ_HOME", dir.path.c_str()};
  ScopedEnv home{"XDG_DATA_HOME", dir.path.c_str()};
  // The built game data (models and skins) beside the tests' own files.
  TestDataFolder() {
    std::error_code ec;
    std::filesystem::create_symlink(std::string(BRAKKAN_BUILD_DIR) + "/zzzz.saf", dir.file("zzzz.saf"), ec);
  }
};

TestDataFolder& data_folder(void) {
  static TestDataFolder folder;
  return folder;
}

// Set up before any test opens a file.
const TestDataFolder& early = data_folder();

}  // namespace

void test_shape_file(const std::string& name, const std::string& text) {
  std::string file = name[0] == '@' ? name.substr(1) : name;
  write_file(data_folder().dir.file(file), text);
  vfs_reset_for_tests();  // the file index is built once; look again
}

void test_remove_file(const std::string& name) {
  std::string file = name[0] == '@' ? name.substr(1) : name;
  std::filesystem::remove(data_folder().dir.file(file));
  vfs_reset_for_tests();
}

void test_link_build_folder(const std::string& name) {
  std::error_code ec;
  std::filesystem::create_symlink(std::string(BRAKKAN_BUILD_DIR) + "/" + name, data_folder().dir.file(name), ec);
  vfs_reset_for_tests();
}

void test_load_bike_shapes(void) {
  static bool loaded;
  if (loaded) return;
  loaded = true;
  static const char* const names[] = {"generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp",
                                      "generic_swingarm.shp", "front_wheel.shp", "rear_wheel.shp",
                                      "generic_rider.shp"};
  for (const char* name : names) {
    std::string text = read_file(std::string(BRAKKAN_BUILD_DIR) + "/data/bike/" + name);
    ASSERT_FALSE(text.empty()) << name;
    test_shape_file(std::string("@") + name, text);
  }
}

PhysicsWorldScope::PhysicsWorldScope() {
  test_load_bike_shapes();
  dInitODE();
  phys_world_create();
}

PhysicsWorldScope::~PhysicsWorldScope() {
  race_threads_stop();
  dJointGroupDestroy(phys_contacts);
  dWorldDestroy(phys_world);
  phys_world = nullptr;
  phys_contacts = nullptr;
  dCloseODE();
}

void PhysicsTest::SetUp() {
  // The shape cache lives for the process: every bike of the tests gets the
  // generated shapes, whatever the order the tests run in.
  test_load_bike_shapes();
  dInitODE();
  phys_world_create();
  terrain = test_terrain_create(5, 4.0f, [](float, float) { return 0.0f; });
  track.terrain = terrain;
}

void PhysicsTest::TearDown() {
  race_threads_stop();
  dJointGroupDestroy(phys_contacts);
  dWorldDestroy(phys_world);
  phys_world = nullptr;
  phys_contacts = nullptr;
  track.terrain = nullptr;
  test_terrain_free(terrain);
  dCloseODE();
}

void PhysicsTest::step(void) {
  dWorldStep(phys_world, SIM_TICK);
  dJointGroupEmpty(phys_contacts);
}
