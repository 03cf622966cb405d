// File connections: the unit table, the connection rules and records read
// from and written to connected files.
#include "textio/connection.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/filesystem.h"
#include "platform/host_files.h"
#include "textio/failure_report.h"
#include "textio/open_failure.h"

namespace textio {
namespace {

constexpr std::size_t LongestRecord = std::size_t{16} << 20;  // 16 MiB
constexpr std::size_t ReadChunk = std::size_t{64} << 10;
// Records written are gathered up to this size before they go to the file.
constexpr std::size_t WriteChunk = std::size_t{64} << 10;
constexpr char EndOfFileMark = '\x1A';
// A reading keeps every byte it read only up to this size.
constexpr std::size_t LargestKept = std::size_t{8} << 20;

struct Connection {
  int fd = -1;
  bool readOnly = false;
  bool written = false;  // the file has been cut at the first record written
  bool atEnd = false;    // the end of the file, or its end mark, was met
  std::size_t linesTaken = 0;  // the records read so far (the end mark's too)
  std::string name;      // the reduced name made absolute, for reports
  // Bytes read ahead: the unread ones are [begin, end). The last
  // RecordReadSlack bytes of the buffer are never filled, so that every
  // record may be read beyond its end.
  std::string buffer;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t searched = 0;  // [begin, searched) is known to hold no line feed
  // Every byte read stays in the buffer from its start (up to LargestKept);
  // keptAll is cleared when the limit has made the buffer drop bytes.
  bool keep = false;
  bool keptAll = false;
  // A failed read ahead of the records: reported when a record needs the
  // bytes that the read would have brought.
  int deferredReadError = 0;
  // Records written but not yet handed to the file.
  std::string pending;
  // A batch run's score file: its records are gathered whole, then written
  // under a temporary name beside it (or left as it is, where it holds them
  // already) when the unit is released.
  bool replacing = false;
  std::string replacementPath;
};

// The units of the runs of this thread: the runs of a batch go side by side,
// one per thread, each with its own connections.
std::map<int, Connection>& units() {
  static thread_local std::map<int, Connection> table;
  return table;
}

// Ends the run with a failure of the unit's file.
[[noreturn]] void fileFailure(int number, int unit, const Connection& c, int osError = 0) {
  const std::string name = c.name;  // the report outlives the connection
  FailureReport(number, unit, name, osError);
}

// Hands the records gathered so far to the file; 0 or the host's errno.
// They are gone from the connection either way, so that a failed write is
// never tried again.
int writePending(Connection& c) {
  if (c.pending.empty()) return 0;
  const int error = platform::writeFileBytes(c.fd, c.pending);
  c.pending.clear();
  return error;
}

// The connection found last, so that the records of one unit read one after
// another need no search of the table; forgotten before a connection goes.
struct LastFound {
  int unit;
  Connection* connection;
};
thread_local LastFound lastFound{0, nullptr};

void forgetLastFound() { lastFound = {0, nullptr}; }

// The program reads and writes only units it has connected; any other unit
// is an open failure, as its file has no name.
Connection& connected(int unit) {
  if (lastFound.connection != nullptr && lastFound.unit == unit) return *lastFound.connection;
  auto found = units().find(unit);
  if (found == units().end()) FailureReport(30, unit, {});
  lastFound = {unit, &found->second};
  return found->second;
}

// Leading blanks, then trailing blanks and NUL bytes go; the rest is cut at
// its first NUL.
std::string reducedName(std::string_view name) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  name.remove_prefix(first);
  const std::size_t last = name.find_last_not_of(std::string_view(" \0", 2));
  name = name.substr(0, last + 1);
  return std::string(name.substr(0, name.find('\0')));
}

bool statusFromText(std::string_view text, FileStatus& status) {
  std::string upper(text);
  while (!upper.empty() && upper.back() == ' ') upper.pop_back();
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const std::pair<const char*, FileStatus> names[] = {
      {"OLD", FileStatus::Old},         {"NEW", FileStatus::New},
      {"SCRATCH", FileStatus::Scratch}, {"UNKNOWN", FileStatus::Unknown},
      {"REPLACE", FileStatus::Replace}};
  for (const auto& [statusName, value] : names) {
    if (upper == statusName) {
      status = value;
      return true;
    }
  }
  return false;
}

platform::OpenIntent intentFor(FileStatus status) {
  switch (status) {
    case FileStatus::Old: return platform::OpenIntent::Existing;
    case FileStatus::New: return platform::OpenIntent::CreateNew;
    case FileStatus::Scratch: return platform::OpenIntent::Scratch;
    case FileStatus::Replace: return platform::OpenIntent::Replace;
    case FileStatus::Unknown: break;
  }
  return platform::OpenIntent::CreateIfMissing;
}

enum class Take { Record, NoWholeRecord, TooLong };

// Takes the next record out of the bytes read ahead, if a whole one is
// there (or the file has ended behind a last line without a line feed).
Take takeBufferedRecord(Connection& c, std::string_view& record, bool fileEnded) {
  const char* start = c.buffer.data() + c.begin;
  const std::size_t available = c.end - c.begin;
  const std::size_t from = std::max(c.searched, c.begin);
  const void* lineFeed =
      from == c.end ? nullptr : std::memchr(c.buffer.data() + from, '\n', c.end - from);
  c.searched = c.end;
  std::size_t length;
  std::size_t consumed;
  if (lineFeed != nullptr) {
    length = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - start);
    consumed = length + 1;
    if (length > 0 && start[length - 1] == '\r') --length;
  } else if (fileEnded && available > 0) {
    length = available;
    consumed = available;
  } else {
    return Take::NoWholeRecord;
  }
  if (length > LongestRecord) return Take::TooLong;
  record = std::string_view(start, length);
  c.begin += consumed;
  c.searched = c.begin;
  return Take::Record;
}

// Makes room for more bytes behind the unread ones: moves them to the front
// and grows the buffer when they fill it.
void makeRoom(Connection& c) {
  if (c.keep && c.buffer.size() >= LargestKept + RecordReadSlack) c.keep = c.keptAll = false;
  if (c.begin > 0 && !c.keep) {
    std::memmove(c.buffer.data(), c.buffer.data() + c.begin, c.end - c.begin);
    c.end -= c.begin;
    c.searched -= c.begin;
    c.begin = 0;
  }
  if (c.buffer.empty()) {
    // A reading that keeps its bytes takes the whole file into one buffer
    // of its size (and one byte more, where the end is seen) as far as it
    // may, so that the buffer never grows by copying.
    std::size_t first = ReadChunk;
    if (c.keep) {
      const std::size_t size = platform::regularFileSize(c.fd);
      if (size >= first) first = std::min(size + 1, LargestKept);
    }
    c.buffer.resize(first + RecordReadSlack);
  }
  if (c.end == c.buffer.size() - RecordReadSlack)
    c.buffer.resize((c.buffer.size() - RecordReadSlack) * 2 + RecordReadSlack);
}

}  // namespace

void connectFile(int unit, std::string_view name, std::string_view status) {
  FileStatus code;
  // A status text that names none of the five statuses cannot open anything.
  if (!statusFromText(status, code)) {
    const std::string reported = reducedName(name);
    FailureReport(30, unit, reported);
  }
  connectFile(unit, name, code);
}

void connectFile(int unit, std::string_view name, FileStatus status) {
  // Connecting a unit that is still connected releases its file first.
  if (isConnected(unit)) releaseFile(unit);

  const std::string reduced = reducedName(name);
  platform::OpenedFile file = platform::openProgramFile(reduced, intentFor(status));
  if (file.answer != platform::FileAnswer::Done) {
    const std::string hint = file.hint.empty() ? std::string() : "vorlan4: " + file.hint;
    FailureReport(openFailureNumber(file.answer), unit, file.reportName, file.osError, hint);
  }
  Connection& c = units()[unit];
  c.fd = file.fd;
  c.readOnly = file.readOnly;
  c.name = std::move(file.reportName);
}

void connectHostFile(int unit, const std::string& hostPath, std::string_view reportName) {
  if (isConnected(unit)) releaseFile(unit);
  platform::OpenedFile file = platform::openHostFile(hostPath);
  if (file.answer != platform::FileAnswer::Done)
    FailureReport(openFailureNumber(file.answer), unit, reportName, file.osError,
                  file.hint.empty() ? std::string() : "vorlan4: " + file.hint);
  Connection& c = units()[unit];
  c.fd = file.fd;
  c.readOnly = file.readOnly;
  c.name = std::string(reportName);
}

void connectReplacement(int unit, const std::string& hostPath, std::string_view reportName) {
  if (isConnected(unit)) releaseFile(unit);
  // The file is not touched before the records are complete: see releaseFile.
  Connection& c = units()[unit];
  c.name = std::string(reportName);
  c.replacing = true;
  c.replacementPath = hostPath;
}

void replaceHostFile(int unit, const std::string& hostPath, std::string_view reportName,
                     std::string_view bytes) {
  // A file that holds these bytes already keeps its blocks: rewriting it
  // would change nothing but cost the disk a new file and the old one's
  // freeing.
  if (platform::keepSameFile(hostPath, bytes)) return;
  const platform::ReplacementFile file = platform::openReplacement(hostPath);
  if (file.answer != platform::FileAnswer::Done)
    FailureReport(openFailureNumber(file.answer), unit, reportName, file.osError,
                  file.hint.empty() ? std::string() : "vorlan4: " + file.hint);
  auto giveUp = [&](int number, int error) {
    platform::closeFile(file.fd);
    if (!file.direct) platform::removeHostFile(file.temporaryPath);
    FailureReport(number, unit, reportName, error);
  };
  if (file.readOnly) giveUp(47, 0);
  if (file.direct)
    if (const int error = platform::cutFileToStart(file.fd)) giveUp(38, error);
  if (const int error = platform::writeFileBytes(file.fd, bytes)) giveUp(38, error);
  if (const int error = platform::closeFile(file.fd)) {
    if (!file.direct) platform::removeHostFile(file.temporaryPath);
    FailureReport(28, unit, reportName, error);
  }
  if (file.direct) return;
  if (const int error = platform::replaceWithTemporary(file)) {
    platform::removeHostFile(file.temporaryPath);
    FailureReport(28, unit, reportName, error);
  }
}

void releaseFile(int unit) {
  auto found = units().find(unit);
  if (found == units().end()) return;
  if (found->second.replacing) {
    Connection c = std::move(found->second);
    forgetLastFound();
    units().erase(found);
    // Nothing written: an existing file keeps its content, a new one is
    // created empty.
    std::string key;
    if (c.written || !platform::existingFileKey(c.replacementPath, key))
      replaceHostFile(unit, c.replacementPath, c.name, c.pending);
    return;
  }
  if (int error = writePending(found->second)) fileFailure(38, unit, found->second, error);
  Connection c = std::move(found->second);
  forgetLastFound();
  units().erase(found);
  if (int error = platform::closeFile(c.fd)) FailureReport(28, unit, c.name, error);
}

void releaseAllFiles() noexcept {
  // Records gathered before a failure still go to their files, as far as
  // they can; a run that ends in a failure reports nothing more. A
  // replacement is given up, so that its file stays as it was.
  for (auto& [unit, c] : units()) {
    if (c.replacing) continue;
    writePending(c);
    platform::closeFile(c.fd);
  }
  forgetLastFound();
  units().clear();
}

bool readFileRecordInPlace(int unit, std::string_view& record) {
  Connection& c = connected(unit);
  for (;;) {
    switch (takeBufferedRecord(c, record, c.atEnd)) {
      case Take::Record:
        ++c.linesTaken;
        if (record.size() == 1 && record[0] == EndOfFileMark) {
          c.begin = c.end;  // nothing after the end mark is read
          c.atEnd = true;
          return false;
        }
        return true;
      case Take::TooLong:
        fileFailure(22, unit, c);
      case Take::NoWholeRecord:
        break;
    }
    if (c.atEnd) return false;
    if (c.deferredReadError != 0) fileFailure(39, unit, c, c.deferredReadError);
    // No line feed in what is read ahead: a record that has already grown
    // beyond the longest one (and its CR) need not be read to its end.
    if (c.end - c.begin > LongestRecord + 1) fileFailure(22, unit, c);
    makeRoom(c);
    std::size_t got = 0;
    if (int error = platform::readFileBytes(c.fd, c.buffer.data() + c.end,
                                            c.buffer.size() - RecordReadSlack - c.end, got))
      fileFailure(39, unit, c, error);
    c.end += got;
    if (got == 0) c.atEnd = true;
  }
}

void keepBytesRead(int unit) {
  Connection& c = connected(unit);
  c.keep = c.keptAll = c.begin == 0;
}

bool takeBytesRead(int unit, std::string& bytes, bool& endsAtFileEnd) {
  Connection& c = connected(unit);
  if (!c.keptAll) return false;
  endsAtFileEnd = c.begin == 0 || c.buffer[c.begin - 1] != '\n';
  bytes = std::move(c.buffer);
  bytes.resize(c.begin);
  c.buffer.clear();
  c.begin = c.end = c.searched = 0;
  c.atEnd = true;
  c.keep = c.keptAll = false;
  return true;
}

bool fileStartsWith(int unit, std::string& bytes, bool endsThere) {
  Connection& c = connected(unit);
  if (c.end != 0 || c.written || c.atEnd) return false;
  // The file is read piece by piece into a small buffer and compared, so
  // that its bytes need no second buffer of their size. Then the connection
  // takes `bytes` over: as far as the file was found equal they are its own,
  // and the rest of the piece read last follows them.
  static thread_local char piece[std::size_t{32} << 10];
  std::size_t matched = 0;  // bytes of the file read and found equal
  std::size_t got = 0;      // bytes of the last piece
  std::size_t used = 0;     // of them, found equal
  bool same = false;
  for (;;) {
    used = got = 0;
    if (int error = platform::readFileBytes(c.fd, piece, sizeof piece, got)) {
      c.deferredReadError = error;
      break;
    }
    if (got == 0) {
      c.atEnd = true;
      same = matched == bytes.size();
      break;
    }
    const std::size_t comparable = std::min(got, bytes.size() - matched);
    if (std::memcmp(piece, bytes.data() + matched, comparable) != 0) break;
    used = comparable;
    matched += comparable;
    if (matched == bytes.size()) {
      // All the bytes found: the file may go on unless they end it.
      same = !endsThere;
      if (!endsThere || got > comparable) break;
    }
  }
  bytes.resize(matched);
  bytes.append(piece + used, got - used);
  c.buffer = std::move(bytes);
  c.end = c.buffer.size();
  c.buffer.resize(std::max(c.end, ReadChunk) + RecordReadSlack);
  c.begin = c.searched = 0;
  return same;
}

void appendFileRecord(std::string& bytes, std::string_view record) { bytes.append(record).append("\r\n"); }

void writeFileRecord(int unit, std::string_view record) {
  Connection& c = connected(unit);
  if (c.readOnly) fileFailure(47, unit, c);
  const bool first = !c.written;
  if (c.replacing) {
    // Gathered whole, for the release.
    c.written = true;
    appendFileRecord(c.pending, record);
    return;
  }
  if (first) {
    // The first record replaces whatever the file held.
    if (int error = platform::cutFileToStart(c.fd)) fileFailure(38, unit, c, error);
    c.written = true;
    c.atEnd = true;
    c.begin = c.end = c.searched = 0;
    c.pending.reserve(WriteChunk);
  }
  appendFileRecord(c.pending, record);
  // The first record goes to the file at once, so that a file that takes no
  // bytes at all fails there; the later ones go in chunks, and the rest when
  // the file is released.
  if (first || c.pending.size() >= WriteChunk) {
    if (int error = writePending(c)) fileFailure(38, unit, c, error);
  }
}

std::string connectedFileName(int unit) {
  auto found = units().find(unit);
  return found == units().end() ? std::string() : found->second.name;
}

bool isConnected(int unit) { return units().count(unit) != 0; }

std::size_t recordsTaken(int unit) {
  auto found = units().find(unit);
  return found == units().end() ? 0 : found->second.linesTaken;
}

}  // namespace textio
