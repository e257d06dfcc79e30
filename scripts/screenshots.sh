#!/usr/bin/env bash
# Renders the pictures in docs/ of how the game looks: the rider's view at the
# gate, the chase camera on a jump, a trackside camera with ten riders and the
# title menu. It plays the real game under the X server (starting Xvfb when
# no display is set) through the tests that check those pictures, which save
# them when BRAKKAN_SHOTS names a folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh
build="${BRAKKAN_TEST_BUILD:-build-test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAKKAN_SANITIZE=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target brakkan game_data test_shell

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

mkdir -p docs
BRAKKAN_SHOTS="$here/docs" "$build/tests/shell/test_shell" --gtest_filter='Looks.*'
ls -l docs/*.png
