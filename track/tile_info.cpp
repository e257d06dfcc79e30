// The tile table: the "tileinfo" file (and the older "texturelist"), and the
// decoding of tile names into ground types and corner bits.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "core/vfs.h"
#include "track/track_local.h"

// Turns a track's tile description into rows of the terrain's tile tables. In a "tileinfo" text
// the keys change one tile under construction in file order, and "addtile" stores it as the next
// row and starts again from defaults; in a "texturelist" each line that is not blank is a row of
// its own. Both parsers collect the tile names and decode them only at the end, because a name can
// refer to types listed in later rows.
static const float MIN_KEY = 0.00000095367431640625f;  // 2^-20: a real key is never 0

// The memset leaves kind at 0, so a caller that wants the entry used has to set kind afterwards.
static void default_roost(RoostType* r) {
  memset(r, 0, sizeof *r);
  r->texture = 0;
  r->count = 10.0f;
  r->dig = 1.0f;
  r->slip_threshold = 4.0f;
  r->slow_angle = 1.5707964f;
  r->fast_angle = 0.19634955f;
  r->slow_speed = 0.0f;
  r->fast_speed = 64.0f;
  r->size = 0.25f;
  r->grow = 4.0f;
  r->drag = 0.5f;
  r->vscale = 1.0f;
  r->randomize = 15.0f;
  r->r = r->g = r->b = r->a = 255;
  r->fade_r = r->fade_g = r->fade_b = 0;
  r->fade_a = -2;
}

// The values stand in the order of EROSION_KEYS; the same index selects the key, its default and
// the place in the stored row.
static const float EROSION_DEFAULTS[8] = {1.0f, 50.0f, 150.0f, 2.0f, 4.0f, 0.25f, 10.0f, 15.0f};
static const char* const EROSION_KEYS[8] = {"erode_depth",  "erode_lower",     "erode_upper",     "erode_displacement",
                                            "erode_radius", "erode_max_slope", "erode_off_speed", "erode_on_speed"};

// The tile under construction.
struct TileBuild {
  // Only one of texture and pixels is filled, depending on the terrain's render method.
  int32_t texture;
  void* pixels;
  int32_t width, height;
  char name[1024];
  float friction[8][2];  // value, key
  int32_t friction_count;
  float roll[8][3];  // a, b, key
  int32_t roll_count;
  RoostType roost[4];
  // Counts the roost lines seen; the entries from here on keep kind 0.
  int32_t roost_count;
  float erosion[8];
};

// Restores all defaults, so nothing carries over from one tile to the next and each must state its
// own settings.
static void tile_begin(TileBuild* t) {
  memset(t, 0, sizeof *t);
  for (RoostType& r : t->roost) default_roost(&r);
  for (RoostType& r : t->roost) r.kind = 0;
  memcpy(t->erosion, EROSION_DEFAULTS, sizeof t->erosion);
}

static void load_tile_image(Terrain* terrain, const char* name, int32_t* texture, void** pixels, int32_t* w,
                            int32_t* h) {
  // On a failed read in method 1 the outputs are left untouched, so callers clear them beforehand.
  if (terrain->render_method == 1) {
    uint8_t* p = nullptr;
    int32_t pw = 0, ph = 0;
    if (trk_asset_hooks.image && trk_asset_hooks.image(name, &p, &pw, &ph)) {
      *pixels = p;
      *w = pw;
      *h = ph;
    }
  } else {
    *texture = trk_texture(name);
  }
}

static int compare_key2(const void* a, const void* b) {
  // Each element is a value followed by its key. The keys are compared, not subtracted, since a
  // difference such as 0.5 would become 0 as an int and count as equal.
  float ka = ((const float*)a)[1], kb = ((const float*)b)[1];
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}
static int compare_key3(const void* a, const void* b) {
  float ka = ((const float*)a)[2], kb = ((const float*)b)[2];
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// Stores the finished tile as table row index.
static void tile_store(Terrain* terrain, int32_t index, TileBuild* t) {
  terrain->tile_textures[index] = t->texture;
  terrain->tile_pixels[index] = t->pixels;
  terrain->tile_widths[index] = t->width;
  terrain->tile_heights[index] = t->height;
  // Stable sorts of at most eight points keep equal keys in file order.
  qsort(t->friction, (size_t)t->friction_count, sizeof t->friction[0], compare_key2);
  qsort(t->roll, (size_t)t->roll_count, sizeof t->roll[0], compare_key3);
  for (int p = 0; p < 8; p++) {
    terrain->friction[index][p] = p < t->friction_count ? t->friction[p][0] : 0.0f;
    // Unused places get key 0, which no parsed point can have because its key is raised to at
    // least MIN_KEY. Two points thus give two positive keys followed by six zeros.
    terrain->friction_key[index][p] = p < t->friction_count ? t->friction[p][1] : 0.0f;
    terrain->roll_resist[index][p][0] = p < t->roll_count ? t->roll[p][0] : 0.0f;
    terrain->roll_resist[index][p][1] = p < t->roll_count ? t->roll[p][1] : 0.0f;
    terrain->roll_resist_key[index][p] = p < t->roll_count ? t->roll[p][2] : 0.0f;
  }
  // A tile without friction lines gets one point, so the first place of a row holds a real key in
  // this case too. The same is done for rolling resistance below.
  if (t->friction_count == 0) {
    terrain->friction[index][0] = 1.0f;
    terrain->friction_key[index][0] = 1.0f;
  }
  if (t->roll_count == 0) {
    terrain->roll_resist[index][0][0] = 5.0f;
    terrain->roll_resist[index][0][1] = 15.0f;
    terrain->roll_resist_key[index][0] = 1.0f;
  }
  memcpy(terrain->roost[index], t->roost, sizeof t->roost);
  memcpy(terrain->erosion[index], t->erosion, sizeof t->erosion);
}

// Splits a roost value into words (double quotes group) and reads them.
static void read_roost(RoostType* r, const char* value) {
  // FLOAT_NAMES and floats are matched by index, so an entry must be added at the same place in
  // both. The '=' is part of the name, which keeps "r=" from matching "randomize=".
  static const char* const FLOAT_NAMES[12] = {"count=",      "dig=",       "slip_threshold=", "slow_angle=",
                                              "fast_angle=", "slow_speed=", "fast_speed=",     "size=",
                                              "grow=",       "drag=",      "vscale=",         "randomize="};
  float* floats[12] = {&r->count,      &r->dig,  &r->slip_threshold, &r->slow_angle, &r->fast_angle, &r->slow_speed,
                       &r->fast_speed, &r->size, &r->grow,           &r->drag,       &r->vscale,     &r->randomize};
  static const char* const BYTE_NAMES[8] = {"r=", "g=", "b=", "a=", "fade_r=", "fade_g=", "fade_b=", "fade_a="};
  // The first four of BYTE_NAMES go to colour and the last four to fades, which is what the tests
  // on i < 4 below rely on.
  uint8_t* colour[4] = {&r->r, &r->g, &r->b, &r->a};
  int8_t* fades[4] = {&r->fade_r, &r->fade_g, &r->fade_b, &r->fade_a};
  char word[1024];
  const char* p = value;
  for (;;) {
    while (*p && strchr(" \f\n\r\t\v", *p)) p++;
    if (!*p) break;
    int n = 0, quoted = 0;
    // A quote is dropped from the word but switches whether blanks end it, so texture="my
    // dust.png" arrives as one word. An unclosed quote runs to the end of the value, and
    // characters beyond 1023 are discarded.
    while (*p && (quoted || !strchr(" \f\n\r\t\v", *p))) {
      if (*p == '"') quoted = !quoted;
      else if (n < (int)sizeof word - 1) word[n++] = *p;
      p++;
    }
    word[n] = 0;
    if (!strncmp(word, "texture=", 8)) {
      r->texture = trk_texture(word + 8);
      continue;
    }
    if (!strncmp(word, "splash=", 7)) {
      char* end;
      double v = strtod(word + 7, &end);
      // Any number other than zero selects kind 2; zero or an unreadable value leaves the kind as
      // the caller set it.
      if (end != word + 7 && v != 0.0) r->kind = 2;
      continue;
    }
    int done = 0;
    for (int i = 0; i < 12 && !done; i++) {
      size_t l = strlen(FLOAT_NAMES[i]);
      if (strncmp(word, FLOAT_NAMES[i], l) != 0) continue;
      done = 1;
      char* end;
      double v = strtod(word + l, &end);
      // Only a missing or non-finite number is refused, and it sets the field to 0 instead of
      // keeping the default. Text behind a valid number is ignored, so "10x" reads as 10.
      if (end == word + l || !std::isfinite(v)) {
        *floats[i] = 0.0f;
        con_printf("tileinfo warning: bad %.*s\n", (int)l - 1, FLOAT_NAMES[i]);
      } else {
        *floats[i] = (float)v;
      }
    }
    for (int i = 0; i < 8 && !done; i++) {
      size_t l = strlen(BYTE_NAMES[i]);
      if (strncmp(word, BYTE_NAMES[i], l) != 0) continue;
      done = 1;
      char* end;
      double v = strtod(word + l, &end);
      // The limit keeps the conversion to int32_t in range. Fades are divided by 128 before they
      // are converted, so theirs is 128 times as large.
      int ok = end != word + l && std::isfinite(v) && std::fabs(v) < 2e9 * (i < 4 ? 1.0 : 128.0);
      if (!ok) con_printf("tileinfo warning: bad %.*s\n", (int)l - 1, BYTE_NAMES[i]);
      // The low byte is kept, as the colour arithmetic expects.
      int32_t iv = ok ? (i < 4 ? (int32_t)v : (int32_t)(v / 128.0)) : 0;
      // A colour of 300 is stored as 300 & 255 = 44. A fade of -256 is first divided to -2, and
      // its low byte, 254, reads as -2 again in an int8_t.
      if (i < 4) *colour[i] = (uint8_t)(iv & 255);
      else *fades[i - 4] = (int8_t)(uint8_t)(iv & 255);
    }
    if (!done) con_printf("tileinfo warning: unknown roost parameter '%.40s'\n", word);
  }
}

// The name kept for decoding: from the last '/' on, else without a leading '@'.
static char* decoding_name(const char* texture) {
  // The slash itself stays in the copy: "@ground/dirt.png" gives "/dirt.png", while "@dirt.png"
  // gives "dirt.png". The caller owns the block and frees it after decoding.
  const char* slash = strrchr(texture, '/');
  const char* s = slash ? slash : (texture[0] == '@' ? texture + 1 : texture);
  size_t l = strlen(s);
  char* copy = (char*)mem_xmalloc(l + 1);
  memcpy(copy, s, l + 1);
  return copy;
}

// Bad or unknown lines only cause a warning and are skipped, so the parse itself cannot fail.
// Settings after the last "addtile" are dropped with the unfinished tile.
void tile_parse_tileinfo(Terrain* terrain, const char* text, int32_t length) {
  TileBuild* t = (TileBuild*)mem_xmalloc(sizeof(TileBuild));
  tile_begin(t);
  char** names = (char**)mem_xmalloc(TILE_MAX * sizeof(char*));
  int32_t count = 0;
  char line[1024];
  int32_t pos = 0;
  // Stops at TILE_MAX rows, the size of the names array; further lines are not read.
  while (count < TILE_MAX && text_next_line(text, length, &pos, line, sizeof line)) {
    char* p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (!*p) continue;
    char* key = p;
    while (*p && !strchr(" \t\r\n", *p)) p++;
    // The line is split in place: a zero ends the key and p moves on to the value. When the line
    // ends at the key, p stays on the terminator and the value is empty.
    if (*p) *p++ = 0;
    while (*p == ' ' || *p == '\t') p++;
    char* value = p;
    value[strcspn(value, "\r\n")] = 0;

    if (!strcmp(key, "texture")) {
      // Cleared first, because a failed load leaves these as they were and a second texture line
      // would then keep the earlier image.
      t->texture = 0;
      t->pixels = nullptr;
      load_tile_image(terrain, value, &t->texture, &t->pixels, &t->width, &t->height);
      snprintf(t->name, sizeof t->name, "%s", value);
    } else if (!strcmp(key, "friction")) {
      float v[2];
      if (t->friction_count >= 8) con_printf("tileinfo warning: too many friction points\n");
      else if (sscanf(value, "%f %f", &v[0], &v[1]) != 2 || !finite_all(v, 2))
        con_printf("tileinfo warning: bad friction parameters\n");
      else {
        // Negative friction becomes 0, and keys are raised to MIN_KEY so that tile_store's zero
        // keys still mark unused places only.
        t->friction[t->friction_count][0] = v[0] < 0.0f ? 0.0f : v[0];
        t->friction[t->friction_count][1] = v[1] < MIN_KEY ? MIN_KEY : v[1];
        t->friction_count++;
      }
    } else if (!strcmp(key, "roll_resist")) {
      float v[3];
      if (t->roll_count >= 8) con_printf("tileinfo warning: too many roll_resist points\n");
      else if (sscanf(value, "%f %f %f", &v[0], &v[1], &v[2]) != 3 || !finite_all(v, 3))
        con_printf("tileinfo warning: bad roll_resist parameters\n");
      else {
        t->roll[t->roll_count][0] = v[0] < 0.0f ? 0.0f : v[0];
        t->roll[t->roll_count][1] = v[1] < 0.0f ? 0.0f : v[1];
        t->roll[t->roll_count][2] = v[2] < MIN_KEY ? MIN_KEY : v[2];
        t->roll_count++;
      }
    } else if (!strcmp(key, "roost")) {
      if (t->roost_count >= 4) {
        con_printf("tileinfo warning: too many roost types\n");
      } else {
        RoostType* r = &t->roost[t->roost_count++];
        default_roost(r);
        // Kind and default texture must be set before read_roost, which may replace either of them
        // with "splash=" or "texture=".
        r->kind = 1;
        r->texture = trk_texture("@roost.png");
        read_roost(r, value);
      }
    } else if (!strcmp(key, "addtile")) {
      tile_store(terrain, count, t);
      // The name goes in at the same index as the row just stored; tile_decode_all relies on the
      // two matching.
      names[count] = decoding_name(t->name);
      count++;
      tile_begin(t);
    } else {
      // Any key not handled above is either one of the erosion settings or unknown.
      int erosion = -1;
      for (int i = 0; i < 8; i++)
        if (!strcmp(key, EROSION_KEYS[i])) erosion = i;
      if (erosion < 0) {
        con_printf("tileinfo warning: Unknown identifier '%.950s'\n", key);
      } else {
        float v;
        // Unlike a bad roost number, an unreadable erosion value leaves the current setting in
        // place.
        if (sscanf(value, "%f", &v) == 1 && std::isfinite(v)) t->erosion[erosion] = v;
        else con_printf("tileinfo warning: bad %s\n", EROSION_KEYS[erosion]);
      }
    }
  }
  terrain->tile_count = count;
  tile_decode_all(terrain, names, count);
  for (int32_t i = 0; i < count; i++) free(names[i]);
  free(names);
  free(t);
}

int tile_read_tileinfo(Terrain* terrain, VfsFile* file) {
  GrowArray bytes;
  grow_init(&bytes, 1);
  char buffer[4096];
  int32_t got;
  // The limit is checked before each read, so the text can exceed TRK_TEXT_MAX by at most one
  // buffer.
  while (bytes.count <= TRK_TEXT_MAX && (got = vfs_read(file, buffer, sizeof buffer)) > 0)
    for (int32_t i = 0; i < got; i++) grow_append(&bytes, &buffer[i]);
  char zero = 0;
  // The parser gets zero-terminated text; the terminator is left out of the length passed on.
  grow_append(&bytes, &zero);
  tile_parse_tileinfo(terrain, (const char*)bytes.data, bytes.count - 1);
  grow_free(&bytes);
  return 1;
}

void tile_parse_texturelist(Terrain* terrain, const char* text, int32_t length) {
  char** names = (char**)mem_xmalloc(TILE_MAX * sizeof(char*));
  int32_t count = 0;
  char line[1024];
  int32_t pos = 0;
  while (count < TILE_MAX && text_next_line(text, length, &pos, line, sizeof line)) {
    char* p = line;
    while (*p && strchr(" \t\r\n\f\v", *p)) p++;
    if (!*p) continue;
    // Used when a line gives only a name: the same friction and rolling values that tile_store
    // supplies for a tile without points.
    float v[3] = {1.0f, 5.0f, 15.0f};
    int used = 0;
    const char* name = p;
    float f[3];
    // The three leading numbers are optional, but count only together. In "0.8 5 15 dirt.png" used
    // becomes 9 and the name starts there; without three finite numbers the whole line is the
    // name.
    if (sscanf(p, "%f %f %f %n", &f[0], &f[1], &f[2], &used) == 3 && finite_all(f, 3)) {
      memcpy(v, f, sizeof v);
      name = p + used;
    }
    // The name runs to the line's end, less the line end itself (CR LF too,
    // and a last line without one keeps its last character).
    char full[1030];
    size_t nl = strlen(name);
    while (nl > 0 && (name[nl - 1] == '\n' || name[nl - 1] == '\r')) nl--;
    snprintf(full, sizeof full, "@%.*s", (int)nl, name);
    int32_t t = count;
    for (int k = 0; k < 8; k++) {
      terrain->friction[t][k] = v[0];
      // Only the first place gets a positive key, so the row holds a single point although its
      // values are repeated in all eight.
      terrain->friction_key[t][k] = k == 0 ? 1.0f : 0.0f;
      terrain->roll_resist[t][k][0] = v[1];
      terrain->roll_resist[t][k][1] = v[2];
      terrain->roll_resist_key[t][k] = k == 0 ? 1.0f : 0.0f;
    }
    for (int k = 0; k < 4; k++) default_roost(&terrain->roost[t][k]);
    terrain->roost[t][0].kind = 1;
    terrain->roost[t][0].texture = trk_texture("@roost.png");
    for (int k = 1; k < 4; k++) terrain->roost[t][k].kind = 0;
    memcpy(terrain->erosion[t], EROSION_DEFAULTS, sizeof EROSION_DEFAULTS);
    // The row is cleared before loading because load_tile_image writes nothing when an image
    // cannot be read in method 1.
    terrain->tile_textures[t] = 0;
    terrain->tile_pixels[t] = nullptr;
    terrain->tile_widths[t] = terrain->tile_heights[t] = 0;
    load_tile_image(terrain, full, &terrain->tile_textures[t], &terrain->tile_pixels[t], &terrain->tile_widths[t],
                    &terrain->tile_heights[t]);
    // Kept for decoding: from the last '/' on, else the whole '@' name.
    const char* slash = strrchr(full, '/');
    const char* kept = slash ? slash : full;
    size_t kl = strlen(kept);
    names[count] = (char*)mem_xmalloc(kl + 1);
    memcpy(names[count], kept, kl + 1);
    count++;
  }
  terrain->tile_count = count;
  tile_decode_all(terrain, names, count);
  for (int32_t i = 0; i < count; i++) free(names[i]);
  free(names);
}

// Stores one code per tile, with the first type from bit 16, the second from bit 8 and the corner
// bits lowest.
void tile_decode_all(Terrain* terrain, char** names, int32_t count) {
  for (int32_t t = 0; t < count; t++) {
    int32_t code = tile_decode_name(names[t], names, count);
    // A tile whose first type is not listed counts as a type of its own: tile 3 gets 0x30300. The
    // result -256, for an unknown second type, is stored unchanged.
    terrain->tile_codes[t] = code == -1 ? (t << 16 | t << 8) : code;
  }
}

// The first index whose name equals s[0..len) followed by '.'.
static int32_t find_type(const char* s, size_t len, char* const* names, int32_t count) {
  // Requiring the '.' keeps "dirt" from matching "dirt2.png" or "dirt-sand.png". Reading
  // names[i][len] stays inside the string, because the len characters before it have just matched.
  for (int32_t i = 0; i < count; i++)
    if (strncmp(names[i], s, len) == 0 && names[i][len] == '.') return i;
  return -1;
}

// With the names "dirt.png", "sand.png" and "dirt-sand-0110.png", the last one finds types 0 and 1
// and the bits 6, giving 1 << 8 | 6 = 262.
int32_t tile_decode_name(const char* name, char* const* names, int32_t count) {
  const char* dash = strchr(name, '-');
  // Without a '-' the whole name up to its extension is the first type.
  const char* dot = strchr(name, '.');
  size_t first_len = dash ? (size_t)(dash - name) : (dot ? (size_t)(dot - name) : strlen(name));
  int32_t i = find_type(name, first_len, names, count);
  if (i < 0) return -1;
  // A plain tile has the same type in both places, with no corner bits.
  if (!dash) return i << 16 | i << 8;
  const char* rest = dash + 1;
  // "dirt-alt2.png" is another picture of "dirt" and gets the same code. The digit is required so
  // that a second type whose name merely begins with "alt" is still looked up.
  if (strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9') return i << 16 | i << 8;
  const char* dash2 = strchr(rest, '-');
  const char* dot2 = strchr(rest, '.');
  size_t second_len = dash2 ? (size_t)(dash2 - rest) : (dot2 ? (size_t)(dot2 - rest) : strlen(rest));
  int32_t k = find_type(rest, second_len, names, count);
  // Differs from -1, so that tile_decode_all does not replace it with the tile's own index.
  if (k < 0) return -256;
  if (!dash2) return i << 16 | k << 8;
  int32_t bits = 0;
  for (int c = 1; c <= 4; c++) {
    // The loop returns at the first character that is not 0 or 1, the terminator included, so a
    // short name is never read past its end. Such a tile keeps both types with corner bits 0.
    char ch = dash2[c];
    if (ch != '0' && ch != '1') return i << 16 | k << 8;
    // The first digit ends up as the highest of the four bits, so "1000" gives 8.
    bits = bits << 1 | (ch - '0');
  }
  return i << 16 | k << 8 | bits;
}
