// The result files of a run: each written whole, in one piece, beside the
// score file.
#pragma once

#include <string>
#include <string_view>

namespace textio {

// Writes `bytes` as the whole content of the file named by `name` (code page
// 932, the program's path form), created or cut to zero length first. A file
// that cannot be opened ends the run as a connection does (9, 29, 30, 42,
// 43); a failed write with 38, a failed close with 28, naming the file.
void writeResultFile(std::string_view name, std::string_view bytes);
// The same for a batch run's result file, named by a host path and put in
// its place as replaceHostFile (textio/connection.h) does: under a temporary
// name beside it, renamed when complete, left as it is where it holds the
// bytes already; failure reports name it by `reportName` (code page 932).
void writeResultHostFile(const std::string& hostPath, std::string_view reportName, std::string_view bytes);

// The address of the function `function` of the program's own library
// `library`, loaded now; a null pointer and the reason where it cannot be.
void* programLibraryFunction(const char* library, const char* function, std::string& problem);

// Whether this program can load its libraries; where it cannot, the run
// continues in its build `program` that can, with the arguments `argv`.
// continueInProgram returns only where that fails, with the reason.
bool programLoadsLibraries();
void continueInProgram(const char* program, const char* const* argv, std::string& problem);

// Code page 932 text as UTF-8, for texts that leave the program's own world
// (the titles of pictures); bytes that do not convert become '?'.
std::string utf8Text(std::string_view cp932);

}  // namespace textio
