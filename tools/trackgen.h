// What the track generator's files share.
#pragma once

#include <cstdint>
#include <string>

struct Terrain;

// Writes the bytes to a path through the file layer; false after a message.
bool trackgen_write_text(const std::string& path, const std::string& bytes);
// The statue models of a track folder: haybale.pq, tuffblock.pq, and the
// trees: tree.pq, tree-small.pq, tree-tall.pq, broadleaf.pq, broadleaf-small.pq.
bool trackgen_write_models(const std::string& dir);
// The ground tiles' images (grass.png, grass-alt1.png to -alt3.png, dirt.png,
// track.png, track-alt1.png; only grass.png and track.png for a two-tile track).
bool trackgen_write_ground(const std::string& dir, bool two_tiles);
// The trees' colour columns: bark, needles, broad leaves, needle tips.
bool trackgen_write_tree_texture(const std::string& path);
// The decals' images: the chequered finish line and the tyre marks.
bool trackgen_write_decals(const std::string& dir);
// The lens flares' glow.
bool trackgen_write_flare(const std::string& path);
// The starter's and the lap-board man's pictures, one per board shown.
bool trackgen_write_boards(const std::string& dir);
// The starting-gate piece of the game data: startgate.pq and startgate.ppm.
bool trackgen_write_startgate(const std::string& dir);
// Where a painted person's hands are: x across from the picture's middle and
// y up from its foot, both in units of the picture's height.
struct TrackgenPose {
  float left[2], right[2];
};
// Paints a marshal in an orange vest standing on the foot of an RGBA picture
// (row 0 at the top, w x h pixels, `aspect` the width of the quad it is shown
// on over its height), `tall` of its height, hands where the pose puts them;
// the rest of the picture is left as it is.
void trackgen_paint_person(uint8_t* rgba, int w, int h, float aspect, float tall, const TrackgenPose& pose);
// A see-through RGBA billboard image (K7): kind 1 crowd, 2 marshal, 3 marshal
// waving a flag.
bool trackgen_write_cutout(const std::string& path, int kind, int w, int h);

// The lap as the racing-line generator sees it: the closed centre line
// sampled every foot (unit direction, signed curvature, half width), where
// the riders line up, where gate record 0 stands and how many gate records
// share the lap evenly, the starting places' offsets beside the centre, and
// where its waves are ridden on the ground.
struct TrackgenLap {
  const float *x, *z, *dx, *dz, *curv, *half_width;
  int32_t samples;
  float start_s, first_gate_s;
  int32_t gates;
  const float* place_offsets;
  int32_t place_count;
  const uint8_t* rolled;  // per sample: 1 on a row of waves ridden on the ground (a rhythm section)
};
// Fills the racing-line store for the race layout in track.layout and saves
// "lines_novice", "lines_amateur" and "lines_expert" of track.folder through
// the lines writer; false when the layout has no sections.
bool trackgen_write_lines(const TrackgenLap& lap, const Terrain* terrain);
