// Platform clock and sleeping.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/tova.h"

namespace {

// Joins both parts in 64 bits, since 32 would overflow after about 2147 seconds of microseconds.
int64_t now_us() {
  int32_t s, us;
  EXPECT_EQ(tova_time(&s, &us), 1);
  EXPECT_GE(us, 0);
  EXPECT_LT(us, 1000000);
  return (int64_t)s * 1000000 + us;
}

TEST(Time, NeverGoesBackwards) {
  int64_t last = now_us();
  for (int i = 0; i < 10000; i++) {
    int64_t t = now_us();
    // Equal readings pass, as two calls can fall within one microsecond.
    ASSERT_GE(t, last);
    last = t;
  }
}

TEST(Time, SleepLastsAtLeastTheAskedTime) {
  struct Case {
    int32_t s, us;
  } cases[] = {{0, 0}, {0, 500}, {0, 1500}, {0, 7812}, {0, 999999}, {1, 0}};
  for (const Case& c : cases) {
    int64_t want = (int64_t)c.s * 1000000 + c.us;
    auto wall0 = std::chrono::steady_clock::now();
    int64_t t0 = now_us();
    tova_sleep(c.s, c.us);
    int64_t t1 = now_us();
    // The lower bound uses the platform clock and the upper one the steady clock, with 200 ms
    // allowed for a busy machine.
    auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - wall0).count();
    EXPECT_GE(t1 - t0, want) << c.s << "s " << c.us << "us";
    EXPECT_LT(wall, want + 200000) << "slept far too long";
  }
}

}  // namespace
