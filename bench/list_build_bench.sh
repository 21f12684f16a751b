#!/usr/bin/env bash
# Times a list build ("-l") and a folder-search build ("-r" over the corpus
# tree, subject folders below one root) of a synthetic corpus shaped like
# 100 Hz wearable recordings (file type 2), and reports input and output
# throughput and the peak memory of each build.
#
#   bench/list_build_bench.sh [binary]
#
# Environment: RECORDINGS (500), ROWS (1500), RUNS (5), SEED (1),
# WINDOW_SIZE (25), WINDOW_SHIFT (1), KEEP=1 keeps the corpus folder.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
binary="${1:-$here/../build/release/sigprep}"
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
[ -x "$binary" ] || { echo "no binary at $binary (build with: cmake --workflow --preset release)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/sigprep-bench-XXXXXX")"
if [ "${KEEP:-0}" != 1 ]; then trap 'rm -rf "$work"' EXIT; fi

export RECORDINGS="${RECORDINGS:-500}" ROWS="${ROWS:-1500}" RUNS="${RUNS:-5}" SEED="${SEED:-1}"
export WINDOW_SIZE="${WINDOW_SIZE:-25}" WINDOW_SHIFT="${WINDOW_SHIFT:-1}"
time_v=""
if [ -x /usr/bin/time ] && /usr/bin/time -v true >/dev/null 2>&1; then time_v=/usr/bin/time; fi

python3 - "$binary" "$work" "$time_v" <<'PY'
import math, os, random, re, resource, statistics, subprocess, sys, time

binary, work, time_v = sys.argv[1], sys.argv[2], sys.argv[3]
recordings = int(os.environ["RECORDINGS"]); rows = int(os.environ["ROWS"])
runs = int(os.environ["RUNS"]); seed = int(os.environ["SEED"])
window_size = int(os.environ["WINDOW_SIZE"]); window_shift = int(os.environ["WINDOW_SHIFT"])
rng = random.Random(seed)

# Corpus: KFall-like rows (time, frame, acc g, gyro deg/s, Euler deg), one
# recording in three with a fall and its span file.
header = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ,EulerX,EulerY,EulerZ\n"
corpus = os.path.join(work, "corpus")
os.makedirs(corpus)
list_lines = []
input_bytes = 0
for r in range(recordings):
    subject = "SA%02d" % (r % 30 + 1)
    folder = os.path.join(corpus, subject)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "%sT%02dR%02d.csv" % (subject, r % 36 + 1, r // 30 + 1))
    fall = r % 3 == 0
    start = rng.randint(rows // 3, rows // 2)
    end = start + rng.randint(40, 120)
    phase = rng.random() * 6.3
    out = [header]
    for i in range(1, rows + 1):
        t = i / 100.0
        burst = 2.5 if fall and start <= i <= end else 0.0
        ax = -0.98 + 0.05 * math.sin(t * 6.1 + phase) + rng.gauss(0, 0.02 + burst * 0.4)
        ay = 0.02 * math.cos(t * 3.3) + rng.gauss(0, 0.02 + burst * 0.3)
        az = 0.21 + rng.gauss(0, 0.02 + burst * 0.3)
        gx, gy, gz = (rng.gauss(0, 2.0 + burst * 60) for _ in range(3))
        ex, ey, ez = -2.7 + rng.gauss(0, 0.3), 80.3 + rng.gauss(0, 0.3), -167.5 + rng.gauss(0, 0.3)
        out.append("%.2f,%d,%.6g,%.6g,%.6g,%.6g,%.6g,%.6g,%.4g,%.4g,%.4g\n"
                   % (t, i, ax, ay, az, gx, gy, gz, ex, ey, ez))
    text = "".join(out)
    with open(path, "w") as f:
        f.write(text)
    input_bytes += len(text)
    if fall:
        with open(path[:-3] + "csi", "w") as f:
            f.write("# subject,task,event_start_row,event_end_row\n%s,T%02d,%d,%d\n"
                    % (subject, r % 36 + 1, start, end))
    list_lines.append(path + "\n")
run_dir = os.path.join(work, "run")
os.makedirs(run_dir)
with open(os.path.join(run_dir, "bench.lst"), "w") as f:
    f.writelines(list_lines)
with open(os.path.join(run_dir, "sigprep.cnf"), "w") as f:
    f.write("FILE_TYPE 2\nWINDOW_SIZE %d\nWINDOW_SHIFT %d\n" % (window_size, window_shift))

def build(args):
    cmd = [binary] + args
    if time_v:
        cmd = [time_v, "-v"] + cmd
    t0 = time.perf_counter()
    p = subprocess.run(cmd, cwd=run_dir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - t0
    if p.returncode != 0:
        sys.exit("build %s failed with status %d" % (" ".join(args), p.returncode))
    peak_kib = None
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    if m:
        peak_kib = int(m.group(1))
    return elapsed, peak_kib

def measure(args, base):
    build(args)  # warm the page cache
    times, peaks = [], []
    for _ in range(runs):
        elapsed, peak = build(args)
        times.append(elapsed)
        if peak is not None:
            peaks.append(peak)
    if not peaks:  # no /usr/bin/time: the largest child so far
        peaks.append(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
    output = sum(os.path.getsize(os.path.join(run_dir, base + "." + e)) for e in ("xtr", "ytr", "xyl"))
    return times, peaks, output

builds = [("-l", ["-l", "bench.lst"], "bench"),
          ("-r", ["-r", corpus, "*.csv", "found.lst"], "found"),
          # The same search with a selector that matches nothing: the walk alone.
          ("-r walk only", ["-r", corpus, "*.none", "none.lst"], "none")]
results = [(name,) + measure(args, base) for name, args, base in builds]
output_bytes = results[0][3]
with open(os.path.join(run_dir, "found.lst")) as f:
    found = sum(1 for _ in f)
if found != recordings:
    sys.exit("-r listed %d recordings of %d" % (found, recordings))

# The floor for comparison: reading the inputs and writing as many bytes.
def pure_io():
    t0 = time.perf_counter()
    for line in list_lines:
        with open(line.rstrip("\n"), "rb") as f:
            while f.read(1 << 20):
                pass
    block = b"\0" * (1 << 20)
    with open(os.path.join(run_dir, "io.bin"), "wb") as f:
        left = output_bytes
        while left > 0:
            left -= f.write(block[:min(left, len(block))])
    elapsed = time.perf_counter() - t0
    os.remove(os.path.join(run_dir, "io.bin"))
    return elapsed
io = statistics.median(pure_io() for _ in range(3))

mb = 1e6
print("corpus       : %d recordings x %d rows (file type 2), window_size %d, window_shift %d"
      % (recordings, rows, window_size, window_shift))
print("pure I/O     : %.3f s (read input + write output bytes)" % io)
for name, times, peaks, output in results:
    median = statistics.median(times)
    print("%s" % name)
    print("  build      : median %.3f s of %d runs (min %.3f, max %.3f)"
          % (median, runs, min(times), max(times)))
    if output == 0:  # nothing windowed: only the time and memory tell
        print("  peak memory: %.1f MiB%s" % (max(peaks) / 1024, "" if time_v else " (getrusage)"))
        continue
    print("  input      : %.1f MB    output: %.1f MB" % (input_bytes / mb, output / mb))
    print("  input rate : %.1f MB/s" % (input_bytes / mb / median))
    print("  output rate: %.1f MB/s" % (output / mb / median))
    print("  peak memory: %.1f MiB%s" % (max(peaks) / 1024, "" if time_v else " (getrusage)"))
    print("  build / pure I/O = %.2f" % (median / io))
PY
