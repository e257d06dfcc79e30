// Dirt thrown by the wheels: a fixed pool of particles shown through the
// track's particle billboards, and the emission from the wheel contacts by
// the roost types of the tile under each wheel. Main thread, race tick only.
#pragma once

#include <cstdint>

#include "sim/bike.h"

struct RoostType;

enum { PARTICLE_POOL = 2000 };  // one node per particle billboard

struct RoostParticle {
  float position[3];  // feet
  float velocity[3];  // ft/s
  int32_t billboard;  // the particle billboard of this node, fixed
  const RoostType* type;
  RoostParticle* next;
};

// The pool (2000 nodes in roost_particles.cpp, reached through these two
// lists): node i shows through particle billboard i. Every node is on the
// free list or the active list (newest first).
extern RoostParticle* particle_active;
extern RoostParticle* particle_free;

// Empties the pool before a race: all nodes free in index order and every
// particle billboard hidden.
void particle_reset(void);
// 1 when a particle was made, 0 when the pool is used up.
int particle_spawn(const float position[3], const float velocity[3], const RoostType* type);
// One tick of flight for every live particle; a falling particle below the
// terrain retires and hides its billboard.
void particle_update(void);
int32_t particle_active_count(void);

// Both wheels of a bike; simulate 0 (a bike moved by frames) finds its
// wheel contacts afresh.
void bike_emit_roost(BikeRecord* bike, int simulate);
// One wheel: up to max_count particles per roost type, thrown back around
// the tyre by at most spread radians.
void roost_emit_wheel(WheelContact* contact, int simulate, int32_t max_count, float spread);
