#include "driver/results_plot.h"

#include <plstream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace driver {
namespace {

// Colour map 0: white background, black frame and text, then one dark
// colour per series that stays apart from the others in grey.
enum Colour { Background = 0, Ink = 1, Blue = 2, Red = 3, Green = 4 };
constexpr PLINT Red8[] = {255, 0, 0x1F, 0xC0, 0x2E};
constexpr PLINT Green8[] = {255, 0, 0x4E, 0x39, 0x8B};
constexpr PLINT Blue8[] = {255, 0, 0x99, 0x2B, 0x57};
constexpr Colour SeriesColours[3] = {Blue, Red, Green};

constexpr PLINT PageWidth = 800, PageHeight = 560;
constexpr PLFLT TextScale = 0.9;

// Text for PLplot, whose escape character is '#'.
std::string plotText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    escaped += c;
    if (c == '#') escaped += '#';
  }
  return escaped;
}

std::string kindName(const ResultTables& results) { return results.DataKind == 2 ? "STT" : "AT"; }

std::string title(const ResultTables& results, const std::string& fileName, const char* what) {
  return plotText(fileName) + " (" + kindName(results) + "): " + what;
}

// One picture: PLplot draws into a memory stream, which it closes at the end.
class SvgPicture {
 public:
  SvgPicture() {
    stream_ = open_memstream(&bytes_, &size_);
    // Without a stream PLplot would ask on the console for a file name.
    if (stream_ == nullptr) throw std::bad_alloc();
    plot_ = std::make_unique<plstream>();
    plot_->sdev("svg");
    plot_->sfile(stream_);
    plot_->scmap0(Red8, Green8, Blue8, 5);
    plot_->spage(0, 0, PageWidth, PageHeight, 0, 0);
    plot_->init();
    plot_->adv(0);
    plot_->schr(0, TextScale);
  }
  ~SvgPicture() { std::free(bytes_); }
  SvgPicture(const SvgPicture&) = delete;
  SvgPicture& operator=(const SvgPicture&) = delete;

  plstream& operator*() { return *plot_; }
  plstream* operator->() { return plot_.get(); }

  // Ends the plot (PLplot closes the stream) and hands over the SVG text.
  std::string finish() {
    plot_.reset();
    return std::string(bytes_, size_);
  }

 private:
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<plstream> plot_;
};

// The values of one series against x; y values that are not finite are left
// out, and the line is broken there.
void drawSeries(plstream& plot, const std::vector<PLFLT>& x, const std::vector<PLFLT>& y, int series) {
  // Solid lines, so that each run of values is one line through its points;
  // the series differ in their markers as well as in colour.
  plot.col0(SeriesColours[series]);
  plot.width(1.5);
  const std::size_t n = x.size();
  for (std::size_t first = 0; first < n;) {
    if (!std::isfinite(y[first])) {
      ++first;
      continue;
    }
    std::size_t end = first;
    while (end < n && std::isfinite(y[end])) ++end;
    if (end - first >= 2)
      plot.line(static_cast<PLINT>(end - first), &x[first], &y[first]);
    first = end;
  }
  plot.width(1);
  std::vector<PLFLT> px, py;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(y[i])) continue;
    px.push_back(x[i]);
    py.push_back(y[i]);
  }
  // Smaller markers where many stand side by side.
  plot.schr(0, n > 100 ? 0.4 : 0.65);
  if (!px.empty()) plot.string(static_cast<PLINT>(px.size()), px.data(), py.data(), SeriesMarkers[series]);
  plot.schr(0, TextScale);
}

// The smallest and largest finite values, widened where they are equal; the
// given range where there are none.
void finiteRange(const std::vector<PLFLT>& values, PLFLT& low, PLFLT& high, PLFLT emptyLow,
                 PLFLT emptyHigh) {
  bool any = false;
  for (PLFLT v : values) {
    if (!std::isfinite(v)) continue;
    if (!any || v < low) low = v;
    if (!any || v > high) high = v;
    any = true;
  }
  if (!any) {
    low = emptyLow;
    high = emptyHigh;
  } else if (low == high) {
    low -= 0.5;
    high += 0.5;
  }
}

void legend(plstream& plot, int count, const char* const* texts) {
  PLINT options[3], textColours[3], lineColours[3], lineStyles[3];
  PLFLT lineWidths[3];
  for (int i = 0; i < count; ++i) {
    options[i] = PL_LEGEND_LINE;
    textColours[i] = Ink;
    lineColours[i] = SeriesColours[i];
    lineStyles[i] = 1;
    lineWidths[i] = 1.5;
  }
  PLFLT width, height;
  plot.col0(Ink);
  plot.legend(&width, &height, PL_LEGEND_ROW_MAJOR, PL_POSITION_TOP | PL_POSITION_OUTSIDE, 0, 0.01,
              0.05, Background, Ink, 1, 1, count, count, options, 1.0, 0.75, 2.0, 0.0, textColours, texts,
              nullptr, nullptr, nullptr, nullptr, lineColours, lineStyles, lineWidths, nullptr,
              nullptr, nullptr, nullptr);
}

// The viewport of every picture, with room for a second axis on the right
// and, above it, the legend in one row and the title.
void frame(plstream& plot) { plot.vpor(0.11, 0.89, 0.12, 0.84); }

void labels(plstream& plot, const char* x, const char* y, const std::string& title) {
  plot.col0(Ink);
  plot.lab(x, y, "");
  plot.schr(0, 1.1);
  plot.mtex("t", 4.0, 0.5, 0.5, title.c_str());
  plot.schr(0, TextScale);
}

}  // namespace

std::string screeSvg(const ResultTables& results, const std::string& fileName) {
  std::vector<PLFLT> x(LeadCount), logValue(LeadCount), cumulative(LeadCount);
  for (int k = 0; k < LeadCount; ++k) {
    x[k] = k + 1;
    const double e = results.Eigenvalues[k];
    logValue[k] = std::isfinite(e) && e > 0 ? std::log10(e) : NAN;
    cumulative[k] = results.CumulativeRatios[k];
  }
  PLFLT low = 0, high = 0;
  finiteRange(logValue, low, high, 0, 1);
  // A margin of a twentieth of the span, and at least one decade.
  const PLFLT span = std::max<PLFLT>(high - low, 1);
  const PLFLT middle = (low + high) / 2;
  low = std::min(low - span / 20, middle - 0.5);
  high = std::max(high + span / 20, middle + 0.5);
  PLFLT cumLow = 0, cumHigh = 0;
  finiteRange(cumulative, cumLow, cumHigh, 0, 1);
  cumLow = std::min<PLFLT>(0, cumLow);
  cumHigh = std::max<PLFLT>(1, cumHigh) * 1.05;

  SvgPicture picture;
  plstream& plot = *picture;
  frame(plot);
  plot.wind(0.5, LeadCount + 0.5, low, high);
  plot.col0(Ink);
  plot.box("bcnst", 10, 5, "bnstvl", 0, 0);
  labels(plot, "component", "eigenvalue (log scale)",
         title(results, fileName, "eigenvalues and cumulative ratio"));
  drawSeries(plot, x, logValue, 0);

  plot.wind(0.5, LeadCount + 0.5, cumLow, cumHigh);
  plot.col0(Ink);
  plot.box("", 0, 0, "cmstv", 0, 0);
  plot.mtex("r", 3.5, 0.5, 0.5, "cumulative ratio");
  drawSeries(plot, x, cumulative, 1);

  const char* texts[] = {"eigenvalue: circles, left axis", "cumulative ratio: squares, right axis"};
  legend(plot, 2, texts);
  return picture.finish();
}

std::string sharesSvg(const ResultTables& results, const std::string& fileName) {
  const int n = results.RecordCount;
  std::vector<PLFLT> x(n);
  std::vector<PLFLT> shares[ScoredComponents];
  for (int r = 0; r < n; ++r) x[r] = r + 1;
  std::vector<PLFLT> all;
  for (int k = 0; k < ScoredComponents; ++k) {
    shares[k].resize(n);
    for (int r = 0; r < n; ++r) {
      shares[k][r] = results.Shares[k * MaxRecords + r];
      all.push_back(shares[k][r]);
    }
  }
  // Shares lie between 0 and 1: the scale reaches the next tenth above the
  // largest.
  PLFLT low = 0, high = 0;
  finiteRange(all, low, high, 0, 1);
  high = std::min<PLFLT>(1, std::ceil(std::max<PLFLT>(high, 0.05) * 10 + 0.25) / 10);

  SvgPicture picture;
  plstream& plot = *picture;
  frame(plot);
  plot.wind(0.5, n + 0.5, 0, high);
  plot.col0(Ink);
  plot.box("bcnst", 0, 0, "bcnstv", 0, 0);
  labels(plot, "record", "share of the sum of the score magnitudes",
         title(results, fileName, "shares of components 1 to 3"));
  for (int k = 0; k < ScoredComponents; ++k) drawSeries(plot, x, shares[k], k);
  const char* texts[] = {"component 1: circles", "component 2: squares", "component 3: triangles"};
  legend(plot, 3, texts);
  return picture.finish();
}

std::string loadingsSvg(const ResultTables& results, const std::string& fileName) {
  std::vector<PLFLT> x(LeadCount), all;
  std::vector<PLFLT> loadings[ScoredComponents];
  for (int j = 0; j < LeadCount; ++j) x[j] = j + 1;
  for (int k = 0; k < ScoredComponents; ++k) {
    loadings[k].resize(LeadCount);
    for (int j = 0; j < LeadCount; ++j) {
      loadings[k][j] = results.Loadings[k * LeadCount + j];
      all.push_back(loadings[k][j]);
    }
  }
  PLFLT low = 0, high = 0;
  finiteRange(all, low, high, -1, 1);
  const PLFLT reach = std::max(std::fabs(low), std::fabs(high)) * 1.1;

  SvgPicture picture;
  plstream& plot = *picture;
  frame(plot);
  plot.wind(0.5, LeadCount + 0.5, -reach, reach);
  plot.col0(Ink);
  plot.box("abcnst", 10, 5, "bcnstv", 0, 0);  // with the line of zero across
  labels(plot, "lead", "loading (eigenvector element)",
         title(results, fileName, "loadings of components 1 to 3"));
  for (int k = 0; k < ScoredComponents; ++k) drawSeries(plot, x, loadings[k], k);
  const char* texts[] = {"component 1: circles", "component 2: squares", "component 3: triangles"};
  legend(plot, 3, texts);
  return picture.finish();
}

}  // namespace driver
