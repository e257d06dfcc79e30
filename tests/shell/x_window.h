// Finding and closing the game's own window on the X server, and waiting for
// the process, for the tests that run the real binary. Include it last: the X headers define names
// (None, Bool) that other headers use.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

// Windows of other test programs come and go while the tree is walked; a
// request about one that just went is no failure of a test.
inline int x_ignore_error(Display*, XErrorEvent*) {
  return 0;
}

// The process that owns a window (its _NET_WM_PID), -1 when it does not say.
inline long x_window_pid(Display* d, Window w) {
  Atom prop = XInternAtom(d, "_NET_WM_PID", True);
  if (prop == None) return -1;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32)
    pid = (long)*(unsigned long*)data;
  if (data) XFree(data);
  return pid;
}

// The window of that title and process below w; other test programs' games
// run beside it.
inline Window x_find_window(Display* d, Window w, const char* title, long pid) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool match = strcmp(name, title) == 0 && x_window_pid(d, w) == pid;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; i++) found = x_find_window(d, children[i], title, pid);
  if (children) XFree(children);
  return found;
}

// Asks the window to close the way a window manager's close button does.
inline void x_close_window(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

// Presses (press true) or releases a key in the window, as the X server sends it.
inline void x_send_key(Display* d, Window w, KeySym sym, bool press) {
  XEvent e{};
  e.xkey.type = press ? KeyPress : KeyRelease;
  e.xkey.display = d;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.keycode = XKeysymToKeycode(d, sym);
  e.xkey.same_screen = True;
  e.xkey.time = CurrentTime;
  XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, &e);
  XFlush(d);
}

// The exit status of the process (minus the signal that ended it), or -1000
// when it did not end within the seconds given and was killed.
inline int wait_status(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; i++) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1000;
}
