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
