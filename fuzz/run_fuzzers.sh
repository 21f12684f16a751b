#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan) and runs each one
# for SECONDS seconds (default 20) on a scratch copy of its seed corpus.
# Exits non-zero on the first finding; the crashing input is kept under
# build/fuzz/findings/.  Run longer with e.g.  fuzz/run_fuzzers.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
cmake --workflow --preset fuzz >/dev/null
findings=build/fuzz/findings
mkdir -p "$findings"
status=0
for bin in build/fuzz/*_fuzz; do
  name=$(basename "$bin")
  case " ${*:-$name} " in *" $name "*) ;; *) continue ;; esac
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  echo "== $name: ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$findings/$name-" -print_final_stats=1 "$work" 2>"$work.log"; then
    tail -n 40 "$work.log"
    echo "== $name: FINDING (see $findings)"
    status=1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work.log" | sed "s/^/   /"
  rm -rf "$work" "$work.log"
done
exit $status
