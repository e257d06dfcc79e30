// Message boxes through SDL. The text always goes to standard error as well,
// so that a run with no display (or a box nobody can see) still tells why it
// stopped.
#include "platform/tova.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>

static bool display_available(void) {
  const char* x = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

void tova_message_box(const char* title, const char* text) {
  fprintf(stderr, "%s: %s\n", title, text);
  fflush(stderr);
  if (!display_available()) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
