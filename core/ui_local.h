// What only the widget files share.
#pragma once

#include <cstdint>

// v truncated toward zero, kept within +-1e9 (0 for not a number).
int32_t ui_trunc(float v);
