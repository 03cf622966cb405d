"""The rows of the batch's table (--table) from Python: Result.row(),
AnalysisError.row() and vorlan4.table() hold the table's values for the same
list, every figure the program's own float32, failures as rows."""
import sys

import numpy as np
import pytest

import vorlan4
from conftest import FIGURES, assert_frame_is_the_table, assert_row_is_the_tables, bits, batch_table, build_archive

pandas = pytest.importorskip("pandas", reason="vorlan4.table needs pandas (python3-pandas)")


@pytest.fixture(scope="module")
def archive(generate_maps, tmp_path_factory):
    return build_archive(generate_maps, tmp_path_factory.mktemp("archive"), 40)


@pytest.fixture(scope="module")
def batch(program, archive, tmp_path_factory):
    folder = tmp_path_factory.mktemp("batch")
    data, rows, done = batch_table(program, archive, folder)
    assert rows[0] == ["path", "kind", "records", "status", "message"] + FIGURES
    assert len(rows) == len(archive.paths) + 1
    return rows[1:]


def test_the_rows_of_results_and_failures_are_the_tables(archive, batch):
    kinds = set()
    for index, (path, fields) in enumerate(zip(archive.paths, batch)):
        if index in archive.duplicates:
            continue  # fails only for an earlier file of the list
        try:
            result = vorlan4.analyse(path)
        except vorlan4.AnalysisError as error:
            row = error.row()
            kinds.add(error.number)
        else:
            row = result.row()
            kinds.add(0)
            # the figures are the program's own bits (NaN too): those of the
            # report and of the arrays
            assert bits(result.total) == bits(row["total"]) and type(result.total) is np.float32
            assert result.ratios[:3].tobytes() == np.array([row[f"ratio{k}"] for k in (1, 2, 3)]).tobytes()
            assert result.cumulative[:3].tobytes() == np.array([row[f"cumulative{k}"] for k in (1, 2, 3)]).tobytes()
        assert_row_is_the_tables(row, fields)
    # every kind of row was there: success, and the failures of the archive
    assert kinds == {0, 24, 29, 30, 59, 101, 102}
    nan_rows = [f for f in batch if f[6] == "NaN"]
    assert nan_rows, "a file of one record, whose ratios are NaN"


def test_table_is_the_batchs_table(archive, batch):
    frame = vorlan4.table(archive.paths, jobs=3)
    assert_frame_is_the_table(frame, batch)
    # the very bits of the rows of each file's own analysis
    for index, path in enumerate(archive.paths[:12]):
        if frame["status"][index] == 0:
            expected = vorlan4.analyse(path).row()
            assert (frame.loc[index, FIGURES].to_numpy(dtype=np.float32).tobytes()
                    == np.array([expected[name] for name in FIGURES], dtype=np.float32).tobytes())


def test_table_refuses_what_the_batch_refuses(tmp_path, monkeypatch):
    (tmp_path / "notes.csv").write_text("")
    with pytest.raises(ValueError, match="notes.csv' is not a map file: its name must end in .txt"):
        vorlan4.table([tmp_path / "a.txt", tmp_path / "notes.csv"])
    with pytest.raises(TypeError, match="list of paths"):
        vorlan4.table(str(tmp_path / "a.txt"))
    with pytest.raises(ValueError, match="at least 1"):
        vorlan4.table([tmp_path / "a.txt"], jobs=0)
    empty = vorlan4.table([])
    assert len(empty) == 0 and list(empty.columns)[-1] == "mean_share3"
    # pandas is imported only when asked for, and its lack is told
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ModuleNotFoundError, match="python3-pandas"):
        vorlan4.table([tmp_path / "a.txt"])
