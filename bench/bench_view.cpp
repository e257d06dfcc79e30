// Frame time of the world pass on a GL window (Xvfb with llvmpipe in CI) for
// each ground method, on an in-memory track-sized terrain (exponent 9, 2 ft)
// with the camera riding along it so that the rings keep moving.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdlib>

#include "core/gl_ext.h"
#include "shell/shell.h"
#include "view/view_lod_util.h"

namespace {

// With null pixels glTexImage2D only allocates the storage, which is how the lightmap, ground and
// ring textures below are made.
GLuint texture(int size, const uint8_t* rgb) {
  GLuint id;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  // GL's default minifying filter needs mipmaps, and a texture with just level 0 would count as
  // incomplete; GL_LINEAR avoids that.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

void BM_WorldFrame(benchmark::State& state) {
  // The window stays open in the global, so the runs for the later methods reuse it.
  if (!main_window && getenv("DISPLAY")) {
    main_window = tova_open_gl("Brakkan bench", 640, 480, 24, 0, 16, 0, 0);
    if (main_window) gl_init_extensions();
  }
  if (!main_window) {
    state.SkipWithError("no GL window");
    return;
  }
  const int method = (int)state.range(0);
  if (method == 3 && !gl_facts.framebuffer_object) {
    state.SkipWithError("no framebuffer objects");
    return;
  }
  window_width = 640, window_height = 480;
  LodTerrain lt(9, 2.0f, 20.0f, 4);
  for (size_t i = 0; i < lt.heights.size(); i++) lt.heights[i] = 20.0f * sinf((float)(i % 1025) * 0.01f);
  Terrain& t = lt.t;
  t.render_method = method;
  t.texture_size = 64;
  ground_mipmaps = 0;
  std::vector<std::vector<uint8_t>> tiles;
  for (int k = 0; k < 4; k++) {
    std::vector<uint8_t> rgba(32 * 32 * 4 * 2);
    // Every fourth byte is or-ed with 255, which makes the alpha opaque whatever the pattern
    // gives.
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (uint8_t)(((i * (k + 3)) & 255) | (i % 4 == 3 ? 255 : 0));
    tiles.push_back(rgba);
    // Points into the inner vector's own buffer. When `tiles` grows it moves the inner vectors,
    // and their buffers stay where they are, so earlier pointers hold.
    t.tile_pixels[k] = tiles.back().data();
    t.tile_widths[k] = t.tile_heights[k] = 32;
    std::vector<uint8_t> rgb(32 * 32 * 3, (uint8_t)(60 * k + 40));
    t.tile_textures[k] = (int32_t)texture(32, rgb.data());
  }
  // Bands 11 tiles wide that shift with every 5120 entries, mixing all four tiles: entry 25 gets
  // 25 / 11 + 0 = 2.
  for (size_t i = 0; i < lt.tiles.size(); i++) lt.tiles[i] = (uint8_t)((i / 11 + i / 5120) % 4);
  const int V = t.lightmap_chunks = 3;
  std::vector<int32_t> chunks(V * V);
  for (int32_t& c : chunks) c = (int32_t)texture(512, nullptr);
  // Two bytes give 16 bits, enough for the 3 x 3 = 9 chunks.
  std::vector<uint8_t> dirty(2, 0);
  t.lightmap_chunk_textures = chunks.data();
  t.chunk_dirty_bits = dirty.data();
  t.last_chunk_scale = 1.0f / 512;
  std::vector<int32_t> ground(64), stamps(64, -1);
  for (int32_t& g : ground) g = (int32_t)texture(64, nullptr);
  t.ground_textures = ground.data();
  t.ground_tile_stamps = stamps.data();
  for (auto& level : t.ring_textures)
    for (auto& row : level)
      for (int32_t& id : row) id = (int32_t)texture(64, nullptr);
  GLuint fbo = 0;
  if (method == 3) gl_procs.glGenFramebuffersEXT(1, &fbo);
  t.framebuffer = fbo;
  terrain_lod_error_step(&t, INT_MAX);
  ground_mark_region_dirty(&t, 0, 0, 1024, 1024);
  terrain_upload_lightmap_step(&t, 0);
  track.terrain = &t;
  track.lighting.near_plane = 0.5f, track.lighting.far_plane = 3000;
  view_no_sky = 1;
  // The heights peak at 20 ft, so an eye at 30 ft stays at least 10 ft above the ground along the
  // whole ride.
  float eye[3] = {300, 30, 300}, m[9];
  view_matrix_from_yaw_pitch(m, -0.2f, 0.8f);
  view_render_world(eye, m, 90, -1);  // the forced base tiles
  // Waits for the GL work of the setup, which would otherwise be charged to the first timed frame.
  glFinish();
  for (auto _ : state) {
    eye[0] += 1.5f, eye[2] += 1.0f;  // about 60 mph at 60 frames a second
    if (eye[0] > 1700) eye[0] = eye[2] = 300;
    if (!tova_begin_frame(main_window)) continue;
    view_render_world(eye, m, 90, -1);
    // Without this wait the time would cover little more than queueing the commands, not drawing
    // them.
    glFinish();
    tova_end_frame(main_window);
  }
  state.counters["ground_polygons"] = t.ground_polygons_drawn;
  // The terrain and the vectors it points to are locals, so the global has to let go of them
  // before they are destroyed.
  track.terrain = nullptr;
  if (fbo) gl_procs.glDeleteFramebuffersEXT(1, &fbo);
}
BENCHMARK(BM_WorldFrame)->Arg(1)->Arg(2)->Arg(3)->ArgName("method")->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
