// The GL half of a bike: skins, models and plate from the built game data,
// and a bike drawn side on.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/img.h"
#include "core/mdl.h"
#include "core/tex.h"
#include "core/test_gl_util.h"
#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/sim_math.h"
#include "sim/sim_test_world.h"

namespace {

class BikeAssetsTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
    dInitODE();
    phys_world = dWorldCreate();
    phys_contacts = dJointGroupCreate(0);
    saved = bike_asset_hooks;
    bike_assets_install();
  }
  void TearDown() override {
    if (!phys_world) return;
    bike_asset_hooks = saved;
    dJointGroupDestroy(phys_contacts);
    dWorldDestroy(phys_world);
    phys_world = nullptr;
    phys_contacts = nullptr;
    dCloseODE();
  }
  BikeAssetHooks saved{};
};

void draw_part(PqModel* model, dBodyID body) {
  if (!model) return;
  float p[3], r[9];
  sim_body_pose(body, p, r);
  // Column-major with the body's axes as columns.
  float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, p[0], p[1], p[2], 1};
  glPushMatrix();
  glMultMatrixf(m);
  const float eye[3] = {20, 2, 3};
  mdl_draw_lit_plain(model, eye, p, r);
  glPopMatrix();
}

}  // namespace

TEST_F(BikeAssetsTest, DefaultSkinsModelsAndPlate) {
  BikeRecord* bike = bike_create("kx125", 4, "27", nullptr, nullptr, "@no_such_skin.png", nullptr);
  EXPECT_STREQ(bike_get_bike_skin(bike), "@kx125.png");  // the set fell back to the default skin
  EXPECT_STREQ(bike_get_wheels_skin(bike), "@wheels.png");
  EXPECT_NE(bike->frame_model, nullptr);
  EXPECT_NE(bike->fork_upper_model, nullptr);
  EXPECT_NE(bike->fork_lower_model, nullptr);
  EXPECT_NE(bike->swingarm_model, nullptr);
  EXPECT_NE(bike->side_plates_model, nullptr);
  EXPECT_NE(bike->front_plate_model, nullptr);
  EXPECT_NE(bike->front_wheel_model, nullptr);
  EXPECT_NE(bike->rear_wheel_model, nullptr);
  EXPECT_NE(bike->plate_texture, 0);
  // Without the shader programs no normal or specular maps.
  EXPECT_EQ(bike->bike_skin[1] | bike->bike_skin[2] | bike->wheels_skin[1] | bike->wheels_skin[2] |
                bike->body_skin[1] | bike->body_skin[2] | bike->head_skin[1] | bike->head_skin[2],
            0);
  int32_t with_plate = tex_memory_bytes;
  bike_free(bike);
  EXPECT_EQ(tex_memory_bytes, with_plate - 87381);
}

// The parts with many triangles come with a coarser level drawn beyond 16 ft.
TEST_F(BikeAssetsTest, ManyTrianglePartsHaveACoarserLevelBeyond16Feet) {
  BikeRecord* bike = bike_create("450sxf(2013)", 0, "3", nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bike);
  setting_model_lod_scale = 1, setting_model_lod_bias = 0;  // "Model Geometric Detail" 50
  struct Case {
    const char* name;
    const PqModel* model;
  } cases[] = {{"frame", bike->frame_model},           {"fork upper", bike->fork_upper_model},
               {"fork lower", bike->fork_lower_model}, {"swingarm", bike->swingarm_model},
               {"front wheel", bike->front_wheel_model}, {"rear wheel", bike->rear_wheel_model},
               {"rider body", bike->rider_body_model}, {"helmet", bike->rider_head_model}};
  auto triangles = [](const PqModel* level) {
    int32_t n = 0;
    for (const PqBlock* b = level; b; b = b->next) n += b->triangle_count;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.model);
    const PqModel* coarse = c.model->lod_next;
    ASSERT_TRUE(coarse);
    EXPECT_FLOAT_EQ(coarse->lod_distance, 16);
    EXPECT_EQ(coarse->lod_next, nullptr);
    EXPECT_LT(triangles(coarse), triangles(c.model) * 3 / 4);
    EXPECT_EQ(coarse->bone_count, c.model->bone_count);
    EXPECT_EQ(mdl_pick_lod(c.model, 10), c.model);
    EXPECT_EQ(mdl_pick_lod(c.model, 30), coarse);
  }
  // Near the camera in the rider's view: full detail only.
  EXPECT_EQ(bike->rider_body_fp_model->lod_next, nullptr);
  bike_free(bike);
}

TEST_F(BikeAssetsTest, ABikeDrawnSideOnShowsItsBrandColour) {
  BikeRecord* bike = bike_create("kx250f(2013)", 1, "8", nullptr, nullptr, nullptr, nullptr);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-0.5, 7.5, -0.5, 7.5, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(90, 0, 1, 0);  // seen from its left side: z (backwards) to the screen's right
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const float dir[4] = {1, 1, 0.3f, 0}, ambient[4] = {0.6f, 0.6f, 0.6f, 1}, diffuse[4] = {0.5f, 0.5f, 0.5f, 1};
  const float white[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, dir);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
  glBindTexture(GL_TEXTURE_2D, bike->bike_skin[0]);
  draw_part(bike->frame_model, bike->body[BODY_CHASSIS]);
  draw_part(bike->fork_upper_model, bike->body[BODY_STEERING_HEAD]);
  draw_part(bike->fork_lower_model, bike->body[BODY_FORK_LOWER]);
  draw_part(bike->swingarm_model, bike->body[BODY_SWINGARM]);
  glBindTexture(GL_TEXTURE_2D, bike->wheels_skin[0]);
  draw_part(bike->front_wheel_model, bike->body[BODY_FRONT_WHEEL]);
  draw_part(bike->rear_wheel_model, bike->body[BODY_REAR_WHEEL]);
  glBindTexture(GL_TEXTURE_2D, bike->plate_texture);
  draw_part(bike->side_plates_model, bike->body[BODY_CHASSIS]);
  draw_part(bike->front_plate_model, bike->body[BODY_STEERING_HEAD]);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);

  std::vector<uint8_t> rgb(128 * 128 * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 128, 128, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  int green = 0, drawn = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
    if (r + g + b > 0) drawn++;
    if (g > r + 60 && g > b + 60) green++;
  }
  EXPECT_GT(drawn, 1500);  // wheels, frame and bodywork fill a good part of the view
  EXPECT_GT(green, 60);    // a green brand's tank and shrouds
  // A picture to look at, rows bottom first as GL reads them.
  if (const char* out = getenv("BRAKKAN_TEST_SNAPSHOT")) img_write_png_rgb(out, rgb.data(), 128, 128);
  bike_free(bike);
}
