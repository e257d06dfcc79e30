// What the race tick shares with its threads: the per-bike joint queues and
// the pool that runs per-bike work side by side.
#pragma once

#include <ode/ode.h>

#include "core/mem.h"
#include "sim/ride_local.h"

// A joint that per-bike work running beside other bikes' work asks for; the
// race tick makes them in slot order, so the world holds them in the order
// the single-threaded tick makes them.
struct QueuedJoint {
  int motor;  // 1 an angular motor on first, 0 a contact joint
  dContact contact;
  dBodyID first, second;
  dJointFeedback* feedback;  // set on the contact when not null
  float axis[3], velocity, max_force;
};

struct JointQueue {
  GrowArray joints;  // QueuedJoint
};

// While set, the joints of this thread's work go into this queue.
extern __thread JointQueue* joint_queue;

void joint_queue_reset(JointQueue* q);
void joint_queue_add(JointQueue* q, const QueuedJoint* joint);
// Makes the queued joints in order and empties the queue.
void joint_queue_flush(JointQueue* q);

// The statue pass's scratch lists of this thread (statue_merge_lists on the
// main thread).
extern __thread GrowArray* statue_merge_scratch;

// Starts or stops the threads when the setting changed; returns the threads
// in use (1: the single-threaded tick).
int race_threads_prepare(void);
// fn(i, ctx) for i in 0 .. count-1 on the pool's threads and this one;
// returns when all are done.
void race_parallel(int count, void (*fn)(int item, void* ctx), void* ctx);
// The same begun on the pool's threads while this one goes on with work of
// its own that shares nothing with the job's; race_parallel_end (or the
// next race_parallel) takes the items left and waits for the rest. With one
// thread the items run at once.
void race_parallel_begin(int count, void (*fn)(int item, void* ctx), void* ctx);
// A job begun empty whose items (0, 1, ...) are added one at a time; the
// threads take each as it comes. race_parallel_end closes it and waits.
void race_parallel_open(void (*fn)(int item, void* ctx), void* ctx);
void race_parallel_add(void);
void race_parallel_end(void);

// dWorldStep of the world; with threads above 1 its islands are stepped side
// by side, each whole on one thread, with the one-thread step's results.
// beside (when not null) runs on one of the threads beside the islands, or
// after the step: work that touches nothing of ODE's.
void race_world_step(dWorldID world, dReal step, int threads, void (*beside)(void));

// The motor of ride_angular_motor, made now whatever the queue.
void ride_make_angular_motor(dBodyID body, const float axis[3], float velocity, float max_force);
