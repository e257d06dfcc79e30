#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, makes
# the data and runs every test headless. Starts Xvfb when no display is set.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh

build="${BRAKKAN_TEST_BUILD:-build-test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAKKAN_SANITIZE=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
fi
export LIBGL_ALWAYS_SOFTWARE=1

cd "$build"
# A test that fails is run up to twice more and only a repeated failure
# counts: LeakSanitizer's scan has crashed in its own thread tracer after a
# GL test had passed.
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --repeat until-pass:3
cd "$here"

# A few seconds of each fuzz target over its seeds and the kept inputs.
BRAKKAN_FUZZ_JOBS="${BRAKKAN_FUZZ_JOBS:-$(nproc)}" bash scripts/fuzz.sh "${BRAKKAN_FUZZ_SECONDS:-5}"
