"""analyse_records: records in memory give, bit for bit, what the same
records written as a map file give; what a map file cannot hold is refused
before anything runs."""
import os
import pickle
import subprocess
import sys

import numpy as np
import pytest

import vorlan4
from conftest import Exported, bits, run_batch, write_map_file

ARRAYS = ("eigenvalues", "ratios", "cumulative", "loadings", "scores", "shares", "means", "sd")


def same_results(a, b):
    assert a.record_count == b.record_count and a.kind == b.kind
    for attribute in ARRAYS:
        np.testing.assert_array_equal(getattr(a, attribute).view(np.uint32),
                                      getattr(b, attribute).view(np.uint32), err_msg=attribute)
    np.testing.assert_array_equal(a.labels, b.labels)


RNG = np.random.default_rng(24)

CASES = {
    "one record": (RNG.integers(-50, 50, (1, 64)), None, "AT"),
    "fewer records than leads": (RNG.integers(0, 300, (7, 64)), [5, -3, 0, 9, 9, 2147483647, -2147483648], "AT"),
    "sixty records": (RNG.integers(-1000, 1000, (60, 64)), None, "STT"),
    "500 records": (RNG.integers(-200, 400, (500, 64)), RNG.integers(0, 10**6, 500), "AT"),
    "values near the limits": (RNG.choice([-99999999, 99999999, 0], (40, 64)), None, "AT"),
    "lists and unsigned bytes": (RNG.integers(0, 255, (12, 64), dtype=np.uint8), list(range(12)), "STT"),
}


@pytest.mark.parametrize("case", CASES)
def test_records_give_the_results_of_the_same_map_file(case, tmp_path, program):
    channels, labels, kind = CASES[case]
    path = tmp_path / ("m.txt" if kind == "AT" else "m.stt")
    numbers = labels if labels is not None else range(1, len(channels) + 1)
    write_map_file(path, channels, numbers)
    from_file = vorlan4.analyse(path)
    given = channels.tolist() if case == "lists and unsigned bytes" else channels
    from_memory = vorlan4.analyse_records(given, labels, kind=kind)
    same_results(from_memory, from_file)
    assert from_memory.path is None
    # the score file of the records is that of the file
    # and its scores are those that --export forms on its own, after the run
    run_batch(program, [path], "--export")
    exported = Exported(path.with_suffix(""), kind)
    np.testing.assert_array_equal(bits(from_memory.scores), bits(exported.scores))
    from_memory.write_score_file(tmp_path / "a")
    from_file.write_score_file(tmp_path / "b")
    assert (tmp_path / "a").read_bytes() == (tmp_path / "b").read_bytes()
    same_results(pickle.loads(pickle.dumps(from_memory)), from_file)


def test_any_layout_and_integer_valued_floats_give_the_same_results():
    channels = RNG.integers(-30, 30, (20, 64))
    wide = np.zeros((20, 128), dtype=np.int16)
    wide[:, ::2] = channels
    expected = vorlan4.analyse_records(channels)
    for given in (channels.astype(np.float64), channels.astype(np.float32), np.asfortranarray(channels),
                  wide[:, ::2], channels.astype(">i4")):
        same_results(vorlan4.analyse_records(given), expected)


def test_records_at_the_limits_fail_as_the_file_does(tmp_path):
    channels = np.array([[2147483647] * 64, [-2147483648] * 64])
    path = tmp_path / "h.txt"
    write_map_file(path, channels, [1, 2])
    with pytest.raises(vorlan4.AnalysisError) as from_file:
        vorlan4.analyse(path)
    with pytest.raises(vorlan4.AnalysisError) as from_memory:
        vorlan4.analyse_records(channels)
    assert from_memory.value.number == from_file.value.number == 102
    # the file's names the file, as the batch's does
    assert from_file.value.message == from_memory.value.message + f", file {path}"
    assert from_memory.value.path is None


def test_export_of_records_needs_a_name_and_writes_the_files_of_export(tmp_path, program):
    channels = RNG.integers(0, 9, (3, 64))
    result = vorlan4.analyse_records(channels, kind="STT")
    with pytest.raises(ValueError, match="name="):
        result.export()
    with pytest.raises(ValueError, match="score file"):
        result.write_score_file()
    (tmp_path / "mine").mkdir()
    result.export(tmp_path / "mine", name="r")
    write_map_file(tmp_path / "r.stt", channels, range(1, 4))
    run_batch(program, [tmp_path / "r.stt"], "--export")
    made = sorted(p.name for p in tmp_path.glob("r.stt.*"))
    assert sorted(p.name for p in (tmp_path / "mine").iterdir()) == made and len(made) >= 4
    for name in made:
        assert (tmp_path / "mine" / name).read_bytes() == (tmp_path / name).read_bytes(), name


REFUSED = [
    ("no records", np.zeros((0, 64), dtype=int), None, {}, ValueError, "1 to 500"),
    ("501 records", np.zeros((501, 64), dtype=int), None, {}, ValueError, "1 to 500, not 501"),
    ("63 channels", np.zeros((5, 63), dtype=int), None, {}, ValueError, "records x 64"),
    ("one record as a row", np.zeros(64, dtype=int), None, {}, ValueError, "records x 64"),
    ("a fraction", np.full((2, 64), 1.5), None, {}, ValueError, "integers from"),
    ("NaN", np.full((2, 64), np.nan), None, {}, ValueError, "integers from"),
    ("past the 32-bit range", np.full((2, 64), 2**31), None, {}, ValueError, "2147483647"),
    ("below it", np.full((2, 64), -2**31 - 1), None, {}, ValueError, "-2147483648"),
    ("unsigned past it", np.full((2, 64), 2**63, dtype=np.uint64), None, {}, ValueError, "integers from"),
    ("booleans", np.ones((2, 64), dtype=bool), None, {}, ValueError, "integers, not"),
    ("text", [["1"] * 64] * 2, None, {}, ValueError, "integers, not"),
    ("complex", np.ones((2, 64), dtype=complex), None, {}, ValueError, "integers, not"),
    ("labels of another length", np.ones((3, 64), dtype=int), [1, 2], {}, ValueError, "each of the 3"),
    ("a fractional label", np.ones((2, 64), dtype=int), [1, 2.5], {}, ValueError, "labels must be integers"),
    ("another kind", np.ones((2, 64), dtype=int), None, {"kind": "ECG"}, ValueError, "'AT' or 'STT'"),
    ("a kind that is no text", np.ones((2, 64), dtype=int), None, {"kind": 1}, TypeError, "'AT' or 'STT'"),
    ("an unknown keyword", np.ones((2, 64), dtype=int), None, {"kinds": "AT"}, TypeError, ""),
]


@pytest.mark.parametrize("what, channels, labels, keywords, error, text", REFUSED, ids=[r[0] for r in REFUSED])
def test_what_a_map_file_cannot_hold_is_refused(what, channels, labels, keywords, error, text):
    with pytest.raises(error, match=text.replace("(", r"\(")):
        vorlan4.analyse_records(channels, labels, **keywords)


@pytest.mark.parametrize("level", ["plain", "avx2", "avx512"])
def test_every_instruction_set_gives_the_same_bits(level, tmp_path):
    given = tmp_path / "cases.pickle"
    given.write_bytes(pickle.dumps([(np.asarray(c), l, k) for c, l, k in CASES.values()]))
    out = tmp_path / "results.pickle"
    script = ("import pickle, sys, vorlan4\n"
              "assert vorlan4.instruction_set == sys.argv[1], vorlan4.instruction_set\n"
              "cases = pickle.load(open(sys.argv[2], 'rb'))\n"
              "pickle.dump([vorlan4.analyse_records(c, l, kind=k) for c, l, k in cases], open(sys.argv[3], 'wb'))\n")
    done = subprocess.run([sys.executable, "-c", script, level, str(given), str(out)], capture_output=True,
                          env={**os.environ, "VORLAN4_ISA": level})
    if b"this processor lacks" in done.stderr:
        pytest.skip(f"this machine has no {level}")
    assert done.returncode == 0, done.stderr.decode()
    for result, (channels, labels, kind) in zip(pickle.loads(out.read_bytes()), CASES.values()):
        same_results(result, vorlan4.analyse_records(channels, labels, kind=kind))
