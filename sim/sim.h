// Bikes and race simulation: what the world, the shell and the editor call.
#pragma once

#include <cstdint>
