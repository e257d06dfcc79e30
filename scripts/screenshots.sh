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

source scripts/xvfb.sh

mkdir -p docs
BRAKKAN_SHOTS="$here/docs" "$build/tests/shell/test_shell" --gtest_filter='Looks.*'
ls -l docs/*.png
