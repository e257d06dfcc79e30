// Sphere-set shape files (".shp"): a sphere count, then per sphere its centre
// (three numbers), radius, friction, stiffness and damping, separated by
// blanks. Each file is parsed once into a process-wide cache; every user
// gets a private copy, because the contact code writes world centres into it.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "core/vfs.h"
#include "platform/tova.h"
#include "track/shape.h"
#include "track/track_local.h"

namespace {

struct ShapeCache {
  SphereSet** sets;
  int32_t count;
  int32_t capacity;
};

ShapeCache cache;

// Reads numbers the way formatted input does: blanks skipped, one number.
struct TextReader {
  const char* p;
  const char* end;
  void skip_blanks() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')) p++;
  }
  // The next token copied into a bounded buffer, so strto* never runs past the text.
  bool token(char* buffer, size_t size) {
    skip_blanks();
    size_t n = 0;
    while (p + n < end && n + 1 < size && !(p[n] == ' ' || p[n] == '\t' || p[n] == '\n' || p[n] == '\r' ||
                                            p[n] == '\f' || p[n] == '\v'))
      n++;
    if (n == 0) return false;
    std::memcpy(buffer, p, n);
    buffer[n] = 0;
    return true;
  }
  bool read_int(int32_t* out) {
    char buffer[64];
    if (!token(buffer, sizeof buffer)) return false;
    char* stop;
    errno = 0;
    long v = std::strtol(buffer, &stop, 10);
    if (stop == buffer || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    p += stop - buffer;
    *out = (int32_t)v;
    return true;
  }
  bool read_float(float* out) {
    char buffer[64];
    if (!token(buffer, sizeof buffer)) return false;
    char* stop;
    float v = std::strtof(buffer, &stop);
    if (stop == buffer) return false;
    p += stop - buffer;
    *out = v;
    return true;
  }
};

size_t set_size(int32_t count, const char* name) {
  return sizeof(SphereSet) + (size_t)count * sizeof(Sphere) + std::strlen(name) + 1;
}

// Points a block's spheres and name at its own storage.
void fix_pointers(SphereSet* set) {
  set->spheres = (Sphere*)(set + 1);
  set->name = (const char*)(set->spheres + set->count);
}

}  // namespace

SphereSet* shape_parse(const char* name, const char* text, int32_t length) {
  TextReader in = {text, text + (length > 0 ? length : 0)};
  int32_t count;
  if (!in.read_int(&count) || count < 0 || count > SHAPE_MAX_SPHERES) return nullptr;
  size_t size = set_size(count, name);
  SphereSet* set = (SphereSet*)mem_xmalloc(size);
  std::memset(set, 0, size);
  set->count = count;
  fix_pointers(set);
  std::memcpy((char*)set->name, name, std::strlen(name) + 1);
  float bound = 0.0f;
  for (int32_t i = 0; i < count; i++) {
    Sphere* s = &set->spheres[i];
    float* fields[7] = {&s->centre[0], &s->centre[1], &s->centre[2], &s->radius,
                        &s->friction,  &s->stiffness, &s->damping};
    for (float* f : fields) {
      // A number that is not finite would reach the solver through every contact.
      if (!in.read_float(f) || !std::isfinite(*f)) {
        free(set);
        return nullptr;
      }
    }
    bound = std::fmax(bound, std::sqrt(s->centre[0] * s->centre[0] + s->centre[1] * s->centre[1] + s->centre[2] * s->centre[2]) + s->radius);
  }
  set->bound_radius = bound;
  return set;
}

const SphereSet* shape_load_file(const char* name) {
  if (!cache.sets) {
    cache.sets = (SphereSet**)mem_xmalloc(16 * sizeof(SphereSet*));
    cache.capacity = 16;
  }
  for (int32_t i = 0; i < cache.count; i++)
    if (std::strcmp(cache.sets[i]->name, name) == 0) return cache.sets[i];
  // A damaged copy yields to the next one in the search order.
  SphereSet* set = nullptr;
  int32_t copy = 0;
  for (; !set; copy++) {
    int32_t length;
    char* text = shape_read_file(name, &length, copy);
    if (!text) break;
    set = shape_parse(name, text, length);
    free(text);
    if (!set) tova_log_printf("'%.900s' in %.900s is damaged\n", name, vfs_copy_origin(name, copy));
  }
  if (!set) {
    if (copy > 0) {
      con_printf("Warning: damaged shape file %.900s\n", name);
    }
    return nullptr;
  }
  if (cache.count == cache.capacity) {
    SphereSet** grown = (SphereSet**)realloc(cache.sets, (size_t)cache.capacity * 2 * sizeof(SphereSet*));
    if (!grown) return set;  // used uncached; never freed, like the cached sets
    cache.sets = grown;
    cache.capacity *= 2;
  }
  cache.sets[cache.count++] = set;
  return set;
}

SphereSet* shape_load_sphere_set(const char* name) {
  const SphereSet* source = shape_load_file(name);
  if (!source) return nullptr;
  size_t size = set_size(source->count, source->name);
  SphereSet* copy = (SphereSet*)mem_xmalloc(size);
  std::memcpy(copy, source, size);
  fix_pointers(copy);
  copy->source_set = source;
  return copy;
}

const char* shape_get_name(const SphereSet* set) { return set->name; }
float shape_get_radius(const SphereSet* set) { return set->bound_radius; }
