#include "sim_test_world.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include <ode/ode.h>

#include "shell/shell.h"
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
std::map<std::string, std::string> fake_files;
int fake_reads;
}  // namespace

void test_shape_file(const std::string& name, const std::string& text) { fake_files[name] = text; }
int test_shape_file_reads(void) { return fake_reads; }

#ifdef SIM_TEST_FAKE_FILES
// Until the virtual file system is in the tree, shape files come from memory.
char* shape_read_file(const char* name, int32_t* length) {
  auto it = fake_files.find(name);
  if (it == fake_files.end()) return nullptr;
  fake_reads++;
  char* text = (char*)malloc(it->second.size() + 1);
  memcpy(text, it->second.data(), it->second.size() + 1);
  *length = (int32_t)it->second.size();
  return text;
}
#endif

void PhysicsTest::SetUp() {
  dInitODE();
  phys_world = dWorldCreate();
  dWorldSetGravity(phys_world, 0, -32, 0);
  phys_contacts = dJointGroupCreate(0);
  terrain = test_terrain_create(5, 4.0f, [](float, float) { return 0.0f; });
  track.terrain = terrain;
}

void PhysicsTest::TearDown() {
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
