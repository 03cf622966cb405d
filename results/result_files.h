// The result files of a run beside its score file, asked for on the command
// line: the CSV files of the results (--export) and the pictures as SVG, PDF or PNG
// (--plot).
#pragma once

#include <string>
#include <vector>

#include "driver/map_naming.h"
#include "pictures/picture_module.h"
#include "driver/tables.h"

namespace driver {

struct ResultRequest {
  bool csvFiles = false;  // --export
  bool pictures = false;  // --plot
  // --plot-format: one bit for each PictureFormat (none given: SVG alone).
  unsigned pictureFormats = 0;
  // --plot-size, in millimetres.
  double pictureWidth = DefaultPictureWidth, pictureHeight = DefaultPictureHeight;
  // --plot-title: what the pictures' titles begin with instead of the data
  // file's name and kind; empty (--plot-title none): no titles.
  bool pictureTitleGiven = false;
  std::string pictureTitle;
  int pictureRuns = 1;  // the runs that may draw at once (a batch's jobs)
};

// Whether this build draws pictures (it does where PLplot was found), and
// whether its drawing library loads (else the reason).
bool picturesBuilt();
bool picturesLoad(std::string& problem);
// Whether the installed PLplot has the device of `format` (the drawing
// library loaded).
bool pictureDeviceInstalled(PictureFormat format);

// The name of a result file `what` ("eigen.csv") beside the run's score file
// (driver/map_naming.h), in the program's path form.
std::string resultFileName(const RunTables& t, const char* what);

// The host paths of the files that writeResultFiles writes for a batch
// run's score file `scorePath` of a map of the kind `kind`.
std::vector<std::string> resultFilePaths(const std::string& scorePath, MapKind kind, const ResultRequest& request);

// Writes the files the request asks for. Called once the score file is
// complete; a file that cannot be written ends the run as a write does.
void writeResultFiles(const RunTables& t, const ResultRequest& request);

struct ResultTables;
// The CSV files of --export, of results formed from the run's tables, named
// after the run's score file.
void writeCsvFiles(const RunTables& t, const ResultTables& results);

}  // namespace driver
