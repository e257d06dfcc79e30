// The roost particle pool: 2000 nodes on two intrusive lists, flown under
// gravity and drag one tick at a time, each shown through its own particle
// billboard of the track.
#include <cmath>

#include "sim/roost.h"
#include "sim/sim_local.h"
#include "track/track.h"

RoostParticle particle_nodes[PARTICLE_POOL];
RoostParticle* particle_active;
RoostParticle* particle_free;

namespace {

bool pool_ready;  // the lists are built on first use, before any race set-up

void build_lists(void) {
  for (int32_t i = 0; i < PARTICLE_POOL; i++) {
    particle_nodes[i].billboard = i;
    particle_nodes[i].type = nullptr;
    particle_nodes[i].next = i + 1 < PARTICLE_POOL ? &particle_nodes[i + 1] : nullptr;
  }
  particle_free = &particle_nodes[0];
  particle_active = nullptr;
  pool_ready = true;
}

// The billboard of a node, or null when the track has no such billboard
// (no track loaded, or fewer billboards than particles).
Billboard* billboard_of(const RoostParticle* p) {
  if (p->billboard < 0 || p->billboard >= track.billboards.count || !track.billboards.data) return nullptr;
  return (Billboard*)track.billboards.data + p->billboard;
}

uint8_t fade(uint8_t value, int8_t step) {
  int32_t v = (int32_t)value + step;
  return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void retire(RoostParticle* p) {
  if (Billboard* b = billboard_of(p)) b->texture = 0;
  p->next = particle_free;
  particle_free = p;
}

}  // namespace

void particle_reset(void) {
  build_lists();
  Billboard* b = (Billboard*)track.billboards.data;
  int32_t n = track.billboards.count < PARTICLE_POOL ? track.billboards.count : PARTICLE_POOL;
  for (int32_t i = 0; b && i < n; i++) b[i].texture = 0;
}

int particle_spawn(const float position[3], const float velocity[3], const RoostType* type) {
  if (!pool_ready) build_lists();
  RoostParticle* p = particle_free;
  if (!p) return 0;
  particle_free = p->next;
  p->type = type;
  v3_copy(p->position, position);
  v3_copy(p->velocity, velocity);
  if (Billboard* b = billboard_of(p)) {
    b->size = type->size;
    b->texture = type->texture;
    b->x = position[0];
    b->y = position[1];
    b->z = position[2];
    b->colour[0] = type->r;
    b->colour[1] = type->g;
    b->colour[2] = type->b;
    b->colour[3] = type->a;
  }
  p->next = particle_active;
  particle_active = p;
  return 1;
}

void particle_update(void) {
  const float h = SIM_TICK;
  const Terrain* terrain = track.terrain && track.terrain->heights ? track.terrain : nullptr;
  RoostParticle** link = &particle_active;
  while (RoostParticle* p = *link) {
    const RoostType* t = p->type;
    for (int i = 0; i < 3; i++) p->position[i] += p->velocity[i] * h;
    const float o = h * t->drag;
    for (int i = 0; i < 3; i++) p->velocity[i] -= p->velocity[i] * o;
    p->velocity[1] -= 32.0f * h;
    if (Billboard* b = billboard_of(p)) {
      b->x = p->position[0];
      b->y = p->position[1];
      b->z = p->position[2];
      b->size += h * t->grow;
      b->colour[0] = fade(b->colour[0], t->fade_r);
      b->colour[1] = fade(b->colour[1], t->fade_g);
      b->colour[2] = fade(b->colour[2], t->fade_b);
      b->colour[3] = fade(b->colour[3], t->fade_a);
    }
    // A particle that is not a number never comes down: it would hold its
    // node for good, so it goes at once.
    bool gone = !v3_finite(p->position) || !v3_finite(p->velocity);
    if (!gone && p->velocity[1] < 0.0f && terrain)
      gone = terrain_height_at(terrain, p->position[0], p->position[2]) > p->position[1];
    if (gone) {
      *link = p->next;
      retire(p);
    } else {
      link = &p->next;
    }
  }
}

int32_t particle_active_count(void) {
  int32_t n = 0;
  for (const RoostParticle* p = particle_active; p; p = p->next) n++;
  return n;
}
