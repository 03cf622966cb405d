"""What the tests of the Python module share: the program and the sample
generator of the build (VORLAN4_EXE, VORLAN4_GENERATE_MAPS, set by ctest), the
map files shipped with the repository, and the program's own results of a
map file, read back from the files of --export, to compare with."""
import csv
import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("VORLAN4_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SAMPLES = SOURCE / "examples" / "drive-d" / "data" / "map"
GOLDEN = SOURCE / "tests" / "data" / "golden"

# Every map file shipped that a run analyses to its end: the samples and the
# reference runs that end normally.
MAP_FILES = sorted(SAMPLES.glob("*.txt")) + sorted(SAMPLES.glob("*.stt")) + [
    GOLDEN / "at_n060" / "d" / "data" / "map" / "at60.txt",
    GOLDEN / "stt_n250" / "d" / "data" / "map" / "st250.stt",
    GOLDEN / "at_n001" / "d" / "data" / "map" / "at1.txt",
]


def tool(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.fail(f"{variable} is not set: run these tests through ctest in the build folder")
    return path


@pytest.fixture(scope="session")
def program():
    return tool("VORLAN4_EXE")


@pytest.fixture(scope="session")
def generate_maps():
    return tool("VORLAN4_GENERATE_MAPS")


def run_batch(program, paths, *options, check=True):
    """The program as a batch on `paths` (quiet); returns the finished process."""
    done = subprocess.run([program, "-q", *options, "--", *map(str, paths)], capture_output=True,
                          env={**os.environ, "VORLAN4_CONSOLE_ENCODING": "utf-8"})
    if check:
        assert done.returncode == 0, done.stderr.decode()
    return done


def bits(values):
    """float32 values as their bit patterns; every NaN as one pattern, as the
    CSV files write every NaN as NaN."""
    values = np.asarray(values, dtype=np.float32)
    patterns = values.view(np.uint32).copy()
    patterns[np.isnan(values)] = 0x7FC00000
    return patterns


def float32_text(text):
    """A real of the CSV files: the shortest decimal of a float32, read as the
    nearest double and rounded to float32 (NaN, Inf and -Inf as written)."""
    return np.float32(float({"Inf": "inf", "-Inf": "-inf"}.get(text, text)))


class Exported:
    """The program's results of one map file, as --export wrote them."""

    def __init__(self, stem, kind):
        part = "at" if kind == "AT" else "stt"
        self.files = {what: pathlib.Path(f"{stem}.{part}.{what}")
                      for what in ("eigen.csv", "loadings.csv", "scores.csv", "leads.csv")}
        self.score_file = pathlib.Path(f"{stem}.{'pct' if kind == 'AT' else 'pcs'}")
        eigen = self.table("eigen.csv")
        self.eigenvalues = np.array([float32_text(r[1]) for r in eigen], dtype=np.float32)
        self.ratios = np.array([float32_text(r[2]) for r in eigen], dtype=np.float32)
        self.cumulative = np.array([float32_text(r[3]) for r in eigen], dtype=np.float32)
        loadings = self.table("loadings.csv")
        self.channels = np.array([int(r[1]) for r in loadings], dtype=np.int32)
        self.loadings = np.array([[float32_text(v) for v in r[2:]] for r in loadings], dtype=np.float32)
        scores = self.table("scores.csv")
        self.labels = np.array([int(r[1]) for r in scores], dtype=np.int32)
        self.scores = np.array([[float32_text(v) for v in r[2:]] for r in scores], dtype=np.float32)
        leads = self.table("leads.csv")
        self.means = np.array([float32_text(r[2]) for r in leads], dtype=np.float32)
        self.sd = np.array([float32_text(r[3]) for r in leads], dtype=np.float32)

    def table(self, what):
        with open(self.files[what], newline="") as f:
            rows = list(csv.reader(f))
        return rows[1:]


@pytest.fixture(scope="session")
def exported(program, tmp_path_factory):
    """Each shipped map file copied into a folder of its own and run through
    the program's batch with --export; returns {name: (copy, Exported)}."""
    folder = tmp_path_factory.mktemp("exported")
    copies = []
    for source in MAP_FILES:
        copy = folder / source.name
        shutil.copyfile(source, copy)
        copies.append(copy)
    run_batch(program, copies, "--export")
    return {copy.name: (copy, Exported(copy.with_suffix(""), "STT" if copy.suffix == ".stt" else "AT"))
            for copy in copies}


def write_map_file(path, channels, labels):
    """Records as a map file: the count, then each record's label and its 64
    channels on a line of their own."""
    lines = [str(len(labels))]
    for label, record in zip(labels, channels):
        lines.append(str(int(label)))
        lines.append(" ".join(str(int(v)) for v in record))
    pathlib.Path(path).write_text("\n".join(lines) + "\n")


class Archive:
    """An archive of map files and the list that names them: generated AT
    and STT files in folders of their own, with broken ones among them, each
    failing as a batch's list fails it."""

    def __init__(self, paths, duplicates):
        self.paths = paths            # in the order of the list (str)
        self.duplicates = duplicates  # the indices of those that fail only for an earlier one

    def write_list(self, path):
        """The list, each path ended by a NUL byte (vorlan4 -0 --files-from)."""
        pathlib.Path(path).write_bytes(b"".join(os.fsencode(p) + b"\0" for p in self.paths))
        return path


def build_archive(generate_maps, folder, count):
    folder = pathlib.Path(folder)
    paths = []
    for i in range(count):
        sub = folder / f"d{i % 5}"
        sub.mkdir(parents=True, exist_ok=True)
        stt = i % 4 == 3
        path = sub / f"m{i}.{'stt' if stt else 'txt'}"
        # record counts from 1 (whose ratios are NaN) to 90
        subprocess.run([generate_maps, "--kind", "stt" if stt else "at", "--records", str(1 + i * 37 % 90),
                        "--seed", str(i + 1), "--layout", "one-line" if i % 3 else "four-lines",
                        "--output", str(path)], check=True)
        paths.append(str(path))
    odd = folder / "odd"
    odd.mkdir()
    broken = {
        "end of file inside a record": ("eof.txt", "3\n1\n" + "4 " * 64 + "\n2\n1 2 3\n"),
        "letters where an integer is due": ("letters.stt", "1\n1\nabc " + "1 " * 64 + "\n"),
        "no records": ("none.txt", "0\n"),
        "values at the 32-bit limits": ("limits.txt", "2\n1\n" + "2147483647 " * 64 + "\n2\n" + "-2147483648 " * 64 + "\n"),
        "a comma and a quote in its name": ('comma, "quoted".txt', None),
        "a byte that is no UTF-8 in its name": (os.fsdecode(b"caf\xe9.txt"), None),
        "the name of a score file shared": ("Twin.txt", None),
        "... with another one": ("Twin.TXT", None),
    }
    extra = []
    for name, text in broken.values():
        path = odd / name
        if text is None:
            # the two whose score file is one alike: under -o, where the
            # score file's folder is yet to be made, a batch does not see
            # that they share it, and which of them is written last is the
            # one that stays
            shutil.copyfile(paths[3 if name.startswith("Twin") else len(extra) % len(paths)], path)
        else:
            path.write_text(text)
        extra.append(str(path))
    (odd / "folder.txt").mkdir()
    (odd / "plainfolder").mkdir()
    os.symlink(paths[1], odd / "link.txt")
    extra += [str(odd / "missing.txt"), str(odd / "folder.txt"), str(odd / "plainfolder")]
    duplicates = [str(odd / "link.txt"), str(pathlib.Path(paths[2]).parent / "." / pathlib.Path(paths[2]).name)]
    # spread among the generated files, the duplicates late, after what they repeat
    step = max(1, count // (len(extra) + 1))
    for n, path in enumerate(extra):
        paths.insert(1 + n * step, path)
    indices = set()
    for path in duplicates:
        paths.append(path)
        indices.add(len(paths) - 1)
    indices.add(paths.index(str(odd / "Twin.TXT")))
    return Archive(paths, indices)


def batch_table(program, archive, folder, *options):
    """The batch on the archive's list with --table and `options`: (the
    table's bytes, its rows as lists of fields, the finished process)."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    listed = archive.write_list(folder / "list")
    table = folder / "table.csv"
    done = run_batch(program, [], "-0", "--files-from", listed, "--table", table, *options, check=False)
    data = table.read_bytes()
    with open(table, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    return data, rows, done


def tree(folder):
    """Every file below `folder`: {relative path: bytes}."""
    folder = pathlib.Path(folder)
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


# The table's columns of figures, float32.
FIGURES = ["total", "ratio1", "ratio2", "ratio3", "cumulative1", "cumulative2", "cumulative3",
           "mean_share1", "mean_share2", "mean_share3"]


def assert_row_is_the_tables(row, fields):
    """A row of Python's (a dict) against the table's fields, bit for bit."""
    assert list(row) == ["path", "kind", "records", "status", "message"] + FIGURES
    path, kind, records, status, message = fields[:5]
    assert (row["path"], row["kind"], row["status"], row["message"]) == (path, kind, int(status), message)
    assert row["records"] == (int(records) if records else None)
    for name, text in zip(FIGURES, fields[5:]):
        if text == "":
            assert row[name] is None, name
        else:
            assert type(row[name]) is np.float32, name
            assert bits(row[name]) == bits(float32_text(text)), (name, row[name], text)


def assert_frame_is_the_table(frame, rows):
    """A DataFrame of vorlan4.table against the table's rows (without its
    header), bit for bit: an empty field is <NA> or NaN in the frame."""
    import pandas
    assert list(frame.columns) == ["path", "kind", "records", "status", "message"] + FIGURES
    assert len(frame) == len(rows)
    assert all(frame[name].dtype == np.float32 for name in FIGURES)
    assert frame["status"].dtype == np.int32 and str(frame["records"].dtype) == "Int32"
    for (_, row), fields in zip(frame.iterrows(), rows):
        as_dict = row.to_dict()
        as_dict["records"] = None if as_dict["records"] is pandas.NA else as_dict["records"]
        for name, text in zip(FIGURES, fields[5:]):
            if text == "":
                assert np.isnan(as_dict[name]), name
                as_dict[name] = None
            else:
                as_dict[name] = np.float32(as_dict[name])
        assert_row_is_the_tables(as_dict, fields)
