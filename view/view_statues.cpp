// Statues in the world pass: a lit pass with colour, normal and specular
// textures, then an additive reflection pass for models with reflective
// parts; statues with a facing distance turn toward the camera.
#include <GL/gl.h>

#include <cmath>

#include "core/app.h"
#include "core/gl_ext.h"
#include "core/mdl.h"
#include "core/shader.h"
#include "view/ground_local.h"
#include "view/view.h"

// Draws the track's statues in two passes over one array: an alpha-blended lit pass, then an
// additive pass with the sky's environment texture for models that have reflections. Both go
// through view_draw_statue, which may first turn a statue toward the camera and store that
// rotation in it. Bound textures are remembered between statues, so binds and program switches
// happen only on a change. The model detail setting yields the scale and bias that decide when a
// statue turns.
int32_t view_model_detail = 50;

namespace {

// The detail the model level-of-detail settings were last worked out from;
// -1 until start-up has, so a pass alone leaves the settings as they are.
int32_t lod_detail = -1;

// Texture bound on units 1 and 2 with shaders (0 none).
struct UnitCache {
  // The -1 makes the first statue bind its colour texture; the zeros take units 1 and 2 as already
  // empty, so bind_unit does nothing until a statue brings a texture for them.
  int32_t colour = -1, normal = 0, specular = 0;
};

void bind_unit(int unit, int32_t* bound, int32_t texture) {
  if (*bound == texture) return;
  gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  if (texture)
    glEnable(GL_TEXTURE_2D);
  else
    glDisable(GL_TEXTURE_2D);
  // Unit 0 has to be active again, because the callers bind colour and environment textures with
  // plain glBindTexture.
  gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
  *bound = texture;
  view_texture_changes++;
}

bool in_reach(const Statue& s, const float camera[3]) {
  // Distance limits statues only at detail 10 and below, where the reach is 20 * detail squared:
  // 2000 feet at 10, 500 feet at 5.
  if (view_model_detail > 10) return true;
  const float dx = s.x - camera[0], dy = s.y - camera[1], dz = s.z - camera[2];
  const float reach = 20.0f * (float)(view_model_detail * view_model_detail);
  return dx * dx + dy * dy + dz * dz <= reach * reach;
}

}  // namespace

void view_draw_statue(Statue* s, const float camera[3], int reflective) {
  if (!s->model || !in_reach(*s, camera)) return;
  glPushMatrix();
  glTranslatef(s->x, s->y, s->z);
  if (s->facing_distance != 0) {
    const float ex = camera[0] - s->x, ey = camera[1] - s->y, ez = camera[2] - s->z;
    const float d2 = ex * ex + ey * ey + ez * ez;
    const float f = s->facing_distance - setting_model_lod_bias;
    const float len = sqrtf(ex * ex + ez * ez);
    // At detail 50 the scale is 1 and the bias 0, so a statue turns once the camera is beyond its
    // facing distance. At detail 20 (scale 4.096, bias 25) a facing distance of 225 gives 200 /
    // 4.096, about 49 feet. A camera straight above or below has no horizontal direction, hence
    // the len test.
    if (f * f < d2 * setting_model_lod_scale * setting_model_lod_scale && len > 0) {
      // z points horizontally at the camera and x is perpendicular to it, so the model stays
      // upright and its local +z faces the viewer.
      const float x[3] = {ez / len, 0, -ex / len}, z[3] = {ex / len, 0, ez / len};
      // Written into the statue itself, so it keeps its last turned direction when the test later
      // fails.
      for (int r = 0; r < 3; r++) s->rotation[r * 3 + 0] = x[r], s->rotation[r * 3 + 1] = r == 1 ? 1.0f : 0.0f,
                                  s->rotation[r * 3 + 2] = z[r];
    }
  }
  const float* m = s->rotation;
  // OpenGL reads matrices by column, so the row-ordered rotation is transposed here.
  const float m4[16] = {m[0], m[3], m[6], 0, m[1], m[4], m[7], 0, m[2], m[5], m[8], 0, 0, 0, 0, 1};
  glMultMatrixf(m4);
  glColor4f(1, 1, 1, 1);
  const float position[3] = {s->x, s->y, s->z};
  if (reflective)
    mdl_draw_reflective_plain(s->model, camera, position, s->rotation);
  else
    mdl_draw_lit_plain(s->model, camera, position, s->rotation);
  glPopMatrix();
}

void view_draw_statues(const float camera[3]) {
  Statue* statues = (Statue*)track.statues.data;
  const int32_t count = statues ? track.statues.count : 0;
  if (count == 0) return;
  const bool shaders = shaders_enabled && gl_procs.glActiveTextureARB;
  if (shaders) shader_use_program(SHADER_LIT);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const float white[4] = {1, 1, 1, 1};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, white);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  UnitCache units;
  for (int32_t i = 0; i < count; i++) {
    Statue& s = statues[i];
    if (!s.model || !s.texture) continue;
    if (s.texture != units.colour) {
      glBindTexture(GL_TEXTURE_2D, (GLuint)s.texture);
      units.colour = s.texture;
      view_texture_changes++;
    }
    if (shaders) {
      const int32_t n = units.normal, sp = units.specular;
      bind_unit(1, &units.normal, s.normal_texture);
      bind_unit(2, &units.specular, s.specular_texture);
      // The program depends only on which units hold a texture, so it is chosen again only after
      // one of the two binds changed.
      if (n != units.normal || sp != units.specular)
        shader_use_program(units.specular ? SHADER_NORM_SPEC_LIT : units.normal ? SHADER_NORM_LIT : SHADER_LIT);
    }
    view_draw_statue(&s, camera, 0);
  }
  if (shaders) {
    // Empties the extra units and brings the cache back to 0, which matches the SHADER_ENV program
    // selected next; the reflection loop switches programs only on a difference from that state.
    bind_unit(2, &units.specular, 0);
    bind_unit(1, &units.normal, 0);
    shader_use_program(SHADER_ENV);
  }
  glDisable(GL_LIGHTING);
  // Reflections add to the lit colours. The same surfaces are drawn again at equal depth, which
  // passes because view_render_world has set GL_LEQUAL.
  glBlendFunc(GL_ONE, GL_ONE);
  glBindTexture(GL_TEXTURE_2D, (GLuint)track.lighting.sky_env);
  for (int32_t i = 0; i < count; i++) {
    Statue& s = statues[i];
    if (!s.model || !s.texture || !mdl_has_reflection(s.model)) continue;
    if (shaders) {
      const int32_t n = units.normal;
      bind_unit(1, &units.normal, s.normal_texture);
      if (n != units.normal) shader_use_program(units.normal ? SHADER_NORM_ENV : SHADER_ENV);
    }
    view_draw_statue(&s, camera, 1);
  }
  if (shaders) {
    bind_unit(1, &units.normal, 0);
    shader_use_program(SHADER_FIXED);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

void view_set_model_detail(int32_t detail) {
  auto clamp = [](double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); };
  // Recording the detail here lets view_follow_model_detail notice a later direct write to
  // view_model_detail.
  view_model_detail = lod_detail = detail;
  // Detail 75 gives a scale of 0.5, 50 gives 1, and 20 gives 1.6 cubed, about 4.1; cubing starts
  // at 1, so the curve has no jump. The bias falls from 50 at detail 10 to 0 at detail 30.
  const double z = 0.02 * clamp(100 - detail, 0, 100);
  setting_model_lod_scale = (float)(z > 1 ? z * z * z : z);
  setting_model_lod_bias = (float)(50 - 50 * clamp((detail - 10) * 0.05, 0, 1));
}

// Runs at the start of each world pass, before the scale and bias are used for drawing.
void view_follow_model_detail(void) {
  if (lod_detail >= 0 && view_model_detail != lod_detail) view_set_model_detail(view_model_detail);
}
