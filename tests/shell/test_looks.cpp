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

  // display: the X display to play on, or the one the tests run on.
  Game(int width, int height, const std::string& config_extra, const std::vector<std::string>& args,
       const std::string& display = "")
      : w(width), h(height) {
    std::filesystem::create_directories(brakkan());
    write_file(brakkan() + "config", "video_mode=Windowed\nxres=" + std::to_string(w) + "\nyres=" +
                                         std::to_string(h) + "\n" + config_extra);
    d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d) return;
    XSetErrorHandler(x_ignore_error);
    std::vector<std::string> words{"--nosound", "--lock-fps", "32"};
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

  // The next recorded frame; false when the game stopped sending.
  bool frame(Picture* p) {
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::string got(header.size() + (size_t)w * h * 3, '\0');
    size_t have = 0;
    while (have < got.size()) {
      ssize_t n = read(from_game, &got[have], got.size() - have);
      if (n <= 0) return false;
      have += (size_t)n;
    }
    if (got.compare(0, header.size(), header) != 0) return false;
    p->w = w, p->h = h;
    p->rgb = got.substr(header.size());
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

bool grass(const unsigned char* p) { return p[1] > p[0] + 15 && p[1] > p[2] + 25; }

// The tallest peak of the grass's autocorrelation along screen rows over its
// neighbours three lags away, for lags 4 to 40 pixels: ground tiles that
// repeat one picture, or alternate pictures of different shades, make a
// peak at the tile's width on screen; grass that repeats nothing has none.
// Rows are the runs of at least 120 grass pixels; -1 when there are fewer
// than 8 such rows.
float grass_tile_peak(const Picture& p) {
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
  if (rows < 8) return -1;
  float peak = -1;
  for (int lag = 4; lag <= max_lag; lag++) {
    double around = (sum[lag - 3] + sum[lag + 3]) * 0.5;
    peak = std::max(peak, (float)((sum[lag] - around) / rows));
  }
  return peak;
}

// Mean difference of the grey levels of two pictures of one size.
float mean_difference(const Picture& a, const Picture& b) {
  double d = 0;
  for (int y = 0; y < a.h; y += 2)
    for (int x = 0; x < a.w; x += 2) d += std::fabs(a.grey(x, y) - b.grey(x, y));
  return (float)(d / ((a.w / 2) * (a.h / 2)));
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
// starts it: the rider's view at the gate, the chase camera once the riders
// are on the track, and a trackside camera with the field in view. The
// grass shows no pattern at the ground tiles' size in either rider view.
TEST(Looks, RaceFromTheRiderTheChaseAndTheTracksideCameras) {
  if (!can_run()) GTEST_SKIP() << "no X display or no built track";
  Game g(720, 450, ten_riders(), {"--record-video", "--track", "rabbithill"});
  ASSERT_TRUE(g.running()) << g.log();
  Picture p;
  ASSERT_TRUE(g.frames(40, &p)) << g.log();
  // Main menu: New Race; on its page, Start.
  g.key(XK_Return);
  ASSERT_TRUE(g.frames(4, &p));
  g.key(XK_Down);
  ASSERT_TRUE(g.frames(4, &p));
  g.key(XK_Return);
  ASSERT_TRUE(g.frames(64, &p)) << g.log();
  save_shot(p, "rider-gate.png");
  // The gate drops 13 to 15 s after the set-up: the first frame after which
  // the chase camera's picture moves is the start.
  g.key(XK_Tab);  // chase
  int at = 64, start = -1;
  Picture last;
  ASSERT_TRUE(g.frames(300, &last));
  at += 300;
  while (start < 0 && at < 64 + 32 * 20) {
    ASSERT_TRUE(g.frames(4, &p)) << g.log();
    at += 4;
    if (mean_difference(p, last) > 6) start = at;
    last = p;
  }
  ASSERT_GE(start, 0) << "the race does not start";
  // Trackside, the director's cameras following the viewed rider: the frame
  // with most of the field in view in the first 15 s of the race.
  g.key(XK_Tab);
  ASSERT_TRUE(g.frames(2, &p));
  at += 2;
  g.key(XK_1);
  Picture best;
  int best_riders = -1;
  while (at < start + 520) {
    ASSERT_TRUE(g.frames(8, &p)) << g.log();
    at += 8;
    int riders = gear_pixels(p);
    if (riders > best_riders || (riders == 0 && at <= start + 170)) best_riders = riders, best = p;
  }
  save_shot(best, "trackside.png");
  EXPECT_GT(best_riders, 50) << "no riders passed the trackside cameras";
  // The rider's view on the track, among the grass.
  g.key(XK_Tab);
  ASSERT_TRUE(g.frames(start + 560 - at, &p)) << g.log();
  at = start + 560;
  const float rider_peak = grass_tile_peak(p);
  EXPECT_GE(rider_peak, -0.5f) << "no grass in the rider's view";
  EXPECT_LT(rider_peak, 0.12f) << "the grass repeats at the tile size";
  // The chase camera as the viewed rider rides up the face of a jump.
  g.key(XK_Tab);
  ASSERT_TRUE(g.frames(start + 932 - at, &p)) << g.log();
  save_shot(p, "chase-jump.png");
  const float chase_peak = grass_tile_peak(p);
  EXPECT_GE(chase_peak, -0.5f) << "no grass in the chase view";
  EXPECT_LT(chase_peak, 0.12f) << "the grass repeats at the tile size";
}

// An X server of the test's own, so that no other test program's window lies
// over the one whose pixels are read: Xvfb on the first free display from 140.
struct OwnXServer {
  pid_t pid = -1;
  std::string name;
  OwnXServer() {
    int n = 140;
    while (n < 200 && (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                       std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")))
      n++;
    name = ":" + std::to_string(n);
    std::vector<std::string> words{"Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 100 && pid > 0 && !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~OwnXServer() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    wait_status(pid, 10);
  }
  bool running() const { return pid > 0; }
};

// The window's pixels once the game has drawn what the keys asked for.
bool grab_after(Game& g, const std::vector<KeySym>& keys, Picture* p) {
  for (KeySym k : keys) {
    g.key(k);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  return g.grab(p);
}

// Share of sampled pixels whose grey levels differ by more than 24.
float changed_share(const Picture& a, const Picture& b) {
  int changed = 0, all = 0;
  for (int y = 0; y < a.h; y += 2)
    for (int x = 0; x < a.w; x += 2, all++) changed += std::fabs(a.grey(x, y) - b.grey(x, y)) > 24;
  return (float)changed / (float)all;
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
    std::vector<KeySym> open, close;
  };
  const std::vector<Page> pages = {
      {"New Race", {XK_Return}, {XK_Escape, XK_Escape}},
      {"Playback Race", {XK_Down, XK_Return}, {XK_Escape, XK_Escape}},
      {"Points Series", {XK_Down, XK_Down, XK_Return}, {XK_Escape, XK_Escape}},
      {"Bike Setup", {XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Return}, {}},
      {"Suspension and Gearing", {XK_Down, XK_Return}, {XK_Escape, XK_Escape}},
      {"Customize Controls", {XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Return},
       {XK_Escape, XK_Escape}},
  };
  std::vector<Picture> shots[2];
  for (int with_track = 0; with_track < 2; with_track++) {
    OwnXServer server;
    if (!server.running()) GTEST_SKIP() << "no Xvfb";
    std::vector<std::string> args;
    if (with_track) args = {"--track", "rabbithill"};
    Game g(w, h, "", args, server.name);
    ASSERT_TRUE(g.running()) << g.log();
    // Keys count once the main menu stands over the title or the race.
    const char* ready = with_track ? "Slot 0: kind" : "GL_VERSION";
    for (int i = 0; i < 300 && g.log().find(ready) == std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (const Page& page : pages) {
      Picture p;
      ASSERT_TRUE(grab_after(g, page.open, &p)) << page.name;
      shots[with_track].push_back(p);
      if (!page.close.empty()) {
        Picture back;
        ASSERT_TRUE(grab_after(g, page.close, &back));
      }
    }
  }
  for (size_t i = 0; i < pages.size(); i++) {
    if (getenv("TMP_ALL")) {
      save_shot(shots[0][i], (std::to_string(i) + "-title.png").c_str());
      save_shot(shots[1][i], (std::to_string(i) + "-race.png").c_str());
    }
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
