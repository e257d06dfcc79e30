// The calls the race and the track make up into the shell and the editor,
// for a program that links neither: none of them has work to do here.
#include "editor/editor.h"
#include "shell/shell.h"

void results_compute(void) {}
void shell_loading_screen(const char*) {}
void demo_write_tick(void) {}
void demo_read_tick(void) {}
void demo_time_trial_lap(void) {}
void editor_init(TovaWindow*, Terrain*) {}
void editor_free(void) {}
