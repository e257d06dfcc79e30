// Finding and closing the game's own window on the X server, and waiting for
// the process, for the tests that run the real binary. Include it last: the X headers define names
// (None, Bool) that other headers use.
#pragma once

#include "proc_util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Windows of other test programs come and go while the tree is walked; a
// request about one that just went is no failure of a test.
inline int x_ignore_error(Display*, XErrorEvent*) {
  return 0;
}

// The X display with errors about vanished windows ignored, or null with
// why not (for the test's skip message).
inline Display* x_open_display(const char** why) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) {
    *why = "no X display";
    return nullptr;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    *why = "X display does not open";
    return nullptr;
  }
  XSetErrorHandler(x_ignore_error);
  return d;
}

// Presses or releases the key of that symbol in the window, after giving it
// the keyboard focus (there is no window manager to do it).
inline void x_send_key(Display* d, Window w, KeySym sym, bool press) {
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  XEvent e{};
  e.xkey.type = press ? KeyPress : KeyRelease;
  e.xkey.display = d;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.time = CurrentTime;
  e.xkey.same_screen = True;
  e.xkey.keycode = XKeysymToKeycode(d, sym);
  XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, &e);
  XFlush(d);
}

// A key pressed for hold_ms and released, then time for the game to take
// it: a page that opens drops the frame's further keys, so one key a frame.
inline void x_tap_key(Display* d, Window w, KeySym sym, int hold_ms) {
  x_send_key(d, w, sym, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
  x_send_key(d, w, sym, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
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

// An X server of the test's own, so that no other test program's window lies
// over the one whose pixels are read or takes the keyboard from it. Xvfb
// picks a free display itself and says which ("-displayfd"), so that tests
// starting at once never share one.
struct OwnXServer {
  pid_t pid = -1;
  std::string name;
  OwnXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> words{"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    if (posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    // The number comes once the server listens; 10 s at most.
    std::string number;
    for (int i = 0; i < 200 && pid > 0; i++) {
      pollfd p = {fds[0], POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
      if (pid > 0) kill(pid, SIGTERM), wait_status(pid, 10);
      pid = -1;
      return;
    }
    name = ":" + number;
  }
  ~OwnXServer() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    wait_status(pid, 10);
  }
  bool running() const { return pid > 0; }
};
