// Programs that a test starts (the game, the data tools): each runs in a
// process group of its own and never outlives its test. A child that does not
// end within its wait is ended with its whole group (the display library's
// message box runs in a forked child of the game), and so is every child still
// running when its test ends; a child whose test program dies goes with it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

// The environment for a child: this process's own, less every variable named
// in `remove` or set in `set`, then the ones in `set`, so no name appears twice.
inline std::vector<std::string> child_env(const std::vector<std::pair<std::string, std::string>>& set,
                                          const std::vector<std::string>& remove = {}) {
  auto named = [&](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    if (std::find(remove.begin(), remove.end(), name) != remove.end()) return true;
    for (const auto& s : set)
      if (s.first == name) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; e++)
    if (!named(*e)) env.push_back(*e);
  for (const auto& s : set) env.push_back(s.first + "=" + s.second);
  return env;
}

// Where a child's standard streams go: a file each (created and truncated for
// output), or for standard output a descriptor of ours (`out_fd`, e.g. a
// pipe's write end; `close_fd` is closed in the child, e.g. its read end).
struct ChildFiles {
  std::string in = "/dev/null", out = "/dev/null", err = "/dev/null";
  int out_fd = -1;
  int close_fd = -1;
};

inline std::vector<pid_t>& child_registry() {
  static std::vector<pid_t> live;
  return live;
}

// Starts `exe` with `args` (without argv[0]) and `env`; returns its pid, or
// -1 when it cannot be started.
inline pid_t child_start(const std::string& exe, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const ChildFiles& files = {}) {
  std::vector<std::string> words{exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int in = open(files.in.c_str(), O_RDONLY);
    int out = files.out_fd >= 0 ? files.out_fd : open(files.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(files.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (files.close_fd >= 0) close(files.close_fd);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // Set from both sides, so that the group exists before either goes on.
  setpgid(pid, pid);
  child_registry().push_back(pid);
  return pid;
}

// Ends whatever is left of a child's process group and forgets the child.
inline void child_end_group(pid_t pid) {
  kill(-pid, SIGKILL);
  auto& live = child_registry();
  live.erase(std::remove(live.begin(), live.end(), pid), live.end());
}

// The child's exit status (minus the signal that ended it), or -1000 when it
// did not end within the seconds given: then its whole group is ended and
// `*timed_out` (when given) is set. Either way nothing of its group is left.
inline int child_wait(pid_t pid, int seconds, bool* timed_out = nullptr) {
  if (timed_out) *timed_out = false;
  for (int i = 0; i < seconds * 20; i++) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
      child_end_group(pid);
      if (r != pid) return -1000;
      return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  child_end_group(pid);
  waitpid(pid, nullptr, 0);
  if (timed_out) *timed_out = true;
  return -1000;
}

// Ends every child (and its group) still running; returns how many there were.
inline int child_end_all() {
  std::vector<pid_t> live = child_registry();
  for (pid_t pid : live) {
    child_end_group(pid);
    waitpid(pid, nullptr, 0);
  }
  return (int)live.size();
}

// child_wait for a test: a child that had to be ended fails the test, saying so.
inline int wait_status(pid_t pid, int seconds) {
  bool timed_out = false;
  int status = child_wait(pid, seconds, &timed_out);
  if (timed_out)
    ADD_FAILURE() << "process " << pid << " did not end within " << seconds
                  << " s: it was ended with its whole process group";
  return status;
}
