// Ground textures and the terrain mesh on a GL window: the back-buffer and
// framebuffer methods draw the same picture as the software composition,
// a framebuffer failure draws nothing into the window, a window smaller
// than the texture leaves the item for later, and the mesh draws.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "core/gl_ext.h"
#include "core/shader.h"
#include "shell/shell.h"
#include "view/view_lod_util.h"

namespace {

// One GL window for the program when a display is there (another world
// test file may have opened it already); it stays open to the end.
struct GroundGlWindow : ::testing::Environment {
  void SetUp() override {
    // An open window is kept, and without a display main_window stays null, which makes the
    // fixture skip its tests.
    if (main_window || !getenv("DISPLAY")) return;
    main_window = tova_open_gl("Brakkan test", 160, 120, 24, 0, 16, 0, 0);
    if (main_window) gl_init_extensions();
  }
};
::testing::Environment* const ground_gl_window = ::testing::AddGlobalTestEnvironment(new GroundGlWindow);

// Each tile is one flat colour, so neither the filter nor the mip level picked can change a texel
// inside a band. Only texels on band edges can differ between the methods.
const uint8_t tile_colours[4][3] = {{200, 40, 30}, {30, 180, 60}, {90, 90, 220}, {240, 230, 200}};

// The texture stores RGB only, so alpha in the source is dropped. Null pixels still allocate
// storage, with undefined contents, which is what a render target needs. The filter must be
// GL_NEAREST or GL_LINEAR, since only level 0 is filled and a mipmap filter would make the texture
// incomplete.
GLuint make_texture(int w, int h, const void* pixels, GLenum format, GLint filter) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // Rows are packed without padding; the default alignment of 4 would misread RGB rows whose byte
  // width is not a multiple of four.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

// The fixture ground of exponent 6 (one base tile), solid tiles in bands
// and a smooth light map, with GL textures for both GL methods.
struct GroundGl : ::testing::Test {
  // Created in SetUp once a window is known to exist, so it stays null in a skipped test.
  LodTerrain* lt = nullptr;
  // Owns the pixels that tile_pixels points to. Growing the outer vector moves the inner ones,
  // which keeps their buffers and so the pointers.
  std::vector<std::vector<uint8_t>> chains;
  std::vector<GLuint> textures;
  // The terrain holds the addresses of these members as arrays of one entry, so assigning to them
  // redirects or resets what it uses.
  int32_t ground_texture = 0, chunk_texture = 0;
  uint8_t chunk_bits = 0;
  // The only ground tile's stamp: -1 asks for a render and 0 means nothing is pending, so tests
  // write -1 before an update and read it after.
  int32_t stamp = -1;

  void SetUp() override {
    if (!main_window) GTEST_SKIP() << "no GL window";
    window_width = 160, window_height = 120;
    // Errors left by earlier tests are drained, or the glGetError checks would blame this one.
    while (glGetError() != GL_NO_ERROR) {
    }
    lt = new LodTerrain(6, 2.0f, 4.0f, 2);
    Terrain& t = lt->t;
    t.texture_size = 64;
    for (int k = 0; k < 4; k++) {
      // Twice the size of level 0 leaves room for the smaller levels, which add less than a third.
      // They get the same colour as level 0.
      std::vector<uint8_t> chain(8 * 8 * 4 * 2);
      for (size_t i = 0; i < chain.size(); i += 4)
        chain[i] = tile_colours[k][0], chain[i + 1] = tile_colours[k][1], chain[i + 2] = tile_colours[k][2],
        chain[i + 3] = 255;
      chains.push_back(chain);
      t.tile_pixels[k] = chains.back().data();
      t.tile_widths[k] = t.tile_heights[k] = 8;
      t.tile_textures[k] = (int32_t)keep(make_texture(8, 8, chains.back().data(), GL_RGBA, GL_NEAREST));
    }
    t.tile_count = 4;
    // Bands are 9 cells wide in x and 13 in z. Cell x 20, z 30 gives 2 + 2 * 2 = 6, so tile 2.
    for (int z = 0; z < 64; z++)
      for (int x = 0; x < 64; x++) lt->tiles[(size_t)z * 64 + x] = (uint8_t)(((x / 9) + 2 * (z / 13)) % 4);
    // Light swings between 78 and 178 around the neutral 128, with a phase per channel so that
    // swapped channels would show. The slope is gentle, which keeps rounding differences between
    // GL and software filtering small.
    for (int z = 0; z < t.side; z++)
      for (int x = 0; x < t.side; x++)
        for (int c = 0; c < 3; c++)
          lt->light[((size_t)z * t.side + x) * 3 + c] =
              (uint8_t)(128 + 50 * sinf((float)x * 0.05f + (float)c) * cosf((float)z * 0.04f));
    chunk_texture = (int32_t)keep(make_texture(256, 256, nullptr, GL_RGB, GL_LINEAR));
    t.lightmap_chunk_textures = &chunk_texture;
    t.lightmap_chunks = 1;
    t.last_chunk_scale = 1.0f / 256;
    t.chunk_dirty_bits = &chunk_bits;
    ground_texture = (int32_t)keep(make_texture(64, 64, nullptr, GL_RGB, GL_NEAREST));
    t.ground_textures = &ground_texture;
    t.ground_tile_stamps = &stamp;
    // The method has to be set before marking, because a GL method marks the light-map chunk and
    // the software method does not. The upload step then has a marked chunk to send.
    t.render_method = 2;
    ground_mark_region_dirty(&t, 0, 0, 128, 128);
    terrain_upload_lightmap_step(&t, 0);
    terrain_lod_error_step(&t, INT_MAX);
    // All ring slots share one texture. The tests look at the ring_valid flags and not at the
    // slots' pictures, so overwriting is harmless.
    const int32_t ring_texture = (int32_t)keep(make_texture(64, 64, nullptr, GL_RGB, GL_NEAREST));
    for (int L = 0; L < 6; L++)
      for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++) t.ring_textures[L][a][b] = ring_texture;
  }
  void TearDown() override {
    // This also runs after a skipped SetUp, where there may be no GL context: the list is empty
    // then, so no GL call is made, and deleting the null terrain does nothing.
    if (!textures.empty()) glDeleteTextures((GLsizei)textures.size(), textures.data());
    delete lt;
  }
  GLuint keep(GLuint id) {
    textures.push_back(id);
    return id;
  }
  // An id of 0 stands for ground_texture. The texture must be 64 x 64, since glGetTexImage writes
  // the whole level into a buffer of that size.
  std::vector<uint8_t> read_ground(int32_t id = 0) {
    std::vector<uint8_t> out(64 * 64 * 3);
    glBindTexture(GL_TEXTURE_2D, (GLuint)(id ? id : ground_texture));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
  }
  // The picture is copied out of the terrain's scratch buffer, which the next composition
  // overwrites.
  std::vector<uint8_t> software() {
    ground_compose_soft(&lt->t, 0, 0, 64);
    return std::vector<uint8_t>(lt->scratch.begin(), lt->scratch.begin() + 64 * 64 * 3);
  }
};

TEST_F(GroundGl, GlMethodsDrawTheSoftwarePicture) {
  const std::vector<uint8_t> soft = software();
  for (int method : {2, 3}) {
    if (method == 3 && !gl_facts.framebuffer_object) continue;
    SCOPED_TRACE(method);
    GLuint fbo = 0;
    if (method == 3) gl_procs.glGenFramebuffersEXT(1, &fbo);
    lt->t.render_method = method;
    lt->t.framebuffer = fbo;
    // Marked dirty again for each method; otherwise the second pass would read the first method's
    // picture and prove nothing.
    stamp = -1;
    ground_update_textures(&lt->t);
    EXPECT_EQ(stamp, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const std::vector<uint8_t> gl = read_ground();
    long total = 0;
    int far = 0;
    for (size_t i = 0; i < gl.size(); i++) {
      const int d = std::abs(gl[i] - soft[i]);
      total += d;
      if (d > 8) far++;
    }
    // Filtering and rounding in GL need not match the software bytes, so the average difference is
    // bounded here. The next limit allows fewer than 245 of the 12288 bytes to be off by more than
    // 8.
    EXPECT_LT((double)total / (double)gl.size(), 2.5);
    EXPECT_LT(far, (int)gl.size() / 50);  // a few texels on band edges
    if (fbo) gl_procs.glDeleteFramebuffersEXT(1, &fbo);
  }
}

TEST_F(GroundGl, FramebufferFailureDrawsNothingIntoTheWindow) {
  if (!gl_facts.framebuffer_object) GTEST_SKIP() << "no framebuffer objects";
  GLuint fbo = 0, empty = 0;
  gl_procs.glGenFramebuffersEXT(1, &fbo);
  glGenTextures(1, &empty);  // no storage: an incomplete attachment
  glBindTexture(GL_TEXTURE_2D, empty);
  glBindTexture(GL_TEXTURE_2D, 0);
  keep(empty);
  // The terrain's ground_textures points at this member, so the assignment makes the incomplete
  // texture its render target.
  ground_texture = (int32_t)empty;
  lt->t.render_method = 3;
  lt->t.framebuffer = fbo;
  glViewport(0, 0, 160, 120);
  // The window is cleared to blue. Every tile colour has red of at least 30 and the light never
  // falls to zero, so a tile drawn here by mistake would leave red in the pixel read below.
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  stamp = -1;
  ground_update_textures(&lt->t);
  EXPECT_EQ(stamp, 0);  // counted as rendered; tried again when dirty again
  uint8_t px[3] = {};
  glReadBuffer(GL_BACK);
  glReadPixels(10, 10, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[2], 255);
  gl_procs.glDeleteFramebuffersEXT(1, &fbo);
}

TEST_F(GroundGl, BackBufferMethodWaitsForAWindowLargeEnough) {
  lt->t.render_method = 2;
  // 48 is less than the texture's 64, so the tile cannot be drawn into the back buffer. Its stamp
  // must stay -1, or the request would be lost when the window grows.
  window_width = 48;
  stamp = -1;
  ground_update_textures(&lt->t);
  EXPECT_EQ(stamp, -1);
  window_width = 160;
  ground_update_textures(&lt->t);
  EXPECT_EQ(stamp, 0);
}

TEST_F(GroundGl, RingsFillOneSlotPerUpdateCoarsestFirst) {
  Terrain& t = lt->t;
  t.render_method = 2;
  const int32_t saved = ground_detail_level;
  ground_detail_level = 1;
  t.camera_position[0] = 60, t.camera_position[2] = 70;
  ground_update_textures(&t);  // the forced tile, then one slot of the coarsest level in use
  EXPECT_EQ(stamp, 0);
  EXPECT_EQ(t.ring_valid[4][0][0], 1);
  EXPECT_EQ(t.ring_valid[4][0][1], 0);
  // Levels 1 to 4 have 16 slots each. At one slot per update, 64 more updates are enough for all
  // of them.
  for (int i = 0; i < 4 * 16; i++) ground_update_textures(&t);
  for (int L = 1; L <= 4; L++)
    for (int a = 0; a < 4; a++)
      for (int b = 0; b < 4; b++) EXPECT_EQ(t.ring_valid[L][a][b], 1) << L;
  // Moving one slot along x at level 1 invalidates the four entering slots.
  t.camera_position[0] += 4 * t.spacing;
  ground_update_textures(&t);
  int invalid = 0;
  for (int a = 0; a < 4; a++)
    for (int b = 0; b < 4; b++) invalid += !t.ring_valid[1][a][b];
  // Three also shows that no coarser level lost a slot: the coarsest goes first, so such a slot
  // would have used up this update and left four invalid here.
  EXPECT_EQ(invalid, 3);  // four entered, one rendered by this update
  ground_detail_level = saved;
}

TEST_F(GroundGl, TerrainDrawsWithBothVertexPaths) {
  Terrain& t = lt->t;
  t.render_method = 2;
  ground_update_textures(&t);
  for (int immediate = 0; immediate < 2; immediate++) {
    SCOPED_TRACE(immediate);
    terrain_immediate_fans = immediate;
    glViewport(0, 0, 160, 120);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -0.75, 0.75, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The turn maps the world's down direction (0, -1, 0) to (0, 0, -1), the view direction in eye
    // space. The camera fields below repeat this position and direction by hand and must agree
    // with the matrices.
    glRotatef(90, 1, 0, 0);  // looking straight down from above the middle
    glTranslatef(-64, -200, -64);
    t.camera_position[0] = 64, t.camera_position[1] = 200, t.camera_position[2] = 64;
    t.camera_direction[0] = 0, t.camera_direction[1] = -1, t.camera_direction[2] = 0;
    glEnable(GL_DEPTH_TEST);
    // Checked before the draw too, so an error in the setup is not taken for one of terrain_draw.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    terrain_draw(&t);
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_GT(t.ground_polygons_drawn, 0);
    uint8_t px[3] = {};
    // The middle pixel of the 160 x 120 view was cleared to black, so any colour in it comes from
    // the terrain.
    glReadPixels(80, 60, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    EXPECT_GT(px[0] + px[1] + px[2], 0);
  }
  terrain_immediate_fans = 0;
}

TEST_F(GroundGl, TerrainShadersRenderNormalAndSpecularTexturesAndDraw) {
  if (!shader_build_programs()) GTEST_SKIP() << "no shader programs";
  Terrain& t = lt->t;
  std::vector<uint8_t> normals((size_t)t.side * t.side * 3, 0);
  t.normalmap = normals.data();
  t.use_shaders = 1;
  const Lighting saved = track.lighting;
  track.lighting.sun_vector[0] = 0, track.lighting.sun_vector[1] = 1, track.lighting.sun_vector[2] = 0;
  // The normal map and use_shaders must be set by now, because this call fills the normals that
  // the upload then sends.
  terrain_relight_region(&t, 0, 0, t.side - 1, t.side - 1);
  terrain_upload_lightmap_step(&t, 0);  // the chunks now hold the packed normals
  int32_t normal_texture = (int32_t)keep(make_texture(64, 64, nullptr, GL_RGB, GL_NEAREST));
  int32_t specular_texture = (int32_t)keep(make_texture(64, 64, nullptr, GL_RGB, GL_NEAREST));
  // These point at locals, so they are cleared at the end of the test, before TearDown deletes the
  // terrain.
  t.ground_normal_textures = &normal_texture;
  t.ground_specular_textures = &specular_texture;
  for (int method : {2, 3}) {
    if (method == 3 && !gl_facts.framebuffer_object) continue;
    SCOPED_TRACE(method);
    GLuint fbo = 0;
    if (method == 3) gl_procs.glGenFramebuffersEXT(1, &fbo);
    t.render_method = method, t.framebuffer = fbo;
    stamp = -1;
    ground_update_textures(&t);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const std::vector<uint8_t> spec = read_ground(specular_texture);
    for (size_t i = 0; i < spec.size(); i += 3) {
      ASSERT_EQ(spec[i], 0);
      ASSERT_EQ(spec[i + 1], 255);
    }
    // The normal target starts as the packed normal map of the region.
    const std::vector<uint8_t> nt = read_ground(normal_texture);
    long total = 0;
    // 64 texels span 128 grid steps, so the middle of texel i lies on grid point 2 * i + 1: texel
    // 0 on point 1, texel 63 on point 127.
    for (int j = 0; j < 64; j++)
      for (int i = 0; i < 64; i++)
        for (int c = 0; c < 3; c++)
          total += std::abs(nt[((size_t)j * 64 + i) * 3 + c] - normals[((size_t)(2 * j + 1) * t.side + 2 * i + 1) * 3 + c]);
    EXPECT_LT((double)total / (64.0 * 64 * 3), 4.0);
    if (fbo) gl_procs.glDeleteFramebuffersEXT(1, &fbo);
  }
  // The terrain draws through the "terrain" program and leaves it again
  // (with the base tile: the fixture's ring slots have no normal textures).
  const int32_t saved_detail = ground_detail_level;
  // Level 6 is beyond the last ring level of a terrain this size, 4, so no ring is in use.
  ground_detail_level = 6;
  glViewport(0, 0, 160, 120);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -0.75, 0.75, 1, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(90, 1, 0, 0);
  glTranslatef(-64, -200, -64);
  const float light[4] = {0, 1, 0, 0}, white[4] = {1, 1, 1, 1};
  // GL transforms a light position by the modelview matrix current at this call, so it has to
  // follow the camera setup. The last component 0 makes it a direction.
  glLightfv(GL_LIGHT0, GL_POSITION, light);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glFogf(GL_FOG_DENSITY, 0);  // the program fogs by the density whatever the switch
  t.camera_position[0] = 64, t.camera_position[1] = 200, t.camera_position[2] = 64;
  t.camera_direction[0] = 0, t.camera_direction[1] = -1, t.camera_direction[2] = 0;
  terrain_draw(&t);
  ground_detail_level = saved_detail;
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // Slot 0 means that no program is left active for later drawing.
  EXPECT_EQ(shader_current_slot, 0);
  uint8_t px[3] = {};
  glReadPixels(80, 60, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
  EXPECT_GT(px[0] + px[1] + px[2], 0);
  t.ground_normal_textures = t.ground_specular_textures = nullptr;
  t.normalmap = nullptr;
  t.use_shaders = 0;
  track.lighting = saved;
  shader_delete_programs();
}

}  // namespace
