// The SDL window under a real X display (Xvfb in CI): GL context, frames,
// mode switches, injected SDL events and SDL's virtual joysticks.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/tova_local.h"
#include "test_util.h"

#ifndef GL_CONTEXT_PROFILE_MASK
// For GL headers that stop before these names; the query in the context test needs both.
#define GL_CONTEXT_PROFILE_MASK 0x9126
#define GL_CONTEXT_CORE_PROFILE_BIT 0x00000001
#endif

namespace {

// The option text and the "threaded" choice are read once per process; other
// tests may have left theirs behind.
void reread_options() {
  tova_options_reset_for_tests();
  tova_window_reset_for_tests();
}

// An empty DISPLAY counts as no display, the same as an unset one.
bool have_display() {
  const char* d = getenv("DISPLAY");
  return d && *d;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would go on. It has to come before the window is opened.
#define NEED_DISPLAY() \
  if (!have_display()) GTEST_SKIP() << "no X display"

// Compared as whole vectors, so a test checks order and the absence of extra events as well as the
// codes.
struct Event {
  int32_t code, pressed;
  bool operator==(const Event& o) const { return code == o.code && pressed == o.pressed; }
};

// gtest finds this by argument-dependent lookup and uses it when a comparison fails, so codes show
// in hex as they are written in the tests.
void PrintTo(const Event& e, std::ostream* os) {
  *os << std::hex << "{0x" << e.code << (e.pressed ? " down" : " up") << "}";
}

// Every event queued now (waiting a little for the window thread when threaded).
std::vector<Event> take_all(TovaWindow* w, int want = 0) {
  std::vector<Event> out;
  // At most 2000 passes of about 1 ms each, so a missing event ends in a failed comparison after
  // some two seconds and not in a hang.
  for (int tries = 0; tries < 2000; tries++) {
    Event e;
    while (tova_next_event(w, &e.code, &e.pressed)) out.push_back(e);
    // Checked after the queue has been emptied, so surplus events that are already waiting are
    // returned too. With want 0 there is a single pass and no delay.
    if ((int)out.size() >= want) break;
    SDL_Delay(1);
  }
  return out;
}

// The modifier bits travel only in this event; SDL's own modifier state is not touched. No text
// event follows a key pushed here, so letters give no character unless push_text is called as
// well.
void push_key(SDL_Window* win, SDL_Scancode sc, bool down, uint16_t mod = 0, bool repeat = false) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(win);
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  e.key.keysym.mod = mod;
  // 1 means queued; 0 would mean an event filter dropped it. A failed ASSERT leaves only this
  // helper, so the test itself runs on.
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void push_window_event(SDL_Window* win, uint8_t what) {
  SDL_Event e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(win);
  e.window.event = what;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void push_text(const char* text) {
  SDL_Event e = {};
  e.type = SDL_TEXTINPUT;
  // The event holds a fixed array, so snprintf cuts longer text and keeps the terminator.
  snprintf(e.text.text, sizeof e.text.text, "%s", text);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// Queues the event alone; the button state SDL reports for the real mouse stays as it was.
void push_button(SDL_Window* win, uint8_t button, bool down) {
  SDL_Event e = {};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = SDL_GetWindowID(win);
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// Opening is a separate call and not part of SetUp, so a test can first skip for want of a
// display, set options or attach devices. TearDown closes whatever w still holds, so a test that
// closes the window itself must set w to null.
struct GlWindow : ::testing::Test {
  TovaWindow* w = nullptr;
  void open(int32_t flags = 16, int32_t width = 320, int32_t height = 240) {
    // Must come before the open, which would otherwise go by options left from an earlier test.
    reread_options();
    w = tova_open_gl("Brakkan test", width, height, flags, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    take_all(w);  // whatever the X server said at mapping time
  }
  void TearDown() override {
    if (w) tova_close_gl(w);
  }
};

TEST_F(GlWindow, OpensWithACompatibilityContextAndDraws) {
  NEED_DISPLAY();
  open();
  const char* version = (const char*)glGetString(GL_VERSION);
  ASSERT_NE(version, nullptr);
  GLint mask = 0;
  // A context that does not know this query leaves mask at 0 and raises a GL error. The zero then
  // passes the core-profile check, and the error is cleared so it does not spoil the later
  // glGetError.
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
  glGetError();  // older contexts do not know the query
  EXPECT_FALSE(mask & GL_CONTEXT_CORE_PROFILE_BIT) << version;
  // Fixed-function calls work: a core profile would refuse them.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A single vertex makes no triangle, so nothing is drawn; only the error state matters here.
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0);
  glEnd();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  const TovaFrame* f = tova_begin_frame(w);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, 320);
  EXPECT_EQ(f->height, 240);
  // A GL window's frame offers no pixel memory, only the size to draw at.
  EXPECT_EQ(f->pixels, nullptr);
  EXPECT_EQ(f->pitch, 0);
  glViewport(0, 0, f->width, f->height);
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char px[4] = {};
  // Read before the frame ends, because a buffer swap leaves the back buffer's contents undefined.
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  // 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25; the tolerance of 2 leaves room for
  // rounding.
  EXPECT_NEAR(px[0], 64, 2);
  EXPECT_NEAR(px[1], 128, 2);
  EXPECT_NEAR(px[2], 191, 2);
  EXPECT_EQ(tova_end_frame(w), 1);
}

TEST_F(GlWindow, ZeroSizeOpensAtTheDesktopSize) {
  NEED_DISPLAY();
  open(16, 0, 0);
  SDL_DisplayMode m;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &m), 0);
  const TovaFrame* f = tova_begin_frame(w);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, m.w);
  EXPECT_EQ(f->height, m.h);
  tova_end_frame(w);
}

// Fills a 4x4 RGBA texture with 64 different bytes running from 1 to 190. None is zero, so the
// zeroed buffer in expect_texture cannot match by accident.
GLuint make_texture() {
  unsigned char texels[4 * 4 * 4];
  for (int i = 0; i < 64; i++) texels[i] = (unsigned char)(i * 3 + 1);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  return tex;
}

void expect_texture(GLuint tex) {
  // Asked before the bind below, since binding an unknown name can itself create a texture object
  // and hide the loss.
  EXPECT_TRUE(glIsTexture(tex));
  unsigned char back[64] = {};
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
  for (int i = 0; i < 64; i++) ASSERT_EQ(back[i], (unsigned char)(i * 3 + 1)) << i;
}

TEST_F(GlWindow, FullScreenAndBackKeepTheContextAndItsTextures) {
  NEED_DISPLAY();
  open();
  GLuint tex = make_texture();
  // Kept to show that the switches reuse this very context; a new one would not hold the texture.
  SDL_GLContext context = SDL_GL_GetCurrentContext();
  SDL_DisplayMode m;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &m), 0);

  // Zero width and height ask for the desktop's size, which the fields checked below must then
  // hold.
  EXPECT_EQ(tova_set_video_mode(w, 0, 0, TOVA_FULLSCREEN), 1);
  EXPECT_EQ(tova_is_fullscreen(w), 1);
  EXPECT_EQ(w->fullscreen_width, m.w);
  EXPECT_EQ(w->fullscreen_height, m.h);
  EXPECT_TRUE(SDL_GetWindowFlags(w->sdl_window) & SDL_WINDOW_FULLSCREEN);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
  // Takes the events the switch caused before a frame is asked for, so its size is the new one.
  take_all(w);
  const TovaFrame* f = tova_begin_frame(w);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, m.w);  // the whole screen
  EXPECT_EQ(f->height, m.h);
  expect_texture(tex);
  tova_end_frame(w);

  // Differs from the 320x240 the window opened with, so going back to an old size would not pass.
  EXPECT_EQ(tova_set_video_mode(w, 400, 300, 0), 1);
  EXPECT_EQ(tova_is_fullscreen(w), 0);
  EXPECT_FALSE(SDL_GetWindowFlags(w->sdl_window) & SDL_WINDOW_FULLSCREEN);
  take_all(w);
  f = tova_begin_frame(w);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, 400);
  EXPECT_EQ(f->height, 300);
  expect_texture(tex);
  tova_end_frame(w);
  glDeleteTextures(1, &tex);
}

TEST_F(GlWindow, OpensFullScreenWhenAsked) {
  NEED_DISPLAY();
  open(16 | TOVA_FULLSCREEN, 0, 0);
  EXPECT_EQ(tova_is_fullscreen(w), 1);
  EXPECT_TRUE(SDL_GetWindowFlags(w->sdl_window) & SDL_WINDOW_FULLSCREEN);
}

// A size between the modes opens at the nearest mode at least that large,
// and the frames have that size (also with no window manager to grow it).
TEST_F(GlWindow, OpensFullScreenAtTheChosenModesSize) {
  NEED_DISPLAY();
  const TovaDisplayMode* modes = tova_list_display_modes();  // SDL's video is up from here
  ASSERT_NE(modes, nullptr);
  SDL_DisplayMode m;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &m), 0);
  // Full width but three quarters of the height: a 1280x1024 desktop gives 1280x768, which need
  // not be a mode of its own.
  const int32_t asked_width = m.w, asked_height = m.h * 3 / 4;
  int32_t want_width = 0, want_height = 0;
  // The expected size comes from the same chooser that FullScreenSizeChoice checks against a fixed
  // list, so this test covers only whether the window and its frames follow the choice.
  tova_choose_fullscreen_size(modes, asked_width, asked_height, m.w, m.h, &want_width,
                              &want_height);
  open(16 | TOVA_FULLSCREEN, asked_width, asked_height);
  EXPECT_EQ(w->fullscreen_width, want_width);
  EXPECT_EQ(w->fullscreen_height, want_height);
  const TovaFrame* f = tova_begin_frame(w);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, want_width);
  EXPECT_EQ(f->height, want_height);
  tova_end_frame(w);
}

TEST_F(GlWindow, NeverFullScreenRefusesTheSwitch) {
  NEED_DISPLAY();
  open(16 | TOVA_NEVER_FULLSCREEN);
  // The return value is left unchecked; what counts is that both the window's own state and SDL's
  // flags stay windowed.
  tova_set_video_mode(w, 0, 0, TOVA_FULLSCREEN);
  EXPECT_EQ(tova_is_fullscreen(w), 0);
  EXPECT_FALSE(SDL_GetWindowFlags(w->sdl_window) & SDL_WINDOW_FULLSCREEN);
}

TEST_F(GlWindow, NoFrameWhileMinimisedOrBusy) {
  NEED_DISPLAY();
  open();
  // Set by hand to show that this field alone holds frames back. No tova_end_frame follows a null
  // frame.
  w->busy = 1;
  EXPECT_EQ(tova_begin_frame(w), nullptr);
  w->busy = 0;
  const TovaFrame* f = tova_begin_frame(w);
  ASSERT_NE(f, nullptr);
  tova_end_frame(w);
  // Hiding is enough to get no frame; the window is shown again before TearDown closes it.
  SDL_HideWindow(w->sdl_window);
  EXPECT_EQ(tova_begin_frame(w), nullptr);
  SDL_ShowWindow(w->sdl_window);
}

TEST_F(GlWindow, InjectedKeysArriveAsScanCodes) {
  NEED_DISPLAY();
  open();
  SDL_Window* win = w->sdl_window;
  push_key(win, SDL_SCANCODE_A, true);
  push_key(win, SDL_SCANCODE_A, true, 0, true);  // auto-repeat: queued like any press
  push_key(win, SDL_SCANCODE_A, false);
  push_key(win, SDL_SCANCODE_RCTRL, true);
  push_key(win, SDL_SCANCODE_RCTRL, false);
  push_key(win, SDL_SCANCODE_PAUSE, true);
  push_key(win, SDL_SCANCODE_PAUSE, false);
  push_key(win, SDL_SCANCODE_KP_ENTER, true);
  push_key(win, SDL_SCANCODE_KP_ENTER, false);
  // Key codes are 0x1000 plus the PC scan code, with 0x100 more for extended keys: A is 0x1e and
  // gives 0x101e, right Ctrl gives 0x111d. Keypad Enter also gives character 13, straight after
  // its press and not after its release.
  std::vector<Event> want = {{0x101e, 1}, {0x101e, 1}, {0x101e, 0}, {0x111d, 1}, {0x111d, 0},
                             {0x1045, 1}, {0x1045, 0}, {0x111c, 1}, {13, 1},     {0x111c, 0}};
  EXPECT_EQ(take_all(w, (int)want.size()), want);
}

TEST_F(GlWindow, KeysWithAltHeldStillArrive) {
  NEED_DISPLAY();
  open();
  SDL_Window* win = w->sdl_window;
  push_key(win, SDL_SCANCODE_LALT, true, KMOD_LALT);
  push_key(win, SDL_SCANCODE_F4, true, KMOD_LALT);
  push_key(win, SDL_SCANCODE_F4, false, KMOD_LALT);
  push_key(win, SDL_SCANCODE_TAB, true, KMOD_LALT);
  push_key(win, SDL_SCANCODE_TAB, false, KMOD_LALT);
  push_key(win, SDL_SCANCODE_LALT, false);
  // Alt+F4 arrives as a plain key with no 0xDEAD close event, and Alt+Tab still gives character 9
  // behind its press.
  std::vector<Event> want = {{0x1038, 1}, {0x103e, 1}, {0x103e, 0}, {0x100f, 1}, {9, 1}, {0x100f, 0}, {0x1038, 0}};
  EXPECT_EQ(take_all(w, (int)want.size()), want);
}

TEST_F(GlWindow, TypedTextAndControlCharacters) {
  NEED_DISPLAY();
  open();
  SDL_Window* win = w->sdl_window;
  push_text("a1 \xc3\xa9");  // "a1 é": é is Latin-1 0xE9
  push_text("\xe2\x82\xac");  // the euro sign has no Latin-1 code: dropped
  push_key(win, SDL_SCANCODE_BACKSPACE, true);
  push_key(win, SDL_SCANCODE_ESCAPE, true);
  push_key(win, SDL_SCANCODE_RETURN, true);
  // Ctrl+P would be character 16 on some systems: never here.
  push_key(win, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
  push_key(win, SDL_SCANCODE_P, true, KMOD_LCTRL);
  push_key(win, SDL_SCANCODE_P, false, KMOD_LCTRL);
  push_key(win, SDL_SCANCODE_LCTRL, false);
  // Releases give no characters.
  for (SDL_Scancode sc : {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_RETURN}) push_key(win, sc, false);
  // Typed characters come as presses with no release. The two UTF-8 bytes of é make one event, and
  // Backspace, Escape and Return each put their scan code before their character. P with Ctrl held
  // gives scan codes only.
  std::vector<Event> want = {{'a', 1},    {'1', 1},    {' ', 1},    {0xe9, 1},   {0x100e, 1}, {8, 1},
                             {0x1001, 1}, {27, 1},     {0x101c, 1}, {13, 1},     {0x101d, 1}, {0x1019, 1},
                             {0x1019, 0}, {0x101d, 0}, {0x100e, 0}, {0x1001, 0}, {0x101c, 0}};
  std::vector<Event> got = take_all(w, (int)want.size());
  EXPECT_EQ(got, want);
  for (const Event& e : got) EXPECT_NE(e.code, 16);
}

TEST_F(GlWindow, MouseButtonsAndTheCloseBox) {
  NEED_DISPLAY();
  open();
  SDL_Window* win = w->sdl_window;
  push_button(win, SDL_BUTTON_LEFT, true);
  push_button(win, SDL_BUTTON_RIGHT, true);
  push_button(win, SDL_BUTTON_RIGHT, false);
  push_button(win, SDL_BUTTON_MIDDLE, true);
  push_button(win, SDL_BUTTON_MIDDLE, false);
  push_button(win, SDL_BUTTON_LEFT, false);
  // SDL numbers the buttons left 1, middle 2 and right 3, and the codes follow as 0x2000 plus that
  // number less one; so right is 0x2002 although it is pressed second.
  std::vector<Event> want = {{0x2000, 1}, {0x2002, 1}, {0x2002, 0}, {0x2001, 1}, {0x2001, 0}, {0x2000, 0}};
  EXPECT_EQ(take_all(w, (int)want.size()), want);

  // A frame before the click ends with 1, which shows that the later 0 comes from the close box.
  ASSERT_NE(tova_begin_frame(w), nullptr);
  EXPECT_EQ(tova_end_frame(w), 1);
  push_window_event(win, SDL_WINDOWEVENT_CLOSE);
  // The close box is one press of 0xDEAD without a release.
  want = {{0xDEAD, 1}};
  EXPECT_EQ(take_all(w, 1), want);
  // The window stays open, but the frame end now reports it closed.
  const TovaFrame* f = tova_begin_frame(w);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(tova_end_frame(w), 0);
  push_window_event(win, SDL_WINDOWEVENT_CLOSE);
  EXPECT_EQ(take_all(w, 1), want);  // clicking again queues it again
}

// A frame that runs no tick still takes the system's events: they wait in
// the queue for the tick that covers them, and SIGINT or SIGTERM (turned
// into a quit by SDL's handlers) shows as the close box.
TEST_F(GlWindow, PumpQueuesEventsAndSeesAQuitSignal) {
  NEED_DISPLAY();
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    open();
    push_key(w->sdl_window, SDL_SCANCODE_X, true);
    EXPECT_EQ(tova_pump_events(w), 1);
    // The pump moved the key into the window's own queue without handing it out. X gives one
    // entry, as no text event was pushed with it.
    EXPECT_EQ(w->ring.count, 1);
    struct sigaction now = {};
    // A null new action only reads the current one. Raising a signal whose default action still
    // stood would end the whole test run, so that is ruled out first.
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    ASSERT_TRUE(now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN) << "no handler would end the process";
    // raise returns only after the handler has run in this thread, so the next pump can already
    // see the quit.
    raise(sig);
    EXPECT_EQ(tova_pump_events(w), 0);
    // The key was queued before the signal, so it stays ahead of the close event.
    std::vector<Event> want = {{0x102d, 1}, {0xDEAD, 1}};
    EXPECT_EQ(take_all(w, 2), want);
    ASSERT_NE(tova_begin_frame(w), nullptr);
    EXPECT_EQ(tova_end_frame(w), 0);
    // Closed inside the loop so that the second signal meets a fresh window; the null keeps
    // TearDown from closing it twice.
    tova_close_gl(w);
    w = nullptr;
  }
}

TEST_F(GlWindow, FocusLossReleasesHeldKeysAndButtons) {
  NEED_DISPLAY();
  open();
  SDL_Window* win = w->sdl_window;
  push_key(win, SDL_SCANCODE_UP, true);
  push_key(win, SDL_SCANCODE_W, true);
  push_key(win, SDL_SCANCODE_W, false);
  push_button(win, SDL_BUTTON_LEFT, true);
  push_window_event(win, SDL_WINDOWEVENT_FOCUS_LOST);
  push_key(win, SDL_SCANCODE_UP, false);  // the late release is not doubled
  // Only what is still held is released: Up and the left button, keys first here. W was already up
  // and gets no second release, and neither does Up when its real release comes late.
  std::vector<Event> want = {{0x1148, 1}, {0x1011, 1}, {0x1011, 0}, {0x2000, 1}, {0x1148, 0}, {0x2000, 0}};
  EXPECT_EQ(take_all(w, (int)want.size()), want);
}

TEST_F(GlWindow, EventsCarryTheirArrivalTime) {
  NEED_DISPLAY();
  open();
  int32_t s0, us0;
  // Read before the push, so the key's stamp lies after this limit.
  tova_time(&s0, &us0);
  push_key(w->sdl_window, SDL_SCANCODE_X, true);
  int32_t code, pressed;
  // Nothing stamped before the push may be taken.
  EXPECT_EQ(tova_next_event_until(w, &code, &pressed, s0, us0), 0);
  int32_t s1, us1;
  tova_time(&s1, &us1);
  // The refused call must have left the event queued, since it is found here once the limit lies
  // past its stamp.
  EXPECT_EQ(tova_next_event_until(w, &code, &pressed, s1, us1), 1);
  EXPECT_EQ(code, 0x102d);
}

TEST_F(GlWindow, CursorAxes) {
  NEED_DISPLAY();
  open();
  // Two spellings lead to the cursor's axes: a short name, and the device name with an axis
  // number, where 1 is y.
  TovaAxis* x = tova_open_axis(w, "cursor-x");
  TovaAxis* y = tova_open_axis(w, "cursor.axis[1]");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  int gx, gy;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_WarpMouseInWindow(w->sdl_window, 37, 21);
  take_all(w);
  // The cursor reads as a position inside the window and not as motion, so it equals the warp
  // target.
  EXPECT_EQ(tova_read_axis(x), 37);
  EXPECT_EQ(tova_read_axis(y), 21);
  SDL_WarpMouseGlobal(gx, gy);  // give the pointer back: other tests' windows follow it for focus
  tova_close_axis(x);
  tova_close_axis(y);
  int32_t code = 0;
  // Named buttons give the same codes that the button events carry.
  EXPECT_EQ(tova_parse_button(w, &code, "cursor-left"), 1);
  EXPECT_EQ(code, 0x2000);
  EXPECT_EQ(tova_parse_button(w, &code, "cursor-right"), 1);
  EXPECT_EQ(code, 0x2002);
  EXPECT_EQ(tova_list_axes(w)[0], nullptr);  // the cursor's axes are not joystick axes
}

TEST(DisplayModes, ListStartsWithTheDesktopAndEndsWithZeros) {
  NEED_DISPLAY();
  const TovaDisplayMode* modes = tova_list_display_modes();
  ASSERT_NE(modes, nullptr);
  SDL_DisplayMode m;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &m), 0);
  EXPECT_EQ(modes[0].width, m.w);
  EXPECT_EQ(modes[0].height, m.h);
  int n = 0;
  // A width of 0 ends the list. Two entries may share a size if their depths differ, but not all
  // three values.
  while (modes[n].width) {
    for (int j = 0; j < n; j++)
      EXPECT_FALSE(modes[j].width == modes[n].width && modes[j].height == modes[n].height &&
                   modes[j].depth == modes[n].depth);
    n++;
  }
  EXPECT_EQ(modes[n].height, 0);
  EXPECT_EQ(modes[n].depth, 0);
  // The same pointer comes back, so the list is shared and not the caller's to free.
  EXPECT_EQ(tova_list_display_modes(), modes);  // built once
}

// A mode qualifies only if it is large enough on both sides, and depth plays no part: of the two
// 800x600 modes either gives the same answer. For 2000x1000 no mode is wide enough, so the desktop
// is used. A single zero side also means the desktop; taken as a plain size, 1024x0 would have
// picked 1024x768.
TEST(DisplayModes, FullScreenSizeChoice) {
  const TovaDisplayMode modes[] = {{1280, 1024, 24}, {1024, 768, 24}, {800, 600, 16}, {800, 600, 24},
                                   {1152, 864, 24}, {1100, 900, 32}, {0, 0, 0}};
  struct Case {
    int32_t w, h, want_w, want_h;
  } cases[] = {
      {0, 0, 1280, 1024},      // the desktop
      {640, 480, 800, 600},    // the least excess, the earlier of equal modes
      {1024, 768, 1024, 768},  // exact
      {1100, 860, 1100, 900},  // excess 40 beats 1152x864's 56
      {2000, 1000, 1280, 1024},  // larger than every mode: the desktop
      {1024, 0, 1280, 1024},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    tova_choose_fullscreen_size(modes, c.w, c.h, 1280, 1024, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
  }
  int32_t w = 0, h = 0;
  // Each mode is over by 100 on one side and 200 on the other, so neither is closer and the
  // earlier one wins.
  const TovaDisplayMode tie[] = {{900, 700, 16}, {1000, 600, 16}, {0, 0, 0}};  // both excess 200 over 800x500
  tova_choose_fullscreen_size(tie, 800, 500, 1280, 1024, &w, &h);
  EXPECT_EQ(w, 900);
  // Without a list the desktop size is all that is left to choose.
  tova_choose_fullscreen_size(nullptr, 800, 500, 1280, 1024, &w, &h);
  EXPECT_EQ(w, 1280);
}

TEST(PlainWindow, WithoutGlNoFrames) {
  NEED_DISPLAY();
  reread_options();
  TovaWindow* w = tova_open_window("plain", 100, 80, 16);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(tova_begin_frame(w), nullptr);
  EXPECT_EQ(tova_end_frame(w), 0);
  tova_close_window(w);
}

// Two SDL virtual joysticks with the same name stand in for real ones.
struct Joysticks : GlWindow {
  // -1 and null mean not attached and not opened; TearDown relies on them when a test skips before
  // attach or fails halfway.
  int index[2] = {-1, -1};
  SDL_Joystick* stick[2] = {};
  // Called before open in these tests, so the pads are already there when the window is made.
  void attach() {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    for (int i = 0; i < 2; i++) {
      SDL_VirtualJoystickDesc desc = {};
      desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
      desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
      desc.naxes = 2;
      desc.nbuttons = 4;
      // The space and the dot both vanish from the device name, giving TestPadX; those characters
      // separate the parts in axis and button names.
      desc.name = "Test Pad.X";
      index[i] = SDL_JoystickAttachVirtualEx(&desc);
      ASSERT_GE(index[i], 0) << SDL_GetError();
    }
    for (int i = 0; i < 2; i++) {
      // The tests need handles of their own to set the virtual axes and buttons.
      stick[i] = SDL_JoystickOpen(index[i]);
      ASSERT_NE(stick[i], nullptr);
    }
  }
  void TearDown() override {
    // The window goes first, while the pads still exist.
    GlWindow::TearDown();
    w = nullptr;
    for (int i = 0; i < 2; i++)
      if (stick[i]) SDL_JoystickClose(stick[i]);
    // Detached from last to first, because removing a device moves the indices after it down by
    // one.
    for (int i = 1; i >= 0; i--)
      if (index[i] >= 0) SDL_JoystickDetachVirtual(index[i]);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
};

TEST_F(Joysticks, NamedUniquelyWithAxesAndButtons) {
  NEED_DISPLAY();
  attach();
  open();
  const char* const* axes = tova_list_axes(w);
  std::vector<std::string> names;
  for (int i = 0; axes[i]; i++) names.push_back(axes[i]);
  // The second pad of the same name gets #2, so every name leads to one device.
  std::vector<std::string> want = {"TestPadX axis 0", "TestPadX axis 1", "TestPadX#2 axis 0", "TestPadX#2 axis 1"};
  EXPECT_EQ(names, want);

  TovaAxis* a = tova_open_axis(w, "TestPadX#2.axis[1]");
  ASSERT_NE(a, nullptr);
  SDL_JoystickSetVirtualAxis(stick[1], 1, -32768);
  take_all(w);
  // The lowest raw value is cut by one, which makes the range symmetric at 32767 either way.
  EXPECT_EQ(tova_read_axis(a), -32767);
  SDL_JoystickSetVirtualAxis(stick[1], 1, 1234);
  take_all(w);
  EXPECT_EQ(tova_read_axis(a), 1234);
  tova_close_axis(a);

  int32_t code = 0, same = 0;
  ASSERT_EQ(tova_parse_button(w, &code, "TestPadX.key[2]"), 1);
  ASSERT_EQ(tova_parse_button(w, &same, "TestPadX button 2"), 1);
  EXPECT_EQ(code, same);
  EXPECT_STREQ(tova_button_name(w, code), "TestPadX button 2");
  // The pads have four buttons numbered 0 to 3, so 4 is refused.
  EXPECT_EQ(tova_parse_button(w, &same, "TestPadX.key[4]"), 0);
  take_all(w);
  // Buttons of the device nobody bound stay silent.
  SDL_JoystickSetVirtualButton(stick[1], 0, SDL_PRESSED);
  // This button was bound by the parse calls above, so its press is the one event expected.
  SDL_JoystickSetVirtualButton(stick[0], 2, SDL_PRESSED);
  std::vector<Event> want_events = {{code, 1}};
  EXPECT_EQ(take_all(w, 1), want_events);
  SDL_JoystickSetVirtualButton(stick[0], 2, SDL_RELEASED);
  want_events = {{code, 0}};
  EXPECT_EQ(take_all(w, 1), want_events);
}

TEST_F(Joysticks, DinputOffLeavesOnlyTheCursor) {
  NEED_DISPLAY();
  attach();
  ScopedEnv env("TOVA_OPTIONS", "[dinput:off]");
  open();
  // The variable is still set here, so the second reading finds the same option.
  reread_options();
  EXPECT_EQ(tova_list_axes(w)[0], nullptr);
  EXPECT_EQ(tova_open_axis(w, "TestPadX.axis[0]"), nullptr);
  TovaAxis* c = tova_open_axis(w, "cursor-x");
  EXPECT_NE(c, nullptr);
  tova_close_axis(c);
}

TEST_F(GlWindow, MouseDeviceWhenNotSticksOnly) {
  NEED_DISPLAY();
  {
    ScopedEnv env("TOVA_OPTIONS", "[dinputsticksonly:off]");
    open();
  }
  // The option text is gone by now, yet the mouse device can still be opened: what counts is the
  // option at the time the window was opened.
  reread_options();
  TovaAxis* x = tova_open_axis(w, "mouse-x");
  TovaAxis* wheel = tova_open_axis(w, "Mouse.axis[2]");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(wheel, nullptr);
  int32_t left = 0;
  ASSERT_EQ(tova_parse_button(w, &left, "mouse-left"), 1);
  take_all(w);
  // Discards motion gathered so far, so the next read holds only the two pushed moves, 5 + 5 = 10.
  tova_read_axis(x);
  for (int i = 0; i < 2; i++) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(w->sdl_window);
    e.motion.xrel = 5;
    e.motion.yrel = -3;
    SDL_PushEvent(&e);
  }
  SDL_Event e = {};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = -1;
  SDL_PushEvent(&e);
  push_button(w->sdl_window, SDL_BUTTON_LEFT, true);
  push_button(w->sdl_window, SDL_BUTTON_LEFT, false);
  // With the device's left button bound, each click is reported twice: first as the window's
  // button, then under the device's own code.
  std::vector<Event> want = {{0x2000, 1}, {left, 1}, {0x2000, 0}, {left, 0}};
  EXPECT_EQ(take_all(w, 4), want);
  EXPECT_EQ(tova_read_axis(x), 10);  // motion since the last read
  EXPECT_EQ(tova_read_axis(x), 0);
  // One wheel notch counts as 120, and its sign follows SDL's.
  EXPECT_EQ(tova_read_axis(wheel), -120);
  EXPECT_EQ(tova_list_axes(w)[0], nullptr);  // relative axes are not listed
  tova_close_axis(x);
  tova_close_axis(wheel);
}

// The window on a thread of its own, GL on this one.
struct Threaded : GlWindow {
  void SetUp() override {
    // Set before the test calls open, which rereads the options and so picks up the thread.
    setenv("TOVA_OPTIONS", "[threaded:on]", 1);
  }
  void TearDown() override {
    // The window and its thread end first; only then is the option removed and reread, so that
    // later tests run unthreaded.
    GlWindow::TearDown();
    unsetenv("TOVA_OPTIONS");
    reread_options();
  }
};

TEST_F(Threaded, DrawsTakesEventsAndSwitchesModes) {
  NEED_DISPLAY();
  open();
  ASSERT_TRUE(w->flags & TOVA_WF_THREADED);
  GLuint tex = make_texture();
  for (int i = 0; i < 3; i++) {
    const TovaFrame* f = tova_begin_frame(w);
    ASSERT_NE(f, nullptr);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[4] = {};
    // Reading back red shows that the context is current on this thread while the window lives on
    // the other.
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(tova_end_frame(w), 1);
  }
  push_key(w->sdl_window, SDL_SCANCODE_SPACE, true);
  push_key(w->sdl_window, SDL_SCANCODE_SPACE, false);
  std::vector<Event> want = {{0x1039, 1}, {0x1039, 0}};
  EXPECT_EQ(take_all(w, 2), want);

  tova_set_video_mode(w, 0, 0, TOVA_FULLSCREEN);
  // The switch may still be under way on the window's thread when the call returns, so the state
  // is polled for a bounded time.
  for (int i = 0; i < 2000 && !tova_is_fullscreen(w); i++) SDL_Delay(1);
  EXPECT_EQ(tova_is_fullscreen(w), 1);
  tova_set_video_mode(w, 300, 200, 0);
  for (int i = 0; i < 2000 && tova_is_fullscreen(w); i++) SDL_Delay(1);
  EXPECT_EQ(tova_is_fullscreen(w), 0);
  const TovaFrame* f = nullptr;
  // A frame may be refused while the switch settles, so null means try again and not failure.
  for (int i = 0; i < 2000 && !f; i++) {
    f = tova_begin_frame(w);
    if (!f) SDL_Delay(1);
  }
  ASSERT_NE(f, nullptr);
  // The texture has now been through both switches.
  expect_texture(tex);
  tova_end_frame(w);
  glDeleteTextures(1, &tex);

  push_window_event(w->sdl_window, SDL_WINDOWEVENT_CLOSE);
  want = {{0xDEAD, 1}};
  EXPECT_EQ(take_all(w, 1), want);
  ASSERT_NE(tova_begin_frame(w), nullptr);
  EXPECT_EQ(tova_end_frame(w), 0);
}

TEST(WindowLifetime, OpenDrawCloseRepeatedly) {
  NEED_DISPLAY();
  reread_options();
  // Three rounds in one process, so anything a close leaves behind would trouble the next open or
  // its first frame.
  for (int i = 0; i < 3; i++) {
    TovaWindow* w = tova_open_gl("Brakkan", 200, 150, 16, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    const TovaFrame* f = tova_begin_frame(w);
    ASSERT_NE(f, nullptr);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(tova_end_frame(w), 1);
    tova_close_gl(w);
  }
}

}  // namespace
