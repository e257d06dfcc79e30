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

# The tests always draw on an X server of their own (Xvfb, Mesa\'s software
# renderer), also when the caller has a display.
source scripts/xvfb.sh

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
cd "$here"
if [ "$status" -eq 0 ]; then
  # A few seconds of each fuzz target over its seeds and the kept inputs.
  BRAKKAN_FUZZ_JOBS="${BRAKKAN_FUZZ_JOBS:-$(nproc)}" bash scripts/fuzz.sh "${BRAKKAN_FUZZ_SECONDS:-5}" || status=$?
fi
exit "$status"
