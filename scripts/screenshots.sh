#!/usr/bin/env bash
# Renders the pictures in docs/ of how the game looks: the rider's view at the
# gate and on the track, the chase camera in the start's dust and on a jump,
# trackside cameras with the field and with the results board, the title menu
# and a menu page with sliders. It plays the real game under X servers of its
# tests' own through the tests that check those pictures, which save them when
# BRAKKAN_SHOTS names a folder. Every picture made is copied into docs/, also
# when a check fails (the run then ends with the tests' status); a picture
# that was not made is named and the old one kept.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh
# A Release tree of its own with the tests (build-shots): the sanitizer
# build draws too slowly to follow a race to its finish in real time.
# BRAKKAN_SHOTS_BUILD may name another tree already set up.
build="${BRAKKAN_SHOTS_BUILD:-build-shots}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRAKKAN_TESTS=ON -DBRAKKAN_BENCH=OFF >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target brakkan game_data test_shell

source scripts/xvfb.sh

shots="$(mktemp -d)"
trap 'rm -rf "$shots"' EXIT
status=0
BRAKKAN_SHOTS="$shots" "$build/tests/shell/test_shell" --gtest_filter='Looks.*' || status=$?

mkdir -p docs
pictures=(rider-gate.png rider-track.png chase-start.png chase-jump.png trackside.png trackside-results.png
          title-menu.png menu-suspension.png)
for picture in "${pictures[@]}"; do
  if [ -s "$shots/$picture" ]; then
    cp "$shots/$picture" docs/
  else
    echo "screenshots: $picture was not made" >&2
    status=1
  fi
done
ls -l docs/*.png
exit "$status"
