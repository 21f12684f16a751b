#!/usr/bin/env bash
# The build pipeline's cases, each through the shared benchmark harness
# (../shared/bench/run_bench.sh: tool, numpy baseline and I/O floor timed in
# one run, byte comparison with the baseline), medians of RUNS runs:
#
#   default   kfall corpus (2,000 x 1,500 rows), default settings but FILE_TYPE 2
#   2cores    the same, the whole run pinned to cores 0 and 1 (taskset)
#   threads1  the same with THREADS 1 (set beside a copy of the binary)
#   long      3 recordings x 2,000,000 rows, window 50: gigabytes of windows
#             per recording; peak RSS is the figure to watch
#
#   bench/pipeline_bench.sh [binary] [case...]      (all cases by default)
#
# Environment: RUNS (3), HARNESS (../shared/bench/run_bench.sh beside the
# project), BENCH_ROOT as the harness takes it.  Results: the harness's
# output per case on the terminal; the last line of each is
# "ratio tool/floor=X baseline/tool=Y".  Outputs of each case are removed by
# the harness; the corpora stay under $BENCH_ROOT/data for the next run.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
binary="${1:-$here/../build/release/sigprep}"
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
[ -x "$binary" ] || { echo "no binary at $binary (build with: cmake --workflow --preset release)" >&2; exit 1; }
shift || true
harness="${HARNESS:-$here/../../shared/bench/run_bench.sh}"
[ -x "$harness" ] || { echo "no harness at $harness (set HARNESS)" >&2; exit 1; }
runs="${RUNS:-3}"
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(default 2cores threads1 long)

for c in "${cases[@]}"; do
  echo "== $c"
  case "$c" in
    default) "$harness" "$binary" --runs "$runs" ;;
    2cores) taskset -c 0,1 "$harness" "$binary" --runs "$runs" ;;
    threads1)
      # The executable-side configuration is read first: a copy of the
      # binary with THREADS 1 beside it.
      one="$(mktemp -d "${TMPDIR:-/tmp}/sigprep-threads1-XXXXXX")"
      trap 'rm -rf "$one"' EXIT
      cp "$binary" "$one/sigprep"
      printf 'THREADS 1\n' > "$one/sigprep.cnf"
      "$harness" "$one/sigprep" --runs "$runs"
      ;;
    long) "$harness" "$binary" --size long --runs "$runs" ;;
    *) echo "unknown case $c (default, 2cores, threads1, long)" >&2; exit 1 ;;
  esac
done
