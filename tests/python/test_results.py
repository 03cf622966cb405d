"""The arrays of a Result are the program's own values: bit for bit those
that --export writes, and the score file and the CSV files a Result writes
are byte for byte the program's, for every shipped map file and at every
instruction set of this machine."""
import json
import os
import pathlib
import pickle
import shutil
import subprocess
import sys

import numpy as np
import pytest

import vorlan4
from conftest import GOLDEN, MAP_FILES, bits, float32_text, run_batch

NAMES = [path.name for path in MAP_FILES]


def assert_same_bits(actual, expected):
    assert actual.shape == expected.shape
    np.testing.assert_array_equal(bits(actual), bits(expected))


@pytest.fixture(scope="module")
def analysed(exported):
    return {name: vorlan4.analyse(str(copy)) for name, (copy, _) in exported.items()}


@pytest.mark.parametrize("name", NAMES)
def test_arrays_are_the_bits_that_export_writes(name, exported, analysed):
    copy, program = exported[name]
    result = analysed[name]
    assert result.kind == ("STT" if copy.suffix == ".stt" else "AT")
    assert result.path == str(copy)
    assert result.record_count == len(program.labels)
    for attribute in ("eigenvalues", "ratios", "cumulative", "loadings", "scores", "means", "sd"):
        array = getattr(result, attribute)
        assert array.dtype == np.float32, attribute
        assert_same_bits(array, getattr(program, attribute))
    np.testing.assert_array_equal(result.labels, program.labels)
    np.testing.assert_array_equal(result.channels, program.channels)
    assert result.labels.dtype == np.int32 and result.channels.dtype == np.int32


@pytest.mark.parametrize("name", NAMES)
def test_shares_are_formed_from_the_scores_as_the_score_file_shows_them(name, analysed, exported):
    # Each share is |score k| over the sum of the magnitudes of the record's
    # 60 scores, that sum taken in component order and rounded to single
    # precision after every addition, each operation in double.
    result = analysed[name]
    magnitudes = np.abs(result.scores).astype(np.float64)
    total = np.zeros(result.record_count, dtype=np.float32)
    for k in range(60):
        total = (magnitudes[:, k] + total.astype(np.float64)).astype(np.float32)
    with np.errstate(invalid="ignore", divide="ignore"):
        expected = (magnitudes[:, :3] / total.astype(np.float64)[:, None]).astype(np.float32)
    assert result.shares.shape == (result.record_count, 3)
    assert_same_bits(result.shares, expected)
    # and the score file shows them to four decimals, in columns 16-41
    lines = exported[name][1].score_file.read_bytes().split(b"\r\n")[:-1]
    shown = [[field.strip() for field in line.split(b"\t")[2:5]] for line in lines]
    written = [[b"NaN" if np.isnan(v) else b"%.4f" % v for v in row] for row in result.shares]
    assert shown == written


@pytest.mark.parametrize("name", NAMES)
def test_score_file_and_export_are_the_programs_bytes(name, exported, analysed, tmp_path):
    copy, program = exported[name]
    result = analysed[name]
    target = tmp_path / "scores.out"
    assert result.write_score_file(target) == str(target)
    assert target.read_bytes() == program.score_file.read_bytes()
    result.export(tmp_path, name="x")
    part = "at" if result.kind == "AT" else "stt"
    written = sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("x."))
    made = sorted(p.name.replace(copy.stem + ".", "x.", 1) for p in copy.parent.glob(f"{copy.stem}.{part}.*"))
    assert written == made
    for what in made:
        original = copy.parent / what.replace("x.", copy.stem + ".", 1)
        assert (tmp_path / what).read_bytes() == original.read_bytes(), what
    assert not [p for p in tmp_path.iterdir() if p.name.endswith(".tmp")]


def test_default_places_are_beside_the_map_file(exported, tmp_path):
    copy, program = exported["stt250.stt"]
    data = tmp_path / "Subject.STT"
    data.write_bytes(copy.read_bytes())
    result = vorlan4.analyse(os.fsencode(data))
    assert result.kind == "STT" and result.path == os.fsencode(data)
    assert result.write_score_file() == os.fsencode(tmp_path / "Subject.pcs")
    result.export()
    assert (tmp_path / "Subject.pcs").read_bytes() == program.score_file.read_bytes()
    assert (tmp_path / "Subject.stt.scores.csv").read_bytes() == program.files["scores.csv"].read_bytes()
    # a kind given for a file of another name
    other = tmp_path / "subject.map"
    other.write_bytes(copy.read_bytes())
    assert vorlan4.analyse(other, kind="stt").write_score_file() == str(tmp_path / "subject.map.pcs")


@pytest.mark.parametrize("run", ["at_n060", "stt_n250", "at_n001"])
def test_reference_runs(run, tmp_path):
    # Made independently of this project: the eigenvalues and ratios of the
    # report (%.9g, enough for every bit) and the score file.
    folder = GOLDEN / run
    expected = json.loads((folder / "expected.json").read_text())
    (data,) = (folder / "d" / "data" / "map").iterdir()
    result = vorlan4.analyse(data)
    assert result.record_count == expected["record_count"]
    for attribute in ("eigenvalues", "ratios", "cumulative"):
        assert_same_bits(getattr(result, attribute),
                         np.array([float32_text(v) for v in expected[attribute]], dtype=np.float32))
    result.write_score_file(tmp_path / "s")
    assert (tmp_path / "s").read_bytes() == (folder / "scores.bin").read_bytes()


def test_report_is_what_the_batch_prints(exported, program):
    copy, _ = exported["sample.txt"]
    printed = subprocess.run([program, str(copy)], capture_output=True, check=True,
                             env={**os.environ, "VORLAN4_CONSOLE_ENCODING": "utf-8"}).stdout.decode()
    lines = printed.splitlines(keepends=True)
    assert lines[0] == f"==> {copy} <==\n"
    # all but the line that announces the score file, which a Result does not write
    assert vorlan4.analyse(str(copy)).report == "".join(lines[1:-1])
    assert "を作成しました" in lines[-1]


@pytest.mark.parametrize("name", NAMES)
def test_pickled_results_keep_every_bit(name, analysed, tmp_path):
    result = analysed[name]
    again = pickle.loads(pickle.dumps(result))
    assert (again.kind, again.path, again.record_count, again.report) == (
        result.kind, result.path, result.record_count, result.report)
    for attribute in ("eigenvalues", "ratios", "cumulative", "loadings", "scores", "shares", "means", "sd"):
        np.testing.assert_array_equal(getattr(again, attribute).view(np.uint32),
                                      getattr(result, attribute).view(np.uint32))
    np.testing.assert_array_equal(again.labels, result.labels)
    again.write_score_file(tmp_path / "a")
    result.write_score_file(tmp_path / "b")
    assert (tmp_path / "a").read_bytes() == (tmp_path / "b").read_bytes()


def test_arrays_are_read_only_views(analysed):
    result = analysed["sample.txt"]
    scores = result.scores
    assert not scores.flags.writeable
    with pytest.raises(ValueError):
        scores[0, 0] = 1.0
    # no copy per access: every access shows the same memory
    assert np.shares_memory(result.scores, scores)
    assert result.loadings.shape == (60, 60) and result.shares.shape == (500, 3)
    del result
    assert scores.base is not None and np.isfinite(scores).all()


LEVELS = ["plain", "avx2", "avx512"]


@pytest.mark.parametrize("level", LEVELS)
def test_every_instruction_set_gives_the_same_bits(level, exported, analysed, tmp_path):
    copies = [str(copy) for copy, _ in exported.values()]
    out = tmp_path / "results.pickle"
    script = ("import pickle, sys, vorlan4\n"
              "assert vorlan4.instruction_set == sys.argv[1], vorlan4.instruction_set\n"
              "pickle.dump([vorlan4.analyse(p) for p in sys.argv[3:]], open(sys.argv[2], 'wb'))\n")
    done = subprocess.run([sys.executable, "-c", script, level, str(out), *copies], capture_output=True,
                          env={**os.environ, "VORLAN4_ISA": level})
    if b"this processor lacks" in done.stderr:
        pytest.skip(f"this machine has no {level}")
    assert done.returncode == 0, done.stderr.decode()
    for result in pickle.loads(out.read_bytes()):
        name = pathlib.Path(result.path).name
        for attribute in ("eigenvalues", "ratios", "cumulative", "loadings", "scores", "shares", "means", "sd"):
            np.testing.assert_array_equal(getattr(result, attribute).view(np.uint32),
                                          getattr(analysed[name], attribute).view(np.uint32))


def test_a_level_this_machine_lacks_refuses_the_import():
    done = subprocess.run([sys.executable, "-c", "import vorlan4"], capture_output=True,
                          env={**os.environ, "VORLAN4_ISA": "sse9"})
    assert done.returncode != 0 and b"ImportError" in done.stderr and b"VORLAN4_ISA" in done.stderr


def test_version_is_the_programs(program):
    printed = subprocess.run([program, "--version"], capture_output=True, check=True).stdout.decode()
    assert vorlan4.__version__ in printed.split()


def test_help_documents_every_name():
    for name in ("analyse", "analyse_records", "analyse_many", "Result", "AnalysisError", "MapFileNotFoundError"):
        assert getattr(vorlan4, name).__doc__, name
    for name in ("kind", "path", "record_count", "report", "eigenvalues", "ratios", "cumulative", "loadings",
                 "scores", "shares", "means", "sd", "labels", "channels", "write_score_file", "export"):
        assert getattr(vorlan4.Result, name).__doc__, name
    assert "analyse_many" in vorlan4.__doc__


def test_map_files_are_opened_for_reading_only(tmp_path):
    """Every opening of the map file by analyse and analyse_many is for
    reading alone (as strace sees it), so that no watcher takes it for
    written."""
    if not shutil.which("strace"):
        pytest.skip("strace is not installed")
    copy = tmp_path / "m.txt"
    shutil.copyfile(MAP_FILES[0], copy)
    trace = tmp_path / "trace"
    script = "import sys, vorlan4\nvorlan4.analyse(sys.argv[1])\nlist(vorlan4.analyse_many([sys.argv[1]]))\n"
    subprocess.run(["strace", "-f", "-o", str(trace), "-e", "trace=open,openat", sys.executable, "-c", script,
                    str(copy)], check=True, capture_output=True)
    openings = [line for line in trace.read_text().splitlines() if str(copy) in line]
    assert len(openings) == 4, openings
    assert all("O_RDONLY" in line and "O_RDWR" not in line and "O_WRONLY" not in line for line in openings), openings
