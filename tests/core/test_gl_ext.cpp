// GL facts: the whole-word extension test, version parsing, and what Mesa
// reports under a real context.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/gl_ext.h"
#include "platform/tova.h"

namespace {

// Checks the extension search and the version parser on fixed strings, then what
// gl_init_extensions records under a live context. The first two tests need no display. The last
// one opens a window, lets gl_init_extensions fill the shared gl_facts and gl_procs, and calls GL
// through the fetched pointers, so its steps depend on their order: window, facts, pointer checks,
// drawing calls, close.
TEST(GlExtensionPresent, WholeWordsOnly) {
  struct Case {
    const char* extensions;
    const char* name;
    int present;
  } cases[] = {
      {"GL_ARB_multitexture", "GL_ARB_multitexture", 1},
      {"GL_A GL_ARB_multitexture GL_B", "GL_ARB_multitexture", 1},
      {"GL_A GL_ARB_multitexture", "GL_ARB_multitexture", 1},
      // A longer word first does not stop the search.
      {"GL_ARB_multitexture_extra GL_ARB_multitexture", "GL_ARB_multitexture", 1},
      {"GL_ARB_multitexture_extra XGL_ARB_multitexture", "GL_ARB_multitexture", 0},
      {"XGL_ARB_multitexture GL_B", "GL_ARB_multitexture", 0},
      {"", "GL_ARB_multitexture", 0},
      {nullptr, "GL_ARB_multitexture", 0},
      {"GL_A GL_B", "GL_A GL_B", 0},  // a name with a blank never matches
      {"GL_A", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gl_extension_present(c.extensions, c.name), c.present)
        << (c.extensions ? c.extensions : "(null)") << " / " << c.name;
}

// The outputs start at 7, a value none of the strings holds, so a parse that writes nothing shows.
// They carry over from call to call, which lets the refused strings prove that they leave the last
// good result, 4 and 5, in place.
TEST(GlParseVersion, MajorAndMinor) {
  int32_t major = 7, minor = 7;
  EXPECT_EQ(gl_parse_version("1.5.0 NVIDIA 123.45", &major, &minor), 1);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 5);
  EXPECT_EQ(gl_parse_version("4.5 (Compatibility Profile) Mesa 22.3.6", &major, &minor), 1);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 5);
  EXPECT_EQ(gl_parse_version("NULL", &major, &minor), 0);
  EXPECT_EQ(major, 4);  // left as it was
  // A major number without a minor one is refused as a whole.
  EXPECT_EQ(gl_parse_version("3", &major, &minor), 0);
  EXPECT_EQ(minor, 5);
}

TEST(GlFactsOnMesa, ReportTheExtensionsTheDrawingUses) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  TovaWindow* w = tova_open_gl("Brakkan", 64, 64, 16, 0, 16, 0, 0);
  ASSERT_NE(w, nullptr);
  // Needs the context of the window above to be current, since GL strings and entry points can
  // only be queried through one.
  gl_init_extensions();
  EXPECT_STRNE(gl_facts.vendor, "NULL");
  EXPECT_STRNE(gl_facts.renderer, "NULL");
  EXPECT_STRNE(gl_facts.extensions, "NULL");
  EXPECT_GE(gl_facts.version_major, 2) << gl_facts.version;
  EXPECT_EQ(gl_facts.multitexture, 1);
  EXPECT_EQ(gl_facts.framebuffer_object, 1);
  EXPECT_EQ(gl_facts.fragment_shader, 1);
  EXPECT_EQ(gl_facts.vertex_shader, 1);
  EXPECT_EQ(gl_facts.generate_mipmap, 1);
  EXPECT_GE(gl_facts.texture_units, 4);
  // These are ASSERTs because a null pointer here would crash the calls below instead of failing
  // the test.
  ASSERT_NE(gl_procs.glActiveTextureARB, nullptr);
  ASSERT_NE(gl_procs.glGenFramebuffersEXT, nullptr);
  ASSERT_NE(gl_procs.glCreateShaderObjectARB, nullptr);
  ASSERT_NE(gl_procs.glVertexAttrib4NuivARB, nullptr);

  // The fetched entry points work: a second texture unit and a framebuffer object.
  gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
  EXPECT_EQ(active, GL_TEXTURE1_ARB);
  // Back to unit 0, so that the texture bound next goes to the default unit.
  gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
  GLuint fbo = 0, tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // Null data reserves the storage without filling it. That is enough for an attachment, which
  // needs a sized level 0 but no contents.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl_procs.glGenFramebuffersEXT(1, &fbo);
  gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
  gl_procs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
  EXPECT_EQ(gl_procs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);
  // The window's own framebuffer is bound again before the object and its texture are deleted.
  gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  gl_procs.glDeleteFramebuffersEXT(1, &fbo);
  glDeleteTextures(1, &tex);
  GLhandleARB shader = gl_procs.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
  EXPECT_NE(shader, 0u);
  gl_procs.glDeleteObjectARB(shader);
  // GL keeps an error flag until it is read, so this one check covers the calls above as well.
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  tova_close_gl(w);
}

}  // namespace
