// Small helpers shared by the test programs.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/brakkan-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
}

// Sets or clears an environment variable for the life of the object.
struct ScopedEnv {
  std::string name;
  bool had = false;
  std::string old;
  ScopedEnv(const char* n, const char* value) : name(n) {
    if (const char* v = getenv(n)) {
      had = true;
      old = v;
    }
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~ScopedEnv() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// Runs save in a forked child that the file layer's fault seam
// (BRAKKAN_SAVE_FAULT) ends in front of its step-th save step. The child's
// exit status: 86 when the seam ended it, 0 when the save got through first.
inline int save_killed_at(int step, const std::function<void()>& save) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("BRAKKAN_SAVE_FAULT", ("exit:" + std::to_string(step)).c_str(), 1);
    save();
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A save killed at each of its steps in turn (prepare runs before each try,
// check after it with the step), then once let through; the number of steps.
inline int kill_at_every_step(const std::function<void()>& prepare, const std::function<void()>& save,
                              const std::function<void(int step, bool finished)>& check) {
  for (int step = 1; step < 200; step++) {
    prepare();
    int status = save_killed_at(step, save);
    if (status != 86 && status != 0) return -1;
    check(step, status == 0);
    if (status == 0) return step - 1;
  }
  return -1;
}
