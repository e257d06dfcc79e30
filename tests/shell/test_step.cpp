// The frame loop's time step and tick dealing, on a stepped clock and a
// queue of stamped events (no window).
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "shell/shell_local.h"

namespace {

struct FakeEvent {
  int64_t at_us;
  int32_t code;
  int pressed;
};

struct FakeWorld {
  int64_t now_us = 1000000;  // the platform clock
  int64_t slept_us = 0;
  std::deque<FakeEvent> queue;  // in stamp order
  std::vector<std::vector<int32_t>> ticks;  // codes each tick received
  int64_t close_at_us = -1;  // the platform is asked to close from then on
  int pumps = 0;

  LoopPorts ports() {
    LoopPorts p{};
    p.ctx = this;
    p.now = [](void* c, int32_t* s, int32_t* us) {
      auto* w = (FakeWorld*)c;
      *s = (int32_t)(w->now_us / 1000000);
      *us = (int32_t)(w->now_us % 1000000);
    };
    p.sleep = [](void* c, int32_t s, int32_t us) {
      auto* w = (FakeWorld*)c;
      int64_t d = (int64_t)s * 1000000 + us;
      w->now_us += d;
      w->slept_us += d;
    };
    p.next_event = [](void* c, int32_t* code, int* pressed) {
      auto* w = (FakeWorld*)c;
      if (w->queue.empty()) return 0;
      *code = w->queue.front().code;
      *pressed = w->queue.front().pressed;
      w->queue.pop_front();
      return 1;
    };
    p.next_event_until = [](void* c, int32_t* code, int* pressed, int32_t s, int32_t us) {
      auto* w = (FakeWorld*)c;
      if (w->queue.empty() || w->queue.front().at_us > (int64_t)s * 1000000 + us) return 0;
      *code = w->queue.front().code;
      *pressed = w->queue.front().pressed;
      w->queue.pop_front();
      return 1;
    };
    p.pump = [](void* c) {
      auto* w = (FakeWorld*)c;
      w->pumps++;
      return w->close_at_us >= 0 && w->now_us >= w->close_at_us ? 0 : 1;
    };
    return p;
  }

  TickHooks hooks() {
    TickHooks h;
    h.ctx = this;
    h.begin_tick = [](void* c) { ((FakeWorld*)c)->ticks.emplace_back(); };
    h.event = [](void* c, int32_t code, int) { ((FakeWorld*)c)->ticks.back().push_back(code); };
    h.end_tick = nullptr;
    return h;
  }

  double seconds() const { return now_us * 1e-6; }
};

class Step : public ::testing::Test {
 protected:
  void SetUp() override {
    game_time = 0;
    timing = LoopTiming{};
    ports = world.ports();
    hooks = world.hooks();
  }
  void TearDown() override { game_time = 0; }
  // One frame that took cost_us to draw; returns the ticks run.
  int32_t frame(int64_t cost_us) {
    world.now_us += cost_us;
    double now;
    loop_time_step(&timing, &ports, &now, 0, 0, 0);
    return loop_run_ticks(&timing, &ports, now, &hooks);
  }
  void start() { loop_timing_reset(&timing, world.seconds()); }

  FakeWorld world;
  LoopTiming timing;
  LoopPorts ports;
  TickHooks hooks;
};

TEST_F(Step, FastFramesWaitForOneTick) {
  start();
  // Frames drawn in 1 ms each wait out the rest of a tick: within one second
  // of platform time at most 128 frames are drawn, about one tick each.
  int frames = 0;
  int32_t total = 0;
  while (world.now_us < 2000000) {
    int32_t n = frame(1000);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 2);
    total += n;
    frames++;
  }
  EXPECT_LE(frames, 128);
  EXPECT_GE(frames, 127);
  EXPECT_LE(total, 129);
  EXPECT_GT(world.slept_us, 0);
}

TEST_F(Step, SlowFrameIsCappedAtSixteenTicks) {
  start();
  EXPECT_EQ(frame(300000), 16);  // 0.3 s becomes 0.125 s
  EXPECT_EQ(timing.histogram[6], 1);
  EXPECT_DOUBLE_EQ(timing.step_max, 0.125);
  EXPECT_DOUBLE_EQ(game_time, 0.125);
  EXPECT_EQ(world.slept_us, 0);
  // A frame over 0.5 s lands in the last bucket.
  frame(700000);
  EXPECT_EQ(timing.histogram[7], 1);
}

TEST_F(Step, WholeTicksCatchUpAcrossFrames) {
  start();
  // 1.5 ticks per frame: ticks alternate so the simulation keeps up, and
  // the simulated time stays at most one tick ahead of the target.
  int32_t total = 0;
  for (int i = 0; i < 10; i++) {
    total += frame(11718);  // 1.5 ticks of 7812.5 us, rounded down
    EXPECT_LT(timing.simulated - timing.target, TICK_LENGTH + 1e-12);
    EXPECT_GE(timing.simulated, timing.target);
  }
  EXPECT_EQ(total, 15);
}

TEST_F(Step, LockFpsAdvancesExactlyOneFrame) {
  timing.lock_fps = 32;  // 4 ticks a frame
  start();
  for (int i = 0; i < 8; i++) EXPECT_EQ(frame(1000), 4);
  EXPECT_DOUBLE_EQ(game_time, 8.0 / 32);
  // The frame waited for its 1/32 s.
  EXPECT_GE(world.now_us - 1000000, 8 * 31250 - 8);
  // A slow frame still advances exactly 1/F, without waiting.
  int64_t before = world.slept_us;
  EXPECT_EQ(frame(200000), 4);
  EXPECT_EQ(world.slept_us, before);
}

TEST_F(Step, WarpAdvancesHundredTicksWithoutWaiting) {
  timing.warp = 1;
  start();
  EXPECT_EQ(frame(0), 100);
  EXPECT_EQ(frame(0), 100);
  EXPECT_EQ(world.slept_us, 0);
  EXPECT_DOUBLE_EQ(game_time, 200 * TICK_LENGTH);
}

TEST_F(Step, OnlineIgnoresLockFpsAndWarp) {
  timing.lock_fps = 10;
  timing.warp = 1;
  timing.online = 1;
  start();
  world.now_us += 300000;
  double now;
  // Server 1 s ahead before the gate drop: four times as fast.
  double step = loop_time_step(&timing, &ports, &now, 129 + 10, 10, 1000);
  EXPECT_DOUBLE_EQ(step, 0.125 * 4);
}

TEST_F(Step, CloseEndsTheWaitWithinASlice) {
  // A close 0.1 s into a frame's wait ends it within one 20 ms slice, at any
  // lock-fps rate and without one; the frame's events were taken meanwhile.
  const double rates[] = {1, 10, 1000, 0};
  for (double fps : rates) {
    SCOPED_TRACE(fps);
    world = FakeWorld{};
    ports = world.ports();
    timing = LoopTiming{};
    timing.lock_fps = fps;
    start();
    world.close_at_us = world.now_us + (fps > 0 && fps < 10 ? 100000 : 0);
    int64_t before = world.now_us;
    double now;
    loop_time_step(&timing, &ports, &now, 0, 0, 0);
    EXPECT_EQ(timing.quit, 1);
    EXPECT_LE(world.now_us - before, (fps > 0 && fps < 10 ? 100000 : 0) + 20000);
    EXPECT_GE(world.pumps, 1);
  }
}

TEST_F(Step, LongWaitIsSlicedAndPumped) {
  // 1 frame a second: the second is slept in slices, the events taken between them.
  timing.lock_fps = 1;
  start();
  EXPECT_EQ(frame(0), 128);
  EXPECT_EQ(timing.quit, 0);
  EXPECT_NEAR((double)world.slept_us, 1000000, 2);
  EXPECT_GE(world.pumps, 50);
  // Every frame takes them at least once, also one that runs no tick.
  timing.lock_fps = 1000;
  EXPECT_EQ(frame(0), 1);  // the first millisecond passes the last tick run
  int before = world.pumps;
  EXPECT_EQ(frame(0), 0);
  EXPECT_GT(world.pumps, before);
}

TEST(StepScale, FollowsTheServer) {
  // L = (S - T - 1) / 128 seconds.
  EXPECT_DOUBLE_EQ(loop_online_scale(0.01, 1 + 128, 0, 1000), 0.04);        // 1 s behind, before the drop
  EXPECT_DOUBLE_EQ(loop_online_scale(0.01, 1 + 64, 0, 1000), 0.025);        // 0.5 s: 1 + 1.5
  EXPECT_DOUBLE_EQ(loop_online_scale(0.01, 2001 + 128, 2000, 0), 0.01 * 1.125);  // after the drop at most 1.125
  EXPECT_DOUBLE_EQ(loop_online_scale(0.01, 2001, 2000, 0), 0.01);           // in step
  EXPECT_DOUBLE_EQ(loop_online_scale(0.01, 2000 - 127, 2000, 0), 0.005);    // 1 s ahead: half speed
  EXPECT_DOUBLE_EQ(loop_online_scale(0.01, 2000 - 63, 2000, 0), 0.0075);    // 0.5 s ahead
}

TEST_F(Step, EventsGoToTheTickThatCoversThem) {
  start();
  int64_t t0 = world.now_us;
  const int64_t tick_us = 7812;  // just under one tick
  // A burst across a slow frame of 8 ticks: two events in tick 1, one in
  // tick 3, one stamped after the frame's time in the frame's last tick.
  world.queue = {
      {t0 + 100, 1, 1},
      {t0 + 200, 2, 1},
      {t0 + 2 * tick_us + 500, 3, 0},
      {t0 + 62000 + 4000, 4, 1},
  };
  EXPECT_EQ(frame(62000), 8);  // 7.9 ticks
  ASSERT_EQ(world.ticks.size(), 8u);
  EXPECT_EQ(world.ticks[0], (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(world.ticks[1].empty());
  EXPECT_EQ(world.ticks[2], (std::vector<int32_t>{3}));
  for (int i = 3; i < 7; i++) EXPECT_TRUE(world.ticks[i].empty());
  EXPECT_EQ(world.ticks[7], (std::vector<int32_t>{4}));  // the last tick takes the rest
  EXPECT_TRUE(world.queue.empty());
}

TEST_F(Step, ZeroTickFrameLeavesEventsQueued) {
  start();
  world.queue = {{world.now_us + 10, 5, 1}};
  // A frame that runs no tick (target not yet past the simulated time)
  // does not take events.
  timing.simulated = 1.0;
  frame(0);
  EXPECT_EQ(world.queue.size(), 1u);
}

}  // namespace
