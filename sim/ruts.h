// Ruts: loaded wheels lower the ground under their path and heap the soil
// against the push, applied once the bike is 10 ft past each recorded point.
// Main thread, race tick only, after the world step (feedback forces).
#pragma once

#include "sim/bike.h"

// Records one wheel's contact in the bike's rut ring (nothing when it does
// not touch, the ring is full, or the push is too small).
void rut_record(BikeRecord* bike, const WheelContact* contact);
// Records both wheels, then digs up to four records the bike has left behind.
void bike_update_ruts(BikeRecord* bike);
