// The shader programs: building on the test driver, slot switching, and each
// program's maths read back against a small CPU reference.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/mdl.h"
#include "core/shader.h"
#include "core/tex.h"
#include "shell/shell.h"
#include "test_gl_util.h"

namespace {

// Draws one flat quad with a chosen shader program and compares the pixels read back with colours
// worked out on the CPU or by hand; other tests check building, enabling, a failed compile and
// slot switching. SetUp builds the programs and sets the view; a drawing test then sets its light
// and textures, selects a program, calls quad() and reads with gl_pixel(). GL state, gl_facts and
// the current slot are shared, so tests that alter gl_facts put it back and TearDown returns to
// slot 0 and texture unit 0.
class ShaderTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A skip inside the base SetUp only returns from that function, so this one has to stop by
    // itself before it makes GL calls.
    if (IsSkipped()) return;
    ASSERT_EQ(shader_build_programs(), 1);
    glMatrixMode(GL_PROJECTION);
    // glOrtho multiplies the current matrix rather than replacing it. With near -1 and far 1, eye
    // z -0.5 becomes 0.5 after projection and (0.5 + 1) / 2 = 0.75 as window depth.
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
  }
  void TearDown() override {
    shader_use_program(0);
    glActiveTexture(GL_TEXTURE0);
  }
  // A quad over the whole view at eye depth -0.5, facing the viewer.
  void quad() {
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    const float c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (auto& p : c) {
      glTexCoord2f((p[0] + 1) / 2, (p[1] + 1) / 2);
      glVertex3f(p[0], p[1], -0.5f);
    }
    glEnd();
  }
  // One white texel leaves any colour multiplied by it unchanged, so the pixel read back shows the
  // lighting alone.
  GLuint white() {
    static const uint8_t px[4] = {255, 255, 255, 255};
    return (GLuint)tex_upload_linear(px, 1, 1, 4);
  }
};

TEST_F(ShaderTest, AllSevenBuildAndBindSamplers) {
  for (int s = 1; s <= 7; s++) EXPECT_NE(shader_get_program(s), 0u) << shader_program_name(s);
  EXPECT_EQ(shader_get_program(0), 0u);
  EXPECT_EQ(shader_get_program(8), 0u);
  struct Case {
    int slot;
    const char* sampler;
    int unit;
  } cases[] = {{3, "nmap", 1}, {4, "nmap", 1}, {5, "nmap", 1}, {5, "smap", 2},
               {6, "base", 1}, {7, "nmap", 1}, {7, "smap", 2}, {1, "tex", 0}};
  for (auto& c : cases) {
    GLint loc = glGetUniformLocationARB(shader_get_program(c.slot), c.sampler);
    // A location of -1 means the program has no such active uniform; the test stops here rather
    // than query it.
    ASSERT_GE(loc, 0) << c.slot << " " << c.sampler;
    // Starts at -1 so that a query that writes nothing cannot pass for unit 0.
    GLint unit = -1;
    glGetUniformivARB(shader_get_program(c.slot), loc, &unit);
    EXPECT_EQ(unit, c.unit) << c.slot << " " << c.sampler;
  }
}

TEST_F(ShaderTest, NeedsBothShaderExtensions) {
  int32_t saved = gl_facts.vertex_shader;
  gl_facts.vertex_shader = 0;
  EXPECT_EQ(shader_build_programs(), 0);
  // gl_facts outlives this test. The check above is an EXPECT, not an ASSERT, so this line is
  // reached even when it fails.
  gl_facts.vertex_shader = saved;
}

TEST_F(ShaderTest, EnabledOnThisDriverAndCleanlyOff) {
  EXPECT_EQ(shader_enable(1), 1);
  EXPECT_EQ(shaders_enabled, 1);
  EXPECT_EQ(shader_enable(0), 0);
  EXPECT_EQ(shaders_enabled, 0);
  int32_t units = gl_facts.texture_units;
  // Three texture units are too few: enabling must be refused although the same call succeeded
  // above with the driver's real count.
  gl_facts.texture_units = 3;
  EXPECT_EQ(shader_enable(1), 0);
  gl_facts.texture_units = units;
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ShaderTest, FailedCompileDeletesEveryProgram) {
  // Taken before the failing compile, so the old handle can still be queried after the programs
  // are deleted.
  GLhandleARB lit = shader_get_program(1);
  uint32_t p, v, f;
  EXPECT_EQ(shader_compile_link(&p, &v, &f, "void main() { gl_Position = ftransform(); }", "void main() { oops }",
                                "broken"),
            0);
  // Drains errors left by the failed compile, since glGetError would otherwise hand back an older
  // one in the check below.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint status = 0;
  glGetObjectParameterivARB(lit, GL_OBJECT_LINK_STATUS_ARB, &status);
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_VALUE);  // the name is gone
}

TEST_F(ShaderTest, SwitchingCountsRealSwitchesOnly) {
  shader_use_program(0);
  // Only the difference is compared, as earlier switches have already moved the counter. Of the
  // three calls below, the first 3 counts, the second changes nothing and the out-of-range 8 is
  // ignored: difference 1, slot still 3.
  int32_t before = shader_switch_count;
  shader_use_program(3);
  shader_use_program(3);
  shader_use_program(8);
  EXPECT_EQ(shader_current_slot, 3);
  EXPECT_EQ(shader_switch_count - before, 1);
  const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  shader_set_envmat(m);
  // Setting the environment matrix leaves slot 0 selected, so a caller must choose its program
  // after this call, not before.
  EXPECT_EQ(shader_current_slot, 0);
  shader_set_bones(2, m, m, m);  // slot 0: nothing
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The colours are products already: light times material, with the light-model ambient included in
// ambient. The light direction need not have unit length, as lit_reference() normalises it.
struct LitReference {
  float light[3];
  float ambient[3], diffuse[3], specular[3];
  float shininess, fog_density, fog[3];
};

// The lit program's colour at an eye point on a surface facing +z.
std::vector<int> lit_reference(const LitReference& r, float x, float y, float depth) {
  float n[3] = {0, 0, 1};
  float len = std::sqrt(r.light[0] * r.light[0] + r.light[1] * r.light[1] + r.light[2] * r.light[2]);
  float l[3] = {r.light[0] / len, r.light[1] / len, r.light[2] / len};
  // The eye sits at the origin, so the view vector is the surface point itself; z is the depth
  // quad() draws at, and 0.25 below is its square.
  float v[3] = {x, y, -0.5f};
  float vl = std::sqrt(x * x + y * y + 0.25f);
  for (float& c : v) c /= vl;
  float dv = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
  // Mirrors the view vector as v - 2(v.n)n. With n = +z only z changes sign: (0, 0, -1) becomes
  // (0, 0, 1).
  float refl[3] = {v[0] - 2 * dv * n[0], v[1] - 2 * dv * n[1], v[2] - 2 * dv * n[2]};
  float ndl = l[2];
  float rdl = std::max(refl[0] * l[0] + refl[1] * l[1] + refl[2] * l[2], 0.0f);
  // A light behind the surface gives no highlight either, even where the reflected vector happens
  // to point towards it.
  if (ndl < 0) ndl = rdl = 0;
  float f = std::exp(-r.fog_density * depth);
  std::vector<int> out;
  for (int c = 0; c < 3; c++) {
    float col = r.ambient[c] + r.diffuse[c] * ndl + r.specular[c] * std::pow(rdl, r.shininess);
    // Clamped before the fog is mixed in, so an overbright surface cannot shine through the fog.
    // With density 1 and depth 0.75, f is about 0.47.
    col = std::min(col, 1.0f);
    out.push_back((int)std::lround((r.fog[c] * (1 - f) + col * f) * 255));
  }
  return out;
}

TEST_F(ShaderTest, LitProgramLightingSpecularAndFog) {
  // Ambient 0.12 is material 0.2 times (light 0.5 + light model 0.1). The light's diffuse and
  // specular are 1, so those products equal the material values set below.
  LitReference r = {{0, 1, 1}, {0.12f, 0.12f, 0.12f}, {0.6f, 0.4f, 0.2f}, {0.3f, 0.3f, 0.3f}, 4, 1, {0, 0, 1}};
  const float pos[4] = {0, 1, 1, 0}, la[4] = {0.5f, 0.5f, 0.5f, 1}, ld[4] = {1, 1, 1, 1}, ls[4] = {1, 1, 1, 1};
  const float ma[4] = {0.2f, 0.2f, 0.2f, 1}, md[4] = {0.6f, 0.4f, 0.2f, 1}, ms[4] = {0.3f, 0.3f, 0.3f, 1};
  const float gm[4] = {0.1f, 0.1f, 0.1f, 1}, fog[4] = {0, 0, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, pos);
  glLightfv(GL_LIGHT0, GL_AMBIENT, la);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, ld);
  glLightfv(GL_LIGHT0, GL_SPECULAR, ls);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, gm);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ma);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, md);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, ms);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 4);
  glFogf(GL_FOG_DENSITY, 1);
  glFogfv(GL_FOG_COLOR, fog);
  glBindTexture(GL_TEXTURE_2D, white());
  shader_use_program(SHADER_LIT);
  shader_set_bones(0, nullptr, nullptr, nullptr);
  quad();
  // depth of eye z -0.5 in this view is 0.75
  for (int px : {10, 64, 100}) {
    // Maps a pixel centre of the 128-pixel view to -1..1: pixel 10 gives 10.5 / 64 - 1 = -0.836.
    float x = (px + 0.5f) / 64 - 1, y = (px + 0.5f) / 64 - 1;
    std::vector<int> want = lit_reference(r, x, y, 0.75f), got = gl_pixel(px, px);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(got[c], want[c], 2) << "pixel " << px << " channel " << c;
  }
}

TEST_F(ShaderTest, EnvProgramAngularMap) {
  // texel (i, j) holds (i, j): the read-back colour is the map coordinate
  std::vector<uint8_t> map(256 * 256 * 4);
  for (int j = 0; j < 256; j++)
    for (int i = 0; i < 256; i++) {
      uint8_t* p = &map[(j * 256 + i) * 4];
      p[0] = (uint8_t)i, p[1] = (uint8_t)j, p[2] = 0, p[3] = 255;
    }
  GLuint tex = (GLuint)tex_upload_linear(map.data(), 256, 256, 4);
  glBindTexture(GL_TEXTURE_2D, tex);
  // Nearest filtering makes the result one texel's own indices instead of a blend of neighbours.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Has to come before shader_use_program(), because it drops back to slot 0.
  shader_set_envmat(identity);
  shader_use_program(SHADER_ENV);
  shader_set_bones(0, nullptr, nullptr, nullptr);
  glColor4f(1, 1, 1, 1);
  quad();
  for (int py : {5, 40, 64, 90, 120})
    for (int px : {7, 64, 111}) {
      float x = (px + 0.5f) / 64 - 1, y = (py + 0.5f) / 64 - 1;
      // eye point (x, y, -0.5) mirrored in the surface facing +z
      float w[3] = {x, y, 0.5f};
      float len = std::sqrt(x * x + y * y + 0.25f);
      for (float& c : w) c /= len;
      float u, v;
      mdl_env_coord(w, &u, &v);
      std::vector<int> got = gl_pixel(px, py);
      // Texel i covers u * 256 from i up to i + 1, so the tolerance has to allow for almost one
      // whole step.
      EXPECT_NEAR(got[0], u * 256, 1.5) << px << "," << py;
      EXPECT_NEAR(got[1], v * 256, 1.5) << px << "," << py;
    }
}

TEST_F(ShaderTest, TerrainProgramLightsFromTheNormalTexture) {
  // normal map: straight up (0.5, len, 0.5) with len 1; specular map 0
  const uint8_t up[4] = {128, 255, 128, 255}, none[4] = {0, 0, 0, 255};
  GLuint nmap = (GLuint)tex_upload_linear(up, 1, 1, 4), smap = (GLuint)tex_upload_linear(none, 1, 1, 4);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, nmap);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, smap);
  // Back to unit 0, otherwise the white texture would replace the specular map on unit 2.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, white());
  // the normal (0, 1, 0) under an identity normal matrix; light straight up
  const float pos[4] = {0, 1, 0, 0}, la[4] = {0.25f, 0.25f, 0.25f, 1}, ld[4] = {0.5f, 0.5f, 0.5f, 1};
  const float ma[4] = {1, 1, 1, 1}, md[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, pos);
  glLightfv(GL_LIGHT0, GL_AMBIENT, la);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, ld);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ma);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, md);
  glFogf(GL_FOG_DENSITY, 0);
  shader_use_program(SHADER_TERRAIN);
  quad();
  // The sum 0.75 reads back as 191; a program that added GL's default light-model ambient of 0.2
  // would give 0.95, about 242.
  std::vector<int> got = gl_pixel(64, 64);
  // 0.25 ambient + 0.5 diffuse x ndl 1 x len 1, no light-model ambient
  for (int c = 0; c < 3; c++) EXPECT_NEAR(got[c], 191, 2);
}

TEST_F(ShaderTest, NormalMappedLightingTurnsTheTexelIntoTangentSpace) {
  // texel (1, 0.5, 0.5) is the tangent direction; the tangent is +x, so a light
  // from +x hits it square on while the unmapped surface (facing +z) gets none
  const uint8_t texel[4] = {255, 128, 128, 255};
  GLuint nmap = (GLuint)tex_upload_linear(texel, 1, 1, 4);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, nmap);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, white());
  const float pos[4] = {1, 0, 0, 0}, zero[4] = {0, 0, 0, 1}, ld[4] = {0.5f, 0.5f, 0.5f, 1}, md[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, pos);
  glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, ld);
  glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, md);
  glFogf(GL_FOG_DENSITY, 0);
  shader_use_program(SHADER_NORM_LIT);
  shader_set_bones(0, nullptr, nullptr, nullptr);
  // The tangent travels as unit 1's texture coordinate. It is current state, and quad() sets only
  // unit 0's coordinates, so one call serves all four corners.
  glMultiTexCoord3f(GL_TEXTURE1, 1, 0, 0);
  quad();
  std::vector<int> got = gl_pixel(64, 64);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(got[c], 128, 3);  // 0.5 diffuse x ndl 1
  shader_use_program(SHADER_LIT);
  quad();
  got = gl_pixel(64, 64);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(got[c], 0, 2);
}

TEST_F(ShaderTest, TerrainNormalsTurnDetailIntoTheBaseFrame) {
  // detail straight up; base normal tilted to x = 0.5 with length 0.8
  const uint8_t detail[4] = {128, 128, 255, 200}, base[4] = {191, 204, 128, 255};
  GLuint dtex = (GLuint)tex_upload_linear(detail, 1, 1, 4), btex = (GLuint)tex_upload_linear(base, 1, 1, 4);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, btex);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, dtex);
  shader_use_program(SHADER_TERRAIN_NORMALS);
  quad();
  std::vector<int> got = gl_pixel(64, 64);
  // the base frame's up axis is the base normal: red (0.5 + 1) / 2, green the length, blue (0 + 1) / 2
  EXPECT_NEAR(got[0], 191, 3);
  // 204 / 255 is the base length 0.8. The tolerance of 2 also tells it apart from the detail
  // texel's alpha of 200.
  EXPECT_NEAR(got[1], 204, 2);
  EXPECT_NEAR(got[2], 128, 3);
}

}  // namespace
