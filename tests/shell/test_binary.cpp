// The real brakkan binary: its exit paths before the window exists, and a
// whole run under the X server that ends when its window is closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "race_server.h"
#include "session_test_util.h"
#include "shell/main_local.h"
#include "shell/session_local.h"
#include "sim/frame.h"
#include "test_util.h"
#include "x_window.h"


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

// The game's environment: the caller's, with the home folder, the audio
// driver and the sanitizers' options of this test in place of the caller's,
// and without the variables named in `remove`.
// display: an X display other than the tests' own, or empty.
std::vector<std::string> run_env(const Home& home, const std::vector<std::string>& remove = {},
                                 const std::string& display = "") {
  std::vector<std::string> drop = remove;
  drop.insert(drop.end(), {"TOVA_LOGFILE", "TOVA_LOGFILE_FLAGS"});
  std::vector<std::pair<std::string, std::string>> set = {
      {"HOME", home.dir.path.string()},
      // A display library that finds no runtime folder says so on standard error.
      {"XDG_RUNTIME_DIR", home.dir.path.string()},
      {"XDG_DATA_HOME", home.dir.file(".local/share")},
      {"SDL_AUDIODRIVER", "dummy"},
      // Libraries' own process-lifetime allocations are not the game's leaks.
      {"ASAN_OPTIONS", "detect_leaks=0"},
  };
  if (!display.empty()) set.push_back({"DISPLAY", display});
  return child_env(set, drop);
}

std::string brakkan_exe() { return std::string(BRAKKAN_BUILD_DIR) + "/brakkan"; }

// Starts the binary with its output into files; returns the pid.
pid_t start(const Home& home, const std::vector<std::string>& args, const std::string& out, const std::string& err) {
  ChildFiles files;
  files.out = out;
  files.err = err;
  return child_start(brakkan_exe(), args, run_env(home), files);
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
  // No display at all, so the message box falls back to standard error.
  ChildFiles files;
  files.out = home.dir.file("stdout");
  files.err = home.dir.file("stderr");
  std::string err = files.err;
  pid_t pid = child_start(exe_copy, {}, run_env(home, {"DISPLAY", "WAYLAND_DISPLAY"}), files);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_status(pid, 60), 0);
  EXPECT_NE(read_file(err).find("Can't find game data"), std::string::npos);
}

// ---------------------------------------------------------------------------
// A whole run under the X server

TEST(Binary, RunsUntilItsWindowIsClosed) {
  const char* why = "";
  Display* d = x_open_display(&why);
  if (!d) GTEST_SKIP() << why;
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
  x_close_window(d, w);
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

// Starts the game with `start` and "--record-video" into a pipe whose
// reading end goes to *fd; with `audio` the sound is recorded into that
// file, else there is none. Returns the pid, or -1.
pid_t start_recording(const Home& home, const std::vector<std::string>& start, const char* audio, int* fd,
                      const std::string& display = "") {
  std::vector<std::string> words = start;
  words.push_back("--record-video");
  if (audio) {
    words.push_back("--record-audio");
    words.push_back(audio);
  } else {
    words.push_back("--nosound");
  }
  int fds[2];
  if (pipe(fds) != 0) return -1;
  ChildFiles files;
  files.out_fd = fds[1];
  files.close_fd = fds[0];
  files.err = home.dir.file("stderr");
  pid_t pid = child_start(brakkan_exe(), words, run_env(home, {}, display), files);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  *fd = fds[0];
  return pid;
}

// The next whole w x h frame from the pipe into *picture (RGB rows, bottom
// row first); false when the stream ends or does not carry that frame.
bool read_frame(int fd, int w, int h, std::string* picture) {
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::string got(header.size() + (size_t)w * h * 3, '\0');
  for (size_t at = 0; at < got.size();) {
    ssize_t n = read(fd, &got[at], got.size() - at);
    if (n <= 0) return false;
    at += (size_t)n;
  }
  if (got.compare(0, header.size(), header) != 0) return false;
  *picture = got.substr(header.size());
  return true;
}

// Runs the game on the built track with "--record-video" into a pipe, reads
// `frames` whole frames of w x h and then stops listening. Returns the exit
// status; the frames' RGB rows (bottom row first) go to `pictures`. With
// `audio` the sound is recorded into that file, else there is none.
int record_frames(const Home& home, int w, int h, int frames, std::vector<std::string>* pictures,
                  std::string* header_seen, const char* audio = nullptr,
                  const std::vector<std::string>& start = {"--track", "rabbithill", "--lock-fps", "32"}) {
  int fd = -1;
  pid_t pid = start_recording(home, start, audio, &fd);
  if (pid < 0) return -2000;
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  const size_t frame = header.size() + (size_t)w * h * 3;
  std::string got;
  char buf[65536];
  while (got.size() < frames * frame) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, (size_t)n);
  }
  close(fd);
  int status = wait_status(pid, 60);
  if (header_seen) *header_seen = got.substr(0, header.size());
  for (size_t at = 0; at + frame <= got.size(); at += frame) {
    if (got.compare(at, header.size(), header) != 0) break;
    pictures->push_back(got.substr(at + header.size(), frame - header.size()));
  }
  return status;
}

TEST(Binary, RecordedVideoEndsCleanlyWhenItsReaderGoes) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (!std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill")) GTEST_SKIP() << "no built track";
  Home home;
  write_file(home.brakkan() + "config", "video_mode=Windowed\nxres=160\nyres=120\n");
  std::vector<std::string> pictures;
  std::string header;
  int status = record_frames(home, 160, 120, 2, &pictures, &header);
  std::string err = home.dir.file("stderr");
  EXPECT_EQ(header, "P6\n160 120\n255\n");
  EXPECT_EQ(pictures.size(), 2u) << read_file(err);
  EXPECT_EQ(status, 0) << read_file(err);  // no death by SIGPIPE
  EXPECT_NE(read_file(home.brakkan() + "lastlog.txt").find("Video output closed"), std::string::npos);
}

// A cut-short copy of the game's archive in the home folder: the data
// folder's archive serves what the copy lacks, so every bike and rider model
// and shape loads, and one line names the damaged file.
TEST(Binary, ADamagedHomeArchiveLeavesTheDataFoldersInUse) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (!std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill")) GTEST_SKIP() << "no built track";
  Home home;
  write_file(home.brakkan() + "config", "video_mode=Windowed\nxres=160\nyres=120\n");
  const std::string archive = read_file(std::string(BRAKKAN_BUILD_DIR) + "/zzzz.saf");
  ASSERT_GT(archive.size(), 1000000u);
  write_file(home.brakkan() + "zzzz.saf", archive.substr(0, archive.size() / 3));
  std::vector<std::string> pictures;
  record_frames(home, 160, 120, 2, &pictures, nullptr);
  EXPECT_EQ(pictures.size(), 2u) << read_file(home.dir.file("stderr"));
  const std::string log = read_file(home.brakkan() + "lastlog.txt");
  EXPECT_EQ(log.find("Can't load @"), std::string::npos) << log;
  EXPECT_EQ(log.find("missing shape file"), std::string::npos) << log;
  const std::string named = home.brakkan() + "zzzz.saf' is cut short";
  const size_t at = log.find(named);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(named, at + 1), std::string::npos) << "one message";
}

// The saves at the game's exit (the learnt racing lines with "--learn", then
// the config) killed at each of their steps: what is left is the old file or
// a whole new one, and the next start of the game reads it.
TEST(Binary, ExitSavesKilledAtAnyStepLeaveFilesTheNextStartReads) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (!std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill")) GTEST_SKIP() << "no built track";
  Home home;
  const std::string old_config = "video_mode=Windowed\nxres=160\nyres=120\n";
  const std::vector<std::string> learn = {"--track", "rabbithill", "--lock-fps", "32", "--learn"};
  auto lines_files = [&] {
    std::vector<std::string> out;
    if (std::filesystem::exists(home.brakkan() + "rabbithill"))
      for (const auto& e : std::filesystem::directory_iterator(home.brakkan() + "rabbithill"))
        out.push_back(e.path().filename().string());
    return out;
  };
  std::vector<std::string> pictures;
  int killed = 0;
  for (int step = 1; step < 20; step++) {
    SCOPED_TRACE(step);
    write_file(home.brakkan() + "config", old_config);
    std::filesystem::remove_all(home.brakkan() + "rabbithill");
    int status;
    {
      ScopedEnv fault("BRAKKAN_SAVE_FAULT", ("exit:" + std::to_string(step)).c_str());
      pictures.clear();
      status = record_frames(home, 160, 120, 2, &pictures, nullptr, nullptr, learn);
    }
    ASSERT_TRUE(status == 86 || status == 0) << status << read_file(home.dir.file("stderr"));
    const std::string config = read_file(home.brakkan() + "config");
    if (config != old_config) {
      // A whole config ends with the control bindings' last key.
      EXPECT_NE(config.find("xres=160\n"), std::string::npos);
      EXPECT_EQ(config.back(), '\n');
      EXPECT_GT(std::count(config.begin(), config.end(), '\n'), 100) << config;
    }
    for (const std::string& f : lines_files())
      if (f.find(".tmp") == std::string::npos) {
        EXPECT_EQ(read_file(home.brakkan() + "rabbithill/" + f).rfind("ct03 ", 0), 0u) << f;
      }
    // The next start on what is left: whole lines and config, nothing
    // damaged, and the killed save's temporary file removed as the track loads.
    pictures.clear();
    EXPECT_EQ(record_frames(home, 160, 120, 2, &pictures, nullptr), 0);
    EXPECT_EQ(pictures.size(), 2u);
    const std::string log = read_file(home.brakkan() + "lastlog.txt");
    EXPECT_EQ(log.find("is damaged"), std::string::npos) << log;
    for (const std::string& f : lines_files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
    if (status == 0) break;
    killed++;
  }
  EXPECT_GE(killed, 4);  // three steps of each of the two saves
}

// The Points Series page offers each series that comes with the game once:
// the build's own copies beside the executable are not listed beside the
// archive's ("--debug" logs every series read at start-up).
TEST(Binary, EachBuiltSeriesIsListedOnce) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (!std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill")) GTEST_SKIP() << "no built track";
  Home home;
  write_file(home.brakkan() + "config", "video_mode=Windowed\nxres=160\nyres=120\n");
  std::vector<std::string> pictures;
  record_frames(home, 160, 120, 2, &pictures, nullptr, nullptr, {"--track", "rabbithill", "--lock-fps", "32", "--debug"});
  const std::string log = read_file(home.brakkan() + "lastlog.txt");
  std::vector<std::string> files;
  for (size_t at = log.find("] series "); at != std::string::npos; at = log.find("] series ", at + 1)) {
    const size_t from = at + 9;
    files.push_back(log.substr(from, log.find(' ', from) - from));
  }
  const std::vector<std::string> expected = {"series/rabbithill_cup.series", "series/rabbithill_sprint.series"};
  EXPECT_EQ(files, expected) << log;
}

// The recorded sound keeps step with the ticks (690 stereo samples each) and
// carries the engine of the rider at the gate.
TEST(Binary, RecordedAudioCarriesTheEngine) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (!std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill")) GTEST_SKIP() << "no built track";
  Home home;
  write_file(home.brakkan() + "config", "video_mode=Windowed\nxres=160\nyres=120\n");
  std::string audio = home.dir.file("audio.raw");
  std::vector<std::string> pictures;
  // 64 frames at 32 frames/s: two seconds of ticks.
  int status = record_frames(home, 160, 120, 64, &pictures, nullptr, audio.c_str());
  EXPECT_EQ(status, 0) << read_file(home.dir.file("stderr"));
  std::string bytes = read_file(audio);
  EXPECT_EQ(bytes.size() % 1380, 0u);
  ASSERT_GE(bytes.size(), 1380u * 200);
  size_t sounding[2] = {0, 0};
  for (size_t i = 0; i < bytes.size(); i++) sounding[i % 2] += (unsigned char)bytes[i] != 128;
  // Behind the open menu another rider is heard at a quarter of the volume,
  // where only the engine's louder moments reach the 8-bit output: on both
  // sides, in at least one sample of a hundred.
  EXPECT_GT(sounding[0], bytes.size() / 200);
  EXPECT_GT(sounding[1], bytes.size() / 200);
}

// The rider camera's printed orientation lines ("--print-orientation"):
// race time and the view's backward axis on the ground, as heading.
struct Orientation {
  double t;
  double heading;  // radians; a turn to the left makes it grow
};

std::vector<Orientation> read_orientation(const std::string& text) {
  std::vector<Orientation> out;
  size_t at = 0;
  while ((at = text.find("t=", at)) != std::string::npos) {
    double t, p[3], x[3], z[3];
    if (sscanf(text.c_str() + at, "t=%lf p0=%lf p1=%lf p2=%lf x0=%lf x1=%lf x2=%lf z0=%lf z1=%lf z2=%lf", &t, &p[0],
               &p[1], &p[2], &x[0], &x[1], &x[2], &z[0], &z[1], &z[2]) == 10)
      out.push_back({t, std::atan2(z[0], z[2])});
    at += 2;
  }
  return out;
}

// Starts a time trial from the menus of a run with "--print-orientation",
// rides 1.5 s on the throttle and then holds Left for 2 s of race time.
// Returns the heading change while Left was held (NAN when the run failed).
double heading_change_holding_left(const char* config_extra, std::string* why) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return NAN;
  XSetErrorHandler(x_ignore_error);
  Home home;
  write_file(home.brakkan() + "config", std::string("video_mode=Windowed\nxres=160\nyres=120\n") + config_extra);
  std::string out = home.dir.file("stdout"), err = home.dir.file("stderr");
  pid_t pid = start(home, {"--track", "rabbithill", "--lock-fps", "32", "--nosound", "--print-orientation"}, out, err);
  Window w = 0;
  for (int i = 0; i < 600 && pid > 0 && !w; i++) {
    w = x_find_window(d, DefaultRootWindow(d), "Brakkan", pid);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto last_time = [&]() {
    std::vector<Orientation> o = read_orientation(read_file(out));
    return o.empty() ? -1.0 : o.back().t;
  };
  // Race time as the game prints it; waits for it to pass `until` with the
  // keys held. They are pressed again now and then: a window that another
  // test program opens on the same server takes the focus, and losing it
  // lets go of every key.
  std::vector<KeySym> held;
  auto wait_time = [&](double until) {
    for (int i = 0; i < 2400 && last_time() < until; i++) {
      for (KeySym k : held) x_send_key(d, w, k, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return last_time();
  };
  double change = NAN;
  if (w) {
    // Drawn frames come before keys count.
    wait_time(0.5);
    auto tap = [&](KeySym k) {
      x_tap_key(d, w, k, 150);
    };
    // Main menu: "Time Trial" is the fourth item; on its page "Start" the second.
    size_t before = read_orientation(read_file(out)).size();
    for (int i = 0; i < 3; i++) tap(XK_Down);
    tap(XK_Return);
    tap(XK_Down);
    tap(XK_Return);
    // The time trial's race time starts anew: the first line that does not
    // follow its predecessor by a frame's step is the trial's.
    size_t trial = 0;
    for (int i = 0; i < 1200 && !trial; i++) {
      std::vector<Orientation> o = read_orientation(read_file(out));
      for (size_t k = before > 0 ? before : 1; k < o.size() && !trial; k++)
        if (std::fabs(o[k].t - o[k - 1].t) > 0.5) trial = k;
      if (!trial) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double t0 = last_time();
    held = {XK_x};
    double t1 = wait_time(t0 + 1.5);
    held = {XK_x, XK_Left};
    double t2 = wait_time(t1 + 2.0);
    held.clear();
    x_send_key(d, w, XK_Left, false);
    x_send_key(d, w, XK_x, false);
    std::vector<Orientation> o = read_orientation(read_file(out));
    double h1 = NAN, h2 = NAN;
    for (size_t k = trial; trial && k < o.size(); k++) {
      if (o[k].t <= t1) h1 = o[k].heading;
      if (o[k].t <= t2) h2 = o[k].heading;
    }
    change = std::remainder(h2 - h1, 2 * M_PI);
    *why = "race time " + std::to_string(t0) + " .. " + std::to_string(t2) + ", " + std::to_string(o.size()) +
           " orientation lines";
    x_close_window(d, w);
  }
  int status = pid > 0 ? wait_status(pid, 60) : -2000;
  XCloseDisplay(d);
  std::string log = read_file(home.brakkan() + "lastlog.txt");
  if (status != 0 || log.find("Slot 0: kind 0") == std::string::npos) {
    *why += " status " + std::to_string(status) + " " + read_file(err);
    return NAN;
  }
  return change;
}

// With the default settings Left turns the player's bike left; with
// "Reversed Steering" off it turns it right.
TEST(Binary, HoldingLeftTurnsTheBikeLeftByDefault) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (!std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill")) GTEST_SKIP() << "no built track";
  std::string why;
  double by_default = heading_change_holding_left("", &why);
  EXPECT_GT(by_default, 0.3) << why;
  double unreversed = heading_change_holding_left("reverse_steering=No\n", &why);
  EXPECT_LT(unreversed, -0.3) << why;
}

// One frame of the start-up race seen from the rider at "Field Of View" 60
// is the middle of the same frame at 110, enlarged by tan 55° / tan 30°.
TEST(Binary, FieldOfViewNarrowsTheRiderView) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (!std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill")) GTEST_SKIP() << "no built track";
  const int w = 160, h = 120, frames = 8;
  std::string picture[2];
  const char* fovs[2] = {"60", "110"};
  for (int i = 0; i < 2; i++) {
    Home home;
    write_file(home.brakkan() + "config",
               std::string("video_mode=Windowed\nxres=160\nyres=120\nfov=") + fovs[i] + "\n");
    std::vector<std::string> pictures;
    int status = record_frames(home, w, h, frames, &pictures, nullptr, nullptr,
                               {"--track", "rabbithill", "--lock-fps", "32", "--hidden-hud"});
    EXPECT_EQ(status, 0) << read_file(home.dir.file("stderr"));
    ASSERT_EQ(pictures.size(), (size_t)frames) << fovs[i];
    picture[i] = pictures.back();
  }
  ASSERT_NE(picture[0], picture[1]);
  const double scale = std::tan(55 * M_PI / 180) / std::tan(30 * M_PI / 180);
  auto pixel = [&](const std::string& p, int x, int y, int c) {
    return (int)(unsigned char)p[((size_t)y * w + x) * 3 + c];
  };
  // Mean difference of the 60° picture from the 110° one as it stands and
  // from its middle enlarged about the centre.
  double as_is = 0, enlarged = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int sx = (int)std::lround(w / 2.0 + (x + 0.5 - w / 2.0) / scale - 0.5);
      int sy = (int)std::lround(h / 2.0 + (y + 0.5 - h / 2.0) / scale - 0.5);
      for (int c = 0; c < 3; c++) {
        as_is += std::abs(pixel(picture[0], x, y, c) - pixel(picture[1], x, y, c));
        enlarged += std::abs(pixel(picture[0], x, y, c) - pixel(picture[1], sx, sy, c));
      }
    }
  EXPECT_LT(enlarged, 0.4 * as_is) << "as is " << as_is << ", enlarged " << enlarged;
}

// Every ground rendering method draws the start of the race: sky above the
// horizon, the ground below it.
TEST(Binary, EveryGroundMethodShowsSkyAboveAndGroundBelow) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (!std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill")) GTEST_SKIP() << "no built track";
  const int w = 160, h = 120;
  struct Method {
    const char* choice;
    const char* logged;
  } methods[] = {{"Software", "with TexSubImage"},
                 {"Hardware/Copy", "with CopyTexSubImage"},
                 {"Hardware/Direct", "with framebuffer objects"},
                 {"Shaders/Copy", "with CopyTexSubImage"},
                 {"Shaders/Direct", "with framebuffer objects"}};
  for (const Method& m : methods) {
    const char* method = m.choice;
    Home home;
    write_file(home.brakkan() + "config", std::string("video_mode=Windowed\nxres=160\nyres=120\nrender_texture=") +
                                              method + "\n");
    std::vector<std::string> pictures;
    int status = record_frames(home, w, h, 24, &pictures, nullptr);
    EXPECT_EQ(status, 0) << method << read_file(home.dir.file("stderr"));
    ASSERT_EQ(pictures.size(), 24u) << method;
    EXPECT_NE(read_file(home.brakkan() + "lastlog.txt").find(std::string("Terrain texture rendering ") + m.logged),
              std::string::npos)
        << method;
    const std::string& last = pictures.back();
    // Rows are bottom first: the top eighth of the picture is the sky, the
    // bottom eighth the ground in front of the rider.
    auto band = [&](int y0, int y1, int* blue, int* total) {
      for (int y = y0; y < y1; y++)
        for (int x = 0; x < w; x++) {
          const unsigned char* p = (const unsigned char*)last.data() + ((size_t)y * w + x) * 3;
          *blue += p[2] > p[0] + 20 && p[2] > p[1];
          (*total)++;
        }
    };
    int sky_blue = 0, sky_all = 0, ground_blue = 0, ground_all = 0;
    band(h - h / 8, h, &sky_blue, &sky_all);
    band(0, h / 8, &ground_blue, &ground_all);
    EXPECT_GT(sky_blue, sky_all * 3 / 4) << method << ": the sky is not above the horizon";
    EXPECT_LT(ground_blue, ground_all / 4) << method << ": no ground below the horizon";
  }
}

}  // namespace

// A demo named on the command line brings its track and plays its riders.
TEST(Binary, PlaysADemoNamedOnTheCommandLine) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (!std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill")) GTEST_SKIP() << "no built track";
  Home home;
  write_file(home.brakkan() + "config", "video_mode=Windowed\nxres=160\nyres=120\n");
  // One rider in the middle of the terrain, upright, moving along x.
  std::string demo = "QZ05 1 0 3 1700\nrabbithill\ncr125||||\n42\n";
  for (int t = 0; t < 600; t++) {
    unsigned char f[39] = {};
    unsigned x = 0x7FFFFF + (unsigned)t * 200;
    const unsigned fields24[3] = {x, 0x0A0000, 0x7FFFFF};
    for (int i = 0; i < 3; i++)
      for (int k = 0; k < 3; k++) f[3 * i + k] = (unsigned char)(fields24[i] >> (8 * k));
    for (int q : {9, 26}) {
      f[q] = f[q + 1] = 0xFF;
      for (int i = 2; i < 8; i += 2) f[q + i] = 0xFF, f[q + i + 1] = 0x7F;
    }
    f[17] = f[18] = f[19] = 0x80;
    for (int i = 20; i < 26; i += 2) f[i] = 0xFF, f[i + 1] = 0x7F;
    f[36] = 0x82;
    f[37] = 0x00, f[38] = 0x40;
    demo.append((const char*)f, sizeof f);
  }
  std::string name = home.brakkan() + "played.qzdemo";
  write_file(name, demo);
  std::vector<std::string> pictures;
  std::string header;
  int status = record_frames(home, 160, 120, 4, &pictures, &header, nullptr, {name, "--lock-fps", "30"});
  std::string err = home.dir.file("stderr");
  EXPECT_EQ(header, "P6\n160 120\n255\n");
  EXPECT_EQ(pictures.size(), 4u) << read_file(err);
  EXPECT_EQ(status, 0) << read_file(err);
  std::string log = read_file(home.brakkan() + "lastlog.txt");
  EXPECT_NE(log.find("Slot 0: kind 1, cr125 number 42"), std::string::npos) << log;
  EXPECT_EQ(log.find("Slot 1:"), std::string::npos) << "only the demo's rider";
  // The set-up shows its loading screens in order while the window is up.
  size_t at = 0;
  for (const char* text : {"Resetting...\n", "Loading track...\n", "Analyzing lines...\n", "Loading bikes...\n"}) {
    size_t found = log.find(text, at);
    EXPECT_NE(found, std::string::npos) << text;
    if (found != std::string::npos) at = found;
  }
}

// The real game pointed at the tests' race server with "--connect": it walks
// the handshake, races the server's race as the server names the player,
// follows a second race, takes the server's control strings and shows its
// texts without their control bytes, and keeps the player's setting.
struct BinaryOnline : BuiltTrackTest {};

TEST_F(BinaryOnline, RacesTheServersRacesToTheEnd) {
  const char* why = "";
  Display* d = x_open_display(&why);
  if (!d) GTEST_SKIP() << why;
  // The track as the game loads it: its digest and where place 2 stands.
  int32_t codes[RIDER_SLOTS] = {2};
  session_setup_race(codes, 0, 0, 0, 3, 0);
  ASSERT_NE(track.folder, nullptr);
  RaceServer server;
  RaceServerRace race;
  race.track = "rabbithill";
  memcpy(race.digest, track.digest, 20);
  race.place = 2;
  race.own_info = "rmz450(2013)\n42\nServer Named";
  BikeRecord* b = bike_create("rmz450(2013)", 9, "42", nullptr, nullptr, nullptr, nullptr);
  float x, z, a;
  session_start_place(2, &x, &z, &a);
  session_settle_bike(b, x, z, a);
  char place[64];
  const dReal* c = dBodyGetPosition(bike_get_chassis_body(b));
  snprintf(place, sizeof place, "at %.2f %.2f %.2f", c[0], c[1], c[2]);
  std::vector<uint8_t> frame(FRAME_BYTES);
  frame_pack(b, frame.data());
  bike_free(b);
  race.riders = {{5, "kx450f(2013)\n7\nRemote", frame}};
  server.set_race(race);
  server.send_reliable(24, "no_arcade");
  server.send_reliable(19, "hello\x07 from the server");

  Home player(false);
  write_file(player.brakkan() + "config", "video_mode=Windowed\nxres=160\nyres=120\narcade=Yes\n");
  std::string out = player.dir.file("stdout"), err = player.dir.file("stderr");
  pid_t pid = start(player, {"--nosound", "--connect", server.address()}, out, err);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(server.wait_for([](const RaceServerSeen& s) { return s.states > 8 && s.acks >= 2; }, 90.0))
      << read_file(err);
  RaceServerRace second = race;
  second.place = 0;
  server.new_race(second);
  EXPECT_TRUE(server.wait_for([](const RaceServerSeen& s) { return s.race_number == 2 && s.states > 8; }, 60.0))
      << read_file(err);
  Window w = 0;
  for (int i = 0; i < 600 && !w; i++) {
    w = x_find_window(d, DefaultRootWindow(d), "Brakkan", pid);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(w, 0u) << read_file(err);
  x_close_window(d, w);
  int status = wait_status(pid, 60);
  XCloseDisplay(d);
  EXPECT_EQ(status, 0) << read_file(err);
  EXPECT_TRUE(server.wait_for([](const RaceServerSeen& s) { return s.disconnects >= 1; }, 5.0));
  std::string log = read_file(player.brakkan() + "lastlog.txt");
  // The server's rider in the client's slot, at the server's place.
  EXPECT_NE(log.find(std::string("Slot 3: kind 0, rmz450(2013) number 42 ") + place), std::string::npos) << log;
  EXPECT_NE(log.find("Slot 5: kind 1, kx450f(2013) number 7"), std::string::npos) << log;
  EXPECT_NE(log.find("Arcade physics disabled"), std::string::npos) << log;
  EXPECT_NE(log.find("hello? from the server"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x07'), std::string::npos);
  std::string cfg = read_file(player.brakkan() + "config");
  EXPECT_NE(cfg.find("\narcade=Yes\n"), std::string::npos) << cfg;
}

namespace {

// Share of pixels that differ clearly between two RGB pictures.
double changed_share(const std::string& a, const std::string& b) {
  size_t changed = 0, n = a.size() / 3;
  for (size_t i = 0; i < n; i++) {
    int d = 0;
    for (int c = 0; c < 3; c++) d = std::max(d, std::abs((int)(unsigned char)a[3 * i + c] - (int)(unsigned char)b[3 * i + c]));
    changed += d > 24;
  }
  return n ? (double)changed / n : 0;
}

// The window of the game started as pid, 0 when it did not appear.
Window wait_window(Display* d, pid_t pid) {
  Window w = 0;
  for (int i = 0; i < 600 && !w; i++) {
    w = x_find_window(d, DefaultRootWindow(d), "Brakkan", pid);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return w;
}

void tap(Display* d, Window w, KeySym key) {
  x_send_key(d, w, key, true);
  x_send_key(d, w, key, false);
}

}  // namespace

namespace {

// Seconds of the day of the log line that holds text ("[h:mm:ss.cc] "
// stamps), -1 when no line does.
double log_stamp(const std::string& log, const std::string& text) {
  size_t at = log.find(text);
  if (at == std::string::npos) return -1;
  size_t line = log.rfind('\n', at);
  line = line == std::string::npos ? 0 : line + 1;
  int h = 0, m = 0, sec = 0, cs = 0;
  if (sscanf(log.c_str() + line, "[%d:%d:%d.%d]", &h, &m, &sec, &cs) != 4) return -1;
  return h * 3600.0 + m * 60.0 + sec + cs / 100.0;
}

int count_lines_with(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
  return n;
}

}  // namespace

// The real game pointed with "--connect" at a port where nothing listens:
// within the silence limit it says so and stops trying; the refused
// datagrams of those seconds leave a couple of log lines in half a minute;
// the Server field holds the address (the config written at exit keeps it).
// The real game in a server's race when the server stops answering: within
// the silence limit it stops sending (it has closed the connection, and says
// so in its log) and opens the Multiplayer page, where Down and Enter
// (Connect) join the server's race again once it answers.
TEST_F(BinaryOnline, ASilentServerIsLeftAndConnectJoinsAgain) {
  const char* why = "";
  Display* d = x_open_display(&why);
  if (!d) GTEST_SKIP() << why;
  int32_t codes[RIDER_SLOTS] = {2};
  session_setup_race(codes, 0, 0, 0, 3, 0);
  ASSERT_NE(track.folder, nullptr);
  RaceServerRace race;
  race.track = "rabbithill";
  memcpy(race.digest, track.digest, 20);
  race.place = 2;
  RaceServer server;
  server.set_race(race);

  Home player(false);
  write_file(player.brakkan() + "config", "video_mode=Windowed\nxres=160\nyres=120\n");
  std::string out = player.dir.file("stdout"), err = player.dir.file("stderr");
  pid_t pid = start(player, {"--nosound", "--connect", server.address()}, out, err);
  ASSERT_GT(pid, 0);
  Window w = wait_window(d, pid);
  ASSERT_NE(w, 0u) << read_file(err);
  ASSERT_TRUE(server.wait_for([](const RaceServerSeen& s) { return s.states > 8; }, 90.0)) << read_file(err);
  server.set_muted(true);
  const double muted = race_server_now();
  // The client's datagrams stop once it has given up.
  server.wait_for([](const RaceServerSeen& s) { return race_server_now() - s.last_datagram > 3.0; }, 30.0);
  const double silence = server.seen().last_datagram - muted;
  EXPECT_GT(silence, 9.0);
  EXPECT_LE(silence, 11.0);

  server.set_muted(false);
  // Held for some frames; one key a frame.
  auto press = [&](KeySym k) {
    x_tap_key(d, w, k, 150);
  };
  press(XK_Down);  // from "Back to Main Menu" to "Connect"
  press(XK_Return);
  EXPECT_TRUE(server.wait_for([](const RaceServerSeen& s) { return s.connects >= 2 && s.states > 8; }, 60.0))
      << read_file(err);
  x_close_window(d, w);
  int status = wait_status(pid, 60);
  XCloseDisplay(d);
  EXPECT_EQ(status, 0) << read_file(err);
  std::string log = read_file(player.brakkan() + "lastlog.txt");
  EXPECT_EQ(count_lines_with(log, "Lost contact with the server"), 1) << log;
  EXPECT_EQ(count_lines_with(log, "Contacting server"), 2) << log;
}

TEST(Binary, ConnectingWhereNoServerListensTellsThePlayerAndStops) {
  const char* why = "";
  Display* d = x_open_display(&why);
  if (!d) GTEST_SKIP() << why;
  sockaddr_in self = {};
  close(udp_bind_loopback(&self));
  const std::string address = "127.0.0.1:" + std::to_string(ntohs(self.sin_port));
  Home player(false);
  write_file(player.brakkan() + "config", "video_mode=Windowed\nxres=160\nyres=120\nserver_name=example.org\n");
  std::string out = player.dir.file("stdout"), err = player.dir.file("stderr");
  pid_t pid = start(player, {"--nosound", "--connect", address}, out, err);
  ASSERT_GT(pid, 0);
  Window w = wait_window(d, pid);
  ASSERT_NE(w, 0u) << read_file(err);
  std::this_thread::sleep_for(std::chrono::seconds(30));
  x_close_window(d, w);
  int status = wait_status(pid, 60);
  XCloseDisplay(d);
  EXPECT_EQ(status, 0) << read_file(err);
  std::string log = read_file(player.brakkan() + "lastlog.txt");
  const double contacted = log_stamp(log, "Contacting server");
  const double told = log_stamp(log, "No answer from " + address);
  ASSERT_GE(contacted, 0) << log;
  ASSERT_GE(told, 0) << log;
  EXPECT_GT(told, contacted + 5);
  EXPECT_LE(told, contacted + 11);
  EXPECT_EQ(count_lines_with(log, "Contacting server"), 1) << log;
  EXPECT_LE(count_lines_with(log, "WSAE"), 3) << log;
  std::string cfg = read_file(player.brakkan() + "config");
  EXPECT_NE(cfg.find("\nserver_name=" + address + "\n"), std::string::npos) << cfg;
}

// Skips the test without an X display or the built track; else d is the
// display, with other programs' vanishing windows no error.
#define OPEN_DISPLAY_WITH_BUILT_TRACK(d)                                                                    \
  do {                                                                                                      \
    const char* display = getenv("DISPLAY");                                                                \
    if (!display || !*display) GTEST_SKIP() << "no X display";                                              \
    if (!std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill")) GTEST_SKIP() << "no built track"; \
    d = XOpenDisplay(nullptr);                                                                              \
    if (!d) GTEST_SKIP() << "X display does not open";                                                      \
    XSetErrorHandler(x_ignore_error);                                                                       \
  } while (0)

// The trackside view of the rider at the start: a fixed camera keeps its
// stored aim while the rider rides off; with the director on (the sit/dab
// key) the camera turns after the rider from frame to frame. The game has
// an X server of its own, where no other test's window takes the keyboard
// from it (which lets go of every held key).
TEST(Binary, TracksideDirectorFollowsTheViewedRider) {
  Display* d = nullptr;
  OPEN_DISPLAY_WITH_BUILT_TRACK(d);
  XCloseDisplay(d);
  OwnXServer server;
  if (!server.running()) GTEST_SKIP() << "no Xvfb";
  d = XOpenDisplay(server.name.c_str());
  ASSERT_NE(d, nullptr) << server.name;
  XSetErrorHandler(x_ignore_error);
  Home home;
  const int w = 160, h = 120;
  write_file(home.brakkan() + "config", "video_mode=Windowed\nxres=160\nyres=120\n");
  int fd = -1;
  pid_t pid = start_recording(home, {"--track", "rabbithill", "--lock-fps", "32", "--hidden-hud"}, nullptr, &fd,
                              server.name);
  ASSERT_GT(pid, 0);
  Window win = wait_window(d, pid);
  ASSERT_NE(win, 0u) << read_file(home.dir.file("stderr"));
  // Close the menu, Tab to the chase and on to the trackside view, take the
  // first trackside camera.
  for (KeySym k : {XK_Escape, XK_Tab, XK_Tab, XK_1}) tap(d, win, k);
  // 32 frames a second of race time: the gate drops within 15 s.
  std::string picture, fixed[2], directed[2];
  int frame = 0;
  bool ok = true;
  for (; ok && frame < 600; frame++) {
    ok = read_frame(fd, w, h, &picture);
    if (frame == 544) fixed[0] = picture;
    if (frame == 552) fixed[1] = picture;
    // The director on: a control is read at the end of a tick, so the key is
    // held over a few frames. One press: a second one would switch it off.
    if (frame == 553) x_send_key(d, win, XK_Control_R, true);
    if (frame == 560) x_send_key(d, win, XK_Control_R, false);
    if (frame == 584) directed[0] = picture;
    if (frame == 592) directed[1] = picture;
  }
  close(fd);
  int status = wait_status(pid, 60);
  XCloseDisplay(d);
  ASSERT_TRUE(ok) << "frame " << frame << read_file(home.dir.file("stderr"));
  EXPECT_EQ(status, 0);
  const double still = changed_share(fixed[0], fixed[1]), turning = changed_share(directed[0], directed[1]);
  EXPECT_LT(still, 0.05) << "the stored aim stays put; only the rider moves in it";
  EXPECT_GT(turning, 0.04) << "the directed camera turns after the rider";
  EXPECT_GT(turning, 3 * still);
}

// "--warp": a one-lap race of two computer riders started from the New Race
// page runs to its end without waiting, and the next race starts by itself
// with the line-up moved on by one place.
TEST(Binary, WarpRacesOnWithTheLineUpMovedOn) {
  Display* d = nullptr;
  OPEN_DISPLAY_WITH_BUILT_TRACK(d);
  Home home(false);
  std::string config = "video_mode=Windowed\nxres=160\nyres=120\nlaps=1\nminutes=0\n";
  for (int g = 0; g < 40; g++) {
    char line[32];
    snprintf(line, sizeof line, "slot%02d=%s\n", g, g < 2 ? "Robot" : "Empty");
    config += line;
  }
  write_file(home.brakkan() + "config", config);
  std::string out = home.dir.file("stdout"), err = home.dir.file("stderr");
  pid_t pid = start(home, {"--nosound", "--warp", "--track", "rabbithill"}, out, err);
  ASSERT_GT(pid, 0);
  Window win = wait_window(d, pid);
  ASSERT_NE(win, 0u) << read_file(err);
  // Once the start-up race stands: on the main page New Race, then its
  // second item, Start. Keys sent while the game starts may be lost: Esc
  // twice brings the main page back for another try.
  const std::string log_name = home.brakkan() + "lastlog.txt";
  std::string log;
  auto wait_log = [&](const char* text, int tenths) {
    for (int i = 0; i < tenths && log.find(text) == std::string::npos; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      log = read_file(log_name);
    }
    return log.find(text) != std::string::npos;
  };
  wait_log("Slot 0: kind 2", 600);
  for (int attempt = 0; attempt < 5 && log.find("Slot 1: kind 2") == std::string::npos; attempt++) {
    std::vector<KeySym> keys{XK_Return, XK_Down, XK_Return};
    if (attempt > 0) keys.insert(keys.begin(), {XK_Escape, XK_Escape});
    for (KeySym k : keys) x_tap_key(d, win, k, 100);
    wait_log("Slot 1: kind 2", 50);
  }
  wait_log("Slot 2: kind 2", 1800);
  x_close_window(d, win);
  int status = wait_status(pid, 60);
  XCloseDisplay(d);
  EXPECT_EQ(status, 0) << read_file(err);
  log = read_file(log_name);
  // Start-up race, the menu's race in slots 0 and 1, then the warped race in 1 and 2.
  const size_t menu_race = log.find("Slot 1: kind 2");
  ASSERT_NE(menu_race, std::string::npos) << log;
  const size_t next_race = log.find("Resetting...", menu_race);
  ASSERT_NE(next_race, std::string::npos) << "no second race";
  EXPECT_EQ(log.find("Slot 0: kind 2", next_race), std::string::npos) << "slot 0 is empty in the next race";
  EXPECT_NE(log.find("Slot 1: kind 2", next_race), std::string::npos);
  EXPECT_NE(log.find("Slot 2: kind 2", next_race), std::string::npos);
}

// What two options add to the recorded picture, against the same frame of
// a run without them: "--draw-render-stats 1" the statistics lines at the
// top left; "--super-debug" the racing lines on the ground ahead.
TEST(Binary, RenderStatisticsAndRacingLinesAreDrawn) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (!std::filesystem::exists(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill")) GTEST_SKIP() << "no built track";
  const int w = 320, h = 240;
  // The 8th frame of a run with these options.
  auto frame = [&](const std::vector<std::string>& extra) {
    Home home;
    write_file(home.brakkan() + "config", "video_mode=Windowed\nxres=320\nyres=240\n");
    std::vector<std::string> start{"--track", "rabbithill", "--lock-fps", "32"};
    start.insert(start.end(), extra.begin(), extra.end());
    std::vector<std::string> pictures;
    record_frames(home, w, h, 8, &pictures, nullptr, nullptr, start);
    return pictures.size() == 8 ? pictures.back() : std::string();
  };
  // Pixels that differ clearly in rows y0 .. y1 (from the top), columns x0 .. x1.
  auto changed = [&](const std::string& a, const std::string& b, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        const size_t at = ((size_t)(h - 1 - y) * w + x) * 3;
        int d = 0;
        for (int c = 0; c < 3; c++) d = std::max(d, std::abs((unsigned char)a[at + c] - (unsigned char)b[at + c]));
        n += d > 24;
      }
    return n;
  };
  const std::string plain = frame({}), stats = frame({"--draw-render-stats", "1"});
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(stats.empty());
  EXPECT_GT(changed(plain, stats, 0, w / 2, 0, h / 6), 100) << "six lines of statistics";
  EXPECT_LT(changed(plain, stats, 0, w, h / 4, h), 20) << "the rest of the frame as it was";
  const std::string bare = frame({"--hidden-hud"}), lines = frame({"--hidden-hud", "--super-debug"});
  ASSERT_FALSE(bare.empty());
  ASSERT_FALSE(lines.empty());
  EXPECT_GT(changed(bare, lines, 0, w, h / 2, h), 200) << "the racing lines ahead of the rider";
  EXPECT_LT(changed(bare, lines, 0, w, 0, h / 3), 20) << "the sky as it was";
}

namespace {

// Runs the built track with "--record-video" at 160 x 120 and the config's
// line-up, pressing each key at its frame, for `frames` frames. Returns the
// exit status (-2000 when the game did not start).
int run_pressing(const Home& home, Display* d, const std::vector<std::string>& extra,
                 const std::vector<std::pair<int, KeySym>>& keys, int frames, const char* audio = nullptr) {
  std::vector<std::string> start{"--track", "rabbithill", "--lock-fps", "32"};
  start.insert(start.end(), extra.begin(), extra.end());
  int fd = -1;
  pid_t pid = start_recording(home, start, audio, &fd);
  if (pid < 0) return -2000;
  Window win = wait_window(d, pid);
  std::string picture;
  for (int frame = 0; win && frame < frames && read_frame(fd, 160, 120, &picture); frame++)
    for (const auto& k : keys)
      if (k.first == frame) tap(d, win, k.second);
  close(fd);
  return wait_status(pid, 60);
}

std::string line_up_config(int first_robot, int robots) {
  std::string cfg = "video_mode=Windowed\nxres=160\nyres=120\n";
  char key[16];
  for (int g = 0; g < 40; g++) {
    snprintf(key, sizeof key, "slot%02d=", g);
    cfg += key + std::string(g >= first_robot && g < first_robot + robots ? "Robot" : "Empty") + "\n";
  }
  return cfg;
}

}  // namespace

// Six computer riders started from the New Race page throw their dirt near
// the ground: through the start and 20 s of racing, no particle shown flies
// higher than 12 ft above the ground below it ("--debug" logs the highest
// of each second). Dirt that flew at the rim speed of a spinning wheel rose
// some 20 ft at the gate drop.
TEST(Binary, RoostStaysNearTheGroundThroughARace) {
  Display* d = nullptr;
  OPEN_DISPLAY_WITH_BUILT_TRACK(d);
  Home home;
  write_file(home.brakkan() + "config", line_up_config(17, 6));
  // New Race, Start; the gate drops 13 to 15 s after the set-up.
  const int status = run_pressing(home, d, {"--debug", "--nosound"}, {{40, XK_Return}, {44, XK_Down}, {48, XK_Return}},
                                  48 + 32 * 36);
  XCloseDisplay(d);
  EXPECT_EQ(status, 0) << read_file(home.dir.file("stderr"));
  const std::string log = read_file(home.brakkan() + "lastlog.txt");
  const size_t race = log.rfind("Resetting...");
  ASSERT_NE(race, std::string::npos) << log;
  int seconds = 0, dusty = 0;
  float highest = 0;
  for (size_t at = log.find("Roost: ", race); at != std::string::npos; at = log.find("Roost: ", at + 1)) {
    int shown = 0;
    float h = 0;
    if (sscanf(log.c_str() + at, "Roost: %d particles shown, the highest %f ft", &shown, &h) != 2) continue;
    seconds++;
    dusty += shown >= 50;
    highest = std::max(highest, h);
  }
  EXPECT_GE(seconds, 33) << log.substr(race);
  EXPECT_GE(dusty, 15) << "the field throws dirt while it races";
  EXPECT_LE(highest, 12.0f);
}

namespace {

// RMS of each quarter second (32 ticks of 690 stereo samples) of a recorded
// sound, both sides, of 127; the clipped samples into *clipped.
std::vector<double> quarter_second_rms(const std::string& bytes, size_t* clipped) {
  std::vector<double> out;
  const size_t span = 690 * 2 * 32;
  *clipped = 0;
  for (size_t at = 0; at + span <= bytes.size(); at += span) {
    double sum = 0;
    for (size_t i = at; i < at + span; i++) {
      const int v = (unsigned char)bytes[i] - 128;
      sum += (double)v * v;
      *clipped += v == -128 || v == 127;
    }
    out.push_back(std::sqrt(sum / (double)span));
  }
  return out;
}

}  // namespace

// The engine heard from the rider's view at the default volume, the menu
// closed: the idle at the gate clearly, full throttle off the gate loud for a
// second at least (quarter seconds of at least 30 of 127 RMS in a row), the
// loudest sample under the 59 of 127 that this side's gain makes of a voice
// at its ends (an engine whose own 8-bit conversion clamps plays a square
// wave there), nothing clipped.
TEST(Binary, EngineIsLoudAtTheDefaultVolume) {
  Display* d = nullptr;
  OPEN_DISPLAY_WITH_BUILT_TRACK(d);
  Home home;
  write_file(home.brakkan() + "config", "video_mode=Windowed\nxres=160\nyres=120\n");
  const std::string audio = home.dir.file("audio.raw");
  const int status = run_pressing(home, d, {}, {{40, XK_Escape}}, 32 * 19, audio.c_str());
  XCloseDisplay(d);
  EXPECT_EQ(status, 0) << read_file(home.dir.file("stderr"));
  size_t clipped = 0;
  const std::vector<double> rms = quarter_second_rms(read_file(audio), &clipped);
  ASSERT_GE(rms.size(), 4u * 18);
  // At the gate from 4 to 12 s; the gate drops 13 to 15 s after the set-up.
  const double idle = *std::min_element(rms.begin() + 16, rms.begin() + 48);
  EXPECT_GE(idle, 6.0) << "the idle at the gate";
  int run = 0, longest = 0;
  for (auto q = rms.begin() + 52; q != rms.end(); q++) {
    run = *q >= 30.0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_GE(longest, 4) << "full throttle off the gate";
  int loudest = 0;
  for (char c : read_file(audio)) loudest = std::max(loudest, std::abs((int)(unsigned char)c - 128));
  EXPECT_LE(loudest, 54);
  EXPECT_EQ(clipped, 0u);
}

// Forty computer riders started from New Race, heard from the rider's view
// at the default volume through the gate, the drop and 20 s of racing. The
// mixer adds the 16 loudest sides, and the neighbours a few feet away come
// in at nearly twice the own engine's gain: an engine loud enough alone
// (full throttle at 30 of 127 for a centred voice) sums with the pack to
// more than full scale at open throttle, so the drop and the racing clip.
// The wait at the gate, every engine on its limiter, hardly clips, and over
// the whole run at most 1 sample in 16 does.
TEST(Binary, FortyEnginesAtTheGateDropClipLittle) {
  Display* d = nullptr;
  OPEN_DISPLAY_WITH_BUILT_TRACK(d);
  Home home;
  write_file(home.brakkan() + "config", line_up_config(0, 40));
  const std::string audio = home.dir.file("audio.raw");
  // New Race, Start; the gate drops 13 to 15 s after the set-up.
  const int status = run_pressing(home, d, {}, {{40, XK_Return}, {44, XK_Down}, {48, XK_Return}}, 48 + 32 * 36,
                                  audio.c_str());
  XCloseDisplay(d);
  EXPECT_EQ(status, 0) << read_file(home.dir.file("stderr"));
  size_t clipped = 0;
  const std::vector<double> rms = quarter_second_rms(read_file(audio), &clipped);
  ASSERT_GE(rms.size(), 4u * 36);
  EXPECT_GE(*std::max_element(rms.begin() + 4 * 16, rms.end()), 30.0) << "the field heard";
  const size_t samples = rms.size() * 690 * 2 * 32;
  EXPECT_LE(clipped * 16, samples) << clipped << " of " << samples << " samples clipped";
  // From 8 to 16 s after the set-up the field waits at the gate.
  const std::string bytes = read_file(audio);
  const size_t second = 4 * 690 * 2 * 32;
  size_t waiting = 0;
  for (size_t i = 8 * second; i < 16 * second && i < bytes.size(); i++)
    waiting += bytes[i] == (char)0 || bytes[i] == (char)255;
  EXPECT_LE(waiting * 200, 8 * second) << waiting << " samples clipped at the gate";
}

namespace {

// One run of the game ended by a signal: the window it opened (0 when none
// came) with its size, and what the run left behind.
struct SignalledRun {
  Window window = 0;
  int width = 0, height = 0;
  int status = -2000;
  double seconds = -1;  // from the signal to the end
  std::string err, log, config;
};

// How long a signalled game may take to end. It reacts within a frame and
// its shutdown waits one second: on a quiet machine it ends about 1.1 s
// after the signal. The wait is wider because on this shared machine under
// the whole suite a single software-drawn frame has taken over 3 s; a game
// that only takes its events in ticks never ends at all.
constexpr int SIGNAL_END_SECONDS = 15;

// Starts the game, waits until its frame loop runs (so that a loaded
// machine's slow start-up and first frames do not count), sends `sig` and
// gives the game `limit` seconds to end.
SignalledRun run_until_signal(Display* d, const Home& home, const std::vector<std::string>& args, int sig,
                              int limit) {
  SignalledRun r;
  std::string out = home.dir.file("stdout"), err = home.dir.file("stderr");
  pid_t pid = start(home, args, out, err);
  if (pid < 0) return r;
  r.window = wait_window(d, pid);
  bool looping = false;
  for (int i = 0; r.window && !looping && i < 1200; i++) {
    looping = read_file(home.brakkan() + "lastlog.txt").find("Entering the frame loop") != std::string::npos;
    if (!looping) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(looping) << "the frame loop never started";
  // Past the first frames, whose drawing the software renderer compiles
  // (seconds on a loaded machine, and no frame can be cut short).
  std::this_thread::sleep_for(std::chrono::seconds(2));
  XWindowAttributes a;
  if (r.window && XGetWindowAttributes(d, r.window, &a)) {
    r.width = a.width;
    r.height = a.height;
  }
  const auto sent = std::chrono::steady_clock::now();
  kill(pid, sig);
  r.status = wait_status(pid, limit);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  r.err = read_file(err);
  r.log = read_file(home.brakkan() + "lastlog.txt");
  r.config = read_file(home.brakkan() + "config");
  if (r.status == -1000)
    ADD_FAILURE() << "the log as it stood:\n" << r.log.substr(r.log.size() > 1500 ? r.log.size() - 1500 : 0);
  return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// A frame rate the loop cannot keep is limited to one it can (with a
// message), and whatever the frame step, SIGTERM or SIGINT ends the game
// in order.
TEST(Binary, EndsSoonAfterASignalWhateverTheFrameStep) {
  const char* why = "";
  Display* d = x_open_display(&why);
  if (!d) GTEST_SKIP() << why;
  struct Case {
    std::vector<std::string> args;
    int sig;
    const char* err;
  };
  const Case cases[] = {
      {{"--lock-fps", "1e9"}, SIGTERM, "--lock-fps 1e+09 is out of range (1 to 1000 frames a second): using 1000\n"},
      {{"--lock-fps", "0.001"}, SIGTERM, "--lock-fps 0.001 is out of range (1 to 1000 frames a second): using 1\n"},
      {{"--lock-fps=0.001"}, SIGINT, "--lock-fps 0.001 is out of range (1 to 1000 frames a second): using 1\n"},
      {{"--lock-fps", "32"}, SIGINT, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE((k.args.empty() ? std::string("no option") : k.args[0] + " " + k.args.back()) + " " +
                 strsignal(k.sig));
    Home home;
    write_file(home.brakkan() + "config", "video_mode=Windowed\nxres=160\nyres=120\n");
    std::vector<std::string> args = k.args;
    args.push_back("--nosound");
    SignalledRun r = run_until_signal(d, home, args, k.sig, SIGNAL_END_SECONDS);
    EXPECT_NE(r.window, 0u) << r.err;
    EXPECT_EQ(r.status, 0) << r.err << " (" << r.seconds << " s after the signal)";
    EXPECT_EQ(r.err, k.err);
    if (*k.err) {
      EXPECT_TRUE(has(r.log, k.err)) << r.log;
    }
    EXPECT_TRUE(has(r.log, "Deallocating bikes")) << "the shutdown ran";
    EXPECT_TRUE(has(r.config, "xres=160\nyres=120\n")) << r.config;
  }
  XCloseDisplay(d);
}

// A windowed size the display cannot show, from the config or the command
// line, opens the default size instead and says why on standard error and
// in the log; the size is not saved, so the next start opens normally.
TEST(Binary, AWindowTheDisplayCannotShowFallsBackToTheDefault) {
  const char* why = "";
  Display* d = x_open_display(&why);
  if (!d) GTEST_SKIP() << why;
  const std::string screen =
      std::to_string(DisplayWidth(d, DefaultScreen(d))) + "x" + std::to_string(DisplayHeight(d, DefaultScreen(d)));
  struct Case {
    const char* config;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      // The config's own bounds come first.
      {"xres=99999\nyres=99999\nvideo_mode=Windowed\n", {},
       "Window size 16384x16384 is larger than the display (" + screen + "): using 640x480\n"},
      {"video_mode=Windowed\n", {"--width", "99999"},
       "Window size 99999x480 is larger than the display (" + screen + "): using 640x480\n"},
      {"video_mode=Windowed\n", {"--width", "1", "--height", "1"},
       "Window size 1x1 is too small (at least 64x64): using 640x480\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.err);
    Home home;
    write_file(home.brakkan() + "config", k.config);
    // Few frames: every one is copied to the X server that the other tests share.
    std::vector<std::string> args = k.args;
    args.insert(args.end(), {"--nosound", "--lock-fps", "16"});
    SignalledRun r = run_until_signal(d, home, args, SIGTERM, SIGNAL_END_SECONDS);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, k.err);
    EXPECT_TRUE(has(r.log, k.err)) << r.log;
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 480);
    EXPECT_TRUE(has(r.config, "xres=640\nyres=480\n")) << r.config;
    // The next start opens the saved size without a word.
    SignalledRun again = run_until_signal(d, home, {"--nosound", "--lock-fps", "16"}, SIGTERM, SIGNAL_END_SECONDS);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.width, 640);
    EXPECT_EQ(again.height, 480);
  }
  XCloseDisplay(d);
}

// In full screen "--width" and "--height" pick the nearest real mode at
// least that large (the desktop's when none is); the X server of the tests
// offers its one screen size.
TEST(Binary, FullScreenTakesTheNearestRealModeToTheSizeAsked) {
  const char* why = "";
  Display* d = x_open_display(&why);
  if (!d) GTEST_SKIP() << why;
  Home home;
  SignalledRun r = run_until_signal(d, home, {"--nosound", "--lock-fps", "4", "--width", "1280", "--height", "960"},
                                    SIGTERM, SIGNAL_END_SECONDS);
  XCloseDisplay(d);
  EXPECT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0;
  const size_t at = r.log.find("Full screen ");
  ASSERT_NE(at, std::string::npos) << r.log;
  ASSERT_EQ(sscanf(r.log.c_str() + at, "Full screen %dx%d for 1280x960", &w, &h), 2) << r.log.substr(at, 80);
  EXPECT_GE(w, 1280);
  EXPECT_GE(h, 960);
  const std::string mode = " " + std::to_string(w) + "x" + std::to_string(h) + "x";
  EXPECT_TRUE(has(r.log, "Registry mode is" + mode) || has(r.log, "Found mode" + mode)) << "a listed mode";
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);
}
