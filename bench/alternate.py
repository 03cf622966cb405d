#!/usr/bin/env python3
"""Alternates benchmark executables in rounds, so that a slow minute of a
shared machine falls on all of them alike.

  bench/alternate.py --rounds 8 --filter 'BM_(CR|Analysis)$' OLD NEW [...]

Each round runs every executable once (pinned with taskset to --cpu, with
OPENBLAS_NUM_THREADS=1 and the environment's VORLAN4_ISA), with
--repetitions repetitions; a round's figure for a benchmark is its fastest
repetition, and the table gives the median over the rounds (and the fastest)
of each executable, in microseconds of wall time."""
import argparse, json, os, statistics, subprocess, sys

p = argparse.ArgumentParser()
p.add_argument("--rounds", type=int, default=8)
p.add_argument("--repetitions", type=int, default=3)
p.add_argument("--filter", default=".")
p.add_argument("--cpu", default="14")
p.add_argument("exes", nargs="+")
a = p.parse_args()
env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
results = {exe: {} for exe in a.exes}
for _ in range(a.rounds):
    for exe in a.exes:
        out = subprocess.run(["taskset", "-c", a.cpu, exe, "--benchmark_filter=" + a.filter,
                              "--benchmark_repetitions=%d" % a.repetitions, "--benchmark_format=json"],
                             env=env, check=True, capture_output=True, text=True).stdout
        best = {}
        for b in json.loads(out)["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            t = b["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
            best[b["run_name"]] = min(best.get(b["run_name"], t), t)
        for name, t in best.items():
            results[exe].setdefault(name, []).append(t)
names = list(results[a.exes[0]].keys())
print("%-22s" % "benchmark" + "".join("%24s" % os.path.basename(os.path.dirname(os.path.dirname(e)) or e)[-24:] for e in a.exes))
for n in names:
    print("%-22s" % n + "".join("%14.1f (%7.1f)" % (statistics.median(results[e][n]), min(results[e][n])) for e in a.exes))
