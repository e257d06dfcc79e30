// Input devices of a window: the "cursor" pseudo-device (the pointer in client
// pixels), SDL joysticks, and the relative mouse "Mouse" when the options ask
// for every device rather than joysticks only. The options keep their old
// names: "dinput" turns the joysticks on or off, "dinputsticksonly" leaves the
// mouse out.
#include "platform/tova_local.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Cursor

static int cursor_enable(TovaDevice*) {
  return 1;
}
static int cursor_open(TovaDevice*) {
  return 1;
}
static void cursor_close(TovaDevice*) {}
static void cursor_poll(TovaDevice*) {}

// The result is the desktop pointer position minus the window's position, so it is not clamped:
// pointer x 700 with the window at 500 reads 200, and a pointer left of the window reads negative.
// Index 0 is x and any other index gives y.
static int32_t cursor_read(TovaDevice* device, int32_t index) {
  TovaWindow* w = device->window;
  int gx = 0, gy = 0, wx = 0, wy = 0;
  // The test of sdl_window and its use share one hold of the mutex, so a thread that changes the
  // pointer under the same mutex cannot do so in between. With no window all four values stay 0
  // and the read gives 0.
  pthread_mutex_lock(&w->video_mutex);
  if (w->sdl_window) {
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(w->sdl_window, &wx, &wy);
  }
  pthread_mutex_unlock(&w->video_mutex);
  return index == 0 ? gx - wx : gy - wy;
}

static void cursor_destroy(TovaDevice* device) {
  free(device);
}

int tova_create_cursor_device(TovaWindow* window) {
  // Zeroed memory leaves button_count at 0, so the cursor offers axes only.
  TovaDevice* d = (TovaDevice*)calloc(1, sizeof(TovaDevice));
  if (!d) return 0;
  d->name = "cursor";
  d->id = tova_device_id(window, d->name);
  d->axis_count = 2;
  d->enable_buttons = cursor_enable;
  d->open = cursor_open;
  d->close = cursor_close;
  d->read_axis = cursor_read;
  d->poll = cursor_poll;
  d->destroy = cursor_destroy;
  tova_add_device(window, d);
  tova_alias("cursor-x", "cursor.axis[0]");
  tova_alias("cursor-y", "cursor.axis[1]");
  return 1;
}

// ---------------------------------------------------------------------------
// Joysticks and the mouse

enum { MAX_AXES = 100, MAX_BUTTONS = 500, MOUSE_AXES = 3, MOUSE_BUTTONS = 5 };

// The base must stay the first member: the callbacks receive a TovaDevice pointer and cast it to
// this type, and free() is given the same address.
struct SdlDevice {
  TovaDevice base;
  SDL_Joystick* joystick;   // null for the mouse
  SDL_JoystickID instance;  // -1 for the mouse
  int32_t relative;         // axes report motion since the last read
  int32_t axis_values[MOUSE_AXES];  // mouse motion, under the event mutex
  char name[64];  // cut so that "name.key[n]" always parses back (63 characters)
};

static int sdl_enable(TovaDevice* device) {
  SdlDevice* d = (SdlDevice*)device;
  // Only the mouse asks the window for relative motion; for a joystick this merely succeeds.
  if (d->relative) device->window->want_relative_mouse = 1;
  return 1;
}

static int sdl_open(TovaDevice* device) {
  return sdl_enable(device);
}

static void sdl_close(TovaDevice* device) {
  SdlDevice* d = (SdlDevice*)device;
  // Closing the axes keeps relative mode while the device's buttons are still in use, since
  // sdl_enable asked for it on their behalf too.
  if (d->relative && !device->buttons_in_use) device->window->want_relative_mouse = 0;
}

static void sdl_poll(TovaDevice*) {
  // Joystick and mouse state arrives with the window's SDL events.
}

static int32_t sdl_read(TovaDevice* device, int32_t index) {
  SdlDevice* d = (SdlDevice*)device;
  if (d->relative) {
    TovaWindow* w = device->window;
    pthread_mutex_lock(&w->event_mutex);
    // Reading takes the motion and clears it in one hold of the mutex, so no motion is lost or
    // counted twice: moves of 3 and 4 read as 7, and the next read gives 0. The index must be
    // below MOUSE_AXES.
    int32_t v = d->axis_values[index];
    d->axis_values[index] = 0;
    pthread_mutex_unlock(&w->event_mutex);
    return v;
  }
  int32_t v = SDL_JoystickGetAxis(d->joystick, index);
  // SDL axes span -32768..32767; raising the lowest value by one makes the range symmetric around
  // 0.
  return v < -32767 ? -32767 : v;
}

static void sdl_destroy(TovaDevice* device) {
  SdlDevice* d = (SdlDevice*)device;
  tova_log_printf("Killing %s\n", d->name);
  if (d->joystick) SDL_JoystickClose(d->joystick);
  if (d->relative) device->window->want_relative_mouse = 0;
  // The name lives inside the record and goes with it, so the log line above has to come first.
  free(d);
}

static bool name_taken(TovaWindow* window, const char* name) {
  for (TovaDevice* d = window->devices; d; d = d->next)
    if (strcmp(d->name, name) == 0) return true;
  return false;
}

// The instance name without blanks and points (so it reads back in
// "name.key[n]" and "name button n"), made unique with "#2", "#3", ...
static void make_device_name(TovaWindow* window, const char* instance, char out[64]) {
  // Room for 55 characters: with "#" and at most seven digits, the longest result is 63 characters
  // and fills out[64] exactly with its terminator.
  char base[56];
  size_t n = 0;
  for (const char* p = instance; *p && n < sizeof base - 1; p++)
    if (*p != ' ' && *p != '.' && *p != '\t') base[n++] = *p;
  base[n] = 0;
  snprintf(out, 64, "%s", base);
  // The device being named is not in the window's list yet, so it cannot clash with itself. Two
  // sticks called "Game Pad" become "GamePad" and "GamePad#2".
  for (int32_t k = 2; name_taken(window, out) && k < 10000000; k++) snprintf(out, 64, "%s#%d", base, (int)k);
}

// Returns a record that is not yet in the window's list; the caller either adds it or frees it.
static SdlDevice* new_device(TovaWindow* window, const char* instance) {
  SdlDevice* d = (SdlDevice*)calloc(1, sizeof(SdlDevice));
  if (!d) {
    tova_log_printf("Out of memory\n");
    return nullptr;
  }
  make_device_name(window, instance, d->name);
  // This points into the record itself, so the record must not be copied or moved afterwards.
  d->base.name = d->name;
  d->base.id = tova_device_id(window, d->name);
  d->base.enable_buttons = sdl_enable;
  d->base.open = sdl_open;
  d->base.close = sdl_close;
  d->base.read_axis = sdl_read;
  d->base.poll = sdl_poll;
  d->base.destroy = sdl_destroy;
  // Zero is a valid SDL instance number, so the zeroed field needs an explicit "none".
  d->instance = -1;
  return d;
}

static void add_joystick(TovaWindow* window, int index) {
  const char* instance = SDL_JoystickNameForIndex(index);
  if (!instance) instance = "Joystick";
  tova_log_printf("%s (%s)\n", instance, instance);
  SdlDevice* d = new_device(window, instance);
  if (!d) return;
  d->joystick = SDL_JoystickOpen(index);
  if (!d->joystick) {
    tova_log_printf("Can't create \"%s\"\n", d->name);
    // A plain free is enough here, as no joystick was opened and the window does not know the
    // record.
    free(d);
    return;
  }
  // The index only serves to open the stick; events carry the instance number, which
  // joystick_device matches later.
  d->instance = SDL_JoystickInstanceID(d->joystick);
  int axes = SDL_JoystickNumAxes(d->joystick), buttons = SDL_JoystickNumButtons(d->joystick);
  // SDL reports failure as a negative count, treated here as having none.
  if (axes < 0) axes = 0;
  if (buttons < 0) buttons = 0;
  if (axes == 0 && buttons == 0) {
    tova_log_printf("Ignoring Dunsel device\n");
    SDL_JoystickClose(d->joystick);
    free(d);
    return;
  }
  tova_log_printf("%d axes, %d keys\n", axes, buttons);
  // Extra axes are dropped, not refused: a stick with 120 keeps 0..99. The name in the message is
  // a literal and must follow MAX_AXES if that changes.
  if (axes > MAX_AXES) {
    tova_log_printf("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n", "axis 100");
    tova_log_printf("Axis count (%d) doesn't match actual number of axes (%d)\n", axes, (int)MAX_AXES);
    axes = MAX_AXES;
  }
  if (buttons > MAX_BUTTONS) {
    tova_log_printf("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"%s\"\n",
                    "button 500");
    tova_log_printf("Button count (%d) doesn't match actual number of buttons (%d)\n", buttons, (int)MAX_BUTTONS);
    buttons = MAX_BUTTONS;
  }
  d->base.axis_count = axes;
  d->base.button_count = buttons;
  for (int i = 0; i < axes; i++) {
    tova_log_printf("axis %d is %s\n", i, "absolute");
    char axis_name[256];
    snprintf(axis_name, sizeof axis_name, "%.200s axis %d", d->name, i);
    tova_log_printf("Adding axis \"%s\"\n", axis_name);
    tova_add_axis_name(window, axis_name);
  }
  // Added last, once the counts and axis names are in place.
  tova_add_device(window, &d->base);
}

static void add_mouse(TovaWindow* window) {
  tova_log_printf("%s (%s)\n", "Mouse", "Mouse");
  SdlDevice* d = new_device(window, "Mouse");
  if (!d) return;
  d->relative = 1;
  d->base.axis_count = MOUSE_AXES;
  d->base.button_count = MOUSE_BUTTONS;
  tova_log_printf("%d axes, %d keys\n", (int)MOUSE_AXES, (int)MOUSE_BUTTONS);
  for (int i = 0; i < MOUSE_AXES; i++) tova_log_printf("axis %d is %s\n", i, "relative");
  tova_add_device(window, &d->base);
  // The event handler reaches the mouse through this pointer; while it is null, mouse events are
  // ignored.
  window->mouse_device = &d->base;
}

// Returns 0 when switched off or when SDL's joystick part fails to start, and 1 otherwise, even if
// no device was found.
int tova_create_dinput_devices(TovaWindow* window) {
  if (!tova_option_bool("dinput", 1)) {
    tova_log_printf("DirectInput disabled\n");
    return 0;
  }
  bool sticks_only = tova_option_bool("dinputsticksonly", 1) != 0;
  // Joysticks report only while the window has the focus, as the devices of
  // the game always have, unless this says otherwise; tests need them anyway.
  SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1", SDL_HINT_DEFAULT);
  // The hint is set before the start and at the lowest priority, so a value from the environment
  // still wins.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    tova_log_printf("Can't open direct input library\n");
    tova_log_printf("SDL: %s\n", SDL_GetError());
    return 0;
  }
  window->sdl_joystick_inited = 1;
  tova_log_printf("DirectInput roll call...\n");
  int count = SDL_NumJoysticks();
  for (int i = 0; i < count; i++) add_joystick(window, i);
  if (!sticks_only) add_mouse(window);
  tova_log_printf("End of DirectInput roll call\n");
  // The aliases are registered whatever the roll call found, the mouse ones even when the mouse
  // was left out.
  tova_alias("mouse-x", "Mouse.axis[0]");
  tova_alias("mouse-y", "Mouse.axis[1]");
  tova_alias("mouse-left", "Mouse.key[0]");
  tova_alias("mouse-right", "Mouse.key[1]");
  tova_alias("mouse-middle", "Mouse.key[2]");
  tova_alias("joystick-a-x", "Joystick1.axis[0]");
  tova_alias("joystick-a-y", "Joystick1.axis[1]");
  tova_alias("joystick-a-1", "Joystick1.key[0]");
  tova_alias("joystick-a-2", "Joystick1.key[1]");
  tova_alias("joystick-b-x", "Joystick2.axis[0]");
  tova_alias("joystick-b-y", "Joystick2.axis[1]");
  tova_alias("joystick-b-1", "Joystick2.key[0]");
  tova_alias("joystick-b-2", "Joystick2.key[1]");
  return 1;
}

// Mouse buttons in the order the "Mouse" device numbers them: left, right, middle, extra 1, extra 2.
static int32_t mouse_button_index(int sdl_button) {
  // SDL numbers the middle button before the right one, so the order needs a table and not a
  // subtraction.
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

static SdlDevice* joystick_device(TovaWindow* window, SDL_JoystickID instance) {
  // The destroy callback serves as the type tag and must be tested before the casts, because the
  // list can also hold the smaller cursor record. The joystick test skips the mouse.
  for (TovaDevice* d = window->devices; d; d = d->next)
    if (d->destroy == sdl_destroy && ((SdlDevice*)d)->joystick && ((SdlDevice*)d)->instance == instance)
      return (SdlDevice*)d;
  return nullptr;
}

void tova_device_sdl_event(TovaWindow* window, const SDL_Event* event, int32_t seconds, int32_t microseconds) {
  // Buttons become timed events in the window's ring, while mouse motion and wheel add up until
  // sdl_read collects them. Joystick axes need no case, as sdl_read asks SDL for them directly.
  switch (event->type) {
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
      SdlDevice* d = joystick_device(window, event->jbutton.which);
      // Buttons of a device nobody bound stay silent, as unpolled devices did.
      if (!d || !__atomic_load_n(&d->base.buttons_in_use, __ATOMIC_RELAXED) ||
          event->jbutton.button >= d->base.button_count)
        return;
      // The code pushed is the device id with the button number in its low bits, so ids must leave
      // those bits clear.
      tova_event_push(&window->ring, d->base.id | event->jbutton.button, event->type == SDL_JOYBUTTONDOWN,
                      seconds, microseconds);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      TovaDevice* m = window->mouse_device;
      int32_t n = mouse_button_index(event->button.button);
      // An unknown button must stop here: OR-ing -1 into the id would set every bit.
      if (!m || !__atomic_load_n(&m->buttons_in_use, __ATOMIC_RELAXED) || n < 0) return;
      tova_event_push(&window->ring, m->id | n, event->type == SDL_MOUSEBUTTONDOWN, seconds, microseconds);
      return;
    }
    case SDL_MOUSEMOTION:
      if (SdlDevice* m = (SdlDevice*)window->mouse_device) {
        // No lock is taken here, so the caller must hold the event mutex that sdl_read uses.
        m->axis_values[0] += event->motion.xrel;
        m->axis_values[1] += event->motion.yrel;
      }
      return;
    case SDL_MOUSEWHEEL:
      // One notch is 120, as wheel mice have always reported.
      if (SdlDevice* m = (SdlDevice*)window->mouse_device) {
        // A flipped wheel reports the opposite sign; negating it gives both settings one
        // direction, so a flipped -1 adds +120.
        int32_t y = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
        m->axis_values[2] += 120 * y;
      }
      return;
    default:
      return;
  }
}
