#!/bin/bash
# Races computer riders on "rabbithill" with the player's place empty and
# prints their falls per rider per lap (from the recorded demo), each rider's
# race time, the winner's and the last finisher's. Uses the Release build.
#
#   bash scripts/race_falls.sh [riders] [laps] [skill 0..2] [races] [first seed]
set -e
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-rel}
if [ ! -x "$build/bench/race_falls" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
  nice -n 10 cmake --build "$build" --target race_falls brakkan > /dev/null
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Brakkan"
XDG_DATA_HOME="$home" QZ_HOME="$PWD/$build" TOVA_LOGFILE="$home/log.txt" \
  "$build/bench/race_falls" "$@"
