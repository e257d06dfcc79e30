// The current track's records.
#include "world/world.h"
