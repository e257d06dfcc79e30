// Bikes and riders drawn under Xvfb and read back: a part covers exactly the
// pixels its projected bounds say, the skinned rider's hands and feet land on
// the grips and pegs on screen, the hidden modes leave the rider out, and
// drawing writes no physics body.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/font.h"
#include "core/mdl.h"
#include "core/tex.h"
#include "core/vfs_local.h"
#include "core/test_gl_util.h"
#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/sim_math.h"
#include "test_util.h"
#include "tools/pq_write.h"
#include "view/view.h"

namespace {

constexpr int SIZE = 128;
// Side view from +x: screen x is world -z, screen y is world y, over this box.
constexpr float LEFT = -6.0f, RIGHT = 2.0f, BOTTOM = -1.0f, TOP = 7.0f;

void pixel_of(const float w[3], float* px, float* py) {
  *px = (-w[2] - LEFT) / (RIGHT - LEFT) * SIZE;
  *py = (w[1] - BOTTOM) / (TOP - BOTTOM) * SIZE;
}

bool covered(int x, int y) {
  std::vector<int> p = gl_pixel(x, y);
  return p[0] + p[1] + p[2] > 0;
}

bool covered_near(const float w[3]) {
  float px, py;
  pixel_of(w, &px, &py);
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++)
      if (covered((int)px + dx, (int)py + dy)) return true;
  return false;
}

PqMesh coloured(PqMesh m) {
  m.f0 = 8;
  m.rgb[0] = m.rgb[1] = m.rgb[2] = 1;
  return m;
}

// A small cube at p weighted wholly to bone.
PqMesh bone_cube(const float p[3], float half, int bone) {
  PqMesh m = pq_box(p, half, half, half);
  for (PqVertex& v : m.vertices) {
    v.w.assign(RIDER_BONES, 0.0f);
    v.w[bone] = 1.0f;
  }
  return m;
}

class BikeDrawTest : public ::testing::Test {
 protected:
  TempDir dir;
  BikeRecord* bike = nullptr;

  void SetUp() override {
    if (!gl_test_context_ready(SIZE)) GTEST_SKIP() << "no GL display";
    dInitODE();
    phys_world = dWorldCreate();
    phys_contacts = dJointGroupCreate(0);
    track.terrain = nullptr;
    track.lighting.sky_env = 0;
    shaders_enabled = 0;
    setting_reflections = 0;
    setting_verbosity = 0;
    bike_draw_alpha = 1.0f;
    bike = bike_create("450sxf(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    bike_rotate_bodies(bike, 0, 1, 0, 0.3f);
    bike_translate_bodies(bike, 0, 0, -1.5f);
    glViewport(0, 0, SIZE, SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(LEFT, RIGHT, BOTTOM, TOP, -20, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90.0f, 0, 1, 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    GLfloat ambient[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glLoadIdentity();
    bike->frame_model = bike->rider_body_model = bike->rider_head_model = nullptr;
    bike_free(bike);
    for (PqModel* m : loaded) {
      mdl_free_lods(m);
      mdl_free_blocks(m);
    }
    dJointGroupDestroy(phys_contacts);
    dWorldDestroy(phys_world);
    dCloseODE();
  }
  PqModel* load(const std::string& name, const std::vector<PqMesh>& blocks, int bones = 0) {
    std::string path = dir.file(name);
    EXPECT_TRUE(pq_write_file(path.c_str(), blocks, bones, "rider"));
    PqModel* m = mdl_load_file(path.c_str());
    if (m) loaded.push_back(m);
    return m;
  }
  std::vector<PqModel*> loaded;
};

}  // namespace

TEST_F(BikeDrawTest, FrameCoversItsProjectedBounds) {
  const float* box = bike->model.chassis_box;
  const float centre[3] = {0, 0, 0};
  bike->frame_model = load("frame.pq", {coloured(pq_box(centre, box[0] / 2, box[1] / 2, box[2] / 2))});
  ASSERT_TRUE(bike->frame_model);
  float pos[3], rot[9];
  sim_body_pose(bike->body[BODY_CHASSIS], pos, rot);
  float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
  for (int c = 0; c < 8; c++) {
    float l[3] = {(c & 1 ? 0.5f : -0.5f) * box[0], (c & 2 ? 0.5f : -0.5f) * box[1], (c & 4 ? 0.5f : -0.5f) * box[2]};
    float w[3];
    for (int r = 0; r < 3; r++) w[r] = pos[r] + rot[r * 3] * l[0] + rot[r * 3 + 1] * l[1] + rot[r * 3 + 2] * l[2];
    float px, py;
    pixel_of(w, &px, &py);
    lo[0] = std::fmin(lo[0], px), lo[1] = std::fmin(lo[1], py);
    hi[0] = std::fmax(hi[0], px), hi[1] = std::fmax(hi[1], py);
  }
  bike_draw(bike, 0, camera_position);
  int inside = 0, inside_covered = 0, outside_covered = 0;
  for (int y = 0; y < SIZE; y++)
    for (int x = 0; x < SIZE; x++) {
      float cx = x + 0.5f, cy = y + 0.5f;
      bool in = cx > lo[0] + 1 && cx < hi[0] - 1 && cy > lo[1] + 1 && cy < hi[1] - 1;
      bool out = cx < lo[0] - 1 || cx > hi[0] + 1 || cy < lo[1] - 1 || cy > hi[1] + 1;
      bool c = covered(x, y);
      if (in) inside++, inside_covered += c;
      if (out) outside_covered += c;
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(inside_covered, inside);
  EXPECT_EQ(outside_covered, 0);
}

TEST_F(BikeDrawTest, SkinnedRiderHandsOnGripsFeetOnPegs) {
  const BikeModel* m = &bike->model;
  const float(*bind)[3] = m->rider_bind_pose;
  float hand_l[3] = {bind[0][0] - m->forearm, bind[0][1], bind[0][2]};
  float hand_r[3] = {bind[1][0] + m->forearm, bind[1][1], bind[1][2]};
  float foot_l[3] = {bind[4][0], bind[4][1] - m->shin, bind[4][2]};
  float foot_r[3] = {bind[5][0], bind[5][1] - m->shin, bind[5][2]};
  PqMesh body = coloured(bone_cube(hand_l, 0.06f, BONE_LEFT_FOREARM));
  pq_merge(&body, bone_cube(hand_r, 0.06f, BONE_RIGHT_FOREARM));
  pq_merge(&body, bone_cube(foot_l, 0.06f, BONE_LEFT_SHIN));
  pq_merge(&body, bone_cube(foot_r, 0.06f, BONE_RIGHT_SHIN));
  bike->rider_body_model = load("rider_body.pq", {body}, RIDER_BONES);
  ASSERT_TRUE(bike->rider_body_model);
  ASSERT_EQ(bike->rider_body_model->bone_count, RIDER_BONES);
  float rider_p[3], rider_r[9];
  sim_body_pose(bike->body[BODY_RIDER], rider_p, rider_r);

  bike_draw(bike, 0, camera_position);
  float grip[3], peg[3];
  dVector3 q;
  dBodyGetRelPointPos(bike->body[BODY_STEERING_HEAD], m->right_grip[0], m->right_grip[1], m->right_grip[2], q);
  v3_set(grip, (float)q[0], (float)q[1], (float)q[2]);
  dBodyGetRelPointPos(bike->body[BODY_CHASSIS], m->right_peg[0], m->right_peg[1], m->right_peg[2], q);
  v3_set(peg, (float)q[0], (float)q[1], (float)q[2]);
  EXPECT_TRUE(covered_near(grip));
  EXPECT_TRUE(covered_near(peg));
  // Nothing is left at the bind pose's places, and little else is drawn.
  int count = 0;
  for (int y = 0; y < SIZE; y++)
    for (int x = 0; x < SIZE; x++) count += covered(x, y);
  EXPECT_LT(count, 40);
  // Drawing wrote no physics body.
  float p2[3], r2[9];
  sim_body_pose(bike->body[BODY_RIDER], p2, r2);
  EXPECT_EQ(std::memcmp(p2, rider_p, sizeof p2), 0);
  EXPECT_EQ(std::memcmp(r2, rider_r, sizeof r2), 0);

  // First person with the rider hidden: no rider at all.
  glClear(GL_COLOR_BUFFER_BIT);
  bike_draw(bike, 1, camera_position);
  EXPECT_FALSE(covered_near(grip));
  EXPECT_FALSE(covered_near(peg));
  // With the rider shown the first-person body is drawn (here the same model).
  bike_draw(bike, 2, camera_position);
  EXPECT_TRUE(covered_near(grip));
}

// Shoulders pulled within reach of the bars: the torso is drawn leaning back
// about its left hip, the physics body untouched.
TEST_F(BikeDrawTest, TorsoLeansBackNearTheBarsOnlyInTheDrawing) {
  const BikeModel* m = &bike->model;
  float rest_p[3], rest_r[9];
  sim_body_pose(bike->body[BODY_RIDER], rest_p, rest_r);
  struct Case {
    float up, back;     // rider moved along the chassis y and z axes, feet
    float lo, hi;       // expected tilt of the drawn up axis toward the body's back
  };
  // At rest the shoulders sit 1.18 ft from the bars: a slight lean; pressed
  // onto the bars the full atan 0.375; lifted 2 ft away, none.
  for (const Case& c : {Case{0, 0, 0.01f, 0.05f}, Case{-1.03f, -0.56f, 0.34f, 0.3512f}, Case{2, 0, 0, 0}}) {
    SCOPED_TRACE(c.up);
    dVector3 d;
    dBodyVectorToWorld(bike->body[BODY_CHASSIS], 0, c.up, c.back, d);
    dBodySetPosition(bike->body[BODY_RIDER], rest_p[0] + d[0], rest_p[1] + d[1], rest_p[2] + d[2]);
    float p0[3], r0[9], p[3], r[9];
    sim_body_pose(bike->body[BODY_RIDER], p0, r0);
    bike_draw_torso(bike, p, r);
    float up[3] = {r[1], r[4], r[7]}, back0[3] = {r0[2], r0[5], r0[8]};
    float tilt = v3_dot(up, back0);
    EXPECT_GE(tilt, c.lo);
    EXPECT_LE(tilt, c.hi + 1e-6f);
    if (c.hi == 0) {
      EXPECT_EQ(std::memcmp(p, p0, sizeof p), 0);
    }
    // The left hip stays put.
    for (int i = 0; i < 3; i++) {
      float h0 = p0[i] + r0[i * 3] * m->left_hip[0] + r0[i * 3 + 1] * m->left_hip[1] + r0[i * 3 + 2] * m->left_hip[2];
      float h1 = p[i] + r[i * 3] * m->left_hip[0] + r[i * 3 + 1] * m->left_hip[1] + r[i * 3 + 2] * m->left_hip[2];
      EXPECT_NEAR(h1, h0, 1e-4f);
    }
    // The drawing reads the corrected torso and leaves the body as it was.
    bike_draw(bike, 0, camera_position);
    float p2[3], r2[9];
    sim_body_pose(bike->body[BODY_RIDER], p2, r2);
    EXPECT_EQ(std::memcmp(p2, p0, sizeof p2), 0);
    EXPECT_EQ(std::memcmp(r2, r0, sizeof r2), 0);
  }
}

// A bike wholly outside the view volume sends no model, one partly inside is
// drawn, and both leave the GL state as drawing does.
TEST_F(BikeDrawTest, OnlyBikesReachingIntoTheViewAreSent) {
  const float* box = bike->model.chassis_box;
  const float centre[3] = {0, 0, 0};
  bike->frame_model = load("frame.pq", {coloured(pq_box(centre, box[0] / 2, box[1] / 2, box[2] / 2))});
  ASSERT_TRUE(bike->frame_model);
  float chassis[3], rot[9];
  sim_body_pose(bike->body[BODY_CHASSIS], chassis, rot);
  struct Case {
    const char* name;
    float shift;  // world z added: screen x moves by -shift
    bool sent;
  } cases[] = {
      {"in the middle", 0, true},
      {"centre just off the left edge", -LEFT + 0.2f * box[2] - chassis[2], true},
      {"beyond the right edge", -40, false},
      {"far off to the left", 40, false},
  };
  struct State {
    GLboolean lighting, blend, texturing;
    GLint source, destination, texture;
  };
  auto state = [] {
    State s;
    s.lighting = glIsEnabled(GL_LIGHTING), s.blend = glIsEnabled(GL_BLEND), s.texturing = glIsEnabled(GL_TEXTURE_2D);
    glGetIntegerv(GL_BLEND_SRC, &s.source);
    glGetIntegerv(GL_BLEND_DST, &s.destination);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPushMatrix();
    glTranslatef(0, 0, c.shift);
    const int before = render_stat_triangles;
    bike_draw(bike, 0, camera_position);
    glPopMatrix();
    EXPECT_EQ(render_stat_triangles > before, c.sent);
    int lit = 0;
    for (int y = 0; y < SIZE; y++)
      for (int x = 0; x < SIZE; x++) lit += covered(x, y);
    EXPECT_EQ(lit > 0, c.sent);
    const State s = state();
    EXPECT_FALSE(s.lighting);
    EXPECT_TRUE(s.blend);
    EXPECT_TRUE(s.texturing);
    EXPECT_EQ(s.source, GL_ONE);
    EXPECT_EQ(s.destination, GL_ONE);
    EXPECT_EQ(s.texture, (GLint)track.lighting.sky_env);
  }
}

// The game's own models: the bike frame and the rider's body and helmet as
// the build makes them, drawn on a standing bike.
TEST_F(BikeDrawTest, GameModelsDrawTheBikeAndRider) {
  std::string data = std::string(BRAKKAN_BUILD_DIR) + "/data/";
  auto game_model = [&](const std::string& file) {
    PqModel* m = mdl_load_file((data + file).c_str());
    if (m) loaded.push_back(m);
    return m;
  };
  bike->frame_model = game_model("bike/450sxfv2013_frame.pq");
  bike->rider_body_model = game_model("rider/rider_body.pq");
  bike->rider_head_model = game_model("rider/rider_head.pq");
  ASSERT_TRUE(bike->frame_model && bike->rider_body_model && bike->rider_head_model);
  float head_p[3], head_r[9], torso_p[3], torso_r[9];
  bike_draw_torso(bike, torso_p, torso_r);
  rider_head_pose_at(bike, torso_p, torso_r, head_p, head_r);
  float helmet[3];  // inside the shell, above the neck
  for (int i = 0; i < 3; i++) helmet[i] = head_p[i] + head_r[i * 3 + 1] * 0.4f;
  float chassis[3], knee_side[3];
  sim_body_pose(bike->body[BODY_CHASSIS], chassis, torso_r);
  RiderPose pose;
  rider_pose_at(bike, torso_p, torso_r, &pose);
  for (int i = 0; i < 3; i++) knee_side[i] = pose.position[BONE_LEFT_SHIN][i];
  bike_draw(bike, 0, camera_position);
  EXPECT_TRUE(covered_near(helmet));
  EXPECT_TRUE(covered_near(chassis));
  EXPECT_TRUE(covered_near(knee_side));
  // First person with the rider hidden: the frame stays, the helmet goes.
  glClear(GL_COLOR_BUFFER_BIT);
  bike_draw(bike, 1, camera_position);
  EXPECT_FALSE(covered_near(helmet));
  EXPECT_TRUE(covered_near(chassis));
}

// The number plates of the game's bike as the build makes them, with the
// real plate texture (digits in magenta) and the world pass's alpha test:
// seen from the side and from the front, close up and about as small as the
// chase camera shows them, the number shows and every digit pixel lies inside
// the box of the plate's white backing; from behind the front plate no digit
// shows (no second copy through it).
TEST_F(BikeDrawTest, PlateDigitsLieInsideThePlate) {
  TempDir home;
  ScopedEnv data("QZ_HOME", BRAKKAN_BUILD_DIR), xdg("XDG_DATA_HOME", home.path.c_str());
  vfs_reset_for_tests();
  font_load_all();
  std::string parts = std::string(BRAKKAN_BUILD_DIR) + "/data/bike/450sxfv2013_";
  auto game_model = [&](const char* part) {
    PqModel* m = mdl_load_file((parts + part + ".pq").c_str());
    if (m) loaded.push_back(m);
    return m;
  };
  bike_reset_bodies(bike);
  bike->frame_model = game_model("frame");
  bike->side_plates_model = game_model("side_plates");
  bike->fork_upper_model = game_model("fork_upper");
  bike->front_plate_model = game_model("front_plate");
  ASSERT_TRUE(bike->frame_model && bike->side_plates_model && bike->fork_upper_model && bike->front_plate_model);
  bike->bike_skin[0] = tex_load("@450sxfv2013.png");
  ASSERT_NE(bike->bike_skin[0], 0);
  const uint8_t white[3] = {255, 255, 255}, magenta[3] = {255, 0, 255};
  if (bike->plate_texture) glDeleteTextures(1, (GLuint*)&bike->plate_texture);
  bike->plate_texture = tex_make_text_texture("68", 128, 128, white, magenta);
  ASSERT_NE(bike->plate_texture, 0);

  struct View {
    const char* name;
    float turn;        // degrees about y: -90 from +x, 90 from -x, 180 from the front, 0 from behind
    float centre[3];   // rest point the picture is centred on
    float half;        // half the picture's side, ft: 0.7 close up, 2 about as big as from the chase camera
    int digits;        // digit pixels at least (0: the number faces away)
  } views[] = {
      {"right side", -90, {0, 2.77f, 4.86f}, 0.7f, 40},
      {"left side", 90, {0, 2.77f, 4.86f}, 0.7f, 40},
      {"front", 180, {0, 2.9f, 1.86f}, 0.7f, 40},
      {"behind the front plate", 0, {0, 2.9f, 1.86f}, 0.7f, 0},
      {"right side from afar", -90, {0, 2.77f, 4.86f}, 2.0f, 20},
      {"front from afar", 180, {0, 2.9f, 1.86f}, 2.0f, 20},
  };
  for (const View& v : views) {
    const float half = v.half;
    SCOPED_TRACE(v.name);
    // Screen x of a rest point for this turn, to centre the picture.
    float a = v.turn * (float)M_PI / 180.0f;
    float sx = v.centre[0] * std::cos(a) + v.centre[2] * std::sin(a);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(sx - half, sx + half, v.centre[1] - half, v.centre[1] + half, -20, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(v.turn, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // As the world pass draws bikes: alpha test at 0.75, back faces culled.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.75f);
    glEnable(GL_CULL_FACE);
    bike_draw(bike, 0, camera_position);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_DEPTH_TEST);
    std::vector<unsigned char> px(SIZE * SIZE * 4);
    glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    auto at = [&](int x, int y) { return &px[(size_t)(y * SIZE + x) * 4]; };
    int plate_lo[2] = {SIZE, SIZE}, plate_hi[2] = {-1, -1}, lo[2] = {SIZE, SIZE}, hi[2] = {-1, -1};
    int digits = 0, outside = 0;
    for (int y = 0; y < SIZE; y++)
      for (int x = 0; x < SIZE; x++) {
        const unsigned char* p = at(x, y);
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
          plate_lo[0] = std::min(plate_lo[0], x), plate_lo[1] = std::min(plate_lo[1], y);
          plate_hi[0] = std::max(plate_hi[0], x), plate_hi[1] = std::max(plate_hi[1], y);
        }
      }
    for (int y = 0; y < SIZE; y++)
      for (int x = 0; x < SIZE; x++) {
        const unsigned char* p = at(x, y);
        if (!(p[0] > 150 && p[1] < 100 && p[2] > 150)) continue;
        digits++;
        lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y), hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y);
        outside += x < plate_lo[0] || x > plate_hi[0] || y < plate_lo[1] || y > plate_hi[1];
      }
    if (v.digits) {
      EXPECT_GE(digits, v.digits) << "the number does not show";
      EXPECT_EQ(outside, 0) << "digits outside the plate's box " << plate_lo[0] << "," << plate_lo[1] << " - "
                            << plate_hi[0] << "," << plate_hi[1];
      // Upright, not turned: "68" is wider than tall.
      EXPECT_GT(hi[0] - lo[0], hi[1] - lo[1]);
    } else {
      EXPECT_EQ(digits, 0) << "the number shows through the plate";
    }
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  bike->side_plates_model = bike->fork_upper_model = bike->front_plate_model = nullptr;
  vfs_reset_for_tests();
}

// A racing-line point seen from above and from below with back faces culled
// (as the world pass draws it): its coloured centre over the black square,
// the black rim around it.
TEST_F(BikeDrawTest, LinePointShowsItsColourFromAboveAndBelow) {
  const float point[3] = {0.0f, 0.0f, 0.0f}, colour[3] = {0.5f, 0.5f, 1.0f};
  for (float look : {-90.0f, 90.0f}) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -2, 2, -20, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-look, 1, 0, 0);  // -90: looking down the y axis; 90: looking up
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    bike_draw_line_point(point, colour, 0.125f);
    glEnd();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    const std::vector<int> centre = gl_pixel(SIZE / 2, SIZE / 2), rim = gl_pixel(SIZE / 2 + 40, SIZE / 2);
    EXPECT_NEAR(centre[0], 128, 2) << "looking " << (look < 0 ? "down" : "up");
    EXPECT_EQ(centre[2], 255) << "looking " << (look < 0 ? "down" : "up");
    EXPECT_EQ(rim, (std::vector<int>{0, 0, 0})) << "looking " << (look < 0 ? "down" : "up");
  }
}
