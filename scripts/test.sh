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

# The tests always draw on an X server of their own (Xvfb, Mesa's software
# renderer), also when the caller has a display: no window opens on a desktop,
# and every run draws with the same renderer.
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
for n in $(seq 90 160); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X$n" ] && break
  sleep 0.1
done
export DISPLAY=":$n"
unset WAYLAND_DISPLAY XAUTHORITY
export LIBGL_ALWAYS_SOFTWARE=1

cd "$build"
# The slowest test takes about 40 s under the sanitizers on a loaded machine.
# A test that fails is run up to twice more and only a repeated failure
# counts (LeakSanitizer's scan has crashed in its own thread tracer after a
# GL test had passed); a test that passed only on a repeat is listed as flaky.
log="$(mktemp)"
set +e
ctest --output-on-failure --parallel "$(nproc)" --timeout 240 --repeat until-pass:3 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
flaky=$(awk '
  / Test +#[0-9]+: / {
    name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
    if ($0 ~ /\*\*\*|Failed|Exception|Timeout/) bad[name] = 1; else if ($0 ~ / Passed /) good[name] = 1
  }
  END { for (n in bad) if (n in good) print n }' "$log" | sort)
rm -f "$log"
if [ -n "$flaky" ]; then
  echo
  echo "Flaky: these tests failed and then passed on a repeat:"
  echo "$flaky" | sed 's/^/  /'
fi
exit "$status"
