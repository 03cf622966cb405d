// Checking an archive (--check): the score file, and with --export the
// result files, that a run would write, compared byte for byte with those
// already at their paths. Nothing is written.
#pragma once

#include <string>
#include <string_view>

#include "results/result_files.h"
#include "driver/tables.h"

namespace driver {

// Where `old` and `now` first differ, for a person to read: the line (or
// "record") and the byte column where they part, and the field there in
// each, as it stands, between `separator`s (at a separator, the field it
// ends), or the line end, or "end of file": `record 12, column 25: old "  0.0851", new "  0.0852"`. Bytes
// outside printable ASCII are shown escaped (\r, \n, \t, \xNN). Empty when
// the two are the same.
std::string firstDifference(std::string_view old, std::string_view now, std::string_view lineWord,
                            char separator);

struct CheckOutcome {
  enum class Verdict { Same, Differs, NoScoreFile } verdict = Verdict::Same;
  std::string text;  // host text: "same", "no score file (PATH)", "differs: PATH record ..."
};

// After analyseMapData and the second reading of the map file: compares
// the score file these tables give with the one at the run's output path,
// then, where `request.csvFiles`, each result file that exists there. A file
// that is there but cannot be read ends the run with its failure.
CheckOutcome checkRun(const RunTables& t, const ResultRequest& request);

// A batch run's steps for a check: the analysis up to the shares, the
// second reading of the map file, then checkRun. Console lines are made as
// in the run (the batch does not print them).
CheckOutcome checkMapFile(RunTables& t, const ResultRequest& request);

}  // namespace driver
