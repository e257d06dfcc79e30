// The game's program: the editor's hooks installed, then the shell's run.
#include "editor/editor.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  editor_install();
  return main_run(argc, argv);
}
