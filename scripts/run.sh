#!/usr/bin/env bash
# Sets up, builds (optimised), makes the game data and starts the game.
# Arguments are passed to the game.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRAKKAN_TESTS=OFF -DBRAKKAN_BENCH=OFF >/dev/null
cmake --build build --parallel "$(nproc)"
exec ./build/brakkan "$@"
