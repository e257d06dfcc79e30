// Track loading with a GL window: textures, light-map chunks and the three
// ground-texture methods, released again by the unload.
#include <GL/gl.h>

#include "core/gl_ext.h"
#include "core/tex.h"
#include "shell/shell.h"
#include "sim/roost.h"
#include "track/track_test_util.h"

namespace {

// One GL window for the whole program when a display is there, so that every
// texture the tests load belongs to a live context (the texture cache keeps
// what it loaded for the process). It stays open to the end: closing it
// unloads driver modules whose own allocations would then read as leaks.
struct GlWindow : ::testing::Environment {
  void SetUp() override {
    if (main_window || !getenv("DISPLAY")) return;  // another test file may have opened it
    main_window = tova_open_gl("Brakkan test", 160, 120, 24, 0, 16, 0, 0);
    if (main_window) gl_init_extensions();
  }
};
::testing::Environment* const gl_window = ::testing::AddGlobalTestEnvironment(new GlWindow);

struct TrackGl : ::testing::Test {
  ScratchHome home;
  Terrain ground = {};
  void SetUp() override {
    if (!main_window) GTEST_SKIP() << "no GL window";
    track.terrain = &ground;
  }
  void TearDown() override {
    track.terrain = nullptr;
    trk_requested_method = 1;
  }
  int load(const char* folder, int method) {
    trk_list_build();
    trk_requested_method = method;
    track.folder = folder;
    return trk_load();
  }
};

TEST_F(TrackGl, EveryGroundMethodLoadsAndUnloads) {
  home.copy_track(fixture_dir(), "fixture_oval");
  for (int method = 1; method <= 3; method++) {
    ASSERT_EQ(load("fixture_oval", method), 1) << method;
    int expected = method == 3 && !gl_facts.framebuffer_object ? 1 : method;
    EXPECT_EQ(ground.render_method, expected);
    EXPECT_NE(ground.ring_textures[0][0][0], 0);
    EXPECT_NE(ground.ring_textures[5][3][3], 0);
    EXPECT_NE(ground.ground_textures[0], 0);
    EXPECT_EQ(ground.texture_size, gfx_ground_texture_size);
    if (expected >= 2) {
      ASSERT_NE(ground.lightmap_chunk_textures, nullptr);
      EXPECT_NE(ground.lightmap_chunk_textures[0], 0);
    } else {
      EXPECT_EQ(ground.lightmap_chunk_textures, nullptr);
    }
    EXPECT_EQ(ground.framebuffer != 0, expected == 3);
    EXPECT_NE(ground.tile_textures[0] != 0 || ground.tile_pixels[0] != nullptr, false);
    GLuint ring = (GLuint)ground.ring_textures[0][0][0];
    trk_unload();
    EXPECT_FALSE(glIsTexture(ring));
    EXPECT_EQ(ground.render_method, 0);
  }
}

TEST_F(TrackGl, RabbitHillWithTextures) {
  ASSERT_EQ(load("rabbithill", 3), 1);
  EXPECT_NE(track.map_texture, 0);
  EXPECT_NE(ground.tile_textures[3], 0);
  EXPECT_NE(((LensFlare*)track.lighting.flares.data)[0].element_textures[0], 0);
  const Billboard* b = (const Billboard*)track.billboards.data;
  EXPECT_NE(b[track.first_editable_billboard].texture, 0);
  EXPECT_EQ(b[0].texture, 0);  // particle billboards start without one
  // Statues have their models; the starting-gate pieces come from the game data.
  const Statue* st = (const Statue*)track.statues.data;
  EXPECT_NE(st[0].model, nullptr);
  EXPECT_NE(st[0].shape, nullptr);
  EXPECT_NE(st[0].texture, 0);
  EXPECT_NE(st[track.first_editable_statue].model, nullptr);
  const Flagger* f = (const Flagger*)track.flaggers.data;
  EXPECT_NE(f[0].waving_texture, 0);
  if (ground.render_method >= 2) {
    EXPECT_EQ(ground.lightmap_chunks, 3);
  }
  trk_unload();
}

TEST_F(TrackGl, TerrainShadersBuildTheNormalMap) {
  gfx_terrain_shaders = 1;
  ASSERT_EQ(load("rabbithill", 2), 1);
  gfx_terrain_shaders = 0;
  EXPECT_EQ(ground.use_shaders, 1);
  ASSERT_NE(ground.normalmap, nullptr);
  // A flat-ish sample: normal x and z near 0, the sun visibility from the shadows.
  EXPECT_NEAR(ground.normalmap[1], 255 - ground.shadows[0], 0);
  EXPECT_NE(ground.ring_normal_textures[2][1][1], 0);
  EXPECT_EQ(ground.ground_normal_textures, ground.ground_textures + 64);
  EXPECT_NE(ground.ground_specular_textures[63], 0);
  // Node errors are ready for the first frame, and the decals are indexed.
  EXPECT_EQ(ground.lod_revision, ground.revision);
  int indexed = 0;
  for (auto& row : ground.decal_cells)
    for (DecalIndexCell& c : row) indexed += c.decals.count;
  EXPECT_GE(indexed, ground.decals.count);
  EXPECT_GT(ground.decals.count, 0);
  // Every decal brings its normal and specular textures to those passes.
  for (int32_t i = 0; i < ground.decals.count; i++) {
    const Decal& d = ((const Decal*)ground.decals.data)[i];
    const std::string colour = tex_get_name(d.texture);
    const std::string stem = colour.substr(0, colour.rfind('.'));
    ASSERT_NE(d.normal_texture, 0) << colour;
    ASSERT_NE(d.specular_texture, 0) << colour;
    EXPECT_EQ(std::string(tex_get_name(d.normal_texture)), stem + "_tnorm.png");
    EXPECT_EQ(std::string(tex_get_name(d.specular_texture)), stem + "_tspec.png");
  }
  trk_unload();
}

// Decal normal and specular textures fall back from ".png" to ".ppm"; a
// decal without them, or without shaders, has none.
TEST_F(TrackGl, DecalNormalAndSpecularTextures) {
  home.copy_track(fixture_dir(), "fixture_oval");
  const std::string dir = home.home() + "/fixture_oval/";
  const std::string ppm = "P6\n4 4\n255\n" + std::string(4 * 4 * 3, (char)128);
  write_file(dir + "mark_tnorm.ppm", ppm);
  write_file(dir + "mark_tspec.ppm", ppm);
  std::filesystem::copy_file(dir + "grass.png", dir + "mark.png");
  std::filesystem::copy_file(dir + "grass.png", dir + "mark_tspec.png");
  write_file(dir + "decals", "[ 20 20 ] 0 4 1 @fixture_oval/mark.png\n[ 40 40 ] 0 4 1 @fixture_oval/track.png\n");
  write_file(dir + "lighting", "dynamic_lighting 1\n");
  gfx_terrain_shaders = 1;
  ASSERT_EQ(load("fixture_oval", 2), 1);
  gfx_terrain_shaders = 0;
  ASSERT_EQ(ground.use_shaders, 1);
  ASSERT_EQ(ground.decals.count, 2);
  const Decal* d = (const Decal*)ground.decals.data;
  EXPECT_EQ(std::string(tex_get_name(d[0].normal_texture)), "@fixture_oval/mark_tnorm.ppm");
  EXPECT_EQ(std::string(tex_get_name(d[0].specular_texture)), "@fixture_oval/mark_tspec.png");
  EXPECT_EQ(d[1].normal_texture, 0);
  EXPECT_EQ(d[1].specular_texture, 0);
  trk_unload();
  ASSERT_EQ(load("fixture_oval", 2), 1);
  EXPECT_EQ(ground.use_shaders, 0);
  EXPECT_EQ(((const Decal*)ground.decals.data)[0].normal_texture, 0);
  trk_unload();
}

// The generated track's dirt and racing-line tiles throw roost with the
// particle image of the game data; a particle shows through billboard 0.
TEST_F(TrackGl, RabbitHillDirtThrowsRoost) {
  ASSERT_EQ(load("rabbithill", 1), 1);
  const int32_t image = tex_load("@roost.png");
  EXPECT_NE(image, 0);
  bool used[TILE_MAX] = {};
  const int32_t n = 1 << ground.exponent;
  for (int32_t i = 0; i < n * n; i++) used[ground.tilemap[i]] = true;
  // Tiles 2 and 3 are loose dirt and the racing line (the file's order).
  for (int tile : {2, 3}) {
    EXPECT_TRUE(used[tile]) << tile;
    EXPECT_EQ(ground.roost[tile][0].kind, 1) << tile;
    EXPECT_EQ(ground.roost[tile][0].texture, image) << tile;
    EXPECT_GT(ground.roost[tile][0].count, 0.0f) << tile;
  }
  EXPECT_EQ(ground.roost[3][1].kind, 2);  // the line also splashes
  EXPECT_EQ(ground.roost[3][2].kind, 0);
  particle_reset();
  const RoostType* dirt = &ground.roost[2][0];
  const float p[3] = {100, 50, 100}, v[3] = {0, 5, 0};
  ASSERT_EQ(particle_spawn(p, v, dirt), 1);
  const Billboard* b = (const Billboard*)track.billboards.data;
  EXPECT_EQ(b[0].texture, image);
  EXPECT_EQ(b[0].colour[0], 150);
  EXPECT_EQ(b[0].colour[3], dirt->a);
  EXPECT_LT(dirt->a, 255) << "clods start see-through";
  EXPECT_EQ(b[0].x, 100.0f);
  particle_reset();
  EXPECT_EQ(b[0].texture, 0);
  trk_unload();
}

std::string tiny_ppm() { return "P6\n2 2\n255\n" + std::string(12, (char)180); }

TEST_F(TrackGl, EmptySkyFacesTakeTheBuiltInNames) {
  for (const char* f : {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm", "sky-env.ppm", "lt/north.ppm"})
    home.write(f, tiny_ppm());
  home.write("lt/lighting", "sky_n @lt/north.ppm\n");
  trk_read_lighting("@lt/lighting");
  const Lighting& l = track.lighting;
  for (int i = 0; i < 5; i++) EXPECT_NE(l.sky_textures[i], 0) << i;
  EXPECT_NE(l.sky_env, 0);
  EXPECT_NE(l.sky_textures[0], l.sky_textures[1]);
  GLint mode = 0;
  glGetIntegerv(GL_FOG_MODE, &mode);
  EXPECT_EQ(mode, GL_EXP);
  grow_free(&track.lighting.flares);
}

TEST_F(TrackGl, TextureVariants) {
  home.write("v/rock_norm-repeat.ppm", tiny_ppm());
  EXPECT_NE(trk_load_texture_variant("@v/rock-repeat.png", "-repeat.png", "_norm-repeat.ppm"), 0);
  EXPECT_EQ(trk_load_texture_variant("@v/rock-repeat.png", ".ppm", "_norm.ppm"), 0);  // tail does not match
}

}  // namespace
