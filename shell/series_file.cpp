// ".series" files and their "_standings" files.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/vfs.h"
#include "platform/tova.h"
#include "shell/main_local.h"
#include "shell/menu_local.h"
#include "shell/series.h"
#include "shell/shell_local.h"

// Loads the series files into series_list and keeps their finishing places on disk.
// series_load_all parses each file with series_read, which also sets standings_path, then reads
// the standings and has series_compute_overall derive the overall places from them. A series that
// does not open or parse is left out of the list. Standings hold one row per completed event, with
// places from 1 in the file and from 0 in memory. The list owns each series' events array, which
// series_free_all releases.
PointsSeries* series_list;
int32_t series_list_count;
int32_t series_pending = -1, series_pending_event = -1;

namespace {

bool ends_with(const char* s, const char* tail) {
  size_t n = strlen(s), m = strlen(tail);
  return n >= m && strcmp(s + n - m, tail) == 0;
}

// A text in double quotes (at most 1023 characters) or else one word.
bool read_text(VfsFile* f, char out[SERIES_TEXT_MAX]) {
  // Peeks while skipping blanks, so the first character of a word is still there for vfs_scanf.
  // Line ends count as blanks too.
  int c;
  while ((c = vfs_peekc(f)) == ' ' || c == '\t' || c == '\r' || c == '\n') vfs_getc(f);
  if (c < 0) return false;
  if (c != '"') return vfs_scanf(f, "%1023s", out) == 1;
  vfs_getc(f);
  int32_t n = 0;
  while ((c = vfs_getc(f)) != '"') {
    // A missing closing quote or a text too long for the buffer fails instead of being cut; one
    // byte stays free for the terminator.
    if (c < 0 || n >= SERIES_TEXT_MAX - 1) return false;
    out[n++] = (char)c;
  }
  out[n] = 0;
  return true;
}

bool read_int(VfsFile* f, int32_t* out) {
  int32_t v = vfs_read_int(f);
  // INT32_MIN stands for a failed read, so that number itself is refused as well, and *out keeps
  // its old value.
  if (v == INT32_MIN) return false;
  *out = v;
  return true;
}

int32_t find_track(const char* folder) {
  for (int32_t i = 0; i < main_track_count; i++)
    if (main_track_list[i].folder && strcmp(main_track_list[i].folder, folder) == 0) return i;
  return -1;
}

int32_t skill_of(const char* name) {
  if (strcmp(name, "Novice") == 0) return 0;
  if (strcmp(name, "Amateur") == 0) return 1;
  // Any other word counts as the top skill. The result picks the lines file in session_setup_race,
  // so it must stay within 0 to 2.
  return 2;
}

}  // namespace

const char* series_list_name(int32_t i) {
  return i >= 0 && i < series_list_count ? series_list[i].name : nullptr;
}

int series_read(VfsFile* f, const char* file_name, PointsSeries* out) {
  // Leaves events null until the whole file has been read, so a caller that gets 0 has nothing to
  // free.
  memset(out, 0, sizeof *out);
  char text[SERIES_TEXT_MAX], skill[SERIES_TEXT_MAX];
  if (!read_text(f, text)) return 0;
  out->name = str_intern(text);
  int32_t n = 0;
  // At most RIDER_SLOTS - 1 robots, because the player needs the slot after them.
  if (vfs_scanf(f, "%d %1023s", &n, skill) != 2 || n < 0 || n > RIDER_SLOTS - 1) return 0;
  out->robot_count = n;
  out->robot_skill = skill_of(skill);
  // A robot's start code is 1000 + its number: the number must keep it an int
  // and a robot's.
  for (int32_t i = 0; i < n; i++)
    if (!read_int(f, &out->robot_numbers[i]) || out->robot_numbers[i] < 0 ||
        out->robot_numbers[i] > INT32_MAX - SERIES_ROBOT_CODE)
      return 0;
  int32_t events = 0;
  if (!read_int(f, &events) || events < 0) return 0;
  if (setting_verbosity >= 1) tova_log_printf("series %.900s (%.900s)\n", file_name, out->name);
  // Events are read one by one, so a count the file cannot back up breaks
  // off at its end rather than asking for its memory up front.
  GrowArray list;
  grow_init(&list, sizeof(SeriesEvent));
  SeriesEvent* e = (SeriesEvent*)mem_xmalloc(sizeof(SeriesEvent));
  bool ok = true;
  for (int32_t k = 0; k < events && ok; k++) {
    // One scratch event serves all entries, so it is cleared each time; places and any points not
    // given by the file start at 0.
    memset(e, 0, sizeof *e);
    char track_name[SERIES_TEXT_MAX];
    ok = read_text(f, text) && read_text(f, track_name) && vfs_scanf(f, "%d %d", &e->minutes, &e->laps) == 2;
    for (int32_t i = 0; ok && i < SERIES_POINTS_GIVEN; i++) ok = read_int(f, &e->finish_points[i]);
    for (int32_t i = 0; ok && i < SERIES_POINTS_GIVEN; i++) ok = read_int(f, &e->meeting_points[i]);
    if (!ok) break;
    e->name = str_intern(text);
    e->track = find_track(track_name);
    if (setting_verbosity >= 1) tova_log_printf("  event %.900s (%.900s)\n", track_name, e->name);
    // One unknown track rejects the whole series. Dropping just that event would shift the later
    // ones against their standings rows, which are matched by position.
    if (e->track < 0) ok = false;
    else grow_append(&list, e);
  }
  free(e);
  if (!ok) {
    grow_free(&list);
    return 0;
  }
  // Reached only when all events were read, so the count matches the array, whose memory now
  // passes to the series.
  out->event_count = events;
  out->events = (SeriesEvent*)list.data;
  char path[SERIES_TEXT_MAX + 16];
  // "mx.series" gives "@mx.series_standings", which does not end in ".series" and so is not loaded
  // as a series itself.
  snprintf(path, sizeof path, "@%.1000s_standings", file_name);
  out->standings_path = str_intern(path);
  return 1;
}

void series_read_standings(PointsSeries* s, VfsFile* f) {
  s->completed = 0;
  for (int32_t e = 0; e < s->event_count; e++) {
    int32_t places[RIDER_SLOTS];
    for (int32_t i = 0; i <= s->robot_count; i++) {
      // A place outside the field would index past the points tables.
      if (!read_int(f, &places[i]) || places[i] < 1 || places[i] > s->robot_count + 1) return;
    }
    // Stored only once the whole row has been read, so a broken row ends the reading and keeps the
    // events before it. With two robots the row 3 1 2 becomes 2, 0, 1.
    for (int32_t i = 0; i <= s->robot_count; i++) s->events[e].finish_places[i] = places[i] - 1;
    s->completed = e + 1;
  }
}

int series_write_standings(const PointsSeries* s) {
  VfsSave save;
  if (!vfs_save_open(&save, s->standings_path)) return 0;
  for (int32_t e = 0; e < s->completed && e < s->event_count; e++) {
    for (int32_t i = 0; i <= s->robot_count; i++) vfs_printf(save.file, "%d ", s->events[e].finish_places[i] + 1);
    vfs_puts(save.file, "\n");
  }
  return vfs_save_close(&save);
}

void series_free_all(void) {
  for (int32_t i = 0; i < series_list_count; i++) free(series_list[i].events);
  free(series_list);
  series_list = nullptr;
  series_list_count = 0;
}

void series_load_all(void) {
  series_free_all();
  const char* const* names = vfs_list_files();
  GrowArray list;
  grow_init(&list, sizeof(PointsSeries));
  PointsSeries* s = (PointsSeries*)mem_xmalloc(sizeof(PointsSeries));
  for (int32_t i = 0; names && names[i]; i++) {
    if (!ends_with(names[i], ".series")) continue;
    char path[SERIES_TEXT_MAX + 16];
    snprintf(path, sizeof path, "@%.1000s", names[i]);
    VfsFile* f = vfs_open(path, "rb");
    if (!f) continue;
    int ok = series_read(f, names[i], s);
    vfs_close(f);
    if (!ok) continue;
    if (VfsFile* st = vfs_open(s->standings_path, "rb")) {
      series_read_standings(s, st);
      vfs_close(st);
    }
    // Has to follow the standings, as the file holds finishing places only. Without a standings
    // file completed is still 0 and nothing is ranked.
    series_compute_overall(s);
    grow_append(&list, s);
  }
  free(s);
  series_list = (PointsSeries*)list.data;
  series_list_count = list.count;
  menu_selected_series = 0;
  // The old index pointed into the freed list, so a race still running from before the reload is
  // not recorded.
  series_pending = series_pending_event = -1;
}
