// Tile painting: the chosen ground tile along the mouse's path, with the
// neighbouring entries switched to transition tiles that fit.
#include <cmath>
#include <cstdlib>

#include "editor/editor.h"
#include "view/view.h"

namespace {

// Paints by visiting the tile entries near the mouse's segment, setting each one in reach and then
// adjusting its eight neighbours. A neighbour is compared by the ground types at its four corners,
// and only the corners it shares with the painted entry are forced to the new type. Tilemap writes
// happen only inside the map and while the heights are not locked.
const int32_t CORNER_BITS[4] = {8, 4, 2, 1};

// The ground type of each corner, in the order 8, 4, 2, 1.
void corner_types(int32_t code, int32_t out[4]) {
  // A set corner bit picks the second type. Code 0x010205 has types 1 and 2 and bits 0101, giving
  // 1, 2, 1, 2.
  const int32_t first = (code >> 16) & 0xff, second = (code >> 8) & 0xff;
  for (int k = 0; k < 4; k++) out[k] = (code & CORNER_BITS[k]) ? second : first;
}

void paint_entry(Terrain* t, int32_t tx, int32_t tz, int32_t tile) {
  const int32_t N = 1 << t->exponent;
  int32_t variants[TILE_MAX];
  int32_t count = 0;
  for (int32_t i = 0; i < t->tile_count && i < TILE_MAX; i++)
    if (t->tile_codes[i] == t->tile_codes[tile]) variants[count++] = i;
  // Tiles with an identical code count as variants of one another, and one is drawn at random.
  const int32_t v = count >= 2 ? variants[rand() % count] : tile;
  if (tx >= 0 && tx < N && tz >= 0 && tz < N && !t->heights_locked) {
    t->modified = 1;
    t->tilemap[(size_t)tz * N + tx] = (uint8_t)v;
  }
  // Each mask names the neighbour's corners that touch this entry: the one at tx - 1 shares its
  // corners 4 and 1, hence 5. The tile, not the variant, is passed because it doubles as the
  // ground type.
  editor_fit_transition(tx - 1, tz - 1, tile, 1);
  editor_fit_transition(tx, tz - 1, tile, 3);
  editor_fit_transition(tx + 1, tz - 1, tile, 2);
  editor_fit_transition(tx - 1, tz, tile, 5);
  editor_fit_transition(tx + 1, tz, tile, 10);
  editor_fit_transition(tx - 1, tz + 1, tile, 4);
  editor_fit_transition(tx, tz + 1, tile, 12);
  editor_fit_transition(tx + 1, tz + 1, tile, 8);
}

int32_t clamp_to(int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }

}  // namespace

void editor_fit_transition(int32_t tx, int32_t tz, int32_t type, int32_t mask) {
  Terrain* t = editor.terrain;
  const int32_t N = 1 << t->exponent;
  // The read is clamped to the edge, while the write below is skipped for entries outside the map.
  const int32_t e = t->tilemap[(size_t)clamp_to(tz, N - 1) * N + clamp_to(tx, N - 1)];
  int32_t want[4];
  corner_types(t->tile_codes[e], want);
  bool fits = true;
  for (int k = 0; k < 4; k++)
    if ((mask & CORNER_BITS[k]) && want[k] != type) fits = false;
  if (fits) return;
  for (int k = 0; k < 4; k++)
    if (mask & CORNER_BITS[k]) want[k] = type;
  for (int32_t i = 0; i < t->tile_count && i < TILE_MAX; i++) {
    int32_t have[4];
    corner_types(t->tile_codes[i], have);
    // Corners are compared rather than codes, since different codes can describe the same corners:
    // 0x010205 and 0x02010A both give 1, 2, 1, 2.
    if (have[0] != want[0] || have[1] != want[1] || have[2] != want[2] || have[3] != want[3]) continue;
    if (tx >= 0 && tx < N && tz >= 0 && tz < N && !t->heights_locked) {
      t->modified = 1;
      t->tilemap[(size_t)tz * N + tx] = (uint8_t)i;
    }
    // The first match ends the search; with no match the neighbour keeps its tile.
    return;
  }
}

void editor_paint_tiles(float x0, float z0, float x1, float z1, float r) {
  Terrain* t = editor.terrain;
  const float sp = t->spacing;
  const int32_t hi = t->side - 2;
  const int32_t ax = clamp_to((int32_t)floorf((fminf(x0, x1) - r) / sp), hi);
  const int32_t bx = clamp_to((int32_t)ceilf((fmaxf(x0, x1) + r) / sp), hi);
  const int32_t az = clamp_to((int32_t)floorf((fminf(z0, z1) - r) / sp), hi);
  const int32_t bz = clamp_to((int32_t)ceilf((fmaxf(z0, z1) + r) / sp), hi);
  terrain_relight_region(t, ax, az, bx, bz);
  int32_t tile = (int32_t)editor_tile.value;
  tile = clamp_to(tile, TILE_MAX - 1);
  const float dx = x1 - x0, dz = z1 - z0;
  const float L = dx * dx + dz * dz;
  // Odd grid points each stand for one entry: 5 halves to entry 2 and 7 to entry 3, so none is
  // visited twice.
  for (int32_t z = az | 1; z < bz; z += 2) {
    for (int32_t x = ax | 1; x < bx; x += 2) {
      const float px = (float)x * sp, pz = (float)z * sp;
      const float q = dx * (px - x0) + dz * (pz - z0);
      float d;
      // Testing this end first also catches a segment of zero length, where q and L are both 0 and
      // the division below would fail.
      if (q >= L) d = hypotf(px - x1, pz - z1);
      else if (q > 0) d = hypotf(px - (x0 + dx * q / L), pz - (z0 + dz * q / L));
      else d = hypotf(px - x0, pz - z0);
      if (d <= r) paint_entry(t, x / 2, z / 2, tile);
    }
  }
}
