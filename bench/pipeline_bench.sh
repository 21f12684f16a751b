#!/usr/bin/env bash
# The build pipeline's cases, each through the shared benchmark harness
# (../shared/bench/run_bench.sh: tool, numpy baseline and I/O floor timed in
# one run, byte comparison with the baseline), medians of RUNS runs:
#
#   default   kfall corpus (2,000 x 1,500 rows), default settings but FILE_TYPE 2
#   2cores    the same, the whole run pinned to cores 0 and 1 (taskset)
#   threads1  the same with THREADS 1 (set beside a copy of the binary)
#   long      the harness's long corpus (3 recordings x 2,000,000 rows) at
#             its window of 25: peak RSS is the figure to watch
#   long50    the same corpus with WINDOW_SIZE 50 (2.3 GB of windows per
#             recording), which the harness cannot set: timed here the way the
#             harness times (outputs deleted + sync before each run), the
#             tool against the harness's floor program for the same bytes,
#             peak RSS by /usr/bin/time, and the output compared once with the
#             numpy baseline at window 50 (needs about 14 GB of disk)
#   nowrite   the kfall corpus with xtr a link to /dev/null, by default and
#             with THREADS 1: the time of all but the page-cache writes,
#             which moves far less between runs here (no harness run)
#
#   bench/pipeline_bench.sh [binary] [case...]      (all cases by default)
#
# Before and after each case, bench/cpu_speed times a short loop on every
# core the case may use and prints how far the slowest lags the fastest: on
# a VM a core can run at a fraction of the others' speed for minutes, and a
# case whose pace one thread sets (the tool's writer, the floor) then times
# where its threads landed.  A spread above 1.3 is pointed out.
#
# The ratios of one binary move between harness runs with the state this VM
# leaves its memory in, so a figure is the median over several harness runs:
# REPEAT runs every case that many times, the cases taking turns, and ends
# with a summary, per case, of each harness run's tool/write_only (the
# tool's time over the write-only floor's, the median of the run's pairs;
# tool/floor for long50, which the harness does not run) and its median
# over the harness runs.
#
# Environment: RUNS (3), REPEAT (1), HARNESS (../shared/bench/run_bench.sh
# beside the project), BENCH_ROOT as the harness takes it.  Results: the
# harness's output per case on the terminal; the last line of each is
# "ratio tool/floor=X baseline/tool=Y tool/write_only=Z".  Outputs of each
# case are removed by the harness; the corpora stay under $BENCH_ROOT/data
# for the next run.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
binary="${1:-$here/../build/release/sigprep}"
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
[ -x "$binary" ] || { echo "no binary at $binary (build with: cmake --workflow --preset release)" >&2; exit 1; }
shift || true
harness="${HARNESS:-$here/../../shared/bench/run_bench.sh}"
[ -x "$harness" ] || { echo "no harness at $harness (set HARNESS)" >&2; exit 1; }
runs="${RUNS:-3}"
repeat="${REPEAT:-1}"
[[ "$runs" =~ ^[1-9][0-9]*$ && "$repeat" =~ ^[1-9][0-9]*$ ]] ||
  { echo "RUNS and REPEAT take a whole number of at least 1 (RUNS=$runs REPEAT=$repeat)" >&2; exit 1; }
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(default 2cores threads1 nowrite long long50)
bench_root="${BENCH_ROOT:-/tmp/sigprep-bench}"
shared_bench="$(dirname "$harness")"

# median of the numbers on standard input
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

long50() {
  local corpus="$bench_root/data/long" work
  if [ ! -d "$corpus" ]; then
    /usr/bin/python3 "$shared_bench/gen_corpus.py" "$corpus" --size long >&2
  fi
  work="$(mktemp -d "$bench_root/long50-XXXXXX")"
  cc -O2 -o "$work/floor_io" "$shared_bench/floor_io.c" 2>/dev/null
  mkdir -p "$work/tool" "$work/base"
  printf 'FILE_TYPE 2\nWINDOW_SIZE 50\n' > "$work/tool/sigprep.cnf"
  local run t rss times="" rsses=""
  for ((run = 0; run <= runs; run++)); do
    rm -f "$work"/tool/out.*; sync
    ( cd "$work/tool" && /usr/bin/time -f '%e %M' -o "$work/time.txt" \
        "$binary" -r "$corpus" '*.csv' out.lst > /dev/null 2>&1 )
    read -r t rss < "$work/time.txt"
    # The first run warms the page cache, as the harness's warm-up does.
    if [ "$run" -gt 0 ]; then times+="$t"$'\n'; rsses+="$rss"$'\n'; fi
  done
  local xb yb tb
  xb=$(stat -c %s "$work/tool/out.xtr"); yb=$(stat -c %s "$work/tool/out.ytr")
  tb=$(( $(stat -c %s "$work/tool/out.xyl") + $(stat -c %s "$work/tool/out.lst") ))
  local floors=""
  for ((run = 0; run <= runs; run++)); do
    rm -f "$work"/floor.*; sync
    /usr/bin/time -f '%e' -o "$work/time.txt" "$work/floor_io" both "$corpus" "$work/floor" "$xb" "$yb" "$tb"
    if [ "$run" -gt 0 ]; then floors+="$(cat "$work/time.txt")"$'\n'; fi
  done
  rm -f "$work"/floor.*
  ( cd "$work/base" && /usr/bin/python3 "$shared_bench/baseline_numpy.py" "$corpus" '*.csv' out.lst \
      --file-type 2 --window-size 50 > /dev/null )
  local same=no
  /usr/bin/python3 "$shared_bench/compare_outputs.py" "$work/base/out.lst" "$work/tool/out.lst" \
      --window-size 50 > "$work/compare.txt" 2>&1 && same=yes
  local tool_s floor_s rss_kb
  tool_s=$(printf '%s' "$times" | median); floor_s=$(printf '%s' "$floors" | median)
  rss_kb=$(printf '%s' "$rsses" | sort -g | tail -1)
  echo "xtr $xb bytes; medians of $runs runs"
  echo "tool   ${tool_s} s  peak RSS $((rss_kb / 1024)) MB"
  echo "floor  ${floor_s} s"
  echo "tool xtr/ytr byte-identical to the baseline: $same"
  awk -v t="$tool_s" -v f="$floor_s" 'BEGIN { printf "ratio tool/floor=%.2f\n", t / f }'
  rm -rf "$work"
}

# Everything but writing the windows: the kfall corpus built with out.xtr a
# link to /dev/null, by default and with THREADS 1.  The page-cache writes
# are what this VM's memory state makes slow or fast from run to run; the
# rest (reading, parsing, windowing, labels, index) moves by a fifth at most
# here, so a change to it shows in these times where the harness's ratios,
# which move by two to three times, cannot tell.
nowrite() {
  local corpus="$bench_root/data/kfall" work
  [ -d "$corpus" ] || { echo "no kfall corpus under $bench_root/data: run the default case first" >&2; return 1; }
  work="$(mktemp -d "$bench_root/nowrite-XXXXXX")"
  local threads
  for threads in default 1; do
    mkdir -p "$work/$threads"
    cp "$binary" "$work/$threads/sigprep"
    printf 'FILE_TYPE 2\n' > "$work/$threads/sigprep.cnf"
    [ "$threads" = default ] || printf 'THREADS %s\n' "$threads" >> "$work/$threads/sigprep.cnf"
  done
  local run elapsed user sys t0 t1
  declare -A walls=() users=() syss=()
  for ((run = 0; run <= runs; run++)); do
    for threads in default 1; do
      rm -f "$work/$threads"/out.*
      ln -s /dev/null "$work/$threads/out.xtr"
      t0=$(date +%s%N)
      ( cd "$work/$threads" && /usr/bin/time -f '%U %S' -o "$work/time.txt" \
          ./sigprep -r "$corpus" '*.csv' out.lst > /dev/null 2>&1 )
      t1=$(date +%s%N)
      elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
      read -r user sys < "$work/time.txt"
      # The first run of each warms the page cache.
      if [ "$run" -gt 0 ]; then
        walls[$threads]+="$elapsed"$'\n'; users[$threads]+="$user"$'\n'; syss[$threads]+="$sys"$'\n'
      fi
    done
  done
  echo "kfall corpus without writing xtr (a link to /dev/null); medians of $runs runs, taking turns"
  for threads in default 1; do
    printf 'THREADS %-8s %s s  (user %s s, system %s s)\n' "$threads" \
      "$(printf '%s' "${walls[$threads]}" | median)" "$(printf '%s' "${users[$threads]}" | median)" \
      "$(printf '%s' "${syss[$threads]}" | median)"
  done
  rm -rf "$work"
}

cpu_speed="$bench_root/cpu_speed"
mkdir -p "$bench_root"
cc -O2 -o "$cpu_speed" "$here/cpu_speed.c"

# cpu_speed's line for the cores the case runs on, and a note when they are
# uneven
cores_now() {
  local line
  line="$("${pin[@]}" "$cpu_speed")"
  echo "# $line"
  awk -v s="${line##* }" 'BEGIN { if (s > 1.3) print "# the cores ran at uneven speeds: the times of this case depend on where its threads ran" }'
}

# The THREADS 1 case reads its configuration from beside a copy of the
# binary (the executable-side configuration is read first).
one="$(mktemp -d "${TMPDIR:-/tmp}/sigprep-threads1-XXXXXX")"
log="$(mktemp "${TMPDIR:-/tmp}/sigprep-pipeline-bench-XXXXXX")"
trap 'rm -rf "$one" "$log"' EXIT
cp "$binary" "$one/sigprep"
printf 'THREADS 1\n' > "$one/sigprep.cnf"

run_case() {
  local c="$1"
  echo "== $c"
  # The whole run of the 2-core case, probe included, is pinned.
  pin=()
  [ "$c" = 2cores ] && pin=(taskset -c 0,1)
  cores_now
  case "$c" in
    default | 2cores) "${pin[@]}" "$harness" "$binary" --runs "$runs" ;;
    threads1) "$harness" "$one/sigprep" --runs "$runs" ;;
    long) "$harness" "$binary" --size long --runs "$runs" ;;
    long50) long50 ;;
    nowrite) nowrite ;;
    *) echo "unknown case $c (default, 2cores, threads1, long, long50, nowrite)" >&2; exit 1 ;;
  esac
  cores_now
}

# Per case, one line per harness run: its tool/write_only (tool/floor for
# long50, followed by its peak RSS in MB).
declare -A figures=()
for ((round = 1; round <= repeat; round++)); do
  for c in "${cases[@]}"; do
    run_case "$c" | tee "$log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
    [ "$c" != nowrite ] || continue
    line="$(grep '^ratio ' "$log" | tail -1)"
    figure="${line##*tool/write_only=}"
    [ "$figure" != "$line" ] || figure="${line##*tool/floor=}"
    figure="${figure%% *}"
    if [ "$c" = long50 ]; then
      figure+=" $(awk '/^tool .*peak RSS/ { print $(NF - 1) }' "$log")"
    fi
    figures[$c]+="$figure"$'\n'
  done
done

summarised=0
for c in "${cases[@]}"; do [ "$c" = nowrite ] || summarised=1; done
[ "$summarised" = 1 ] || exit 0
echo "== summary: per case, each harness run's tool/write_only (long50: tool/floor, peak RSS MB), then the median"
for c in "${cases[@]}"; do
  [ "$c" != nowrite ] || continue
  values="$(printf '%s' "${figures[$c]}" | awk '{ print $1 }' | tr '\n' ' ')"
  printf '%-9s %s  median %s' "$c" "$values" "$(printf '%s' "${figures[$c]}" | awk '{ print $1 }' | median)"
  if [ "$c" = long50 ]; then
    printf '  peak RSS %s MB at most' "$(printf '%s' "${figures[$c]}" | awk '{ print $2 }' | sort -g | tail -1)"
  fi
  echo
done
