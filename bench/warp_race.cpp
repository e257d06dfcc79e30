// How many times real time a 40-rider "--warp" race of 3 laps on the built
// "rabbithill" runs: the real game under the X server named by DISPLAY in a
// scratch home whose config sets the New Race page to 40 computer riders and
// 3 laps; the page's Start begins the race, and the next race's set-up (warp
// starts it once the leader has completed the laps) ends it. The race's own
// time is its ticks, which the game logs when the warp ends it. Arguments
// after the program's name go to the game (e.g. --race-threads 1). Run it
// pinned:
//
//   DISPLAY=:62 taskset -c 0-7 build-rel/bench/warp_race [--race-threads N]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/x_window.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

double seconds_now(void) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The ticks of the race that the warp ended, -1 when none was.
int race_ticks(const std::string& log) {
  size_t at = log.find("Race over after ");
  int ticks = -1;
  if (at != std::string::npos) sscanf(log.c_str() + at, "Race over after %d ticks", &ticks);
  return ticks;
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) {
    fprintf(stderr, "warp_race: no X display (set DISPLAY)\n");
    return 1;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    fprintf(stderr, "warp_race: display %s does not open\n", display);
    return 1;
  }
  XSetErrorHandler(x_ignore_error);
  char dir_template[] = "/tmp/warp_race_XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::string home = dir_template, brakkan = home + "/.local/share/Brakkan/";
  std::filesystem::create_directories(brakkan);
  std::string config = "video_mode=Windowed\nxres=320\nyres=240\nlaps=3\nminutes=0\n";
  for (int g = 0; g < 40; g++) {
    char line[32];
    snprintf(line, sizeof line, "slot%02d=Robot\n", g);
    config += line;
  }
  std::ofstream(brakkan + "config") << config;

  std::vector<std::string> args{"--nosound", "--warp", "--track", "rabbithill"};
  for (int i = 1; i < argc; i++) args.push_back(argv[i]);
  std::vector<std::string> env = child_env({{"HOME", home},
                                            {"XDG_RUNTIME_DIR", home},
                                            {"XDG_DATA_HOME", home + "/.local/share"},
                                            {"SDL_AUDIODRIVER", "dummy"}},
                                           {"TOVA_LOGFILE", "TOVA_LOGFILE_FLAGS"});
  ChildFiles files;
  files.out = home + "/stdout";
  files.err = home + "/stderr";
  pid_t pid = child_start(std::string(BRAKKAN_BUILD_DIR) + "/brakkan", args, env, files);
  if (pid < 0) return 1;
  Window win = 0;
  for (int i = 0; i < 600 && !win; i++) {
    win = x_find_window(d, DefaultRootWindow(d), "Brakkan", pid);
    if (!win) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string log_name = brakkan + "lastlog.txt";
  std::string log;
  auto wait_for = [&](const std::string& text, size_t count, int tenths) {
    for (int i = 0; i < tenths && count_of(log, text) < count; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      log = read_text(log_name);
    }
    return count_of(log, text) >= count;
  };
  int status = 1;
  double start = 0, end = 0;
  if (win && wait_for("Slot 0: kind 2", 1, 600)) {
    // On the main page New Race, then its second item, Start; keys sent
    // while the game starts may be lost: Esc twice brings the page back.
    for (int attempt = 0; attempt < 5 && !wait_for("Slot 39: kind 2", 1, 1); attempt++) {
      std::vector<KeySym> keys{XK_Return, XK_Down, XK_Return};
      if (attempt > 0) keys.insert(keys.begin(), {XK_Escape, XK_Escape});
      for (KeySym k : keys) x_tap_key(d, win, k, 100);
      wait_for("Slot 39: kind 2", 1, 50);
    }
    start = seconds_now();
    // Set-ups so far: the start-up race's and this race's; the next ends it.
    size_t setups = count_of(log, "Deallocating bikes");
    if (count_of(log, "Slot 39: kind 2") >= 1 && wait_for("Deallocating bikes", setups + 1, 20 * 60 * 10)) {
      end = seconds_now();
      status = 0;
    }
  }
  if (win) x_close_window(d, win);
  child_wait(pid, 60);
  XCloseDisplay(d);
  int ticks = race_ticks(read_text(log_name));
  if (status != 0 || ticks <= 0) {
    fprintf(stderr, "warp_race: the race did not run to its end (log in %s)\n", log_name.c_str());
    return 1;
  }
  double race = ticks / 128.0, wall = end - start;
  printf("race of %.1f s in %.1f s: %.2f times real time\n", race, wall, race / wall);
  std::filesystem::remove_all(home);
  return 0;
}
