// Bike and rider drawing: the twelve model parts at the transforms of the
// seven bodies, in a lit pass and then an additive reflective pass. The rider
// body is skinned to the pose of this frame; when the shoulders come close to
// the bars the torso is drawn leaning back about its left hip, a transform
// computed for the drawing only, so no physics body is ever written here.
#include <cmath>
#include <initializer_list>

#include "core/app.h"
#include "core/con.h"
#include "core/gl_ext.h"
#include "core/mdl.h"
#include "core/shader.h"
#include "sim/rider.h"
#include "sim/sim_math.h"
#include "view/view.h"

namespace {

struct Pose {
  float p[3];
  float r[9];  // row-major, the axes as columns
};

void body_pose(dBodyID body, Pose* out) { sim_body_pose(body, out->p, out->r); }

void active_unit(int unit) {
  if (gl_procs.glActiveTextureARB) gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

void unit_texture(int unit, int32_t texture) {
  active_unit(unit);
  if (texture) {
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glEnable(GL_TEXTURE_2D);
  } else {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
  }
}

void push_transform(const float p[3], const float r[9]) {
  glPushMatrix();
  GLfloat m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, p[0], p[1], p[2], 1};
  glMultMatrixf(m);
}

// The rider body as drawn: its physics transform, or leaned back about the
// left hip by up to atan 0.375 when the shoulders are within 1.25 ft of the bars.
void drawn_rider(const BikeRecord* bike, Pose* out) {
  const BikeModel* m = &bike->model;
  body_pose(bike->body[BODY_RIDER], out);
  float shoulder_local[3] = {0.0f, m->left_shoulder[1], m->left_shoulder[2]};
  float grip_local[3] = {0.0f, m->left_grip[1], m->left_grip[2]};
  float s[3], g[3], d[3];
  ride_point(bike->body[BODY_RIDER], shoulder_local, s);
  ride_point(bike->body[BODY_STEERING_HEAD], grip_local, g);
  v3_sub(d, s, g);
  float w = clampf(1.25f - v3_len(d), 0.0f, 1.0f);
  if (!(w > 0.0f)) return;
  float x[3] = {out->r[0], out->r[3], out->r[6]};
  float y[3] = {out->r[1], out->r[4], out->r[7]};
  float z[3] = {out->r[2], out->r[5], out->r[8]};
  float y1[3], z1[3], y2[3];
  v3_mad(y1, y, z, 0.375f * w);
  v3_scale(y1, y1, 1.0f / v3_len(y1));
  v3_cross(z1, x, y1);
  v3_cross(y2, z1, x);
  float hip[3];
  ride_point(bike->body[BODY_RIDER], m->left_hip, hip);
  for (int row = 0; row < 3; row++) {
    out->r[row * 3 + 0] = x[row];
    out->r[row * 3 + 1] = y2[row];
    out->r[row * 3 + 2] = z1[row];
  }
  // Keep the left hip where it was.
  const float* h = m->left_hip;
  for (int row = 0; row < 3; row++)
    out->p[row] = hip[row] - (out->r[row * 3] * h[0] + out->r[row * 3 + 1] * h[1] + out->r[row * 3 + 2] * h[2]);
}

struct Part {
  PqModel* model;
  int body;
};

// The six planes of the current view volume, normalised, inside >= 0.
struct ViewVolume {
  float plane[6][4];
  int count;
};

void view_volume_from_gl(ViewVolume* v) {
  GLfloat p[16], m[16], c[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  for (int col = 0; col < 4; col++)
    for (int row = 0; row < 4; row++) {
      float sum = 0;
      for (int k = 0; k < 4; k++) sum += p[k * 4 + row] * m[col * 4 + k];
      c[col * 4 + row] = sum;
    }
  v->count = 0;
  for (int axis = 0; axis < 3; axis++)
    for (int sign = -1; sign <= 1; sign += 2) {
      float e[4];
      for (int col = 0; col < 4; col++) e[col] = c[col * 4 + 3] + (float)sign * c[col * 4 + axis];
      const float len = sqrtf(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
      if (!(len > 0) || !std::isfinite(len)) continue;  // a degenerate plane culls nothing
      for (int k = 0; k < 4; k++) v->plane[v->count][k] = e[k] / len;
      v->count++;
    }
}

bool sphere_outside(const ViewVolume& v, const float centre[3], float radius) {
  for (int i = 0; i < v.count; i++) {
    const float* e = v.plane[i];
    if (e[0] * centre[0] + e[1] * centre[1] + e[2] * centre[2] + e[3] < -radius) return true;
  }
  return false;
}

// False while the bike being drawn lies wholly outside the view: its models
// are then not sent at all (the driver would light and clip every vertex only
// to throw them away), while every state change still happens as when drawn.
bool bike_in_view = true;

// Grows the bound about centre by a rigid part at its body.
void bound_rigid(const Part& part, const BikeRecord* bike, const float centre[3], float* radius) {
  if (!part.model) return;
  float p[3], r[9], d[3];
  sim_body_pose(bike->body[part.body], p, r);
  v3_sub(d, p, centre);
  const float reach = v3_len(d) + mdl_radius(part.model);
  if (reach > *radius) *radius = reach;
}

// A skinned vertex is a blend of R_b (p - c_b) + t_b, so it lies within
// |p| + |c_b| + |t_b - centre| of the centre for some bone b.
void bound_skinned(const PqModel* model, const float* centres, const RiderPose& pose, const float centre[3],
                   float* radius) {
  if (!model) return;
  float far_bone = 0, far_centre = 0, d[3];
  for (int b = 0; b < RIDER_BONES; b++) {
    v3_sub(d, pose.position[b], centre);
    if (v3_len(d) > far_bone) far_bone = v3_len(d);
    const float c = v3_len(centres + b * 3);
    if (c > far_centre) far_centre = c;
  }
  const float reach = mdl_radius(model) + far_centre + far_bone;
  if (reach > *radius) *radius = reach;
}

void draw_rigid(const Part& part, const BikeRecord* bike, const float* eye, bool reflective) {
  if (!part.model || !bike_in_view) return;
  Pose pose;
  body_pose(bike->body[part.body], &pose);
  push_transform(pose.p, pose.r);
  if (reflective) mdl_draw_reflective_plain(part.model, eye, pose.p, pose.r);
  else mdl_draw_lit_plain(part.model, eye, pose.p, pose.r);
  glPopMatrix();
}

// Binds the reflection layer once, before the first part of a set that has one.
struct ReflectionSet {
  bool bound = false;
  int32_t normal_map;
  void draw(const Part& part, const BikeRecord* bike, const float* eye) {
    if (!part.model || !mdl_has_reflection(part.model)) return;
    if (!bound) {
      bike_bind_reflection(normal_map);
      bound = true;
    }
    draw_rigid(part, bike, eye, true);
  }
};

}  // namespace

void bike_push_body_transform(dBodyID body, float position[3], float rotation[9]) {
  sim_body_pose(body, position, rotation);
  push_transform(position, rotation);
}

void bike_bind_skin(int32_t colour, int32_t normal_map, int32_t specular_map) {
  if (shaders_enabled) {
    bool both = normal_map && specular_map;
    unit_texture(2, both ? specular_map : 0);
    unit_texture(1, normal_map);
    active_unit(0);
    shader_use_program(both ? SHADER_NORM_SPEC_LIT : (normal_map ? SHADER_NORM_LIT : SHADER_LIT));
  }
  glBindTexture(GL_TEXTURE_2D, (GLuint)colour);
}

void bike_bind_reflection(int32_t normal_map) {
  if (!shaders_enabled) return;
  unit_texture(1, normal_map);
  active_unit(0);
  shader_use_program(normal_map ? SHADER_NORM_ENV : SHADER_ENV);
}

void bike_draw_line_point(const float point[3], const float colour[3], float size) {
  float x = point[0], y = point[1], z = point[2];
  auto square = [](float cx, float cy, float cz, float half, bool flip) {
    float xs[4] = {cx - half, cx + half, cx + half, cx - half};
    float zs[4] = {cz - half, cz - half, cz + half, cz + half};
    for (int k = 0; k < 4; k++) {
      int i = flip ? 3 - k : k;
      glVertex3f(xs[i], cy, zs[i]);
    }
  };
  glColor3f(0.0f, 0.0f, 0.0f);
  square(x, y, z, 1.5f, false);
  square(x, y, z, 1.5f, true);
  // The square above faces up and the one below faces down, so that with
  // back faces culled the colour shows over the black from either side.
  glColor3f(colour[0], colour[1], colour[2]);
  square(x, y + size, z, 1.0f, true);
  square(x, y - size, z, 1.0f, false);
}

void bike_draw(BikeRecord* bike, int mode, const float eye[3]) {
  bool hidden = mode != 0 && bike->crash_counter == 0;
  Pose rider;
  drawn_rider(bike, &rider);

  const Part frame = {bike->frame_model, BODY_CHASSIS};
  const Part fork_upper = {bike->fork_upper_model, BODY_STEERING_HEAD};
  const Part fork_lower = {bike->fork_lower_model, BODY_FORK_LOWER};
  const Part swingarm = {bike->swingarm_model, BODY_SWINGARM};
  const Part front_wheel = {bike->front_wheel_model, BODY_FRONT_WHEEL};
  const Part rear_wheel = {bike->rear_wheel_model, BODY_REAR_WHEEL};
  const Part front_plate = {bike->front_plate_model, BODY_STEERING_HEAD};
  const Part side_plates = {bike->side_plates_model, BODY_CHASSIS};

  PqModel* body_model = bike->rider_body_model;
  if (mode == 2 && bike->rider_body_fp_model) body_model = bike->rider_body_fp_model;
  const bool body_shown = mode != 1 && bike->rider_body_model;
  const bool head_shown = mode == 0 && bike->rider_head_model;
  const bool plate_shown = mode == 0 && bike->rider_plate_model;
  // The pose is shared by the rider body and the rider plate.
  RiderPose pose;
  const float* centres = &bike->model.rider_bind_pose[0][0];
  if (body_shown || plate_shown) rider_pose_at(bike, rider.p, rider.r, &pose);
  float head_p[3], head_r[9];
  if (head_shown) rider_head_pose_at(bike, rider.p, rider.r, head_p, head_r);

  // One sphere about the chassis holding every part drawn.
  float centre[3], unused[9], radius = 0;
  sim_body_pose(bike->body[BODY_CHASSIS], centre, unused);
  for (const Part* part : {&frame, &fork_upper, &fork_lower, &swingarm, &front_wheel, &rear_wheel, &front_plate,
                           &side_plates})
    bound_rigid(*part, bike, centre, &radius);
  if (body_shown) bound_skinned(body_model, centres, pose, centre, &radius);
  if (plate_shown) bound_skinned(bike->rider_plate_model, centres, pose, centre, &radius);
  if (head_shown) {
    float d[3];
    v3_sub(d, head_p, centre);
    const float reach = v3_len(d) + mdl_radius(bike->rider_head_model);
    if (reach > radius) radius = reach;
  }
  ViewVolume volume;
  view_volume_from_gl(&volume);
  bike_in_view = !std::isfinite(radius) || !sphere_outside(volume, centre, radius);

  mdl_material_batch(1);
  glEnable(GL_LIGHTING);
  GLfloat material[4] = {1.0f, 1.0f, 1.0f, bike_draw_alpha};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

  bike_bind_skin(bike->bike_skin[0], bike->bike_skin[1], bike->bike_skin[2]);
  draw_rigid(frame, bike, eye, false);
  draw_rigid(fork_upper, bike, eye, false);
  draw_rigid(fork_lower, bike, eye, false);
  if (!hidden) draw_rigid(swingarm, bike, eye, false);
  bike_bind_skin(bike->wheels_skin[0], bike->wheels_skin[1], bike->wheels_skin[2]);
  draw_rigid(front_wheel, bike, eye, false);
  if (!hidden) draw_rigid(rear_wheel, bike, eye, false);

  if (body_shown) {
    bike_bind_skin(bike->body_skin[0], bike->body_skin[1], bike->body_skin[2]);
    if (bike_in_view)
      mdl_draw_lit(body_model, eye, rider.p, rider.r, centres, &pose.position[0][0], &pose.axes[0][0][0],
                   RIDER_BONES);
  }
  if (head_shown) {
    bike_bind_skin(bike->head_skin[0], bike->head_skin[1], bike->head_skin[2]);
    if (bike_in_view) {
      push_transform(head_p, head_r);
      mdl_draw_lit_plain(bike->rider_head_model, eye, head_p, head_r);
      glPopMatrix();
    }
  }
  bike_bind_skin(bike->plate_texture, 0, 0);
  draw_rigid(front_plate, bike, eye, false);
  draw_rigid(side_plates, bike, eye, false);
  if (plate_shown && bike_in_view)
    mdl_draw_lit(bike->rider_plate_model, eye, rider.p, rider.r, centres, &pose.position[0][0],
                 &pose.axes[0][0][0], RIDER_BONES);

  // Reflective pass: additive, the sky's environment texture.
  glDisable(GL_LIGHTING);
  glBlendFunc(GL_ONE, GL_ONE);
  if (shaders_enabled) {
    unit_texture(2, 0);
    active_unit(0);
  }
  glBindTexture(GL_TEXTURE_2D, (GLuint)track.lighting.sky_env);
  ReflectionSet bike_set{false, bike->bike_skin[1]};
  bike_set.draw(frame, bike, eye);
  bike_set.draw(fork_upper, bike, eye);
  if (!hidden) {
    bike_set.draw(fork_lower, bike, eye);
    bike_set.draw(swingarm, bike, eye);
    ReflectionSet wheels_set{false, bike->wheels_skin[1]};
    wheels_set.draw(front_wheel, bike, eye);
    wheels_set.draw(rear_wheel, bike, eye);
  }
  if (body_shown && mdl_has_reflection(body_model)) {
    bike_bind_reflection(bike->body_skin[1]);
    if (bike_in_view)
      mdl_draw_reflective(body_model, eye, rider.p, rider.r, centres, &pose.position[0][0], &pose.axes[0][0][0],
                          RIDER_BONES);
  }
  if (head_shown && mdl_has_reflection(bike->rider_head_model)) {
    bike_bind_reflection(bike->head_skin[1]);
    if (bike_in_view) {
      push_transform(head_p, head_r);
      mdl_draw_reflective_plain(bike->rider_head_model, eye, head_p, head_r);
      glPopMatrix();
    }
  }
  ReflectionSet plates_set{false, 0};
  plates_set.draw(front_plate, bike, eye);
  plates_set.draw(side_plates, bike, eye);
  if (plate_shown && mdl_has_reflection(bike->rider_plate_model)) {
    if (!plates_set.bound) bike_bind_reflection(0);
    if (bike_in_view)
      mdl_draw_reflective(bike->rider_plate_model, eye, rider.p, rider.r, centres, &pose.position[0][0],
                          &pose.axes[0][0][0], RIDER_BONES);
  }
  if (shaders_enabled) {
    unit_texture(1, 0);
    active_unit(0);
    shader_use_program(SHADER_FIXED);
  }
  bike_in_view = true;
  mdl_material_batch(0);

  if (setting_verbosity == 2) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBegin(GL_QUADS);
    const float* points = (const float*)bike->line_points.data;
    for (int32_t i = 0; i < bike->line_points.count; i++) {
      const float* p = points + i * 5;
      const float white[3] = {1.0f, 1.0f, 1.0f}, grey[3] = {0.5f, 0.5f, 0.5f}, blue[3] = {0.5f, 0.5f, 1.0f};
      if (i == bike->line_index) bike_draw_line_point(p, white, 0.25f);
      else bike_draw_line_point(p, p[3] >= 0.0f ? grey : blue, 0.125f);
    }
    glEnd();
  }
}

void bike_draw_torso(const BikeRecord* bike, float position[3], float rotation[9]) {
  Pose rider;
  drawn_rider(bike, &rider);
  v3_copy(position, rider.p);
  for (int i = 0; i < 9; i++) rotation[i] = rider.r[i];
}
