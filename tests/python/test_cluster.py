"""An archive on a cluster of real hosts on this machine: a scheduler, three
workers and the client, each in a network namespace of its own, joined by
veth pairs to a bridge the test makes (in a namespace of its own too, so
that the addresses are only there), with TCP between them. Over an archive
of a few thousand generated files with broken ones among them, the
DataFrame, the table's bytes and every score file are the batch's for the
same list: as it is, with 10 % of one worker's packets lost (nftables), with
one worker killed with SIGKILL half-way, and a worker lacking the module is
refused before any task. Needs root (ip netns), else it is skipped."""
import os
import pathlib
import pickle
import shutil
import signal
import subprocess
import sys
import types

import numpy as np
import pytest

import vorlan4
from conftest import FIGURES, assert_frame_is_the_table, batch_table, build_archive, tree

pytest.importorskip("pandas", reason="vorlan4.dask.analyse_archive needs pandas (python3-pandas)")

HERE = pathlib.Path(__file__).resolve().parent
SUBNET = "10.213.7"
HOSTS = {"scheduler": 1, "w1": 2, "w2": 3, "w3": 4, "w4": 5, "client": 9}
SCHEDULER = f"tcp://{SUBNET}.1:8786"
# A bound on each wait, far beyond what it needs on a busy machine; it only
# keeps a broken run from hanging the suite.
BOUND = 600


def ip(*args):
    return subprocess.run(["ip", *args], capture_output=True, text=True, timeout=60)


class Network:
    """The namespaces, the bridge and the processes started in them."""

    def __init__(self, tag, folder):
        self.tag, self.folder = tag, folder
        self.processes = []

    def ns(self, host):
        return f"vorlan4-{self.tag}-{host}"

    def make(self):
        hub = self.ns("hub")
        steps = [["netns", "add", hub], ["-n", hub, "link", "add", "br0", "type", "bridge"],
                 ["-n", hub, "link", "set", "br0", "up"]]
        for host, number in HOSTS.items():
            ns = self.ns(host)
            steps += [["netns", "add", ns],
                      ["-n", hub, "link", "add", f"p{number}", "type", "veth", "peer", "name", "eth0", "netns", ns],
                      ["-n", hub, "link", "set", f"p{number}", "master", "br0", "up"],
                      ["-n", ns, "addr", "add", f"{SUBNET}.{number}/24", "dev", "eth0"],
                      ["-n", ns, "link", "set", "eth0", "up"], ["-n", ns, "link", "set", "lo", "up"]]
        for step in steps:
            done = ip(*step)
            if done.returncode != 0:
                return f"ip {' '.join(step)}: {done.stderr.strip()}"
        return None

    # From a folder of their own: python3 -m looks for modules in the current
    # folder first, which must not give a worker the module.
    def start(self, host, args, env, log):
        process = subprocess.Popen(["ip", "netns", "exec", self.ns(host), *args], env=env, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True, cwd=self.folder)
        self.processes.append(process)
        return process

    def run(self, host, args, env):
        return subprocess.run(["ip", "netns", "exec", self.ns(host), *args], env=env, capture_output=True,
                              timeout=BOUND, cwd=self.folder)

    def stop(self, process):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(timeout=60)

    def remove(self):
        for process in self.processes:
            self.stop(process)
        for host in [*HOSTS, "hub"]:
            ip("netns", "del", self.ns(host))


@pytest.fixture(scope="module")
def network(tmp_path_factory):
    if os.geteuid() != 0:
        pytest.skip("network namespaces (ip netns) need root")
    if shutil.which("ip") is None:
        pytest.skip("no ip (iproute2) to make network namespaces with")
    net = Network(os.getpid(), tmp_path_factory.mktemp("hosts"))
    problem = net.make()
    try:
        if problem is not None:
            pytest.skip(f"cannot make the network namespaces: {problem}")
        yield net
    finally:
        net.remove()


def environment(with_module=True):
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    if with_module:
        env["PYTHONPATH"] = os.environ["PYTHONPATH"]
    return env


@pytest.fixture(scope="module")
def cluster(network, tmp_path_factory):
    """The scheduler (which needs none of vorlan4) and workers w1 to w3, each
    a nanny and a worker process of one thread."""
    logs = tmp_path_factory.mktemp("logs")
    python = sys.executable
    network.start("scheduler", [python, "-m", "distributed.cli.dask_scheduler", "--host", f"{SUBNET}.1",
                                "--port", "8786", "--no-dashboard"],
                  environment(with_module=False), open(logs / "scheduler", "w"))
    workers = {}
    for name in ("w1", "w2", "w3"):
        workers[name] = start_worker(network, name, logs, environment())
    return types.SimpleNamespace(network=network, logs=logs, workers=workers)


def start_worker(network, name, logs, env):
    folder = logs / f"{name}-space"
    folder.mkdir(exist_ok=True)
    return network.start(name, [sys.executable, "-m", "distributed.cli.dask_worker", SCHEDULER, "--name", name,
                                "--nthreads", "1", "--host", f"{SUBNET}.{HOSTS[name]}", "--no-dashboard",
                                "--memory-limit", "0", "--local-directory", str(folder), "--death-timeout", "300"],
                         env, open(logs / name, "w"))


@pytest.fixture(scope="module")
def archive(generate_maps, tmp_path_factory):
    return build_archive(generate_maps, tmp_path_factory.mktemp("archive"), 2400)


@pytest.fixture(scope="module")
def batch(program, archive, tmp_path_factory):
    folder = tmp_path_factory.mktemp("batch")
    table, rows, done = batch_table(program, archive, folder, "-o", folder / "out")
    assert done.returncode != 0
    files = tree(folder / "out")
    assert len(files) > 2000
    shutil.rmtree(folder / "out")
    return types.SimpleNamespace(folder=folder, table=table, rows=rows[1:], files=files)


def run_client(cluster, batch, workers=3, marker=None):
    """The client's run on its host: (status, frame or None, what it said)."""
    out, table, frame = batch.folder / "out", batch.folder / "cluster.csv", batch.folder / "frame.pickle"
    shutil.rmtree(out, ignore_errors=True)  # each run writes into the batch's folder, whose names the rows hold
    for path in (table, frame):
        path.unlink(missing_ok=True)
    args = [sys.executable, str(HERE / "cluster_client.py"), SCHEDULER, str(workers), str(batch.folder / "list"),
            str(out), str(table), str(frame)] + ([str(marker)] if marker else [])
    done = cluster.network.run("client", args, environment())
    said = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
    if done.returncode == 3:
        return 3, None, pathlib.Path(f"{frame}.refused").read_text()
    assert done.returncode == 0, said
    with open(frame, "rb") as f:
        return 0, pickle.load(f), said


def assert_the_batchs(batch, frame, local):
    assert (batch.folder / "cluster.csv").read_bytes() == batch.table
    assert tree(batch.folder / "out") == batch.files
    assert_frame_is_the_table(frame, batch.rows)
    both = ((frame.status == 0) & (local.status == 0)).to_numpy()
    assert frame[FIGURES].to_numpy()[both].tobytes() == local[FIGURES].to_numpy()[both].tobytes()
    assert list((batch.folder / "out").glob(".*.tmp")) == []


@pytest.fixture(scope="module")
def local(archive):
    return vorlan4.table(archive.paths)


def test_an_archive_on_the_cluster_is_the_batchs(cluster, batch, local):
    status, frame, said = run_client(cluster, batch)
    assert_the_batchs(batch, frame, local)


def test_with_a_tenth_of_one_workers_packets_lost(cluster, batch, local):
    if shutil.which("nft") is None:
        pytest.skip("no nft (nftables) to lose packets with")
    rules = """table inet vorlan4_loss {
  chain input { type filter hook input priority 0; policy accept; numgen random mod 10 == 0 counter drop; }
  chain output { type filter hook output priority 0; policy accept; numgen random mod 10 == 0 counter drop; }
}
"""
    ns = cluster.network.ns("w2")
    nft = ["ip", "netns", "exec", ns, "nft"]
    done = subprocess.run([*nft, "-f", "-"], input=rules, text=True, capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    try:
        status, frame, said = run_client(cluster, batch)
        counted = subprocess.run([*nft, "list", "table", "inet", "vorlan4_loss"], capture_output=True, text=True,
                                 timeout=60).stdout
    finally:
        subprocess.run([*nft, "delete", "table", "inet", "vorlan4_loss"], timeout=60)
    # packets were lost both ways
    dropped = [int(word) for line in counted.splitlines() if "drop" in line
               for before, word in zip(line.split(), line.split()[1:]) if before == "packets"]
    assert len(dropped) == 2 and min(dropped) > 0, counted
    assert_the_batchs(batch, frame, local)


def test_with_a_worker_killed_half_way(cluster, batch, local, tmp_path):
    marker = tmp_path / "killed"
    status, frame, said = run_client(cluster, batch, marker=marker)
    # w1 did kill itself, with its second task done but not told
    assert marker.exists(), said
    assert_the_batchs(batch, frame, local)


def test_a_worker_without_the_module_is_refused_before_any_task(cluster, batch):
    lacking = start_worker(cluster.network, "w4", cluster.logs, environment(with_module=False))
    try:
        status, frame, said = run_client(cluster, batch, workers=4)
    finally:
        cluster.network.stop(lacking)
    assert status == 3
    assert f"tcp://{SUBNET}.5:" in said and "No module named 'vorlan4'" in said, said
    assert f"vorlan4 {vorlan4.__version__}" in said
    # nothing written: no output folder, no table
    assert not (batch.folder / "out").exists() and not (batch.folder / "cluster.csv").exists()
