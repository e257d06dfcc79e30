// Track, terrain and world rendering: the records that the simulation and the
// shell read, and the calls they make into the world. Declarations only.
#pragma once

#include <cstdint>
