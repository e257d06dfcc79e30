// The racing-line store: slot bookkeeping, expected times, the choice of a
// slot to overwrite, and the lines files "ct03".
#include "sim/lines.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/con.h"
#include "core/mem.h"
#include "core/vfs.h"
#include "platform/tova.h"
#include "sim/sim.h"

namespace {

constexpr int32_t SUM_LIMIT = 100000000;
constexpr int32_t COUNT_LIMIT = 65535;

RaceLayout& layout(void) { return track.layout; }

bool path_of(const char* file_name, std::string* path) {
  if (!track.folder || !file_name) return false;
  *path = std::string("@") + track.folder + "/" + file_name;
  return true;
}

// Sums and counts kept within bounds that later arithmetic cannot overflow;
// averages survive the halving.
void bound_statistics(AutoPilotLineSlot* s) {
  for (int pass = 0; pass < 17; pass++) {
    if (!(s->sum_pair_ticks > SUM_LIMIT || s->tests > COUNT_LIMIT || s->failures > COUNT_LIMIT)) break;
    int32_t h = s->tests / 2;
    if (h != 0) {
      s->sum_section_ticks = (s->sum_section_ticks / s->tests) * h;
      s->sum_pair_ticks = (s->sum_pair_ticks / s->tests) * h;
      s->tests = h;
    }
    s->failures /= 2;
  }
  if (s->sum_section_ticks > SUM_LIMIT) s->sum_section_ticks = SUM_LIMIT;
  if (s->sum_pair_ticks > SUM_LIMIT) s->sum_pair_ticks = SUM_LIMIT;
  if (s->tests > COUNT_LIMIT) s->tests = COUNT_LIMIT;
  if (s->failures > COUNT_LIMIT) s->failures = COUNT_LIMIT;
}

bool read_point(VfsFile* file, LinePoint* p) {
  if (vfs_scanf(file, " [ %f %f %f ] %f %f", &p->x, &p->y, &p->z, &p->speed, &p->lean) != 5) return false;
  return std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z) && std::isfinite(p->speed) &&
         std::isfinite(p->lean);
}

// A segment's box in the x-z plane, widened by far more than the rounding
// of the side tests, so that no pair of segments they call crossing is
// passed over.
struct SegmentBox {
  float x0, x1, z0, z1;
};

SegmentBox segment_box(const LinePoint& p, const LinePoint& q) {
  const float m = 1e-3f + 1e-4f * (std::fabs(p.x) + std::fabs(p.z) + std::fabs(q.x) + std::fabs(q.z));
  return {std::fmin(p.x, q.x) - m, std::fmax(p.x, q.x) + m, std::fmin(p.z, q.z) - m, std::fmax(p.z, q.z) + m};
}

bool boxes_meet(const SegmentBox& a, const SegmentBox& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.z0 <= b.z1 && b.z0 <= a.z1;
}

// Whether two lines cross: some segment of each straddles the other's line.
// The test is symmetric, so each pair of lines is tried once.
bool lines_cross(const AutoPilotLineSlot* A, const AutoPilotLineSlot* B, const std::vector<SegmentBox>& boxes_a,
                 const std::vector<SegmentBox>& boxes_b) {
  const LinePoint* pa = lines_points(A);
  const LinePoint* pb = lines_points(B);
  for (int32_t i = 0; i + 1 < B->point_count; i++)
    for (int32_t k = 0; k + 1 < A->point_count; k++)
      if (boxes_meet(boxes_b[(size_t)i], boxes_a[(size_t)k]) &&
          lines_points_straddle(&pb[i], &pb[i + 1], &pa[k], &pa[k + 1]) &&
          lines_points_straddle(&pa[k], &pa[k + 1], &pb[i], &pb[i + 1]))
        return true;
  return false;
}

// For every slot the number of other lines it crosses, each counted once.
void crossing_counts(const AutoPilotLineSlot* slots, int32_t counts[LINE_SLOTS_PER_SECTION]) {
  std::vector<SegmentBox> boxes[LINE_SLOTS_PER_SECTION];
  for (int32_t a = 0; a < LINE_SLOTS_PER_SECTION; a++) {
    counts[a] = 0;
    const LinePoint* p = lines_points(&slots[a]);
    for (int32_t k = 0; k + 1 < slots[a].point_count; k++) boxes[a].push_back(segment_box(p[k], p[k + 1]));
  }
  for (int32_t a = 0; a < LINE_SLOTS_PER_SECTION; a++)
    for (int32_t b = a + 1; b < LINE_SLOTS_PER_SECTION; b++)
      if (slots[a].point_count >= 2 && slots[b].point_count >= 2 &&
          lines_cross(&slots[a], &slots[b], boxes[a], boxes[b])) {
        counts[a]++;
        counts[b]++;
      }
}

}  // namespace

int32_t lines_section_count(void) {
  const RaceLayout& L = layout();
  if (!L.line_store) return 0;
  return L.first_lap_sections + L.normal_lap_sections;
}

int32_t lines_store_section(int32_t s) {
  const RaceLayout& L = layout();
  if (!L.line_store || L.normal_lap_sections <= 0) return -1;
  if (s < 0) s = 0;
  int32_t r1 = L.first_lap_sections;
  if (s < r1) return s;
  return r1 + (s - r1) % L.normal_lap_sections;
}

AutoPilotLineSlot* lines_section(int32_t store_section) {
  if (store_section < 0 || store_section >= lines_section_count()) return nullptr;
  return &layout().line_store[(size_t)store_section * LINE_SLOTS_PER_SECTION];
}

AutoPilotLineSlot* lines_slot_by_id(int32_t store_section, int32_t id) {
  AutoPilotLineSlot* slots = lines_section(store_section);
  if (!slots) return nullptr;
  for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++)
    if (slots[i].id == id) return &slots[i];
  return nullptr;
}

void lines_empty_slot(AutoPilotLineSlot* s) {
  free(s->points);
  s->points = nullptr;
  s->point_count = 0;
  s->section_ticks = s->pair_ticks = s->best_section_ticks = s->best_pair_ticks = LINES_EMPTY_TICKS;
  s->tests = s->sum_section_ticks = s->sum_pair_ticks = s->failures = s->id = 0;
}

void lines_empty_store(void) {
  int32_t n = lines_section_count() * LINE_SLOTS_PER_SECTION;
  for (int32_t i = 0; i < n; i++) lines_empty_slot(&layout().line_store[i]);
}

int32_t lines_new_id(void) { return ++layout().next_line_id; }

int32_t lines_slot_expected_time(const AutoPilotLineSlot* s) {
  if (s->tests > 0) {
    // tests + failures cannot be 0 here: both are kept non-negative.
    int64_t share = (int64_t)LINES_PENALTY_TICKS * s->failures / ((int64_t)s->tests + s->failures);
    return (int32_t)(s->sum_pair_ticks / s->tests + share);
  }
  int64_t t = (int64_t)5 * s->pair_ticks / 4;
  if (s->failures > 0) t += LINES_PENALTY_TICKS;
  return (int32_t)(t > INT32_MAX ? INT32_MAX : t);
}

int32_t lines_pick_victim_slot(const AutoPilotLineSlot* slots) {
  int32_t expected[LINE_SLOTS_PER_SECTION];
  int32_t reliable = 0;
  for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    expected[i] = lines_slot_expected_time(&slots[i]);
    reliable += slots[i].tests > slots[i].failures;
  }
  for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    if (slots[i].point_count == 0) continue;
    const LinePoint* a = lines_points(&slots[i]);
    bool near = false;
    for (int32_t j = 0; j < LINE_SLOTS_PER_SECTION && !near; j++) {
      if (j == i || slots[j].point_count == 0) continue;
      const LinePoint* b = lines_points(&slots[j]);
      float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
      near = dx * dx + dy * dy + dz * dz < 4.0f;
    }
    // A line that starts where no other does is protected.
    if (!near) expected[i] = (int32_t)((3 * (int64_t)expected[i]) / 4);
  }
  int32_t victim = -1;
  for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    if (slots[i].point_count == 0) continue;
    if (reliable <= 22 && slots[i].tests > slots[i].failures) continue;
    if (victim < 0 || expected[i] > expected[victim]) victim = i;
  }
  return victim;
}

bool lines_points_straddle(const LinePoint* a, const LinePoint* b, const LinePoint* p, const LinePoint* q) {
  float nx = a->z - b->z, nz = b->x - a->x;
  bool q_side = nx * (q->x - b->x) + nz * (q->z - b->z) >= 0.0f;
  bool p_side = nx * (p->x - a->x) + nz * (p->z - a->z) >= 0.0f;
  return q_side != p_side;
}

int lines_read_slot(VfsFile* file, AutoPilotLineSlot* slot) {
  int32_t v[9];
  if (vfs_scanf(file, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                &v[8]) != 9)
    return 0;
  // A negative count cannot come from the writer; its points cannot be told.
  if (v[0] < 0) return 0;
  // A longer line is read past like a record beyond a section's slots.
  if (v[0] > LINES_POINTS_MAX) {
    if (slot) lines_empty_slot(slot);
    slot = nullptr;
  }
  // The points are taken as they come rather than allocated up front, so a
  // damaged count costs no more memory than the file holds.
  GrowArray points;
  grow_init(&points, sizeof(LinePoint));
  bool whole = true;
  for (int32_t k = 0; k < v[0]; k++) {
    LinePoint p;
    if (!read_point(file, &p)) {
      whole = false;
      break;
    }
    if (slot) grow_append(&points, &p);
  }
  if (!slot) {
    grow_free(&points);
    return whole;
  }
  if (!whole) {
    grow_free(&points);
    free(slot->points);
    slot->points = nullptr;
    slot->point_count = 0;
    return 0;
  }
  free(slot->points);
  slot->points = nullptr;
  if (v[0] > 0) {
    slot->points = (float*)mem_xmalloc((size_t)v[0] * sizeof(LinePoint));
    memcpy(slot->points, points.data, (size_t)v[0] * sizeof(LinePoint));
  }
  grow_free(&points);
  slot->point_count = v[0];
  slot->section_ticks = v[1];
  slot->pair_ticks = v[2];
  slot->tests = v[3];
  slot->best_section_ticks = v[4];
  slot->best_pair_ticks = v[5];
  slot->sum_section_ticks = v[6];
  slot->sum_pair_ticks = v[7];
  slot->failures = v[8];
  // Negative counts and sums would divide by zero or flip the expected
  // times; the writer never produces them.
  if (slot->tests < 0) slot->tests = 0;
  if (slot->failures < 0) slot->failures = 0;
  if (slot->sum_section_ticks < 0) slot->sum_section_ticks = 0;
  if (slot->sum_pair_ticks < 0) slot->sum_pair_ticks = 0;
  slot->id = lines_new_id();
  bound_statistics(slot);
  return 1;
}

void lines_save(const char* file_name) {
  if (setting_learn != 1) return;
  int32_t sections = lines_section_count();
  std::string path;
  if (sections == 0 || !path_of(file_name, &path)) return;
  // An empty store (nothing loaded, nothing learned) never replaces a file.
  int32_t total = 0;
  for (int32_t s = 0; s < sections; s++) {
    const AutoPilotLineSlot* slots = lines_section(s);
    for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) total += slots[i].point_count > 0;
  }
  if (total == 0) return;
  VfsSave save;
  if (!vfs_save_open(&save, path.c_str())) return;
  VfsFile* f = save.file;
  vfs_printf(f, "ct03 %d\n", (int)sections);
  for (int32_t s = 0; s < sections; s++) {
    const AutoPilotLineSlot* slots = lines_section(s);
    int used = 0;
    for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) used += slots[i].point_count > 0;
    vfs_printf(f, "%d\n", used);
    for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
      const AutoPilotLineSlot* l = &slots[i];
      if (l->point_count <= 0) continue;
      vfs_printf(f, "%d %d %d %d %d %d %d %d %d\n", (int)l->point_count, (int)l->section_ticks, (int)l->pair_ticks,
                 (int)l->tests, (int)l->best_section_ticks, (int)l->best_pair_ticks, (int)l->sum_section_ticks,
                 (int)l->sum_pair_ticks, (int)l->failures);
      const LinePoint* p = lines_points(l);
      for (int32_t k = 0; k < l->point_count; k++)
        vfs_printf(f, "[%f %f %f] %f %f\n", p[k].x, p[k].y, p[k].z, p[k].speed, p[k].lean);
    }
  }
  vfs_save_close(&save);
}

namespace {

// Reads one copy of a lines file into the store, counting the lines in
// *lines: false when the copy is damaged (empty, cut short, another magic or
// section count), the lines before the damage kept.
bool read_lines(VfsFile* f, int32_t sections, int32_t* lines) {
  int32_t head = -1;
  *lines = 0;
  char magic[8] = {};
  if (vfs_scanf(f, " %7s %d", magic, &head) != 2 || strcmp(magic, "ct03") != 0 || head != sections) return false;
  for (int32_t s = 0; s < sections; s++) {
    int32_t n = 0;
    if (vfs_scanf(f, " %d ", &n) != 1) return false;
    if (setting_verbosity > 0) tova_log_printf("%d: %d\n", (int)s, (int)n);
    AutoPilotLineSlot* slots = lines_section(s);
    for (int32_t i = 0; i < n; i++) {
      AutoPilotLineSlot* slot = i < LINE_SLOTS_PER_SECTION ? &slots[i] : nullptr;
      if (!lines_read_slot(f, slot)) return false;
      if (slot && slot->id != 0) (*lines)++;  // a line too long to hold left no id
    }
  }
  return true;
}

}  // namespace

int32_t lines_load(const char* file_name) {
  lines_empty_store();
  int32_t sections = lines_section_count();
  std::string path;
  if (sections == 0 || !path_of(file_name, &path)) return 0;
  // A damaged copy (a save cut off by a kill, say) yields to the next one in
  // the search order rather than leaving the riders without lines.
  // With no whole copy, what the first copy held before its damage stays.
  for (int32_t copy = 0;; copy++) {
    VfsFile* f = vfs_open_copy(path.c_str(), copy);
    if (!f && copy == 0) return 0;
    if (!f) {
      f = vfs_open_copy(path.c_str(), 0);
      int32_t lines = 0;
      if (f) read_lines(f, sections, &lines);
      vfs_close(f);
      return lines;
    }
    int32_t lines = 0;
    bool whole = read_lines(f, sections, &lines);
    vfs_close(f);
    if (whole) return lines;
    tova_log_printf("'%.900s' in %.900s is damaged; trying the next copy\n", path.c_str(),
                    vfs_copy_origin(path.c_str(), copy));
    lines_empty_store();
  }
}

void lines_prune_crowded(void) {
  const RaceLayout& L = layout();
  for (int32_t s = 0; s < L.first_lap_sections; s++) {
    AutoPilotLineSlot* slots = lines_section(s);
    if (!slots) return;
    int32_t used = 0;
    for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) used += slots[i].point_count > 0;
    if (used < 44) continue;
    int32_t counts[LINE_SLOTS_PER_SECTION];
    crossing_counts(slots, counts);
    int32_t chosen = -1, chosen_count = 0;
    for (int32_t a = 0; a < LINE_SLOTS_PER_SECTION; a++) {
      if (slots[a].point_count <= 0) continue;
      int32_t c = counts[a];
      if (c == 0) continue;
      if (c > chosen_count) {
        chosen = a;
        chosen_count = c;
        continue;
      }
      if (c < chosen_count) continue;
      const AutoPilotLineSlot& A = slots[a];
      const AutoPilotLineSlot& C = slots[chosen];
      bool better;
      if (A.tests > 0)
        better = C.tests == 0 || A.sum_pair_ticks / A.tests < C.sum_pair_ticks / C.tests;
      else
        better = C.tests == 0 && A.pair_ticks < C.pair_ticks;
      if (better) chosen = a;
    }
    if (chosen >= 0) lines_empty_slot(&slots[chosen]);
    int32_t victim = lines_pick_victim_slot(slots);
    if (victim >= 0) lines_empty_slot(&slots[victim]);
  }
}
