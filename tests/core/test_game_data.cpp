// Textures and models of the built game archive, loaded by their data names
// and drawn.
#include <gtest/gtest.h>

#include <cmath>

#include <vector>

#include "core/mdl.h"
#include "core/tex.h"
#include "shell/shell.h"
#include "data_folders.h"
#include "test_gl_util.h"
#include "test_util.h"
#include "view/view.h"

namespace {

class GameData : public GlTest {
 protected:
  TempDir home;
  DataFolders folders{BRAKKAN_BUILD_DIR, home.path};
};

TEST_F(GameData, WhiteTextureAndWheelModelDraw) {
  int32_t white = tex_load("@colors/white.png");
  ASSERT_NE(white, 0);
  int w, h;
  std::vector<uint8_t> px = gl_texture_rgba(white, &w, &h);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[3], 255);
  PqModel* wheel = mdl_get("@front_wheel.pq");
  ASSERT_TRUE(wheel);
  ASSERT_TRUE(wheel->next);  // tyre and hub
  EXPECT_EQ(mdl_get("@rear_wheel.pq") != nullptr, true);
  // seen along its axle the wheel is a disc of radius ring + tyre (1.1667 ft)
  glMatrixMode(GL_PROJECTION);
  glOrtho(-2, 2, -2, 2, -4, 4);
  glMatrixMode(GL_MODELVIEW);
  glRotatef(90, 0, 1, 0);  // axle (x) toward the viewer
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, white);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const float pos[4] = {1, 0, 0, 0}, one[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, pos);
  glLightfv(GL_LIGHT0, GL_AMBIENT, one);
  glMaterialfv(GL_FRONT, GL_AMBIENT, one);
  glEnable(GL_CULL_FACE);
  const float origin[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  mdl_draw_lit_plain(wheel, origin, origin, identity);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  // 32 pixels per foot: the tyre at 1 ft from the centre, nothing at 1.4 ft
  std::vector<int> tyre = gl_pixel(64 + 32, 64), outside = gl_pixel(64 + 45, 64);
  EXPECT_GT(tyre[0] + tyre[1] + tyre[2], 0);
  EXPECT_EQ(outside, (std::vector<int>{0, 0, 0}));
  // The tread's knobs stand out of the crown: round a circle just outside it
  // (1.185 ft) the wheel covers some points and leaves the gaps between.
  int knobs = 0;
  for (int a = 0; a < 360; a++) {
    const double r = 1.185 * 32, t = a * M_PI / 180;
    std::vector<int> p = gl_pixel((int)std::lround(64 + r * std::cos(t)), (int)std::lround(64 + r * std::sin(t)));
    knobs += p[0] + p[1] + p[2] > 0;
  }
  EXPECT_GT(knobs, 50) << "no knobs on the tread";
  EXPECT_LT(knobs, 310) << "a smooth ring, not knobs";
}

}  // namespace
