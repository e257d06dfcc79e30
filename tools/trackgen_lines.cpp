// The racing lines of a generated track, one lines file per skill level: an
// idealised ride along each of five lanes spread across the track, its
// speed limited by the lane's own curvature, sampled every quarter second and
// split at the section gates of the race layout. The start section has one
// line from every starting place, straight on while the start is wide and
// into a lane where it narrows, each place held back behind the ones nearer
// the middle of the gate. A jump's take-off speed is lowered until its
// landing meets the ground gently, and a crest ridden on the ground is taken
// no faster than keeps the wheels down; after a landing the line rides on
// from the speed the fall has given the bike.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "shell/shell.h"
#include "sim/bike.h"
#include "sim/lines.h"
#include "tools/trackgen.h"
#include "view/view.h"

namespace {

// Lanes far enough apart that a rider in one clears a rider in the next (a
// bike and rider are about 3 ft wide), and a line choice, which prefers the
// line continuing the rider's own, keeps each rider in its lane.
constexpr int LANE_COUNT = 5;
constexpr float LANE_GAP = 4.5f;     // ft between neighbouring lanes
constexpr float LANE_MARGIN = 3.5f;  // ft at least from the outer lanes to the track's edge
constexpr float LATERAL = 15.0f;      // ft/s^2 in the turns
constexpr float ACCELERATION = 11.0f;  // ft/s^2
constexpr float BRAKING = 15.0f;       // ft/s^2
constexpr float TOP_SPEED = 62.0f;     // ft/s
constexpr float AIR_SPEED = 33.0f;     // ft/s, whatever the skill
constexpr float HARD_LANDING = 10.0f;  // ft/s into the ground at a touch-down
// A jump whose landing runs into the next take-off this soon is one of a
// row of crests (a rhythm section): the bike lands nose down on the back of
// one and is kicked by the face of the next. Such jumps are slowed until
// they are hops, ridden on the ground.
constexpr float CHAINED_GAP = 20.0f;   // ft from a touch-down to the next take-off
constexpr float MIN_JUMP_SPEED = 12.0f;  // ft/s: slower than this a jump is rolled
// A crest ridden on the ground (the waves of a rhythm section, a crest that
// is not a jump's lip) is taken no faster than keeps the wheels loaded: v^2
// x the ground's bend at most this share of g. An unloaded bike leaning in a
// turn slides, and one that lifts off lands leaned and is kicked by the face
// of the next wave.
constexpr float CREST_LOAD = 0.6f;
constexpr size_t WAVE_REACH = 16;  // ft either side: the crests beside a trough
constexpr float JUMP_FLIGHT = 16.0f;  // ft: a flight this long is a jump, its crest a lip
constexpr size_t JUMP_RUN = 16;       // ft before a jump's take-off: the run to its lip
// A flight shorter than this is a hop over a whoop or a crest, not a jump:
// the line marks it as ridden on the ground, so the follower keeps steering
// and leaning there instead of holding its jump attitude through the whoops.
constexpr float SHORT_HOP = 12.0f;     // ft
constexpr float ROLLED_HOP = 20.0f;    // ft/s: hops taken slower (the whoops) are slowed until rolled
constexpr float START_GAP = 50.0f;     // ft between the riders of a lane where the start narrows
constexpr float START_HOLD = 120.0f;   // ft off the gate before a row is held back: the riders leave it flat out
constexpr int32_t GATE_WAIT = 1792;    // ticks from the set-up to a typical drop: the first section includes it

struct Skill {
  const char* file;
  float scale;  // of the speeds
};
constexpr Skill SKILLS[3] = {{"lines_novice", 0.72f}, {"lines_amateur", 0.86f}, {"lines_expert", 1.0f}};

size_t sample_of(const TrackgenLap& lap, float s) {
  float l = (float)lap.samples;
  float u = std::fmod(std::fmod(s, l) + l, l);
  return (size_t)u % (size_t)lap.samples;
}

// Distances along the race from the start place to each section's end.
std::vector<float> section_ends(const TrackgenLap& lap, int32_t sections) {
  const RaceLayout& R = track.layout;
  std::vector<float> ends;
  float l = (float)lap.samples, last = 0.0f;
  for (int32_t g = 0; (int32_t)ends.size() < sections; g++) {
    int32_t e = g < R.first_lap_count ? R.entries[g]
                                      : R.entries[R.first_lap_count + (g - R.first_lap_count) % R.normal_lap_count];
    int32_t record = e % LAYOUT_NO_SECTION;
    float at = std::fmod(lap.first_gate_s + l * (float)record / (float)lap.gates - lap.start_s + 4.0f * l, l);
    while (at <= last) at += l;
    last = at;
    if (e < LAYOUT_NO_SECTION) ends.push_back(at);
  }
  return ends;
}

// The ground's bend at a foot (1/ft, positive over a crest) from its heights
// 4 ft before, at and 4 ft after it.
float bend_of(float before, float at, float after) { return (2.0f * at - before - after) / 16.0f; }

// The fastest a crest of that bend is ridden with the wheels still loaded.
float crest_speed(float bend) { return std::sqrt(CREST_LOAD * 32.0f / bend); }

// Offset of a lane from the centre line (along the left normal) at a foot
// of the race: the lanes a gap apart, the outer ones kept off the edge where
// the track narrows. Lane -1 is the centre line itself.
float lane_offset(const TrackgenLap& lap, int lane, float d) {
  if (lane < 0) return 0.0f;
  float room = std::fmax(0.0f, lap.half_width[sample_of(lap, lap.start_s + d)] - LANE_MARGIN);
  return std::clamp(((float)lane - 0.5f * (float)(LANE_COUNT - 1)) * LANE_GAP, -room, room);
}

// A lane's length over one foot of the centre line: shorter on the inside of
// a turn.
float lane_stretch(const TrackgenLap& lap, int lane, float d) {
  float k = lap.curv[sample_of(lap, lap.start_s + d)];
  return std::fmax(0.2f, 1.0f - lane_offset(lap, lane, d) * k);
}

// Signed curvature of a lane: tighter on the inside of a turn.
float lane_curvature(const TrackgenLap& lap, int lane, float d) {
  return lap.curv[sample_of(lap, lap.start_s + d)] / lane_stretch(lap, lane, d);
}

// Speed at every foot of the race (of the centre line, or of a lane): the
// limit of the sharpest turn within the next 40 ft and the jumps' limits
// (cap), then accelerating from rest at the start (and on from a landing's
// speed at its touch-down; landed: 0 elsewhere, or null) and braking into
// each turn, except in the air (above: height over the ground, or null).
std::vector<float> speed_profile(const TrackgenLap& lap, size_t feet, float scale, const std::vector<float>* above,
                                 const std::vector<float>& cap, int lane = -1,
                                 const std::vector<float>* landed = nullptr) {
  std::vector<float> v(feet + 1);
  for (size_t d = 0; d <= feet; d++) {
    float k = 0.0f;
    for (size_t a = 0; a <= 40; a += 4) k = std::fmax(k, std::fabs(lane_curvature(lap, lane, (float)(d + a))));
    v[d] = scale * std::fmin(TOP_SPEED, k > 1e-6f ? std::sqrt(LATERAL / k) : TOP_SPEED);
    // Jumps are taken slower: a long flight cannot steer.
    if (above && (*above)[d] > 0.0f) v[d] = std::fmin(v[d], AIR_SPEED);
    v[d] = std::fmin(v[d], cap[d]);
  }
  v[0] = 0.0f;
  for (size_t d = 1; d <= feet; d++) {
    float from = std::sqrt(v[d - 1] * v[d - 1] + 2.0f * ACCELERATION);
    if (landed) from = std::fmax(from, (*landed)[d]);
    v[d] = std::fmin(v[d], from);
  }
  for (size_t d = feet; d-- > 0;) {
    float brake = above && (*above)[d] > 0.0f ? 0.0f : BRAKING;
    v[d] = std::fmin(v[d], std::sqrt(v[d + 1] * v[d + 1] + 2.0f * brake));
  }
  return v;
}

// Over the crests the ride leaves the ground: a point mass launched along
// the slope it has just ridden flies until it meets the ground again. Its
// height above the ground, every foot, along the centre line; with landings,
// also each flight's take-off and touch-down (feet) and how hard it meets the
// ground there (its speed into the ground across the slope, ft/s).
struct Landing {
  size_t takeoff, touchdown;
  float into_ground;
};
std::vector<float> flight(const TrackgenLap& lap, const Terrain* T, const std::vector<float>& v, size_t feet,
                          std::vector<Landing>* landings = nullptr) {
  std::vector<float> above(feet + 1, 0.0f);
  auto ground = [&](size_t d) {
    size_t i = sample_of(lap, lap.start_s + (float)d);
    return terrain_height_at(T, lap.x[i], lap.z[i]);
  };
  float y = ground(0), vy = 0.0f;
  bool flying = false;
  size_t takeoff = 0;
  for (size_t d = 2; d <= feet; d++) {
    float speed = std::fmax(v[d - 1], 2.0f), dt = 1.0f / speed, h = ground(d);
    if (!flying) vy = (ground(d - 1) - ground(d - 2)) * speed;
    float next = y + vy * dt - 16.0f * dt * dt;
    if (next > h + 0.05f) {
      if (!flying) takeoff = d - 1;
      flying = true;
      vy -= 32.0f * dt;
      y = next;
    } else {
      if (flying && landings) {
        float slope = h - ground(d - 1);  // ft a foot
        landings->push_back({takeoff, d, (slope * speed - vy) / std::sqrt(1.0f + slope * slope)});
      }
      flying = false;
      y = h;
    }
    above[d] = y - h;
  }
  return above;
}

// A jump lands faster than it took off, by the height it falls: the speed
// of a ride (v) just after each jump's touch-down, 0 elsewhere, for the ride
// to go on from there and brake only for what lies ahead. Braking after the
// landing would make the rider brake hard as the bike lands, with the riders
// behind it still in the air. ground: the height every foot.
std::vector<float> landing_speeds(const std::vector<float>& v, const std::vector<Landing>& landings,
                                  const std::vector<float>& ground) {
  size_t feet = v.size() - 1;
  std::vector<float> landed(feet + 1, 0.0f);
  for (const Landing& l : landings) {
    if ((float)(l.touchdown - l.takeoff) < SHORT_HOP || l.touchdown + 1 > feet) continue;
    float drop = std::fmax(0.0f, ground[l.takeoff] - ground[l.touchdown]);
    landed[l.touchdown + 1] = std::sqrt(v[l.takeoff] * v[l.takeoff] + 64.0f * drop);
  }
  return landed;
}

void store(AutoPilotLineSlot* slot, const std::vector<LinePoint>& p, int32_t section_ticks, int32_t pair_ticks) {
  lines_empty_slot(slot);
  if (p.empty()) return;
  slot->points = (float*)malloc(p.size() * sizeof(LinePoint));
  std::copy(p.begin(), p.end(), (LinePoint*)slot->points);
  slot->point_count = (int32_t)p.size();
  slot->section_ticks = section_ticks;
  slot->pair_ticks = pair_ticks;
  slot->id = lines_new_id();
}

}  // namespace

bool trackgen_write_lines(const TrackgenLap& lap, const Terrain* T) {
  RaceLayout& R = track.layout;
  int32_t r1 = 0, r2 = 0;
  for (int32_t i = 0; i < R.first_lap_count; i++) r1 += R.entries[i] < LAYOUT_NO_SECTION;
  for (int32_t i = 0; i < R.normal_lap_count; i++) r2 += R.entries[R.first_lap_count + i] < LAYOUT_NO_SECTION;
  if (r1 == 0 || r2 == 0 || lap.samples < 16) return false;
  int32_t sections = r1 + r2;
  R.first_lap_sections = r1;
  R.normal_lap_sections = r2;
  R.line_store = (AutoPilotLineSlot*)calloc((size_t)sections * LINE_SLOTS_PER_SECTION, sizeof(AutoPilotLineSlot));
  R.next_line_id = 0;
  lines_empty_store();
  // One section more than the store: the last one's pair time needs it.
  std::vector<float> ends = section_ends(lap, sections + 1);
  size_t feet = (size_t)std::ceil(ends.back()) + 1;
  const float chassis_height = bikemodel_table()[0].chassis_position[1];
  int saved_learn = setting_learn;
  setting_learn = 1;
  // The speed limit of the rolled waves every foot: over a crest, by the
  // ground's sharpest bend along the lap (1/ft, positive over a crest)
  // anywhere across the track, where any lane may run; down in a trough,
  // the speed the bike gains coasting down from the crests beside it, so
  // that the rider neither brakes in the troughs nor opens the throttle up
  // the faces (which lifts the front wheel over the crest).
  std::vector<float> crest_cap(feet + 1, TOP_SPEED), ground(feet + 1);
  auto rolled_at = [&](size_t d) { return lap.rolled && lap.rolled[sample_of(lap, lap.start_s + (float)d)]; };
  for (size_t d = 0; d <= feet; d++) {
    size_t i = sample_of(lap, lap.start_s + (float)d);
    ground[d] = terrain_height_at(T, lap.x[i], lap.z[i]);
    if (!rolled_at(d)) continue;
    float bend = 0.0f, reach = std::fmax(0.0f, lap.half_width[i] - 2.0f);
    for (float o = -reach; o <= reach; o += 1.0f) {
      auto h = [&](float a) {
        size_t j = sample_of(lap, lap.start_s + (float)d + a);
        return terrain_height_at(T, lap.x[j] - lap.dz[j] * o, lap.z[j] + lap.dx[j] * o);
      };
      bend = std::fmax(bend, bend_of(h(-4.0f), h(0.0f), h(4.0f)));
    }
    if (bend > 0.0f) crest_cap[d] = std::fmax(MIN_JUMP_SPEED, crest_speed(bend));
  }
  std::vector<float> wave_cap = crest_cap;
  for (size_t d = 0; d <= feet; d++) {
    if (!rolled_at(d)) continue;
    float slowest = TOP_SPEED, top = ground[d];
    for (size_t a = d > WAVE_REACH ? d - WAVE_REACH : 0; a <= std::min(feet, d + WAVE_REACH); a++) {
      slowest = std::fmin(slowest, crest_cap[a]);
      top = std::fmax(top, ground[a]);
    }
    wave_cap[d] = std::fmin(TOP_SPEED, std::sqrt(slowest * slowest + 64.0f * (top - ground[d])));
  }
  for (const Skill& skill : SKILLS) {
    // A jump taken too fast or too slow lands on the face of the next one
    // and throws the rider: the take-off speed is lowered until every
    // landing meets the ground gently and no jump runs into the next, or the
    // jump is rolled.
    std::vector<float> cap = wave_cap;
    // Where a jump's limit lowered the cap, and the crests' limits alone.
    std::vector<char> jump_capped(feet + 1, 0);
    std::vector<float> crest_cap_only = wave_cap;
    std::vector<float> v = speed_profile(lap, feet, skill.scale, nullptr, cap);
    std::vector<float> above = flight(lap, T, v, feet);
    for (int pass = 0; pass < 60; pass++) {
      v = speed_profile(lap, feet, skill.scale, &above, cap);
      std::vector<Landing> landings;
      above = flight(lap, T, v, feet, &landings);
      bool hard = false;
      for (size_t j = 0; j < landings.size(); j++) {
        const Landing& l = landings[j];
        bool rolled = (float)(l.touchdown - l.takeoff) < SHORT_HOP && v[l.takeoff] < ROLLED_HOP;
        bool chained = j + 1 < landings.size() && (float)(landings[j + 1].takeoff - l.touchdown) < CHAINED_GAP &&
                       (float)(l.touchdown - l.takeoff) >= SHORT_HOP;
        if (l.into_ground <= HARD_LANDING && !rolled && !chained) continue;
        float lower = std::fmax(MIN_JUMP_SPEED, v[l.takeoff] * 0.92f);
        if (lower >= v[l.takeoff]) continue;
        hard = true;
        for (size_t d = l.takeoff > 8 ? l.takeoff - 8 : 0; d <= l.touchdown; d++) {
          cap[d] = std::fmin(cap[d], lower);
          if ((float)(l.touchdown - l.takeoff) >= SHORT_HOP) jump_capped[d] = 1;
        }
      }
      // Off the jumps (their flights and the runs to their lips), a crest
      // the ride keeps to the ground is taken no faster than keeps the
      // wheels loaded; the whoops, slower than ROLLED_HOP, skim their tops.
      std::vector<char> jump_at(feet + 1, 0);
      for (const Landing& l : landings)
        if ((float)(l.touchdown - l.takeoff) >= JUMP_FLIGHT)
          for (size_t d = l.takeoff > JUMP_RUN ? l.takeoff - JUMP_RUN : 0; d <= l.touchdown; d++) jump_at[d] = 1;
      for (size_t d = 0; d <= feet; d++) {
        float bend = bend_of(ground[d > 4 ? d - 4 : 0], ground[d], ground[std::min(feet, d + 4)]);
        if (jump_at[d] || bend <= 0.0f) continue;
        float crest = std::fmax(ROLLED_HOP, crest_speed(bend));
        if (crest >= v[d]) continue;
        cap[d] = std::fmin(cap[d], crest);
        crest_cap_only[d] = std::fmin(crest_cap_only[d], crest);
        hard = true;
      }
      if (!hard) break;
    }
    v = speed_profile(lap, feet, skill.scale, &above, cap);
    std::vector<Landing> final_landings;
    above = flight(lap, T, v, feet, &final_landings);
    std::vector<char> hop_at(feet + 1, 0);  // on a hop: ridden as ground
    for (const Landing& l : final_landings)
      if ((float)(l.touchdown - l.takeoff) < SHORT_HOP)
        for (size_t d = l.takeoff; d <= l.touchdown && d <= feet; d++) hop_at[d] = 1;
    for (size_t d = 0; d <= feet; d++) hop_at[d] |= rolled_at(d);
    // A jump's limit lowered in an earlier pass, when the flight was longer,
    // can reach past the final touch-down: there only the crests limit the
    // ride on from the landing.
    std::vector<float> ride_cap = cap;
    for (const Landing& l : final_landings)
      if ((float)(l.touchdown - l.takeoff) >= SHORT_HOP)
        for (size_t d = l.touchdown + 1; d <= feet && jump_capped[d]; d++) ride_cap[d] = crest_cap_only[d];
    for (const Landing& l : final_landings)
      for (size_t d = l.takeoff > 8 ? l.takeoff - 8 : 0; d <= l.touchdown && d <= feet; d++) ride_cap[d] = cap[d];
    // Each lane's own ride: the speed its own curvature allows (slower on the
    // inside of a turn, where the outside lane rides on), the time at every
    // foot over its own length, and the ticks at which each section ends.
    struct LaneRide {
      std::vector<float> v;
      std::vector<double> t;
      std::vector<int32_t> end_tick;
    };
    std::vector<LaneRide> lanes(LANE_COUNT);
    for (int l = 0; l < LANE_COUNT; l++) {
      LaneRide& r = lanes[(size_t)l];
      r.v = speed_profile(lap, feet, skill.scale, &above, cap, l);
      std::vector<float> landed = landing_speeds(r.v, final_landings, ground);
      r.v = speed_profile(lap, feet, skill.scale, &above, ride_cap, l, &landed);
      r.t.assign(feet + 1, 0.0);
      for (size_t d = 1; d <= feet; d++)
        r.t[d] = r.t[d - 1] + 2.0 * lane_stretch(lap, l, (float)d) / std::fmax(2.0f, r.v[d - 1] + r.v[d]);
      for (float e : ends) r.end_tick.push_back((int32_t)std::lround(r.t[std::min((size_t)e, feet)] * 128.0));
    }
    // Each ride sampled every quarter second.
    auto point = [&](const LaneRide& r, int lane, size_t d, float offset) {
      size_t i = sample_of(lap, lap.start_s + (float)d);
      LinePoint p;
      p.x = lap.x[i] - lap.dz[i] * offset;
      p.z = lap.z[i] + lap.dx[i] * offset;
      p.y = terrain_height_at(T, p.x, p.z) + chassis_height + above[d];
      p.speed = std::fmax(r.v[d], 0.0f);
      if (above[d] > 0.0f && !hop_at[d]) p.speed = -p.speed;
      p.lean = -std::atan(r.v[d] * r.v[d] * lane_curvature(lap, lane, (float)d) / 32.0f);
      return p;
    };
    // late_at, when given: seconds this ride is behind its lane's profile at each foot.
    auto ride = [&](int32_t section, int lane, const std::function<float(float)>& offset_at,
                    const std::function<float(float)>& late_at = nullptr) {
      const LaneRide& r = lanes[(size_t)lane];
      const std::vector<double>& t = r.t;
      float from = section == 0 ? 0.0f : ends[(size_t)section - 1], to = ends[(size_t)section];
      std::vector<LinePoint> p;
      size_t d = 0;
      auto when_at = [&](size_t x) { return t[x] + (late_at ? (double)late_at((float)x) : 0.0); };
      for (int32_t k = 0;; k++) {
        double when = 0.25 * k;
        while (d < feet && when_at(d + 1) <= when) d++;
        if ((float)d >= to || d >= feet) break;
        if ((float)d < from) continue;
        LinePoint q = point(r, lane, d, offset_at((float)d));
        double step = when_at(d + 1) - when_at(d);
        if (step > 1e-6 && t[d + 1] - t[d] > 1e-6) {
          // Held back: slower than the profile by the added time.
          float slow = (float)((t[d + 1] - t[d]) / step);
          if (slow < 1.0f) q.speed *= slow;
        }
        p.push_back(q);
      }
      return p;
    };
    for (int32_t s = 0; s < sections; s++) {
      auto ticks_of = [s](const LaneRide& r, int32_t* section_ticks, int32_t* pair_ticks) {
        int32_t begin = s == 0 ? 0 : r.end_tick[(size_t)s - 1];
        *section_ticks = r.end_tick[(size_t)s] - begin, *pair_ticks = r.end_tick[(size_t)s + 1] - begin;
        if (s == 0) *section_ticks += GATE_WAIT, *pair_ticks += GATE_WAIT;
      };
      int32_t section_ticks, pair_ticks;
      AutoPilotLineSlot* slots = lines_section(s);
      if (s == 0) {
        // From each starting place straight on while the start is wide, then
        // into a lane where the start narrows. Counted from the middle of the
        // gate out, each row of as many places as there are lanes goes into
        // the lanes, left to right as they stand (a shorter last row spread
        // over them); by the middle of the narrowing each row is
        // held back behind the rows before it, so the field funnels in file
        // instead of abreast (converging abreast, the riders shut each other
        // out).
        float wide = lap.half_width[sample_of(lap, lap.start_s)];
        float narrow = wide;
        for (float d = 0.0f; d <= ends[0]; d += 1.0f)
          narrow = std::fmin(narrow, lap.half_width[sample_of(lap, lap.start_s + d)]);
        float merge = ends[0] * 0.5f;
        for (float d = 0.0f; d <= ends[0] && wide - narrow > 1.0f; d += 1.0f)
          if (lap.half_width[sample_of(lap, lap.start_s + d)] < 0.5f * (wide + narrow)) {
            merge = d;
            break;
          }
        size_t at = std::min((size_t)merge, feet);
        float merge_speed = std::fmax(lanes[LANE_COUNT / 2].v[at], 10.0f);
        int32_t places = std::min(lap.place_count, (int32_t)LINE_SLOTS_PER_SECTION);
        // The places from the middle of the gate out, alternately to either side.
        std::vector<int32_t> out(places);
        for (int32_t p = 0; p < places; p++) out[p] = p;
        std::stable_sort(out.begin(), out.end(), [&](int32_t a, int32_t b) {
          float oa = lap.place_offsets[a], ob = lap.place_offsets[b];
          return std::fabs(oa) != std::fabs(ob) ? std::fabs(oa) < std::fabs(ob) : oa > ob;
        });
        std::vector<int32_t> rank(places);
        for (int32_t r = 0; r < places; r++) rank[out[r]] = r;
        for (int32_t p = 0; p < places; p++) {
          float o = lap.place_offsets[p];
          int32_t row = rank[p] / LANE_COUNT, first = row * LANE_COUNT, last = std::min(first + LANE_COUNT, places);
          int32_t order = 0;  // this place's rank left to right in its row
          for (int32_t q = first; q < last; q++) order += lap.place_offsets[out[q]] < o;
          int32_t n = last - first;
          int lane = n == 1 ? LANE_COUNT / 2 : (int)std::lround((float)(order * (LANE_COUNT - 1)) / (float)(n - 1));
          auto offset = [&, o, lane](float d) {
            float hw = lap.half_width[sample_of(lap, lap.start_s + d)], w;
            if (wide - narrow > 1.0f) {
              w = std::clamp((hw - narrow) / (wide - narrow), 0.0f, 1.0f);
            } else {
              // A start no wider than the track: into the lane by four fifths of the section.
              float u = std::fmin(1.0f, d / std::fmax(1.0f, ends[0] * 0.8f));
              w = 1.0f - u * u * (3.0f - 2.0f * u);
            }
            float room = std::fmax(0.0f, hw - 2.0f), to = lane_offset(lap, lane, d);
            return std::clamp(to + (o - to) * w, -room, room);
          };
          // Each row a gap behind the one before it, from the middle out: in
          // each lane the riders come a gap apart.
          float delay = (float)row * START_GAP / merge_speed;
          auto late = [delay, merge](float d) {
            return delay * std::clamp((d - START_HOLD) / std::fmax(1.0f, merge - START_HOLD), 0.0f, 1.0f);
          };
          ticks_of(lanes[(size_t)lane], &section_ticks, &pair_ticks);
          store(&slots[p], ride(s, lane, offset, late), section_ticks, pair_ticks);
        }
        if (lap.place_count > 0) continue;
      }
      for (int lane = 0; lane < LANE_COUNT; lane++) {
        ticks_of(lanes[(size_t)lane], &section_ticks, &pair_ticks);
        store(&slots[lane], ride(s, lane, [&, lane](float d) { return lane_offset(lap, lane, d); }), section_ticks,
              pair_ticks);
      }
    }
    lines_save(skill.file);
  }
  setting_learn = saved_learn;
  lines_empty_store();
  free(R.line_store);
  R.line_store = nullptr;
  R.first_lap_sections = R.normal_lap_sections = 0;
  return true;
}
