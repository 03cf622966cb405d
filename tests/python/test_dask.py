"""The route beyond one machine: a Dask cluster (here worker processes on
this machine, loopback only) analyses map files with the module. The
results that come back to the client hold the bits of the direct calls, and
an archive run with vorlan4.dask gives the batch's table and files, also
when it is stopped half-way and resumed."""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time
import types

import numpy as np
import pytest

import vorlan4
import vorlan4.dask
from conftest import FIGURES, assert_frame_is_the_table, batch_table, build_archive, tree

import cluster_plugins
import dask.bag
import distributed

pandas = pytest.importorskip("pandas", reason="vorlan4.dask.analyse_archive needs pandas (python3-pandas)")

ARRAYS = ("eigenvalues", "ratios", "cumulative", "loadings", "scores", "shares", "means", "sd")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                                       dashboard_address=":0", silence_logs=50)
    with cluster, distributed.Client(cluster) as connected:
        yield connected


@pytest.fixture(scope="module")
def archive(generate_maps, tmp_path_factory):
    import subprocess
    folder = tmp_path_factory.mktemp("archive")
    paths = []
    for seed in range(1, 13):
        path = folder / f"s{seed}.txt"
        subprocess.run([generate_maps, "--kind", "at", "--records", "200", "--seed", str(seed),
                        "--layout", "one-line", "--output", str(path)], check=True)
        paths.append(str(path))
    return paths


def test_client_map_brings_back_the_bits_of_direct_calls(client, archive, tmp_path):
    futures = client.map(vorlan4.analyse, archive + [str(tmp_path / "gone.txt")])
    results = client.gather(futures[:-1])
    for result, path in zip(results, archive):
        direct = vorlan4.analyse(path)
        assert result.path == path
        for attribute in ARRAYS:
            np.testing.assert_array_equal(getattr(result, attribute).view(np.uint32),
                                          getattr(direct, attribute).view(np.uint32))
    # a failure on a worker is the same exception in the client
    with pytest.raises(vorlan4.MapFileNotFoundError) as raised:
        futures[-1].result()
    assert raised.value.number == 29


def test_a_bag_of_results(client, archive):
    # the mean contribution ratios of an archive, summed on the workers and
    # aggregated on the client
    bag = dask.bag.from_sequence(archive, npartitions=4).map(vorlan4.analyse)
    total, count = bag.map(lambda r: (r.ratios.astype(np.float64), 1)).fold(
        lambda a, b: (a[0] + b[0], a[1] + b[1])).compute()
    mean_ratios = total / count
    direct = [vorlan4.analyse(p).ratios.astype(np.float64) for p in archive]
    assert count == len(archive)
    np.testing.assert_allclose(mean_ratios, np.mean(direct, axis=0), rtol=1e-12)


# ---------------------------------------------------------------------------
# vorlan4.dask: an archive as a batch runs it

@pytest.fixture(scope="module")
def big(generate_maps, tmp_path_factory):
    return build_archive(generate_maps, tmp_path_factory.mktemp("big"), 150)


@pytest.fixture(scope="module")
def batch(program, big, tmp_path_factory):
    """The batch on the archive with -o and --export: its table, its files,
    its status and its lines on standard error."""
    folder = tmp_path_factory.mktemp("batch")
    table, rows, done = batch_table(program, big, folder, "-o", folder / "out", "--export")
    assert done.returncode == 24  # the first failure of the list: end of file
    return types.SimpleNamespace(folder=folder, table=table, rows=rows[1:], files=tree(folder / "out"),
                                 status=done.returncode, stderr=done.stderr)


def fresh_output_folder(batch):
    """The batch's output folder, emptied: the messages that name a score
    file there are then the batch's."""
    out = batch.folder / "out"
    shutil.rmtree(out, ignore_errors=True)
    return out


def no_temporary_files(*folders):
    return [p for folder in folders for p in pathlib.Path(folder).rglob("*.tmp")] == []


def assert_the_bits_of_the_table(frame, local):
    """The figures of the rows that succeeded in both are the program's bits,
    NaN too (the text of the table cannot show a NaN's)."""
    both = ((frame.status == 0) & (local.status == 0)).to_numpy()
    assert both.sum() > len(frame) / 2
    assert frame[FIGURES].to_numpy()[both].tobytes() == local[FIGURES].to_numpy()[both].tobytes()


def test_an_archive_gives_the_batchs_table_and_files(client, big, batch, tmp_path):
    out, table = fresh_output_folder(batch), tmp_path / "table.csv"
    frame = vorlan4.dask.analyse_archive(client, big.paths, output_dir=out, export=True, table=table,
                                         partition_size=7)
    assert table.read_bytes() == batch.table
    assert tree(out) == batch.files
    assert_frame_is_the_table(frame, batch.rows)
    assert_the_bits_of_the_table(frame, vorlan4.table(big.paths))
    assert no_temporary_files(out, tmp_path)


def test_score_files_beside_the_data_files(client, program, generate_maps, tmp_path):
    # the batch and the cluster each on an archive of their own, alike
    ours = build_archive(generate_maps, tmp_path / "ours", 30)
    theirs = build_archive(generate_maps, tmp_path / "theirs", 30)
    _, rows, _ = batch_table(program, theirs, tmp_path / "batch")
    frame = vorlan4.dask.analyse_archive(client, ours.paths, partition_size=4)
    assert tree(tmp_path / "ours") == tree(tmp_path / "theirs")
    assert list(frame.status) == [int(row[3]) for row in rows[1:]]


def test_the_command_prints_and_ends_as_the_batch(client, big, batch):
    listed = batch.folder / "list"
    table = batch.folder / "cluster.csv"
    done = subprocess.run([sys.executable, "-m", "vorlan4.dask", "--scheduler", client.scheduler.address,
                           "--partition-size", "11", "-0", "--files-from", listed, "-o", fresh_output_folder(batch),
                           "--export", "--table", table], capture_output=True, timeout=300,
                          env={**os.environ, "VORLAN4_CONSOLE_ENCODING": "utf-8"})
    assert (done.returncode, done.stderr) == (batch.status, batch.stderr)
    assert done.stdout == b""
    assert table.read_bytes() == batch.table
    assert tree(batch.folder / "out") == batch.files


def test_folders_on_the_command_line_are_the_batchs(client, program, generate_maps, tmp_path):
    # -r: the folder named, its subfolders' files at their paths below -o DIR
    build_archive(generate_maps, tmp_path / "archive", 20)
    results = {}
    for who in ("batch", "cluster"):
        out = tmp_path / "out"
        command = ([program] if who == "batch" else
                   [sys.executable, "-m", "vorlan4.dask", "--scheduler", client.scheduler.address])
        done = subprocess.run([*command, "-q", "-r", "-o", out, "--table", tmp_path / "table.csv",
                               tmp_path / "archive"], capture_output=True, timeout=300,
                              env={**os.environ, "VORLAN4_CONSOLE_ENCODING": "utf-8"})
        results[who] = (done.returncode, done.stderr, (tmp_path / "table.csv").read_bytes(), tree(out))
        shutil.rmtree(out)
    assert results["cluster"] == results["batch"]
    assert any("/" in name for name in results["batch"][3])


REFUSED_LINES = [
    ("-u with --table", ["-u", "--table", "t.csv", "a.txt"], "options '--table' and '-u' do not go together"),
    ("another suffix in a list", ["--files-from", "LIST"], "'b.csv' is not a map file"),
    ("no FILE a map file", ["b.csv"], "b.csv: no such file or folder"),
    ("an empty line in a list", ["--files-from", "LIST"], "line 2 of the file list"),
    ("--check", ["--check", "a.txt"], "option '--check' is not for a cluster"),
    ("no file", ["-u"], "are for batch runs"),
]


@pytest.mark.parametrize("what, args, message", REFUSED_LINES, ids=[c[0] for c in REFUSED_LINES])
def test_the_command_refuses_what_the_batch_refuses(what, args, message, tmp_path):
    (tmp_path / "list").write_text("a.txt\n\nb.txt\n" if what.startswith("an empty") else "a.txt\nb.csv\n")
    args = [str(tmp_path / "list") if a == "LIST" else a for a in args]
    done = subprocess.run([sys.executable, "-m", "vorlan4.dask", "--scheduler", "tcp://127.0.0.1:9", *args],
                          capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 2
    assert done.stderr.startswith("vorlan4: ") and message in done.stderr, done.stderr
    assert sorted(os.listdir(tmp_path)) == ["list"]


def test_what_analyse_archive_refuses_before_any_task(client, big, tmp_path):
    cases = [
        (dict(partition_size=0), ValueError, "at least 1"),
        (dict(partition_size="9"), TypeError, "integer"),
        (dict(update=True, table=tmp_path / "t.csv"), ValueError, "do not go together"),
        (dict(table=tmp_path / "no" / "t.csv"), OSError, "cannot write the table"),
    ]
    for keywords, error, text in cases:
        with pytest.raises(error, match=text):
            vorlan4.dask.analyse_archive(client, big.paths, output_dir=tmp_path / "out", **keywords)
    with pytest.raises(TypeError, match="list of paths"):
        vorlan4.dask.analyse_archive(client, big.paths[0])
    # a name the batch refuses: refused on the worker that plans the list
    with pytest.raises(ValueError, match="notes.csv' is not a map file"):
        vorlan4.dask.analyse_archive(client, big.paths + [str(tmp_path / "notes.csv")],
                                     output_dir=tmp_path / "out", table=tmp_path / "t.csv")
    assert os.listdir(tmp_path) == []


# A run held half-way: a cluster of one worker that pauses once its second
# task of the archive is done, the command run on it.

@pytest.fixture(scope="module")
def one_worker():
    cluster_plugins.send_by_value()
    # no memory limit: nothing resumes a paused worker but the test
    cluster = distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=":0", silence_logs=50, memory_limit=0)
    with cluster, distributed.Client(cluster) as connected:
        yield connected


def wait_for(condition, what, seconds=120):
    """Waits for `condition` (checked every 20 ms) up to a bound far beyond
    what it needs; the bound only keeps a broken run from hanging the suite."""
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, f"no {what} within {seconds} s"
        time.sleep(0.02)


def held_command(client, tmp_path, *args):
    """The command on `client`'s cluster, once its worker has paused with
    two or three tasks done and none under way."""
    marker = tmp_path / "paused"
    client.register_worker_plugin(cluster_plugins.PauseAfterParts(2, marker))
    command = subprocess.Popen([sys.executable, "-m", "vorlan4.dask", "--scheduler", client.scheduler.address,
                                "--partition-size", "10", *map(str, args)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env={**os.environ, "VORLAN4_CONSOLE_ENCODING": "utf-8"})
    wait_for(lambda: marker.exists() or command.poll() is not None, "pause of the worker")
    assert command.poll() is None, command.communicate()
    wait_for(lambda: list(client.run(cluster_plugins.executing).values()) == [0], "idle worker")
    return command


def released(client):
    """Once the tasks of the command are gone from the cluster."""
    client.unregister_worker_plugin(cluster_plugins.PauseAfterParts.name)
    wait_for(lambda: client.run_on_scheduler(cluster_plugins.archive_tasks) == [], "release of the tasks")


def test_ctrl_c_stops_the_command_with_the_rows_done(one_worker, big, batch, tmp_path):
    table = tmp_path / "table.csv"
    out = fresh_output_folder(batch)
    command = held_command(one_worker, tmp_path, "-0", "--files-from", batch.folder / "list", "-o", out,
                           "--table", table)
    try:
        command.send_signal(signal.SIGINT)
        _, stderr = command.communicate(timeout=120)
    finally:
        released(one_worker)
        one_worker.run(cluster_plugins.resume)
    assert command.returncode == 130
    summary = stderr.decode().splitlines()[-1]
    assert summary.startswith(f"vorlan4: {len(big.paths)} files: ") and summary.endswith(" not started")
    # the rows of the files done, from the first on, and their score files
    rows = table.read_bytes().split(b"\n")
    expected = batch.table.split(b"\n")
    assert 20 <= len(rows) - 2 <= 30 and rows[:-1] == expected[:len(rows) - 1]
    assert no_temporary_files(tmp_path, out)


def test_update_after_a_run_killed_half_way_analyses_what_is_missing(one_worker, program, big, batch, tmp_path):
    out = fresh_output_folder(batch)
    command = held_command(one_worker, tmp_path, "-0", "--files-from", batch.folder / "list", "-o", out)
    command.kill()
    command.communicate(timeout=120)
    released(one_worker)
    written = {str(p.relative_to(out)): p.stat() for p in out.rglob("*") if p.is_file()}
    one_worker.run(cluster_plugins.resume)
    score_files = {name: data for name, data in batch.files.items() if name.endswith((".pct", ".pcs"))}
    assert 0 < len(written) < len(score_files) / 2
    # the batch's -u on a copy of what the killed run left
    theirs = tmp_path / "theirs"
    shutil.copytree(out, theirs)
    done = subprocess.run([program, "-q", "-u", "-0", "--files-from", batch.folder / "list", "-o", theirs],
                          capture_output=True, timeout=300, env={**os.environ, "VORLAN4_CONSOLE_ENCODING": "utf-8"})
    frame = vorlan4.dask.analyse_archive(one_worker, big.paths, output_dir=out, update=True, partition_size=10)
    # the files passed over are those whose score file was there (a list's
    # entries keep their paths below the output folder); their score files
    # are left as they were
    passed_over = frame.index[frame.records.isna() & (frame.status == 0)]
    assert {os.path.splitext(big.paths[i].lstrip("/"))[0] for i in passed_over} == \
        {os.path.splitext(name)[0] for name in written}
    assert all(" is up to date (not older than " in frame.message[i] for i in passed_over)
    for name, before in written.items():
        after = (out / name).stat()
        assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns), name
    # the rest as the batch's -u: the same files, the same count of each end
    assert tree(out) == tree(theirs)
    failures = frame.status[frame.status != 0].value_counts().to_dict()
    line = vorlan4._vorlan4._summary_line(len(frame), int((frame.status == 0).sum()) - len(passed_over),
                                          {int(k): int(v) for k, v in failures.items()}, len(passed_over))
    assert done.stderr.decode().splitlines()[-1] == line
