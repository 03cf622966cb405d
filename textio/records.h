// Records (lines) of the program's input sources, fetched one at a time by
// the free-form reader. Unit 5 is the console; other units are files
// connected with connectFile.
#pragma once

#include <string>
#include <string_view>

namespace textio {

// Fetches the next record of the unit (without its line end). A console
// line is read into `consoleLine`; a file's record is left where the
// connection read it. Either stays valid until the unit's next record is
// fetched or its file released. Never returns at the end of the source: it
// ends the run with the end-of-file failure (24), or with 22, 39 or 64 as
// the source fails.
std::string_view fetchRecord(int unit, std::string& consoleLine);

// Writes one finished console line; a failed write ends the run (38).
void emitConsoleLine(std::string_view cp932Line);

}  // namespace textio
