// The pictures of a run's results, drawn with PLplot: the scree plot, the
// shares of components 1 to 3 over the records and the loadings of
// components 1 to 3 over the leads, as SVG, PDF or PNG. Every marker is a
// shape drawn as a polygon; a value that is not finite (or, on the log
// scale, not shown there) is left out, and the line through the values has
// a gap there. A panel with no value to show says so. Every text is laid
// out from the widths of its characters, so that none is cut at the edge of
// a picture of any size from the smallest the command line accepts. Built
// only where PLplot is.
#pragma once

#include <string>

#include "pictures/picture_module.h"
#include "driver/results.h"

namespace driver {

struct PictureLayout {
  PictureFormat format = PictureFormat::Svg;
  double widthMm = DefaultPictureWidth;
  double heightMm = DefaultPictureHeight;
  // What each title begins with, before the picture's own words ("sample.txt
  // (AT): eigenvalues and cumulative ratio"), as UTF-8; empty: no title.
  std::string titleLead;
};

// The beginning of the titles for `title` as DrawPictures takes it: by
// default (a null pointer) the data file's name and its kind, else the text.
std::string pictureTitleLead(const ResultTables& results, const char* fileName, const char* title);

// The eigenvalues on a log scale, the cumulative ratio on a second axis;
// eigenvalues that are rounding noise (RoundingNoise) drawn apart.
std::string screePicture(const ResultTables& results, const PictureLayout& layout);
// The shares P(r, 1), P(r, 2), P(r, 3) over the records, one panel each.
std::string sharesPicture(const ResultTables& results, const PictureLayout& layout);
// Elements 1 to 60 of the eigenvectors of components 1 to 3 as stems from
// zero, one panel each.
std::string loadingsPicture(const ResultTables& results, const PictureLayout& layout);

// Whether the installed PLplot has the device of `format`.
bool plplotHasDevice(PictureFormat format);

// An eigenvalue at or below this fraction of the largest (or of either sign
// at that size) is below what single precision resolves beside the largest.
constexpr double RoundingNoise = 1e-6;
// The shares are marked value by value up to this many records; past it
// they are lines alone.
constexpr int MarkedRecords = 40;

}  // namespace driver
