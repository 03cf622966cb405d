"""Failures: each one a map file can reach raises AnalysisError with the
number and the message of the batch's report for the same file; what is no
map file at all is refused with TypeError or ValueError. Nothing is left
behind, and the module goes on working."""
import errno
import os
import pickle
import subprocess
import sys

import pytest

import vorlan4
from conftest import MAP_FILES, run_batch


def channels(value):
    return " ".join([value] * 64) + "\n"


# What a map file holds, and the failure it gives.
FILES = {
    "end of file inside a record": ("3\n1\n" + channels("4") + "2\n1 2 3\n", 24),
    "letters where an integer is due": ("1\n1\nabc " + channels("1"), 59),
    "a value past 32 bits": ("1\n1\n2147483648 " + channels("0"), 64),
    "an exponent past 32 bits": ("1\n1\n1e10 " + channels("0"), 64),
    "no records": ("0\n", 101),
    "501 records": ("501\n" + "1\n" + channels("1") * 1 + ("1\n" + channels("2")) * 500, 101),
    "values at the 32-bit limits": ("2\n1\n" + channels("2147483647") + "2\n" + channels("-2147483648"), 102),
    "a record longer than 16 MiB": ("1\n1\n" + " " * (17 << 20) + channels("1"), 22),
}


def batch_report(program, path):
    """The exit status and the report line's message of the batch for `path`."""
    done = run_batch(program, [path], check=False)
    line = [l for l in done.stderr.decode().splitlines() if "severe (" in l][-1]
    return done.returncode, line.split("): ", 1)[1]


@pytest.mark.parametrize("what", FILES)
def test_a_failing_file_raises_the_batchs_failure(what, tmp_path, program):
    text, number = FILES[what]
    path = tmp_path / "m.txt"
    path.write_text(text)
    with pytest.raises(vorlan4.AnalysisError) as raised:
        vorlan4.analyse(str(path))
    error = raised.value
    assert (error.number, error.path) == (number, str(path))
    assert isinstance(error, RuntimeError) and not isinstance(error, FileNotFoundError)
    assert batch_report(program, path) == (number, error.message)
    assert str(error) == f"severe ({number}): {error.message}"
    assert os.listdir(tmp_path) == ["m.txt"]  # nothing written


# Where the reading of each file of FILES stopped, as (line, record) and the
# words the message ends with; None for a failure that is not one of reading.
WHERE = {
    "end of file inside a record": (5, 2, ": line 5, after 1 of the 3 records the count gives"),
    "letters where an integer is due": (3, 1, ": line 3, record 1"),
    "a value past 32 bits": (3, 1, ": line 3, record 1"),
    "an exponent past 32 bits": (3, 1, ": line 3, record 1"),
    "no records": None,
    "501 records": None,
    "values at the 32-bit limits": None,
    "a record longer than 16 MiB": (3, 1, ": line 3, record 1"),
}


def test_a_failure_of_reading_tells_where_it_stopped(tmp_path):
    paths = []
    for i, what in enumerate(FILES):
        paths.append(tmp_path / f"m{i}.txt")
        paths[-1].write_text(FILES[what][0])
    paths.insert(0, tmp_path / "count.txt")
    paths[0].write_text("x\n")
    where = [(1, 0, ": line 1, the record count")] + [WHERE[what] for what in FILES]
    with vorlan4.analyse_many(paths, jobs=3, errors="return") as analyses:
        errors = list(analyses)
    for path, error, place in zip(paths, errors, where):
        assert isinstance(error, vorlan4.AnalysisError), path
        if place is None:
            assert (error.line, error.record) == (None, None), error
            assert error.message.endswith(f"file {path}"), error
        else:
            assert (error.line, error.record) == place[:2], error
            assert error.message == f"{error.message.split(', file ')[0]}, file {path}{place[2]}"
        again = pickle.loads(pickle.dumps(error))
        assert (again.line, again.record, again.message) == (error.line, error.record, error.message)
    # the same from analyse, and from a failure that is no reading's after one that is
    with pytest.raises(vorlan4.AnalysisError) as raised:
        vorlan4.analyse(paths[0])
    assert (raised.value.line, raised.value.record) == (1, 0)
    with pytest.raises(vorlan4.MapFileNotFoundError) as raised:
        vorlan4.analyse(tmp_path / "gone.txt")
    assert (raised.value.line, raised.value.record) == (None, None)
    assert raised.value.message.endswith("gone.txt")


def test_a_missing_file_is_also_a_file_not_found_error(tmp_path, program):
    path = tmp_path / "gone.stt"
    with pytest.raises(FileNotFoundError) as raised:
        vorlan4.analyse(path)
    error = raised.value
    assert isinstance(error, vorlan4.MapFileNotFoundError) and isinstance(error, vorlan4.AnalysisError)
    assert (error.number, error.errno, error.filename, error.path) == (29, errno.ENOENT, str(path), str(path))
    assert batch_report(program, path) == (29, error.message)
    again = pickle.loads(pickle.dumps(error))
    assert type(again) is type(error) and (again.number, again.message, again.path) == (29, error.message, str(path))


def test_host_refusals(tmp_path, program):
    loop = tmp_path / "loop.txt"
    os.symlink(loop, loop)
    long_name = tmp_path / ("x" * 300 + ".txt")
    fifo = tmp_path / "pipe.txt"
    os.mkfifo(fifo)
    for path, number in ((loop, 30), (long_name, 43), (fifo, 30)):
        with pytest.raises(vorlan4.AnalysisError) as raised:
            vorlan4.analyse(path)
        assert raised.value.number == number
        assert batch_report(program, path) == (number, raised.value.message)


def test_an_unreadable_file_is_failure_9(tmp_path, program):
    path = tmp_path / "locked.txt"
    path.write_text("1\n1\n" + channels("1"))
    path.chmod(0)
    if os.geteuid() != 0:
        with pytest.raises(vorlan4.AnalysisError) as raised:
            vorlan4.analyse(path)
        assert raised.value.number == 9
        return
    # As root every file can be read: as the user nobody in a process of its own.
    tmp_path.chmod(0o755)
    script = ("import sys, vorlan4\n"
              "try:\n    vorlan4.analyse(sys.argv[1])\n"
              "except vorlan4.AnalysisError as e:\n    print(e.number, e.message)\n")
    done = subprocess.run([sys.executable, "-c", script, str(path)], capture_output=True, text=True,
                          user=65534, env=os.environ)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split()[0] == "9"
    assert "permission to access file denied" in done.stdout


def test_writes_that_fail(tmp_path):
    result = vorlan4.analyse(MAP_FILES[0])
    cases = ((tmp_path / "no" / "such" / "folder.pct", 29), ("/dev/full", 38))
    for path, number in cases:
        with pytest.raises(vorlan4.AnalysisError) as raised:
            result.write_score_file(path)
        assert raised.value.number == number, raised.value
    with pytest.raises(vorlan4.AnalysisError) as raised:
        result.export(tmp_path / "missing")
    assert raised.value.number == 29
    assert os.listdir(tmp_path) == []
    # the module goes on working
    assert vorlan4.analyse(MAP_FILES[0]).record_count == result.record_count


def test_a_file_that_cannot_be_written_is_an_os_error_naming_it(tmp_path):
    # never MapFileNotFoundError: the map file is there, the output is not
    result = vorlan4.analyse(MAP_FILES[0])
    stem = MAP_FILES[0].stem
    (tmp_path / "plain").write_text("")
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "m.at.scores.csv").symlink_to("/dev/full")
    missing = tmp_path / "missing" / "folder"
    cases = [
        ("export into a missing folder", lambda: result.export(missing), missing / f"{stem}.at.eigen.csv",
         errno.ENOENT, 29),
        ("a score file below a file", lambda: result.write_score_file(tmp_path / "plain" / "s.pct"),
         tmp_path / "plain" / "s.pct", errno.ENOTDIR, 29),
        ("the third file of export on a full device", lambda: result.export(tmp_path / "out", name="m"),
         tmp_path / "out" / "m.at.scores.csv", errno.ENOSPC, 38),
        ("a folder in the score file's place", lambda: result.write_score_file(tmp_path / "out"),
         tmp_path / "out", errno.EISDIR, 30),
        ("a path as bytes", lambda: result.write_score_file(os.fsencode(missing / "s.pct")),
         os.fsencode(missing / "s.pct"), errno.ENOENT, 29),
    ]
    for what, write, path, code, number in cases:
        with pytest.raises(vorlan4.OutputFileError) as raised:
            write()
        error = raised.value
        assert isinstance(error, OSError) and isinstance(error, vorlan4.AnalysisError), what
        assert not isinstance(error, vorlan4.MapFileNotFoundError), what
        shown = path if isinstance(path, bytes) else str(path)
        assert (error.errno, error.strerror, error.number) == (code, os.strerror(code), number), what
        assert error.filename == shown and error.path == shown, what
        assert repr(shown) in str(error) and os.strerror(code) in str(error), what
        again = pickle.loads(pickle.dumps(error))
        assert (type(again), str(again), again.errno) == (type(error), str(error), error.errno), what
    assert sorted(os.listdir(tmp_path / "out")) == ["m.at.eigen.csv", "m.at.loadings.csv", "m.at.scores.csv"]


def test_a_failed_write_keeps_the_old_file(tmp_path):
    # a folder in place of the temporary file's rename target cannot be replaced
    result = vorlan4.analyse(MAP_FILES[0])
    target = tmp_path / "score.pct"
    target.mkdir()
    (target / "inside").write_text("kept")
    with pytest.raises(vorlan4.AnalysisError):
        result.write_score_file(target)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["score.pct"]
    assert (target / "inside").read_text() == "kept"


NOT_MAP_FILES = [
    ("a number", 5, {}, TypeError, "str, bytes or os.PathLike"),
    ("None", None, {}, TypeError, "str, bytes or os.PathLike"),
    ("another suffix", "m.csv", {}, ValueError, "must end in .txt"),
    ("no name", "", {}, ValueError, "must end in .txt"),
    ("a NUL character", "a\0b.txt", {}, ValueError, "NUL"),
    ("another kind", "m.txt", {"kind": "ECG"}, ValueError, "'AT' or 'STT'"),
    ("a kind that is no text", "m.txt", {"kind": 2}, TypeError, "'AT' or 'STT'"),
    ("an unknown keyword", "m.txt", {"jobs": 2}, TypeError, ""),
]


@pytest.mark.parametrize("what, path, keywords, error, text", NOT_MAP_FILES, ids=[c[0] for c in NOT_MAP_FILES])
def test_what_is_no_map_file_is_refused(what, path, keywords, error, text):
    with pytest.raises(error, match=text):
        vorlan4.analyse(path, **keywords)


def test_a_folder_fails_as_in_a_list_of_a_batch(tmp_path, program):
    # named with a map file's suffix or without one, a folder is a file that
    # fails with 30, as the batch fails a folder of its list, and its path
    # and kind are those of the table's row
    for name in ("maps.txt", "maps"):
        folder = tmp_path / name
        folder.mkdir()
        listed = tmp_path / "list"
        listed.write_text(f"{folder}\n")
        done = run_batch(program, [], "--files-from", listed, check=False)
        assert done.returncode == 30
        message = [l for l in done.stderr.decode().splitlines() if "severe (" in l][0].split("): ", 1)[1]
        with pytest.raises(vorlan4.AnalysisError) as raised:
            vorlan4.analyse(folder)
        returned = list(vorlan4.analyse_many([MAP_FILES[0], folder], errors="return"))
        for error in (raised.value, returned[1]):
            assert type(error) is vorlan4.AnalysisError
            assert (error.number, error.message, error.path, error.kind) == (30, message, str(folder), "AT")
        with pytest.raises(vorlan4.AnalysisError):
            list(vorlan4.analyse_many([folder]))
