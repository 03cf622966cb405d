#!/usr/bin/python3
"""The Python module against the program, in alternating rounds (figures for
docs/performance.md):

1. vorlan4.analyse on the 500-record sample against BM_Analysis of the
   benchmark of the same build, both pinned to one CPU (--cpu).
2. vorlan4.analyse_many(jobs=N) against the batch `vorlan4 -q -j N` on the
   same generated map files of 500 records in /dev/shm, and against
   bench/numpy_batch.py -j N: N = 1 (per core), then the processors this
   process may use.

    bench/python_bench.py BUILD_DIR [--files 1000] [--rounds 5] [--cpu 7]   (--files 0: part 1 only)

Needs a build with the module and the benchmark (bench/install_peers.sh).
"""
import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import timeit

here = pathlib.Path(__file__).resolve().parent
parser = argparse.ArgumentParser()
parser.add_argument("build")
parser.add_argument("--files", type=int, default=1000)
parser.add_argument("--rounds", type=int, default=5)
parser.add_argument("--cpu", type=int, default=7)
args = parser.parse_args()
build = pathlib.Path(args.build).resolve()
sys.path.insert(0, str(build / "python"))
import vorlan4  # noqa: E402

sample = here.parent / "examples" / "drive-d" / "data" / "map" / "sample.txt"
cores = sorted(os.sched_getaffinity(0))
print(f"processor: {subprocess.run(['lscpu'], capture_output=True, text=True).stdout.split('Model name:')[1].splitlines()[0].strip()}"
      f", {len(cores)} usable; instruction set {vorlan4.instruction_set}")


def bm_analysis():
    done = subprocess.run(["taskset", "-c", str(args.cpu), str(build / "bench" / "vorlan4_bench"),
                           "--benchmark_filter=^BM_Analysis$", "--benchmark_repetitions=5",
                           "--benchmark_report_aggregates_only", "--benchmark_format=json"],
                          capture_output=True, text=True, check=True, env={**os.environ, "OPENBLAS_NUM_THREADS": "1"})
    rows = json.loads(done.stdout)["benchmarks"]
    median = next(r for r in rows if r.get("aggregate_name") == "median")
    return median["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3}[median["time_unit"]]


def module_analyse():
    os.sched_setaffinity(0, {args.cpu})
    try:
        timer = timeit.Timer(lambda: vorlan4.analyse(str(sample)))
        calls = 200
        return statistics.median(t / calls for t in timer.repeat(5, calls)) * 1e6
    finally:
        os.sched_setaffinity(0, set(cores))


print("\n1. one file, pinned to CPU %d: median of each round (us)" % args.cpu)
ratios = []
for round_ in range(args.rounds):
    if round_ % 2 == 0:
        bench, module = bm_analysis(), module_analyse()
    else:
        module, bench = module_analyse(), bm_analysis()
    ratios.append(module / bench)
    print(f"  round {round_ + 1}: BM_Analysis {bench:8.1f}   analyse {module:8.1f}   ratio {module / bench:.3f}")
print(f"  median ratio analyse / BM_Analysis: {statistics.median(ratios):.3f}")

if args.files == 0:  # --files 0: the first part only
    sys.exit(0)
work = pathlib.Path(tempfile.mkdtemp(prefix="vorlan4-python-", dir="/dev/shm"))
try:
    paths = []
    for i in range(1, args.files + 1):
        path = work / f"m{i}.txt"
        subprocess.run([str(build / "examples" / "generate_maps"), "--kind", "at", "--records", "500", "--seed",
                        str(i), "--layout", "one-line", "--output", str(path)], check=True)
        paths.append(str(path))
    listing = work / "list"
    listing.write_text("\n".join(paths) + "\n")

    def batch(jobs):
        start = time.perf_counter()
        subprocess.run([str(build / "app" / "vorlan4"), "-q", "-j", str(jobs), "--files-from", str(listing)],
                       check=True, capture_output=True)
        return time.perf_counter() - start

    def many(jobs):
        start = time.perf_counter()
        for result in vorlan4.analyse_many(paths, jobs=jobs):
            pass
        return time.perf_counter() - start

    def numpy_batch(jobs):
        start = time.perf_counter()
        subprocess.run(["/usr/bin/python3", str(here / "numpy_batch.py"), "-j", str(jobs), "--files-from",
                        str(listing)], check=True, capture_output=True)
        return time.perf_counter() - start

    for jobs in (1, len(cores)):
        print(f"\n2. {args.files} files of 500 records in /dev/shm, {jobs} jobs: seconds of each round")
        times = {"batch": [], "analyse_many": [], "numpy": []}
        for round_ in range(args.rounds):
            order = [("batch", batch), ("analyse_many", many), ("numpy", numpy_batch)]
            if round_ % 2:
                order.reverse()
            for name, run in order:
                times[name].append(run(jobs))
            print("  round %d: " % (round_ + 1) + "   ".join(f"{n} {times[n][-1]:.3f}" for n in times))
        medians = {n: statistics.median(t) for n, t in times.items()}
        for name, seconds in medians.items():
            print(f"  {name:13s} median {seconds:.3f} s, {args.files / seconds:8.0f} files/s, "
                  f"{args.files / seconds / jobs:6.1f} files/s per job")
        print(f"  analyse_many / batch throughput: {medians['batch'] / medians['analyse_many']:.3f}")
        print(f"  analyse_many / numpy throughput: {medians['numpy'] / medians['analyse_many']:.2f}")
finally:
    shutil.rmtree(work)
