// What only the platform layer's own files share.
#pragma once

#include "platform/tova.h"

// Resets the log and option state so that tests can open the log again.
void tova_log_reset_for_tests(void);
void tova_options_reset_for_tests(void);
// Shifts the platform clock by a fixed amount, for tests of the time stamps.
void tova_time_offset_for_tests(int64_t microseconds);
