"""The package vorlan4 over its compiled module vorlan4._vorlan4: the names
it has always exported are there, the type stub beside it names every public
one, and importing it costs no pandas and no Dask."""
import ast
import pathlib
import pickle
import subprocess
import sys

import vorlan4
from conftest import MAP_FILES

# The names the module exported as a module of its own, before the package.
EARLIER = {"AnalysisError", "MapFileNotFoundError", "OutputFileError", "Result", "Analyses", "analyse", "analyse_records",
           "analyse_many", "__version__", "instruction_set"}


def stub_names():
    stub = ast.parse(pathlib.Path(vorlan4.__file__).with_name("__init__.pyi").read_text())
    names, members = set(), {}
    for node in stub.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        if isinstance(node, ast.ClassDef):
            members[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)} | \
                {n.target.id for n in node.body if isinstance(n, ast.AnnAssign)}
        if isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
    return {n for n in names if not n.startswith("_") or n == "__version__"}, members


def test_every_name_of_before_and_the_stub_names_them():
    assert EARLIER <= set(dir(vorlan4))
    names, members = stub_names()
    public = {n for n in dir(vorlan4) if not n.startswith("_") or n == "__version__"}
    assert names == public - {"dask"}
    for cls in ("Result", "AnalysisError", "Analyses"):
        own = {n for n in vars(getattr(vorlan4, cls)) if not n.startswith("_")}
        if cls == "AnalysisError":
            own |= {"number", "message", "path", "line", "record", "kind"}
        assert {n for n in members[cls] if not n.startswith("_")} == own, cls
    assert vorlan4._vorlan4.__name__ == "vorlan4._vorlan4"
    # known by the package's names, where pickles look for them
    result = vorlan4.analyse(MAP_FILES[0])
    assert type(pickle.loads(pickle.dumps(result))) is vorlan4.Result and vorlan4.Result.__module__ == "vorlan4"


def test_importing_the_package_imports_no_pandas_and_no_dask():
    done = subprocess.run([sys.executable, "-c", "import sys, vorlan4; vorlan4.analyse\n"
                           "print(sorted(m for m in ('pandas', 'dask', 'distributed') if m in sys.modules))"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "[]"
