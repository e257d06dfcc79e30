// Platform clock and sleeping on the monotonic clock. The time is kept as a
// 64-bit count internally, so it never wraps the way a 32-bit millisecond
// counter would after 24.8 days.
#include "platform/tova_local.h"

#include <sched.h>
#include <time.h>

static int64_t time_offset_us;  // added to the clock by tests

static int64_t now_us(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000 + time_offset_us;
}

void tova_time_offset_for_tests(int64_t microseconds) {
  time_offset_us = microseconds;
}

int tova_time(int32_t* seconds, int32_t* microseconds) {
  int64_t t = now_us();
  *seconds = (int32_t)(t / 1000000);
  *microseconds = (int32_t)(t % 1000000);
  return 1;
}

void tova_sleep(int32_t seconds, int32_t microseconds) {
  int64_t target = now_us() + (int64_t)seconds * 1000000 + microseconds;
  // Sleep one millisecond short of the target, then yield until it is reached,
  // so the wake-up is late by at most a time slice.
  int64_t ms = (int64_t)seconds * 1000 + microseconds / 1000;
  if (ms >= 2) ms -= 1;
  if (ms > 0) {
    timespec ts;
    ts.tv_sec = (time_t)(ms / 1000);
    ts.tv_nsec = (long)(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
  while (now_us() < target) sched_yield();
}
