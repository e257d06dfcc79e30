// The frame loop's time step and the dealing of events to whole ticks. The
// clock and the event source come through LoopPorts, so this runs the same
// against the platform layer and against a test's stepped clock.
#include <cmath>

#include "shell/shell_local.h"

namespace {

double read_now(const LoopPorts* ports) {
  int32_t s = 0, us = 0;
  ports->now(ports->ctx, &s, &us);
  return s + us * 1e-6;
}

void sleep_for(const LoopPorts* ports, double seconds) {
  if (seconds <= 0) return;
  int64_t us = (int64_t)std::ceil(seconds * 1e6);
  ports->sleep(ports->ctx, (int32_t)(us / 1000000), (int32_t)(us % 1000000));
}

// The longest single sleep (s): a longer wait is cut into slices with the
// platform's events taken between them, so a close ends it within a slice.
constexpr double WAIT_SLICE = 0.02;

void pump(LoopTiming* timing, const LoopPorts* ports) {
  if (ports->pump && !ports->pump(ports->ctx)) timing->quit = 1;
}

// Sleeps until length seconds have passed since the previous frame, or a
// close came; returns the time read after the last sleep.
double wait_for(LoopTiming* timing, const LoopPorts* ports, double now, double length) {
  while (!timing->quit) {
    double left = length - (now - timing->previous);
    if (left <= 0) break;
    bool last = left <= WAIT_SLICE;
    sleep_for(ports, last ? left : WAIT_SLICE);
    now = read_now(ports);
    pump(timing, ports);
    if (last) break;
  }
  return now;
}

}  // namespace

double loop_online_scale(double step, int32_t server_tick, int32_t race_tick, int32_t gate_drop_tick) {
  // How far the local tick lags the server's, in seconds (held as a float).
  float lag = (float)((double)(server_tick - race_tick - 1) * TICK_LENGTH);
  if (lag >= 0 && race_tick < gate_drop_tick) return step * (1.0 + 3.0 * std::fmin(lag, 1.0f));
  if (lag >= 0) return step * (1.0 + 0.125 * std::fmin(8.0f * lag, 1.0f));
  return step * (0.5 + 0.5 * std::fmax(lag + 1.0f, 0.0f));
}

void loop_timing_reset(LoopTiming* timing, double now) {
  double fps = timing->lock_fps;
  int32_t warp = timing->warp;
  int32_t online = timing->online;
  *timing = LoopTiming{};
  timing->lock_fps = fps;
  timing->warp = warp;
  timing->online = online;
  timing->previous = now;
  timing->step_min = 1.0;
  timing->step_max = 0.0;
}

double loop_time_step(LoopTiming* timing, const LoopPorts* ports, double* now_out,
                      int32_t server_tick, int32_t race_tick, int32_t gate_drop_tick) {
  pump(timing, ports);
  double now = read_now(ports);
  double elapsed = now - timing->previous;

  int b = 0;
  while (b < 7 && !(elapsed < TICK_LENGTH * (1 << b))) b++;
  timing->histogram[b]++;

  double step;
  if (!timing->online && timing->lock_fps > 0) {
    double frame = 1.0 / timing->lock_fps;
    if (elapsed < frame) now = wait_for(timing, ports, now, frame);
    step = frame;
  } else if (!timing->online && timing->warp) {
    step = 100 * TICK_LENGTH;
  } else {
    // At most 128 frames a second; a slow frame runs at most 16 ticks.
    while (elapsed < TICK_LENGTH && !timing->quit) {
      now = wait_for(timing, ports, now, TICK_LENGTH);
      elapsed = now - timing->previous;
    }
    step = elapsed < 0.125 ? elapsed : 0.125;
  }
  if (step < timing->step_min) timing->step_min = step;
  if (step > timing->step_max) timing->step_max = step;
  if (timing->online) step = loop_online_scale(step, server_tick, race_tick, gate_drop_tick);

  timing->previous = now;
  timing->target += step;
  game_time += step;
  *now_out = now;
  return step;
}

int32_t loop_run_ticks(LoopTiming* timing, const LoopPorts* ports, double now, const TickHooks* hooks) {
  int32_t ticks = 0;
  while (timing->simulated < timing->target) {
    timing->simulated += TICK_LENGTH;
    ticks++;
    double event_time = now - (timing->target - timing->simulated);
    if (hooks->begin_tick) hooks->begin_tick(hooks->ctx);
    int32_t code = 0;
    int pressed = 0;
    if (event_time >= now) {
      while (ports->next_event(ports->ctx, &code, &pressed)) hooks->event(hooks->ctx, code, pressed);
    } else {
      // Whole microseconds at or before the tick's time.
      int64_t us = (int64_t)std::floor(event_time * 1e6);
      int32_t s = (int32_t)(us / 1000000);
      int32_t u = (int32_t)(us % 1000000);
      while (ports->next_event_until(ports->ctx, &code, &pressed, s, u)) hooks->event(hooks->ctx, code, pressed);
    }
    if (hooks->end_tick) hooks->end_tick(hooks->ctx);
  }
  return ticks;
}
