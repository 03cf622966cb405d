"""Many analyses at once: Python threads calling analyse side by side, and
analyse_many on threads of its own, give the bits of one analysis at a time,
in the order given; Ctrl+C stops them cleanly; memory stays flat."""
import concurrent.futures
import os
import signal
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import vorlan4

ARRAYS = ("eigenvalues", "ratios", "cumulative", "loadings", "scores", "shares", "means", "sd")


@pytest.fixture(scope="module")
def fifty(generate_maps, tmp_path_factory):
    folder = tmp_path_factory.mktemp("fifty")
    paths = []
    for seed in range(1, 51):
        kind = "stt" if seed % 5 == 0 else "at"
        path = folder / f"m{seed}.{'stt' if kind == 'stt' else 'txt'}"
        subprocess.run([generate_maps, "--kind", kind, "--records", str(seed * 10), "--seed", str(seed),
                        "--layout", "one-line", "--output", str(path)], check=True)
        paths.append(str(path))
    return paths


def fingerprint(result):
    return (result.path, result.record_count, result.report,
            tuple(getattr(result, a).tobytes() for a in ARRAYS), result.labels.tobytes())


def test_eight_threads_give_the_bits_of_one(fifty):
    alone = [fingerprint(vorlan4.analyse(p)) for p in fifty]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        rounds = [pool.map(lambda p: fingerprint(vorlan4.analyse(p)), fifty) for _ in range(8)]
        for together in rounds:
            assert list(together) == alone


@pytest.mark.parametrize("jobs", [1, 3, None])
def test_analyse_many_yields_in_the_order_given(fifty, jobs):
    order = fifty[::-1] + fifty[:7]
    many = vorlan4.analyse_many(order, jobs=jobs)
    assert len(many) == len(order)
    got = [fingerprint(r) for r in many]
    assert got == [fingerprint(vorlan4.analyse(p)) for p in order]
    with pytest.raises(StopIteration):
        next(many)


def test_failures_are_returned_in_their_place(fifty, tmp_path):
    missing = str(tmp_path / "gone.txt")
    short = tmp_path / "short.txt"
    short.write_text("2\n1\n1 2 3\n")
    order = [fifty[0], missing, fifty[1], str(short), fifty[2]]
    got = list(vorlan4.analyse_many(order, jobs=2, errors="return"))
    assert [type(r).__name__ for r in got] == ["Result", "MapFileNotFoundError", "Result", "AnalysisError",
                                               "Result"]
    assert (got[1].number, got[1].path, got[3].number, got[3].path) == (29, missing, 24, str(short))
    assert [fingerprint(got[i]) for i in (0, 2, 4)] == [fingerprint(vorlan4.analyse(order[i])) for i in (0, 2, 4)]


def test_a_failure_raises_where_it_stands(fifty, tmp_path):
    missing = str(tmp_path / "gone.txt")
    many = vorlan4.analyse_many(fifty[:3] + [missing] + fifty, jobs=4)
    assert [r.path for r in (next(many), next(many), next(many))] == fifty[:3]
    with pytest.raises(vorlan4.MapFileNotFoundError):
        next(many)
    with pytest.raises(StopIteration):
        next(many)


REFUSED = [
    ("one path", "m.txt", {}, TypeError, "list of paths"),
    ("a path of another suffix", ["a.txt", "b.csv"], {}, ValueError, "b.csv"),
    ("no jobs", ["a.txt"], {"jobs": 0}, ValueError, "at least 1"),
    ("jobs that are no number", ["a.txt"], {"jobs": "4"}, TypeError, "jobs"),
    ("another way with errors", ["a.txt"], {"errors": "ignore"}, ValueError, "'raise' or 'return'"),
    ("an unknown keyword", ["a.txt"], {"kind": "AT"}, TypeError, ""),
]


@pytest.mark.parametrize("what, paths, keywords, error, text", REFUSED, ids=[c[0] for c in REFUSED])
def test_analyse_many_refuses_before_anything_runs(what, paths, keywords, error, text):
    with pytest.raises(error, match=text):
        vorlan4.analyse_many(paths, **keywords)


def test_no_paths_yield_nothing():
    assert list(vorlan4.analyse_many([])) == []


def test_ctrl_c_stops_the_files_and_raises_in_the_caller(fifty):
    # In a process of its own: SIGINT once the first result has been taken.
    # The workers run at most a few files ahead of the results taken, so
    # the rest of the 2,000 files are still held back when the signal
    # comes, however fast the machine is.
    script = textwrap.dedent("""
        import os, signal, sys, time, vorlan4
        paths = sys.argv[1:] * 40
        threads = len(os.listdir("/proc/self/task"))
        got = 0
        try:
            with vorlan4.analyse_many(paths, jobs=4) as many:
                for result in many:
                    got += 1
                    if got == 1:
                        os.kill(os.getpid(), signal.SIGINT)
        except KeyboardInterrupt:
            # The with block has stopped the workers and joined them. A
            # joined thread can still be listed for a moment, until the
            # kernel has reaped it: wait for that (a worker that was not
            # joined never goes, and the bound then ends the wait).
            left = len(os.listdir("/proc/self/task"))
            bound = time.monotonic() + 60
            while left != threads and time.monotonic() < bound:
                time.sleep(0.001)
                left = len(os.listdir("/proc/self/task"))
            print("interrupted", got, len(paths), left - threads)
        # the module goes on working
        print(vorlan4.analyse(paths[0]).record_count)
    """)
    done = subprocess.run([sys.executable, "-c", script, *fifty], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    first, second = done.stdout.split("\n")[:2]
    word, got, total, threads_left = first.split()
    assert word == "interrupted" and 0 < int(got) < int(total)
    assert threads_left == "0"  # every worker has finished
    assert second == "10"


def resident_kib():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def test_ten_thousand_calls_leave_memory_flat(tmp_path, fifty):
    missing = str(tmp_path / "gone.txt")
    records = np.arange(5 * 64).reshape(5, 64) % 17

    def calls(count):
        for i in range(count):
            if i % 4 == 0:
                vorlan4.analyse(fifty[0])
            elif i % 4 == 1:
                vorlan4.analyse_records(records).scores
            elif i % 4 == 2:
                try:
                    vorlan4.analyse(missing)
                except FileNotFoundError:
                    pass
            else:
                list(vorlan4.analyse_many(fifty[:1], jobs=1))

    calls(1000)
    before = resident_kib()
    calls(9000)
    assert resident_kib() - before < 4096
