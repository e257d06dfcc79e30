// Model drawing: level of detail, materials, skinning on the processor,
// environment-map coordinates and tangents.
#include <cmath>
#include <cstring>

#include "core/app.h"
#include "core/mdl.h"
#include "core/shader.h"
#include "core/shader_local.h"

// Draws models through fixed-function OpenGL calls, with extra vertex data for shaders when those
// are on. A draw call passes the bones on, picks a level by camera distance, then walks that
// level's blocks: it sets the material, lets mdl_skin_cpu pose the vertices where the processor
// has to, and hands the block to draw_block. That uses a display list, vertex arrays or immediate
// mode. The settings, statistics, camera position and scene ambient pointers are globals shared by
// these steps, and a material batch remembers the last specular state between calls.
int setting_no_vertex_arrays = 0;
float setting_model_lod_scale = 1.0f;
float setting_model_lod_bias = 0.0f;
int setting_reflections = 1;
int render_stat_vertices, render_stat_triangles;
float camera_position[3];
const float* mdl_scene_ambient;
const float* mdl_scene_global_ambient;

namespace {

// Column-order 3x3 rotation applied to v.
inline void rotate(const float* m, const float* v, float* out) {
  // out must not be the same array as v, since v is still read after out[0] is written.
  out[0] = m[0] * v[0] + m[3] * v[1] + m[6] * v[2];
  out[1] = m[1] * v[0] + m[4] * v[1] + m[7] * v[2];
  out[2] = m[2] * v[0] + m[5] * v[1] + m[8] * v[2];
}

// For a pure rotation the transpose is the inverse, so this undoes rotate with the same matrix.
inline void rotate_transposed(const float* m, const float* v, float* out) {
  out[0] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
  out[1] = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
  out[2] = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
}

inline void normalise(float* v) {
  float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector is left alone, as dividing by its length would fill it with NaN.
  if (len > 0) v[0] /= len, v[1] /= len, v[2] /= len;
}

void draw_block(const PqBlock* b) {
  render_stat_vertices += b->vertex_count;
  render_stat_triangles += b->triangle_count;
  // A display list takes precedence over the vertex array setting.
  if (b->display_list) glCallList(b->display_list);
  else if (setting_no_vertex_arrays) mdl_draw_immediate(b);
  else mdl_draw_arrays(b);
}

// While a batch is open (one bike's parts), the front specular colour and
// shininess as last set here: nothing else sets them inside a batch, its
// blocks mostly share one material, and every change makes the driver work
// the lighting out again before its next draw.
struct SpecularBatch {
  bool open, known;
  float colour[4];
  float shininess;
};
SpecularBatch specular;

void set_specular(const float* colour, float shininess) {
  // The colours are compared byte by byte, so a hit means exactly the values sent last. A miss
  // only costs a repeated GL call.
  if (specular.known && memcmp(specular.colour, colour, sizeof specular.colour) == 0 &&
      specular.shininess == shininess)
    return;
  glMaterialfv(GL_FRONT, GL_SPECULAR, colour);
  glMaterialf(GL_FRONT, GL_SHININESS, shininess);
  memcpy(specular.colour, colour, sizeof specular.colour);
  specular.shininess = shininess;
  // Outside a batch nothing is remembered, because other code may change the material between two
  // calls.
  specular.known = specular.open;
}

float camera_distance(const float* position) {
  float dx = camera_position[0] - position[0], dy = camera_position[1] - position[1],
        dz = camera_position[2] - position[2];
  return sqrtf(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Opening and closing both forget the cached material, so the first block of a batch always sends
// its own.
void mdl_material_batch(int open) {
  specular.open = open != 0;
  specular.known = false;
}

// Walks the blocks of each level, since a coarser level may reach further out than the full one. A
// null model gives 0.
float mdl_radius(const PqModel* model) {
  float r = 0;
  for (const PqModel* level = model; level; level = level->lod_next)
    for (const PqBlock* b = level; b; b = b->next)
      if (b->radius > r) r = b->radius;
  return r;
}

const PqModel* mdl_pick_lod(const PqModel* model, float distance) {
  float s = setting_model_lod_scale, bias = setting_model_lod_bias;
  // Follows the chain while the next level's switch distance is reached, so it relies on distances
  // that grow along the chain. With levels at 20 and 50, bias 5 and scale 1, a distance of 30
  // passes 15 but not 45 and picks the level at 20.
  while (model->lod_next) {
    float t = model->lod_next->lod_distance - bias;
    // Comparing squares loses the sign, hence the separate test: a switch distance that the bias
    // has brought to zero or below counts as reached.
    if (t > 0 && t * t > s * s * distance * distance) break;
    model = model->lod_next;
  }
  return model;
}

void mdl_env_coord(const float* w, float* u, float* v) {
  float h = sqrtf(w[0] * w[0] + w[2] * w[2]);
  // Rounding can push a unit vector's component slightly past 1, where acosf would return NaN.
  float y = w[1] < -1 ? -1 : w[1] > 1 ? 1 : w[1];
  // Distance from the map's centre: 0 for straight up, 0.25 for the horizon, 0.5 for straight
  // down. The direction (1, 0, 0) thus lands on u = 0.75, v = 0.5.
  float r = acosf(y) / (2 * (float)M_PI);
  // A vertical ray has no horizontal direction: any point of its circle will
  // do, and dividing by h would give infinities.
  float dx = h > 1e-6f ? w[0] / h : 1, dz = h > 1e-6f ? w[2] / h : 0;
  *u = 0.5f + r * dx;
  *v = 0.5f + r * dz;
}

void mdl_skin_cpu(PqBlock* b, const float* centres, const float* translations, const float* rotations,
                  int32_t bone_count) {
  // The shader programs skin such a block themselves.
  if (shaders_enabled && b->bone_count <= SHADER_MAX_BONE) return;
  if (bone_count != b->bone_count || b->vertex_count == 0 || !b->weights) return;
  int32_t v = b->vertex_count;
  for (int32_t i = 0; i < v; i++) {
    // Reads from the rest half and writes to the drawn half, so each call starts from the same
    // pose and errors do not build up over frames.
    const float* p = b->positions + (size_t)(v + i) * 3;
    const float* n = b->normals + (size_t)(v + i) * 3;
    const float* g = b->tangents + (size_t)(v + i) * 3;
    float pos[3] = {0, 0, 0}, nor[3] = {0, 0, 0}, tan[3] = {0, 0, 0};
    for (int k = 0; k < 4; k++) {
      float w = b->weights[i * 4 + k];
      // Written this way round so that a NaN weight is skipped along with zero and negative ones.
      if (!(w > 0)) continue;
      int32_t bone = b->bones[i * 4 + k];
      // A bone number outside the arrays adds nothing. The remaining weights are not rescaled, so
      // they have to sum to 1 for a vertex to keep its place.
      if (bone < 0 || bone >= bone_count) continue;
      const float* c = centres + bone * 3;
      const float* t = translations + bone * 3;
      const float* r = rotations + bone * 9;
      float rel[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]}, out[3];
      rotate(r, rel, out);
      // The vertex turns about the bone's centre, and the translation is where that centre ends
      // up: centre (1,0,0), vertex (2,0,0), no turn and translation (1,0,5) give (2,0,5). Normals
      // and tangents are directions and only turn.
      for (int j = 0; j < 3; j++) pos[j] += w * (out[j] + t[j]);
      rotate(r, n, out);
      for (int j = 0; j < 3; j++) nor[j] += w * out[j];
      rotate(r, g, out);
      for (int j = 0; j < 3; j++) tan[j] += w * out[j];
    }
    // Blending unit vectors from differently turned bones gives a shorter one, so the length is
    // restored.
    normalise(nor);
    normalise(tan);
    memcpy(b->positions + (size_t)i * 3, pos, sizeof pos);
    memcpy(b->normals + (size_t)i * 3, nor, sizeof nor);
    memcpy(b->tangents + (size_t)i * 3, tan, sizeof tan);
  }
}

void mdl_draw_lit(PqModel* model, const float*, const float* position, const float*, const float* centres,
                  const float* translations, const float* rotations, int32_t bone_count) {
  if (!model) return;
  shader_set_bones(bone_count, centres, translations, rotations);
  const PqModel* level = mdl_pick_lod(model, camera_distance(position));
  for (PqBlock* b = (PqBlock*)level; b && b->f0 != -1; b = b->next) {
    bool self_lit = b->f0 == -2;
    if (!self_lit) {
      // Shininess has a floor of 0.125, so an f0 of 0 is sent as 0.125.
      set_specular(b->colour, b->f0 > 0.125f ? b->f0 : 0.125f);
    } else {
      // With the global ambient, diffuse and specular parts black, what light 0 adds is its
      // ambient term, here set to the block's own colour. The block therefore looks the same from
      // whichever side the light comes.
      const float black[4] = {0, 0, 0, 1};
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
      glLightfv(GL_LIGHT0, GL_AMBIENT, b->colour);
      glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
      set_specular(black, 1);
    }
    if (bone_count > 0) mdl_skin_cpu(b, centres, translations, rotations, bone_count);
    draw_block(b);
    if (self_lit) {
      // The lighting state is shared with later draws and has to be put back. Specular needs no
      // restoring, as the next block sets its own through set_specular, which knows about the
      // black.
      const float white[4] = {1, 1, 1, 1};
      static const float none[3] = {0, 0, 0};
      const float* a = mdl_scene_ambient ? mdl_scene_ambient : none;
      const float* ga = mdl_scene_global_ambient ? mdl_scene_global_ambient : none;
      const float ambient[4] = {a[0], a[1], a[2], 1}, global[4] = {ga[0], ga[1], ga[2], 1};
      glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
      glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    }
  }
}

void mdl_draw_reflective(PqModel* model, const float* eye, const float* position, const float* rotation,
                         const float* centres, const float* translations, const float* rotations,
                         int32_t bone_count) {
  if (!model) return;
  shader_set_bones(bone_count, centres, translations, rotations);
  const PqModel* level = mdl_pick_lod(model, camera_distance(position));
  for (PqBlock* b = (PqBlock*)level; b; b = b->next) {
    if (b->f0 != -1) continue;
    if (!shaders_enabled) {
      // d runs from the eye to the model's origin; rotate brings it into the model's axes, where
      // adding a vertex position gives the view ray to that vertex.
      float d[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]}, a[3];
      rotate(rotation, d, a);
      for (int32_t i = 0; i < b->vertex_count; i++) {
        const float* p = b->positions + (size_t)i * 3;
        const float* n = b->normals + (size_t)i * 3;
        float in[3] = {a[0] + p[0], a[1] + p[1], a[2] + p[2]};
        float dot = in[0] * n[0] + in[1] * n[1] + in[2] * n[2];
        // Mirrors the ray at the surface, r = in - 2(in·n)n, which needs a unit normal. The result
        // goes back to world axes because the sky map is fixed to the world.
        float r[3] = {in[0] - 2 * dot * n[0], in[1] - 2 * dot * n[1], in[2] - 2 * dot * n[2]}, w[3];
        rotate_transposed(rotation, r, w);
        normalise(w);
        mdl_env_coord(w, &b->texcoords[i * 2], &b->texcoords[i * 2 + 1]);
      }
    }
    // The tint's fourth component is its strength: 0.5 with (1, 0.8, 0.6) gives (0.5, 0.4, 0.3).
    float f1 = b->colour[3];
    glColor4f(f1 * b->colour[0], f1 * b->colour[1], f1 * b->colour[2], 1);
    if (bone_count > 0) mdl_skin_cpu(b, centres, translations, rotations, bone_count);
    draw_block(b);
  }
}

// For models without a pose: the bone count of 0 keeps mdl_skin_cpu from being called, so the null
// arrays are not read there.
void mdl_draw_lit_plain(PqModel* model, const float* eye, const float* position, const float* rotation) {
  mdl_draw_lit(model, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

void mdl_draw_reflective_plain(PqModel* model, const float* eye, const float* position, const float* rotation) {
  mdl_draw_reflective(model, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

// The first block's flag stands for its whole chain. The setting is tested here and not in
// mdl_draw_reflective, so callers ask this first.
int mdl_has_reflection(const PqModel* model) { return setting_reflections && model && model->reflective; }

// Outlines the triangles of the given block only and does not follow next.
void mdl_draw_wireframe(const PqModel* model) {
  if (!model) return;
  for (int32_t t = 0; t < model->triangle_count; t++) {
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < 3; k++) glVertex3fv(model->positions + (size_t)model->triangles[t * 3 + k] * 3);
    glEnd();
  }
}

void mdl_draw_arrays(const PqBlock* b) {
  // Relies on texture unit 0 being the active client unit on entry, as the texture coordinates go
  // to whichever unit is active.
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, b->positions);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, b->texcoords);
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, b->normals);
  if (shaders_enabled) {
    // The programs receive their extra vertex data as texture coordinates: tangents on unit 1,
    // weights on unit 2, bone numbers on unit 3.
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, 0, b->tangents);
    if (b->bone_count > 0) {
      glClientActiveTextureARB(GL_TEXTURE2_ARB);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(4, GL_FLOAT, 0, b->weights);
      glClientActiveTextureARB(GL_TEXTURE3_ARB);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(4, GL_INT, 0, b->bones);
    }
  }
  glDrawElements(GL_TRIANGLES, 3 * b->triangle_count, GL_UNSIGNED_INT, b->triangles);
  if (shaders_enabled) {
    if (b->bone_count > 0) {
      glClientActiveTextureARB(GL_TEXTURE3_ARB);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glClientActiveTextureARB(GL_TEXTURE2_ARB);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // Going back to unit 0 makes the disable below hit the right array and leaves the state that
    // the next draw expects.
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void mdl_draw_immediate(const PqBlock* b) {
  glBegin(GL_TRIANGLES);
  for (int32_t i = 0; i < b->triangle_count * 3; i++) {
    int32_t v = b->triangles[i];
    if (shaders_enabled) {
      // Feeds the same units as mdl_draw_arrays. The attributes must come before glVertex3fv,
      // which emits the vertex with the values current at that moment.
      glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, b->tangents + (size_t)v * 3);
      if (b->bone_count > 0) {
        glMultiTexCoord4fvARB(GL_TEXTURE2_ARB, b->weights + (size_t)v * 4);
        glMultiTexCoord4ivARB(GL_TEXTURE3_ARB, b->bones + (size_t)v * 4);
      }
    }
    glNormal3fv(b->normals + (size_t)v * 3);
    glTexCoord2fv(b->texcoords + (size_t)v * 2);
    glVertex3fv(b->positions + (size_t)v * 3);
  }
  glEnd();
}

// Sums a tangent per triangle into its three vertices and then normalises, which smooths across
// shared vertices. Positions, texture coordinates and triangles must be filled in first, and the
// drawn half must still hold the rest pose.
void mdl_compute_tangents(PqBlock* b) {
  int32_t v = b->vertex_count;
  const float tiny = 1.0f / (1 << 20);
  memset(b->tangents, 0, sizeof(float) * 3 * (size_t)v);
  for (int32_t t = 0; t < b->triangle_count; t++) {
    const int32_t* tri = b->triangles + t * 3;
    const float* p0 = b->positions + (size_t)tri[0] * 3;
    const float* p1 = b->positions + (size_t)tri[1] * 3;
    const float* p2 = b->positions + (size_t)tri[2] * 3;
    const float* t0 = b->texcoords + (size_t)tri[0] * 2;
    const float* t1 = b->texcoords + (size_t)tri[1] * 2;
    const float* t2 = b->texcoords + (size_t)tri[2] * 2;
    float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1], du2 = t2[0] - t0[0], dv2 = t2[1] - t0[1];
    // Twice the signed area of the triangle in texture space: near zero when the mapping is
    // collapsed, negative when it is mirrored.
    float det = du1 * dv2 - du2 * dv1;
    float T[3];
    if (fabsf(det) >= tiny) {
      float B[3];
      for (int k = 0; k < 3; k++) {
        // Solves e1 = du1 T + dv1 B and e2 = du2 T + dv2 B, so T is the direction in which u
        // grows.
        T[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
        B[k] = (e2[k] * du1 - e1[k] * du2) / det;
      }
      float c[3] = {T[1] * B[2] - T[2] * B[1], T[2] * B[0] - T[0] * B[2], T[0] * B[1] - T[1] * B[0]};
      float f[3] = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2], e2[0] * e1[1] - e2[1] * e1[0]};
      // T x B has the direction of e1 x e2 divided by det, and f is e2 x e1, so the product is
      // negative just when det is positive. For e1 = x, e2 = y and du1 = -1, dv2 = 1, T comes out
      // as -x and is turned to +x.
      if (!(c[0] * f[0] + c[1] * f[1] + c[2] * f[2] < 0))
        for (float& x : T) x = -x;
    } else {
      float l1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
      float l2 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
      // Without a usable mapping the longer edge stands in, scaled to the length tiny. It hardly
      // shifts a vertex that gets a proper tangent elsewhere, yet normalises to full length when
      // it is the only one.
      const float* e = l2 < l1 ? e1 : e2;
      float l = l2 < l1 ? l1 : l2;
      if (l > 0) {
        float s = tiny / sqrtf(l);
        for (int k = 0; k < 3; k++) T[k] = e[k] * s;
      } else {
        // All three corners coincide, so there is no edge to use; an arbitrary axis avoids the
        // division by zero.
        T[0] = tiny, T[1] = 0, T[2] = 0;
      }
    }
    for (int c = 0; c < 3; c++)
      for (int k = 0; k < 3; k++) b->tangents[(size_t)tri[c] * 3 + k] += T[k];
  }
  for (int32_t i = 0; i < v; i++) normalise(b->tangents + (size_t)i * 3);
  // The triangles index only the drawn half, so the result is copied to the rest half, from which
  // mdl_skin_cpu reads.
  if (b->bone_count > 0) memcpy(b->tangents + (size_t)v * 3, b->tangents, sizeof(float) * 3 * (size_t)v);
}
