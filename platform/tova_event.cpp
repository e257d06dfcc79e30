// The event queue of a window, the taking of events, button and axis names,
// aliases, interned names and the device registry.
#include "platform/tova_local.h"

#include <sched.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Event ring

static bool time_after(int32_t s1, int32_t us1, int32_t s2, int32_t us2) {
  // Strictly later, so equal times give false; seconds decide first and microseconds break the
  // tie.
  return s1 > s2 || (s1 == s2 && us1 > us2);
}

// Inserts by time rather than just appending, so callers may post slightly out of order. When 256
// events are waiting, the new one is dropped and the old ones stay.
void tova_event_push(TovaEventRing* ring, int32_t code, int32_t pressed, int32_t seconds, int32_t microseconds) {
  if (ring->count >= 256) return;
  int32_t at = (ring->head + ring->count) & 255;
  ring->count++;
  // The top bit marks a release and the low 31 bits hold the code: releasing code 5 stores
  // 0x80000005, pressing it stores 5.
  uint32_t word = ((uint32_t)code & 0x7fffffffu) | (pressed ? 0u : 0x80000000u);
  // Move it towards the head past every later event, so the queue stays in
  // time order and equal times keep their arrival order.
  for (int32_t i = ring->count - 1; i > 0; i--) {
    // The mask wraps backwards too: the slot before 0 is 255.
    int32_t prev = (at - 1) & 255;
    if (!time_after(ring->seconds[prev], ring->microseconds[prev], seconds, microseconds)) break;
    ring->code[at] = ring->code[prev];
    ring->seconds[at] = ring->seconds[prev];
    ring->microseconds[at] = ring->microseconds[prev];
    at = prev;
  }
  ring->code[at] = word;
  ring->seconds[at] = seconds;
  ring->microseconds[at] = microseconds;
}

// Takes no mutex; for a window's own ring, tova_window_event_now is the call that does.
void tova_event_push_now(TovaEventRing* ring, int32_t code, int32_t pressed) {
  int32_t s, us;
  tova_time(&s, &us);
  tova_event_push(ring, code, pressed, s, us);
}

// Undoes the packing of tova_event_push. The two time pointers may be null, but code and pressed
// must not be. On an empty ring nothing is written.
int tova_event_pop(TovaEventRing* ring, int32_t* code, int32_t* pressed, int32_t* seconds, int32_t* microseconds) {
  if (ring->count <= 0) return 0;
  int32_t at = ring->head;
  uint32_t word = ring->code[at];
  *code = (int32_t)(word & 0x7fffffffu);
  *pressed = (word & 0x80000000u) ? 0 : 1;
  if (seconds) *seconds = ring->seconds[at];
  if (microseconds) *microseconds = ring->microseconds[at];
  ring->head = (at + 1) & 255;
  ring->count--;
  return 1;
}

int tova_event_pop_until(TovaEventRing* ring, int32_t* code, int32_t* pressed, int32_t seconds,
                         int32_t microseconds) {
  if (ring->count <= 0) return 0;
  // Looking at the head is enough because the ring is in time order. An event exactly at the limit
  // is still handed out.
  if (time_after(ring->seconds[ring->head], ring->microseconds[ring->head], seconds, microseconds)) return 0;
  return tova_event_pop(ring, code, pressed, nullptr, nullptr);
}

void tova_window_event(TovaWindow* window, int32_t code, int32_t pressed, int32_t seconds, int32_t microseconds) {
  pthread_mutex_lock(&window->event_mutex);
  tova_event_push(&window->ring, code, pressed, seconds, microseconds);
  pthread_mutex_unlock(&window->event_mutex);
}

void tova_window_event_now(TovaWindow* window, int32_t code, int32_t pressed) {
  // The time is read before waiting for the mutex, so it is that of the call; if another thread
  // gets in first with a later time, tova_event_push still sorts the two.
  int32_t s, us;
  tova_time(&s, &us);
  tova_window_event(window, code, pressed, s, us);
}

static int take_event(TovaWindow* window, int32_t* code, int32_t* pressed, bool timed, int32_t seconds,
                      int32_t microseconds) {
  if (!window) return 0;
  // A threaded window only gives up the processor here, while for other windows the messages have
  // to be pumped on this call.
  if (window->flags & TOVA_WF_THREADED) sched_yield();
  else tova_pump_messages(window);
  // The first pass takes what is queued. Only when that finds nothing are the devices polled, and
  // the second pass picks up whatever they added.
  for (int pass = 0; pass < 2; pass++) {
    pthread_mutex_lock(&window->event_mutex);
    int found = timed ? tova_event_pop_until(&window->ring, code, pressed, seconds, microseconds)
                      : tova_event_pop(&window->ring, code, pressed, nullptr, nullptr);
    pthread_mutex_unlock(&window->event_mutex);
    if (found || pass == 1) return found;
    // Runs with the mutex released, so a poll can post through tova_window_event, which locks it.
    tova_poll_devices(window);
  }
  return 0;
}

int tova_next_event(TovaWindow* window, int32_t* code, int32_t* pressed) {
  return take_event(window, code, pressed, false, 0, 0);
}

int tova_next_event_until(TovaWindow* window, int32_t* code, int32_t* pressed, int32_t seconds,
                          int32_t microseconds) {
  return take_event(window, code, pressed, true, seconds, microseconds);
}

int tova_pump_events(TovaWindow* window) {
  if (!window) return 0;
  if (!(window->flags & TOVA_WF_THREADED)) tova_pump_messages(window);
  // Devices are polled even when the user has closed the window; the result then just tells the
  // caller to stop.
  tova_poll_devices(window);
  return window->closed_by_user ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Interned names: distinct texts in ascending byte order, never freed, so
// they may be kept and compared by pointer.

static struct {
  char** texts;
  int32_t count;
  int32_t capacity;
} interned;

// A binary search whose lo ends at the insertion point. With "a" and "c" stored, "b" is compared
// with "c" (hi = 1), then with "a" (lo = 1), and goes in at index 1. Returns null only when memory
// runs out.
const char* tova_intern(const char* text) {
  int32_t lo = 0, hi = interned.count;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    int c = strcmp(interned.texts[mid], text);
    if (c == 0) return interned.texts[mid];
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  if (interned.count == interned.capacity) {
    int32_t grown = interned.capacity ? interned.capacity * 2 : 64;
    // The result goes into a local first, so a failed realloc leaves the old table in use.
    char** texts = (char**)realloc(interned.texts, (size_t)grown * sizeof(char*));
    if (!texts) return nullptr;
    interned.texts = texts;
    interned.capacity = grown;
  }
  char* copy = strdup(text);
  if (!copy) return nullptr;
  // Only the pointers move up, never the texts, so names handed out earlier keep their addresses.
  memmove(interned.texts + lo + 1, interned.texts + lo, (size_t)(interned.count - lo) * sizeof(char*));
  interned.texts[lo] = copy;
  interned.count++;
  return copy;
}

// ---------------------------------------------------------------------------
// Aliases: newest first, the first alias of a name wins, never removed.

struct Alias {
  Alias* next;
  // This and replacement point into the block that holds the struct itself.
  char* name;
  char* replacement;
};
static Alias* aliases;

static Alias* find_alias(const char* name) {
  for (Alias* a = aliases; a; a = a->next)
    if (strcmp(a->name, name) == 0) return a;
  return nullptr;
}

// Follows one step only: a replacement that is itself an alias isn't looked up again. A name
// without an alias comes back as the caller's own pointer.
const char* tova_lookup_alias(const char* name) {
  Alias* a = find_alias(name);
  return a ? a->replacement : name;
}

int tova_alias(const char* name, const char* replacement) {
  if (find_alias(name)) {
    tova_log_printf("Second alias for '%s' ('%s') ignored\n", name, replacement);
    return 0;
  }
  size_t nl = strlen(name) + 1, rl = strlen(replacement) + 1;
  // One block for the struct and both texts, terminators included, so the caller's strings needn't
  // outlive the call.
  Alias* a = (Alias*)malloc(sizeof(Alias) + nl + rl);
  if (!a) {
    tova_log_printf("Can't alias %s to %s -- out of memory\n", name, replacement);
    return 0;
  }
  a->name = (char*)(a + 1);
  a->replacement = a->name + nl;
  memcpy(a->name, name, nl);
  memcpy(a->replacement, replacement, rl);
  a->next = aliases;
  aliases = a;
  return 1;
}

// ---------------------------------------------------------------------------
// Devices

int32_t tova_device_id(TovaWindow* window, const char* name) {
  // Sums the characters at even and odd places separately, so that the order of letters counts:
  // "ab" gives 97 + 256 * 98 = 0x6261 and the id 0x62610000. The same name gets the same id again
  // unless another device holds it.
  int32_t even = 0, odd = 0;
  for (int32_t i = 0; name[i]; i++) {
    if (i & 1) odd += (signed char)name[i];
    else even += (signed char)name[i];
  }
  int32_t n = (int32_t)(((uint32_t)even + 256u * (uint32_t)odd) & 0x7fff);
  for (int32_t tries = 0; tries < 65535; tries++) {
    // 0 counts as taken because an id with an empty upper half means no device to
    // tova_button_name.
    bool taken = n == 0;
    for (TovaDevice* d = window->devices; d && !taken; d = d->next)
      if (d->id == (n << 16)) taken = true;
    if (!taken) return n << 16;
    // On a clash it tries the next number, wrapping within 15 bits so that the shifted id stays
    // positive.
    n = (n + 1) & 0x7fff;
  }
  return 0;
}

// From here the window holds the device, until tova_close_devices calls its destroy.
void tova_add_device(TovaWindow* window, TovaDevice* device) {
  device->window = window;
  device->next = window->devices;
  window->devices = device;
}

void tova_poll_devices(TovaWindow* window) {
  for (TovaDevice* d = window->devices; d; d = d->next)
    if (d->buttons_in_use) d->poll(d);
}

void tova_close_devices(TovaWindow* window) {
  TovaDevice* d = window->devices;
  // The list is emptied before the callbacks run, so a lookup made from one of them finds no
  // half-closed device.
  window->devices = nullptr;
  window->mouse_device = nullptr;
  while (d) {
    TovaDevice* next = d->next;
    if (d->open_count > 0) {
      d->open_count = 0;
      d->close(d);
    }
    d->destroy(d);
    d = next;
  }
}

static TovaDevice* find_device(TovaWindow* window, const char* name) {
  for (TovaDevice* d = window->devices; d; d = d->next)
    if (strcmp(d->name, name) == 0) return d;
  return nullptr;
}

// A name already listed counts as success. On failure the old list stays whole.
int tova_add_axis_name(TovaWindow* window, const char* name) {
  int32_t count = 0;
  if (window->axis_names)
    for (; window->axis_names[count]; count++)
      if (strcmp(window->axis_names[count], name) == 0) return 1;
  const char* stored = tova_intern(name);
  if (!stored) return 0;
  // Two more than the count: the new name and the null that ends the list. The array may move, so
  // a result of tova_list_axes lasts only until the next add.
  const char** grown = (const char**)realloc(window->axis_names, (size_t)(count + 2) * sizeof(const char*));
  if (!grown) return 0;
  grown[count] = stored;
  grown[count + 1] = nullptr;
  window->axis_names = grown;
  return 1;
}

void tova_free_axis_names(TovaWindow* window) {
  // Frees only the array; the names belong to the interned table.
  free(window->axis_names);
  window->axis_names = nullptr;
}

const char* const* tova_list_axes(TovaWindow* window) {
  static const char* const empty[1] = {nullptr};
  if (!window || !window->axis_names) return empty;
  return window->axis_names;
}

// "name.key[n]" or "name button n" (axis false), "name.axis[n]" or "name axis n"
// (axis true): the device name (at most 63 characters) and the number.
static bool parse_device_item(const char* name, bool axis, char device[64], int32_t* number) {
  // Holds the closing bracket, which "%1[]]" has to match for sscanf to report 3 items.
  // "pad.key[3]" gives "pad" and 3, while "pad.key[3" fails.
  char close[2];
  int n = -1;
  if (axis ? sscanf(name, "%63[^.].axis[%d%1[]]", device, &n, close) == 3
           : sscanf(name, "%63[^.].key[%d%1[]]", device, &n, close) == 3) {
    *number = n;
    return true;
  }
  // Here the device name ends at the first white space, so "pad button 3" works but a name with a
  // blank inside doesn't. The number may be negative; callers check it.
  if (axis ? sscanf(name, "%63s axis %d", device, &n) == 2 : sscanf(name, "%63s button %d", device, &n) == 2) {
    *number = n;
    return true;
  }
  return false;
}

int tova_parse_button(TovaWindow* window, int32_t* code, const char* name) {
  if (!name) return 0;
  name = tova_lookup_alias(name);
  int32_t key = tova_key_name_to_code(name);
  if (key) {
    *code = key;
    return 1;
  }
  if (!window) return 0;
  char device_name[64];
  int32_t number;
  if (!parse_device_item(name, false, device_name, &number)) return 0;
  // The number goes into the low bits of the code, and tova_button_name reads back only eight of
  // them.
  if (number < 0 || number > 255) return 0;
  TovaDevice* d = find_device(window, device_name);
  if (!d || number >= d->button_count) return 0;
  // Read by the window thread as events arrive.
  __atomic_store_n(&d->buttons_in_use, d->enable_buttons(d), __ATOMIC_RELAXED);
  *code = d->id | number;
  return 1;
}

const char* tova_button_name(TovaWindow* window, int32_t code) {
  if (const char* special = tova_special_name(code)) return special;
  // Keyboard codes are tested before devices. A key without a name becomes its scan code in hex,
  // such as "0x54", which tova_key_name_to_code reads back.
  if (code >= TOVA_KEY_BASE && code < TOVA_KEY_BASE + 0x200) {
    int32_t scan = code - TOVA_KEY_BASE;
    const char* system = tova_system_key_names()[scan];
    if (system[0]) return system;
    int32_t count;
    const TovaKeyNameRow* rows = tova_builtin_key_rows(&count);
    for (int32_t i = 0; i < count; i++)
      if (rows[i].scan == scan) return rows[i].name;
    char text[16];
    snprintf(text, sizeof text, "0x%x", (unsigned)scan);
    // Interned because text is a local array and the caller keeps the pointer.
    return tova_intern(text);
  }
  if (!window || (code >> 16) == 0) return nullptr;
  for (TovaDevice* d = window->devices; d; d = d->next) {
    if ((d->id >> 16) == (code >> 16)) {
      char text[1100];
      snprintf(text, sizeof text, "%.1000s button %d", d->name, code & 0xff);
      return tova_intern(text);
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Axes

TovaAxis* tova_open_axis(TovaWindow* window, const char* name) {
  if (!window || !name) return nullptr;
  name = tova_lookup_alias(name);
  char device_name[64];
  int32_t number;
  if (!parse_device_item(name, true, device_name, &number) || number < 0) return nullptr;
  TovaDevice* d = find_device(window, device_name);
  if (!d || number >= d->axis_count) return nullptr;
  TovaAxis* axis = (TovaAxis*)malloc(sizeof(TovaAxis));
  if (!axis) return nullptr;
  axis->device = d;
  axis->index = number;
  // Axes of one device share a single open: the first calls d->open, later ones only raise the
  // count. If that first open fails, the count stays 0.
  if (d->open_count > 0) {
    d->open_count++;
  } else if (d->open(d)) {
    d->open_count = 1;
  } else {
    free(axis);
    return nullptr;
  }
  return axis;
}

void tova_close_axis(TovaAxis* axis) {
  if (!axis) return;
  TovaDevice* d = axis->device;
  // The last axis to go closes the device, so each opened axis must be closed exactly once.
  if (--d->open_count <= 0) {
    d->close(d);
    d->open_count = 0;
  }
  free(axis);
}

int32_t tova_read_axis(TovaAxis* axis) {
  if (!axis) return 0;
  return axis->device->read_axis(axis->device, axis->index);
}
