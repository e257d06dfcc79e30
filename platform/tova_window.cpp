// The SDL window and its GL context.
#include "platform/tova.h"

void tova_close_gl(TovaWindow* window) {
  (void)window;
}
