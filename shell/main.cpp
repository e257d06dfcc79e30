// The game's entry point.
#include <cstdio>

#include "core/con.h"
#include "platform/tova.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  fprintf(stderr, "brakkan: the game shell is not built yet\n");
  return 0;
}
