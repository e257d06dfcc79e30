// Model drawing: the lit and reflective passes, materials, and skinning on
// the processor against skinning in the shader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/mdl.h"
#include "core/shader.h"
#include "core/tex.h"
#include "shell/shell.h"
#include "test_gl_util.h"
#include "test_util.h"
#include "tools/pq_write.h"
#include "view/view.h"

namespace {

// Draws small generated models into a 128 by 128 picture and checks the GL state, the triangle
// counts or the pixels they leave. ModelDraw sets up the camera and loads meshes through a
// temporary file; SkinDraw adds the shader programs and full white light, so that an image can be
// reduced to a Silhouette of lit pixels. The skinning tests draw one Pose through the lit program
// and on the processor and compare the two outlines. shaders_enabled is shared state that matters
// twice: at loading it decides whether a model gets a display list, and at drawing which path is
// used.
const float ORIGIN[3] = {0, 0, 0};
const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The corners are (0,0), (1,0) and (0,1) in the z = 0 plane with normals along +z, and the texture
// coordinates stay 0.
PqMesh triangle_mesh(float f0, float f1, float r, float g, float b) {
  PqMesh m;
  m.f0 = f0, m.f1 = f1, m.rgb[0] = r, m.rgb[1] = g, m.rgb[2] = b;
  for (int i = 0; i < 3; i++) {
    PqVertex v = {};
    v.p[0] = (float)(i == 1), v.p[1] = (float)(i == 2);
    v.n[2] = 1;
    m.vertices.push_back(v);
  }
  m.triangles = {0, 1, 2};
  return m;
}

PqMesh strip(int sections, float f0) {
  PqMesh m = pq_skinned_strip(1, 1, sections, 0);
  m.f0 = f0;
  return m;
}

// SetUp stops early when the base class has skipped the test, because the GL calls after it need a
// context. TearDown switches shaders off again even when a failed ASSERT left a test halfway
// through.
class ModelDraw : public GlTest {
 protected:
  TempDir dir;
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
    shaders_enabled = 0;
    setting_reflections = 1;
    camera_position[0] = camera_position[1] = camera_position[2] = 0;
    glMatrixMode(GL_PROJECTION);
    // The view is 4 units wide and high, which leaves a margin around the skinned strips, 2 units
    // long from x = 0.
    glOrtho(-1.5, 2.5, -2, 2, -4, 4);
    glMatrixMode(GL_MODELVIEW);
  }
  void TearDown() override {
    shaders_enabled = 0;
    shader_use_program(0);
  }
  // Set shaders_enabled before calling this, since it affects how the model is prepared. The
  // caller frees the result, which is null when loading fails.
  PqModel* load(const std::string& name, const std::vector<PqMesh>& blocks, int bones = 0) {
    std::string path = dir.file(name);
    EXPECT_TRUE(pq_write_file(path.c_str(), blocks, bones, "skeleton"));
    return mdl_load_file(path.c_str());
  }
};

TEST_F(ModelDraw, LitPassStopsAtTheFirstReflectiveBlock) {
  // The blocks are lit, reflective, lit. The lit pass counts 1 triangle, so it never reaches the
  // last block, and the reflective pass counts only the 2 of the middle strip.
  PqModel* m = load("passes.pq", {triangle_mesh(0.05f, 0, 0.5f, 0.5f, 0.5f), strip(1, -1), strip(2, 8)});
  ASSERT_TRUE(m);
  ASSERT_EQ(m->reflective, 1);
  // The alpha of a reflective block holds its f1, so this sets the strength to 0.5. The pass
  // multiplies the tint by it and draws with alpha 1.
  m->next->colour[3] = 0.5f;
  render_stat_triangles = 0;
  mdl_draw_lit_plain(m, ORIGIN, ORIGIN, IDENTITY);
  EXPECT_EQ(render_stat_triangles, 1);
  float shininess = 0;
  glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
  // An f0 of 0.05 arrives as 0.125, while the 8 and 16 of the next test arrive unchanged.
  EXPECT_FLOAT_EQ(shininess, 0.125f);
  render_stat_triangles = 0;
  mdl_draw_reflective_plain(m, ORIGIN, ORIGIN, IDENTITY);
  EXPECT_EQ(render_stat_triangles, 2);
  float colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(colour[0], 0.5f);  // tint x f1
  EXPECT_FLOAT_EQ(colour[3], 1);
  EXPECT_TRUE(mdl_has_reflection(m));
  setting_reflections = 0;
  EXPECT_FALSE(mdl_has_reflection(m));
  mdl_free_blocks(m);
}

// Inside a batch a block leaves out a material that is already set, so each
// block still draws with its own; outside one every block sets its material,
// whatever was set in between.
TEST_F(ModelDraw, MaterialBatchKeepsEveryBlocksOwnMaterial) {
  PqModel* a = load("a.pq", {triangle_mesh(8, 0, 0.5f, 0.5f, 0.5f), triangle_mesh(8, 0, 0.5f, 0.5f, 0.5f)});
  PqModel* b = load("b.pq", {triangle_mesh(16, 0, 0.25f, 0.25f, 0.25f)});
  ASSERT_TRUE(a && b);
  // Reads back what GL holds now, so it shows the material of the block drawn last.
  auto specular = [] {
    float c[4], shininess;
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, c);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    return std::vector<float>{c[0], shininess};
  };
  const float other[4] = {0.1f, 0.1f, 0.1f, 1};
  mdl_draw_lit_plain(a, ORIGIN, ORIGIN, IDENTITY);
  // Changes the material behind the drawer's back. Outside a batch the next draw must set it
  // again, even though the same model was drawn just before.
  glMaterialfv(GL_FRONT, GL_SPECULAR, other);
  glMaterialf(GL_FRONT, GL_SHININESS, 2);
  mdl_draw_lit_plain(a, ORIGIN, ORIGIN, IDENTITY);
  EXPECT_EQ(specular(), (std::vector<float>{0.5f, 8}));
  mdl_material_batch(1);
  // The order b, a, a, b covers both a change of material and a repeat, within a model and from
  // one model to the next.
  for (PqModel* m : {b, a, a, b}) {
    mdl_draw_lit_plain(m, ORIGIN, ORIGIN, IDENTITY);
    EXPECT_EQ(specular(), m == a ? (std::vector<float>{0.5f, 8}) : (std::vector<float>{0.25f, 16}));
  }
  // The batch has to end before other code sets a material. Its last block was b, and b is drawn
  // again below, so a remembered material would wrongly be left out there.
  mdl_material_batch(0);
  glMaterialfv(GL_FRONT, GL_SPECULAR, other);
  mdl_draw_lit_plain(b, ORIGIN, ORIGIN, IDENTITY);
  EXPECT_EQ(specular(), (std::vector<float>{0.25f, 16}));
  mdl_free_blocks(a);
  mdl_free_blocks(b);
}

// A block with f0 of -2 is drawn with light values of its own. Afterwards GL must hold the track's
// light again, or whatever is drawn next would be lit by the glow.
TEST_F(ModelDraw, SelfLitBlockRestoresTheTrackLight) {
  track.lighting.ambient[0] = 0.3f, track.lighting.ambient[1] = 0.2f, track.lighting.ambient[2] = 0.1f;
  track.lighting.global_ambient[0] = track.lighting.global_ambient[1] = track.lighting.global_ambient[2] = 0.05f;
  PqModel* m = load("glow.pq", {triangle_mesh(-2, 1, 1, 0.5f, 0)});
  ASSERT_TRUE(m);
  mdl_draw_lit_plain(m, ORIGIN, ORIGIN, IDENTITY);
  float a[4], g[4], d[4];
  glGetLightfv(GL_LIGHT0, GL_AMBIENT, a);
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, g);
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, d);
  EXPECT_FLOAT_EQ(a[0], 0.3f);
  EXPECT_FLOAT_EQ(a[3], 1);
  EXPECT_FLOAT_EQ(g[1], 0.05f);
  EXPECT_FLOAT_EQ(d[0], 1);
  mdl_free_blocks(m);
}

TEST_F(ModelDraw, ReflectionCoordinatesWithoutShaders) {
  // a surface facing +y seen from straight above reflects straight up: the map centre
  PqMesh up = strip(1, -1);
  PqModel* m = load("shine.pq", {up});
  ASSERT_TRUE(m);
  const float eye[3] = {0.5f, 100, 0};
  // Without shaders the coordinates are worked out on the processor and written into the model's
  // own texcoords, where the loop below reads them.
  mdl_draw_reflective_plain(m, eye, ORIGIN, IDENTITY);
  for (int i = 0; i < m->vertex_count; i++) {
    EXPECT_TRUE(std::isfinite(m->texcoords[i * 2]) && std::isfinite(m->texcoords[i * 2 + 1]));
    EXPECT_NEAR(m->texcoords[i * 2 + 1], 0.5f, 0.01f);
  }
  mdl_free_blocks(m);
}

// A bent pose of bones spaced 1 apart along x, each turned further about y.
struct Pose {
  // Per bone: three floats for the centre at rest, three for the moved centre and nine for the
  // rotation.
  std::vector<float> c, t, r;
  // Needs at least two bones, because the spacing divides by bones - 1. Three bones over a length
  // of 2 lie 1 apart and turn by 0, 0.5 and 1 radians.
  explicit Pose(int bones, float length) {
    float spacing = length / (bones - 1);
    float at[3] = {0, 0, 0}, angle = 0;
    for (int b = 0; b < bones; b++) {
      c.insert(c.end(), {b * spacing, 0, 0});
      float co = std::cos(angle), si = std::sin(angle);
      r.insert(r.end(), {co, 0, -si, 0, 1, 0, si, 0, co});
      t.insert(t.end(), {at[0], at[1], at[2]});
      // The next joint lies along this bone's turned x axis, the first three floats of its
      // rotation, so the chain stays connected. With three bones the last joint ends near (1.878,
      // 0, -0.479).
      at[0] += co * spacing, at[2] -= si * spacing;
      angle += 0.5f;
    }
  }
};

// A pixel is lit when its red byte is over 128, which relies on a dark background and white
// drawing. grab adds to count without clearing it, so each image takes a fresh object.
struct Silhouette {
  std::vector<bool> lit;
  int count = 0;
  void grab() {
    std::vector<uint8_t> px(128 * 128 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 128, 128, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    lit.assign(128 * 128, false);
    for (int i = 0; i < 128 * 128; i++) lit[i] = px[i * 3] > 128, count += lit[i];
  }
  // Neighbours outside the picture are left out, so pixels on the border can be asked about too.
  bool near(int x, int y) const {
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) {
        int xx = x + dx, yy = y + dy;
        if (xx >= 0 && yy >= 0 && xx < 128 && yy < 128 && lit[yy * 128 + xx]) return true;
      }
    return false;
  }
};

// Every lit pixel of one image is within a pixel of a lit pixel of the other.
void expect_same_within_a_pixel(const Silhouette& a, const Silhouette& b) {
  // Both directions are needed, as an image that is only a part of the other would pass one of
  // them. Two blank images also agree, so the tests check the lit count first.
  int bad = 0;
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      if (a.lit[y * 128 + x] && !b.near(x, y)) bad++;
      if (b.lit[y * 128 + x] && !a.near(x, y)) bad++;
    }
  EXPECT_EQ(bad, 0);
}

class SkinDraw : public ModelDraw {
 protected:
  GLuint white_texture = 0;
  void SetUp() override {
    ModelDraw::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(shader_build_programs(), 1);
    // A white texture, full ambient light and no fog make the lit program draw the strip bright
    // enough for the threshold in Silhouette, whatever the normals of the bent strip are.
    static const uint8_t px[4] = {255, 255, 255, 255};
    white_texture = (GLuint)tex_upload_linear(px, 1, 1, 4);
    const float one[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, one);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, one);
    glFogf(GL_FOG_DENSITY, 0);
    glRotatef(90, 1, 0, 0);  // the strip lies in the xz plane: look at it from above
  }
  Silhouette draw_shader(PqModel* m, const Pose& pose, int bones) {
    glClear(GL_COLOR_BUFFER_BIT);
    shaders_enabled = 1;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, white_texture);
    shader_use_program(SHADER_LIT);
    mdl_draw_lit(m, ORIGIN, ORIGIN, IDENTITY, pose.c.data(), pose.t.data(), pose.r.data(), bones);
    shader_use_program(0);
    glDisable(GL_TEXTURE_2D);
    shaders_enabled = 0;
    Silhouette s;
    s.grab();
    return s;
  }
  // Does not touch shaders_enabled, so it must be 0 already; draw_shader sets it back for this
  // reason.
  Silhouette draw_cpu(PqModel* m, const Pose& pose, int bones) {
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    mdl_draw_lit(m, ORIGIN, ORIGIN, IDENTITY, pose.c.data(), pose.t.data(), pose.r.data(), bones);
    Silhouette s;
    s.grab();
    return s;
  }
};

TEST_F(SkinDraw, ProcessorSkinningEqualsShaderSkinning) {
  const int bones = 3;
  Pose pose(bones, 2);
  PqMesh mesh = pq_skinned_strip(2, 0.4f, 16, bones);
  shaders_enabled = 1;
  PqModel* gpu = load("rider_gpu.pq", {mesh}, bones);
  shaders_enabled = 0;
  PqModel* cpu = load("rider_cpu.pq", {mesh}, bones);
  ASSERT_TRUE(gpu && cpu);
  // A display list can be kept only while the vertices stay the same. Processor skinning rewrites
  // them on each draw, so that model has none.
  EXPECT_NE(gpu->display_list, 0u);
  EXPECT_EQ(cpu->display_list, 0u);
  std::vector<float> rest(gpu->positions, gpu->positions + gpu->vertex_count * 3);
  Silhouette a = draw_shader(gpu, pose, bones);
  Silhouette b = draw_cpu(cpu, pose, bones);
  EXPECT_GT(a.count, 200);
  expect_same_within_a_pixel(a, b);
  setting_no_vertex_arrays = 1;  // immediate mode draws the same
  Silhouette immediate = draw_cpu(cpu, pose, bones);
  setting_no_vertex_arrays = 0;
  expect_same_within_a_pixel(immediate, b);
  // shaders keep the arrays at rest; the processor moved the drawn half
  EXPECT_EQ(std::vector<float>(gpu->positions, gpu->positions + gpu->vertex_count * 3), rest);
  // The rest pose starts vertex_count vertices after the drawn half, so the same vertex is
  // compared in both.
  int last = cpu->vertex_count - 1;
  EXPECT_GT(std::fabs(cpu->positions[last * 3 + 2] - cpu->positions[(cpu->vertex_count + last) * 3 + 2]), 0.2f);
  // the bent pose is not the rest pose
  Pose flat(bones, 2);
  for (int b2 = 0; b2 < bones; b2++) {
    // Identity rotations and moved centres equal to the rest centres give the unbent strip. y is
    // already 0 in both.
    float* r = &flat.r[b2 * 9];
    std::copy(IDENTITY, IDENTITY + 9, r);
    flat.t[b2 * 3] = flat.c[b2 * 3];
    flat.t[b2 * 3 + 2] = 0;
  }
  Silhouette straight = draw_cpu(cpu, flat, bones);
  // Without this the comparison above would also pass if neither path bent the strip.
  int moved = 0;
  for (int i = 0; i < 128 * 128; i++) moved += straight.lit[i] != b.lit[i];
  EXPECT_GT(moved, 100);
  mdl_free_blocks(gpu);
  mdl_free_blocks(cpu);
}

TEST_F(SkinDraw, MoreBonesThanTheProgramsHoldAreSkinnedOnTheProcessor) {
  // Two bones more than the shader can take, so mdl_draw_lit has to skin on the processor even
  // while the lit program is in use.
  const int bones = SHADER_MAX_BONE + 2;
  Pose pose(bones, 2);
  PqMesh mesh = pq_skinned_strip(2, 0.4f, 22, bones);
  shaders_enabled = 1;
  PqModel* many = load("many.pq", {mesh}, bones);
  shaders_enabled = 0;
  PqModel* cpu = load("many_cpu.pq", {mesh}, bones);
  ASSERT_TRUE(many && cpu);
  EXPECT_EQ(many->display_list, 0u);  // redrawn from the processor every frame
  Silhouette a = draw_shader(many, pose, bones);
  Silhouette b = draw_cpu(cpu, pose, bones);
  EXPECT_GT(a.count, 200);
  expect_same_within_a_pixel(a, b);
  mdl_free_blocks(many);
  mdl_free_blocks(cpu);
}

}  // namespace
