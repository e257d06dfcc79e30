// The game's entry point.
#include "shell/main_local.h"

int main(int argc, char** argv) {
  return main_run(argc, argv);
}
