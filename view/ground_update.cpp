// Ground texture renderer: the base tiles and the detail rings that follow
// the camera, brought up to date one item per update (oldest first), drawn
// with OpenGL into the back buffer or a framebuffer object, or composed in
// software.
#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "core/con.h"
#include "core/gl_ext.h"
#include "core/shader.h"
#include "platform/tova.h"
#include "view/ground_local.h"

// ground_update_textures keeps two sets of textures current: fixed base tiles of 64 cells, and 4
// by 4 rings per detail level that shift with the camera. Stamps and valid flags tell which item
// needs drawing, and render_item carries it out by the terrain's render method. For the OpenGL
// methods, begin_tile_target and finish_pass bracket a colour pass and, with shaders, a normal and
// a specular pass. Base tiles never drawn are filled at once; after that a call renders at most
// one item, with empty ring slots ahead of stale pictures.
int32_t ground_detail_level = 1;
int32_t ground_mipmaps = 1;

namespace {

struct GroundProcess {
  int32_t chip_workaround = -1;  // -1 undecided
  int32_t small_window_reported = 0;
};
GroundProcess ground_process;

void decide_chip_workaround() {
  // The answer is kept for the life of the process, and a null renderer string settles it as no.
  // gl_facts must therefore be filled before the first update.
  if (ground_process.chip_workaround >= 0) return;
  ground_process.chip_workaround = 0;
  if (gl_facts.renderer && strstr(gl_facts.renderer, "ATI Radeon X1270")) {
    ground_process.chip_workaround = 1;
    tova_log_printf("Working around ATI Radeon X1270 bug\n");
  }
}

// Sets up the render target of one pass; false when nothing may be drawn
// (the texture then keeps its picture).
bool begin_tile_target(Terrain* t, int32_t texture) {
  const int32_t P = t->texture_size;
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glViewport(0, 0, P, P);
  if (t->render_method == 3) {
    if (!gl_procs.glBindFramebufferEXT || !gl_procs.glFramebufferTexture2DEXT || !gl_procs.glCheckFramebufferStatusEXT) {
      glDepthMask(GL_TRUE);
      return false;
    }
    gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
    gl_procs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, (GLuint)texture,
                                       0);
    GLenum status = gl_procs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
      con_printf("Framebuffer error %x", (unsigned)status);
      gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      glDepthMask(GL_TRUE);
      return false;  // drawing now would land in the window
    }
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // At depth 1 this frustum spans -1 to 1 both ways, so geometry at z = -1 in those coordinates
  // covers the target exactly.
  glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  return true;
}

void finish_pass(Terrain* t, int32_t texture) {
  const int32_t P = t->texture_size;
  if (t->render_method == 3) {
    // The texture is detached from drawing before its mip levels are built from the new picture.
    gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    if (ground_mipmaps && gl_procs.glGenerateMipmapEXT) gl_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
  } else {
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    // The picture was drawn in the lower left corner of the back buffer, which is why render_item
    // requires a window of at least P by P.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, P, P);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDepthMask(GL_TRUE);
}

// The texture coordinates also run from -1 to 1, and the texture matrix set by bind_lightmap_chunk
// maps them onto the wanted part of the chunk.
void full_quad() {
  glBegin(GL_QUADS);
  glTexCoord2f(-1, -1), glVertex3f(-1, -1, -1);
  glTexCoord2f(1, -1), glVertex3f(1, -1, -1);
  glTexCoord2f(1, 1), glVertex3f(1, 1, -1);
  glTexCoord2f(-1, 1), glVertex3f(-1, 1, -1);
  glEnd();
}

// Takes a square in light samples, two per cell, and loads the current matrix, so GL_TEXTURE mode
// must be set beforehand and the matrix reset afterwards.
void bind_lightmap_chunk(Terrain* t, int32_t sx, int32_t sz, int32_t ssize) {
  const int32_t V = t->lightmap_chunks;
  float lo[2], hi[2];
  int32_t chunk[2];
  const int32_t s[2] = {sx, sz};
  for (int a = 0; a < 2; a++) {
    chunk[a] = s[a] / 384;
    if (chunk[a] > V - 1) chunk[a] = V - 1;
    if (chunk[a] < 0) chunk[a] = 0;
    // The last chunk may have another texture size, given by its reciprocal in last_chunk_scale.
    const float W = chunk[a] == V - 1 && t->last_chunk_scale > 0 ? 1.0f / t->last_chunk_scale : 512.0f;
    // Chunks start every 384 samples and keep 64 texels ahead of their first one; the half aims at
    // texel centres. Sample 400 lies in chunk 1 at 400 - 384 + 64 = 80, so lo is 80.5 / 512.
    lo[a] = ((float)(s[a] - 384 * chunk[a] + 64) + 0.5f) / W;
    hi[a] = ((float)(s[a] + ssize - 384 * chunk[a] + 64) + 0.5f) / W;
  }
  const int32_t id = t->lightmap_chunk_textures ? t->lightmap_chunk_textures[chunk[1] * V + chunk[0]] : 0;
  glBindTexture(GL_TEXTURE_2D, (GLuint)id);
  glLoadIdentity();
  // Coordinate -1 lands on lo and 1 on hi: the centre is the mean of the two and the scale is half
  // their distance.
  glTranslatef((lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, 0);
  glScalef((hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, 1);
}

void decal_corner(float u, float v, float ex, float ey, float ux, float uy, float vx, float vy) {
  glTexCoord2f(u, v);
  glVertex3f(ex + 2 * ux * u + 2 * vx * v, ey + 2 * uy * u + 2 * vy * v, -1);
}

// Blending and texturing stay enabled on return, even when no decal is found, so the callers
// switch them off. pass selects the colour, normal or specular texture, and a decal lacking that
// one is skipped.
void draw_decals(Terrain* t, int32_t x, int32_t z, int32_t size, int pass) {
  if (!t->decals.data) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  const float wx0 = 2.0f * (float)x * t->spacing, wz0 = 2.0f * (float)z * t->spacing;
  const float wx1 = 2.0f * (float)(x + size) * t->spacing, wz1 = 2.0f * (float)(z + size) * t->spacing;
  const GrowArray* list = decal_index_query(t, wx0, wz0, wx1, wz1);
  if (list->count == 0) return;
  t->decals_drawn += list->count;
  const float w = 1.0f / (wx1 - wx0);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // White leaves the texture unchanged under GL_MODULATE; the specular pass arrives here with
  // another colour set.
  glColor3f(1, 1, 1);
  int32_t bound = -1;
  bool open = false;
  for (int32_t j = 0; j < list->count; j++) {
    const int32_t index = ((const int32_t*)list->data)[j];
    if (index < 0 || index >= t->decals.count) continue;
    const Decal& d = ((const Decal*)t->decals.data)[index];
    const int32_t texture = pass == 0 ? d.texture : pass == 1 ? d.normal_texture : d.specular_texture;
    if (!texture) continue;
    // A texture cannot be bound between glBegin and glEnd, so a change closes the batch. Decals
    // are not sorted by texture, because overlapping ones blend in list order.
    if (texture != bound) {
      if (open) glEnd();
      glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
      bound = texture;
      glBegin(GL_QUADS);
      open = true;
    }
    const float mx = 2 * (d.x - wx0) * w - 1, my = 2 * (d.z - wz0) * w - 1;
    // These are half extents. The target is 2 units wide, so a decal of the region's full width
    // gets a half extent of 1.
    const float ux = d.cos_angle * d.size * d.aspect * w, uy = -d.sin_angle * d.size * d.aspect * w;
    const float vx = d.sin_angle * d.size * w, vy = d.cos_angle * d.size * w;
    const float ex = mx - ux - vx, ey = my - uy - vy;
    int32_t cells = 1;
    float f = 1.0f;
    // With the workaround, a large decal is drawn as a grid of pieces no larger than 256. Size 600
    // halves to 300 and then 150, giving 4 by 4 quads that join into the same picture.
    if (ground_process.chip_workaround && d.size > 256.0f) {
      cells = 2, f = 0.5f;
      while (f * d.size > 256.0f) cells *= 2, f *= 0.5f;
    }
    for (int32_t i = 0; i < cells; i++)
      for (int32_t k = 0; k < cells; k++) {
        const float p0 = (float)i * f, p1 = (float)(i + 1) * f, q0 = (float)k * f, q1 = (float)(k + 1) * f;
        decal_corner(p0, q0, ex, ey, ux, uy, vx, vy);
        decal_corner(p1, q0, ex, ey, ux, uy, vx, vy);
        decal_corner(p1, q1, ex, ey, ux, uy, vx, vy);
        decal_corner(p0, q1, ex, ey, ux, uy, vx, vy);
      }
  }
  if (open) glEnd();
}

// Cells of one item grouped by tile texture. The quads neither overlap nor
// blend, so drawing them texture by texture gives the same picture with one
// bind per texture: the driver keeps a copy of its texture state for every
// bind within a frame, and a bind per cell grew into a hundred megabytes.
struct CellBuckets {
  // An item of 64 by 64 cells just fits. The extra kind is texture 0, used for cells outside the
  // map.
  enum { MAX_CELLS = 64 * 64, MAX_KINDS = TILE_MAX + 1 };
  uint16_t kind[MAX_CELLS];  // index into textures
  uint16_t order[MAX_CELLS];
  int32_t textures[MAX_KINDS];
  int32_t start[MAX_KINDS + 1];
};
// Shared scratch space, meaningful only while render_tile_colour runs; two calls must not overlap.
CellBuckets cell_buckets;

void cell_quad(int32_t k, int32_t i, float step) {
  const float x0 = -1 + (float)k * step, x1 = -1 + (float)(k + 1) * step;
  const float y0 = -1 + (float)i * step, y1 = -1 + (float)(i + 1) * step;
  // The coordinates stay a sixteenth of the tile inside its border on each side.
  glTexCoord2f(0.0625f, 0.0625f), glVertex3f(x0, y0, -1);
  glTexCoord2f(0.9375f, 0.0625f), glVertex3f(x1, y0, -1);
  glTexCoord2f(0.9375f, 0.9375f), glVertex3f(x1, y1, -1);
  glTexCoord2f(0.0625f, 0.9375f), glVertex3f(x0, y1, -1);
}

void render_tile_colour(Terrain* t, int32_t x, int32_t z, int32_t size) {
  const int32_t N = 1 << t->exponent;
  const float step = 2.0f / (float)size;
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glColor3f(1, 1, 1);
  auto cell_texture = [&](int32_t i, int32_t k) {
    const int32_t cx = x + k, cz = z + i;
    if (t->tilemap && cx >= 0 && cz >= 0 && cx < N && cz < N) return t->tile_textures[t->tilemap[(int64_t)cz * N + cx]];
    return 0;
  };
  CellBuckets& b = cell_buckets;
  const int32_t cells = size * size;
  if (cells <= CellBuckets::MAX_CELLS) {
    // Bucket the cells by texture (counting sort, in cell order within each).
    int32_t kinds = 0, last = -1;
    for (int32_t c = 0; c < cells; c++) {
      const int32_t texture = cell_texture(c / size, c % size);
      // Neighbouring cells often share a texture, so the previous kind is tried before searching
      // the list.
      if (last < 0 || b.textures[last] != texture) {
        last = 0;
        while (last < kinds && b.textures[last] != texture) last++;
        if (last == kinds) b.textures[kinds] = texture, b.start[kinds] = 0, kinds++;
      }
      b.kind[c] = (uint16_t)last;
      b.start[last]++;
    }
    // Turns counts into starting positions: counts 3 and 1 become starts 0 and 3, with the total 4
    // behind them.
    for (int32_t k = 0, sum = 0; k <= kinds; k++) {
      const int32_t n = k < kinds ? b.start[k] : 0;
      b.start[k] = sum, sum += n;
    }
    // Placing a cell advances its bucket's start, so afterwards start[k] is the end of bucket k.
    // The drawing loop relies on this and carries j on from bucket to bucket.
    for (int32_t c = 0; c < cells; c++) b.order[b.start[b.kind[c]]++] = (uint16_t)c;
    for (int32_t k = 0, j = 0; k < kinds; k++) {
      glBindTexture(GL_TEXTURE_2D, (GLuint)b.textures[k]);
      glBegin(GL_QUADS);
      for (; j < b.start[k]; j++) cell_quad(b.order[j] % size, b.order[j] / size, step);
      glEnd();
    }
  } else {
    int32_t bound = -1;
    for (int32_t i = 0; i < size; i++)
      for (int32_t k = 0; k < size; k++) {
        const int32_t texture = cell_texture(i, k);
        if (texture != bound) {
          glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
          bound = texture;
        }
        glBegin(GL_QUADS);
        cell_quad(k, i, step);
        glEnd();
      }
  }
  t->decals_drawn += size * size;
  draw_decals(t, x, z, size, 0);
  if (!t->use_shaders) {
    glEnable(GL_BLEND);
    // Both factors multiply source by destination, so the sum is twice their product. Light of one
    // half leaves the colour unchanged, much as 128 does in the software path. Coming after the
    // decals, it lights them too.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    bind_lightmap_chunk(t, 2 * x, 2 * z, 2 * size);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    full_quad();
    // Resets the texture matrix, which would otherwise shift the coordinates of later drawing.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
  }
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

// The target starts as the terrain's own normals and shadow (the chunks
// hold the packed normal map with shaders); decal normals are turned into
// the frame of the ground below them by the "terrain_normals" program.
void render_tile_normals(Terrain* t, int32_t x, int32_t z, int32_t size) {
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glMatrixMode(GL_TEXTURE);
  bind_lightmap_chunk(t, 2 * x, 2 * z, 2 * size);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  full_quad();
  // The decals bring their own 0 to 1 coordinates, so unit 0 must lose the chunk matrix first. The
  // mode stays GL_TEXTURE, so the next bind_lightmap_chunk call sets the matrix of unit 1.
  glLoadIdentity();
  shader_use_program(SHADER_TERRAIN_NORMALS);
  gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
  glEnable(GL_TEXTURE_2D);
  bind_lightmap_chunk(t, 2 * x, 2 * z, 2 * size);
  gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
  glMatrixMode(GL_MODELVIEW);
  draw_decals(t, x, z, size, 1);
  // Texture matrix, binding and enable state belong to the active unit, so unit 1 is cleaned up
  // while selected, before unit 0 becomes current again.
  gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
  shader_use_program(SHADER_FIXED);
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

// Specular strength 0 and the exponent's green, then the decals' own.
void render_tile_specular(Terrain* t, int32_t x, int32_t z, int32_t size) {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  // With texturing off, the quad fills the target with this flat colour.
  glColor3f(0, 1, 1);
  full_quad();
  draw_decals(t, x, z, size, 2);
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

// Renders one item; false when it could not be drawn at all and should stay
// as it was (a window smaller than the texture with the back-buffer method).
bool render_item(Terrain* t, const int32_t textures[3], int32_t x, int32_t z, int32_t size) {
  const int32_t texture = textures[0];
  if (t->render_method == 1) {
    ground_render_tile_soft(t, texture, x, z, size);
    return true;
  }
  if (t->render_method == 2 && (window_width < t->texture_size || window_height < t->texture_size)) {
    if (!ground_process.small_window_reported) {
      ground_process.small_window_reported = 1;
      con_print("The window is smaller than the ground texture size");
    }
    return false;
  }
  if (t->render_method != 2 && t->render_method != 3) return true;
  // A refused target still ends in true, so the caller counts the item as done and does not try it
  // again at every update.
  if (begin_tile_target(t, texture)) {
    render_tile_colour(t, x, z, size);
    finish_pass(t, texture);
  }
  if (!t->use_shaders || !gl_procs.glActiveTextureARB) return true;
  if (textures[1] && begin_tile_target(t, textures[1])) {
    render_tile_normals(t, x, z, size);
    finish_pass(t, textures[1]);
  }
  if (textures[2] && begin_tile_target(t, textures[2])) {
    render_tile_specular(t, x, z, size);
    finish_pass(t, textures[2]);
  }
  return true;
}

int32_t level_cells(int32_t L) { return 1 << L; }

// Wraps the three ids because a plain array cannot be returned by value. The temporary lives until
// the render_item call that uses it has ended.
struct TileIds {
  int32_t id[3];
};
TileIds tile_textures(const Terrain* t, int32_t i) {
  // A missing normal or specular table gives id 0, which makes render_item skip that pass.
  return {{t->ground_textures[i], t->ground_normal_textures ? t->ground_normal_textures[i] : 0,
           t->ground_specular_textures ? t->ground_specular_textures[i] : 0}};
}

}  // namespace

// A detail level above ground_ring_last leaves no rings to draw, since the loops from first to
// last are then empty.
int32_t ground_ring_first(const Terrain*) { return ground_detail_level < 0 ? 0 : ground_detail_level; }

int32_t ground_ring_last(const Terrain* t) {
  // Four tiles of 2^L cells must fit across the map, which limits L to exponent - 2. Level 5 is
  // the highest, because 64 cells are already the size of a base tile.
  const int32_t top = t->exponent - 2;
  return top < 5 ? top : 5;
}

// Gives the first of the four ring tiles along one axis, counted in tiles of level L. At level 2
// with c = 100, (100 - 4) >> 3 is 12 and o is 11. Position 100 / 8 = 12.5 then lies 1.5 tiles into
// the ring, and the ring moves on only when c passes the middle of a tile.
int32_t ground_ring_origin(const Terrain* t, int32_t L, int32_t c) {
  if (c <= CAMERA_CELL_NONE) return CAMERA_CELL_NONE;
  int32_t o = ((c - (1 << L)) >> (L + 1)) - 1;
  const int32_t hi = (1 << (t->exponent - L)) - 4;
  // The upper limit comes first because it can be negative: exponent 6 at level 5 gives -2, and
  // the next test brings o back to 0.
  if (o > hi) o = hi;
  if (o < 0) o = 0;
  return o;
}

void ground_update_textures(Terrain* t) {
  if (!lod_exponent_ok(t) || t->render_method < 1 || t->render_method > 3 || !t->ground_tile_stamps || !t->ground_textures) return;
  decide_chip_workaround();
  const int32_t n = t->exponent, tiles = 1 << (n - 6);
  int32_t old_origin[RING_LEVELS][2];
  for (int32_t L = 0; L < RING_LEVELS; L++)
    for (int a = 0; a < 2; a++)
      old_origin[L][a] = t->camera_cell[0] <= CAMERA_CELL_NONE ? CAMERA_CELL_NONE
                                                               : ground_ring_origin(t, L, t->camera_cell[a]);
  for (int32_t r = 0; r < tiles; r++)
    for (int32_t c = 0; c < tiles; c++) {
      // A stamp of -1 means never drawn, 0 means current, and a positive value means out of date,
      // with smaller ones older.
      int32_t& state = t->ground_tile_stamps[r * tiles + c];
      if (state != -1) continue;
      if (render_item(t, tile_textures(t, r * tiles + c).id, 64 * c, 64 * r, 64)) state = 0;
    }
  // Cleared after the base tiles are filled, so the counter covers only the single item drawn
  // later in this call.
  t->decals_drawn = 0;
  t->camera_cell[0] = terrain_camera_cell(t->camera_position[0], t->spacing);
  t->camera_cell[1] = terrain_camera_cell(t->camera_position[2], t->spacing);
  // Levels outside the drawn range are shifted too, so their slots still match the camera if the
  // detail level changes.
  for (int32_t L = RING_LEVELS - 1; L >= 0; L--) {
    const int32_t ox = ground_ring_origin(t, L, t->camera_cell[0]), oz = ground_ring_origin(t, L, t->camera_cell[1]);
    // Without an earlier camera position there is nothing to shift, so the whole ring is marked
    // empty.
    if (old_origin[L][0] == CAMERA_CELL_NONE) {
      memset(t->ring_valid[L], 0, sizeof t->ring_valid[L]);
      memset(t->ring_stamps[L], 0, sizeof t->ring_stamps[L]);
      continue;
    }
    const int32_t dx = ox - old_origin[L][0], dz = oz - old_origin[L][1];
    if (dx == 0 && dz == 0) continue;
    int32_t (*arrays[3])[4] = {t->ring_textures[L], t->ring_normal_textures[L], t->ring_specular_textures[L]};
    for (auto* a : arrays) {
      int32_t copy[4][4];
      memcpy(copy, a, sizeof copy);
      // Texture ids wrap around, so each one keeps exactly one slot and is reused. With dx = 1,
      // column 0 takes over the old column 1, and column 3 receives the texture that left on the
      // other side. The double modulo keeps negative shifts in range.
      for (int32_t r = 0; r < 4; r++)
        for (int32_t c = 0; c < 4; c++) a[r][c] = copy[((r + dz) % 4 + 4) % 4][((c + dx) % 4 + 4) % 4];
    }
    int32_t valid[4][4], stamps[4][4];
    memcpy(valid, t->ring_valid[L], sizeof valid);
    memcpy(stamps, t->ring_stamps[L], sizeof stamps);
    for (int32_t r = 0; r < 4; r++)
      for (int32_t c = 0; c < 4; c++) {
        const int32_t sr = r + dz, sc = c + dx;
        // Flags and stamps do not wrap: a slot whose picture came round from the far side shows
        // the wrong ground and must be drawn again.
        const bool inside = sr >= 0 && sr < 4 && sc >= 0 && sc < 4;
        t->ring_valid[L][r][c] = inside ? valid[sr][sc] : 0;
        t->ring_stamps[L][r][c] = inside ? stamps[sr][sc] : 0;
      }
  }
  const int32_t first = ground_ring_first(t), last = ground_ring_last(t);
  auto render_slot = [&](int32_t L, int32_t r, int32_t c) {
    const int32_t ox = ground_ring_origin(t, L, t->camera_cell[0]), oz = ground_ring_origin(t, L, t->camera_cell[1]);
    const int32_t cells = level_cells(L);
    const int32_t saved_valid = t->ring_valid[L][r][c], saved_stamp = t->ring_stamps[L][r][c];
    // Stamp and flag are set as if drawing had worked and put back if render_item refuses, so the
    // slot stays due for a later update.
    t->ring_stamps[L][r][c] = 0;
    t->ring_valid[L][r][c] = 1;
    const int32_t ids[3] = {t->ring_textures[L][r][c], t->ring_normal_textures[L][r][c],
                            t->ring_specular_textures[L][r][c]};
    if (!render_item(t, ids, (ox + c) * cells, (oz + r) * cells, cells)) {
      t->ring_valid[L][r][c] = saved_valid;
      t->ring_stamps[L][r][c] = saved_stamp;
    }
  };
  // Empty slots are filled from the coarsest level down, so wide areas get a picture first. The
  // call ends after one attempt, and stale pictures wait until no slot in the drawn levels is
  // empty.
  for (int32_t L = last; L >= first; L--)
    for (int32_t r = 0; r < 4; r++)
      for (int32_t c = 0; c < 4; c++)
        if (!t->ring_valid[L][r][c]) {
          render_slot(L, r, c);
          return;
        }
  // kind is -1 for nothing found, 0 for a ring slot and 1 for a base tile, whose index then goes
  // into br. The strict comparison gives equal stamps to the first found: finer rings before
  // coarser ones, and rings before base tiles.
  int32_t best = 0, kind = -1, bl = 0, br = 0, bc = 0;
  for (int32_t L = first; L <= last; L++)
    for (int32_t r = 0; r < 4; r++)
      for (int32_t c = 0; c < 4; c++) {
        const int32_t s = t->ring_stamps[L][r][c];
        if (s > 0 && (kind < 0 || s < best)) best = s, kind = 0, bl = L, br = r, bc = c;
      }
  for (int32_t i = 0; i < tiles * tiles; i++) {
    const int32_t s = t->ground_tile_stamps[i];
    if (s > 0 && (kind < 0 || s < best)) best = s, kind = 1, br = i;
  }
  if (kind == 0) {
    render_slot(bl, br, bc);
  } else if (kind == 1) {
    t->ground_tile_stamps[br] = 0;
    // A refused base tile gets its old stamp back and so keeps its place in the order.
    if (!render_item(t, tile_textures(t, br).id, 64 * (br % tiles), 64 * (br / tiles), 64))
      t->ground_tile_stamps[br] = best;
  }
}
