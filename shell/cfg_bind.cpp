// The twenty control bindings: their table, their config text and the
// arithmetic that turns keys and axes into the nine control values.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "shell/shell_local.h"

// Keeps each control as a name plus the key code or axis handle found for it, and mixes them into
// one float per control. The defaults or a config line set the names and clear code and handle;
// bindings_resolve then fills these in. After that, key events store into a row's value, axis rows
// are polled while the controls are built, and each row adds its weighted value to its control.
// Entries are indexed by the BIND_ constants, so their order must match those.
ControlBinding control_bindings[BINDING_COUNT] = {
    {"Throttle", "throttle_key", "x", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Front Brake", "front_brake_key", "c", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Rear Brake", "rear_brake_key", "v", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Left", "left_key", "left", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Right", "right_key", "right", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Clutch", "clutch_key", "z", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Upshift", "upshift_key", "up", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Downshift", "downshift_key", "down", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Sit/Dab", "dab_key", "right ctrl", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Back up", "back_up_key", "b", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Lean Forward", "lean_forward_key", "n", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Lean Backward", "lean_backward_key", "m", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Pause", "pause_key", "pause", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Step", "step_key", ".", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Rewind", "rewind_key", "\\", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Skip", "skip_key", "/", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Previous Bike", "prev_key", "[", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Next Bike", "next_key", "]", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Chat", "console_key", "t", nullptr, 0, nullptr, nullptr, 0, 1},
    {"Screenshot", "screenshot_key", "s", nullptr, 0, nullptr, nullptr, 0, 1},
};

// Rows with opposite weights share a control, so left and right both held at 1 sum to a steer of
// 0. The null binding ends every walk over the rows and must stay last.
ControlRow control_rows[ANALOG_ROW_COUNT + 1] = {
    {&control_bindings[BIND_LEFT], CTRL_STEER, +1, 0},
    {&control_bindings[BIND_RIGHT], CTRL_STEER, -1, 0},
    {&control_bindings[BIND_THROTTLE], CTRL_THROTTLE, +1, 0},
    {&control_bindings[BIND_FRONT_BRAKE], CTRL_FRONT_BRAKE, +1, 0},
    {&control_bindings[BIND_REAR_BRAKE], CTRL_REAR_BRAKE, +1, 0},
    {&control_bindings[BIND_UPSHIFT], CTRL_SHIFT, +1, 0},
    {&control_bindings[BIND_DOWNSHIFT], CTRL_SHIFT, -1, 0},
    {&control_bindings[BIND_CLUTCH], CTRL_CLUTCH, +1, 0},
    {&control_bindings[BIND_DAB], CTRL_DAB, +1, 0},
    {&control_bindings[BIND_BACK_UP], CTRL_BACK_UP, +1, 0},
    {&control_bindings[BIND_LEAN_FORWARD], CTRL_LEAN, -1, 0},
    {&control_bindings[BIND_LEAN_BACKWARD], CTRL_LEAN, +1, 0},
    {nullptr, 0, 0, 0},
};

// Restores names only: codes stay 0 and handles null until bindings_resolve runs. A handle is
// overwritten, not closed, so bindings_close_axes has to come first when axes are open.
void bindings_reset_defaults(void) {
  for (ControlBinding& b : control_bindings) {
    b.key_name = str_intern(b.default_key);
    b.key_code = 0;
    b.axis_name = nullptr;
    b.axis = nullptr;
    b.axis_min = 0.0f;
    b.axis_max = 1.0f;
  }
  for (ControlRow* r = control_rows; r->binding; r++) r->value = 0.0f;
}

int cfg_parse_binding(ControlBinding* binding, const char* text) {
  while (isspace((unsigned char)*text)) text++;
  // Both names are cleared because a leftover key name would win over a new axis name in resolve
  // and binding_format, which test the key first.
  binding->key_name = nullptr;
  binding->key_code = 0;
  binding->axis_name = nullptr;
  binding->axis = nullptr;
  binding->axis_min = 0.0f;
  binding->axis_max = 1.0f;
  const char* close = strchr(text, ')');
  float lo, hi;
  // "(0.062500,0.937500)name" is an axis with its range. sscanf still returns 2 when the closing
  // bracket is absent, hence the separate search, which also finds where the name starts. "(k)x"
  // fails here, as k is no number, and falls through to the key form.
  if (text[0] == '(' && close && sscanf(text, "(%f,%f)", &lo, &hi) == 2) {
    binding->axis_min = lo;
    binding->axis_max = hi;
    binding->axis_name = str_intern(close + 1);
    return 1;
  }
  if (strncmp(text, "(k)", 3) == 0) text += 3;
  binding->key_name = str_intern(text);
  return 1;
}

// Returns the bytes to write, without the terminator; 0 means an unbound control, for which the
// config writer puts out no line.
int binding_format(const ControlBinding* binding, char* out, int size) {
  int n;
  if (binding->key_name)
    n = snprintf(out, (size_t)size, "%s=(k)%.900s\n", binding->config_key, binding->key_name);
  else if (binding->axis_name)
    n = snprintf(out, (size_t)size, "%s=(%f,%f)%.900s\n", binding->config_key, binding->axis_min,
                 binding->axis_max, binding->axis_name);
  else
    return 0;
  if (n < 0) return 0;
  // snprintf returns the length the whole text needed, so a cut-off line is reported as the size -
  // 1 bytes really stored.
  return n < size ? n : size - 1;
}

float binding_axis_value(int32_t raw, float minimum, float maximum) {
  float x = raw / 32768.0f;
  float range = maximum - minimum;
  float v;
  // A range of zero (or a non-number from a hand-edited config) would give
  // the bike NaN: a zero range becomes a switch at the minimum instead.
  if (range == 0.0f) v = x > minimum ? 1.0f : 0.0f;
  else v = (x - minimum) / range;
  if (!(v >= 0.0f)) return 0.0f;  // also catches NaN
  return v > 1.0f ? 1.0f : v;
}

// A value holds until the next event for its key. Code 0 means no key, so unresolved and
// axis-bound rows are skipped.
void rows_key_event(ControlRow* rows, int32_t code, int pressed) {
  for (ControlRow* r = rows; r->binding; r++)
    if (r->binding->key_code != 0 && r->binding->key_code == code) r->value = pressed ? 1.0f : 0.0f;
}

void rows_build_controls(ControlRow* rows, int32_t (*read)(TovaAxis* axis), float controls[CONTROL_COUNT]) {
  for (int i = 0; i < CONTROL_COUNT; i++) controls[i] = 0.0f;
  for (ControlRow* r = rows; r->binding; r++) {
    ControlBinding* b = r->binding;
    // Polling overwrites whatever value the row held, so an open axis takes precedence over key
    // state.
    if (b->axis) r->value = binding_axis_value(read(b->axis), b->axis_min, b->axis_max);
    controls[r->control] += r->weight * r->value;
  }
}
