// The pictures of a run's results as SVG text, drawn with PLplot: the scree
// plot, the shares of components 1 to 3 over the records and the loadings of
// components 1 to 3 over the leads. Each value is one marker; a value that
// is not finite (or, on the log scale, not positive) is left out, and the
// line through the values has a gap there. Built only where PLplot is.
#pragma once

#include <string>

#include "driver/results.h"

namespace driver {

// `fileName`: the data file's name as UTF-8 text, for the titles.
// The eigenvalues on a log scale, the cumulative ratio on a second axis.
std::string screeSvg(const ResultTables& results, const std::string& fileName);
// The shares P(r, 1), P(r, 2), P(r, 3) over the records.
std::string sharesSvg(const ResultTables& results, const std::string& fileName);
// Elements 1 to 60 of the eigenvectors of components 1 to 3.
std::string loadingsSvg(const ResultTables& results, const std::string& fileName);

// The markers of the series: one text glyph per value.
constexpr const char* SeriesMarkers[3] = {"\u25CF", "\u25A0", "\u25B2"};  // ● ■ ▲

}  // namespace driver
