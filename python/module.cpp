// The Python module vorlan4: the program's analysis of a map file, or of
// records in memory, handed to Python as NumPy arrays that hold its own
// single-precision values. Another way into the steps of a run, beside the
// dialogue and the batch: every analysis runs in tables of its own thread,
// with the interpreter's lock released, and ends by returning, never by
// printing or by ending the process.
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
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "app/analysis.h"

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

int kindNamed(const py::handle& kind) {
  if (!py::isinstance<py::str>(kind))
    throw py::type_error("kind must be 'AT' or 'STT', not " + std::string(py::str(py::type::of(kind).attr("__name__"))));
  const std::string name = py::str(kind).attr("upper")().cast<std::string>();
  if (name == "AT") return driver::AtKind;
  if (name == "STT") return driver::SttKind;
  throw py::value_error("kind must be 'AT' or 'STT', not " + std::string(py::repr(kind)));
}

struct GivenPath {
  py::object given;  // as os.fspath gives it: str or bytes
  std::string host;  // the bytes of the host path
};

GivenPath givenPath(const py::handle& path) {
  const py::module_ os = py::module_::import("os");
  GivenPath p;
  p.given = os.attr("fspath")(path);  // TypeError for what is not a path
  p.host = os.attr("fsencode")(p.given).cast<std::string>();
  if (p.host.find('\0') != std::string::npos)
    throw py::value_error("the path " + std::string(py::repr(p.given)) + " holds a NUL character");
  return p;
}

// The same kind of path (str or bytes) as `like`, for the host bytes.
py::object shownPath(const std::string& host, const py::object& like) {
  if (py::isinstance<py::bytes>(like)) return py::bytes(host);
  return py::module_::import("os").attr("fsdecode")(py::bytes(host));
}

// A map file to analyse: a path and its kind, given or from its suffix.
struct MapFile {
  GivenPath path;
  int kind = 0;
};

MapFile mapFile(const py::handle& path, const py::handle& kind) {
  MapFile file{givenPath(path), 0};
  if (!kind.is_none()) {
    file.kind = kindNamed(kind);
  } else if ((file.kind = driver::kindOfMapName(file.path.host)) == 0) {
    throw py::value_error(std::string(py::repr(file.path.given)) +
                          " is not a map file: its name must end in .txt (AT) or .stt (STT), or give kind='AT' or 'STT'");
  }
  if (py::module_::import("os").attr("path").attr("isdir")(file.path.given).cast<bool>())
    throw py::value_error(std::string(py::repr(file.path.given)) + " is a directory, not a map file");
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
            memory).
        line: where a failure of reading (22, 24, 39, 59, 64) stopped the
            reading of the data file, the line of the file (1 is the first);
            None for a failure of another kind.
        record: the record being read there (1 is the first; 0: the record
            count); None where line is.
    """

    def __init__(self, number, message, path=None, line=None, record=None):
        super().__init__(number, message, path)
        self.number = number
        self.message = message
        self.path = path
        self.line = line
        self.record = record

    def __str__(self):
        return "severe (%d): %s" % (self.number, self.message)

    def __reduce__(self):
        return (type(self), (self.number, self.message, self.path, self.line, self.record))


class MapFileNotFoundError(AnalysisError, FileNotFoundError):
    """Failure 29, file not found: an AnalysisError that is also a
    FileNotFoundError (errno ENOENT, filename the path)."""

    def __init__(self, number, message, path=None, line=None, record=None):
        AnalysisError.__init__(self, number, message, path, line, record)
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

PyObject* analysisError = nullptr;  // the classes, kept for the module's life
PyObject* fileNotFoundError = nullptr;
PyObject* outputFileError = nullptr;
PyObject* missingPartErrno = nullptr;

py::object failureObject(const Outcome& outcome, const py::object& path) {
  const py::handle type = outcome.number == 29 ? fileNotFoundError : analysisError;
  if (outcome.line == 0) return type(outcome.number, outcome.message, path);
  return type(outcome.number, outcome.message, path, outcome.line, outcome.record);
}

[[noreturn]] void raiseFailure(const Outcome& outcome, const py::object& path) {
  const py::object error = failureObject(outcome, path);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// ---------------------------------------------------------------------------
// Result

struct Result {
  Findings f;
  py::object path;  // the data file as given, None for records in memory
};

// A read-only array over memory that `owner` keeps.
template <class T>
py::array view(const py::handle& owner, const T* data, std::vector<py::ssize_t> shape,
               std::vector<py::ssize_t> strides) {
  py::array array(py::dtype::of<T>(), std::move(shape), std::move(strides), data, owner);
  py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return array;
}

constexpr py::ssize_t F = sizeof(float);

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
  if (outcome.hostError != 0) return outcome.hostError;
  switch (outcome.number) {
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
  const py::object error =
      py::handle(outputFileError)(outcome.number, outcome.message, shownPath(outcome.failedFile, like), code, reason);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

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
    const py::gil_scoped_release released;
    outcome = driver::saveScoreFile(r.f, host);
  }
  if (outcome.status != 0) raiseWriteFailure(outcome, shown);
  return shown;
}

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
    stem = directory.empty() ? base : os.attr("path").attr("join")(py::bytes(directory), py::bytes(base)).cast<std::string>();
  }
  Outcome outcome;
  {
    const py::gil_scoped_release released;
    outcome = driver::saveCsvFiles(r.f, stem);
  }
  if (outcome.status != 0)
    raiseWriteFailure(outcome, !shown.is_none() ? shown : !name.is_none() ? givenPath(name).given : py::object(py::str()));
}

// Pickling: the kind, the path, the report and every array as bytes.
template <class T, class Container>
py::bytes bytesOf(const Container& values) {
  return py::bytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

template <class T, class Container>
void fromBytes(const py::handle& bytes, Container& values, std::size_t count) {
  const std::string text = bytes.cast<std::string>();
  if (text.size() != count * sizeof(T)) throw py::value_error("not the state of a vorlan4.Result");
  if constexpr (requires { values.resize(count); }) values.resize(count);
  std::memcpy(values.data(), text.data(), text.size());
}

constexpr int StateVersion = 1;

py::tuple stateOf(const Result& r) {
  const Findings& f = r.f;
  return py::make_tuple(StateVersion, kindName(f.kind), r.path, f.report, f.recordCount,
                        bytesOf<float>(f.eigenvalues), bytesOf<float>(f.ratios), bytesOf<float>(f.cumulative),
                        bytesOf<float>(f.loadings), bytesOf<float>(f.means), bytesOf<float>(f.deviations),
                        bytesOf<std::int32_t>(f.labels), bytesOf<float>(f.scores), bytesOf<float>(f.shares));
}

std::unique_ptr<Result> resultOfState(const py::tuple& state) {
  if (state.size() != 14 || state[0].cast<int>() != StateVersion)
    throw py::value_error("not the state of a vorlan4.Result");
  auto r = std::make_unique<Result>();
  Findings& f = r->f;
  f.kind = kindNamed(state[1]);
  r->path = state[2];
  f.report = state[3].cast<std::string>();
  f.recordCount = state[4].cast<int>();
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
  return r;
}

// ---------------------------------------------------------------------------
// analyse_records: the records as integers of the map file's range.

constexpr double LowestValue = std::numeric_limits<std::int32_t>::min();
constexpr double HighestValue = std::numeric_limits<std::int32_t>::max();

// Copies `count` values of `array` (of element type T) into `out`; false
// at the first value that is not an integer from -2**31 to 2**31 - 1.
template <class T>
bool copyIntegers(const py::array& array, std::int32_t* out, std::size_t count) {
  const auto contiguous = py::array_t<T, py::array::c_style>::ensure(array);
  if (!contiguous) throw py::error_already_set();
  const T* values = contiguous.data();
  for (std::size_t i = 0; i < count; ++i) {
    const T v = values[i];
    if constexpr (std::is_floating_point_v<T>) {
      if (!(v >= LowestValue && v <= HighestValue) || std::trunc(v) != v) return false;
    } else if constexpr (std::is_signed_v<T>) {
      if (static_cast<std::int64_t>(v) < std::numeric_limits<std::int32_t>::min() ||
          static_cast<std::int64_t>(v) > std::numeric_limits<std::int32_t>::max())
        return false;
    } else {
      if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    }
    out[i] = static_cast<std::int32_t>(v);
  }
  return true;
}

void integersOf(const py::array& array, std::int32_t* out, std::size_t count, const char* what) {
  const py::dtype type = array.dtype();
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
  Analyses(std::vector<MapFile> files, int jobs, bool returnErrors)
      : returnErrors_(returnErrors), many_(hostPathsOf(files), kindsOf(files), jobs) {
    for (MapFile& file : files) given_.push_back(std::move(file.path.given));
  }
  Analyses(const Analyses&) = delete;
  Analyses& operator=(const Analyses&) = delete;
  ~Analyses() { stop(); }

  int size() const { return many_.size(); }

  py::object next() {
    if (iterating_) throw py::value_error("this analyse_many is already being iterated in another thread");
    if (many_.next() >= many_.size() || stopped_) throw py::stop_iteration();
    iterating_ = true;
    Outcome outcome;
    driver::ManyAnalyses::Taken taken;
    {
      // Ctrl+C reaches the caller while it waits. A file that was never
      // started when the analyses were stopped ends the iteration.
      const py::gil_scoped_release released;
      taken = many_.take(outcome, [] {
        const py::gil_scoped_acquire held;
        return PyErr_CheckSignals() != 0;
      });
    }
    iterating_ = false;
    if (taken == driver::ManyAnalyses::Taken::Interrupted) {
      stop();
      throw py::error_already_set();
    }
    if (taken == driver::ManyAnalyses::Taken::End) throw py::stop_iteration();
    const py::object path = given_[static_cast<std::size_t>(many_.next() - 1)];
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
    stopped_ = true;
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

std::unique_ptr<Analyses> analyseMany(const py::object& paths, const py::object& jobs, const std::string& errors) {
  const py::module_ os = py::module_::import("os");
  if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths) ||
      py::isinstance(paths, os.attr("PathLike")))
    throw py::type_error("analyse_many takes a list of paths; for one file, call analyse");
  if (errors != "raise" && errors != "return")
    throw py::value_error("errors must be 'raise' or 'return', not '" + errors + "'");
  int count = driver::usableProcessors();
  if (!jobs.is_none()) {
    if (!py::isinstance<py::int_>(jobs) || py::isinstance<py::bool_>(jobs))
      throw py::type_error("jobs must be an integer or None");
    const long long asked = jobs.cast<long long>();
    if (asked < 1) throw py::value_error("jobs must be at least 1, not " + std::to_string(asked));
    count = asked > 1024 ? 1024 : static_cast<int>(asked);
  }
  std::vector<MapFile> files;
  for (const py::handle path : paths) files.push_back(mapFile(path, py::none()));
  return std::make_unique<Analyses>(std::move(files), count < 1 ? 1 : count, errors == "return");
}

}  // namespace

PYBIND11_MODULE(vorlan4, m) {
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

  py::dict space;
  space["__name__"] = "vorlan4";
  space["_analyse"] = py::cpp_function(
      [](const py::object& path, const py::object& kind) {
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
  py::exec(PythonSource, space);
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
  result
      .def_property_readonly("kind", [](const Result& r) { return kindName(r.f.kind); },
                             "'AT' (activation-time map) or 'STT' (ST-T integral map).")
      .def_property_readonly("path", [](const Result& r) { return r.path; },
                             "The map file as given (str or bytes); None for records in memory.")
      .def_property_readonly("record_count", [](const Result& r) { return r.f.recordCount; },
                             "The number of records: those of the score file (1 to 500).")
      .def_property_readonly("report", [](const Result& r) { return r.f.report; },
                             R"(The lines the run prints after the dialogue, as text: the record count,
the file read, the eigenvectors computed, kiyo (the total of the eigenvalues),
the 60 contribution ratios and cumulative ratios, and the record count of the
second reading. A Result writes no score file by itself, so the line that
announces one is not there; records in memory print only the lines of the
analysis.)")
      .def_property_readonly(
          "eigenvalues", [](py::object self) { const Result& r = self.cast<const Result&>(); return view(self, r.f.eigenvalues.data(), {LeadCount}, {F}); },
          "float32 (60,): the eigenvalues of the covariance matrix, component 1 (the largest) first.")
      .def_property_readonly(
          "ratios", [](py::object self) { const Result& r = self.cast<const Result&>(); return view(self, r.f.ratios.data(), {LeadCount}, {F}); },
          "float32 (60,): each eigenvalue divided by their total, as the contribution report shows it.")
      .def_property_readonly(
          "cumulative", [](py::object self) { const Result& r = self.cast<const Result&>(); return view(self, r.f.cumulative.data(), {LeadCount}, {F}); },
          "float32 (60,): the running sums of the ratios, as the contribution report shows them.")
      .def_property_readonly(
          "loadings",
          [](py::object self) { const Result& r = self.cast<const Result&>(); return view(self, r.f.loadings.data(), {LeadCount, LeadCount}, {F, LeadCount * F}); },
          "float32 (60, 60): the eigenvectors; row = lead, column = component (column k-1 is the\n"
          "eigenvector of component k, with the sign the solver gave it).")
      .def_property_readonly(
          "scores",
          [](py::object self) { const Result& r = self.cast<const Result&>(); return view(self, r.f.scores.data(), {r.f.recordCount, LeadCount}, {LeadCount * F, F}); },
          "float32 (records, 60): every record's score on every component: its centred leads\n"
          "projected on the eigenvector.")
      .def_property_readonly(
          "shares",
          [](py::object self) { const Result& r = self.cast<const Result&>(); return view(self, r.f.shares.data(), {r.f.recordCount, ScoredComponents}, {ScoredComponents * F, F}); },
          "float32 (records, 3): the shares of components 1 to 3 in each record, |score k| divided\n"
          "by the sum of the magnitudes of its 60 scores: the values of the score file.")
      .def_property_readonly(
          "means", [](py::object self) { const Result& r = self.cast<const Result&>(); return view(self, r.f.means.data(), {LeadCount}, {F}); },
          "float32 (60,): the mean of each lead over the records, on which it was centred.")
      .def_property_readonly(
          "sd", [](py::object self) { const Result& r = self.cast<const Result&>(); return view(self, r.f.deviations.data(), {LeadCount}, {F}); },
          "float32 (60,): the standard deviation of each lead about its mean, divisor n (not n - 1).")
      .def_property_readonly(
          "labels",
          [](py::object self) { const Result& r = self.cast<const Result&>(); return view(self, r.f.labels.data(), {r.f.recordCount}, {static_cast<py::ssize_t>(sizeof(std::int32_t))}); },
          "int32 (records,): each record's label, as the map file gives it.")
      .def_property_readonly(
          "channels",
          [](py::object self) { return view(self, driver::leadChannels().data(), {LeadCount}, {static_cast<py::ssize_t>(sizeof(std::int32_t))}); },
          "int32 (60,): the channel of the map file that each lead is (channels 25, 32, 39 and 46\n"
          "are not leads).")
      .def("write_score_file", &writeScoreFile, py::arg("path") = py::none(),
           R"(Writes the score file: by default beside the map file (NAME.pct for AT,
NAME.pcs for STT), byte for byte what the program writes. It is written under
a temporary name in its folder and put in place when complete; a failure
raises OutputFileError (an AnalysisError and an OSError with errno, naming
the file) and leaves the old file as it was. Returns the path.)")
      .def("export", &exportCsvFiles, py::arg("folder") = py::none(), py::kw_only(), py::arg("name") = py::none(),
           R"(Writes the CSV files of --export, the same bytes: NAME.at.eigen.csv,
NAME.at.loadings.csv, NAME.at.scores.csv, NAME.at.leads.csv and
NAME.at.shares.csv (.stt. for STT), each under a temporary name and put in
place when complete. By default beside
the map file and named after it; `folder` puts them in another folder, `name`
gives NAME (required for records in memory). A failure raises
OutputFileError (an AnalysisError and an OSError with errno) naming the file
that could not be written.)")
      .def("__repr__", &reprOf)
      .def(py::pickle([](const Result& r) { return stateOf(r); },
                      [](const py::tuple& state) { return resultOfState(state); }));

  py::class_<Analyses>(m, "Analyses", R"(The results of analyse_many, in the order of the paths given: an
iterator (len() is the number of files). close(), or leaving a with block,
starts no further file and waits for those under way.)")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Analyses::next)
      .def("__len__", &Analyses::size)
      .def("close", &Analyses::stop, "Starts no further file and waits for those under way.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](Analyses& a, const py::args&) { a.stop(); });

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
jobs: the files analysed at once; by default the processors this process
    may use.
errors: 'raise' (a failed file raises its AnalysisError where it stands in
    the order, and no further file starts) or 'return' (its AnalysisError is
    yielded in its place).

Ctrl+C (KeyboardInterrupt) starts no further file, lets those under way finish
and raises in the caller.)");
}
