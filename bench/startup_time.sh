#!/bin/bash
# Time from process start to the first race frame of "brakkan --track
# rabbithill", and the game's peak resident size (VmHWM) after a few seconds
# of racing. The game records video into a pipe; the first whole frame on it
# is the first race frame. Runs in a scratch home folder.
#
#   DISPLAY=:62 bash bench/startup_time.sh <Release build folder> [seconds of racing]
set -eu
build=$(cd "${1:?usage: startup_time.sh <build folder> [seconds]}" && pwd)
seconds=${2:-3}
w=640 h=480 fps=32
home=$(mktemp -d)
pid=
cleanup() {
  exec 3<&- 2>/dev/null || true
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
[ -n "${KEEP_LOG:-}" ] && trap 'cp "$home/.local/share/Brakkan/lastlog.txt" "$KEEP_LOG" 2>/dev/null; cleanup' EXIT
mkdir -p "$home/.local/share/Brakkan"
printf 'video_mode=Windowed\nxres=%d\nyres=%d\n' $w $h > "$home/.local/share/Brakkan/config"
mkfifo "$home/video"
header="P6
$w $h
255
"
frame=$(( ${#header} + w * h * 3 ))

start=$(date +%s%N)
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home SDL_AUDIODRIVER=dummy \
  "$build/brakkan" --track rabbithill --lock-fps $fps --record-video --nosound >"$home/video" 2>"$home/stderr" &
pid=$!
exec 3<"$home/video"
head -c $frame <&3 >/dev/null
first=$(date +%s%N)
# Keep reading so the game races on (it blocks on a full pipe), then sample.
head -c $(( frame * fps * seconds )) <&3 >/dev/null
hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
bikes=$(grep -o 'Slot [0-9]*: kind' "$home/.local/share/Brakkan/lastlog.txt" 2>/dev/null | wc -l)
printf 'start to first race frame: %d ms\n' $(( (first - start) / 1000000 ))
printf 'peak resident size after %d s of racing: %d MB (%d bikes)\n' "$seconds" $(( hwm / 1024 )) "$bikes"
