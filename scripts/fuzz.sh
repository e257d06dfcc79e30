#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a given
# time over its seeds, made from the game's own data by the build, and the
# kept inputs of tests/fuzz/corpus. New inputs found go to the build tree.
#
#   scripts/fuzz.sh [seconds per target] [target ...]
#
# Default: 10 s for every target. BRAKKAN_FUZZ_JOBS runs that many targets
# at once (default 1), BRAKKAN_FUZZ_BUILD names the build tree (build-fuzz),
# BRAKKAN_FUZZ_WORK the folder of seeds, new inputs and logs (its "fuzz/").
# Starts Xvfb when no display is set (some targets load textures). Without
# clang the targets are skipped. A crash, hang or leak fails the run; its
# input is kept as build-fuzz/fuzz/found/<target>-*.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

seconds="${1:-10}"
shift || true
build="${BRAKKAN_FUZZ_BUILD:-build-fuzz}"
jobs="${BRAKKAN_FUZZ_JOBS:-1}"

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "fuzz: clang not found, the fuzz targets are skipped"
  exit 0
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAKKAN_FUZZ=ON \
  -DBRAKKAN_TESTS=OFF -DBRAKKAN_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target fuzz_targets game_data brakkan_trackgen

work="${BRAKKAN_FUZZ_WORK:-$build/fuzz}"
mkdir -p "$work/seeds" "$work/new" "$work/found" "$work/logs"
# The tools are sanitized programs too; their own leak reports are not ours.
ASAN_OPTIONS=detect_leaks=0 "$build/tools/brakkan_trackgen" data/fixture_oval fixture_oval "$work" >/dev/null 2>&1

source scripts/xvfb.sh
start_xvfb 121 160
export LIBGL_ALWAYS_SOFTWARE=1
export BRAKKAN_FUZZ_FIXTURE="$here/$work/fixture_oval"

fixture="$work/fixture_oval"
# Seeds of each target: files of the built data, or bundles of files joined by
# the four bytes 0 'F' 'Z' 0 (see tests/fuzz/fuzz_util.h).
seed_files() {
  case "$1" in
    archive) echo "$build/zzzz.saf" ;;
    gzip) ls "$build"/data/bike/*.pq.gz | head -8 ;;
    scrambled) ls "$build"/data/scrambled/*.scram ;;
    scram_key) echo "$build/scramble.key" ;;
    scanf) ls "$fixture"/{billboards,statues,timing_gates,lighting,cameras,tileinfo,terrain.hf} "$build"/data/series/*.series.made ;;
    png) ls "$build"/data/hud/*.png "$build"/data/fonts/*.png "$fixture"/*.png ;;
    pnm) ls "$fixture"/shading.ppm "$fixture"/shadows.pgm "$build"/data/startgate/*.ppm ;;
    delta) ls "$fixture"/*.k7 ;;
    texture) ls "$build"/data/roost/*.png "$fixture"/*.k7 "$fixture"/map.png ;;
    model) ls "$build"/data/models/*.pq "$build"/data/rider/rider_plate.pq "$build"/data/startgate/*.pq ;;
    font) ls "$build"/data/fonts/*.png ;;
    gates) echo "$fixture/timing_gates" ;;
    lines) ls "$fixture"/lines_* ;;
    shape) ls "$fixture"/*.shp ;;
    series) ls "$build"/data/series/*.series.made ;;
    setup) ls data/setups/* ;;
  esac
}
bundle() {
  local out="$1"
  shift
  : >"$out"
  local first=1
  for f in "$@"; do
    if [ $first -eq 0 ]; then printf '\0FZ\0' >>"$out"; fi
    first=0
    cat "$f" >>"$out"
  done
}
make_seeds() {
  local t="$1" dir="$work/seeds/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  case "$t" in
    objects) bundle "$dir/fixture" "$fixture"/{billboards,statues,flaggers,decals} ;;
    lighting) bundle "$dir/fixture" "$fixture"/{lighting,cameras}
              bundle "$dir/rabbithill" "$build"/rabbithill/{lighting,cameras} ;;
    terrain) bundle "$dir/fixture" "$fixture"/{terrain.hf,terrain.png,tileinfo,tilemap,shading.ppm,shadows.pgm} ;;
    sound) bundle "$dir/fourstroke" "$build"/data/engine_sound/{fourstroke.soundtable,default450f.braap}
           bundle "$dir/twostroke" "$build"/data/engine_sound/{twostroke.soundtable,default125.braap} ;;
    edinfo) ;;  # the editor writes none into the built data: the kept inputs only
    # config, setup, timing gates, billboards, statues, edinfo, lines
    roundtrip) bundle "$dir/fixture" data/setups/steady data/setups/loose "$fixture"/{timing_gates,billboards,statues} \
                 /dev/null "$fixture"/lines_novice ;;
    demo | client | config)
      ASAN_OPTIONS=detect_leaks=0 BRAKKAN_FUZZ_WRITE_SEEDS="$here/$dir" "$build/tests/fuzz/fuzz_$t" >/dev/null 2>&1 ;;
    *) local i=0
       for f in $(seed_files "$t"); do cp "$f" "$dir/$i-$(basename "$f")"; i=$((i + 1)); done ;;
  esac
}

# Largest input of each target, in bytes: room for its seeds' headers and
# bodies without making every run slow.
max_len() {
  case "$1" in
    demo) echo 262144 ;;
    terrain | lines | objects | png | texture | model | roundtrip) echo 131072 ;;
    *) echo 16384 ;;
  esac
}

# Targets whose loaders make GL objects: the GL driver's own blocks are not
# leaks of ours.
leaks() {
  case "$1" in
    texture | model | gates | objects | lighting | lines | demo | client | roundtrip) echo 0 ;;
    *) echo 1 ;;
  esac
}

run_target() {
  local t="$1" log="$work/logs/$1.log"
  mkdir -p "$work/new/$t"
  local corpus=()
  [ -d "tests/fuzz/corpus/$t" ] && corpus=("tests/fuzz/corpus/$t")
  if ASAN_OPTIONS="detect_leaks=$(leaks "$t"):allocator_may_return_null=1" \
    "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len="$(max_len "$t")" \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/found/$t-" \
    "$work/new/$t" "$work/seeds/$t" "${corpus[@]}" >"$log" 2>&1; then
    local runs cov
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    printf 'fuzz: %-10s %8s runs  %s\n' "$t" "${runs:-?}" "${cov:-}"
  else
    echo "fuzz: $t FAILED (see $log)"
    grep -m 3 -E 'ERROR|runtime error|SUMMARY' "$log" || true
    touch "$work/logs/$t.failed"
    return 1
  fi
}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(archive gzip scrambled scram_key scanf png pnm delta texture model font
    gates objects lighting terrain lines shape demo series config setup sound edinfo client roundtrip)
fi
for t in "${targets[@]}"; do make_seeds "$t"; done

# Each failed target leaves a mark: the jobs' own statuses are not all kept
# while their count is polled.
rm -f "$work"/logs/*.failed
for t in "${targets[@]}"; do
  run_target "$t" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
done
wait
if ls "$work"/logs/*.failed >/dev/null 2>&1; then exit 1; fi
