// File connections: units 7 and 8 of the program connected to files of the
// drive-letter file system, released, read record by record and written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace textio {

enum class FileStatus { Old = 1, New = 2, Scratch = 3, Unknown = 4, Replace = 5 };

// Connects the file named by `name` (fixed-length text: leading blanks,
// trailing blanks and NUL bytes removed, cut at its first NUL) to the unit.
// The status is given as text ("old", compared upper-cased without trailing
// blanks) or as a code. Any failure ends the run (9, 29, 30, 42, 43).
void connectFile(int unit, std::string_view name, std::string_view status);
void connectFile(int unit, std::string_view name, FileStatus status);

// A file named by a host path, as a batch run is given it: connected as an
// existing file (status OLD) under the path exactly as given, with no drive
// letters and no name rules of the program; failure reports name it by
// `reportName` (code page 932). Failures as for connectFile.
void connectHostFile(int unit, const std::string& hostPath, std::string_view reportName);
// The score file of a batch run, named by a host path (status UNKNOWN): its
// records are gathered, and when the unit is released they replace the
// file as replaceHostFile does. A run that ends in a failure leaves the file
// as it was. A file that is connected and released without any record
// written keeps its former content (a new one is created empty), as with
// connectFile.
void connectReplacement(int unit, const std::string& hostPath, std::string_view reportName);

// Puts `bytes` in the place of the file named by a host path, so that a
// reader sees the old file or the new one whole, never a part: they go to a
// temporary file in the same folder, which is renamed over the file when
// complete (with its permissions; a symbolic link is followed). A file that
// holds these bytes already is left in place, its modification time brought
// up to date, and no temporary file is made. A device is written where it
// is. Failures name the file by `reportName` (code page 932) and the unit:
// those of opening (9, 29, 30, 42, 43), 47 for a file that refuses writing,
// 38 for a failed write, 28 for a failed close or rename; the file then
// stays as it was and no temporary file is left.
void replaceHostFile(int unit, const std::string& hostPath, std::string_view reportName,
                     std::string_view bytes);

// Writes out pending records (38 on failure), closes the file and keeps it
// (28 on failure); a replacement then takes the place of its file (28 with
// the system's text when it cannot).
void releaseFile(int unit);
// Releases every open connection; used by the end of a run. A replacement
// still connected is given up: its temporary file is removed. Never throws.
void releaseAllFiles() noexcept;

// The next record of a connected file, without its line end (LF, or CR LF).
// A last line without LF is a record; a record that is the single byte 0x1A
// is the end of the file. Returns false at the end of the file. A record
// longer than 16 MiB ends the run (22); a refused read ends it (39).
// The record is left in the connection's buffer: valid until the unit's
// next read or its release. At least RecordReadSlack bytes after the
// record's last byte may be read as well (they belong to the buffer; what
// they hold is not part of the record), so that a scan may load whole words.
constexpr std::size_t RecordReadSlack = 128;
bool readFileRecordInPlace(int unit, std::string_view& record);

// A reading that may be repeated: from the connection on, every byte read
// from the unit's file stays in its buffer (up to 8 MiB). takeBytesRead then
// hands over the bytes of the records taken so far, and whether the last of
// them ended at the end of the file rather than with a line feed; false if
// the bytes were more than could be kept. fileStartsWith, called on a fresh
// connection, tells whether the file begins with those bytes (and, if
// endsThere, ends with them), reading as far as it needs. The connection
// takes `bytes` over (they are gone from the caller), and whatever was read
// is then read by the records as usual; a failed read is reported (39) when
// a record needs what it would have brought.
void keepBytesRead(int unit);
bool takeBytesRead(int unit, std::string& bytes, bool& endsAtFileEnd);
bool fileStartsWith(int unit, std::string& bytes, bool endsThere);

// The bytes that a record written to a file adds to it: the record, then CR
// LF, the line end of every record the program writes.
void appendFileRecord(std::string& bytes, std::string_view record);

// Writes one record, as appendFileRecord forms it. The first record written
// through a connection cuts the file to zero length first and is written at
// once; the later ones are gathered and written in chunks of 64 KiB and when
// the file is released. 38 on a failed write (at the record that fills a chunk, or at
// the release), 47 through a read-only connection.
void writeFileRecord(int unit, std::string_view record);

// The name that failure reports give for the unit's file: the reduced name
// made absolute, in the program's own form (d:\data\map\abc.txt).
std::string connectedFileName(int unit);
bool isConnected(int unit);
// The records (lines) that readFileRecordInPlace has taken from the unit's
// file since it was connected, the end mark's included; 0 where none is.
std::size_t recordsTaken(int unit);

}  // namespace textio
