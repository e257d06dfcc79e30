// Terrain mesh drawing: one triangle fan per refined quadtree node around
// its centre sample, leaving out the quadrants refined children draw, with
// edge midpoints only where the neighbour is refined too (no cracks).
#include <GL/gl.h>

#include <initializer_list>

#include "core/gl_ext.h"
#include "core/shader.h"
#include "view/ground_local.h"

// Draws the terrain by walking the quadtree from the root and giving each split node a triangle
// fan over the quadrants its split children do not cover. A walk first marks the splits for the
// camera, because culling, child order and texture choice all read what that leaves in the
// terrain. Fans go to a caller's sink or to GL, through vertex arrays or, when this flag is
// nonzero, through immediate mode. Children and fan parts are visited from far to near.
int32_t terrain_immediate_fans = 0;

namespace {

// Ring positions as (column, row) offsets in half node widths.
const int8_t ring_offset[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
// Children by camera quadrant, nearest first, and the ring rotation.
const int8_t child_order[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
const int8_t ring_rotation[4] = {0, 6, 2, 4};
// First ring offset and count of the fan by the refined-children mask w.
const int8_t fan_first[16] = {0, 2, 0, 2, 0, 4, 0, 4, 6, 0, 0, 2, 6, 6, 0, 0};
// Mask 1 starts at 2 and takes 7 points, 2..8, leaving out the nearest quadrant. Masks 2, 4, 6 and
// 9 have zeros because render_node draws them in two parts.
const int8_t fan_count[16] = {0, 7, 0, 5, 0, 5, 0, 3, 7, 0, 5, 3, 5, 3, 3, 0};

struct Walk {
  Terrain* t;
  TerrainFanSink sink;  // null: draw with GL
  void* user;
  int32_t bound_texture, bound_level;
  bool shaders;  // the "terrain" program with normal and specular units
  // Room for ten vertices: the centre and at most nine ring points. GL is given pointers into
  // these arrays, so they must stay in place during the walk.
  float xyz[30], uv[20];
};

int64_t node_index(int32_t d, int32_t x, int32_t z) { return lod_level_offset(d) + ((int64_t)z << d) + x; }

bool refined(const Terrain* t, int32_t d, int32_t x, int32_t z) {
  if (x < 0 || z < 0 || x >= (1 << d) || z >= (1 << d)) return true;  // the border counts as refined
  return lod_bit(t->split_bits, node_index(d, x, z));
}

// Finds the finest ring level with a valid slot over the node, or 6 for the plain ground tiles.
// The search starts no lower than n - d, since a smaller slot could not hold the whole node. With
// n = 8, d = 6, x = 5, lx is 20; at L = 2 and ox = 3 that is slot column 2.
int32_t texture_level(const Terrain* t, int32_t d, int32_t x, int32_t z) {
  const int32_t n = t->exponent;
  const int32_t lx = x << (n - d), lz = z << (n - d);
  int32_t L = n - d > ground_ring_first(t) ? n - d : ground_ring_first(t);
  for (; L <= ground_ring_last(t); L++) {
    const int32_t ox = ground_ring_origin(t, L, t->camera_cell[0]), oz = ground_ring_origin(t, L, t->camera_cell[1]);
    if (ox == CAMERA_CELL_NONE || oz == CAMERA_CELL_NONE) continue;
    const int32_t c = (lx >> L) - ox, r = (lz >> L) - oz;
    if (c >= 0 && c < 4 && r >= 0 && r < 4 && t->ring_valid[L][r][c]) return L;
  }
  return 6;
}

void bind_patch(Walk* w, int32_t d, int32_t x, int32_t z, int32_t L) {
  if (w->sink) return;
  const Terrain* t = w->t;
  const int32_t n = t->exponent;
  const int32_t lx = x << (n - d), lz = z << (n - d);
  int32_t texture = 0, normal = 0, specular = 0;
  if (L >= 6) {
    const int32_t i = (lz / 64) * (1 << (n - 6)) + lx / 64;
    if (t->ground_textures) texture = t->ground_textures[i];
    if (t->ground_normal_textures) normal = t->ground_normal_textures[i];
    if (t->ground_specular_textures) specular = t->ground_specular_textures[i];
  } else {
    const int32_t ox = ground_ring_origin(t, L, t->camera_cell[0]), oz = ground_ring_origin(t, L, t->camera_cell[1]);
    const int32_t r = (lz >> L) - oz, c = (lx >> L) - ox;
    texture = t->ring_textures[L][r][c];
    normal = t->ring_normal_textures[L][r][c];
    specular = t->ring_specular_textures[L][r][c];
  }
  // The level -1 set by walk matches no real level, so the first patch is always bound.
  if (texture == w->bound_texture && L == w->bound_level) return;
  w->bound_texture = texture, w->bound_level = L;
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  if (w->shaders) {
    gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, (GLuint)normal);
    gl_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
    glBindTexture(GL_TEXTURE_2D, (GLuint)specular);
    // Unit 0 must be active again, because the base texture is bound without selecting a unit.
    gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
  }
}

void fan(Walk* w, int32_t d, int32_t x, int32_t z, int32_t first, int32_t count, int32_t L) {
  Terrain* t = w->t;
  const int32_t half = 1 << (t->exponent - d);
  const int32_t cc = (2 * x + 1) * half, rc = (2 * z + 1) * half;
  const int32_t T = 2 << L;
  // Rounding the centre down finds the slot's origin, since the centre is never on the slot's
  // edge. With T = 8 and cc = 44 the origin is 40, so a vertex at column 48 gets 1.0 and not the 0
  // of the next slot.
  const int32_t oc = cc & ~(T - 1), orow = rc & ~(T - 1);
  const float inv = 1.0f / (float)T;
  int32_t v = 0;
  auto emit = [&](int32_t col, int32_t row) {
    w->xyz[3 * v] = (float)col * t->spacing;
    w->xyz[3 * v + 1] = t->heights[(int64_t)row * t->side + col];
    w->xyz[3 * v + 2] = (float)row * t->spacing;
    w->uv[2 * v] = (float)(col - oc) * inv;
    w->uv[2 * v + 1] = (float)(row - orow) * inv;
    v++;
  };
  emit(cc, rc);
  for (int32_t i = 0; i < count; i++) {
    const int32_t p = (first + i) & 7;
    const int32_t dc = ring_offset[p][0], dr = ring_offset[p][1];
    // A coarser neighbour has a straight edge here, so adding the midpoint would open a crack.
    if ((p & 1) == 0 && !refined(t, d, x + dc, z + dr)) continue;
    emit(cc + dc * half, rc + dr * half);
    t->ground_polygons_drawn++;
  }
  if (w->sink) {
    // The vertex array is reused for the next fan, so a sink that keeps the points must copy them.
    w->sink(w->user, w->xyz, v, L);
    return;
  }
  glColor3f(1, 1, 1);
  if (terrain_immediate_fans) {
    glBegin(GL_TRIANGLE_FAN);
    for (int32_t i = 0; i < v; i++) {
      glTexCoord2f(w->uv[2 * i], w->uv[2 * i + 1]);
      glVertex3f(w->xyz[3 * i], w->xyz[3 * i + 1], w->xyz[3 * i + 2]);
    }
    glEnd();
  } else {
    glDrawArrays(GL_TRIANGLE_FAN, 0, v);
  }
}

void render_node(Walk* w, int32_t d, int32_t x, int32_t z) {
  const Terrain* t = w->t;
  const int32_t n = t->exponent, half = 1 << (n - d);
  const int32_t oct = t->view_octant;
  // Takes the corner of the node's box that lies farthest along the view direction. If even that
  // one is behind the camera, the whole box is, and the subtree is skipped.
  const float corner[3] = {(float)((oct & 1) ? (2 * x + 2) * half : 2 * x * half) * t->spacing,
                           (oct & 2) ? t->max_height : t->min_height,
                           (float)((oct & 4) ? (2 * z + 2) * half : 2 * z * half) * t->spacing};
  float dot = 0;
  for (int i = 0; i < 3; i++) dot += (corner[i] - t->camera_position[i]) * t->camera_direction[i];
  if (dot < 0) return;
  if (d == n) {
    const int32_t L = texture_level(t, d, x, z);
    bind_patch(w, d, x, z, L);
    // Nine points from position 1 go round the ring and back to the same corner. Starting on a
    // midpoint could leave a gap, as midpoints may be dropped.
    fan(w, d, x, z, 1, 9, L);
    return;
  }
  const int32_t cc = (2 * x + 1) * half, rc = (2 * z + 1) * half;
  const int32_t q = (t->camera_cell[0] >= cc ? 1 : 0) | (t->camera_cell[1] >= rc ? 2 : 0);
  const int8_t* order = child_order[q];
  int32_t cx[4], cz[4], mask = 0;
  for (int k = 0; k < 4; k++) {
    cx[k] = 2 * x + (order[k] & 1), cz[k] = 2 * z + (order[k] >> 1);
    // Bit k stands for the k-th nearest child, not for child number k, so one switch serves all
    // four camera quadrants.
    if (lod_bit(t->split_bits, node_index(d + 1, cx[k], cz[k]))) mask |= 1 << k;
  }
  auto visit = [&](int k) { render_node(w, d + 1, cx[k], cz[k]); };
  auto visit_if = [&](int k) {
    if (mask & (1 << k)) visit(k);
  };
  if (mask == 15) {
    visit(3), visit(2), visit(1), visit(0);
    return;
  }
  const int32_t L = texture_level(t, d, x, z), rot = ring_rotation[q];
  auto part = [&](int32_t first, int32_t count) {
    bind_patch(w, d, x, z, L);
    fan(w, d, x, z, rot + first, count, L);
  };
  switch (mask) {
    case 0: bind_patch(w, d, x, z, L), fan(w, d, x, z, 1, 9, L); break;
    // The hole is at 6..8. Points 3..6 are drawn first, then the child in the hole, then 0..3 with
    // the nearest quadrant, which keeps the order from far to near.
    case 2: part(3, 4), visit(1), part(0, 4); break;
    case 4: part(4, 4), visit(2), part(7, 4); break;
    case 6: part(4, 3), visit(1), visit(2), part(0, 3); break;
    case 9: visit(3), part(6, 3), part(2, 3), visit(0); break;
    case 1: case 3: case 5: case 7:
      part(fan_first[mask], fan_count[mask]), visit_if(2), visit_if(1), visit_if(0);
      break;
    default:
      visit(3), visit_if(2), visit_if(1), part(fan_first[mask], fan_count[mask]), visit_if(0);
      break;
  }
}

void walk(Terrain* t, TerrainFanSink sink, void* user) {
  Walk w = {};
  w.t = t, w.sink = sink, w.user = user;
  w.bound_texture = 0, w.bound_level = -1;
  if (!sink && !terrain_immediate_fans) {
    glVertexPointer(3, GL_FLOAT, 0, w.xyz);
    glTexCoordPointer(2, GL_FLOAT, 0, w.uv);
    glDisableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  t->ground_polygons_drawn = 0;
  terrain_lod_mark(t);
  t->view_octant = (t->camera_direction[0] >= 0 ? 1 : 0) | (t->camera_direction[1] >= 0 ? 2 : 0) |
                   (t->camera_direction[2] >= 0 ? 4 : 0);
  w.shaders = !sink && t->use_shaders && gl_procs.glActiveTextureARB;
  if (!sink) {
    glDisable(GL_BLEND);
    if (w.shaders) {
      shader_use_program(SHADER_TERRAIN);
      for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE2_ARB}) {
        gl_procs.glActiveTextureARB(unit);
        glEnable(GL_TEXTURE_2D);
      }
      gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }
  render_node(&w, 0, 0, 0);
  if (!sink) {
    if (w.shaders) {
      shader_use_program(SHADER_FIXED);
      for (GLenum unit : {GL_TEXTURE2_ARB, GL_TEXTURE1_ARB}) {
        gl_procs.glActiveTextureARB(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
      }
      gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    if (!terrain_immediate_fans) {
      // The array pointers lead into the local Walk, so the arrays must not stay enabled after it
      // is gone.
      glDisableClientState(GL_VERTEX_ARRAY);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glDisableClientState(GL_COLOR_ARRAY);
    }
  }
  // Wraps to 1 and not 0, because a stamp of 0 means that the slot is not out of date.
  t->frame_counter = t->frame_counter >= 2147483647 ? 1 : t->frame_counter + 1;
}

}  // namespace

// Unlike terrain_draw this checks nothing first, so heights, split bits and node errors must
// exist. It too marks splits and advances the frame counter.
void terrain_walk_fans(Terrain* t, TerrainFanSink sink, void* user) { walk(t, sink, user); }

void terrain_draw(Terrain* t) {
  if (!lod_exponent_ok(t) || !t->heights || !t->split_bits || !t->node_error) return;
  walk(t, nullptr, nullptr);
}
