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

source scripts/xvfb.sh
start_xvfb 90 120
export LIBGL_ALWAYS_SOFTWARE=1

cd "$build"
# A test that fails is run up to twice more and only a repeated failure
# counts: LeakSanitizer's scan has crashed in its own thread tracer after a
# GL test had passed.
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --repeat until-pass:3
cd "$here"

# A few seconds of each fuzz target over its seeds and the kept inputs.
BRAKKAN_FUZZ_JOBS="${BRAKKAN_FUZZ_JOBS:-$(nproc)}" bash scripts/fuzz.sh "${BRAKKAN_FUZZ_SECONDS:-5}"
