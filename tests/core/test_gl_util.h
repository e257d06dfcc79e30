// A GL compatibility context for the drawing tests (SDL window on the test
// display), with pixel read-back helpers.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/shader_local.h"

inline bool gl_test_context_ready(int size = 128) {
  static bool tried = false, ready = false;
  static SDL_Window* window = nullptr;
  static SDL_GLContext context = nullptr;
  if (tried) {
    // A test that opened a game window of its own leaves its context, or
    // none, current.
    if (ready) SDL_GL_MakeCurrent(window, context);
    return ready;
  }
  tried = true;
  if (!getenv("DISPLAY")) return false;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  window = SDL_CreateWindow("test", 0, 0, size, size, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) return false;
  context = SDL_GL_CreateContext(window);
  if (!context) return false;
  SDL_GL_MakeCurrent(window, context);
  gl_init_extensions();
  // Draw into a framebuffer object of our own: parallel test processes share
  // one X screen, and a hidden window's pixels are not guaranteed.
  if (!gl_facts.framebuffer_object) return false;
  GLuint fbo, colour, depth;
  gl_procs.glGenFramebuffersEXT(1, &fbo);
  gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
  gl_procs.glGenRenderbuffersEXT(1, &colour);
  gl_procs.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour);
  gl_procs.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, size, size);
  gl_procs.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
  gl_procs.glGenRenderbuffersEXT(1, &depth);
  gl_procs.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth);
  gl_procs.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT16, size, size);
  gl_procs.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
  if (gl_procs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) return false;
  glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
  glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
  ready = true;
  return true;
}

// Tests that draw: skipped when no display is there.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gl_test_context_ready()) GTEST_SKIP() << "no GL display";
    glViewport(0, 0, 128, 128);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
  }
};

// RGB of pixel (x, y), y from the bottom.
inline std::vector<int> gl_pixel(int x, int y) {
  unsigned char p[3];
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}

// Level 0 of a texture as RGBA bytes, with its size.
inline std::vector<uint8_t> gl_texture_rgba(GLuint id, int* w, int* h, int level = 0) {
  glBindTexture(GL_TEXTURE_2D, id);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, h);
  std::vector<uint8_t> px((size_t)*w * *h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return px;
}
