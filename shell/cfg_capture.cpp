// Bindings meet the platform layer: names resolved to codes and axes at
// start-up, and re-binding by capturing the next key press or axis push.
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "platform/tova.h"
#include "shell/main_local.h"

// Turns binding names into live codes and handles, and runs the capture that replaces one binding.
// This pointer is non-null just while a capture runs: menu_watch_pots sets it and opens the axes
// to watch, then a key press or a large enough axis push fills the binding, and capture_end
// releases the rest.
ControlBinding* binding_capture;

namespace {

const char* const* watched_axis_names;
TovaAxis** watched_axes;  // parallel to the names; null where not watched
int32_t watched_count;

void resolve(ControlBinding* b) {
  if (b->key_name) {
    // Zeroed first, so a name for which the parser stores no code matches no key event.
    b->key_code = 0;
    tova_parse_button(main_window, &b->key_code, b->key_name);
  } else if (b->axis_name) {
    b->axis = tova_open_axis(main_window, b->axis_name);
  }
}

// Closes every handle still in the array, so a caller keeping one must null its entry first.
void capture_end(void) {
  binding_capture = nullptr;
  for (int32_t i = 0; i < watched_count; i++)
    if (watched_axes[i]) tova_close_axis(watched_axes[i]);
  free(watched_axes);
  watched_axes = nullptr;
  watched_axis_names = nullptr;
  watched_count = 0;
  if (setting_verbosity > 0) tova_log_printf("Done watching pots\n");
}

}  // namespace

void bindings_resolve(void) {
  for (ControlRow* r = control_rows; r->binding; r++) {
    resolve(r->binding);
    r->value = 0.0f;
  }
  // These eight have no control row; with the twelve in control_rows, each binding is resolved
  // once and no axis is opened twice.
  static const int keys[] = {BIND_PAUSE, BIND_STEP, BIND_REWIND, BIND_SKIP, BIND_NEXT, BIND_PREV, BIND_CHAT, BIND_SCREENSHOT};
  for (int k : keys) resolve(&control_bindings[k]);
}

void bindings_close_axes(void) {
  for (ControlBinding& b : control_bindings) {
    if (b.axis) tova_close_axis(b.axis);
    b.axis = nullptr;
  }
}

void menu_watch_pots(ControlBinding* binding) {
  if (binding_capture) capture_end();
  binding_capture = binding;
  watched_axis_names = tova_list_axes(main_window);
  if (setting_verbosity > 0) tova_log_printf("Watching pots\n");
  watched_count = 0;
  while (watched_axis_names && watched_axis_names[watched_count]) watched_count++;
  // Without axes the capture still runs, for keys alone: binding_capture_axes returns early on the
  // null array.
  if (watched_count == 0) return;
  watched_axes = (TovaAxis**)mem_xmalloc(sizeof(TovaAxis*) * (size_t)watched_count);
  for (int32_t i = 0; i < watched_count; i++) {
    const char* name = watched_axis_names[i];
    TovaAxis* axis = tova_open_axis(main_window, name);
    int32_t raw = axis ? tova_read_axis(axis) : 0;
    // 16384 is half travel, the same threshold binding_capture_axes uses; an axis already past it
    // would be bound at once without a push.
    if (axis && (raw > 16384 || raw < -16384)) {
      // Held off-centre when the capture began: never bound.
      tova_close_axis(axis);
      axis = nullptr;
      if (setting_verbosity > 0) tova_log_printf("\t%.200s Ignored (not centered)\n", name);
    } else if (setting_verbosity > 0) {
      tova_log_printf("\t%.200s %s\n", name, axis ? "Ok" : "Failed");
    }
    watched_axes[i] = axis;
  }
}

void binding_capture_key(int32_t code) {
  ControlBinding* b = binding_capture;
  if (!b) return;
  // Esc cancels and leaves the old binding untouched. The test on code keeps an unset key_esc of 0
  // from matching code 0.
  if (code == main_loop.key_esc && code) {
    capture_end();
    return;
  }
  const char* name = tova_button_name(main_window, code);
  // A key without a name could not be written to the config, so the capture goes on waiting.
  if (!name) return;
  b->key_name = name;
  b->key_code = code;
  b->axis_name = nullptr;
  if (b->axis) tova_close_axis(b->axis);
  b->axis = nullptr;
  capture_end();
}

void binding_capture_axes(void) {
  ControlBinding* b = binding_capture;
  if (!b || !watched_axes) return;
  int32_t best = -1;
  float best_mag = 0.0f, best_value = 0.0f;
  for (int32_t i = 0; i < watched_count; i++) {
    if (!watched_axes[i]) continue;
    float v = tova_read_axis(watched_axes[i]) / 32768.0f;
    float mag = v < 0 ? -v : v;
    if (best < 0 || mag > best_mag) {
      best = i;
      best_mag = mag;
      best_value = v;
    }
  }
  // The furthest axis wins, but only past half travel, so small jitter binds nothing.
  if (best < 0 || best_mag <= 0.5f) return;
  b->key_name = nullptr;
  b->key_code = 0;
  b->axis_name = watched_axis_names[best];
  if (b->axis) tova_close_axis(b->axis);
  b->axis = watched_axes[best];
  watched_axes[best] = nullptr;  // stays open as the binding's own
  // The sign of the push picks the half of the travel to use. The first 1/16 is a dead zone and
  // full value comes 1/16 before the end stop; a push to -0.8 stores -0.0625 and -0.9375.
  b->axis_min = best_value > 0 ? 0.0625f : -0.0625f;
  b->axis_max = best_value > 0 ? 0.9375f : -0.9375f;
  capture_end();
}
