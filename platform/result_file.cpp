/*
 * Opens, writes and closes in that order and stops at the first step that fails, so failedAt names
 * that step and osError is the error it gave.
 */
#include "platform/result_file.h"

namespace platform {

WrittenFile writeWholeFile(std::string_view cp932Path, std::string_view bytes) {
  WrittenFile written;
  const OpenedFile file = openProgramFile(cp932Path, OpenIntent::Replace);
  written.reportName = file.reportName;
  written.hint = file.hint;
  if (file.answer != FileAnswer::Done) {
    written.failedAt = WrittenFile::Step::Open;
    written.answer = file.answer;
    written.osError = file.osError;
    return written;
  }
  if (const int error = writeFileBytes(file.fd, bytes); error != 0) {
    // The write's error is the one reported, so this close's result is dropped.
    closeFile(file.fd);
    written.failedAt = WrittenFile::Step::Write;
    written.osError = error;
    return written;
  }
  if (const int error = closeFile(file.fd); error != 0) {
    written.failedAt = WrittenFile::Step::Close;
    written.osError = error;
  }
  return written;
}

}  // namespace platform
