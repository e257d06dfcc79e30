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
#include "sim/rider.h"
#include "sim/sim_math.h"
#include "sim/sim_test_world.h"
#include "view/view.h"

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

// Every part and rider model comes with two coarser levels, drawn beyond 16
// and 32 ft; the parts with many triangles keep under half of them.
TEST_F(BikeAssetsTest, EveryPartHasTwoCoarserLevelsBeyond16And32Feet) {
  BikeRecord* bike = bike_create("450sxf(2013)", 0, "3", nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bike);
  setting_model_lod_scale = 1, setting_model_lod_bias = 0;  // "Model Geometric Detail" 50
  struct Case {
    const char* name;
    const PqModel* model;
    bool many;  // triangles enough to thin
  } cases[] = {{"frame", bike->frame_model, true},
               {"fork upper", bike->fork_upper_model, true},
               {"fork lower", bike->fork_lower_model, true},
               {"swingarm", bike->swingarm_model, true},
               {"front wheel", bike->front_wheel_model, true},
               {"rear wheel", bike->rear_wheel_model, true},
               {"rider body", bike->rider_body_model, true},
               {"first-person body", bike->rider_body_fp_model, true},
               {"helmet", bike->rider_head_model, true},
               {"front plate", bike->front_plate_model, false},
               {"side plates", bike->side_plates_model, false},
               {"rider plate", bike->rider_plate_model, false}};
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
    const PqModel* coarsest = coarse->lod_next;
    ASSERT_TRUE(coarsest);
    EXPECT_FLOAT_EQ(coarse->lod_distance, 16);
    EXPECT_FLOAT_EQ(coarsest->lod_distance, 32);
    EXPECT_EQ(coarsest->lod_next, nullptr);
    EXPECT_LE(triangles(coarsest), triangles(coarse));
    EXPECT_LE(triangles(coarse), triangles(c.model));
    if (c.many) {
      EXPECT_LT(triangles(coarse), triangles(c.model) * 3 / 4);
      EXPECT_LT(triangles(coarsest), triangles(c.model) / 2);
    }
    EXPECT_EQ(coarse->bone_count, c.model->bone_count);
    EXPECT_EQ(coarsest->bone_count, c.model->bone_count);
    EXPECT_EQ(mdl_pick_lod(c.model, 10), c.model);
    EXPECT_EQ(mdl_pick_lod(c.model, 30), coarse);
    EXPECT_EQ(mdl_pick_lod(c.model, 40), coarsest);
  }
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

// A bike far from the camera is drawn from its coarsest level, a near one
// from the finest, and "Model Geometric Detail" moves the switch: at 100
// every level is the finest, at 0 the coarsest one serves even close up.
TEST_F(BikeAssetsTest, DistantBikesDrawCoarserLevels) {
  BikeRecord* bike = bike_create("450sxf(2013)", 0, "5", nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bike);
  PqModel* parts[] = {bike->frame_model,       bike->fork_upper_model,  bike->fork_lower_model,
                      bike->swingarm_model,    bike->front_wheel_model, bike->rear_wheel_model,
                      bike->rider_body_model,  bike->rider_head_model,  bike->front_plate_model,
                      bike->side_plates_model, bike->rider_plate_model};
  // Triangles of every part at level 0 (finest), 1 or 2.
  auto triangles = [&](int level) {
    int32_t n = 0;
    for (const PqModel* m : parts) {
      for (int k = 0; k < level && m->lod_next; k++) m = m->lod_next;
      for (const PqBlock* b = m; b; b = b->next) n += b->triangle_count;
    }
    return n;
  };
  for (const PqModel* m : parts) ASSERT_TRUE(m && m->lod_next && m->lod_next->lod_next);
  EXPECT_LT(triangles(2), triangles(1));
  EXPECT_LT(triangles(1), triangles(0) / 2);
  // A side view of the whole bike; the level follows camera_position alone.
  glMatrixMode(GL_PROJECTION);
  glOrtho(-8, 8, -2, 8, -20, 20);
  glMatrixMode(GL_MODELVIEW);
  glRotatef(-90.0f, 0, 1, 0);
  float chassis[3], r[9];
  sim_body_pose(bike->body[BODY_CHASSIS], chassis, r);
  const float saved_camera[3] = {camera_position[0], camera_position[1], camera_position[2]};
  struct Case {
    int32_t detail;
    float distance;  // ft from the chassis along x
    int level;
  } cases[] = {{50, 5, 0}, {50, 24, 1}, {50, 200, 2}, {100, 200, 0}, {0, 5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "detail " << c.detail << " at " << c.distance << " ft");
    view_set_model_detail(c.detail);
    camera_position[0] = chassis[0] + c.distance, camera_position[1] = chassis[1], camera_position[2] = chassis[2];
    const int before = render_stat_triangles;
    bike_draw(bike, 0, camera_position);
    EXPECT_EQ(render_stat_triangles - before, triangles(c.level));
  }
  view_set_model_detail(50);
  for (int i = 0; i < 3; i++) camera_position[i] = saved_camera[i];
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  bike_free(bike);
}
