"""What the tests of a held run do to it at a point of its own, not at a
time: a worker plugin that pauses the worker once it has finished a given
number of an archive's tasks, and the questions a test asks of the workers
and the scheduler while it waits. Sent to the workers by value (the workers
need not import this file)."""
import pathlib

import distributed


def _archive_task(key):
    return str(key).startswith("vorlan4-part-")


class PauseAfterParts(distributed.WorkerPlugin):
    """Once `parts` of an archive's tasks are done on the worker, it pauses
    (starts no further task) and writes `marker`."""

    name = "vorlan4-test-pause"

    def __init__(self, parts, marker):
        self.parts, self.marker = parts, str(marker)

    def setup(self, worker):
        self.worker, self.done = worker, 0

    def transition(self, key, start, finish, *args, **kwargs):
        if finish == "memory" and _archive_task(key):
            self.done += 1
            if self.done == self.parts:
                self.worker.loop.add_callback(self._pause)

    def _pause(self):
        from distributed.core import Status
        self.worker.status = Status.paused
        pathlib.Path(self.marker).write_text("paused")


def resume(dask_worker):
    from distributed.core import Status
    dask_worker.status = Status.running


def executing(dask_worker):
    return dask_worker.state.executing_count


def archive_tasks(dask_scheduler):
    return sorted(str(key) for key in dask_scheduler.tasks if str(key).startswith("vorlan4-"))


def send_by_value():
    """This module's plugins and questions go to the workers by value."""
    import sys
    import cloudpickle
    cloudpickle.register_pickle_by_value(sys.modules[__name__])
