"""An archive of map files on a Dask cluster, as a batch runs it.

    analyse_archive(client, paths)      the score files written on the
                                        workers, the table brought back
    python3 -m vorlan4.dask ...         the same from the shell

The files are planned once, whole, by the batch's rules (vorlan4 --files-from
LIST): a file named twice, or two files whose score files would be one, fail
the later one with 30; -o DIR places every score file; -u passes over the
files whose score file is up to date. Then the list goes to the workers in
tasks of `partition_size` files, each analysed on its worker by the batch's
own steps on the module's threads: the score files (and with export=True the
CSV files of --export) written there, under a temporary name and put in place
when complete, nothing for a failed file. Only the rows of the table come back.

The workers need the package vorlan4 of the client's version, NumPy and
distributed, and must see the map files at the same paths (a shared file
system); the scheduler needs none of vorlan4. A task lost with its worker is
run again on another (Dask's own rescheduling); a file that fails is a row,
never an exception.
"""
import os
import warnings
from urllib.parse import urlsplit

import numpy

import distributed
import vorlan4
from vorlan4 import _vorlan4

__all__ = ["analyse_archive"]

# The marks of a planned list (one row per file): the columns that name an
# earlier file of the list.
_SAME_FILE, _SAME_SCORE_FILE = 2, 3


def _probe():
    """On a worker: the version of vorlan4 it imports (or why it cannot) and
    the processors it may use. Pickled by value (see below), so that a worker
    without the package can run it."""
    import os as _os
    try:
        import vorlan4 as _package
        import vorlan4.dask  # noqa: F401  (the tasks' own module)
        version, problem = _package.__version__, None
    except BaseException as error:  # any failure of the import is told
        version, problem = None, "%s: %s" % (type(error).__name__, error)
    try:
        processors = len(_os.sched_getaffinity(0))
    except (AttributeError, OSError):
        processors = _os.cpu_count() or 1
    return version, problem, processors


# cloudpickle sends the functions of __main__ by value, not by name.
_probe.__module__ = "__main__"
_probe.__qualname__ = _probe.__name__ = "vorlan4_dask_probe"


def _host(address):
    return urlsplit(address).hostname or address


def _check_workers(client):
    """Every worker must import vorlan4 at the client's version: otherwise
    RuntimeError naming the workers and what they lack. Returns the module's
    threads for a task on each host: its processors shared among the
    threads of its workers."""
    answers = client.run(_probe)
    if not answers:
        raise RuntimeError("vorlan4.dask: the cluster has no workers: start them with "
                           "'dask worker SCHEDULER-ADDRESS'")
    lacking = []
    for address in sorted(answers):
        version, problem, _ = answers[address]
        if problem is not None:
            lacking.append("%s lacks it (%s)" % (address, problem))
        elif version != vorlan4.__version__:
            lacking.append("%s has vorlan4 %s" % (address, version))
    if lacking:
        raise RuntimeError("vorlan4.dask: every worker must import vorlan4 %s, as this client does: %s"
                           % (vorlan4.__version__, "; ".join(lacking)))
    threads, processors = {}, {}
    workers = client.scheduler_info().get("workers", {})
    for address, (_, _, count) in answers.items():
        host = _host(address)
        threads[host] = threads.get(host, 0) + workers.get(address, {}).get("nthreads", 1)
        processors[host] = max(processors.get(host, 1), count)
    return {host: max(1, processors[host] // threads[host]) for host in threads}


def _plan(paths, folder_lengths, listed, output_dir, update, export):
    """On a worker: the list planned by the batch's rules, or the batch's
    problem with it."""
    try:
        return _vorlan4._plan_list(paths, folder_lengths, listed, output_dir, update, export, True)
    except ValueError as problem:
        return str(problem)


def _run_part(paths, marks, count, output_dir, export, jobs, jobs_by_host):
    """On a worker: the first `count` files of a part analysed, their score
    files written; the rows of the part."""
    if jobs is None:
        worker = distributed.get_worker()
        jobs = jobs_by_host.get(_host(worker.address))
        if jobs is None:
            jobs = max(1, _vorlan4._usable_processors() // max(1, worker.state.nthreads))
    return _vorlan4._run_list_part(paths, marks, count, output_dir, export, True, jobs)


def _part_of(paths, marks, first, size):
    """The paths and marks of files [first, first + size) of a planned list,
    with the earlier files that their marks name appended (not run), and the
    marks made to count in the part."""
    end = min(first + size, len(paths))
    local = marks[first:end].copy()
    extra = {}
    for column in (_SAME_FILE, _SAME_SCORE_FILE):
        for row in numpy.flatnonzero(local[:, column] >= 0):
            earlier = int(local[row, column])
            if earlier >= first:
                local[row, column] = earlier - first
            else:
                local[row, column] = (end - first) + extra.setdefault(earlier, len(extra))
    part_paths = list(paths[first:end])
    references = sorted(extra, key=extra.get)
    part_paths.extend(paths[index] for index in references)
    if references:
        referenced = marks[references].copy()
        referenced[:, _SAME_FILE] = -1
        referenced[:, _SAME_SCORE_FILE] = -1
        local = numpy.concatenate([local, referenced])
    return part_paths, local, end - first


class _Archive:
    """A run of an archive: what came back of it, in order."""

    def __init__(self, count):
        self.count = count
        self.parts = []          # the parts done from the first on, in order
        self.interrupted = None  # the KeyboardInterrupt that stopped it
        self.table_problem = None

    def column(self, name):
        return numpy.concatenate([part[name] for part in self.parts]) if self.parts else numpy.zeros(0)


# A task cancelled by the cluster, not by this client (its connection to the
# scheduler was lost and made again), or whose result could not be fetched:
# submitted once more, up to this often.
_RESUBMISSIONS = 5


def _fetch(future):
    """The result of a task that has ended, or None where the cluster lost
    it (cancelled, or not to be fetched): it is then submitted again. The
    exception of a task that failed is raised."""
    for _ in range(_RESUBMISSIONS + 1):
        if future.status in ("cancelled", "lost"):
            return None
        if future.status == "error":
            return future.result()  # raises the task's exception
        try:
            return future.result()
        except distributed.CancelledError:
            return None
        except OSError:  # the connection to the scheduler, lost while fetching
            continue
    return None


def _run_archive(client, paths, folder_lengths, listed, output_dir, export, update, table, partition_size, jobs,
                 on_line, on_part, notes=()):
    """The archive run: every check before any task, then the plan on a
    worker, then the parts. The batch's lines before its files (`notes`, then
    those about left-over temporary files) go to on_line once the plan is
    made, each part's rows to on_part in order. Returns an _Archive; a
    KeyboardInterrupt cancels the tasks and is kept in it, with the table
    written for the parts done in order."""
    jobs_by_host = _check_workers(client)
    table_file = _vorlan4._TableFile(table) if table is not None else None
    archive = _Archive(len(paths))
    run = os.urandom(8).hex()
    try:
        if paths:
            planned = None
            for attempt in range(_RESUBMISSIONS + 1):
                plan = client.submit(_plan, paths, folder_lengths, listed, output_dir, update, export, pure=False,
                                     key="vorlan4-plan-%s-%d" % (run, attempt))
                distributed.wait(plan)
                planned = _fetch(plan)
                del plan
                if planned is not None:
                    break
            if planned is None:
                raise RuntimeError("vorlan4.dask: the cluster lost the plan of the list %d times"
                                   % (_RESUBMISSIONS + 1))
            if isinstance(planned, str):
                raise ValueError(planned)
            marks, left_over = planned
            for line in [*notes, *left_over]:
                on_line(line)
            _run_parts(client, run, paths, marks, output_dir, export, partition_size, jobs, jobs_by_host, archive,
                       table_file, on_part)
    except KeyboardInterrupt as interrupt:
        archive.interrupted = interrupt
    except BaseException:
        if table_file is not None:
            table_file.discard()
        raise
    if table_file is not None:
        try:
            table_file.finish()
        except OSError as problem:
            archive.table_problem = problem
    return archive


def _run_parts(client, run, paths, marks, output_dir, export, partition_size, jobs, jobs_by_host, archive,
               table_file, on_part):
    def submit(number, attempt):
        first = number * partition_size
        part_paths, part_marks, count = _part_of(paths, marks, first, partition_size)
        return client.submit(_run_part, part_paths, part_marks, count, output_dir, export, jobs, jobs_by_host,
                             key="vorlan4-part-%s-%d-%d" % (run, number, attempt), pure=False, retries=2)

    count = -(-len(paths) // partition_size)
    futures = {}  # key: (part number, attempt, future), until its result is here
    done = {}     # part number: its rows, until those before it are here
    try:
        tasks = distributed.as_completed()
        for number in range(count):
            future = submit(number, 0)
            futures[future.key] = (number, 0, future)
            tasks.add(future)
        for future in tasks:
            number, attempt, _ = futures.pop(future.key)
            result = _fetch(future)
            if result is None:
                if attempt == _RESUBMISSIONS:
                    raise RuntimeError("vorlan4.dask: the cluster lost the task of files %d to %d %d times"
                                       % (number * partition_size + 1, min(len(paths), (number + 1) * partition_size),
                                          attempt + 1))
                again = submit(number, attempt + 1)
                futures[again.key] = (number, attempt + 1, again)
                tasks.add(again)
                continue
            done[number] = result
            while len(archive.parts) in done:
                part = done.pop(len(archive.parts))
                archive.parts.append(part)
                if table_file is not None:
                    table_file.append(part["table"])
                on_part(part)
    finally:
        client.cancel([future for _, _, future in futures.values()])


def _check_arguments(client, paths, output_dir, table, update, partition_size, caller):
    if not callable(getattr(client, "submit", None)) or not callable(getattr(client, "run", None)):
        raise TypeError("%s takes a distributed.Client first, not %s" % (caller, type(client).__name__))
    if isinstance(partition_size, bool) or not isinstance(partition_size, int):
        raise TypeError("partition_size must be an integer")
    if partition_size < 1:
        raise ValueError("partition_size must be at least 1, not %d" % partition_size)
    if update and table is not None:
        raise ValueError("table= and update=True do not go together: the table needs every file analysed")
    given = vorlan4._path_list(paths, caller)
    return (given, None if output_dir is None else os.fspath(output_dir),
            None if table is None else os.fspath(table))


def analyse_archive(client, paths, *, output_dir=None, export=False, update=False, table=None,
                    partition_size=500):
    """Analyses an archive of map files on a Dask cluster as a batch does, and
    returns its table as the pandas.DataFrame of vorlan4.table.

    client: a distributed.Client. Before any task, every worker must import
        vorlan4 at this client's version; otherwise RuntimeError names the
        workers and what they lack.
    paths: the map files (str, bytes or os.PathLike), as a list given to
        vorlan4 --files-from names them; a name that is not that of a map file
        (nor a folder) raises ValueError before any task, as the batch refuses
        the list.
    output_dir: the score files (and result files) under this folder, each at
        its data file's path below it, as -o DIR places a list's files (the
        folder is made); by default beside the data files.
    export: also the CSV files of --export, beside each score file.
    update: pass over the files whose score file (and with export=True the
        CSV files) is no older than the data file, as -u does: a run that was
        stopped goes on where it stopped. Their rows have status 0, no
        figures, and as message the batch's line "NAME.pct is up to date
        (...)". Not with table=.
    table: also write the batch's table (--table) here: the bytes that
        vorlan4 --table writes for the same list, put in place at the end.
    partition_size: the files of one task.

    Every file gets its row, in the order given; a failed file is a row (its
    status the failure number), never an exception. A task whose worker dies
    is run again on another. Ctrl+C (KeyboardInterrupt) cancels the tasks
    not done and raises; the files written stay whole, the table (with
    table=) holds the rows of the files done from the first on.
    """
    pandas = vorlan4._pandas("vorlan4.dask.analyse_archive")
    given, output_dir, table = _check_arguments(client, paths, output_dir, table, update, partition_size,
                                                "analyse_archive")
    archive = _run_archive(client, given, None, None, output_dir, bool(export), bool(update), table, partition_size,
                           None, lambda line: warnings.warn(line, RuntimeWarning, stacklevel=3),
                           lambda part: None)
    if archive.interrupted is not None:
        raise archive.interrupted
    if archive.table_problem is not None:
        raise archive.table_problem
    return vorlan4._frame(pandas, archive.parts)
