"""python3 -m vorlan4.dask: a batch of map files on a Dask cluster.

The command line of a batch (vorlan4 -q ...) with the scheduler to use; the
same files, score files, table, failure lines, summary line and exit status
as the batch, the analyses made on the cluster's workers.
"""
import os
import signal
import sys

USAGE = """\
Usage: python3 -m vorlan4.dask [--scheduler ADDRESS] [--partition-size N] [-j N] [-u] [-r]
                               [--export] [-0] [-o DIR] [--table FILE] [--files-from LIST]...
                               [--] FILE...
Analyses map files as 'vorlan4 -q' does, on a Dask cluster: the score files (and
with --export the CSV files) written by the workers, beside the data files or
under DIR, the table (--table) and the failure lines and summary line of the batch
from the client, the batch's exit status.

  --scheduler ADDRESS   the cluster's scheduler (tcp://HOST:8786); without it, a
                        cluster of worker processes on this machine
  --partition-size N    the files of one task (default: 500)
  -j, --jobs N          the files a task analyses at once on its worker (default:
                        the worker's processors shared among its threads)

The other options are those of a vorlan4 batch: -u, -r, -0, --export, -o DIR,
--table FILE, --files-from LIST (see vorlan4 --help). Every worker must have the
package vorlan4 of this version and see the map files at the same paths.
"""


class _Terminated(KeyboardInterrupt):
    """SIGTERM, which ends the run as Ctrl+C does (status 143)."""


def _refuse(problem):
    sys.stderr.write("vorlan4: %s\nTry 'python3 -m vorlan4.dask --help' for more information.\n" % problem)
    return 2


def _own_options(args):
    """The options of this command taken out of `args`: (scheduler,
    partition size, the rest, a problem)."""
    scheduler, size, rest = None, 500, []
    words = iter(args)
    for word in words:
        if word == "--":
            rest.append(word)
            rest.extend(words)
            break
        name, equals, value = word.partition("=")
        if name in ("--scheduler", "--partition-size"):
            if not equals:
                value = next(words, None)
                if value is None:
                    return None, None, None, "option '%s' needs a value" % name
            if name == "--scheduler":
                scheduler = value
            else:
                if not value.isdigit() or int(value) < 1:
                    return None, None, None, "'--partition-size %s' is not a number of files from 1 on" % value
                size = int(value)
            continue
        if name.startswith("--plot") or name in ("--check", "--drive"):
            return None, None, None, "option '%s' is not for a cluster: run vorlan4 itself" % name
        rest.append(word)
    return scheduler, size, rest, None


def _local_cluster():
    """Worker processes on this machine, Dask's own split of its processors
    (each task then analyses on the processors of its worker's threads)."""
    import distributed
    cluster = distributed.LocalCluster(processes=True, dashboard_address=":0")
    return cluster, distributed.Client(cluster)


def main(args=None):
    args = sys.argv[1:] if args is None else list(args)
    for word in args:
        if word == "--":
            break
        if word in ("-h", "--help"):
            sys.stdout.write(USAGE)
            return 0
        if word == "--version":
            import vorlan4
            sys.stdout.write("vorlan4 %s\n" % vorlan4.__version__)
            return 0
    scheduler, partition_size, rest, problem = _own_options(args)
    if problem is not None:
        return _refuse(problem)
    from vorlan4 import _vorlan4
    try:
        settings = _vorlan4._batch_line(rest)
    except ValueError as refused:
        return _refuse(refused)
    if not settings["paths"] and settings["passed_over"] > 0:
        for note in settings["notes"]:
            _vorlan4._print_error_line(note)
        return _refuse("no FILE argument names a map file, so none was analysed")
    try:
        _vorlan4._start_console()
    except ValueError as refused:
        sys.stderr.write("%s\n" % refused)
        return 2
    import distributed
    from vorlan4 import dask as archives

    signal.signal(signal.SIGTERM, _raise_terminated)
    cluster = None
    try:
        if scheduler is None:
            cluster, client = _local_cluster()
        else:
            try:
                client = distributed.Client(scheduler)
            except (OSError, TimeoutError, ValueError) as error:
                sys.stderr.write("vorlan4: cannot reach the scheduler %s: %s\n" % (scheduler, error))
                return 2
        with client:
            return _run(client, archives, settings, partition_size)
    except KeyboardInterrupt as interrupt:
        return 143 if isinstance(interrupt, _Terminated) else 130
    finally:
        if cluster is not None:
            cluster.close()


def _raise_terminated(number, frame):
    raise _Terminated()


def _run(client, archives, settings, partition_size):
    from vorlan4 import _vorlan4
    paths = settings["paths"]
    try:
        archive = archives._run_archive(
            client, paths, settings["folder_lengths"], settings["listed"], settings["output_dir"],
            settings["export"], settings["update"], settings["table"], partition_size, settings["jobs"],
            _vorlan4._print_error_line, _print_failures, settings["notes"])
    except RuntimeError as refused:
        sys.stderr.write("%s\n" % refused)
        return 2
    except (ValueError, OSError) as refused:
        sys.stderr.write("vorlan4: %s\nTry 'python3 -m vorlan4.dask --help' for more information.\n" % refused)
        return 2
    failures = {}
    analysed = up_to_date = 0
    status = 0
    for part in archive.parts:
        for number, exit_status, passed_over in zip(part["status"], part["exit"], part["up_to_date"]):
            if passed_over:
                up_to_date += 1
            elif number == 0:
                analysed += 1
            else:
                failures[int(number)] = failures.get(int(number), 0) + 1
                if status == 0:
                    status = int(exit_status)
    if archive.table_problem is not None:
        _vorlan4._print_error_line(os.fsencode("vorlan4: %s" % archive.table_problem))
        if status == 0:
            status = 38
    if archive.count + settings["passed_over"] != 1:
        _vorlan4._print_summary(_vorlan4._summary_line(archive.count, analysed, failures, up_to_date,
                                                       settings["passed_over"]))
    if archive.interrupted is not None:
        return 143 if isinstance(archive.interrupted, _Terminated) else 130
    return status


def _print_failures(part):
    from vorlan4 import _vorlan4
    for report in part["report"]:
        if report:
            _vorlan4._print_report(report)


if __name__ == "__main__":
    sys.exit(main())
