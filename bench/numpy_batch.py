#!/usr/bin/env python3
"""What a researcher would otherwise write: the same analysis of many map files
with NumPy, over all cores with multiprocessing.

For each map file: the values read with one call of NumPy's text parser, the
60 leads kept, centred, the covariance with divisor n, numpy.linalg.eigh, the
scores on all 60 components and the shares of the first three in the sum of
their magnitudes, written beside the file as NAME.pct / NAME.pcs in the
program's layout. Single precision, as the program works (eigh on float32
calls LAPACK's ssyevd). The figures are those of a PCA, not the program's
bits: this is a benchmark peer, not a reference.

    numpy_batch.py [-j N] [--files-from LIST] [FILE...]
"""
import argparse
import multiprocessing
import os
import sys
import time
import warnings

# The processes are the parallelism: one BLAS thread each (a BLAS that
# started a thread per core in every process would oversubscribe them).
for variable in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(variable, "1")

import numpy as np  # noqa: E402  (after the thread settings, which it reads when loaded)

EXCLUDED = (25, 32, 39, 46)
KEPT = np.array([c - 1 for c in range(1, 65) if c not in EXCLUDED])


def read_values(path):
    with open(path, "rb") as f:
        text = f.read()
    # The fastest parser NumPy has for whitespace-separated integers (faster
    # than loadtxt or a split in Python); it warns that it is deprecated.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return np.fromstring(text, dtype=np.int64, sep=" ")


def analyse(path):
    values = read_values(path)
    n = int(values[0])
    records = values[1:1 + n * 65].reshape(n, 65)
    labels = records[:, 0]
    leads = records[:, 1:][:, KEPT].astype(np.float32)
    centred = leads - leads.mean(axis=0, dtype=np.float32)
    covariance = (centred.T @ centred) / np.float32(n)
    eigenvalues, vectors = np.linalg.eigh(covariance)
    vectors = vectors[:, ::-1]  # descending eigenvalues
    scores = centred @ vectors
    with np.errstate(invalid="ignore", divide="ignore"):
        shares = np.abs(scores[:, :3]) / np.abs(scores).sum(axis=1, keepdims=True)
    lines = [
        "%5d\t%8d\t%8.4f\t%8.4f\t%8.4f\t\r\n" % (r + 1, labels[r], s[0], s[1], s[2])
        for r, s in enumerate(shares.tolist())
    ]
    stem, suffix = os.path.splitext(path)
    with open(stem + (".pcs" if suffix.lower() == ".stt" else ".pct"), "w", newline="") as out:
        out.write("".join(lines))
    return float(eigenvalues.sum())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--files-from")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = list(args.files)
    if args.files_from:
        with open(args.files_from) as f:
            files += [line.rstrip("\r\n") for line in f if line.strip()]
    start = time.perf_counter()
    if args.jobs == 1:
        for path in files:
            analyse(path)
    else:
        with multiprocessing.Pool(args.jobs) as pool:
            pool.map(analyse, files, chunksize=max(1, len(files) // (args.jobs * 8)))
    elapsed = time.perf_counter() - start
    print("%d files in %.3f s: %.0f files/s (%d jobs)" % (len(files), elapsed, len(files) / elapsed, args.jobs),
          file=sys.stderr)


if __name__ == "__main__":
    main()
