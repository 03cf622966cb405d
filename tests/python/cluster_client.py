"""The client of the cluster test, run on a host of its own (a network
namespace): it waits for the workers, runs an archive with
vorlan4.dask.analyse_archive and keeps what came back in files for the test.

    python3 cluster_client.py SCHEDULER WORKERS LIST OUT TABLE FRAME [KILL-MARKER]

LIST names the map files (each path ended by a NUL byte). With KILL-MARKER
the worker named w1 kills itself (SIGKILL) the moment its second task is
done, once. The DataFrame goes to FRAME (pickled); a RuntimeError raised
before any task goes to FRAME + ".refused", and the status is then 3.
"""
import os
import pickle
import signal
import sys

import distributed
import vorlan4.dask


class KillAfterParts(distributed.WorkerPlugin):
    """The worker named `worker_name` kills its own process with SIGKILL the
    moment the `parts`-th of an archive's tasks is done on it, before it can
    tell the scheduler; once (`marker` is written first), so that the worker
    its nanny starts again works on."""

    name = "vorlan4-test-kill"

    def __init__(self, worker_name, parts, marker):
        self.worker_name, self.parts, self.marker = worker_name, parts, marker

    def setup(self, worker):
        self.armed = worker.name == self.worker_name and not os.path.exists(self.marker)
        self.done = 0

    def transition(self, key, start, finish, *args, **kwargs):
        if self.armed and finish == "memory" and str(key).startswith("vorlan4-part-"):
            self.done += 1
            if self.done == self.parts:
                with open(self.marker, "w") as marker:
                    marker.write(str(os.getpid()))
                os.kill(os.getpid(), signal.SIGKILL)


def main(scheduler, workers, listed, out, table, frame, marker=None):
    with open(listed, "rb") as f:
        paths = [os.fsdecode(p) for p in f.read().split(b"\0")[:-1]]
    with distributed.Client(scheduler, timeout="120s") as client:
        client.wait_for_workers(int(workers), timeout=300)
        if marker is not None:
            client.register_worker_plugin(KillAfterParts("w1", 2, marker))
        try:
            result = vorlan4.dask.analyse_archive(client, paths, output_dir=out, table=table, partition_size=100)
        except RuntimeError as refused:
            with open(frame + ".refused", "w") as f:
                f.write(str(refused))
            return 3
        finally:
            if marker is not None:
                client.unregister_worker_plugin(KillAfterParts.name)
    with open(frame, "wb") as f:
        pickle.dump(result, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
