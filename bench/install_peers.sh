#!/bin/sh
# Installs the libraries the benchmark compares the analysis with (Eigen 3 and
# LAPACKE on OpenBLAS), the tools used for whole-run timings, and NumPy for
# the batch benchmark's peer (bench/numpy_batch.py). Debian packages only;
# run as root.
set -eu
apt-get update
apt-get install -y libbenchmark-dev libeigen3-dev liblapacke-dev libopenblas-dev hyperfine time python3-numpy
