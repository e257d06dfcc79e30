// The title and loading screen: the title picture over black, a message on
// the first line and the build tag in the bottom-right corner.
#include <GL/gl.h>

#include "core/font.h"
#include "core/ui.h"
#include "platform/tova.h"
#include "shell/cfg.h"
#include "shell/hud_local.h"
#include "shell/shell.h"
#include "view/view.h"

namespace {

const char* const build_tag = "2013-09-06-1203 snapshot";

}  // namespace

void hud_loading_screen(const char* message) {
  // Start-up and the loaders may show this before any view was set up.
  if (!(view_extent_x > 0 && view_extent_y > 0)) view_set_projection(window_width, window_height, 90);
  const float hx = view_extent_x, hy = view_extent_y;
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glTranslatef(0, 0, -1);
  glColor4f(0, 0, 0, 1);
  glBegin(GL_QUADS);
  glVertex2f(-hx, hy);
  glVertex2f(-hx, -hy);
  glVertex2f(hx, -hy);
  glVertex2f(hx, hy);
  glEnd();

  // The 2:1 picture covers the view, cropped on the long side.
  if (title_texture) {
    if (hx > 2 * hy) hud_draw_textured_quad(title_texture, -hx, hx / 2, hx, -hx / 2);
    else hud_draw_textured_quad(title_texture, -2 * hy, hy, 2 * hy, -hy);
  }

  if (message && message[0]) {
    tova_log_printf("%.900s\n", message);
    ui_begin_hud_frame(25);
    font_draw_colored(1, 1, 1, 1, message);
    ui_end_frame();
  }

  glLoadIdentity();
  glTranslatef(hx, -hy, -1);
  const float a = 2 * hy / 32;
  glScalef(a, a, a);
  font_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, build_tag);
  glPopMatrix();
  glPopAttrib();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
}

void shell_loading_screen(const char* text) {
  if (!main_window) return;
  const TovaFrame* frame = tova_begin_frame(main_window);
  if (!frame) return;
  view_set_projection(frame->width, frame->height, camera_fov);
  hud_loading_screen(text);
  tova_end_frame(main_window);
}
