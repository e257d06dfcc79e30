// The game's one window and its OpenGL context on SDL2: display modes,
// opening windowed or full screen, frames under the window lock, switching
// between full screen and windowed (the window and so its GL context, with
// every texture, survive the switch), and the SDL events turned into input
// events.
//
// With the option "threaded" a thread of our own creates the SDL window and
// pumps its events into the queue while the GL context is current on the
// creating (main) thread. Every SDL video call of either thread is made under
// the window's video mutex, so the two threads never meet inside SDL or Xlib;
// mode switches asked for from the main thread run on the window's thread.
#include "platform/tova_local.h"

#include <SDL.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

static struct {
  bool video_ready;   // SDL video is up; kept for the process like the mode list
  bool options_read;  // the "threaded" option is read at the first open
  bool threaded;
  TovaDisplayMode* modes;
  bool modes_built;
  char failure[256];  // why the last open failed, "" when it did not
} window_process;

// Keeps the reason of a failed open for tova_window_failure: the text, with
// SDL's own reason after it when SDL gave one.
static void set_failure(const char* what, bool with_sdl_reason) {
  const char* why = with_sdl_reason ? SDL_GetError() : "";
  snprintf(window_process.failure, sizeof window_process.failure, "%s%s%.200s", what, *why ? ": " : "", why);
}

const char* tova_window_failure(void) {
  return window_process.failure;
}

// SDL video (and the GL library) stay up from the first use to the end of the
// process, so GL entry points fetched once stay valid across windows.
static bool video_init(void) {
  if (window_process.video_ready) return true;
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    tova_log_printf("SDL: %s\n", SDL_GetError());
    set_failure("No video", true);
    return false;
  }
  window_process.video_ready = true;
  return true;
}

// ---------------------------------------------------------------------------
// Display modes

static bool listed_depth(int32_t depth) {
  return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

const TovaDisplayMode* tova_list_display_modes(void) {
  if (window_process.modes_built) return window_process.modes;
  if (!video_init()) return nullptr;
  int count = SDL_GetNumDisplayModes(0);
  if (count < 0) count = 0;
  TovaDisplayMode* modes = (TovaDisplayMode*)calloc((size_t)count + 2, sizeof(TovaDisplayMode));
  if (!modes) return nullptr;
  int32_t n = 0;
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) == 0) {
    int32_t depth = (int32_t)SDL_BITSPERPIXEL(m.format);
    if (listed_depth(depth)) {
      modes[n++] = {m.w, m.h, depth};
      tova_log_printf("Registry mode is %dx%dx%d@%dhz\n", m.w, m.h, depth, m.refresh_rate);
    } else {
      tova_log_printf("Registry mode is %dx%dx%d@%dhz (ignored)\n", m.w, m.h, depth, m.refresh_rate);
    }
  }
  for (int i = 0; i < count; i++) {
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    int32_t depth = (int32_t)SDL_BITSPERPIXEL(m.format);
    if (!listed_depth(depth)) {
      tova_log_printf("Found mode %dx%dx%d@%dhz (ignored)\n", m.w, m.h, depth, m.refresh_rate);
      continue;
    }
    bool seen = false;
    for (int32_t j = 0; j < n && !seen; j++)
      seen = modes[j].width == m.w && modes[j].height == m.h && modes[j].depth == depth;
    if (seen) continue;
    modes[n++] = {m.w, m.h, depth};
    tova_log_printf("Found mode %dx%dx%d@%dhz\n", m.w, m.h, depth, m.refresh_rate);
  }
  modes[n] = {0, 0, 0};
  window_process.modes = modes;
  window_process.modes_built = true;
  return modes;
}

void tova_choose_fullscreen_size(const TovaDisplayMode* modes, int32_t width, int32_t height, int32_t desktop_width,
                                 int32_t desktop_height, int32_t* out_width, int32_t* out_height) {
  *out_width = desktop_width;
  *out_height = desktop_height;
  if (width == 0 || height == 0 || !modes) return;
  int64_t best = -1;
  for (const TovaDisplayMode* m = modes; m->width; m++) {
    if (m->width < width || m->height < height) continue;
    int64_t excess = (int64_t)(m->width - width) + (m->height - height);
    if (best < 0 || excess < best) {
      best = excess;
      *out_width = m->width;
      *out_height = m->height;
    }
  }
}

int tova_display_size(int32_t* width, int32_t* height) {
  if (!video_init()) return 0;
  SDL_Rect r;
  if (SDL_GetDisplayBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return 0;
  *width = r.w;
  *height = r.h;
  return 1;
}

static void desktop_size(TovaWindow* w, int32_t* width, int32_t* height) {
  SDL_DisplayMode m;
  int display = w && w->sdl_window ? SDL_GetWindowDisplayIndex(w->sdl_window) : 0;
  if (display < 0) display = 0;
  if (SDL_GetDesktopDisplayMode(display, &m) == 0) {
    *width = m.w;
    *height = m.h;
  } else {
    *width = 640;
    *height = 480;
  }
}

// ---------------------------------------------------------------------------
// The window record

TovaWindow* tova_window_alloc(const char* title) {
  size_t len = strlen(title) + 1;
  void* block = calloc(1, sizeof(TovaWindow) + len);
  if (!block) return nullptr;
  TovaWindow* w = new (block) TovaWindow();
  memcpy((char*)(w + 1), title, len);
  w->title = (const char*)(w + 1);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&w->window_mutex, &attr);
  pthread_mutex_init(&w->video_mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  pthread_mutex_init(&w->event_mutex, nullptr);
  pthread_cond_init(&w->thread_cond, nullptr);
  return w;
}

void tova_window_free(TovaWindow* w) {
  if (!w) return;
  pthread_cond_destroy(&w->thread_cond);
  pthread_mutex_destroy(&w->event_mutex);
  pthread_mutex_destroy(&w->video_mutex);
  pthread_mutex_destroy(&w->window_mutex);
  w->~TovaWindow();
  free(w);
}

// Drawable size into the record (video mutex held).
static void read_drawable_size(TovaWindow* w) {
  int dw = 0, dh = 0;
  if (w->want_gl) SDL_GL_GetDrawableSize(w->sdl_window, &dw, &dh);
  else SDL_GetWindowSize(w->sdl_window, &dw, &dh);
  if (dw > 0 && dh > 0) {
    w->width = dw;
    w->height = dh;
  }
}

// ---------------------------------------------------------------------------
// Full screen and windowed, on the window's own thread with the window lock
// and the busy flag held, so no frame is in progress.

static void enter_fullscreen(TovaWindow* w, int32_t width, int32_t height) {
  if (!(w->flags & TOVA_WF_FULLSCREEN_ALLOWED)) return;
  pthread_mutex_lock(&w->video_mutex);
  w->flags &= (uint8_t)~TOVA_WF_FULLSCREEN_NOW;
  int32_t dw, dh, fw, fh;
  desktop_size(w, &dw, &dh);
  tova_choose_fullscreen_size(tova_list_display_modes(), width, height, dw, dh, &fw, &fh);
  w->fullscreen_width = fw;
  w->fullscreen_height = fh;
  tova_log_printf("Full screen %dx%d for %dx%d\n", (int)fw, (int)fh, (int)width, (int)height);
  // Sized first: without a window manager nothing else makes the window
  // cover the screen.
  SDL_SetWindowSize(w->sdl_window, fw, fh);
  SDL_SetWindowPosition(w->sdl_window, 0, 0);
  int result;
  if (fw == dw && fh == dh) {
    // The desktop's own size: no mode change at all.
    result = SDL_SetWindowFullscreen(w->sdl_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_DisplayMode want = {0, fw, fh, 0, nullptr}, got;
    int display = SDL_GetWindowDisplayIndex(w->sdl_window);
    if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &want, &got))
      SDL_SetWindowDisplayMode(w->sdl_window, &got);
    result = SDL_SetWindowFullscreen(w->sdl_window, SDL_WINDOW_FULLSCREEN);
  }
  if (result != 0) tova_log_printf("SDL: %s\n", SDL_GetError());
  w->flags |= TOVA_WF_FULLSCREEN_NOW;
  read_drawable_size(w);
  pthread_mutex_unlock(&w->video_mutex);
}

static void leave_fullscreen(TovaWindow* w, int32_t width, int32_t height) {
  pthread_mutex_lock(&w->video_mutex);
  w->flags &= (uint8_t)~TOVA_WF_FULLSCREEN_NOW;
  if (SDL_SetWindowFullscreen(w->sdl_window, 0) != 0) tova_log_printf("SDL: %s\n", SDL_GetError());
  if (width == 0 || height == 0) desktop_size(w, &width, &height);
  SDL_SetWindowSize(w->sdl_window, width, height);
  SDL_SetWindowPosition(w->sdl_window, 0, 0);
  read_drawable_size(w);
  pthread_mutex_unlock(&w->video_mutex);
}

static void switch_mode(TovaWindow* w, int32_t width, int32_t height, int32_t fullscreen) {
  pthread_mutex_lock(&w->window_mutex);
  w->busy = 1;
  if (fullscreen) enter_fullscreen(w, width, height);
  else leave_fullscreen(w, width, height);
  w->busy = 0;
  pthread_mutex_unlock(&w->window_mutex);
}

int tova_set_video_mode(TovaWindow* w, int32_t width, int32_t height, int32_t flags) {
  if (!w) return 1;
  int32_t fullscreen = (flags & TOVA_FULLSCREEN) ? 1 : 0;
  if (w->flags & TOVA_WF_THREADED) {
    pthread_mutex_lock(&w->event_mutex);
    w->mode_request = {1, width, height, fullscreen};
    pthread_mutex_unlock(&w->event_mutex);
  } else {
    switch_mode(w, width, height, fullscreen);
  }
  return 1;
}

int tova_is_fullscreen(TovaWindow* w) {
  return w && (w->flags & TOVA_WF_FULLSCREEN_NOW) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// SDL events

static void release_held(TovaWindow* w, int32_t s, int32_t us) {
  // A key or button let go while another window had the focus never reports
  // its release; let it go now so it does not stay held.
  for (int32_t i = 0; i < 0x200; i++) {
    if (w->keys_down[i >> 3] & (1 << (i & 7))) {
      w->keys_down[i >> 3] &= (uint8_t)~(1 << (i & 7));
      tova_event_push(&w->ring, TOVA_KEY_BASE + i, 0, s, us);
    }
  }
  for (int32_t b = 0; b < 3; b++)
    if (w->mouse_down & (1 << b)) tova_event_push(&w->ring, TOVA_MOUSE_LEFT + b, 0, s, us);
  w->mouse_down = 0;
}

// The control characters that SDL reports only as keys, never as text.
static int32_t key_character(int32_t scancode) {
  switch (scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: return 0;
  }
}

// Typed text as characters 32-255. Nothing else: in particular never 16, which
// the menus read as a mouse drag.
static void push_text(TovaWindow* w, const char* text, int32_t s, int32_t us) {
  const unsigned char* p = (const unsigned char*)text;
  while (*p) {
    uint32_t cp;
    int extra;
    if (*p < 0x80) cp = *p, extra = 0;
    else if ((*p & 0xe0) == 0xc0) cp = *p & 0x1f, extra = 1;
    else if ((*p & 0xf0) == 0xe0) cp = *p & 0x0f, extra = 2;
    else if ((*p & 0xf8) == 0xf0) cp = *p & 0x07, extra = 3;
    else {
      p++;
      continue;
    }
    p++;
    bool ok = true;
    for (int i = 0; i < extra; i++, p++) {
      if ((*p & 0xc0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3f);
    }
    if (ok && cp >= 32 && cp <= 255 && cp != 127) tova_event_push(&w->ring, (int32_t)cp, 1, s, us);
  }
}

void tova_handle_sdl_event(TovaWindow* w, const SDL_Event* e) {
  int32_t s, us;
  tova_time(&s, &us);
  pthread_mutex_lock(&w->event_mutex);
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Keys with Alt held come here like any other.
      bool down = e->type == SDL_KEYDOWN;
      int32_t scan = tova_scancode_to_scan(e->key.keysym.scancode);
      if (scan) {
        uint8_t bit = (uint8_t)(1 << (scan & 7));
        if (down) {
          w->keys_down[scan >> 3] |= bit;
          tova_event_push(&w->ring, TOVA_KEY_BASE + scan, 1, s, us);
        } else if (w->keys_down[scan >> 3] & bit) {
          // A release whose press went elsewhere (or was already released at a
          // focus loss) is dropped.
          w->keys_down[scan >> 3] &= (uint8_t)~bit;
          tova_event_push(&w->ring, TOVA_KEY_BASE + scan, 0, s, us);
        }
      }
      if (down)
        if (int32_t c = key_character(e->key.keysym.scancode)) tova_event_push(&w->ring, c, 1, s, us);
      break;
    }
    case SDL_TEXTINPUT:
      push_text(w, e->text.text, s, us);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int32_t b = e->button.button == SDL_BUTTON_LEFT     ? 0
                  : e->button.button == SDL_BUTTON_MIDDLE ? 1
                  : e->button.button == SDL_BUTTON_RIGHT  ? 2
                                                          : -1;
      if (b >= 0) {
        if (e->type == SDL_MOUSEBUTTONDOWN) {
          w->mouse_down |= (uint8_t)(1 << b);
          tova_event_push(&w->ring, TOVA_MOUSE_LEFT + b, 1, s, us);
        } else if (w->mouse_down & (1 << b)) {
          w->mouse_down &= (uint8_t)~(1 << b);
          tova_event_push(&w->ring, TOVA_MOUSE_LEFT + b, 0, s, us);
        }
      }
      tova_device_sdl_event(w, e, s, us);
      break;
    }
    case SDL_QUIT:
      // The system asked the program to end (a signal): as the close box.
      w->closed_by_user = 1;
      tova_event_push(&w->ring, TOVA_CLOSE_BOX, 1, s, us);
      break;
    case SDL_WINDOWEVENT:
      switch (e->window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          // The window stays open; the game decides, and the frame end
          // reports it so the frame loop ends.
          w->closed_by_user = 1;
          tova_event_push(&w->ring, TOVA_CLOSE_BOX, 1, s, us);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          release_held(w, s, us);
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          pthread_mutex_unlock(&w->event_mutex);
          if (w->sdl_window) read_drawable_size(w);
          tova_log_printf("WM_SIZE message %dx%d\n", (int)w->width, (int)w->height);
          return;
        default:
          break;
      }
      break;
    default:
      tova_device_sdl_event(w, e, s, us);
      break;
  }
  pthread_mutex_unlock(&w->event_mutex);
}

// Takes every pending SDL event (video mutex held, on the window's thread).
static void drain_events(TovaWindow* w) {
  SDL_PumpEvents();
  SDL_Event batch[64];
  int n;
  while ((n = SDL_PeepEvents(batch, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0)
    for (int i = 0; i < n; i++) tova_handle_sdl_event(w, &batch[i]);
  int32_t want = w->want_relative_mouse;
  if (want != w->relative_mouse) {
    SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE);
    w->relative_mouse = want;
  }
}

void tova_pump_messages(TovaWindow* w) {
  if (!w->sdl_window) return;
  pthread_mutex_lock(&w->video_mutex);
  drain_events(w);
  pthread_mutex_unlock(&w->video_mutex);
}

// ---------------------------------------------------------------------------
// Creating and destroying, on the thread that owns the window

static bool create_window(TovaWindow* w) {
  pthread_mutex_lock(&w->video_mutex);
  uint32_t sdl_flags = SDL_WINDOW_HIDDEN;
  if (w->want_gl) sdl_flags |= SDL_WINDOW_OPENGL;
  if (w->flags & TOVA_WF_FULLSCREEN_ALLOWED) sdl_flags |= SDL_WINDOW_RESIZABLE;
  if (w->width == 0 || w->height == 0) {
    int32_t dw, dh;
    desktop_size(nullptr, &dw, &dh);
    w->width = dw;
    w->height = dh;
  }
  const int32_t asked_width = w->width, asked_height = w->height;
  if (w->flags & TOVA_WF_FULLSCREEN_NOW) {
    // Made at the mode it goes full screen in, so its first frames have that size.
    int32_t dw, dh;
    desktop_size(nullptr, &dw, &dh);
    int32_t fw, fh;
    tova_choose_fullscreen_size(tova_list_display_modes(), asked_width, asked_height, dw, dh, &fw, &fh);
    w->width = fw;
    w->height = fh;
  }
  tova_log_printf("Creating window\n");
  w->sdl_window =
      SDL_CreateWindow(w->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w->width, w->height, sdl_flags);
  if (!w->sdl_window) {
    tova_log_printf("SDL: %s\n", SDL_GetError());
    set_failure("Can't create window", true);
    pthread_mutex_unlock(&w->video_mutex);
    tova_error("Can't create window!\n");
    return false;
  }
  SDL_ShowWindow(w->sdl_window);
  SDL_StartTextInput();
  read_drawable_size(w);
  pthread_mutex_unlock(&w->video_mutex);
  if (w->flags & TOVA_WF_FULLSCREEN_NOW) switch_mode(w, asked_width, asked_height, 1);
  return true;
}

static void destroy_window(TovaWindow* w) {
  tova_free_axis_names(w);
  if (w->devices) {
    tova_log_printf("Closing input devices\n");
    tova_close_devices(w);
  }
  if (w->sdl_joystick_inited) {
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    w->sdl_joystick_inited = 0;
  }
  pthread_mutex_lock(&w->video_mutex);
  if (w->sdl_window) {
    tova_log_printf("Destroying window\n");
    if (w->relative_mouse) SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_DestroyWindow(w->sdl_window);
    w->sdl_window = nullptr;
  }
  pthread_mutex_unlock(&w->video_mutex);
  tova_log_printf("Window shutdown complete\n");
}

static void* window_thread(void* arg) {
  TovaWindow* w = (TovaWindow*)arg;
  bool ok = create_window(w);
  pthread_mutex_lock(&w->event_mutex);
  w->thread_state = ok ? 1 : 2;
  pthread_cond_broadcast(&w->thread_cond);
  // The creator builds the devices before events start to flow.
  while (ok && !w->thread_go && !w->close_flag) pthread_cond_wait(&w->thread_cond, &w->event_mutex);
  pthread_mutex_unlock(&w->event_mutex);
  if (!ok) return nullptr;
  while (!w->close_flag) {
    pthread_mutex_lock(&w->video_mutex);
    drain_events(w);
    pthread_mutex_unlock(&w->video_mutex);
    pthread_mutex_lock(&w->event_mutex);
    TovaModeRequest request = w->mode_request;
    w->mode_request.pending = 0;
    pthread_mutex_unlock(&w->event_mutex);
    if (request.pending) switch_mode(w, request.width, request.height, request.fullscreen);
    usleep(1000);
  }
  destroy_window(w);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Opening and closing

static TovaWindow* open_window(const char* title, int32_t width, int32_t height, int32_t flags, bool gl) {
  window_process.failure[0] = 0;
  tova_list_display_modes();
  if (!window_process.options_read) {
    window_process.threaded = tova_option_bool("threaded", 0) != 0;
    window_process.options_read = true;
    tova_log_printf("Options:\n");
    tova_log_printf("%10s [%s]\n", "threaded:", window_process.threaded ? "on" : "off");
  }
  if (!video_init()) {
    tova_error("Can't create window!\n");
    return nullptr;
  }
  TovaWindow* w = tova_window_alloc(title ? title : "");
  if (!w) {
    set_failure("Out of memory", false);
    return nullptr;
  }
  w->width = width < 0 ? 0 : width;
  w->height = height < 0 ? 0 : height;
  w->depth = flags & TOVA_DEPTH_MASK;
  w->options = window_process.threaded ? 4u : 0u;
  w->want_gl = gl ? 1 : 0;
  if (!(flags & TOVA_NEVER_FULLSCREEN)) w->flags |= TOVA_WF_FULLSCREEN_ALLOWED;
  if (window_process.threaded) w->flags |= TOVA_WF_THREADED;
  if ((flags & TOVA_FULLSCREEN) && (w->flags & TOVA_WF_FULLSCREEN_ALLOWED)) w->flags |= TOVA_WF_FULLSCREEN_NOW;

  if (w->flags & TOVA_WF_THREADED) {
    tova_log_printf("Starting message processing thread\n");
    if (pthread_create(&w->thread, nullptr, window_thread, w) != 0) {
      tova_error("Can't create thread!\n");
      set_failure("Can't create thread", false);
      tova_window_free(w);
      return nullptr;
    }
    pthread_mutex_lock(&w->event_mutex);
    while (w->thread_state == 0) pthread_cond_wait(&w->thread_cond, &w->event_mutex);
    int32_t state = w->thread_state;
    pthread_mutex_unlock(&w->event_mutex);
    if (state != 1) {
      pthread_join(w->thread, nullptr);
      tova_window_free(w);
      return nullptr;
    }
  } else if (!create_window(w)) {
    destroy_window(w);
    tova_window_free(w);
    return nullptr;
  }

  tova_create_dinput_devices(w);
  tova_create_cursor_device(w);
  tova_alias("cursor-left", "Mouse Left");
  tova_alias("cursor-middle", "Mouse Middle");
  tova_alias("cursor-right", "Mouse Right");

  if (w->flags & TOVA_WF_THREADED) {
    pthread_mutex_lock(&w->event_mutex);
    w->thread_go = 1;
    pthread_cond_broadcast(&w->thread_cond);
    pthread_mutex_unlock(&w->event_mutex);
  }
  return w;
}

TovaWindow* tova_open_window(const char* title, int32_t width, int32_t height, int32_t flags) {
  return open_window(title, width, height, flags, false);
}

void tova_close_window(TovaWindow* w) {
  if (!w) return;
  if (w->flags & TOVA_WF_THREADED) {
    tova_log_printf("Setting close flag\n");
    pthread_mutex_lock(&w->event_mutex);
    w->close_flag = 1;
    pthread_cond_broadcast(&w->thread_cond);
    pthread_mutex_unlock(&w->event_mutex);
    pthread_join(w->thread, nullptr);
    tova_log_printf("Message processing thread done\n");
  } else {
    w->close_flag = 1;
    destroy_window(w);
  }
  tova_window_free(w);
}

TovaWindow* tova_open_gl(const char* title, int32_t width, int32_t height, int32_t flags, int32_t alpha_bits,
                         int32_t depth_bits, int32_t stencil_bits, int32_t accum_bits) {
  if (!video_init()) {
    tova_error("Can't create window!\n");
    return nullptr;
  }
  // The visual is chosen when the window is made, so the attributes come first.
  // Always a compatibility profile: the drawing is fixed function.
  int32_t colour = flags & TOVA_DEPTH_MASK;
  int channel = colour && colour <= 16 ? 5 : 8;
  tova_log_printf("Choosing pixel format\n");
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha_bits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
  int accum = accum_bits / 4;
  SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  TovaWindow* w = open_window(title, width, height, flags, true);
  if (!w) return nullptr;
  tova_log_printf("Creating OpenGL context\n");
  pthread_mutex_lock(&w->video_mutex);
  w->gl_context = SDL_GL_CreateContext(w->sdl_window);
  if (w->gl_context && SDL_GL_MakeCurrent(w->sdl_window, (SDL_GLContext)w->gl_context) != 0) {
    SDL_GL_DeleteContext((SDL_GLContext)w->gl_context);
    w->gl_context = nullptr;
  }
  if (!w->gl_context) {
    tova_log_printf("SDL: %s\n", SDL_GetError());
    set_failure("Couldn't create OpenGL context", true);
  }
  pthread_mutex_unlock(&w->video_mutex);
  if (!w->gl_context) {
    tova_log_printf("Couldn't create OpenGL context\n");
    tova_close_window(w);
    return nullptr;
  }
  return w;
}

void tova_close_gl(TovaWindow* w) {
  if (!w) return;
  if (w->gl_context) {
    pthread_mutex_lock(&w->video_mutex);
    SDL_GL_MakeCurrent(w->sdl_window, nullptr);
    SDL_GL_DeleteContext((SDL_GLContext)w->gl_context);
    w->gl_context = nullptr;
    pthread_mutex_unlock(&w->video_mutex);
  }
  // A frame left open would keep the lock that the window thread may need.
  while (w->frame_depth > 0) {
    w->frame_depth--;
    pthread_mutex_unlock(&w->window_mutex);
  }
  tova_close_window(w);
}

// ---------------------------------------------------------------------------
// Frames

const TovaFrame* tova_begin_frame(TovaWindow* w) {
  if (!w || !w->gl_context) return nullptr;
  pthread_mutex_lock(&w->video_mutex);
  uint32_t sdl_flags = w->sdl_window ? SDL_GetWindowFlags(w->sdl_window) : (uint32_t)SDL_WINDOW_HIDDEN;
  pthread_mutex_unlock(&w->video_mutex);
  if (sdl_flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return nullptr;
  pthread_mutex_lock(&w->window_mutex);
  if (w->busy) {
    pthread_mutex_unlock(&w->window_mutex);
    return nullptr;
  }
  pthread_mutex_lock(&w->video_mutex);
  read_drawable_size(w);
  pthread_mutex_unlock(&w->video_mutex);
  w->frame.pixels = nullptr;
  w->frame.pitch = 0;
  w->frame.reserved = 0;
  w->frame.width = w->width;
  w->frame.height = w->height;
  w->frame_depth++;
  return &w->frame;
}

int tova_end_frame(TovaWindow* w) {
  if (!w || !w->gl_context) return 0;
  pthread_mutex_lock(&w->video_mutex);
  SDL_GL_SwapWindow(w->sdl_window);
  pthread_mutex_unlock(&w->video_mutex);
  if (w->frame_depth > 0) {
    w->frame_depth--;
    pthread_mutex_unlock(&w->window_mutex);
  }
  return w->closed_by_user ? 0 : 1;
}

void tova_window_reset_for_tests(void) {
  window_process.options_read = false;
}
