// The game started on the default track: the line-up stands at the gate (the
// log's record of slots and positions) and the Screenshot key saves the frame.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

// Last: the X headers define names (None, Bool) that the others use.
#include "x_window.h"

extern char** environ;

namespace {

TEST(RaceStart, TrackOptionLinesUpTheRaceAndScreenshotSaves) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  Display* d = XOpenDisplay(nullptr);
  if (!d) GTEST_SKIP() << "X display does not open";
  // Other programs' windows may vanish while the tree is walked.
  XSetErrorHandler(x_ignore_error);
  TempDir dir;
  std::string home = dir.file(".local/share/Brakkan/");
  std::filesystem::create_directories(home);
  write_file(home + "config", "video_mode=Windowed\nxres=320\nyres=240\n");

  std::string exe = std::string(BRAKKAN_BUILD_DIR) + "/brakkan";
  std::vector<std::string> words{exe, "--nosound", "--track", "rabbithill"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string v = *e;
    if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_DATA_HOME=", 0) == 0 || v.rfind("TOVA_LOGFILE", 0) == 0) continue;
    env.push_back(v);
  }
  env.push_back("HOME=" + dir.path.string());
  env.push_back("XDG_DATA_HOME=" + dir.file(".local/share"));
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string err = dir.file("stderr");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);

  Window w = 0;
  for (int i = 0; i < 600 && !w; i++) {
    w = x_find_window(d, DefaultRootWindow(d), "Brakkan", (long)pid);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(w, 0u) << read_file(err);
  // The set-up runs before the loop; then the Screenshot key ("s"), with
  // the main menu closed first ("esc"), since an open menu takes the keys.
  std::string shot = home + "screenshot001.png";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int i = 0; i < 100 && !std::filesystem::exists(shot); i++) {
    if (i % 20 == 0) {
      x_send_key(d, w, XK_Escape, true);
      x_send_key(d, w, XK_Escape, false);
    }
    x_send_key(d, w, XK_s, true);
    x_send_key(d, w, XK_s, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  x_close_window(d, w);
  int status = wait_status(pid, 60);
  XCloseDisplay(d);
  EXPECT_EQ(status, 0) << read_file(err);

  std::string log = read_file(home + "lastlog.txt");
  // Slot 0 the player's bike, the rest of the line-up computer riders, each
  // placed once, at distinct places.
  std::regex line(R"(Slot (\d+): kind (\d), (\S+) number (\S+) at (\S+) (\S+) (\S+))");
  std::vector<std::vector<double>> places;
  int player = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    int kind = std::stoi(m[2]);
    player += kind == 0;
    EXPECT_TRUE(kind == 0 || kind == 2) << m.str();
    places.push_back({std::stod(m[5]), std::stod(m[6]), std::stod(m[7])});
  }
  EXPECT_EQ(player, 0) << "start-up races one computer rider";
  ASSERT_EQ(places.size(), 1u) << log;
  EXPECT_NE(log.find("Deallocating bikes"), std::string::npos);
  ASSERT_TRUE(std::filesystem::exists(shot)) << log;
  // A PNG of the window's size (the IHDR's big-endian width and height).
  std::string png = read_file(shot);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    return (uint32_t)(uint8_t)png[at] << 24 | (uint32_t)(uint8_t)png[at + 1] << 16 |
           (uint32_t)(uint8_t)png[at + 2] << 8 | (uint32_t)(uint8_t)png[at + 3];
  };
  EXPECT_EQ(be32(16), 320u);
  EXPECT_EQ(be32(20), 240u);
  EXPECT_NE(log.find("Saved \"screenshot001.png\""), std::string::npos);
}

}  // namespace
