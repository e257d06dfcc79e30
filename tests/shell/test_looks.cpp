// How the game looks to a player: the real binary on the built track, its
// frames read back from "--record-video" and its window, driven by keys sent
// over X. The pictures are checked for the faults a player sees at once (a
// grid in the grass, plate digits off the plate); with BRAKKAN_SHOTS set to a
// folder they are also saved there as PNG files (scripts/screenshots.sh).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/img.h"
#include "test_util.h"

// Last: the X headers define names (None, Bool) that the others use.
#include "x_window.h"
#include <X11/Xutil.h>

namespace {

// One picture, RGB rows bottom first (as the frame buffer reads back).
struct Picture {
  int w = 0, h = 0;
  std::string rgb;
  const unsigned char* at(int x, int y) const { return (const unsigned char*)rgb.data() + ((size_t)y * w + x) * 3; }
  float grey(int x, int y) const {
    const unsigned char* p = at(x, y);
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
  }
};

void save_shot(const Picture& p, const char* name) {
  const char* dir = getenv("BRAKKAN_SHOTS");
  if (!dir || !*dir || p.rgb.empty()) return;
  std::string path = std::string(dir) + "/" + name;
  EXPECT_TRUE(img_write_png_rgb(path.c_str(), (const uint8_t*)p.rgb.data(), p.w, p.h)) << path;
}


// The game running with its frames coming down a pipe.
struct Game {
  TempDir dir;
  int w, h;
  pid_t pid = -1;
  int from_game = -1;
  Display* d = nullptr;
  Window window = 0;

  std::string brakkan() const { return dir.file(".local/share/Brakkan/"); }

  // display: the X display to play on, or the one the tests run on; fps:
  // frames a second of race time.
  Game(int width, int height, const std::string& config_extra, const std::vector<std::string>& args,
       const std::string& display = "", const char* fps = "32")
      : w(width), h(height) {
    std::filesystem::create_directories(brakkan());
    write_file(brakkan() + "config", "video_mode=Windowed\nxres=" + std::to_string(w) + "\nyres=" +
                                         std::to_string(h) + "\n" + config_extra);
    d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d) return;
    XSetErrorHandler(x_ignore_error);
    std::vector<std::string> words{"--nosound", "--lock-fps", fps};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> set = {
        {"HOME", dir.path.string()},
        {"XDG_RUNTIME_DIR", dir.path.string()},
        {"XDG_DATA_HOME", dir.file(".local/share")},
        {"SDL_AUDIODRIVER", "dummy"},
        {"ASAN_OPTIONS", "detect_leaks=0"},
    };
    if (!display.empty()) set.push_back({"DISPLAY", display});
    int fds[2];
    if (pipe(fds) != 0) return;
    ChildFiles files;
    files.out_fd = fds[1];
    files.close_fd = fds[0];
    files.err = dir.file("stderr");
    pid = child_start(std::string(BRAKKAN_BUILD_DIR) + "/brakkan", words, child_env(set, {"TOVA_LOGFILE", "TOVA_LOGFILE_FLAGS"}),
                      files);
    close(fds[1]);
    from_game = fds[0];
    for (int i = 0; i < 600 && pid > 0 && !window; i++) {
      window = x_find_window(d, DefaultRootWindow(d), "Brakkan", (long)pid);
      if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Game() {
    if (from_game >= 0) close(from_game);
    if (d && window) x_close_window(d, window);
    if (pid > 0) wait_status(pid, 30);
    if (d) XCloseDisplay(d);
  }
  bool running() const { return d && pid > 0 && window; }
  std::string log() const { return read_file(brakkan() + "lastlog.txt") + read_file(dir.file("stderr")); }

  // With "--print-orientation" the rider's view prints the camera's state
  // before each of its frames: race time (s), eye (ft), the body's x and z
  // axes. seen says whether the last frame had such a line, so it also tells
  // the rider's view from the others.
  struct Eye {
    bool seen = false;
    float t = 0, p[3] = {}, x[3] = {}, z[3] = {};
  } eye;
  std::string pending;
  bool fill(size_t n) {
    static char buf[1 << 16];
    while (pending.size() < n) {
      ssize_t got = read(from_game, buf, sizeof buf);
      if (got <= 0) return false;
      pending.append(buf, (size_t)got);
    }
    return true;
  }
  // The next recorded frame; false when the game stopped sending.
  bool frame(Picture* p) {
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    eye.seen = false;
    for (;;) {
      if (!fill(2)) return false;
      if (pending.compare(0, 2, "t=") != 0) break;
      size_t end;
      while ((end = pending.find('\n')) == std::string::npos)
        if (!fill(pending.size() + 1)) return false;
      Eye e;
      e.seen = sscanf(pending.c_str(), "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f", &e.t, &e.p[0],
                      &e.p[1], &e.p[2], &e.x[0], &e.x[1], &e.x[2], &e.z[0], &e.z[1], &e.z[2]) == 10;
      if (e.seen) eye = e;
      pending.erase(0, end + 1);
    }
    const size_t size = header.size() + (size_t)w * h * 3;
    if (!fill(size) || pending.compare(0, header.size(), header) != 0) return false;
    p->w = w, p->h = h;
    p->rgb = pending.substr(header.size(), size - header.size());
    pending.erase(0, size);
    return true;
  }
  // Skips n frames and keeps the last.
  bool frames(int n, Picture* p) {
    for (int i = 0; i < n; i++)
      if (!frame(p)) return false;
    return true;
  }
  void key(KeySym sym) {
    x_send_key(d, window, sym, true);
    x_send_key(d, window, sym, false);
  }
  // The window's pixels as they stand (menus included), bottom row first.
  // Raised first: other test programs' windows share the X screen, and the
  // server hands back whatever lies on top.
  bool grab(Picture* p) {
    XRaiseWindow(d, window);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    XImage* img = XGetImage(d, window, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!img) return false;
    p->w = w, p->h = h;
    p->rgb.assign((size_t)w * h * 3, '\0');
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        unsigned long v = XGetPixel(img, x, h - 1 - y);
        unsigned char* o = (unsigned char*)&p->rgb[((size_t)y * w + x) * 3];
        o[0] = (unsigned char)((v & img->red_mask) >> 16);
        o[1] = (unsigned char)((v & img->green_mask) >> 8);
        o[2] = (unsigned char)(v & img->blue_mask);
      }
    XDestroyImage(img);
    return true;
  }
};

bool can_run(void) {
  const char* display = getenv("DISPLAY");
  return display && *display && std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill");
}

// A line-up of ten computer riders and no player.
std::string ten_riders(void) {
  std::string cfg;
  char key[16];
  for (int g = 0; g < 40; g++) {
    snprintf(key, sizeof key, "slot%02d=", g);
    cfg += key + std::string(g >= 15 && g < 25 ? "Robot" : "Empty") + "\n";
  }
  return cfg;
}

// The running-order ticker along the top of a track camera's picture: its
// black cells fill much of the top 2 of 40 lines.
bool ticker_shown(const Picture& p) {
  int black = 0, all = 0;
  for (int y = p.h - p.h / 20; y < p.h; y++)
    for (int x = 0; x < p.w; x++, all++) {
      const unsigned char* c = p.at(x, y);
      black += c[0] < 16 && c[1] < 16 && c[2] < 16;
    }
  return black > all / 4;
}

bool grass(const unsigned char* p) { return p[1] > p[0] + 15 && p[1] > p[2] + 25; }

// The tallest peak of the grass's autocorrelation along screen rows over its
// neighbours three lags away, for lags 4 to 40 pixels: ground tiles that
// repeat one picture, or alternate pictures of different shades, make a
// peak at the tile's width on screen; grass that repeats nothing has none.
// Rows are the runs of at least 120 grass pixels; -1 when there are fewer
// than 8 such rows.
float grass_tile_peak(const Picture& p, int* grass_rows = nullptr) {
  const int max_lag = 40, min_run = 120;
  std::vector<double> sum(max_lag + 4, 0.0);
  int rows = 0;
  for (int y = 0; y < p.h; y += 2) {
    int x = 0;
    while (x < p.w) {
      int start = x;
      while (x < p.w && grass(p.at(x, y))) x++;
      if (x - start >= min_run) {
        std::vector<double> v;
        for (int i = start; i < x; i++) v.push_back(p.grey(i, y));
        double mean = 0, var = 0;
        for (double g : v) mean += g;
        mean /= (double)v.size();
        for (double& g : v) g -= mean, var += g * g;
        if (var > 0) {
          for (int lag = 0; lag < max_lag + 4; lag++) {
            double c = 0;
            for (size_t i = 0; i + lag < v.size(); i++) c += v[i] * v[i + lag];
            sum[lag] += c / var * (double)v.size() / (double)(v.size() - lag);
          }
          rows++;
        }
      }
      x++;
    }
  }
  if (grass_rows) *grass_rows = rows;
  if (rows < 8) return -1;
  float peak = -1;
  for (int lag = 4; lag <= max_lag; lag++) {
    double around = (sum[lag - 3] + sum[lag + 3]) * 0.5;
    peak = std::max(peak, (float)((sum[lag] - around) / rows));
  }
  return peak;
}

// Pixels in the riders' gear colours (bright red, blue, yellow, white) below
// the horizon band, where the track, grass and sky have none of them.
int gear_pixels(const Picture& p) {
  int n = 0;
  for (int y = 0; y < p.h * 2 / 3; y++)
    for (int x = 0; x < p.w; x++) {
      const unsigned char* c = p.at(x, y);
      const bool red = c[0] > 120 && c[1] < 80 && c[2] < 80, blue = c[2] > 120 && c[0] < 80 && c[1] < 110;
      const bool yellow = c[0] > 160 && c[1] > 130 && c[2] < 80, white = c[0] > 190 && c[1] > 190 && c[2] > 190;
      n += red || blue || yellow || white;
    }
  return n;
}

// The start of a race of ten computer riders, from the menus as a player
// starts it, each picture taken when the game's own state says: the rider's
// view at the gate, the chase camera in the field once the gate has dropped
// (the rider's eye moves), a trackside camera with the director following
// the viewed rider, the rider's view on the track (the bike level and
// moving) and then the chase camera as the rider rides up a jump's face
// (the bike pitched up). The grass shows no pattern at the ground tiles'
// size. The game has an X server of its own: no other window takes its
// keys. 8 frames a second of race time, so that the sanitizer build gets
// through the first lap's jumps in good time.
TEST(Looks, RaceFromTheRiderTheChaseAndTheTracksideCameras) {
  if (!can_run()) GTEST_SKIP() << "no X display or no built track";
  OwnXServer server;
  if (!server.running()) GTEST_SKIP() << "no Xvfb";
  const int fps = 8;
  Game g(720, 450, ten_riders(), {"--record-video", "--print-orientation", "--track", "rabbithill"}, server.name,
         "8");
  ASSERT_TRUE(g.running()) << g.log();
  Picture p;
  ASSERT_TRUE(g.frames(12, &p)) << g.log();
  // Main menu: New Race; on its page, Start. The new race's clock starts
  // again from 0.
  g.key(XK_Return);
  ASSERT_TRUE(g.frames(2, &p));
  g.key(XK_Down);
  ASSERT_TRUE(g.frames(2, &p));
  g.key(XK_Return);
  int frames = 0;
  auto next = [&](Picture* to) {
    frames++;
    return g.frame(to);
  };
  // 40 s of race time, as a bound on each wait.
  const int limit = fps * 40;
  float clock = g.eye.t;
  bool restarted = false;
  while (frames < limit && !(restarted && g.eye.t > 2)) {
    ASSERT_TRUE(next(&p)) << g.log();
    if (g.eye.seen && g.eye.t < clock) restarted = true;
    if (g.eye.seen) clock = g.eye.t;
  }
  ASSERT_LT(frames, limit) << "no new race in the rider's view";
  save_shot(p, "rider-gate.png");
  // The gate drops 13 to 15 s after the set-up: the eye leaves its place.
  const Game::Eye gate = g.eye;
  auto moved = [](const Game::Eye& a, const Game::Eye& b) {
    return std::hypot(a.p[0] - b.p[0], a.p[2] - b.p[2]);
  };
  frames = 0;
  while (frames < limit && g.eye.seen && moved(g.eye, gate) < 3) ASSERT_TRUE(next(&p)) << g.log();
  ASSERT_TRUE(g.eye.seen) << "the rider's view went away";
  ASSERT_LT(frames, limit) << "the race does not start";
  // The chase camera in the start's dust: 2 s after the drop.
  g.key(XK_Tab);
  frames = 0;
  while (frames < fps * 2 && g.eye.seen) ASSERT_TRUE(next(&p));
  ASSERT_FALSE(g.eye.seen) << "Tab leaves the rider's view";
  ASSERT_TRUE(g.frames(fps * 2 - frames, &p));
  save_shot(p, "chase-start.png");
  EXPECT_GT(gear_pixels(p), 50) << "no riders around the chase camera at the start";
  // Trackside, the director's cameras following the viewed rider: the frame
  // with most of the field in view in the next 8 s.
  g.key(XK_Tab);
  ASSERT_TRUE(g.frames(1, &p));
  g.key(XK_1);
  ASSERT_TRUE(g.frames(1, &p));
  x_send_key(g.d, g.window, XK_Control_R, true);
  ASSERT_TRUE(g.frames(2, &p));
  x_send_key(g.d, g.window, XK_Control_R, false);
  Picture best;
  int best_riders = -1;
  for (int i = 0; i < 2 * 8; i++) {
    ASSERT_TRUE(g.frames(fps / 2, &p)) << g.log();
    const int riders = gear_pixels(p);
    if (riders > best_riders) best_riders = riders, best = p;
  }
  save_shot(best, "trackside.png");
  EXPECT_TRUE(ticker_shown(best)) << "not a track camera";
  EXPECT_GT(best_riders, 50) << "the director's cameras miss the viewed rider";
  // The rider's view on the track, in the frames where the bike rides level
  // (the one with most grass in view), until the bike rides up a jump's face:
  // pitched up by 12 degrees or more while it moves.
  g.key(XK_Tab);
  frames = 0;
  while (frames < fps * 2 && !g.eye.seen) ASSERT_TRUE(next(&p));
  ASSERT_TRUE(g.eye.seen) << "Tab from trackside comes back to the rider's view";
  Game::Eye last = g.eye;
  Picture level;
  int level_rows = -1, level_frames = 0;
  frames = 0;
  for (;;) {
    ASSERT_TRUE(next(&p)) << g.log();
    ASSERT_LT(frames, fps * 60) << "no jump in a minute of riding";
    // The body's forward axis is -z; at least 15 ft/s.
    const bool riding = moved(g.eye, last) > 15.0f / fps;
    last = g.eye;
    if (!g.eye.seen || !riding) continue;
    if (-g.eye.z[1] > 0.21f && level_frames > 0) break;
    // Level within 8 degrees and upright within 10, every second frame.
    const bool flat = std::fabs(g.eye.z[1]) < 0.14f && std::fabs(g.eye.x[1]) < 0.17f;
    if (!flat || frames % 2 != 0) continue;
    level_frames++;
    int rows = 0;
    grass_tile_peak(p, &rows);
    if (rows > level_rows) level_rows = rows, level = p;
  }
  save_shot(level, "rider-track.png");
  const float rider_peak = grass_tile_peak(level);
  EXPECT_GE(rider_peak, -0.5f) << "no grass in the rider's view";
  EXPECT_LT(rider_peak, 0.12f) << "the grass repeats at the tile size";
  // The chase camera on the jump.
  g.key(XK_Tab);
  frames = 0;
  while (frames < fps * 2 && g.eye.seen) ASSERT_TRUE(next(&p));
  ASSERT_FALSE(g.eye.seen);
  ASSERT_TRUE(g.frames(2, &p));
  save_shot(p, "chase-jump.png");
  const float chase_peak = grass_tile_peak(p);
  EXPECT_GE(chase_peak, -0.5f) << "no grass in the chase view";
  EXPECT_LT(chase_peak, 0.12f) << "the grass repeats at the tile size";
}

// The ticker's lap box at the top right shows the chequered flag once the
// leader has finished: half its pixels black.
bool chequered_flag(const Picture& p) {
  int black = 0, all = 0;
  for (int row = p.h * 5 / 160 + 1; row < p.h * 9 / 160 - 1; row++)
    for (int x = p.w - p.h * 5 / 40 + 1; x < p.w - 1; x++, all++) {
      const unsigned char* c = p.at(x, p.h - 1 - row);
      black += c[0] < 40 && c[1] < 40 && c[2] < 40;
    }
  return all > 0 && black > all * 3 / 10;
}

// A one-lap race of ten expert computer riders watched trackside with the
// director until the leader has finished (the lap box's flag): the results
// board stands below the running-order ticker, and the frame rate line
// beside it. The race runs in real time, about three minutes, at 2 frames a
// second of race time; the sanitizer build draws a frame too slowly to keep
// up and skips it (the overlay's layout has a test of its own in both).
TEST(Looks, TracksideResultsBoardStandsBelowTheTicker) {
  if (!can_run()) GTEST_SKIP() << "no X display or no built track";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a race in real time: run by the Release build";
#endif
  OwnXServer server;
  if (!server.running()) GTEST_SKIP() << "no Xvfb";
  Game g(720, 450, ten_riders() + "laps=1\nminutes=0\nskill=Expert\ndraw_fps=1\n", {"--record-video", "--track", "rabbithill"},
         server.name, "2");
  ASSERT_TRUE(g.running()) << g.log();
  Picture p;
  ASSERT_TRUE(g.frames(6, &p)) << g.log();
  for (KeySym k : {XK_Return, XK_Down, XK_Return}) {
    g.key(k);
    ASSERT_TRUE(g.frames(1, &p));
  }
  ASSERT_TRUE(g.frames(4, &p));
  for (KeySym k : {XK_Tab, XK_Tab, XK_1}) {
    g.key(k);
    ASSERT_TRUE(g.frames(1, &p));
  }
  x_send_key(g.d, g.window, XK_Control_R, true);
  ASSERT_TRUE(g.frames(1, &p));
  x_send_key(g.d, g.window, XK_Control_R, false);
  // Five minutes of race time at most.
  for (int frames = 0; frames < 2 * 300 && !chequered_flag(p); frames++) ASSERT_TRUE(g.frame(&p)) << g.log();
  ASSERT_TRUE(chequered_flag(p)) << "the leader does not finish";
  ASSERT_TRUE(g.frames(1, &p));
  save_shot(p, "trackside-results.png");
  EXPECT_TRUE(ticker_shown(p)) << "not a track camera";
  // The board's title, white, in the line below the ticker (2.25 of 40
  // lines) at its left.
  int white = 0;
  const int below = p.h - (int)(p.h * 2.25f / 40) - 1;
  for (int y = below; y > below - 2 * p.h / 50; y--)
    for (int x = 0; x < p.h * 19 / 50; x++) {
      const unsigned char* c = p.at(x, y);
      white += c[0] > 200 && c[1] > 200 && c[2] > 200;
    }
  EXPECT_GT(white, 15) << "no results board below the ticker";
}

// Share of sampled pixels whose grey levels differ by more than 24.
float changed_share(const Picture& a, const Picture& b) {
  int changed = 0, all = 0;
  for (int y = 0; y < a.h; y += 2)
    for (int x = 0; x < a.w; x += 2, all++) changed += std::fabs(a.grey(x, y) - b.grey(x, y)) > 24;
  return (float)changed / (float)all;
}

// The strips at the window's left and right edges beside the pages' 4:3
// area, between the map and the tachometer: one dark grey once a page's
// backing lies there (not the black of a window not yet drawn, nor the
// title picture or the race).
bool plain_strip(const Picture& p) {
  const unsigned char* first = p.at(p.w - 40, p.h / 2);
  if (first[0] < 20 || first[0] > 80) return false;
  for (int y = p.h * 3 / 10; y < p.h * 7 / 10; y++)
    for (int x : {8, 20, 32, 44, p.w - 50, p.w - 38, p.w - 26, p.w - 14}) {
      const unsigned char* c = p.at(x, y);
      for (int k = 0; k < 3; k++)
        if (std::abs(c[k] - first[k]) > 2) return false;
    }
  return true;
}

// Opens a page from the main menu with its keys and grabs it once drawn.
// Keys sent while the game is still busy starting may be lost: Esc twice
// brings the main menu back (item 0 focused) for another try.
bool open_page(Game& g, const std::vector<KeySym>& keys, Picture* p) {
  for (int attempt = 0; attempt < 4; attempt++) {
    if (attempt > 0) {
      for (KeySym k : {XK_Escape, XK_Escape}) {
        g.key(k);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    for (KeySym k : keys) {
      g.key(k);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // Open once the backing shows and two grabs half a second apart agree
    // (a game starting under load may still change its window's size).
    Picture before;
    for (int i = 0; i < 16; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (!g.grab(p) || !plain_strip(*p)) {
        before = Picture();
        continue;
      }
      if (!before.rgb.empty() && changed_share(before, *p) < 0.001f) return true;
      before = *p;
    }
  }
  return false;
}

// The menu pages with lists and sliders lie on a plain backing: each looks
// the same over the title picture (no track) as over a race with its HUD
// (map, pitboard, tachometer). Each game has an X server of its own, so its
// window is on top and keeps the keyboard.
TEST(Looks, MenuPagesHideTheTitleAndTheRaceBehindThem) {
  if (!can_run()) GTEST_SKIP() << "no X display or no built track";
  const int w = 720, h = 450;
  struct Page {
    const char* name;
    std::vector<KeySym> keys;  // from the main menu
  };
  const KeySym D = XK_Down, R = XK_Return;
  const std::vector<Page> pages = {
      {"New Race", {R}},
      {"Playback Race", {D, R}},
      {"Points Series", {D, D, R}},
      {"Bike Setup", {D, D, D, D, D, R}},
      {"Suspension and Gearing", {D, D, D, D, D, R, D, R}},
      {"Customize Controls", {D, D, D, D, D, D, D, R}},
  };
  std::vector<Picture> shots[2];
  for (int with_track = 0; with_track < 2; with_track++) {
    OwnXServer server;
    if (!server.running()) GTEST_SKIP() << "no Xvfb";
    std::vector<std::string> args;
    if (with_track) args = {"--track", "rabbithill"};
    Game g(w, h, "", args, server.name);
    ASSERT_TRUE(g.running()) << g.log();
    // The main menu stands over the title or the race.
    const char* ready = with_track ? "Slot 0: kind" : "GL_VERSION";
    for (int i = 0; i < 600 && g.log().find(ready) == std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The first page opened under a loaded machine has come out unlike the
    // other game's; New Race is opened once before the pictures count.
    Picture first;
    ASSERT_TRUE(open_page(g, pages[0].keys, &first)) << "no page opens";
    for (KeySym k : {XK_Escape, XK_Escape}) {
      g.key(k);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const Page& page : pages) {
      Picture p;
      ASSERT_TRUE(open_page(g, page.keys, &p)) << page.name << (with_track ? " over the race" : " over the title");
      shots[with_track].push_back(p);
      for (KeySym k : {XK_Escape, XK_Escape}) {
        g.key(k);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  for (size_t i = 0; i < pages.size(); i++) {
    if (i == 4) save_shot(shots[1][i], "menu-suspension.png");
    EXPECT_LT(changed_share(shots[0][i], shots[1][i]), 0.01f) << pages[i].name << " shows what lies behind it";
  }
}

// The title screen with the main menu, as the game starts without a track:
// the name stands clear of the menu on the left, the build tag in the
// window's bottom-right corner.
TEST(Looks, TitleMenuLeavesTheNameClear) {
  if (!can_run()) GTEST_SKIP() << "no X display or no built track";
  const int w = 720, h = 450;
  OwnXServer server;
  if (!server.running()) GTEST_SKIP() << "no Xvfb";
  Game g(w, h, "", {}, server.name);
  ASSERT_TRUE(g.running()) << g.log();
  Picture p;
  // The picture counts once the title screen's build tag shows in it.
  int name_left = 0, name_right = 0, tag = 0;
  for (int i = 0; i < 150 && tag <= 20; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!g.grab(&p)) continue;
    name_left = name_right = tag = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const unsigned char* c = p.at(x, y);
        // The name's gold, dimmed by the menu's backdrop.
        const bool name = c[0] > 120 && c[0] > c[1] + 15 && c[1] > c[2] + 50;
        if (name) (x < w * 2 / 5 ? name_left : name_right)++;
        tag += y < h / 24 && x > w * 3 / 4 && c[0] > 150 && std::abs(c[0] - c[2]) < 20;
      }
  }
  save_shot(p, "title-menu.png");
  EXPECT_GT(tag, 20) << "no build tag" << g.log();
  EXPECT_GT(name_right, 500) << "the name is not shown";
  EXPECT_EQ(name_left, 0) << "the name runs under the menu";
}

}  // namespace
