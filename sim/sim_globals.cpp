// The simulation's process-wide state.
#include "sim/sim.h"
