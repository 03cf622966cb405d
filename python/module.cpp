// The compiled part of the Python package vorlan4 (vorlan4._vorlan4): the
// program's analysis of a map file, or of records in memory, handed to Python
// as NumPy arrays that hold its own single-precision values. Another way into
// the steps of a run, beside the dialogue and the batch: every analysis runs
// in tables of its own thread, with the interpreter's lock released, and ends
// by returning, never by printing or by ending the process.
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "app/analysis.h"
#include "results/archive_summary.h"

namespace py = pybind11;

namespace {

using driver::ChannelCount;
using driver::LeadCount;
using driver::MaxRecords;
using driver::ScoredComponents;

using driver::Findings;
using driver::Outcome;

// ---------------------------------------------------------------------------
// Paths and kinds as Python gives them.

using driver::kindName;

// The score file beside a map file (driver/map_naming.h).
std::string scoreFilePath(const std::string& hostPath, int kind) {
  return driver::scoreFilePath(hostPath, kind == driver::SttKind ? driver::SttKind : driver::AtKind);
}

// Case is folded, so 'stt' and 'STT' name one kind. What is not a str is a TypeError and any other
// name a ValueError. checkedState reads the kind of a pickle through here as well, so a spelling
// refused here is refused there.
int kindNamed(const py::handle& kind) {
  if (!py::isinstance<py::str>(kind))
    throw py::type_error("kind must be 'AT' or 'STT', not " + std::string(py::str(py::type::of(kind).attr("__name__"))));
  const std::string name = py::str(kind).attr("upper")().cast<std::string>();
  if (name == "AT") return driver::AtKind;
  if (name == "STT") return driver::SttKind;
  throw py::value_error("kind must be 'AT' or 'STT', not " + std::string(py::repr(kind)));
}

// Keeps a path in two forms: the object as given goes back to Python in results and errors, while
// the bytes go to driver calls, which run without the interpreter's lock and so cannot be handed
// Python objects.
struct GivenPath {
  py::object given;  // as os.fspath gives it: str or bytes
  std::string host;  // the bytes of the host path
};

// Runs with the interpreter's lock held, as it calls into Python. os.fsencode uses the file
// system's encoding and is the inverse of os.fsdecode, so a name that Python decoded from the
// system returns to the bytes it had.
GivenPath givenPath(const py::handle& path) {
  const py::module_ os = py::module_::import("os");
  GivenPath p;
  p.given = os.attr("fspath")(path);  // TypeError for what is not a path
  p.host = os.attr("fsencode")(p.given).cast<std::string>();
  // A NUL would end the name early wherever it is taken as a C string, and another file would be
  // opened.
  if (p.host.find('\0') != std::string::npos)
    throw py::value_error("the path " + std::string(py::repr(p.given)) + " holds a NUL character");
  return p;
}

// The same kind of path (str or bytes) as `like`, for the host bytes.
py::object shownPath(const std::string& host, const py::object& like) {
  // A str goes through os.fsdecode, undoing the os.fsencode in givenPath, so what Python is shown
  // can be given back and reaches the same file.
  if (py::isinstance<py::bytes>(like)) return py::bytes(host);
  return py::module_::import("os").attr("fsdecode")(py::bytes(host));
}

// A map file to analyse: a path and its kind, given or from its suffix.
struct MapFile {
  GivenPath path;
  int kind = 0;
};

// A folder, as in a batch's list, is a file that cannot be read (AT by
// default) and fails with the batch's failure when it is analysed.
MapFile mapFile(const py::handle& path, const py::handle& kind) {
  MapFile file{givenPath(path), 0};
  // A kind that is given wins over the suffix, which is then not looked at. Without one,
  // kindOfMapName answers 0 for a name that has no map suffix, and the assignment inside the
  // condition keeps its answer for the other case.
  if (!kind.is_none()) {
    file.kind = kindNamed(kind);
  } else if ((file.kind = driver::kindOfMapName(file.path.host)) == 0) {
    if (!driver::isHostFolder(file.path.host))
      throw py::value_error(std::string(py::repr(file.path.given)) +
                            " is not a map file: its name must end in .txt (AT) or .stt (STT), or give kind='AT' or 'STT'");
    file.kind = driver::AtKind;
  }
  return file;
}

// ---------------------------------------------------------------------------
// The exceptions and the functions, defined in Python so that they behave as
// Python's own: the functions are found by name when a task that calls them
// is pickled (for a process or a cluster), and only hand their arguments on.

const char* const PythonSource = R"PY(
import errno as _errno
import os as _os


def analyse(path, *, kind=None):
    return _analyse(path, kind)


def analyse_records(channels, labels=None, *, kind="AT"):
    return _analyse_records(channels, labels, kind)


def analyse_many(paths, *, jobs=None, errors="raise"):
    return _analyse_many(paths, jobs, errors)


class AnalysisError(RuntimeError):
    """An analysis that failed: the failure the program reports.

    Attributes:
        number: the failure number (29: file not found, 24: end of file,
            59: syntax error, 64: conversion error, 101: record count outside
            1 to 500, 102: eigen solver did not converge, ...), the exit
            status that a batch run of the file ends with.
        message: the text of the report line, as a batch run writes it after
            "vorlan4: severe (NN): ".
        path: the data file or the file being written (None for records in
            memory); a folder, a FIFO or a device fails with 30, as in a
            batch's list.
        line: where a failure of reading (22, 24, 39, 59, 64) stopped the
            reading of the data file, the line of the file (1 is the first);
            None for a failure of another kind.
        record: the record being read there (1 is the first; 0: the record
            count); None where line is.
        kind: 'AT' or 'STT', the kind the file was analysed as (None where
            it is not known).
    """

    def __init__(self, number, message, path=None, line=None, record=None, kind=None):
        super().__init__(number, message, path)
        self.number = number
        self.message = message
        self.path = path
        self.line = line
        self.record = record
        self.kind = kind

    def __str__(self):
        return "severe (%d): %s" % (self.number, self.message)

    def __reduce__(self):
        return (type(self), (self.number, self.message, self.path, self.line, self.record, self.kind))

    def row(self):
        """The failed file's row of the batch's table (--table) as a dict:
        path, kind, status (the number) and message; records and the figures
        None, as the table leaves them empty."""
        return _failure_row(self.path, self.kind, self.number, self.message)


class MapFileNotFoundError(AnalysisError, FileNotFoundError):
    """Failure 29, file not found: an AnalysisError that is also a
    FileNotFoundError (errno ENOENT, filename the path)."""

    def __init__(self, number, message, path=None, line=None, record=None, kind=None):
        AnalysisError.__init__(self, number, message, path, line, record, kind)
        self.errno = _errno.ENOENT
        self.strerror = message
        self.filename = path


class OutputFileError(AnalysisError, OSError):
    """A file that Result.write_score_file or Result.export could not write:
    an AnalysisError (the program's failure number and message) that is also
    an OSError, with errno and strerror the system's reason and filename (as
    path) the file that could not be written."""

    def __init__(self, number, message, path=None, errno=None, strerror=None):
        AnalysisError.__init__(self, number, message, path)
        self.errno = errno
        self.strerror = strerror
        self.filename = path

    def __str__(self):
        return "cannot write %r: [Errno %s] %s" % (self.filename, self.errno, self.strerror)

    def __reduce__(self):
        return (type(self), (self.number, self.message, self.path, self.errno, self.strerror))


def _missing_part_errno(path):
    """ENOTDIR where the nearest part of `path` that exists is a file, else
    ENOENT: what a file not found in a folder that is not there comes from."""
    folder = _os.path.dirname(path)
    while folder and not _os.path.lexists(folder):
        parent = _os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    if folder and _os.path.lexists(folder) and not _os.path.isdir(folder):
        return _errno.ENOTDIR
    return _errno.ENOENT
)PY";

// Each pointer holds a reference that module initialisation released into it and nothing gives
// back. Plain pointers are used because a static py::object would drop its reference at process
// exit, when the interpreter is already gone. They are null until PythonSource has run.
PyObject* analysisError = nullptr;  // the classes, kept for the module's life
PyObject* fileNotFoundError = nullptr;
PyObject* outputFileError = nullptr;
PyObject* missingPartErrno = nullptr;

// Builds the exception without raising it: raiseFailure raises it, while Analyses::next with
// errors='return' yields it as a value. Number 29 picks the class that is a FileNotFoundError too.
py::object failureObject(const Outcome& outcome, const py::object& path) {
  const py::handle type = outcome.number == 29 ? fileNotFoundError : analysisError;
  const py::object kind = outcome.kind == 0 ? py::object(py::none()) : py::object(py::str(kindName(outcome.kind)));
  // The line decides whether there is a position at all. The record cannot, since 0 is a position
  // of its own, the record count, so both go to Python as None when the line is 0.
  if (outcome.line == 0) return type(outcome.number, outcome.message, path, py::none(), py::none(), kind);
  return type(outcome.number, outcome.message, path, outcome.line, outcome.record, kind);
}

[[noreturn]] void raiseFailure(const Outcome& outcome, const py::object& path) {
  const py::object error = failureObject(outcome, path);
  // The finished object is set as the pending exception with its own type, so the attributes that
  // its __init__ gave it survive; error_already_set then takes the pending exception over and
  // carries it out through pybind11. The interpreter's lock must be held.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// ---------------------------------------------------------------------------
// Result

struct Result {
  // The arrays that Python sees point straight into these containers, so nothing may resize or
  // rewrite them once the Result has been handed out. The path beside them is a Python object, so
  // a Result is made and destroyed only with the interpreter's lock.
  Findings f;
  py::object path;  // the data file as given, None for records in memory
};

// A read-only array over memory that `owner` keeps.
template <class T>
py::array view(const py::handle& owner, const T* data, std::vector<py::ssize_t> shape,
               std::vector<py::ssize_t> strides) {
  // Passing an owner makes NumPy refer to the memory instead of copying it, and keeps the Result
  // alive as long as a view is. Strides count bytes. The loadings use 4 and 240, one eigenvector
  // after another in memory, so row 1, column 2 lies at 4 + 480 = 484 bytes, the value at index
  // 121; the scores use 240 and 4, record after record.
  py::array array(py::dtype::of<T>(), std::move(shape), std::move(strides), data, owner);
  // pybind11 marks an array with a foreign owner as writeable; clearing the flag keeps the user of
  // one view from changing what the other views and the written files show.
  py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return array;
}

constexpr py::ssize_t F = sizeof(float);

// Whether a Result holds findings: made by the module (an analysis, or the
// unpickling of one), not by Result.__new__ alone or by a pickle that gave
// no state, which would leave its memory unmade.
bool madeByModule(const py::handle& self) {
  auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
  // The lookup goes below pybind11's casts, which assume a constructed value. The false asks for
  // an empty answer instead of an exception when the type is not found, and the holder counts as
  // constructed only after a Result has been put in it.
  const py::detail::value_and_holder held =
      instance->get_value_and_holder(py::detail::get_type_info(typeid(Result)), false);
  return held && held.holder_constructed();
}

// The findings of a Result; ValueError for one that holds none.
const Result& resultOf(const py::handle& self) {
  // Each property, method and pickle that needs findings comes through here before it touches
  // their memory. The channels property does not, as it shows a table that is the same for every
  // Result.
  if (!madeByModule(self))
    throw py::value_error("this vorlan4.Result holds no results: it was not made by vorlan4 (analyse, "
                          "analyse_records, analyse_many or the unpickling of one of theirs)");
  return self.cast<const Result&>();
}

// The findings are moved out of the outcome, which is not to be read for them afterwards, and the
// unique_ptr hands the Result's ownership to Python. Moving spares a copy of up to 500 x 60 =
// 30,000 scores.
py::object resultObject(Outcome&& outcome, const py::object& path) {
  auto result = std::make_unique<Result>();
  result->f = std::move(outcome.findings);
  result->path = path;
  return py::cast(std::move(result));
}

py::object resultOrRaise(Outcome&& outcome, const py::object& path) {
  if (outcome.status != 0) raiseFailure(outcome, path);
  return resultObject(std::move(outcome), path);
}

std::string reprOf(const Result& r) {
  std::string text = std::string("<vorlan4.Result ") + kindName(r.f.kind);
  text += r.path.is_none() ? std::string(" of records") : " of " + std::string(py::repr(r.path));
  text += ": " + std::to_string(r.f.recordCount) + (r.f.recordCount == 1 ? " record" : " records");
  text += ", ratios";
  for (int k = 0; k < 3; ++k) {
    char value[32];
    std::snprintf(value, sizeof value, " %.7g,", static_cast<double>(r.f.ratios[k]));
    text += value;
  }
  text += " ...>";
  return text;
}

// The system's error code of a failure to write: the one its report names,
// else the one its failure number stands for.
int writeErrorCode(const Outcome& outcome) {
  // A reason that the system gave is passed on untouched; the failure numbers are consulted only
  // when there is none. A number that is not listed becomes EIO, so an OutputFileError raised from
  // here always has an errno.
  if (outcome.hostError != 0) return outcome.hostError;
  switch (outcome.number) {
    // The same number arises from a folder that is missing and from one that is really a file, so
    // the path itself is looked at, by a Python function, which needs the interpreter's lock.
    case 29: return py::handle(missingPartErrno)(py::bytes(outcome.failedFile)).cast<int>();
    case 9:
    case 47: return EACCES;
    case 43: return ENAMETOOLONG;
    default: return EIO;
  }
}

// A failure to write: an OutputFileError naming the file the report names,
// as a path of the kind of `like` (str or bytes).
[[noreturn]] void raiseWriteFailure(const Outcome& outcome, const py::object& like) {
  const int code = writeErrorCode(outcome);
  const py::object reason = py::module_::import("os").attr("strerror")(code);
  // The five values must keep the order of OutputFileError.__init__: number, message, path, errno,
  // strerror. The reason comes from os.strerror, so it has the wording of Python's own OSError.
  const py::object error =
      py::handle(outputFileError)(outcome.number, outcome.message, shownPath(outcome.failedFile, like), code, reason);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// Without a path the score file goes beside the map file, and the returned path has the type, str
// or bytes, in which the map file was given. With one, the path comes back as os.fspath gave it.
py::object writeScoreFile(const Result& r, const py::object& path) {
  std::string host;
  py::object shown;
  if (path.is_none()) {
    if (r.path.is_none())
      throw py::value_error("the result of records in memory has no data file to write beside: give the path of the score file");
    const std::string dataFile = givenPath(r.path).host;
    host = scoreFilePath(dataFile, r.f.kind);
    shown = shownPath(host, r.path);
  } else {
    GivenPath given = givenPath(path);
    host = std::move(given.host);
    shown = std::move(given.given);
  }
  Outcome outcome;
  {
    // The paths have been turned into host bytes by now, so the writing can run without the
    // interpreter's lock. The caller's reference to the Result keeps r.f in place meanwhile, and
    // the lock is back at the closing brace, before an error is raised.
    const py::gil_scoped_release released;
    outcome = driver::saveScoreFile(r.f, host);
  }
  if (outcome.status != 0) raiseWriteFailure(outcome, shown);
  return shown;
}

// Three ways lead to the stem that the CSV names are built on. With neither argument it is the
// score file's path without its ending; a name alone stays in the map file's folder; a folder
// alone takes the map file's base name into it. Records in memory have no map file to name the
// files after, so they need a name.
void exportCsvFiles(const Result& r, const py::object& folder, const py::object& name) {
  const py::module_ os = py::module_::import("os");
  std::string stem;
  py::object shown = r.path;
  if (folder.is_none() && name.is_none()) {
    if (r.path.is_none())
      throw py::value_error("the result of records in memory has no data file to name its files after: give name=");
    const std::string score = scoreFilePath(givenPath(r.path).host, r.f.kind);
    stem = std::string(driver::scoreFileStem(score));
  } else {
    std::string base;
    if (!name.is_none()) {
      base = givenPath(name).host;
    } else {
      if (r.path.is_none())
        throw py::value_error("the result of records in memory has no data file to name its files after: give name=");
      const std::string score = scoreFilePath(givenPath(r.path).host, r.f.kind);
      base = os.attr("path").attr("basename")(py::bytes(std::string(driver::scoreFileStem(score)))).cast<std::string>();
    }
    if (base.empty() || base.find('/') != std::string::npos)
      throw py::value_error("name must be a file name without a folder, not " + std::string(py::repr(name)));
    std::string directory;
    if (!folder.is_none()) {
      GivenPath given = givenPath(folder);
      directory = std::move(given.host);
      shown = given.given;
    } else if (!r.path.is_none()) {
      directory = os.attr("path").attr("dirname")(py::bytes(givenPath(r.path).host)).cast<std::string>();
    }
    // An empty directory, that of a map file named without one or of records in memory, leaves the
    // base alone, so the files go to the current folder.
    stem = directory.empty() ? base : os.attr("path").attr("join")(py::bytes(directory), py::bytes(base)).cast<std::string>();
  }
  Outcome outcome;
  {
    const py::gil_scoped_release released;
    outcome = driver::saveCsvFiles(r.f, stem);
  }
  // The path given here serves only as a sample of str or bytes for the error's filename: the
  // folder or the map file, else the name, else an empty str.
  if (outcome.status != 0)
    raiseWriteFailure(outcome, !shown.is_none() ? shown : !name.is_none() ? givenPath(name).given : py::object(py::str()));
}

// Pickling: the kind, the path, the report and every array as bytes.
template <class T, class Container>
py::bytes bytesOf(const Container& values) {
  // The values go out as they lie in memory, so every bit survives, NaN payloads too, in the byte
  // order of the machine. T must be the container's own element type, or the byte count would be
  // wrong.
  return py::bytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// The length is checked before anything is copied, so memcpy stays within both sides. A container
// that can grow is resized to count; a fixed array is filled as it is, so count has to be its
// size. For 3 records the scores must be 3 x 60 x 4 = 720 bytes.
template <class T, class Container>
void fromBytes(const py::handle& bytes, Container& values, std::size_t count) {
  if (!py::isinstance<py::bytes>(bytes)) throw py::value_error("not the state of a vorlan4.Result");
  const std::string text = bytes.cast<std::string>();
  if (text.size() != count * sizeof(T)) throw py::value_error("not the state of a vorlan4.Result");
  if constexpr (requires { values.resize(count); }) values.resize(count);
  std::memcpy(values.data(), text.data(), text.size());
}

// Written first in every state and compared on the way back. It has to change with the number,
// order or meaning of the items in stateOf, or a pickle of another layout but the same length
// would be read into the wrong members.
constexpr int StateVersion = 2;

py::tuple stateOf(const Result& r) {
  const Findings& f = r.f;
  // Fifteen items, which checkedState takes back by position. The total travels as the bytes of a
  // float, not as a Python number, so its bits do not pass through a conversion to double.
  return py::make_tuple(StateVersion, kindName(f.kind), r.path, f.report, f.recordCount,
                        bytesOf<float>(f.eigenvalues), bytesOf<float>(f.ratios), bytesOf<float>(f.cumulative),
                        bytesOf<float>(f.loadings), bytesOf<float>(f.means), bytesOf<float>(f.deviations),
                        bytesOf<std::int32_t>(f.labels), bytesOf<float>(f.scores), bytesOf<float>(f.shares),
                        py::bytes(reinterpret_cast<const char*>(&f.total), sizeof f.total));
}

std::unique_ptr<Result> checkedState(const py::tuple& state);

// Every size and count of the state is checked against the arrays it
// holds; what is not of the state's own types is refused too.
std::unique_ptr<Result> resultOfState(const py::tuple& state) {
  // A cast that fails inside checkedState, such as that of an integer too large for its type,
  // would reach Python as a RuntimeError; it is turned into the same ValueError as the other
  // refusals.
  try {
    return checkedState(state);
  } catch (const py::cast_error&) {
    throw py::value_error("not the state of a vorlan4.Result");
  }
}

std::unique_ptr<Result> checkedState(const py::tuple& state) {
  if (state.size() != 15 || !py::isinstance<py::int_>(state[0]) || state[0].cast<int>() != StateVersion)
    throw py::value_error("not the state of a vorlan4.Result");
  auto r = std::make_unique<Result>();
  Findings& f = r->f;
  f.kind = kindNamed(state[1]);
  r->path = state[2];
  if (!py::isinstance<py::str>(state[3]) || !py::isinstance<py::int_>(state[4]))
    throw py::value_error("not the state of a vorlan4.Result");
  f.report = state[3].cast<std::string>();
  // Read wide and checked before it is narrowed: 4294967297 would become 1 as an int and pass. The
  // count then fixes the sizes demanded of the labels, scores and shares.
  const long long count = state[4].cast<long long>();
  if (count < 1 || count > MaxRecords) throw py::value_error("not the state of a vorlan4.Result");
  f.recordCount = static_cast<int>(count);
  if (f.recordCount < 1 || f.recordCount > MaxRecords) throw py::value_error("not the state of a vorlan4.Result");
  const std::size_t n = static_cast<std::size_t>(f.recordCount);
  fromBytes<float>(state[5], f.eigenvalues, LeadCount);
  fromBytes<float>(state[6], f.ratios, LeadCount);
  fromBytes<float>(state[7], f.cumulative, LeadCount);
  fromBytes<float>(state[8], f.loadings, LeadCount * LeadCount);
  fromBytes<float>(state[9], f.means, LeadCount);
  fromBytes<float>(state[10], f.deviations, LeadCount);
  fromBytes<std::int32_t>(state[11], f.labels, n);
  fromBytes<float>(state[12], f.scores, n * LeadCount);
  fromBytes<float>(state[13], f.shares, n * ScoredComponents);
  // The one-element array puts the total through the same type and length checks as the other
  // values, so it must be exactly 4 bytes.
  std::array<float, 1> total{};
  fromBytes<float>(state[14], total, 1);
  f.total = total[0];
  return r;
}

// ---------------------------------------------------------------------------
// analyse_records: the records as integers of the map file's range.

constexpr double LowestValue = std::numeric_limits<std::int32_t>::min();
// Both bounds are doubles because 2147483647 has no exact float: it would round up to 2147483648,
// and a float array holding that value would pass and overflow. Compared as double, it is refused.
constexpr double HighestValue = std::numeric_limits<std::int32_t>::max();

// Copies `count` values of `array` (of element type T) into `out`; false
// at the first value that is not an integer from -2**31 to 2**31 - 1.
template <class T>
bool copyIntegers(const py::array& array, std::int32_t* out, std::size_t count) {
  // The ensured array is contiguous and in row order, whatever slicing, transposing or byte order
  // the caller's had, so a flat index works: in the channel array, column 5 of row 2 is value 2 x
  // 64 + 5 = 133. An array already in that form is used without a copy.
  const auto contiguous = py::array_t<T, py::array::c_style>::ensure(array);
  if (!contiguous) throw py::error_already_set();
  const T* values = contiguous.data();
  for (std::size_t i = 0; i < count; ++i) {
    const T v = values[i];
    if constexpr (std::is_floating_point_v<T>) {
      // The negated range test also catches NaN, which fails every comparison; infinity fails the
      // range and 1.5 fails the trunc. Both tests have to precede the cast, which has no defined
      // result for values outside the range.
      if (!(v >= LowestValue && v <= HighestValue) || std::trunc(v) != v) return false;
    } else if constexpr (std::is_signed_v<T>) {
      if (static_cast<std::int64_t>(v) < std::numeric_limits<std::int32_t>::min() ||
          static_cast<std::int64_t>(v) > std::numeric_limits<std::int32_t>::max())
        return false;
    } else {
      // Comparing unsigned keeps large values large: the uint64 value 18446744073709551615 would
      // turn into -1 as a signed number and be accepted.
      if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    }
    out[i] = static_cast<std::int32_t>(v);
  }
  return true;
}

void integersOf(const py::array& array, std::int32_t* out, std::size_t count, const char* what) {
  const py::dtype type = array.dtype();
  // The element type is found by NumPy's kind letter and item size, as two types of the same width
  // can have different type numbers. Boolean, half-precision, complex and object arrays match no
  // case and are refused by type; float arrays are let in, as their values can still be whole.
  const char kind = type.kind();
  const py::ssize_t size = type.itemsize();
  bool good = false;
  bool known = true;
  if (kind == 'i' && size == 1) good = copyIntegers<std::int8_t>(array, out, count);
  else if (kind == 'i' && size == 2) good = copyIntegers<std::int16_t>(array, out, count);
  else if (kind == 'i' && size == 4) good = copyIntegers<std::int32_t>(array, out, count);
  else if (kind == 'i' && size == 8) good = copyIntegers<std::int64_t>(array, out, count);
  else if (kind == 'u' && size == 1) good = copyIntegers<std::uint8_t>(array, out, count);
  else if (kind == 'u' && size == 2) good = copyIntegers<std::uint16_t>(array, out, count);
  else if (kind == 'u' && size == 4) good = copyIntegers<std::uint32_t>(array, out, count);
  else if (kind == 'u' && size == 8) good = copyIntegers<std::uint64_t>(array, out, count);
  else if (kind == 'f' && size == 4) good = copyIntegers<float>(array, out, count);
  else if (kind == 'f' && size == 8) good = copyIntegers<double>(array, out, count);
  else known = false;
  if (!known)
    throw py::value_error(std::string(what) + " must be integers, not an array of " + std::string(py::str(py::handle(type))));
  if (!good)
    throw py::value_error(std::string(what) +
                          " must be integers from -2147483648 to 2147483647, as a map file holds them");
}

py::object analyseRecords(const py::object& channels, const py::object& labels, const py::object& kindGiven) {
  const int kind = kindNamed(kindGiven);
  const py::module_ np = py::module_::import("numpy");
  const py::array records = np.attr("asarray")(channels);
  if (records.ndim() != 2 || records.shape(1) != ChannelCount) {
    throw py::value_error("channels must be an array of records x 64 channels, not of shape " +
                          std::string(py::str(records.attr("shape"))));
  }
  const py::ssize_t n = records.shape(0);
  if (n < 1 || n > MaxRecords)
    throw py::value_error("the record count must be from 1 to 500, not " + std::to_string(n));
  // The analysis works on copies. While it runs without the interpreter's lock, another Python
  // thread may change the caller's arrays, and neither the values nor the labels in use would
  // change with them. The most there can be are 500 x 64 = 32,000 values.
  std::vector<std::int32_t> values(static_cast<std::size_t>(n) * ChannelCount);
  integersOf(records, values.data(), values.size(), "the channel values");
  std::vector<std::int32_t> numbers(static_cast<std::size_t>(n));
  if (labels.is_none()) {
    for (py::ssize_t r = 0; r < n; ++r) numbers[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(r + 1);
  } else {
    const py::array given = np.attr("asarray")(labels);
    if (given.ndim() != 1 || given.shape(0) != n)
      throw py::value_error("labels must be one integer for each of the " + std::to_string(n) +
                            " records, not of shape " + std::string(py::str(given.attr("shape"))));
    integersOf(given, numbers.data(), numbers.size(), "the labels");
  }
  Outcome outcome;
  {
    const py::gil_scoped_release released;
    outcome = driver::analyseRecords(numbers.data(), values.data(), static_cast<int>(n), kind);
  }
  return resultOrRaise(std::move(outcome), py::none());
}

// ---------------------------------------------------------------------------
// analyse_many: the files on threads of their own, the results in order.

class Analyses {
 public:
  // The paths and kinds are copied out of files by the initialisers, before the body moves the
  // Python path objects away. given_ ends up in the order of the paths, so a file's number finds
  // the path to show for it.
  Analyses(std::vector<MapFile> files, int jobs, bool returnErrors)
      : returnErrors_(returnErrors), many_(hostPathsOf(files), kindsOf(files), jobs) {
    for (MapFile& file : files) given_.push_back(std::move(file.path.given));
  }
  Analyses(const Analyses&) = delete;
  Analyses& operator=(const Analyses&) = delete;
  // Dropping the iterator early must not leave files to be started, so the destructor stops the
  // analyses as close() does. It runs with the interpreter's lock held, which stop() gives up
  // while it waits.
  ~Analyses() { stop(); }

  int size() const { return many_.size(); }

  py::object next() {
    // Reads and writes of iterating_ happen with the interpreter's lock held, which makes a plain
    // bool enough. It is needed because the wait below releases that lock, and another Python
    // thread could then call next on the same object.
    if (iterating_) throw py::value_error("this analyse_many is already being iterated in another thread");
    if (many_.next() >= many_.size() || stopped_) throw py::stop_iteration();
    iterating_ = true;
    Outcome outcome;
    driver::ManyAnalyses::Taken taken;
    {
      // Ctrl+C reaches the caller while it waits. A file that was never
      // started when the analyses were stopped ends the iteration.
      const py::gil_scoped_release released;
      // The function given to take() starts without the lock, so it takes it back for the moment
      // in which it asks Python for signals. A true answer leaves the signal's exception pending,
      // and take() reports Interrupted.
      taken = many_.take(outcome, [] {
        const py::gil_scoped_acquire held;
        return PyErr_CheckSignals() != 0;
      });
    }
    iterating_ = false;
    if (taken == driver::ManyAnalyses::Taken::Interrupted) {
      // The pending exception belongs to this thread's state and survives the release of the lock
      // inside stop(), so it is still there to be thrown.
      stop();
      throw py::error_already_set();
    }
    if (taken == driver::ManyAnalyses::Taken::End) throw py::stop_iteration();
    // take() has already moved on to the next file, so the one it delivered is one back: after the
    // first, next() is 1 and the path is given_[0].
    const py::object path = given_[static_cast<std::size_t>(many_.next() - 1)];
    // Lack of memory is not a failure of one file, so it ends the iteration and raises even with
    // errors='return'.
    if (outcome.status == driver::OutOfMemory) {
      stop();
      throw std::bad_alloc();  // MemoryError
    }
    if (outcome.status == 0) return resultObject(std::move(outcome), path);
    if (returnErrors_) return failureObject(outcome, path);
    stop();
    raiseFailure(outcome, path);
  }

  // No file is started any more; those under way finish.
  void stop() {
    // Set while the lock is still held, so another Python thread that gets in during the wait sees
    // it and ends its iteration. Repeated calls have to be possible, as close(), the end of a with
    // block and the destructor can each make one.
    stopped_ = true;
    // A thread inside take() may need the lock for its signal check, so holding it while waiting
    // could block both.
    const py::gil_scoped_release released;
    many_.stop();
  }

 private:
  static std::vector<std::string> hostPathsOf(const std::vector<MapFile>& files) {
    std::vector<std::string> paths;
    for (const MapFile& file : files) paths.push_back(file.path.host);
    return paths;
  }
  static std::vector<int> kindsOf(const std::vector<MapFile>& files) {
    std::vector<int> kinds;
    for (const MapFile& file : files) kinds.push_back(file.kind);
    return kinds;
  }

  const bool returnErrors_;
  std::vector<py::object> given_;  // touched only with the interpreter's lock
  bool stopped_ = false;
  bool iterating_ = false;
  driver::ManyAnalyses many_;
};

// The most files analyse_many analyses at once: each thread keeps tables
// of its own of some 420 KiB.
constexpr int MostJobs = 1024;

std::unique_ptr<Analyses> analyseMany(const py::object& paths, const py::object& jobs, const std::string& errors) {
  const py::module_ os = py::module_::import("os");
  // A str is iterable itself: "ab" would be taken as the two paths "a" and "b". A single path is
  // therefore refused before the loop can split it up.
  if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths) ||
      py::isinstance(paths, os.attr("PathLike")))
    throw py::type_error("analyse_many takes a list of paths; for one file, call analyse");
  if (errors != "raise" && errors != "return")
    throw py::value_error("errors must be 'raise' or 'return', not '" + errors + "'");
  int count = driver::usableProcessors();
  if (!jobs.is_none()) {
    // bool is a subclass of int in Python, so True would otherwise pass as one job.
    if (!py::isinstance<py::int_>(jobs) || py::isinstance<py::bool_>(jobs))
      throw py::type_error("jobs must be an integer or None");
    const py::int_ given = jobs;
    // Compared as Python integers, which have no upper limit, so 10**30 gets the message about
    // 1024 instead of failing in the cast.
    if (given < py::int_(1)) throw py::value_error("jobs must be at least 1, not " + py::repr(given).cast<std::string>());
    if (given > py::int_(MostJobs))
      throw py::value_error("jobs must be at most " + std::to_string(MostJobs) + ", not " + py::repr(given).cast<std::string>());
    count = given.cast<int>();
  }
  std::vector<MapFile> files;
  // The paths are all looked at before the Analyses is made, so an unusable name in the middle
  // raises with no file started. The iterable is run through once, so a generator will do.
  for (const py::handle path : paths) files.push_back(mapFile(path, py::none()));
  return std::make_unique<Analyses>(std::move(files), count < 1 ? 1 : count, errors == "return");
}

// ---------------------------------------------------------------------------
// Rows of the batch's table (--table), and a batch's list run in parts: the
// batch's own planning and steps, for vorlan4.table and vorlan4.dask.

// The columns of the table, from its header.
// A numpy.float32 of `value`, its bits kept (NaN too).
py::object float32Scalar(float value) {
  // A Python float is a double, so a value passed that way would change its type. An element taken
  // out of a float32 array is a numpy.float32 with the stored bits.
  py::array_t<float> one(1);
  one.mutable_data()[0] = value;
  return one[py::int_(0)];
}

py::tuple tableColumns() {
  const std::string header = driver::summaryHeader();
  py::list names;
  // A header of "path,kind" and a newline is cut at 4 and 9 into two names, and start then reaches
  // the size, 10. The header has to end in a newline: if no separator were found, end + 1 would
  // wrap to 0 and the loop would begin again.
  for (std::size_t start = 0; start < header.size();) {
    const std::size_t end = header.find_first_of(",\n", start);
    names.append(py::str(header.substr(start, end - start)));
    start = end + 1;
  }
  return py::tuple(names);
}

// The figures of a row, in the table's order: total, ratio1-3,
// cumulative1-3, mean_share1-3.
constexpr int FigureCount = 1 + 3 * ScoredComponents;

void putFigures(const driver::SummaryFigures& f, float* out) {
  out[0] = f.total;
  for (int k = 0; k < ScoredComponents; ++k) {
    // Each group of three lies together: for k = 0 the places are 1, 4 and 7, for k = 2 they are
    // 3, 6 and 9, with the total at 0. rowDict and the figures array of runListPart both rely on
    // that order.
    out[1 + k] = f.ratios[k];
    out[1 + ScoredComponents + k] = f.cumulative[k];
    out[1 + 2 * ScoredComponents + k] = f.meanShares[k];
  }
}

py::object tablePath(const py::object& path) {
  if (path.is_none()) return py::none();
  return py::str(driver::summaryText(givenPath(path).host));
}

// A row as a dict: the figures as numpy.float32 (the program's bits), or
// None where the table leaves them empty.
py::dict rowDict(const py::object& path, const py::object& kind, const py::object& records, int status,
                 const std::string& message, const float* figures) {
  // Columns are addressed by place: five of description, then the ten figures from index 5. A
  // change of summaryHeader in order or number has to be followed here.
  const py::tuple columns = tableColumns();
  py::dict row;
  row[columns[0]] = path;
  row[columns[1]] = kind;
  row[columns[2]] = records;
  row[columns[3]] = status;
  row[columns[4]] = py::str(message);
  py::array_t<float> values(FigureCount);
  // The figures go through a NumPy array so that each item comes out as numpy.float32; with no
  // figures the array is left unfilled and is not read.
  if (figures != nullptr) std::memcpy(values.mutable_data(), figures, sizeof(float) * FigureCount);
  for (int i = 0; i < FigureCount; ++i)
    row[columns[5 + i]] = figures != nullptr ? py::object(values[py::int_(i)]) : py::object(py::none());
  return row;
}

py::dict resultRow(const Result& r) {
  const Findings& f = r.f;
  float figures[FigureCount];
  putFigures(driver::summaryFigures(f.recordCount, f.total, f.eigenvalues.data(), f.shares.data(), 1, ScoredComponents),
             figures);
  return rowDict(tablePath(r.path), py::str(kindName(f.kind)), py::int_(f.recordCount), 0, "", figures);
}

py::dict failureRow(const py::object& path, const py::object& kind, int number, const py::object& message) {
  const std::string text = message.is_none() ? std::string() : py::str(message).cast<std::string>();
  return rowDict(tablePath(path), kind, py::none(), number, driver::summaryText(text), nullptr);
}

// A planned list as NumPy: one row of marks per file.
enum Mark { FolderLength, ListedFolder, SameFile, SameScoreFile, UpToDate, Listed, MarkCount };

std::vector<std::string> hostPaths(const py::sequence& paths) {
  std::vector<std::string> hosts;
  hosts.reserve(static_cast<std::size_t>(py::len(paths)));
  for (const py::handle path : paths) hosts.push_back(givenPath(path).host);
  return hosts;
}

// A problem that names host paths, raised as ValueError (or `type`): its
// text as Python shows a path's bytes (os.fsdecode).
[[noreturn]] void raiseProblem(const std::string& text, PyObject* type = PyExc_ValueError) {
  const py::object shown = py::module_::import("os").attr("fsdecode")(py::bytes(text));
  PyErr_SetObject(type, shown.ptr());
  throw py::error_already_set();
}

std::string hostOrEmpty(const py::object& path) { return path.is_none() ? std::string() : givenPath(path).host; }

driver::ResultRequest exportRequest(bool exportTables) {
  driver::ResultRequest request;
  request.csvFiles = exportTables;
  return request;
}

py::array_t<std::int64_t> marksArray(const std::vector<driver::ListedFile>& files) {
  // One row a file, with the columns in the order of Mark, whose last item counts them. Flags
  // become 0 or 1. listedFiles reads the same layout back, so a new mark needs a line in both.
  py::array_t<std::int64_t> marks({static_cast<py::ssize_t>(files.size()), static_cast<py::ssize_t>(MarkCount)});
  auto m = marks.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(files.size()); ++i) {
    const driver::ListedFile& file = files[static_cast<std::size_t>(i)];
    // npos is the largest size_t and does not fit an int64, so -1 stands for no length;
    // listedFiles takes any negative number back to npos.
    m(i, FolderLength) = file.folderLength == std::string::npos ? -1 : static_cast<std::int64_t>(file.folderLength);
    m(i, ListedFolder) = file.listedFolder;
    m(i, SameFile) = file.sameFileAs;
    m(i, SameScoreFile) = file.sameScoreFileAs;
    m(i, UpToDate) = file.upToDate;
    m(i, Listed) = file.listed;
  }
  return marks;
}

std::vector<driver::ListedFile> listedFiles(const py::array_t<std::int64_t>& marks, std::size_t count) {
  const auto m = marks.unchecked<2>();
  if (marks.ndim() != 2 || static_cast<std::size_t>(m.shape(0)) != count || m.shape(1) != MarkCount)
    throw py::value_error("the marks do not fit the paths");
  std::vector<driver::ListedFile> files(count);
  for (py::ssize_t i = 0; i < m.shape(0); ++i) {
    driver::ListedFile& file = files[static_cast<std::size_t>(i)];
    file.folderLength = m(i, FolderLength) < 0 ? std::string::npos : static_cast<std::size_t>(m(i, FolderLength));
    file.listedFolder = m(i, ListedFolder) != 0;
    file.sameFileAs = static_cast<int>(m(i, SameFile));
    file.sameScoreFileAs = static_cast<int>(m(i, SameScoreFile));
    file.upToDate = m(i, UpToDate) != 0;
    file.listed = m(i, Listed) != 0;
    // These name other rows, so a value at or past the count would point outside the list: for
    // three paths, 2 is accepted and 3 refused. Negative values pass.
    for (const int earlier : {file.sameFileAs, file.sameScoreFileAs})
      if (earlier >= static_cast<int>(count)) throw py::value_error("the marks do not fit the paths");
  }
  return files;
}

// _plan_list(paths, folder_lengths, listed, output_dir, update, export,
// left_over): (marks, the lines about left-over temporary files); ValueError
// with the batch's problem where it refuses the list. folder_lengths and
// listed (whether each is a list's entry) None: every path a list's entry.
py::tuple planList(const py::sequence& paths, const py::object& folderLengths, const py::object& listedGiven,
                   const py::object& outputDir, bool update, bool exportTables, bool leftOver) {
  const std::vector<std::string> hosts = hostPaths(paths);
  std::vector<driver::ListedFile> files(hosts.size());
  if (!listedGiven.is_none()) {
    const py::sequence listed = listedGiven;
    if (static_cast<std::size_t>(py::len(listed)) != hosts.size()) throw py::value_error("listed must be one a path");
    for (std::size_t i = 0; i < hosts.size(); ++i) files[i].listed = listed[i].cast<bool>();
  }
  if (!folderLengths.is_none()) {
    const auto lengths = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(folderLengths);
    if (!lengths || lengths.ndim() != 1 || static_cast<std::size_t>(lengths.shape(0)) != hosts.size())
      throw py::value_error("folder_lengths must be one integer a path");
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      const std::int64_t length = lengths.at(static_cast<py::ssize_t>(i));
      // A folder length counts bytes of the host path, so it may be as long as the path but no
      // longer; a negative one means that there is none.
      if (length > static_cast<std::int64_t>(hosts[i].size())) throw py::value_error("folder_lengths must fit the paths");
      files[i].folderLength = length < 0 ? std::string::npos : static_cast<std::size_t>(length);
    }
  }
  const std::string dir = hostOrEmpty(outputDir);
  std::vector<std::string> lines;
  std::string problem;
  bool planned;
  {
    // The marks are filled into files in place, and lines are collected only when left-over files
    // are asked about, as the null pointer otherwise gives them nowhere to go. What is passed is
    // plain C++ data, so the lock is not needed; the problem is raised after it is back.
    const py::gil_scoped_release released;
    planned = driver::planList(hosts, files, dir, update, exportRequest(exportTables), leftOver ? &lines : nullptr,
                               problem);
  }
  if (!planned) raiseProblem(problem);
  py::list texts;
  for (const std::string& line : lines) texts.append(py::str(driver::summaryText(line)));
  return py::make_tuple(marksArray(files), texts);
}

// _run_list_part(paths, marks, count, output_dir, export, write, jobs): the
// first `count` files run; a dict of their rows, column by column.
py::dict runListPart(const py::sequence& paths, const py::array_t<std::int64_t>& marks, int count,
                     const py::object& outputDir, bool exportTables, bool write, const py::object& jobs) {
  const std::vector<std::string> hosts = hostPaths(paths);
  const std::vector<driver::ListedFile> files = listedFiles(marks, hosts.size());
  if (count < 0 || count > static_cast<int>(hosts.size())) throw py::value_error("count must fit the paths");
  int threads = driver::usableProcessors();
  if (!jobs.is_none()) threads = jobs.cast<int>();
  if (threads < 1) threads = 1;
  const std::string dir = hostOrEmpty(outputDir);
  std::vector<driver::ListedOutcome> outcomes;
  bool interrupted = false;
  int done;
  {
    const py::gil_scoped_release released;
    done = driver::runListPart(hosts, files, count, dir, exportRequest(exportTables), write, threads, outcomes, [&] {
      const py::gil_scoped_acquire acquired;
      // The answer is kept outside the function because what runListPart returns is a number of
      // files, not a reason for stopping. The signal's exception stays pending until it is thrown
      // below, with the lock held again.
      interrupted = PyErr_CheckSignals() != 0;
      return interrupted;
    });
  }
  if (interrupted) throw py::error_already_set();

  const py::ssize_t n = done;
  py::array_t<std::int32_t> records(n), status(n), exitStatus(n);
  py::array_t<bool> upToDate(n);
  py::array_t<float> figures({n, static_cast<py::ssize_t>(FigureCount)});
  auto rec = records.mutable_unchecked<1>();
  auto st = status.mutable_unchecked<1>();
  auto ex = exitStatus.mutable_unchecked<1>();
  auto up = upToDate.mutable_unchecked<1>();
  auto fig = figures.mutable_unchecked<2>();
  py::list pathTexts, kinds, messages, reports;
  std::string table;
  const float none = std::numeric_limits<float>::quiet_NaN();
  for (py::ssize_t i = 0; i < n; ++i) {
    const driver::ListedOutcome& o = outcomes[static_cast<std::size_t>(i)];
    const std::string& host = hosts[static_cast<std::size_t>(i)];
    pathTexts.append(py::str(driver::summaryText(host)));
    kinds.append(py::str(kindName(driver::kindOfMapName(host) == driver::SttKind ? driver::SttKind : driver::AtKind)));
    // Only a file analysed without failure has figures. For the others records is 0 and each
    // figure NaN, which lets the columns stay plain numeric arrays where rowDict would use None.
    const bool figured = !o.upToDate && o.failureNumber == 0;
    rec(i) = figured ? o.figures.records : 0;
    st(i) = o.failureNumber;
    ex(i) = o.status;
    up(i) = o.upToDate;
    if (figured) {
      // A new NumPy array is in row order, so the ten floats of a row follow each other and the
      // address of the first is enough.
      putFigures(o.figures, &fig(i, 0));
    } else {
      for (int k = 0; k < FigureCount; ++k) fig(i, k) = none;
    }
    // For a file already up to date the report line itself becomes the message, without its
    // newline, and the report stays empty, so the text appears in one column only.
    if (o.upToDate) {
      std::string line = o.report;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      messages.append(py::str(driver::summaryText(driver::utf8Text(line))));
      reports.append(py::bytes());
    } else {
      messages.append(py::str(driver::summaryText(driver::utf8Text(o.message))));
      reports.append(py::bytes(o.report));
    }
    table += o.summaryRow;
  }
  py::dict part;
  part["path"] = pathTexts;
  part["kind"] = kinds;
  part["records"] = records;
  part["status"] = status;
  part["exit"] = exitStatus;
  part["up_to_date"] = upToDate;
  part["message"] = messages;
  part["figures"] = figures;
  part["report"] = reports;
  part["table"] = py::bytes(table);
  return part;
}

// _batch_line(args): the files and settings of a batch's command line (the
// arguments after the program's name), as the batch reads them and finds
// its files; ValueError with the batch's problem where it refuses the line.
py::dict batchLine(const py::sequence& args) {
  std::vector<std::string> words{"vorlan4"};
  for (const py::handle arg : args) words.push_back(givenPath(arg).host);
  std::vector<const char*> argv;
  // The pointers lead into the strings of words, so words has to be complete before the first is
  // taken: one more push_back could move the strings and leave the pointers dangling.
  for (const std::string& word : words) argv.push_back(word.c_str());
  const driver::CommandLine line = driver::parseCommandLine(static_cast<int>(argv.size()), argv.data());
  if (line.action == driver::CommandLine::Action::Refuse) raiseProblem(line.problem);
  if (line.action != driver::CommandLine::Action::Run || !line.isBatch())
    throw py::value_error("name FILE arguments or --files-from");
  std::vector<std::string> paths, notes;
  std::vector<driver::ListedFile> files;
  std::string problem;
  int passedOver = 0;
  bool collected;
  {
    const py::gil_scoped_release released;
    collected = driver::collectListedFiles(line, paths, files, notes, passedOver, problem);
  }
  if (!collected) raiseProblem(problem);
  py::list given, listed, passedOverLines;
  py::array_t<std::int64_t> lengths(static_cast<py::ssize_t>(paths.size()));
  auto length = lengths.mutable_unchecked<1>();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    given.append(py::bytes(paths[i]));
    listed.append(py::bool_(files[i].listed));
    // Coded as in marksArray, so planList can be given this array as it is.
    length(static_cast<py::ssize_t>(i)) =
        files[i].folderLength == std::string::npos ? -1 : static_cast<std::int64_t>(files[i].folderLength);
  }
  for (const std::string& note : notes) passedOverLines.append(py::bytes(note));
  const auto bytesOrNone = [](const std::string& text) -> py::object {
    if (text.empty()) return py::none();
    return py::bytes(text);
  };
  py::dict settings;
  settings["paths"] = given;
  settings["folder_lengths"] = lengths;
  settings["listed"] = listed;
  settings["notes"] = passedOverLines;
  settings["passed_over"] = passedOver;
  settings["output_dir"] = bytesOrNone(line.outputDir);
  settings["table"] = bytesOrNone(line.summaryTable);
  settings["update"] = line.update;
  settings["export"] = line.results.csvFiles;
  // A job number of 0 or less reaches Python as None, which runListPart reads as all usable
  // processors.
  settings["jobs"] = line.jobs > 0 ? py::object(py::int_(line.jobs)) : py::object(py::none());
  settings["check"] = line.check;
  settings["plot"] = line.results.pictures;
  return settings;
}

// The batch's lines on standard error, in the console's encoding.
void startConsole() {
  std::string problem;
  if (!driver::startConsole(problem)) throw py::value_error(problem);
}

void printReport(const py::bytes& report) { driver::printReport(report.cast<std::string>()); }

// givenPath serves as a converter here: it takes str or bytes and gives bytes in the file system's
// encoding, so a path inside the line keeps its own bytes. A NUL in the line is refused as in a
// path.
void printErrorText(const py::object& line) { driver::printErrorLine(givenPath(line).host); }

std::string summaryOf(int files, int analysed, const py::dict& failures, int upToDate, int passedOver) {
  std::map<int, int> counts;
  for (const auto& [number, count] : failures) counts[number.cast<int>()] = count.cast<int>();
  return driver::summaryLine(files, analysed, counts, upToDate, passedOver);
}

// The batch's table file: made at once under a temporary name beside its
// path and put in place by finish(); discard(), or the end of the object,
// takes the temporary file away where it was never finished.
class TableFile {
 public:
  explicit TableFile(const py::object& path)
      : shown_(givenPath(path).host), file_(std::make_unique<driver::SummaryWriter>()) {
    std::string why;
    // The path text is stored before the writer is opened, because problem() puts it in the
    // message. If opening fails, the exception leaves the constructor and the unique_ptr takes the
    // writer with it.
    if (!file_->open(shown_, why)) raiseProblem(problem(why), PyExc_OSError);
    file_->append(driver::summaryHeader());
  }
  void append(const py::bytes& rows) {
    // Rows that come after finish() or discard() are dropped without an error; only finish()
    // complains about a missing writer.
    if (file_) file_->append(rows.cast<std::string>());
  }
  void finish() {
    if (!file_) throw py::value_error("the table was discarded");
    std::string why;
    bool finished;
    {
      const py::gil_scoped_release released;
      finished = file_->finish(why);
    }
    // The writer is let go whether or not it succeeded, so a second finish() raises ValueError and
    // nothing more can be appended. The reason is already held in why.
    file_.reset();
    if (!finished) raiseProblem(problem(why), PyExc_OSError);
  }
  void discard() { file_.reset(); }

 private:
  std::string problem(const std::string& why) const {
    return "cannot write the table '" + shown_ + "': " + why + ".";
  }
  std::string shown_;
  std::unique_ptr<driver::SummaryWriter> file_;
};

}  // namespace

// The docstring of write_score_file, with the score files' names as the
// naming of map files gives them.
const std::string& writeScoreFileDoc() {
  static const std::string doc =
      std::string("Writes the score file: by default beside the map file (NAME") + driver::scoreSuffix(driver::AtKind) +
      " for AT,\nNAME" + driver::scoreSuffix(driver::SttKind) +
      " for STT), byte for byte what the program writes. It is written under\n"
      "a temporary name in its folder and put in place when complete; a failure\n"
      "raises OutputFileError (an AnalysisError and an OSError with errno, naming\n"
      "the file) and leaves the old file as it was. Returns the path.";
  return doc;
}

PYBIND11_MODULE(_vorlan4, m) {
  m.doc() = R"(The principal component analysis of 60-lead body surface maps, as the
vorlan4 program makes it, bit for bit: single precision, the lead means and
standard deviations (divisor n), the 60 x 60 covariance, all 60 eigenvalues
and eigenvectors, every component score of every record and the shares of
the first three in each record.

    analyse(path)              a map file (AT: NAME.txt, STT: NAME.stt)
    analyse_records(channels)  records in memory (records x 64 channels)
    analyse_many(paths)        many map files on threads, the results in order

A failure raises AnalysisError with the program's failure number and message
(and, for a failure of reading, the line and record where it stopped);
nothing is printed and nothing is written unless asked (Result.write_score_file,
Result.export). The analysis runs without the interpreter's lock, so threads
(concurrent.futures.ThreadPoolExecutor) analyse side by side. VORLAN4_ISA
(plain, avx2, avx512) chooses the instruction set when the module is imported,
as for the program; every level gives the same bits.)";

  std::string problem;
  if (!driver::chooseInstructionSet(problem)) throw py::import_error(problem);

  m.attr("__version__") = VORLAN4_VERSION;
  m.attr("instruction_set") = driver::instructionSetName();

  // The Python source runs with this dict as its globals. __name__ becomes the __module__ of the
  // classes and functions made there, which is the package where pickle looks them up. The
  // compiled functions are put in beside them under names with a leading underscore, and the
  // Python ones find them by name when called.
  py::dict space;
  space["__name__"] = "vorlan4";
  space["_analyse"] = py::cpp_function(
      [](const py::object& path, const py::object& kind) {
        // The path is worked out with the lock held; only then is it released for the reading and
        // the analysis. The failure or Result carries the path as given, not the host bytes.
        const MapFile file = mapFile(path, kind);
        Outcome outcome;
        {
          const py::gil_scoped_release released;
          outcome = driver::analyseFile(file.path.host, file.kind);
        }
        return resultOrRaise(std::move(outcome), file.path.given);
      });
  space["_analyse_records"] = py::cpp_function(&analyseRecords);
  space["_analyse_many"] = py::cpp_function(&analyseMany);
  space["_failure_row"] = py::cpp_function(&failureRow);
  py::exec(PythonSource, space);
  // release() gives the reference away without lowering the count, so the class lives on after
  // space is gone. The names must match those in PythonSource, and failures cannot be raised as
  // these classes before this point.
  analysisError = py::object(space["AnalysisError"]).release().ptr();
  fileNotFoundError = py::object(space["MapFileNotFoundError"]).release().ptr();
  outputFileError = py::object(space["OutputFileError"]).release().ptr();
  missingPartErrno = py::object(space["_missing_part_errno"]).release().ptr();
  m.attr("AnalysisError") = py::handle(analysisError);
  m.attr("MapFileNotFoundError") = py::handle(fileNotFoundError);
  m.attr("OutputFileError") = py::handle(outputFileError);

  py::class_<Result> result(m, "Result", R"(The results of one analysis: the program's own single-precision values.

The arrays are read-only views of memory that the Result keeps (no copy is
made when an attribute is read). Their values are the bits that --export
writes and the score file shows. A Result can be pickled.)");
  // The functions take self as a plain object, not as a Result reference: pybind11 would otherwise
  // convert it before resultOf could refuse one that holds nothing, and view() needs the object
  // itself as owner of the memory.
  result
      .def_property_readonly("kind", [](const py::object& self) { return kindName(resultOf(self).f.kind); },
                             "'AT' (activation-time map) or 'STT' (ST-T integral map).")
      .def_property_readonly("path", [](const py::object& self) { return resultOf(self).path; },
                             "The map file as given (str or bytes); None for records in memory.")
      .def_property_readonly("record_count", [](const py::object& self) { return resultOf(self).f.recordCount; },
                             "The number of records: those of the score file (1 to 500).")
      .def_property_readonly("report", [](const py::object& self) { return resultOf(self).f.report; },
                             R"(The lines the run prints after the dialogue, as text: the record count,
the file read, the eigenvectors computed, kiyo (the total of the eigenvalues),
the 60 contribution ratios and cumulative ratios, and the record count of the
second reading. A Result writes no score file by itself, so the line that
announces one is not there; records in memory print only the lines of the
analysis.)")
      .def_property_readonly(
          "eigenvalues", [](py::object self) { const Result& r = resultOf(self); return view(self, r.f.eigenvalues.data(), {LeadCount}, {F}); },
          "float32 (60,): the eigenvalues of the covariance matrix, component 1 (the largest) first.")
      .def_property_readonly(
          "ratios", [](py::object self) { const Result& r = resultOf(self); return view(self, r.f.ratios.data(), {LeadCount}, {F}); },
          "float32 (60,): each eigenvalue divided by their total, as the contribution report shows it.")
      .def_property_readonly(
          "cumulative", [](py::object self) { const Result& r = resultOf(self); return view(self, r.f.cumulative.data(), {LeadCount}, {F}); },
          "float32 (60,): the running sums of the ratios, as the contribution report shows them.")
      .def_property_readonly(
          "loadings",
          [](py::object self) { const Result& r = resultOf(self); return view(self, r.f.loadings.data(), {LeadCount, LeadCount}, {F, LeadCount * F}); },
          "float32 (60, 60): the eigenvectors; row = lead, column = component (column k-1 is the\n"
          "eigenvector of component k, with the sign the solver gave it).")
      .def_property_readonly(
          "scores",
          [](py::object self) { const Result& r = resultOf(self); return view(self, r.f.scores.data(), {r.f.recordCount, LeadCount}, {LeadCount * F, F}); },
          "float32 (records, 60): every record's score on every component: its centred leads\n"
          "projected on the eigenvector.")
      .def_property_readonly(
          "shares",
          [](py::object self) { const Result& r = resultOf(self); return view(self, r.f.shares.data(), {r.f.recordCount, ScoredComponents}, {ScoredComponents * F, F}); },
          "float32 (records, 3): the shares of components 1 to 3 in each record, |score k| divided\n"
          "by the sum of the magnitudes of its 60 scores: the values of the score file.")
      .def_property_readonly(
          "means", [](py::object self) { const Result& r = resultOf(self); return view(self, r.f.means.data(), {LeadCount}, {F}); },
          "float32 (60,): the mean of each lead over the records, on which it was centred.")
      .def_property_readonly(
          "sd", [](py::object self) { const Result& r = resultOf(self); return view(self, r.f.deviations.data(), {LeadCount}, {F}); },
          "float32 (60,): the standard deviation of each lead about its mean, divisor n (not n - 1).")
      .def_property_readonly(
          "labels",
          [](py::object self) { const Result& r = resultOf(self); return view(self, r.f.labels.data(), {r.f.recordCount}, {static_cast<py::ssize_t>(sizeof(std::int32_t))}); },
          "int32 (records,): each record's label, as the map file gives it.")
      .def_property_readonly(
          "channels",
          [](py::object self) { return view(self, driver::leadChannels().data(), {LeadCount}, {static_cast<py::ssize_t>(sizeof(std::int32_t))}); },
          "int32 (60,): the channel of the map file that each lead is (channels 25, 32, 39 and 46\n"
          "are not leads).")
      .def("write_score_file",
           [](const py::object& self, const py::object& path) { return writeScoreFile(resultOf(self), path); },
           py::arg("path") = py::none(), writeScoreFileDoc().c_str())
      .def("export",
           [](const py::object& self, const py::object& folder, const py::object& name) {
             exportCsvFiles(resultOf(self), folder, name);
           },
           py::arg("folder") = py::none(), py::kw_only(), py::arg("name") = py::none(),
           R"(Writes the CSV files of --export, the same bytes: NAME.at.eigen.csv,
NAME.at.loadings.csv, NAME.at.scores.csv, NAME.at.leads.csv and
NAME.at.shares.csv (.stt. for STT), each under a temporary name and put in
place when complete. By default beside
the map file and named after it; `folder` puts them in another folder, `name`
gives NAME (required for records in memory). A failure raises
OutputFileError (an AnalysisError and an OSError with errno) naming the file
that could not be written.)")
      .def_property_readonly("total", [](const py::object& self) { return float32Scalar(resultOf(self).f.total); },
                             "The total of the 60 eigenvalues, as the contribution report gives it (kiyo).")
      .def("row", [](const py::object& self) { return resultRow(resultOf(self)); },
           R"(The file's row of the batch's table (--table) as a dict: path (as the table
writes it), kind, records, status (0), message (''), total, ratio1 to ratio3,
cumulative1 to cumulative3 and mean_share1 to mean_share3, each figure the
program's own numpy.float32.)")
      .def("__repr__",
           [](const py::object& self) {
             // Asked first because resultOf would raise, and a repr has to work in a debugger or a
             // traceback for a Result without findings as well.
             return madeByModule(self) ? reprOf(resultOf(self)) : std::string("<vorlan4.Result holding no results>");
           })
      .def(py::pickle([](const py::object& self) { return stateOf(resultOf(self)); },
                      [](const py::tuple& state) { return resultOfState(state); }));

  // There is no constructor for Python, so only analyse_many makes these. __iter__ returns the
  // object itself, so a second loop goes on where the first stopped. __exit__ returns None, which
  // lets an exception from the with block go on its way.
  py::class_<Analyses>(m, "Analyses", R"(The results of analyse_many, in the order of the paths given: an
iterator (len() is the number of files). close(), or leaving a with block,
starts no further file and waits for those under way.)")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Analyses::next)
      .def("__len__", &Analyses::size)
      .def("close", &Analyses::stop, "Starts no further file and waits for those under way.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](Analyses& a, const py::args&) { a.stop(); });
  // Known by the package's name, where pickles find them.
  for (const char* name : {"Result", "Analyses"}) m.attr(name).attr("__module__") = "vorlan4";

  // What the package's tables and archives use (vorlan4.table, vorlan4.dask).
  m.attr("_table_columns") = tableColumns();
  // The same function as in space, where AnalysisError.row finds it by name; the module needs it
  // as an attribute of its own for callers outside.
  m.attr("_failure_row") = space["_failure_row"];
  m.def("_plan_list", &planList, py::arg("paths"), py::arg("folder_lengths"), py::arg("listed"), py::arg("output_dir"),
        py::arg("update"), py::arg("export"), py::arg("left_over"));
  m.def("_run_list_part", &runListPart, py::arg("paths"), py::arg("marks"), py::arg("count"),
        py::arg("output_dir"), py::arg("export"), py::arg("write"), py::arg("jobs"));
  m.def("_batch_line", &batchLine);
  m.def("_start_console", &startConsole);
  m.def("_print_report", &printReport);
  m.def("_print_error_line", &printErrorText);
  m.def("_print_summary", [](const std::string& line) { driver::printSummary(line); });
  m.def("_summary_line", &summaryOf, py::arg("files"), py::arg("analysed"), py::arg("failures"),
        py::arg("up_to_date"), py::arg("passed_over") = 0);
  m.def("_usable_processors", &driver::usableProcessors);
  py::class_<TableFile>(m, "_TableFile")
      .def(py::init<const py::object&>())
      .def("append", &TableFile::append)
      .def("finish", &TableFile::finish)
      .def("discard", &TableFile::discard);

  // space and the module share one function object, so the docstring set here is seen through
  // either.
  const auto document = [&](const char* name, const char* text) {
    py::object function = space[name];
    function.attr("__doc__") = text;
    m.attr(name) = function;
  };
  document("analyse",
      R"(Analyses one map file and returns its Result.

path: a host path (str, bytes or os.PathLike) of any length, in any folder.
kind: 'AT' or 'STT'; by default from the suffix, as in a batch (.txt: AT,
    .stt: STT, in any letter case).

The file is read as the program reads it, twice, as a batch run does; nothing
is written. A failure raises AnalysisError (MapFileNotFoundError, also a
FileNotFoundError, for failure 29) with the program's number and message.)");

  document("analyse_records", R"(Analyses records already in memory and returns their Result.

channels: integers, records x 64 (the map file's channels; channels 25, 32,
    39 and 46 are left out as the program leaves them out), 1 to 500 records.
labels: one integer a record; by default 1 to n.
kind: 'AT' or 'STT'.

The result is bit for bit that of a map file holding these records. A wrong
shape, a record count outside 1 to 500, or values that are not integers from
-2**31 to 2**31 - 1 raise ValueError before anything runs.)");

  document("analyse_many", R"(Analyses many map files on threads of their own and yields their Results in
the order given.

paths: an iterable of paths (each as for analyse, the kind from its suffix),
    all checked before any file starts.
jobs: the files analysed at once, 1 to 1024; by default the processors this
    process may use.
errors: 'raise' (a failed file raises its AnalysisError where it stands in
    the order, and no further file starts) or 'return' (its AnalysisError is
    yielded in its place).

Ctrl+C (KeyboardInterrupt) starts no further file, lets those under way finish
and raises in the caller.)");
}
