// Cameras and the world pass: camera matrices, camera-path poses, the
// projection's extents and planes, ghost fading, and a drawn frame with sky
// above the horizon, terrain below and billboards sorted back to front.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "core/gl_ext.h"
#include "core/shader.h"
#include "shell/hud_local.h"
#include "shell/results.h"
#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/race.h"
#include "view/view.h"
#include "view/view_lod_util.h"

namespace {

void expect_matrix_near(const float* a, const float* b) {
  for (int i = 0; i < 9; i++) EXPECT_NEAR(a[i], b[i], 1e-5f) << i;
}

TEST(ViewCamera, YawAndPitchMatrixLooksWhereTheAnglesSay) {
  struct Case {
    float pitch, yaw, view[3];
  };
  const float h = 0.70710678f;
  const Case cases[] = {{0, 0, {0, 0, 1}}, {0, 1.5707963f, {1, 0, 0}}, {0.7853982f, 0, {0, h, h}},
                        {-0.7853982f, 3.1415927f, {0, -h, -h}}};
  for (const Case& c : cases) {
    float m[9];
    view_matrix_from_yaw_pitch(m, c.pitch, c.yaw);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(-m[3 * i + 2], c.view[i], 1e-5f);
    EXPECT_NEAR(m[3], 0.0f, 1e-6f);  // the right axis stays level
    float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                m[2] * (m[3] * m[7] - m[4] * m[6]);
    EXPECT_NEAR(det, 1.0f, 1e-5f);
  }
}

TEST(ViewCamera, QuaternionMatrix) {
  float m[9];
  view_matrix_from_quat(m, 1, 0, 0, 0);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  expect_matrix_near(m, identity);
  const float s = 0.70710678f;  // a quarter turn about y
  view_matrix_from_quat(m, s, 0, s, 0);
  const float quarter[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  expect_matrix_near(m, quarter);
}

struct Keyframes {
  Keyframes() { grow_init(&camera_keyframes, sizeof(CameraKeyframe)); }
  ~Keyframes() {
    grow_free(&camera_keyframes);
    camera_keyframes = {};
  }
  void add(float x, float fov, int32_t tick, float qw, float qy) {
    CameraKeyframe k = {{x, 10, 0}, {0, qy, 0, qw}, fov, tick};
    grow_append(&camera_keyframes, &k);
  }
};

TEST(ViewCamera, CameraPathHoldsItsEndsAndInterpolates) {
  float p[3], m[9], fov;
  EXPECT_EQ(view_camera_path_pose(5, p, m, &fov), 0);  // no keyframes
  Keyframes k;
  k.add(0, 60, 100, 1, 0);
  k.add(10, 80, 200, 1, 0);
  k.add(20, 90, 200, 1, 0);
  ASSERT_EQ(view_camera_path_pose(0, p, m, &fov), 1);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(fov, 60);
  view_camera_path_pose(150, p, m, &fov);
  EXPECT_FLOAT_EQ(p[0], 5);
  EXPECT_FLOAT_EQ(fov, 70);
  const float half_turn[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};  // the identity turned about the vertical
  expect_matrix_near(m, half_turn);
  view_camera_path_pose(1000, p, m, &fov);
  EXPECT_EQ(p[0], 20);
  // Equal ticks: the earlier keyframe at that tick is shown.
  view_camera_path_pose(199, p, m, &fov);
  EXPECT_NEAR(p[0], 9.9f, 1e-4f);
}

TEST(ViewCamera, InterpolationTakesTheShorterRotation) {
  Keyframes k;
  const float s = 0.70710678f;
  k.add(0, 60, 0, 1, 0);
  k.add(0, 60, 100, -s, -s);  // a quarter turn about y, written with a negative w
  float p[3], m[9], fov;
  view_camera_path_pose(50, p, m, &fov);
  // Halfway is an eighth of a turn, not three eighths the long way round.
  EXPECT_NEAR(m[4], 1.0f, 1e-5f);
  EXPECT_NEAR(fabsf(m[0]), 0.70710678f, 1e-4f);
}

TEST(ViewProjection, WideWindowsKeepTheVerticalFieldOfAFourThreeWindow) {
  const Lighting saved = track.lighting;
  track.lighting.near_plane = 1, track.lighting.far_plane = 1000;
  const float t = tanf(90 * 3.14159265f / 360);
  view_set_projection(800, 600, 90);
  EXPECT_FLOAT_EQ(view_extent_x, t);
  EXPECT_FLOAT_EQ(view_extent_y, t * 0.75f);
  view_set_projection(1600, 600, 90);
  EXPECT_FLOAT_EQ(view_extent_y, t * 0.75f);
  EXPECT_FLOAT_EQ(view_extent_x, t * 0.75f * 1600 / 600);
  view_set_projection(600, 800, 90);
  EXPECT_FLOAT_EQ(view_extent_x, t);
  // Equal planes and an empty window still make a frustum.
  track.lighting.near_plane = track.lighting.far_plane = 50;
  view_set_projection(0, 0, 90);
  EXPECT_TRUE(std::isfinite(view_extent_x));
  track.lighting = saved;
}

TEST(ViewGhost, FadeByDistanceAndAZeroFadeDistance) {
  EXPECT_EQ(view_ghost_fade(2, 10), 0);
  EXPECT_FLOAT_EQ(view_ghost_fade(7.5f, 10), 0.5f);
  EXPECT_EQ(view_ghost_fade(12, 10), 1);
  EXPECT_EQ(view_ghost_fade(0, 0), 1);
  EXPECT_EQ(view_ghost_fade(3, 0), 1);
}

// A drawn frame: flat ground at height 0 under a blue sky, the camera 6 ft up
// looking along +z.
struct ViewGl : ::testing::Test {
  LodTerrain* lt = nullptr;
  std::vector<GLuint> textures;
  Lighting saved_lighting = {};
  int32_t stamp = -1, ground = 0, sky = 0, board = 0, saved_detail = 1;
  void SetUp() override {
    if (!main_window && getenv("DISPLAY")) {
      main_window = tova_open_gl("Brakkan test", 160, 120, 24, 0, 16, 0, 0);
      if (main_window) gl_init_extensions();
    }
    if (!main_window) GTEST_SKIP() << "no GL window";
    while (glGetError() != GL_NO_ERROR) {
    }
    window_width = 160, window_height = 120;
    lt = new LodTerrain(6, 2.0f, 0.0f, 1);
    lt->t.render_method = 1;
    lt->t.texture_size = 64;
    ground = solid(64, 60, 160, 40);
    sky = solid(8, 40, 90, 250);
    board = solid(8, 250, 20, 20);
    lt->t.ground_textures = &ground;
    lt->t.ground_tile_stamps = &stamp;
    stamp = 0;  // keep the solid picture
    saved_detail = ground_detail_level;
    ground_detail_level = 6;  // base tiles only: the solid picture stays
    terrain_lod_error_step(&lt->t, INT_MAX);
    saved_lighting = track.lighting;
    track.lighting = {};
    track.lighting.near_plane = 0.5f, track.lighting.far_plane = 3000;
    for (int32_t& id : track.lighting.sky_textures) id = sky;
    track.terrain = &lt->t;
    grow_init(&track.billboards, sizeof(Billboard));
    grow_init(&track.billboard_order, sizeof(int32_t));
  }
  void TearDown() override {
    if (!lt) return;
    track.terrain = nullptr;
    track.lighting = saved_lighting;
    ground_detail_level = saved_detail;
    grow_free(&track.billboards);
    grow_free(&track.billboard_order);
    track.billboards = {}, track.billboard_order = {};
    glDeleteTextures((GLsizei)textures.size(), textures.data());
    delete lt;
  }
  int32_t solid(int size, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px((size_t)size * size * 3);
    for (size_t i = 0; i < px.size(); i += 3) px[i] = r, px[i + 1] = g, px[i + 2] = b;
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    textures.push_back(id);
    return (int32_t)id;
  }
  void pixel(int x, int y, uint8_t out[3]) {
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, out);
  }
};

TEST_F(ViewGl, SkyAboveTheHorizonGroundBelowBillboardsInFront) {
  Billboard b = {};
  b.x = 64, b.z = 90, b.y = 0, b.size = 8, b.width_factor = 1, b.texture = board;
  b.colour[0] = b.colour[1] = b.colour[2] = b.colour[3] = 255;
  for (int i = 0; i < PARTICLE_BILLBOARDS; i++) {
    Billboard hidden = {};  // particle billboards without a texture are skipped
    grow_append(&track.billboards, &hidden);
  }
  grow_append(&track.billboards, &b);
  Billboard behind = b;
  behind.z = 20;  // behind the eye
  grow_append(&track.billboards, &behind);
  for (int i = 0; i < 2 * track.billboards.count + 2; i++) grow_append(&track.billboard_order, &i);
  const float eye[3] = {64, 6, 40};
  float m[9];
  view_matrix_from_yaw_pitch(m, 0, 0);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  view_render_world(eye, m, 90, -1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(view_billboards_drawn, 1);
  uint8_t top[3], bottom[3], middle[3];
  pixel(30, 110, top);
  pixel(30, 5, bottom);
  pixel(80, 55, middle);
  EXPECT_GT(top[2], 200);  // sky
  EXPECT_LT(top[0], 80);
  EXPECT_GT(bottom[1], 100);  // ground
  EXPECT_LT(bottom[2], 80);
  EXPECT_GT(middle[0], 200);  // the board straight ahead
  EXPECT_LT(middle[1], 60);
}

// Each pass counts its own frame: the model, billboard, texture and shader
// counters start again from 0.
TEST_F(ViewGl, RenderStatisticsStartEachPassAtZero) {
  render_stat_vertices = render_stat_triangles = 5000;
  shader_switch_count = 40;
  view_billboards_drawn = view_texture_changes = 17;
  const float eye[3] = {64, 6, 40};
  float m[9];
  view_matrix_from_yaw_pitch(m, 0, 0);
  view_render_world(eye, m, 90, -1);
  EXPECT_EQ(render_stat_vertices, 0);
  EXPECT_EQ(render_stat_triangles, 0);
  EXPECT_EQ(shader_switch_count, 0);
  EXPECT_EQ(view_billboards_drawn, 0);
  EXPECT_EQ(view_texture_changes, 0);
}

TEST(ViewLines, PointsFadeWithTheSquareOfTheirDistance) {
  const float camera[3] = {0, 0, 0};
  const struct {
    float distance, alpha;
  } cases[] = {{0, 1}, {10, 0.9f}, {20, 0.6f}, {30, 0.1f}, {30.6f, 0.0636f}, {31, 0.0625f}, {500, 0.0625f}};
  for (const auto& c : cases) {
    const float p[3] = {0, c.distance * 0.6f, c.distance * 0.8f};
    EXPECT_NEAR(view_line_point_alpha(p, camera), c.alpha, 1e-3f) << c.distance;
  }
}

// "--super-debug" draws every line of the first lap's sections in white.
TEST_F(ViewGl, SuperDebugDrawsTheRacingLines) {
  std::vector<AutoPilotLineSlot> store(2 * LINE_SLOTS_PER_SECTION);
  std::vector<float> points;
  for (int i = 0; i <= 10; i++) points.insert(points.end(), {60.0f + 0.8f * i, 5.0f, 50.0f, 30.0f, 0.0f});
  store[3].points = points.data();
  store[3].point_count = 11;
  track.layout = {};
  track.layout.line_store = store.data();
  track.layout.first_lap_sections = 1;
  track.layout.normal_lap_sections = 1;
  const float eye[3] = {64, 6, 40};
  float m[9];
  view_matrix_from_yaw_pitch(m, 0, 0);
  // White pixels in the rows around the line's height on screen.
  auto white = [&] {
    glClear(GL_COLOR_BUFFER_BIT);
    view_render_world(eye, m, 90, -1);
    std::vector<uint8_t> px(160 * 40 * 3);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 40, 160, 40, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 3) n += px[i] > 220 && px[i + 1] > 220 && px[i + 2] > 220;
    return n;
  };
  const int saved = setting_verbosity;
  setting_verbosity = 1;
  EXPECT_EQ(white(), 0) << "--debug alone draws no lines";
  setting_verbosity = 2;
  EXPECT_GT(white(), 20);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  setting_verbosity = saved;
  track.layout = {};
}

// A bike of a rider slot, without models (only its shadow is drawn), standing
// with its wheels on the flat ground at (64, 0, 60), seen from straight above.
struct ViewShadow : ViewGl {
  BikeRecord* bike = nullptr;
  BikeAssetHooks saved_hooks{};
  void SetUp() override {
    ViewGl::SetUp();
    if (IsSkipped()) return;
    dInitODE();
    phys_world = dWorldCreate();
    phys_contacts = dJointGroupCreate(0);
    saved_hooks = bike_asset_hooks;
    bike_asset_hooks = {};
    bike = bike_create("450sxf(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bike, nullptr);
    const dReal* front = dBodyGetPosition(bike->body[BODY_FRONT_WHEEL]);
    const dReal* rear = dBodyGetPosition(bike->body[BODY_REAR_WHEEL]);
    const float wheel = bike->model.front_wheel.ring_radius + bike->model.front_wheel.tyre_radius;
    lift(64 - (float)(front[0] + rear[0]) / 2, wheel - (float)front[1], 60 - (float)(front[2] + rear[2]) / 2);
    rider_slots.bike[0] = bike;
    rider_slots.kind[0] = RIDER_COMPUTER;
  }
  void TearDown() override {
    if (bike) {
      rider_slots.bike[0] = nullptr;
      bike_free(bike);
      bike_asset_hooks = saved_hooks;
      dJointGroupDestroy(phys_contacts);
      dWorldDestroy(phys_world);
      phys_world = nullptr;
      phys_contacts = nullptr;
      dCloseODE();
    }
    ViewGl::TearDown();
  }
  void lift(float dx, float dy, float dz) { bike_translate_bodies(bike, dx, dy, dz); }
  // Grey level of the drawn frame at screen offset (dx, dy) px from the
  // centre, which lies straight below the eye: 0.15 ft a pixel, +z up.
  std::vector<float> frame() {
    const float eye[3] = {64, 12, 60};
    float m[9];
    view_matrix_from_yaw_pitch(m, -1.5707963f, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    view_render_world(eye, m, 90, -1);
    std::vector<uint8_t> px(160 * 120 * 3);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 160, 120, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    std::vector<float> grey(160 * 120);
    for (size_t i = 0; i < grey.size(); i++) grey[i] = px[3 * i] + px[3 * i + 1] + px[3 * i + 2];
    return grey;
  }
  static float at(const std::vector<float>& g, int dx, int dy) { return g[(size_t)(60 + dy) * 160 + 80 + dx]; }
};

// The shadow lies on the ground under the bike, darkest between the wheels,
// longer along the bike than across it, and fades as the bike rises.
TEST_F(ViewShadow, ASoftShadowLiesUnderTheBikeAndFadesWithItsHeight) {
  struct Case {
    float height;           // feet the bike is lifted
    float most, least;      // the centre's share of the bare ground's grey
  } cases[] = {{0, 0.55f, 0.0f}, {7.5f, 0.85f, 0.6f}, {20, 1.001f, 0.999f}};
  float raised = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    lift(0, c.height - raised, 0);
    raised = c.height;
    const std::vector<float> g = frame();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const float bare = at(g, 70, 0);
    ASSERT_GT(bare, 100);
    EXPECT_LE(at(g, 0, 0), bare * c.most);
    EXPECT_GE(at(g, 0, 0), bare * c.least);
    if (c.height == 0) {
      EXPECT_LT(at(g, 0, 17), bare * 0.9f) << "2.5 ft along the bike";
      EXPECT_LT(at(g, 0, -17), bare * 0.9f);
      EXPECT_FLOAT_EQ(at(g, 17, 0), bare) << "2.5 ft beside it";
      EXPECT_FLOAT_EQ(at(g, 0, 40), bare) << "6 ft ahead of it";
    }
  }
  // A rider thrown 5 ft beside the bike casts his own round shadow there,
  // only while he is off.
  lift(0, -raised, 0);
  dBodySetPosition(bike->body[BODY_RIDER], 69, 1, 60);
  for (int32_t off : {0, 1}) {
    bike->crash_counter = off;
    const std::vector<float> g = frame();
    const float bare = at(g, 70, 0);
    const float beside = std::min(at(g, -33, 0), at(g, 33, 0));  // whichever way screen x runs
    if (off) EXPECT_LT(beside, bare * 0.7f) << "the fallen rider's shadow";
    else EXPECT_FLOAT_EQ(beside, bare);
  }
  bike->crash_counter = 0;
}

// "Model Geometric Detail" changed while the game runs reaches the model
// level-of-detail walk at the next world pass; until it changes, the values
// the command line gave ("--lod-scale", "--lod-bias") hold.
TEST_F(ViewGl, ModelDetailChangesReachTheLevelChoiceAtTheNextPass) {
  const float eye[3] = {64, 6, 40};
  float m[9];
  view_matrix_from_yaw_pitch(m, 0, 0);
  view_set_model_detail(50);
  setting_model_lod_scale = 3, setting_model_lod_bias = 2;  // as "--lod-scale 3 --lod-bias 2" leave them
  view_render_world(eye, m, 90, -1);
  EXPECT_FLOAT_EQ(setting_model_lod_scale, 3);
  EXPECT_FLOAT_EQ(setting_model_lod_bias, 2);
  struct Case {
    int32_t detail;
    float scale, bias;
  } cases[] = {{100, 0, 0}, {0, 8, 50}, {75, 0.5f, 0}, {20, 4.096f, 25}, {50, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    view_model_detail = c.detail;
    view_render_world(eye, m, 90, -1);
    EXPECT_NEAR(setting_model_lod_scale, c.scale, 1e-5);
    EXPECT_NEAR(setting_model_lod_bias, c.bias, 1e-5);
  }
}

TEST_F(ViewGl, EveryGroundMethodRendersTheGroundTheWorldPassShows) {
  // One green tile everywhere under a neutral light map; the base tile is
  // rendered again by each method from a black picture.
  std::vector<uint8_t> green(8 * 8 * 4 * 2);
  for (size_t i = 0; i < green.size(); i += 4) green[i] = 30, green[i + 1] = 200, green[i + 2] = 30, green[i + 3] = 255;
  lt->t.tile_pixels[0] = green.data();
  lt->t.tile_widths[0] = lt->t.tile_heights[0] = 8;
  lt->t.tile_textures[0] = solid(8, 30, 200, 30);
  lt->t.tile_count = 1;
  int32_t chunk = solid(256, 128, 128, 128);
  lt->t.lightmap_chunk_textures = &chunk;
  lt->t.lightmap_chunks = 1;
  lt->t.last_chunk_scale = 1.0f / 256;
  const int32_t saved_mipmaps = ground_mipmaps;
  ground_mipmaps = 0;
  for (int method = 1; method <= 3; method++) {
    if (method == 3 && !gl_facts.framebuffer_object) continue;
    SCOPED_TRACE(method);
    GLuint fbo = 0;
    if (method == 3) gl_procs.glGenFramebuffersEXT(1, &fbo);
    lt->t.render_method = method;
    lt->t.framebuffer = fbo;
    std::vector<uint8_t> black(64 * 64 * 3, 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)ground);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, black.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    stamp = -1;
    const float eye[3] = {64, 6, 40};
    float m[9];
    view_matrix_from_yaw_pitch(m, -0.3f, 0);
    view_render_world(eye, m, 90, -1);
    EXPECT_EQ(stamp, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    uint8_t bottom[3];
    pixel(80, 5, bottom);
    EXPECT_GT(bottom[1], 150);
    EXPECT_LT(bottom[0], 80);
    if (fbo) gl_procs.glDeleteFramebuffersEXT(1, &fbo);
  }
  ground_mipmaps = saved_mipmaps;
  lt->t.lightmap_chunk_textures = nullptr;
  lt->t.tile_pixels[0] = nullptr;
}

TEST_F(ViewGl, SpectatorShowsTrackCamerasAndTheOverlayTheLapBox) {
  grow_free(&track.cameras);  // an earlier track load in this process may hold a list
  grow_init(&track.cameras, sizeof(TrackCamera));
  TrackCamera cam = {{64, 20, 20}, 0, -0.3f, 0, 0, 70, 0};
  grow_append(&track.cameras, &cam);
  TimingGate gates[2] = {};
  int32_t entries[2] = {0, 1};
  track.layout = {};
  track.layout.checkpoints = gates, track.layout.entries = entries;
  track.layout.first_lap_count = 1, track.layout.normal_lap_count = 1, track.layout.final_lap = 3;
  running_order.count = 1;
  running_order.rows[0].gates_passed = 5;  // past the final lap: the flag
  track.starter_board.billboard = track.lap_board.billboard = -1;  // gates but no flaggers file
  Billboard marshal = {};
  grow_append(&track.billboards, &marshal);
  grow_init(&track.flaggers, sizeof(Flagger));
  Flagger f = {0, 11, 12, {0, 1, -1, -1}};
  grow_append(&track.flaggers, &f);
  running_order.rows[0].slot = 3;  // no bike there: nobody stopped
  for (int32_t camera : {0, 7, -1}) {
    SCOPED_TRACE(camera);
    tv_camera = camera;
    camera_path_enabled = 0;
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(view_render_spectator(), camera == 0 ? SPECTATOR_TRACKSIDE : SPECTATOR_FREE);
    glClear(GL_COLOR_BUFFER_BIT);
    hud_draw_spectator();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // White cells of the chequered flag in the top right corner.
    std::vector<uint8_t> block(20 * 30 * 3);
    glReadPixels(140, 90, 20, 30, GL_RGB, GL_UNSIGNED_BYTE, block.data());
    int white = 0;
    for (size_t i = 0; i < block.size(); i += 3) white += block[i] > 240 && block[i + 1] > 240 && block[i + 2] > 240;
    if (camera == 0)
      EXPECT_GT(white, 10);
    else
      EXPECT_EQ(white, 0);  // the free camera: no box
  }
  running_order.rows[0].gates_passed = 1;
  tv_camera = 0;
  race_objects_update();  // as each race tick does
  hud_draw_spectator();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(((Billboard*)track.billboards.data)[0].texture, 11);  // calm
  running_order.count = 0;  // an empty running order: gap cells only, no box
  // White cells of the ticker along the top edge.
  auto ticker_white = [] {
    glClear(GL_COLOR_BUFFER_BIT);
    hud_draw_spectator();
    std::vector<uint8_t> row(160 * 6 * 3);
    glReadPixels(0, 114, 160, 6, GL_RGB, GL_UNSIGNED_BYTE, row.data());
    int n = 0;
    for (size_t i = 0; i < row.size(); i += 3) n += row[i] > 240 && row[i + 1] > 240 && row[i + 2] > 240;
    return n;
  };
  EXPECT_EQ(ticker_white(), 0);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // Once the results are final the ticker lists them.
  race_results.count = 1;
  race_results.rows[0] = {3, 5, 900};
  results_final = 1;
  EXPECT_GT(ticker_white(), 20);
  results_final = 0;
  race_results.count = 0;
  EXPECT_EQ(ticker_white(), 0);
  grow_free(&track.flaggers);
  track.flaggers = {};
  track.layout = {};
  grow_free(&track.cameras);
  track.cameras = {};
  tv_camera = -1;
}

}  // namespace
