#!/usr/bin/env bash
# Checking an archive and the table of a batch: 1,000 generated map files of
# 500 records on a tmpfs. Four commands, alternated in rounds (the order
# turned by one each round, so that the machine's load falls on each alike):
# a first batch (no score file there), the same with --table, --check over
# the score files a batch made (all the same), and a batch run again over
# them. Each with one job (pinned to one CPU) and with JOBS jobs. Prints the
# median wall time and CPU time (user + system) of each, and each one's ratio
# to the first batch of the same round. Figures for docs/performance.md.
#
#   bench/archive_bench.sh [BUILD_DIR] [FILES] [JOBS] [ROUNDS] [CPU]
#   (default: build, 1000, 6, 10, 9)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
files="${2:-1000}"
jobs="${3:-6}"
rounds="${4:-10}"
cpu="${5:-9}"
exe="$build/app/vorlan4"
generate="$build/examples/generate_maps"

work="$(mktemp -d /dev/shm/vorlan4-archive-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/maps"
for i in $(seq 1 "$files"); do
  "$generate" --kind at --records 500 --seed "$i" --layout one-line --output "$work/maps/m$i.txt"
done
cd "$work"
ls maps/m*.txt > list

echo "processor: $(lscpu | sed -n 's/^Model name: *//p') ($(nproc) usable), load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "files: $files of 500 records on $(df --output=fstype maps | tail -1); $rounds rounds"

python3 - "$exe" "$files" "$jobs" "$rounds" "$cpu" <<'PY'
import glob, os, resource, statistics, subprocess, sys, time
exe, files, jobs, rounds, cpu = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5]

def clear():
    for f in glob.glob("maps/*.pct") + glob.glob("t.csv"):
        os.remove(f)

def made():  # the score files of a first batch, for the check and the rerun
    clear()
    subprocess.run([exe, "-q", "-j", jobs, "--files-from", "list"], check=True)

commands = [  # name, prepare, arguments, expected status
    ("first batch", clear, [], 0),
    ("first batch --table", clear, ["--table", "t.csv"], 0),
    ("--check", made, ["--check"], 0),
    ("batch again", made, [], 0),
]
for j in ["1", jobs]:
    pin = ["taskset", "-c", cpu] if j == "1" else []
    wall = {c[0]: [] for c in commands}
    cputime = {c[0]: [] for c in commands}
    ratio = {c[0]: [] for c in commands}
    for r in range(rounds):
        order = commands[r % 4:] + commands[:r % 4]
        got = {}
        for name, prepare, args, status in order:
            prepare()
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            run = subprocess.run(pin + [exe, "-q", "-j", j] + args + ["--files-from", "list"],
                                 stderr=subprocess.DEVNULL)
            elapsed = time.perf_counter() - start
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            assert run.returncode == status, (name, run.returncode)
            wall[name].append(elapsed)
            cputime[name].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
            got[name] = elapsed
        for name in got:
            ratio[name].append(got[name] / got["first batch"])
    print("-j %s%s:" % (j, " (taskset -c %s)" % cpu if pin else ""))
    for name, _, _, _ in commands:
        print("  %-20s wall median %6.3f s (%6.1f us/file, min %6.3f, max %6.3f)  CPU median %6.3f s"
              "  wall / first batch of its round: median %5.3f (min %5.3f, max %5.3f)" % (
                  name, statistics.median(wall[name]), statistics.median(wall[name]) / files * 1e6,
                  min(wall[name]), max(wall[name]), statistics.median(cputime[name]),
                  statistics.median(ratio[name]), min(ratio[name]), max(ratio[name])))
PY
