#!/usr/bin/python3
"""An archive on a Dask cluster of this machine against the batch, in
alternating rounds (figures for docs/performance.md): the same generated map
files (AT, 1 to 500 records, seeds 1 to N) analysed by `vorlan4 -q
--files-from LIST` and by vorlan4.dask.analyse_archive on a LocalCluster of
the processors this process may use (worker processes, Dask's own split of
them unless --workers and --threads are given), each writing the score files
beside the data files. The cluster is started once, before the rounds; its
start is not counted.

    bench/dask_bench.py BUILD_DIR [--files 12000] [--rounds 5] [--folder /dev/shm]
                        [--workers W --threads T] [--partition-size 500]

Needs a build with the module (and python3-distributed, python3-pandas).
"""
import argparse
import concurrent.futures
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--files", type=int, default=12000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--folder", default="/dev/shm")
    parser.add_argument("--workers", type=int)
    parser.add_argument("--threads", type=int)
    parser.add_argument("--partition-size", type=int, default=500)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import distributed
    import vorlan4.dask

    program = build / "app" / "vorlan4"
    generate = build / "examples" / "generate_maps"
    cores = len(os.sched_getaffinity(0))
    model = subprocess.run(["lscpu"], capture_output=True, text=True).stdout.split("Model name:")[1].splitlines()[0]
    print(f"processor: {model.strip()}, {cores} usable; instruction set {vorlan4.instruction_set}")
    folder = pathlib.Path(tempfile.mkdtemp(prefix="vorlan4-dask-bench-", dir=args.folder))
    try:
        paths = [str(folder / f"m{seed}.txt") for seed in range(1, args.files + 1)]

        def make(seed):
            subprocess.run([str(generate), "--kind", "at", "--records", str(1 + seed * 7919 % 500), "--seed",
                            str(seed), "--layout", "one-line", "--output", paths[seed - 1]], check=True)

        with concurrent.futures.ThreadPoolExecutor(cores) as pool:
            list(pool.map(make, range(1, args.files + 1)))
        listed = folder / "list"
        listed.write_text("".join(p + "\n" for p in paths))

        def batch():
            start = time.perf_counter()
            subprocess.run([str(program), "-q", "--files-from", str(listed)], check=True, capture_output=True)
            return time.perf_counter() - start

        split = {}
        if args.workers:
            split["n_workers"] = args.workers
        if args.threads:
            split["threads_per_worker"] = args.threads
        with distributed.LocalCluster(processes=True, dashboard_address=":0", silence_logs=50, **split) as cluster, \
                distributed.Client(cluster) as client:
            workers = client.scheduler_info()["workers"].values()
            print(f"cluster: {len(workers)} worker processes of {sorted({w['nthreads'] for w in workers})} threads; "
                  f"{args.files} files, tasks of {args.partition_size}")

            def archive():
                start = time.perf_counter()
                frame = vorlan4.dask.analyse_archive(client, paths, partition_size=args.partition_size)
                elapsed = time.perf_counter() - start
                assert (frame.status == 0).all()
                return elapsed

            batch()  # the score files written once, and the files read into the page cache
            archive()
            times = {"batch": [], "cluster": []}
            for number in range(args.rounds):
                order = [("batch", batch), ("cluster", archive)]
                for name, run in order if number % 2 == 0 else order[::-1]:
                    times[name].append(run())
                load = os.getloadavg()[0]
                print(f"round {number + 1}: batch {times['batch'][-1]:.3f} s, cluster {times['cluster'][-1]:.3f} s, "
                      f"ratio {times['batch'][-1] / times['cluster'][-1]:.2f}, load {load:.1f}")
        b, c = statistics.median(times["batch"]), statistics.median(times["cluster"])
        ratios = [x / y for x, y in zip(times["batch"], times["cluster"])]
        print(f"medians: batch {b:.3f} s ({args.files / b:.0f} files/s), cluster {c:.3f} s "
              f"({args.files / c:.0f} files/s); throughput of the cluster / the batch: "
              f"{statistics.median(ratios):.2f} (rounds {min(ratios):.2f} to {max(ratios):.2f})")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
