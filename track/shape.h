// Sphere-set collision shapes of bike parts, riders and statues.
#pragma once

#include <cstdint>

// One collision sphere, in the frame of the body that carries its set.
struct Sphere {
  float centre[3];  // feet
  float radius;     // feet
  float friction;   // coefficient of the contacts this sphere makes
  float stiffness;  // lbf/ft, sphere-pair contacts only
  float damping;    // lbf s/ft, sphere-pair contacts only
};

// A set of spheres in one allocation: the fixed fields, the spheres, then the
// name. A private copy's spheres hold world positions while it is tested;
// the body-frame centres stay in source_set.
struct SphereSet {
  const char* name;   // the data name it was loaded from, inside the block
  int32_t count;
  Sphere* spheres;
  const SphereSet* source_set;  // the cached set a copy came from; null in the cache
  float bound_radius;           // feet, max of |centre| + radius, at least 0
};

// Most spheres a shape file may hold; a file claiming more is malformed.
enum { SHAPE_MAX_SPHERES = 4096 };

// The cached set of that data name, reading ".shp" text on first use; null
// when the file is missing or malformed (nothing printed, nothing cached).
const SphereSet* shape_load_file(const char* name);
// A private copy of the cached set, released with free(); null as above.
SphereSet* shape_load_sphere_set(const char* name);
// Parses shape text into a new uncached set named name (free() it); null
// when the text is malformed or holds more than SHAPE_MAX_SPHERES spheres.
SphereSet* shape_parse(const char* name, const char* text, int32_t length);
const char* shape_get_name(const SphereSet* set);
float shape_get_radius(const SphereSet* set);
