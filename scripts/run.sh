#!/usr/bin/env bash
# Sets up, builds (optimised), makes the game data and starts the game on the
# default track; arguments, when given, are passed to the game instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRAKKAN_TESTS=OFF -DBRAKKAN_BENCH=OFF >/dev/null
cmake --build build --parallel "$(nproc)"
if [ $# -eq 0 ]; then
  set -- --track rabbithill
fi
exec ./build/brakkan "$@"
