// Frame time of the world pass at the starting gate of the built "rabbithill"
// track, loaded by the track loader, for each ground method choice and with
// 1 or 40 bikes standing at the gate. Needs a display (Xvfb with llvmpipe):
//
//   DISPLAY=:62 QZ_HOME=<build folder> ./bench/bench_gate
//
// Counter tris: the model triangles sent per frame (the bikes' levels of detail);
// peak_mb: the process's peak resident size (VmHWM) after the frames;
// run one case per process (--benchmark_filter) for a peak of that case alone.
// BENCH_GATE_SHOT=<file.ppm> keeps the first frame of each frame case.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/gl_ext.h"
#include "core/shader.h"
#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/col.h"
#include "sim/rider.h"
#include "view/view.h"

namespace {

Terrain ground;

long peak_kib() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (fgets(line, sizeof line, f))
    if (!strncmp(line, "VmHWM:", 6)) kib = atol(line + 6);
  fclose(f);
  return kib;
}

bool open_window() {
  if (!main_window && getenv("DISPLAY")) {
    main_window = tova_open_gl("Brakkan bench", 640, 480, 24, 0, 16, 0, 0);
    if (main_window) {
      gl_init_extensions();
      shell_hooks_install();  // the race tick reaches results and demos, as in the game
      dInitODE2(0);
      trk_assets_install();   // textures and models of the track
      bike_assets_install();  // models and skins, as the game installs them
    }
  }
  return main_window != nullptr;
}

// Places bike p like the race set-up: rows of the gate's columns, 10 ft apart.
void place(BikeRecord* bike, int p) {
  const RaceLayout& L = track.layout;
  const int g = L.start_count > 0 ? L.start_count : 1;
  const int row = p / g, column = p % g;
  const float a = L.start_angles[column];
  const float x = L.start_positions[column][0] + sinf(a) * ((float)row + 0.0625f) * 10.0f;
  const float z = L.start_positions[column][2] + cosf(a) * ((float)row + 0.0625f) * 10.0f;
  float y = terrain_height_at(track.terrain, x, z);
  for (int lift = 0; lift < 200; lift++, y += 0.25f) {
    bike_reset_bodies(bike);
    bike_rotate_bodies(bike, 0, 1, 0, a);
    bike_translate_bodies(bike, x, y, z);
    const int touched = bike_collide_terrain(bike);
    dJointGroupEmpty(phys_contacts);
    if (!touched) return;
  }
}

// The gate scene: the track loaded with one ground method and the bikes
// placed, the eye 25 ft ahead of the gate's middle, 14 ft up, looking back.
struct GateScene {
  float eye[3];
  float matrix[9];
};

// choice: the "Terrain Rendering Method" index (Software, Hardware/Copy,
// Hardware/Direct, Shaders/Copy, Shaders/Direct).
bool gate_open(benchmark::State& state, int choice, int bikes, GateScene* scene) {
  if (!open_window()) {
    state.SkipWithError("no GL window");
    return false;
  }
  static const int methods[5] = {1, 2, 3, 2, 3};
  window_width = 640, window_height = 480;
  shaders_enabled = 0;
  gfx_terrain_shaders = 0;
  if (choice >= 3) {
    if (!gl_facts.fragment_shader || !shader_build_programs()) {
      state.SkipWithError("no shaders");
      return false;
    }
    gfx_terrain_shaders = 1;
  }
  track.terrain = &ground;
  trk_list_build();
  trk_requested_method = methods[choice];
  track.folder = "rabbithill";
  if (trk_load() != 1) {
    state.SkipWithError("rabbithill does not load (set QZ_HOME to the build folder)");
    return false;
  }
  phys_world = dWorldCreate();
  dWorldSetGravity(phys_world, 0, -32, 0);
  phys_contacts = dJointGroupCreate(0);
  for (int s = 0; s < RIDER_SLOTS; s++) rider_slots.bike[s] = nullptr, rider_slots.kind[s] = RIDER_COMPUTER;
  for (int i = 0; i < bikes; i++) {
    BikeRecord* bike = bike_create("450sxf(2013)", i, "1", nullptr, nullptr, nullptr, nullptr);
    if (!bike) continue;
    place(bike, i);
    rider_slots.bike[i] = bike;
  }
  const RaceLayout& L = track.layout;
  float centre[3] = {0, 0, 0};
  const int g = L.start_count > 0 ? L.start_count : 1;
  for (int c = 0; c < g; c++) centre[0] += L.start_positions[c][0] / (float)g, centre[2] += L.start_positions[c][2] / (float)g;
  const float a = L.start_angles[g / 2];
  scene->eye[0] = centre[0] - sinf(a) * 25.0f;
  scene->eye[2] = centre[2] - cosf(a) * 25.0f;
  scene->eye[1] = terrain_height_at(&ground, scene->eye[0], scene->eye[2]) + 14.0f;
  view_matrix_from_yaw_pitch(scene->matrix, -0.35f, a);
  view_render_world(scene->eye, scene->matrix, 75, -1);  // first frame: the forced base tiles
  glFinish();
  return true;
}

void gate_close(benchmark::State& state) {
  state.counters["method"] = ground.render_method;
  state.counters["peak_mb"] = (double)peak_kib() / 1024.0;
  for (int s = 0; s < RIDER_SLOTS; s++) {
    if (rider_slots.bike[s]) bike_free(rider_slots.bike[s]);
    rider_slots.bike[s] = nullptr;
  }
  dJointGroupDestroy(phys_contacts);
  dWorldDestroy(phys_world);
  phys_contacts = nullptr, phys_world = nullptr;
  trk_unload();
  track.terrain = nullptr;
  gfx_terrain_shaders = 0;
  shaders_enabled = 0;
}

void BM_GateFrame(benchmark::State& state) {
  GateScene scene;
  if (!gate_open(state, (int)state.range(0), (int)state.range(1), &scene)) return;
  if (const char* shot = getenv("BENCH_GATE_SHOT")) {
    std::vector<unsigned char> px(640 * 480 * 3);
    glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    if (FILE* f = fopen(shot, "wb")) {
      fprintf(f, "P6\n640 480\n255\n");
      for (int y = 479; y >= 0; y--) fwrite(&px[(size_t)y * 640 * 3], 1, 640 * 3, f);
      fclose(f);
    }
  }
  render_stat_triangles = 0;
  for (auto _ : state) {
    if (!tova_begin_frame(main_window)) continue;
    view_render_world(scene.eye, scene.matrix, 75, -1);
    glFinish();
    tova_end_frame(main_window);
  }
  state.counters["tris"] = (double)render_stat_triangles / (double)state.iterations();
  gate_close(state);
}
BENCHMARK(BM_GateFrame)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 40}})
    ->ArgNames({"choice", "bikes"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The bike pass alone, as the world pass draws it after the ground, with
// shaders off (choice 0) and on (choice 3): what each further bike costs.
void BM_GateBikes(benchmark::State& state) {
  GateScene scene;
  if (!gate_open(state, (int)state.range(0), (int)state.range(1), &scene)) return;
  shaders_enabled = state.range(0) >= 3;
  const float* m = scene.matrix;
  const GLfloat view[16] = {m[0], m[1], m[2], 0, m[3], m[4], m[5], 0, m[6], m[7], m[8], 0, 0, 0, 0, 1};
  render_stat_triangles = 0;
  for (auto _ : state) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view);
    glTranslatef(-scene.eye[0], -scene.eye[1], -scene.eye[2]);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    for (int s = 0; s < RIDER_SLOTS; s++)
      if (rider_slots.bike[s]) bike_draw(rider_slots.bike[s], 0, scene.eye);
    glFinish();
  }
  glLoadIdentity();
  state.counters["tris"] = (double)render_stat_triangles / (double)state.iterations();
  gate_close(state);
}
BENCHMARK(BM_GateBikes)
    ->ArgsProduct({{0, 3}, {1, 40}})
    ->ArgNames({"choice", "bikes"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
