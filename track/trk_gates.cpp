// The track's "timing_gates" file: starting-gate places, timing gates and the
// first-lap and further-lap layouts, with the racing-line store they size.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "track/track_local.h"

// Reads, checks and writes the starting places, timing gates and lap layouts of the current track,
// all kept in track.layout. The reader releases the earlier layout, clears its counts and hands
// the text to the parser, which moves one position through the sections in a fixed order.
// First-lap and normal-lap entries share one array, with the first lap in front. The parser also
// adds a statue for each starting place, so the track's object arrays must exist before it runs.
enum { MAX_PLACES = 160, MAX_GATES = 256, MAX_LAP_ENTRIES = 256 };

// The section counts give the size of line_store, so they must still hold their old values here.
// The pointers are cleared but the counts are not; a second call frees nothing.
void trk_free_layout(void) {
  RaceLayout* L = &track.layout;
  if (L->line_store) {
    int32_t slots = (L->first_lap_sections + L->normal_lap_sections) * LINE_SLOTS_PER_SECTION;
    for (int32_t i = 0; i < slots; i++) free(L->line_store[i].points);
  }
  free(L->checkpoints);
  free(L->entries);
  free(L->line_store);
  free(L->line_plans);
  L->checkpoints = nullptr;
  L->entries = nullptr;
  L->line_store = nullptr;
  L->line_plans = nullptr;
}

// Scratch window of the record being read (main thread only).
static TextWindow win;

// Reads one keyword like " %80s "; 0 at the end of the text.
static int read_keyword(const char* text, int32_t length, int32_t* pos, char keyword[81]) {
  keyword[0] = 0;
  int used = -1;
  int n = sscanf(text_window(&win, text, length, *pos), " %80s %n", keyword, &used);
  if (n != 1) return 0;
  // When the scan ends before %n is stored, the position goes to the end of the text and the next
  // read finds nothing.
  if (used >= 0) *pos += used;
  else *pos = length;
  return 1;
}

// Stops at the first word that is not a number and leaves the position there, so the next keyword
// can still be read. Entries up to 99999 count as sections, higher ones do not: "3 100004 5"
// appends three entries and counts two sections.
static void read_entries(const char* text, int32_t length, int32_t* pos, GrowArray* entries, int32_t* sections) {
  int32_t read = 0;
  int value;
  while (read < MAX_LAP_ENTRIES) {
    int used = -1;
    if (sscanf(text_window(&win, text, length, *pos), "%d%n", &value, &used) != 1) break;
    *pos += used;
    grow_append(entries, &value);
    if (value <= 99999) (*sections)++;
    read++;
  }
}

// The startinggate section may be left out, but nothing of the laps is read without checkpoints.
// Starting places that were read stay even if the lap layout is dropped later.
void trk_parse_timing_gates(const char* text, int32_t length) {
  RaceLayout* L = &track.layout;
  int32_t pos = 0;
  char keyword[81];
  if (!read_keyword(text, length, &pos, keyword)) return;

  if (!strcmp(keyword, "startinggate:")) {
    int32_t count = 0;
    while (count < MAX_PLACES) {
      float v[4];
      int used = -1;
      // A record that doesn't match ends the list without moving the position, so the same text is
      // then read as a keyword.
      if (sscanf(text_window(&win, text, length, pos), " [ %f %f %f ] %f %n", &v[0], &v[1], &v[2], &v[3], &used) != 4 || used < 0) break;
      if (!finite_all(v, 4)) break;
      pos += used;
      float a = v[3];
      // Wraps the angle into -pi to pi. For 3pi/2, f is 1.25, its fraction 0.25 gives pi/2, and
      // less pi that is -pi/2. It also keeps the value below 3.25, from which trk_add_statue takes
      // an angle for a facing distance.
      if (a < -(float)M_PI || a > (float)M_PI) {
        float f = (a + (float)M_PI) / (2.0f * (float)M_PI);
        a = (f - std::floor(f)) * 2.0f * (float)M_PI - (float)M_PI;
      }
      L->start_positions[count][0] = v[0];
      L->start_positions[count][1] = v[1];
      L->start_positions[count][2] = v[2];
      L->start_angles[count] = a;
      // The gate statue stands 3 units behind the place along its heading; at angle 0 that is z -
      // 3.
      L->start_statues[count] = trk_add_statue(v[0] - 3.0f * std::sin(a), v[1], v[2] - 3.0f * std::cos(a), a,
                                               "@startgate.pq", "@startgate.ppm", "@startgate.shp");
      count++;
    }
    L->start_count = count;
    if (!read_keyword(text, length, &pos, keyword)) return;
  }
  if (strcmp(keyword, "checkpoints:") != 0) return;

  GrowArray gates, entries;
  grow_init(&gates, sizeof(TimingGate));
  grow_init(&entries, sizeof(int32_t));
  while (gates.count < MAX_GATES) {
    float v[7];
    int used = -1;
    if (sscanf(text_window(&win, text, length, pos), "%f [ %f %f %f ] [ %f %f %f ] %n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
               &used) != 7 || used < 0)
      break;
    if (!finite_all(v, 7)) break;
    pos += used;
    TimingGate g;
    g.length = v[0];
    for (int i = 0; i < 3; i++) {
      g.position[i] = v[1 + i];
      g.direction[i] = v[4 + i];
    }
    g.caution = 0;
    grow_append(&gates, &g);
  }
  int32_t first_count = 0, first_sections = 0, normal_sections = 0;
  int have = read_keyword(text, length, &pos, keyword);
  if (have && !strcmp(keyword, "firstlap:")) {
    read_entries(text, length, &pos, &entries, &first_sections);
    // Marks where the normal lap begins in the shared entries array.
    first_count = entries.count;
    have = read_keyword(text, length, &pos, keyword);
  }
  if (have && !strcmp(keyword, "normallap:")) read_entries(text, length, &pos, &entries, &normal_sections);
  int32_t normal_count = entries.count - first_count;

  int32_t* e = (int32_t*)entries.data;
  // Forces each entry onto an existing gate. With 10 gates, -3 becomes 0 and 100012 becomes 9 plus
  // the flag. The limit of 99999 matches read_entries, so flags and section counts agree. With no
  // gates the index becomes -1, but the layout is then dropped below.
  for (int32_t i = 0; i < entries.count; i++) {
    int32_t v = e[i] < 0 ? 0 : e[i];
    int32_t flag = v > 99999 ? LAYOUT_NO_SECTION : 0;
    int32_t g = v % 100000;
    if (g > gates.count - 1) g = gates.count - 1;
    e[i] = g + flag;
  }
  // A layout is kept only if it has gates and both laps have at least one entry that counts as a
  // section. Otherwise the pointers stay null.
  if (gates.count == 0 || first_count == 0 || normal_count == 0 || first_sections == 0 || normal_sections == 0) {
    grow_free(&gates);
    grow_free(&entries);
    return;
  }
  int32_t sections = first_sections + normal_sections;
  L->checkpoints = (TimingGate*)mem_xmalloc((size_t)gates.count * sizeof(TimingGate));
  memcpy(L->checkpoints, gates.data, (size_t)gates.count * sizeof(TimingGate));
  L->entries = (int32_t*)mem_xmalloc((size_t)entries.count * sizeof(int32_t));
  memcpy(L->entries, entries.data, (size_t)entries.count * sizeof(int32_t));
  L->checkpoint_count = gates.count;
  L->first_lap_count = first_count;
  L->normal_lap_count = normal_count;
  L->first_lap_sections = first_sections;
  L->normal_lap_sections = normal_sections;
  grow_free(&gates);
  grow_free(&entries);

  int32_t slots = sections * LINE_SLOTS_PER_SECTION;
  L->line_store = (AutoPilotLineSlot*)mem_xmalloc((size_t)slots * sizeof(AutoPilotLineSlot));
  for (int32_t i = 0; i < slots; i++) {
    AutoPilotLineSlot* s = &L->line_store[i];
    // Cleared slots have null points, which trk_free_layout can free even if no line was ever
    // stored. Zero would be the shortest possible time, so the tick fields start at a million
    // instead.
    memset(s, 0, sizeof *s);
    s->section_ticks = s->pair_ticks = s->best_section_ticks = s->best_pair_ticks = 1000000;
    s->last_picked_tick = -1000000;
  }
  // Three integers for each section of both laps together.
  L->line_plans = (int32_t*)mem_xmalloc((size_t)3 * sections * sizeof(int32_t));
  memset(L->line_plans, 0, (size_t)3 * sections * sizeof(int32_t));
  L->next_line_id = 0;
}

void trk_read_timing_gates(const char* path) {
  RaceLayout* L = &track.layout;
  // A layout left from an earlier reading is released, not overwritten.
  trk_free_layout();
  // Cleared only after the release, which needs the old counts. If the file can't be read, the
  // track is left with no gates and no starting places.
  L->checkpoint_count = L->first_lap_count = L->normal_lap_count = 0;
  L->first_lap_sections = L->normal_lap_sections = 0;
  L->start_count = 0;
  int32_t length;
  char* text = trk_file_read(path, TRK_TEXT_MAX, &length);
  if (!text) return;
  trk_parse_timing_gates(text, length);
  free(text);
  if (setting_verbosity >= 1)
    tova_log_printf("Found %d timing gates, first lap has %d gates, normal lap has %d\n", L->checkpoint_count,
                    L->first_lap_count, L->normal_lap_count);
}

// Returns the index of the first bad gate in lap order, or -1 if there is none or no layout. Gates
// that no lap uses are not checked.
int32_t trk_unpassable_gate(const Terrain* terrain) {
  const RaceLayout* L = &track.layout;
  if (!L->checkpoints || !L->entries) return -1;
  // Without a terrain the side is 0, which turns the bounds check off.
  float side = terrain ? terrain->world_size : 0.0f;
  for (int32_t i = 0; i < L->first_lap_count + L->normal_lap_count; i++) {
    int32_t g = L->entries[i] % LAYOUT_NO_SECTION;
    if (g < 0 || g >= L->checkpoint_count) continue;
    const TimingGate* gate = &L->checkpoints[g];
    float r = gate->length, x = gate->position[0], z = gate->position[2];
    // Written as "not above" so that a value that is not a number fails too.
    if (!(r > 0.0f) || !std::isfinite(r) || !std::isfinite(x) || !std::isfinite(z)) return g;
    if (!std::isfinite(gate->direction[0]) || !std::isfinite(gate->direction[2])) return g;
    // The gate's length is taken as its reach in x and z, which must touch the terrain square. At
    // x = -20 a length of 15 ends at -5 and fails, while 25 reaches 5 and passes.
    if (side > 0.0f && (x + r < 0.0f || z + r < 0.0f || x - r > side || z - r > side)) return g;
  }
  return -1;
}

// Writes the sections in the order the parser expects and leaves out empty ones. Lap entries are
// written with their flag still added.
void trk_format_timing_gates(TextOut* out) {
  const RaceLayout* L = &track.layout;
  if (L->start_count > 0) {
    text_printf(out, "startinggate:\n");
    for (int32_t i = 0; i < L->start_count; i++) {
      text_printf(out, "[%f %f %f]", L->start_positions[i][0], L->start_positions[i][1], L->start_positions[i][2]);
      text_printf(out, " %f\n", L->start_angles[i]);
    }
  }
  if (L->checkpoint_count > 0) {
    text_printf(out, "checkpoints:\n");
    for (int32_t i = 0; i < L->checkpoint_count; i++) {
      const TimingGate* g = &L->checkpoints[i];
      text_printf(out, "%f ", g->length);
      text_printf(out, "[%f %f %f]", g->position[0], g->position[1], g->position[2]);
      text_printf(out, " ");
      text_printf(out, "[%f %f %f]", g->direction[0], g->direction[1], g->direction[2]);
      text_printf(out, "\n");
    }
  }
  if (L->first_lap_count > 0) {
    text_printf(out, "firstlap:\n");
    for (int32_t i = 0; i < L->first_lap_count; i++) text_printf(out, "%d ", L->entries[i]);
    text_printf(out, "\n");
  }
  if (L->normal_lap_count > 0) {
    text_printf(out, "normallap:\n");
    for (int32_t i = 0; i < L->normal_lap_count; i++) text_printf(out, "%d ", L->entries[L->first_lap_count + i]);
    text_printf(out, "\n");
  }
}

int trk_save_timing_gates(void) {
  char name[1100];
  TextOut out = {};
  if (!track.folder || !trk_file_name(name, sizeof name, track.folder, "timing_gates")) {
    con_printf("Can't open 'timing_gates'\n");
    return 0;
  }
  trk_format_timing_gates(&out);
  // An empty layout never allocates the builder's data, so an empty string stands in and an empty
  // file is written.
  int ok = trk_file_write(name, out.data ? out.data : "", out.length);
  text_free(&out);
  return ok;
}
