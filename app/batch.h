// A batch: the map files named on the command line analysed without the
// dialogue, several at once, their output printed in the order given.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "results/archive_summary.h"

namespace driver {

// Runs the batch of the command line and returns its exit status: 0 when
// every file succeeded, else the failure number of the first file, in the
// order given, that failed; 130 or 143 when it was interrupted. Returns 2
// and the problem, before any file is analysed, for a list that cannot be
// read or a file whose name is not that of a map file.
int runBatch(const CommandLine& line, std::string& problem);

// A list of map files run as a batch runs it, in parts that other threads,
// processes or machines take (the Python module's tables, and archives on a
// cluster): the list is planned once, whole, by the batch's rules, and each
// part is then run by the batch's own steps, its score and result files
// written where and as a batch writes them.
struct ListedFile {
  // As for a batch: the length of the part of the path that is the folder
  // named on the command line (npos: the file's own folder), and whether it
  // is the entry of a list (with -o its path is then kept below DIR).
  std::size_t folderLength = std::string::npos;
  bool listed = true;
  bool listedFolder = false;  // a folder named in a list, which fails alone
  // The earlier file of the list that it is (another spelling, a link), and
  // the earlier file whose score file is its own; -1: none.
  int sameFileAs = -1;
  int sameScoreFileAs = -1;
  bool upToDate = false;  // -u passes it over
};

// The files that the command line of a batch names, in its order, as the
// batch finds them (the lists read, the folders looked through): their
// paths, folder lengths and whether each is a list's entry; the lines about
// FILE arguments passed over (`notes`) and their count. False and the
// batch's problem where it refuses the line.
bool collectListedFiles(const CommandLine& line, std::vector<std::string>& paths, std::vector<ListedFile>& files,
                        std::vector<std::string>& notes, int& passedOver, std::string& problem);

// Plans `paths` (their folder lengths and list marks already in `files`,
// one entry per path; each that is not a map file's name must be a folder)
// as a batch with -o `outputDir` (empty: none; made here) and, with
// `update`, -u plans them (also looking at the result files of `results`):
// each file's marks, and the lines a batch prints about temporary files left
// over in the folders it writes to (with `leftOver`). False and the batch's
// problem where the batch would refuse the list before any file is analysed.
bool planList(const std::vector<std::string>& paths, std::vector<ListedFile>& files, const std::string& outputDir,
              bool update, const ResultRequest& results, std::vector<std::string>* leftOver, std::string& problem);

struct ListedOutcome {
  int status = 0;         // the exit status of the file's run; 0 also for one passed over
  int failureNumber = 0;  // 0 after success
  bool upToDate = false;  // passed over by -u
  // The failure's report as a batch gathers it and its message (code page
  // 932); for a file passed over, the line a batch shows for it.
  std::string report, message;
  std::string summaryRow;  // the file's row of the archive summary (none for a file passed over)
  SummaryFigures figures;  // after success
};

// Runs the first `count` files of a planned list (`paths` and `files`; the
// others are there only as the earlier files that marks name) as a batch
// does, up to `jobs` at once: the score files, and the result files of
// `results`, beside the data files or under `outputDir`; with `write` false
// nothing is written (each file analysed up to its second reading), on the
// batch's runner. The calling thread waits for the files in order and asks
// `stopRequested` when it first waits for one and after each signal that
// interrupts its wait (the runner's waitForNext); once it says true, no
// further file is started. Returns how many files are done, from the first
// on, their outcomes in `outcomes`.
int runListPart(const std::vector<std::string>& paths, const std::vector<ListedFile>& files, int count,
                const std::string& outputDir, const ResultRequest& results, bool write, int jobs,
                std::vector<ListedOutcome>& outcomes, const std::function<bool()>& stopRequested);

// The summary line of a batch of `files` files of which `analysed`
// succeeded, `failures` failed (failure number: files) and `upToDate` were
// passed over by -u, the rest not started, beside `passedOver` FILE
// arguments that named no map file.
std::string summaryLine(int files, int analysed, const std::map<int, int>& failures, int upToDate,
                        int passedOver = 0);

}  // namespace driver
