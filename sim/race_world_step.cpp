// The world step on the race's threads. ODE steps the islands of the world
// (bodies joined by joints) apart from each other; its own threads also split
// the work inside an island, summing an island's constraint forces in the
// order its threads arrive, which changes the bits. Here ODE gets a threading
// implementation of our own over the race's pool in which every call runs on
// the thread that posted it, or that released its last dependency: the calls
// ODE posts from dWorldStep itself (one island-stepping job per thread) are
// shared out over the pool, and each job then claims islands one at a time
// and steps each whole on its own thread, in the order of the one-thread step.
// The result is the single-threaded step's, bit for bit.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <ode/ode.h>
#include <ode/threading.h>

#include "sim/race_local.h"

namespace {

struct CallWait {
  std::atomic<int> done;
};

struct Call {
  dThreadedCallFunction* fn;
  void* ctx;
  dcallindex_t index;
  // Dependencies still to finish, plus one while the call runs; the call
  // starts when it reaches 0 unstarted and is complete when it reaches 0
  // started.
  std::atomic<intptr_t> pending;
  std::atomic<int> started;
  std::atomic<int> fault;
  int* out_fault;
  Call* dependent;
  CallWait* wait;
};

// Calls of one world step come from a store of the thread that posts them,
// which the next step reuses: by then every call of the last one has
// completed. A thread takes a store of its own at its first call of a step.
constexpr size_t CALL_CHUNK = 256;
struct ThreadCalls {
  std::vector<std::unique_ptr<Call[]>> chunks;
  size_t used;
  std::vector<Call*> ready;  // the calls this thread may run next, newest last
};
ThreadCalls thread_calls[RACE_THREADS_MAX + 1];
std::atomic<int> calls_taken{0};
std::atomic<uint32_t> step_epoch{1};
__thread ThreadCalls* my_calls;
__thread uint32_t my_epoch;
// Set while the thread takes part in a step: calls it posts or releases are
// its own.
__thread int stepping;

ThreadCalls* calls_here(void) {
  uint32_t epoch = step_epoch.load(std::memory_order_relaxed);
  if (my_epoch != epoch) {
    int i = calls_taken.fetch_add(1, std::memory_order_relaxed);
    my_calls = &thread_calls[i <= RACE_THREADS_MAX ? i : RACE_THREADS_MAX];
    my_calls->used = 0;
    my_epoch = epoch;
  }
  return my_calls;
}

// The calls posted from outside any call (ODE's island-stepping jobs), taken
// by the threads of the pool one at a time.
constexpr int SHARED_MAX = RACE_THREADS_MAX * 4;
Call* shared_calls[SHARED_MAX];
int shared_count;
std::atomic<int> shared_next{0};

int step_threads = 1;

void run(Call* c);
void run_ready(void);

Call* new_call(void) {
  ThreadCalls* s = calls_here();
  size_t chunk = s->used / CALL_CHUNK;
  if (chunk == s->chunks.size()) s->chunks.emplace_back(new Call[CALL_CHUNK]);
  return &s->chunks[chunk][s->used++ % CALL_CHUNK];
}

void make_ready(Call* c) {
  if (stepping) {
    calls_here()->ready.push_back(c);
    return;
  }
  // Only the stepping thread posts outside calls, before the pool helps.
  if (shared_count < SHARED_MAX) {
    shared_calls[shared_count++] = c;
    return;
  }
  // More jobs than the table holds: this one runs where it stands (after
  // the tick's job begun before the step, which reads the bodies).
  race_parallel_end();
  stepping = 1;
  run(c);
  run_ready();
  stepping = 0;
}

void complete(Call* c);

// Adds delta to the call's pending count; at 0 it starts or completes.
void adjust(Call* c, intptr_t delta) {
  intptr_t now = c->pending.fetch_add(delta, std::memory_order_acq_rel) + delta;
  if (now != 0) return;
  if (c->started.load(std::memory_order_acquire)) complete(c);
  else make_ready(c);
}

void complete(Call* c) {
  int fault = c->fault.load(std::memory_order_acquire);
  if (c->out_fault) *c->out_fault = fault;
  if (c->wait) c->wait->done.store(1, std::memory_order_release);
  if (c->dependent) {
    if (fault) c->dependent->fault.store(1, std::memory_order_release);
    adjust(c->dependent, -1);
  }
}

void run(Call* c) {
  c->pending.store(1, std::memory_order_relaxed);
  c->started.store(1, std::memory_order_release);
  if (!c->fn(c->ctx, c->index, (dCallReleaseeID)c)) c->fault.store(1, std::memory_order_release);
  adjust(c, -1);
}

void run_ready(void) {
  std::vector<Call*>& ready = calls_here()->ready;
  while (!ready.empty()) {
    Call* c = ready.back();
    ready.pop_back();
    run(c);
  }
}

// One thread's share of a step: shared jobs, each with every call it leads to.
// Work of the race's own that runs beside the islands (it shares nothing
// with the step), by whichever thread takes the first share.
void (*beside_step)(void);

void help(int share, void*) {
  if (share == 0 && beside_step) {
    beside_step();
    beside_step = nullptr;
  }
  stepping = 1;
  run_ready();
  for (;;) {
    int i = shared_next.fetch_add(1, std::memory_order_acq_rel);
    if (i >= shared_count) break;
    run(shared_calls[i]);
    run_ready();
  }
  stepping = 0;
}

// Every thread takes a fresh store at its next call.
void new_step(void) {
  calls_taken.store(0, std::memory_order_relaxed);
  step_epoch.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// The threading implementation ODE calls.

struct MutexGroup {
  std::unique_ptr<std::mutex[]> mutexes;
};

dMutexGroupID alloc_mutex_group(dThreadingImplementationID, dmutexindex_t count, const char* const*) {
  MutexGroup* g = new MutexGroup;
  g->mutexes.reset(new std::mutex[count > 0 ? count : 1]);
  return (dMutexGroupID)g;
}

void free_mutex_group(dThreadingImplementationID, dMutexGroupID group) { delete (MutexGroup*)group; }

void lock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t i) {
  ((MutexGroup*)group)->mutexes[i].lock();
}

void unlock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t i) {
  ((MutexGroup*)group)->mutexes[i].unlock();
}

dCallWaitID alloc_call_wait(dThreadingImplementationID) {
  CallWait* w = new CallWait;
  w->done.store(0, std::memory_order_relaxed);
  return (dCallWaitID)w;
}

void reset_call_wait(dThreadingImplementationID, dCallWaitID wait) {
  ((CallWait*)wait)->done.store(0, std::memory_order_relaxed);
}

void free_call_wait(dThreadingImplementationID, dCallWaitID wait) { delete (CallWait*)wait; }

void post_call(dThreadingImplementationID, int* out_fault, dCallReleaseeID* out_releasee,
               ddependencycount_t dependencies, dCallReleaseeID dependent, dCallWaitID wait,
               dThreadedCallFunction* fn, void* ctx, dcallindex_t index, const char*) {
  Call* c = new_call();
  c->fn = fn;
  c->ctx = ctx;
  c->index = index;
  c->pending.store((intptr_t)dependencies, std::memory_order_relaxed);
  c->started.store(0, std::memory_order_relaxed);
  c->fault.store(0, std::memory_order_relaxed);
  c->out_fault = out_fault;
  c->dependent = (Call*)dependent;
  c->wait = (CallWait*)wait;
  if (c->wait) c->wait->done.store(0, std::memory_order_relaxed);
  if (out_releasee) *out_releasee = (dCallReleaseeID)c;
  if (dependencies == 0) make_ready(c);
}

void alter_call_dependencies(dThreadingImplementationID, dCallReleaseeID target, ddependencychange_t change) {
  adjust((Call*)target, (intptr_t)change);
}

void wait_call(dThreadingImplementationID, int* out_status, dCallWaitID wait, const dThreadedWaitTime*,
               const char*) {
  shared_next.store(0, std::memory_order_relaxed);
  race_parallel(step_threads, help, nullptr);
  beside_step = nullptr;
  shared_count = 0;
  new_step();
  // Everything the shared jobs lead to has run; the wait's call is among it.
  CallWait* w = (CallWait*)wait;
  while (!w->done.load(std::memory_order_acquire)) __builtin_ia32_pause();
  if (out_status) *out_status = 1;
}

unsigned retrieve_thread_count(dThreadingImplementationID) { return (unsigned)step_threads; }

int preallocate_calls(dThreadingImplementationID, ddependencycount_t) { return 1; }

const dThreadingFunctionsInfo step_functions = {
    sizeof(dThreadingFunctionsInfo),
    alloc_mutex_group,
    free_mutex_group,
    lock_group_mutex,
    unlock_group_mutex,
    alloc_call_wait,
    reset_call_wait,
    free_call_wait,
    post_call,
    alter_call_dependencies,
    wait_call,
    retrieve_thread_count,
    preallocate_calls,
};

// Any non-null handle names the implementation; its state is file-level.
int step_impl_tag;
dWorldID installed_world;

}  // namespace

void race_world_step(dWorldID world, dReal step, int threads, void (*beside)(void)) {
  if (threads <= 1) {
    // ODE's own single-threaded stepping.
    if (installed_world == world) {
      dWorldSetStepThreadingImplementation(world, nullptr, nullptr);
      installed_world = nullptr;
    }
    dWorldStep(world, step);
    if (beside) beside();
    return;
  }
  // Installed every step: worlds come and go, and one may reuse the address
  // of the last.
  step_threads = threads;
  dWorldSetStepThreadingImplementation(world, &step_functions, (dThreadingImplementationID)&step_impl_tag);
  installed_world = world;
  new_step();
  shared_count = 0;
  beside_step = beside;
  dWorldStep(world, step);
  // A step that posted no work.
  if (beside_step) {
    beside_step = nullptr;
    beside();
  }
}
