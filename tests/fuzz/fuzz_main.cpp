// The libFuzzer entry points: the target this program was built for, picked
// from the tables by name.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_util.h"

namespace {

const FuzzTarget* target;

const FuzzTarget* find_target(const char* name) {
  for (const FuzzTarget* table : {fuzz_core_targets, fuzz_track_targets, fuzz_shell_targets, fuzz_roundtrip_targets})
    for (const FuzzTarget* t = table; t->name; t++)
      if (!strcmp(t->name, name)) return t;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  target = find_target(BRAKKAN_FUZZ_TARGET);
  if (!target) {
    fprintf(stderr, "fuzz: no target '%s'\n", BRAKKAN_FUZZ_TARGET);
    exit(2);
  }
  fuzz_init(target->needs);
  if (const char* folder = getenv("BRAKKAN_FUZZ_WRITE_SEEDS")) {
    if (target->seeds) target->seeds(folder);
    exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  target->run(data, size);
  return 0;
}
