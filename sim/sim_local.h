// What only the simulation's own files share.
#pragma once

#include <cmath>
#include <cstdint>

#include "sim/bike.h"
#include "sim/sim_math.h"

struct Terrain;

// Tick length, seconds.
constexpr float SIM_TICK = 1.0f / 128.0f;

// The terrain triangles of cell (i, k), both with their normal up: the same
// split as terrain_height_at. Samples outside the grid are clamped.
void terrain_cell_triangles(const Terrain* terrain, int32_t i, int32_t k, float first[3][3],
                            float second[3][3]);
// Cell range covering [lo, hi] along one axis at the terrain spacing, for
// cell loops "from first while below end"; an empty range when not finite.
void terrain_cell_range(float lo, float hi, float spacing, int32_t* first, int32_t* end);

// Shape file reading through the virtual file system: the whole file, from
// malloc (free() it), null when it cannot be read.
char* shape_read_file(const char* name, int32_t* length, int32_t copy = 0);

// A contact normal never points down; scaled to unit length.
void col_correct_normal(float n[3]);

// Puts the rider at its rest offset from the chassis as it now stands and
// attaches the mount joint again with that pose as its reference.
void bike_seat_rider(BikeRecord* bike);
