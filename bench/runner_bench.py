#!/usr/bin/python3
"""The ordered runner that the batch, --check, -u and analyse_many share
(host/ordered_runner.h): the cases where its scheduling, not the analysis,
decides the time, each at the default jobs against -j 1, in alternating
rounds (figures for docs/performance.md):

1. -u over 1 000 unchanged map files (score files newer than the data);
2. -u over the same 1 000 and 20 files that fail among them (they have no
   score file, so each is analysed and fails);
3. a list of 200 000 missing files (every one a failure), standard error
   read through a pipe;
4. vorlan4.analyse_many(paths) in this process against the batch
   `vorlan4 -q` as a whole process, over 1 000 map files of 500 records.

    bench/runner_bench.py BUILD_DIR [OTHER_BUILD_DIR] [--rounds 11] [--missing 200000]

With two builds (before and after a change) both run in every round. The
files are made with examples/generate_maps in a folder of /dev/shm, removed
at the end. Every command runs once a round, the order turned each round;
medians of wall time, and the ratios within each round (default jobs to
-j 1; the batch to analyse_many's loop, each analyse_many in a process of
its own, timed without the interpreter's start), whose medians are the
figures to read on a shared machine.
"""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("builds", nargs="+", help="one build, or two (before and after) alternated round by round")
parser.add_argument("--rounds", type=int, default=11)
parser.add_argument("--missing", type=int, default=200000)
args = parser.parse_args()
builds = [pathlib.Path(b).resolve() for b in args.builds]


def program(build):
    return str(build / "app" / "vorlan4")


def make_map(path, seed, records=500):
    subprocess.run([str(builds[0] / "examples" / "generate_maps"), "--kind", "at", "--records", str(records),
                    "--seed", str(seed), "--layout", "one-line", "--output", str(path)], check=True)


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return time.perf_counter() - start


def in_turn(rounds, runs):
    """Each round runs every (build, label) of `runs` once, the order turned
    by one each round; the first round is not counted."""
    times = {key: [] for key in runs}
    keys = list(runs)
    for round_ in range(rounds + 1):
        turn = round_ % len(keys)
        for key in keys[turn:] + keys[:turn]:
            seconds = runs[key]()
            if round_:
                times[key].append(seconds)
    return times


def alternate(name, arguments):
    runs = {}
    for build in builds:
        runs[(build, "default")] = lambda b=build: timed([program(b), "-q"] + arguments)
        runs[(build, "-j 1")] = lambda b=build: timed([program(b), "-q", "-j", "1"] + arguments)
    times = in_turn(args.rounds, runs)
    for build in builds:
        default, single = times[(build, "default")], times[(build, "-j 1")]
        ratios = [d / s for d, s in zip(default, single)]
        print(f"{name}, {build}: default jobs {statistics.median(default) * 1e3:.1f} ms, -j 1 "
              f"{statistics.median(single) * 1e3:.1f} ms, default / -j 1 median {statistics.median(ratios):.2f} "
              f"({min(ratios):.2f} to {max(ratios):.2f})")


# analyse_many in a process of its own for each build: the median of three
# loops over the paths, in milliseconds.
MANY = """
import statistics, sys, time
sys.path.insert(0, sys.argv[1])
import vorlan4
paths = sys.argv[2:]
times = []
for _ in range(4):
    start = time.perf_counter()
    for result in vorlan4.analyse_many(paths):
        pass
    times.append(time.perf_counter() - start)
print(statistics.median(times[1:]))
"""


def many(build, paths):
    done = subprocess.run([sys.executable, "-c", MANY, str(build / "python")] + paths, check=True,
                          capture_output=True, text=True)
    return float(done.stdout)


print(f"processor: {subprocess.run(['lscpu'], capture_output=True, text=True).stdout.split('Model name:')[1].splitlines()[0].strip()}"
      f", {len(os.sched_getaffinity(0))} usable; load {' '.join(open('/proc/loadavg').read().split()[:3])}")
work = pathlib.Path(tempfile.mkdtemp(prefix="vorlan4-runner-", dir="/dev/shm"))
try:
    archive = work / "archive"
    archive.mkdir()
    for seed in range(1, 1001):
        make_map(archive / f"m{seed}.txt", seed)
    subprocess.run([program(builds[0]), "-q", str(archive)], check=True, stderr=subprocess.DEVNULL)
    unchanged = work / "unchanged"
    shutil.copytree(archive, unchanged)
    failing = work / "failing"
    shutil.copytree(archive, failing)
    for i in range(1, 21):  # m50x.txt sorts between m50.txt and m500.txt: spread among the others
        (failing / f"m{i * 50}x.txt").write_text("2\n1\n1 2 3\n")
    now = time.time() + 10
    for folder in (unchanged, failing):
        for score in folder.glob("*.pct"):
            os.utime(score, (now, now))
    missing = work / "missing.list"
    missing.write_text("".join(f"{work}/none/m{i}.txt\n" for i in range(args.missing)))

    alternate("1. -u, 1 000 unchanged", ["-u", str(unchanged)])
    alternate("2. -u, 1 000 unchanged and 20 failing", ["-u", str(failing)])
    alternate(f"3. {args.missing} missing files", ["--files-from", str(missing)])

    paths = [str(archive / f"m{seed}.txt") for seed in range(1, 1001)]
    runs = {}
    for build in builds:
        runs[(build, "many")] = lambda b=build: many(b, paths)
        runs[(build, "batch")] = lambda b=build: timed([program(b), "-q", str(archive)])
    times = in_turn(args.rounds, runs)
    for build in builds:
        loops, batches = times[(build, "many")], times[(build, "batch")]
        ratios = [b / m for m, b in zip(loops, batches)]
        print(f"4. 1 000 files of 500 records, {build}: analyse_many {statistics.median(loops) * 1e3:.1f} ms, "
              f"the batch {statistics.median(batches) * 1e3:.1f} ms, throughput analyse_many / batch median "
              f"{statistics.median(ratios):.2f} ({min(ratios):.2f} to {max(ratios):.2f})")
    print(f"load at the end: {' '.join(open('/proc/loadavg').read().split()[:3])}")
finally:
    shutil.rmtree(work)
