// The entry point of every test program: sanitizer defaults, the headless
// audio driver, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "proc_util.h"
#include "editor/editor.h"
#include "shell/shell.h"
#include "view/view.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRAKKAN_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BRAKKAN_LEAK_CHECK 1
#endif
#ifdef BRAKKAN_LEAK_CHECK
#include <dirent.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

namespace {

int thread_count(void) {
  DIR* d = opendir("/proc/self/task");
  if (!d) return 1;
  int n = 0;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n;
}

}  // namespace
#endif

extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:detect_leaks=1";
}

// The scan's tracer crashes now and then while walking the thread-local
// blocks of the libraries the GL driver loads ("Tracer caught signal 11"),
// failing a test that passed; nothing of ours keeps allocations in
// thread-local storage, so those blocks are not scanned as roots.
extern "C" const char* __lsan_default_options() {
  return "use_tls=0";
}

extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1";
}

// Process-lifetime allocations inside the system libraries that SDL and Mesa
// load (D-Bus, X11, the GL driver); they are not the game's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:libGLdispatch.so\n"
         "leak:swrast_dri.so\n"
         "leak:libgallium\n"
         "leak:libLLVM\n"
         "leak:libasound.so\n"
         "leak:libpulse\n"
         "leak:libfontconfig.so\n"
         // Held only from thread-local storage, which the scan leaves out:
         // the dynamic loader's, SDL's and GoogleTest's per-thread records.
         "leak:_dl_map_object_deps\n"
         "leak:add_to_global_resize\n"
         "leak:dl_open_worker\n"
         "leak:libSDL2\n"
         "leak:testing::internal::ThreadLocal\n";
}

namespace {

// No program a test started outlives the test, whatever path the test took.
class ChildReaper : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (int n = child_end_all())
      fprintf(stderr, "%s.%s left %d child process(es) running: ended with their process groups\n",
              test.test_suite_name(), test.name(), n);
  }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // llvmpipe's rasteriser threads can be caught mid-call by LeakSanitizer's
  // exit scan, which then crashes; the tests draw little, so one thread will do.
  setenv("LP_NUM_THREADS", "0", 0);
  // The same holds for the driver's shader-cache writer thread, busy at exit
  // after a test has drawn many different fixed-function states.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  // Tracks load with their GL half, and the race and the track loader reach
  // the shell and the editor, as in the game.
  trk_assets_install();
  shell_hooks_install();
  editor_install();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ChildReaper);
  int status = RUN_ALL_TESTS();
#ifdef BRAKKAN_LEAK_CHECK
  // The leak scan crashes ("Tracer caught signal 11") when it suspends a
  // thread that is just ending, such as a GL driver worker finishing after
  // the last draw or stopped by the driver's exit handlers. So it runs here,
  // once the tests' own thread is alone (up to 2 s), and not again at exit.
  for (int i = 0; i < 200 && thread_count() > 1; i++) usleep(10000);
  __lsan_do_leak_check();
#endif
  return status;
}
