// The real brakkan binary: its exit paths before the window exists, and a
// whole run under the X server that ends when its window is closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"
#include "x_window.h"

extern char** environ;

namespace {

struct RunResult {
  int status;  // exit status, or -signal
  std::string out, err;
};

// A home folder of its own for each run: the config, the log and a track
// folder live there; the data archive is the build's own.
struct Home {
  TempDir dir;
  std::string brakkan() const { return dir.file(".local/share/Brakkan/"); }
  explicit Home(bool with_track = true) {
    std::filesystem::create_directories(brakkan());
    if (with_track) {
      std::filesystem::create_directories(brakkan() + "fixture");
      write_file(brakkan() + "fixture/terrain.hf", "x");
      write_file(brakkan() + "fixture/desc", "Fixture Track\n");
    }
  }
};

std::vector<std::string> run_env(const Home& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string v = *e;
    if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_DATA_HOME=", 0) == 0 || v.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
        v.rfind("TOVA_LOGFILE", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.push_back("HOME=" + home.dir.path.string());
  // A display library that finds no runtime folder says so on standard error.
  env.push_back("XDG_RUNTIME_DIR=" + home.dir.path.string());
  env.push_back("XDG_DATA_HOME=" + home.dir.file(".local/share"));
  env.push_back("SDL_AUDIODRIVER=dummy");
  // Libraries' own process-lifetime allocations are not the game's leaks.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  return env;
}

// Starts the binary with its output into files; returns the pid.
pid_t start(const Home& home, const std::vector<std::string>& args, const std::string& out, const std::string& err) {
  std::string exe = std::string(BRAKKAN_BUILD_DIR) + "/brakkan";
  std::vector<std::string> words{exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = run_env(home);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int r = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return r == 0 ? pid : -1;
}

int wait_status(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; i++) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1000;  // did not end in time
}

RunResult run(const Home& home, const std::vector<std::string>& args) {
  std::string out = home.dir.file("stdout"), err = home.dir.file("stderr");
  pid_t pid = start(home, args, out, err);
  RunResult r{-2000, "", ""};
  if (pid < 0) return r;
  r.status = wait_status(pid, 60);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

TEST(Binary, ExitPathsBeforeTheWindow) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {{"--bogus"}, 1, "bad option '--bogus'\n"},
      {{"--width800"}, 1, "bad option '--width800'\n"},
      {{"one.qzdemo", "two.qzdemo"}, 1, "Too many files!\n"},
      {{"--", "-a", "-b"}, 1, "Too many files!\n"},
      {{"--warp", "--", "--bogus", "--fugly"}, 1, "Too many files!\n"},
      {{"--texture-detail", "x"}, 1, "Bad arg for --texture-detail\n"},
      {{"--texture-detail"}, 1, "Bad arg for --texture-detail\n"},
      {{"--ground-texture-detail=x"}, 1, "Bad arg for --ground-texture-detail\n"},
      {{"--roostfrequency", "x"}, 1, "Bad arg for --roostfrequency\n"},
      {{"--erode=x"}, 1, "Bad arg for --erode\n"},
      {{"--detail", "x"}, 1, "Bad arg for --detail\n"},
      {{"--max-detail-distance", "x"}, 1, "Bad arg for --max-detail-distance\n"},
      {{"--lod-scale", "x"}, 1, "Bad arg for --lod-scale\n"},
      {{"--lod-bias", "x"}, 1, "Bad arg for --lod-bias\n"},
      {{"--lock-fps", "x"}, 1, "Bad arg for --lock-fps\n"},
      {{"--fake-lag", "x"}, 1, "Bad arg for --fake-lag\n"},
      {{"--fake-loss", "x"}, 1, "Bad arg for --fake-loss\n"},
      {{"--chase-center", "1,2"}, 1, "Bad arg for --chase-center\n"},
      {{"--width=800", "--bogus"}, 1, "bad option '--bogus'\n"},
      {{"--bikes", "3", "--bogus"}, 1, "--bikes doesn't do anything anymore\nbad option '--bogus'\n"},
  };
  Home home;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[0]);
    RunResult r = run(home, k.args);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.err, k.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Binary, NoTracksFound) {
  Home home(false);
  // A data folder holding the archive alone: no track folder anywhere.
  std::string data = home.dir.file("data/");
  std::filesystem::create_directories(data);
  std::filesystem::copy_file(std::string(BRAKKAN_BUILD_DIR) + "/zzzz.saf", data + "zzzz.saf");
  setenv("QZ_HOME", data.c_str(), 1);
  RunResult r = run(home, {"--warp"});
  unsetenv("QZ_HOME");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No tracks found\n");
}

TEST(Binary, MissingDataEndsWithZero) {
  Home home;
  // A data folder without the archive: nothing genuine anywhere.
  std::string exe_copy = home.dir.file("brakkan");
  std::filesystem::copy_file(std::string(BRAKKAN_BUILD_DIR) + "/brakkan", exe_copy);
  std::vector<std::string> env = run_env(home);
  env.push_back("DISPLAY=");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {exe_copy.data(), nullptr};
  std::string err = home.dir.file("stderr");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, exe_copy.c_str(), &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  EXPECT_EQ(wait_status(pid, 60), 0);
  EXPECT_NE(read_file(err).find("Can't find game data"), std::string::npos);
}

// ---------------------------------------------------------------------------
// A whole run under the X server

// Asks the window to close the way a window manager's close button does.
void close_window(Display* d, Window w) {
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

TEST(Binary, RunsUntilItsWindowIsClosed) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  Display* d = XOpenDisplay(nullptr);
  if (!d) GTEST_SKIP() << "X display does not open";
  XSetErrorHandler(x_ignore_error);
  Home home;
  write_file(home.brakkan() + "config", "video_mode=Windowed\nxres=320\nyres=240\nunknown_key=1\n");
  std::string out = home.dir.file("stdout"), err = home.dir.file("stderr");
  // The size options override the config for this run and are saved with it.
  pid_t pid = start(home, {"--nosound", "--width=400", "--height", "300", "--"}, out, err);
  ASSERT_GT(pid, 0);
  Window w = 0;
  for (int i = 0; i < 600 && !w; i++) {
    w = x_find_window(d, DefaultRootWindow(d), "Brakkan", pid);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(w, 0u) << read_file(err);
  // Let it draw for a while, then close it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  close_window(d, w);
  int status = wait_status(pid, 60);
  XCloseDisplay(d);
  EXPECT_EQ(status, 0) << read_file(err);
  std::string log = read_file(home.brakkan() + "lastlog.txt");
  EXPECT_NE(log.find("GL_RENDERER: "), std::string::npos);
  EXPECT_NE(log.find("Deallocating bikes"), std::string::npos);
  // The config is written back at exit, the window size included.
  std::string cfg = read_file(home.brakkan() + "config");
  EXPECT_NE(cfg.find("video_mode=Windowed\n"), std::string::npos);
  EXPECT_NE(cfg.find("xres=400\nyres=300\n"), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("unknown_key"), std::string::npos);
  // The built default track is the start track when it is installed.
  EXPECT_NE(cfg.find("track=rabbithill\n"), std::string::npos);
}

TEST(Binary, RecordedVideoEndsCleanlyWhenItsReaderGoes) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (!std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill")) GTEST_SKIP() << "no built track";
  Home home;
  write_file(home.brakkan() + "config", "video_mode=Windowed\nxres=160\nyres=120\n");
  std::string exe = std::string(BRAKKAN_BUILD_DIR) + "/brakkan";
  std::vector<std::string> words{exe, "--track", "rabbithill", "--lock-fps", "32", "--record-video", "--nosound"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = run_env(home);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string err = home.dir.file("stderr");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  // Read two whole frames, then stop listening.
  const std::string header = "P6\n160 120\n255\n";
  const size_t frame = header.size() + 160 * 120 * 3;
  std::string got;
  char buf[65536];
  while (got.size() < 2 * frame) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, (size_t)n);
  }
  close(fds[0]);
  int status = wait_status(pid, 60);
  ASSERT_GE(got.size(), 2 * frame) << read_file(err);
  EXPECT_EQ(got.substr(0, header.size()), header);
  EXPECT_EQ(got.substr(frame, header.size()), header);
  EXPECT_EQ(status, 0) << read_file(err);  // no death by SIGPIPE
  EXPECT_NE(read_file(home.brakkan() + "lastlog.txt").find("Video output closed"), std::string::npos);
}

}  // namespace
