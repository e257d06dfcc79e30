// The race tick's threads: a pool that runs per-bike work side by side and
// the joint queues that let that work make its joints in a fixed order. With
// one thread none of it runs. The world step's islands run on the same pool
// (race_world_step.cpp).
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "sim/race.h"
#include "sim/race_local.h"
#include "sim/sim.h"

__thread JointQueue* joint_queue;

namespace {

constexpr int MAX_THREADS = RACE_THREADS_MAX;

struct Pool {
  int threads;  // workers + the calling thread; 1 when no pool runs
  std::thread workers[MAX_THREADS];
  // The job in hand, items [0, count) handed out one at a time. The item
  // word holds the job's generation, its count and the next item, so a
  // worker late from the last job cannot take an item of the next one.
  std::atomic<void (*)(int item, void* ctx)> fn;
  std::atomic<void*> ctx;
  std::atomic<uint64_t> next;
  std::atomic<int> done;
  std::atomic<uint32_t> generation;  // bumped for every job and at shutdown; a futex word
  std::atomic<bool> quit;
  // Workers spin for the next job until this time (the monotonic clock, ns)
  // and then sleep; sleepers counts those that sleep or are about to.
  std::atomic<uint64_t> awake_until;
  std::atomic<int> sleepers;
  // While set, the job in hand may still grow: a worker that finds no item
  // waits for the next.
  std::atomic<bool> growing;
};

Pool pool = {1, {}, {nullptr}, {nullptr}, {0}, {0}, {0}, {false}, {0}, {0}, {false}};

// How long the workers stay awake after the tick starts or a job is posted:
// a wake-up from sleep costs tens of microseconds (more on a busy virtual
// machine), paid again by every job of the tick if the workers slept between
// them. Ticks that follow each other (several a frame, the warp) keep them
// awake throughout.
constexpr uint64_t AWAKE_NS = 1000000;

uint64_t now_ns(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

void take_items(uint32_t generation) {
  auto fn = pool.fn.load(std::memory_order_relaxed);
  void* ctx = pool.ctx.load(std::memory_order_relaxed);
  uint64_t cur = pool.next.load(std::memory_order_acquire);
  for (;;) {
    if ((uint32_t)(cur >> 32) != generation) return;
    if ((cur & 0xffff) >= ((cur >> 16) & 0xffff)) {
      if (!pool.growing.load(std::memory_order_acquire)) return;
      __builtin_ia32_pause();
      cur = pool.next.load(std::memory_order_acquire);
      continue;
    }
    if (!pool.next.compare_exchange_weak(cur, cur + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    fn((int)(cur & 0xffff), ctx);
    pool.done.fetch_add(1, std::memory_order_release);
    cur = pool.next.load(std::memory_order_acquire);
  }
}

// Sleeps while the generation is still seen; the kernel checks the value, so
// a bump between the load and the sleep is not missed.
void wait_generation(uint32_t seen) {
  syscall(SYS_futex, (uint32_t*)&pool.generation, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void wake_workers(void) {
  syscall(SYS_futex, (uint32_t*)&pool.generation, FUTEX_WAKE_PRIVATE, MAX_THREADS, nullptr, nullptr, 0);
}

// Called after a change a sleeper must see (a new generation, a later
// awake_until): a worker counts itself among the sleepers before it looks
// again, so either it sees the change or this sees it and wakes it.
void wake_sleepers(void) {
  if (pool.sleepers.load()) wake_workers();
}

void keep_awake(void) {
  pool.awake_until.store(now_ns() + AWAKE_NS);
  wake_sleepers();
}

// The next generation after seen: spins while the workers are to stay
// awake, then sleeps.
uint32_t next_generation(uint32_t seen) {
  for (;;) {
    for (int spin = 0; spin < 256; spin++) {
      uint32_t g = pool.generation.load(std::memory_order_acquire);
      if (g != seen) return g;
      __builtin_ia32_pause();
    }
    if (now_ns() < pool.awake_until.load(std::memory_order_relaxed)) continue;
    pool.sleepers.fetch_add(1);
    if (pool.generation.load() == seen && now_ns() >= pool.awake_until.load()) wait_generation(seen);
    pool.sleepers.fetch_sub(1);
  }
}

// seen: the generation when the worker was started, so that a job posted
// before the thread runs is still taken.
void worker_main(uint32_t seen) {
  GrowArray scratch[2] = {};
  statue_merge_scratch = scratch;
  for (;;) {
    uint32_t g = next_generation(seen);
    seen = g;
    if (pool.quit.load(std::memory_order_acquire)) break;
    take_items(g);
  }
  for (GrowArray& list : scratch)
    if (list.data) grow_free(&list);
}

int machine_cores(void) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? (int)n : 1;
}

void stop_pool(void) {
  if (pool.threads <= 1) return;
  pool.quit.store(true, std::memory_order_release);
  pool.generation.fetch_add(1);
  wake_workers();
  for (int i = 0; i < pool.threads - 1; i++) pool.workers[i].join();
  pool.quit.store(false, std::memory_order_relaxed);
  pool.threads = 1;
}

}  // namespace

int race_thread_count(void) {
  int cores = machine_cores();
  int n = setting_race_threads > 0 ? setting_race_threads
                                   : (cores < RACE_THREADS_DEFAULT_CAP ? cores : RACE_THREADS_DEFAULT_CAP);
  return n < 1 ? 1 : (n > MAX_THREADS ? MAX_THREADS : n);
}

void race_threads_stop(void) { stop_pool(); }

int race_threads_prepare(void) {
  int n = race_thread_count();
  if (n != pool.threads) {
    // A program that races without stopping the pool still ends cleanly:
    // its workers are joined before the pool goes.
    static bool stop_at_exit = (std::atexit(race_threads_stop), true);
    (void)stop_at_exit;
    stop_pool();
    uint32_t now = pool.generation.load(std::memory_order_relaxed);
    for (int i = 0; i < n - 1; i++) pool.workers[i] = std::thread(worker_main, now);
    pool.threads = n;
  }
  // The tick's first job comes within microseconds.
  if (pool.threads > 1) keep_awake();
  return pool.threads;
}

namespace {

// A job begun and not yet ended (count 0 and not growing: none); a growing
// one's items so far, and with one thread what its items run.
struct {
  uint32_t generation;
  int count;
  bool growing;
  void (*fn)(int item, void* ctx);
  void* ctx;
} open_job;

uint32_t post(int count, void (*fn)(int item, void* ctx), void* ctx) {
  uint32_t generation = pool.generation.load(std::memory_order_relaxed) + 1;
  pool.fn.store(fn, std::memory_order_relaxed);
  pool.ctx.store(ctx, std::memory_order_relaxed);
  pool.done.store(0, std::memory_order_relaxed);
  pool.next.store((uint64_t)generation << 32 | (uint64_t)count << 16, std::memory_order_release);
  pool.generation.store(generation);
  pool.awake_until.store(now_ns() + AWAKE_NS, std::memory_order_relaxed);
  wake_sleepers();
  return generation;
}

// Takes the job's items left, then waits for the workers' ones.
void join(uint32_t generation, int count) {
  take_items(generation);
  while (pool.done.load(std::memory_order_acquire) < count) __builtin_ia32_pause();
}

bool runs_here(int count) { return pool.threads <= 1 || count > 0xffff; }

}  // namespace

void race_parallel(int count, void (*fn)(int item, void* ctx), void* ctx) {
  race_parallel_end();
  if (runs_here(count) || count <= 1) {
    for (int i = 0; i < count; i++) fn(i, ctx);
    return;
  }
  join(post(count, fn, ctx), count);
}

void race_parallel_begin(int count, void (*fn)(int item, void* ctx), void* ctx) {
  race_parallel_end();
  if (runs_here(count)) {
    for (int i = 0; i < count; i++) fn(i, ctx);
    return;
  }
  if (count <= 0) return;
  open_job = {post(count, fn, ctx), count};
}

void race_parallel_open(void (*fn)(int item, void* ctx), void* ctx) {
  race_parallel_end();
  open_job = {0, 0, true, fn, ctx};
  if (runs_here(0)) return;
  pool.growing.store(true, std::memory_order_relaxed);  // seen with the job
  open_job.generation = post(0, fn, ctx);
}

void race_parallel_add(void) {
  int item = open_job.count++;
  if (runs_here(0) || item >= 0xffff) {
    open_job.fn(item, open_job.ctx);
    return;
  }
  pool.next.fetch_add((uint64_t)1 << 16, std::memory_order_release);
}

void race_parallel_end(void) {
  if (open_job.count == 0 && !open_job.growing) return;
  int count = open_job.count;
  bool grew = open_job.growing;
  open_job.count = 0;
  open_job.growing = false;
  if (grew) {
    if (runs_here(0)) return;
    pool.growing.store(false, std::memory_order_release);
    if (count > 0xffff) count = 0xffff;  // the rest ran as they came
  }
  join(open_job.generation, count);
}

void joint_queue_reset(JointQueue* q) {
  if (!q->joints.data) grow_init(&q->joints, sizeof(QueuedJoint));
  q->joints.count = 0;
}

void joint_queue_add(JointQueue* q, const QueuedJoint* joint) { grow_append(&q->joints, joint); }

void joint_queue_flush(JointQueue* q) {
  const QueuedJoint* joints = (const QueuedJoint*)q->joints.data;
  for (int32_t i = 0; i < q->joints.count; i++) {
    const QueuedJoint* j = &joints[i];
    if (j->motor) {
      ride_make_angular_motor(j->first, j->axis, j->velocity, j->max_force);
    } else {
      dJointID joint = dJointCreateContact(phys_world, phys_contacts, &j->contact);
      dJointAttach(joint, j->first, j->second);
      if (j->feedback) dJointSetFeedback(joint, j->feedback);
    }
  }
  q->joints.count = 0;
}
