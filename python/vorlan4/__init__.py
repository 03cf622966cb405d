"""The principal component analysis of 60-lead body surface maps, as the
vorlan4 program makes it, bit for bit: single precision, the lead means and
standard deviations (divisor n), the 60 x 60 covariance, all 60 eigenvalues
and eigenvectors, every component score of every record and the shares of
the first three in each record.

    analyse(path)              a map file (AT: NAME.txt, STT: NAME.stt)
    analyse_records(channels)  records in memory (records x 64 channels)
    analyse_many(paths)        many map files on threads, the results in order
    table(paths)               the batch's table (--table) of many map files,
                               as a pandas.DataFrame
    vorlan4.dask               an archive on a Dask cluster: analyse_archive,
                               python3 -m vorlan4.dask

A failure raises AnalysisError with the program's failure number and message;
nothing is printed and nothing is written unless asked (Result.write_score_file,
Result.export). The analysis runs without the interpreter's lock, so threads
(concurrent.futures.ThreadPoolExecutor) analyse side by side. VORLAN4_ISA
(plain, avx2, avx512) chooses the instruction set when the module is imported,
as for the program; every level gives the same bits.
"""
import os as _os

from vorlan4 import _vorlan4
from vorlan4._vorlan4 import (
    AnalysisError,
    Analyses,
    MapFileNotFoundError,
    OutputFileError,
    Result,
    __version__,
    analyse,
    analyse_many,
    analyse_records,
    instruction_set,
)

__all__ = [
    "AnalysisError",
    "Analyses",
    "MapFileNotFoundError",
    "OutputFileError",
    "Result",
    "analyse",
    "analyse_many",
    "analyse_records",
    "instruction_set",
    "table",
]

# The columns of the batch's table, in its order; the last ten, the figures,
# are float32.
_COLUMNS = _vorlan4._table_columns
_FIGURE_COLUMNS = _COLUMNS[5:]


def _pandas(caller):
    try:
        import pandas
    except ImportError as error:
        raise ModuleNotFoundError(
            "%s needs pandas, which this Python lacks (Debian: apt-get install python3-pandas)" % caller,
            name="pandas") from error
    return pandas


def _path_list(paths, caller):
    """The paths of an iterable, each as os.fspath gives it (str or bytes)."""
    if isinstance(paths, (str, bytes, _os.PathLike)):
        raise TypeError("%s takes a list of paths; for one file, call analyse" % caller)
    return [_os.fspath(path) for path in paths]


def _jobs(jobs):
    if jobs is None:
        return None
    if not isinstance(jobs, int) or isinstance(jobs, bool):
        raise TypeError("jobs must be an integer or None")
    if jobs < 1:
        raise ValueError("jobs must be at least 1, not %d" % jobs)
    return min(jobs, 1024)


def _frame(pandas, parts):
    """The DataFrame of the rows of parts of a list (dicts of columns, as
    _vorlan4._run_list_part makes them), in their order."""
    import numpy

    def joined(column, dtype=None):
        pieces = [part[column] for part in parts]
        if dtype is None:
            return [value for piece in pieces for value in piece]
        return numpy.concatenate(pieces) if pieces else numpy.zeros(0, dtype=dtype)

    figures = (numpy.concatenate([part["figures"] for part in parts]) if parts
               else numpy.zeros((0, len(_FIGURE_COLUMNS)), dtype=numpy.float32))
    status = joined("status", numpy.int32)
    up_to_date = joined("up_to_date", bool)
    records = pandas.array(joined("records", numpy.int32), dtype="Int32")
    records[(status != 0) | up_to_date] = pandas.NA
    columns = {
        _COLUMNS[0]: pandas.Series(joined("path"), dtype=object),
        _COLUMNS[1]: pandas.Series(joined("kind"), dtype=object),
        _COLUMNS[2]: records,
        _COLUMNS[3]: status,
        _COLUMNS[4]: pandas.Series(joined("message"), dtype=object),
    }
    for index, name in enumerate(_FIGURE_COLUMNS):
        columns[name] = figures[:, index]
    return pandas.DataFrame(columns, columns=list(_COLUMNS))


def table(paths, *, jobs=None):
    """The batch's table (--table) of many map files, as a pandas.DataFrame.

    One row per path, in the order given, with the columns of --table: path,
    kind, records, status, message, total, ratio1 to ratio3, cumulative1 to
    cumulative3, mean_share1 to mean_share3. Every figure is the program's
    own float32 (float32 columns; NaN where the table leaves a field empty),
    records an Int32 column (<NA> for a failed file), status 0 or the failure
    number. A failure is a row, as in the table: a file named twice, or two
    files whose score files would be one, fail the later one with 30, a
    folder with 30, a missing file with 29.

    paths: an iterable of paths (str, bytes or os.PathLike), each as for
        analyse_many; a name that is not that of a map file (nor a folder)
        raises ValueError before any file is analysed, as the batch refuses it.
    jobs: the files analysed at once; by default the processors this process
        may use.

    Nothing is written. Needs pandas (python3-pandas), imported only here.
    """
    pandas = _pandas("vorlan4.table")
    given = _path_list(paths, "table")
    jobs = _jobs(jobs)
    marks, _ = _vorlan4._plan_list(given, None, None, None, False, False, False)
    part = _vorlan4._run_list_part(given, marks, len(given), None, False, False, jobs)
    return _frame(pandas, [part])


def __getattr__(name):
    # vorlan4.dask once asked for, without an import of its own
    if name == "dask":
        import importlib
        return importlib.import_module("vorlan4.dask")
    raise AttributeError("module 'vorlan4' has no attribute %r" % name)
