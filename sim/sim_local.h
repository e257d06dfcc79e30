// What only the simulation's own files share.
#pragma once

#include <cmath>
#include <cstdint>

#include "sim/bike.h"
#include "sim/sim_math.h"

struct Terrain;

// Tick length, seconds.
constexpr float SIM_TICK = 1.0f / 128.0f;

// A contact normal never points down; scaled to unit length.
void col_correct_normal(float n[3]);

// Puts the rider at its rest offset from the chassis as it now stands and
// attaches the mount joint again with that pose as its reference.
void bike_seat_rider(BikeRecord* bike);
