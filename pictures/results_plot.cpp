#include "pictures/results_plot.h"

#include <plstream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "driver/map_naming.h"

namespace driver {
namespace {

// Colour map 0: white background, black frame and text, one dark colour per
// series that stays apart from the others in grey, and grey for what is
// shown apart (rounding noise, the zero line).
enum Colour { Background = 0, Ink = 1, Blue = 2, Red = 3, Green = 4, Grey = 5 };
constexpr PLINT Red8[] = {255, 0, 0x1F, 0xC0, 0x2E, 0x80};
constexpr PLINT Green8[] = {255, 0, 0x4E, 0x39, 0x8B, 0x80};
constexpr PLINT Blue8[] = {255, 0, 0x99, 0x2B, 0x57, 0x80};
constexpr Colour SeriesColours[3] = {Blue, Red, Green};

enum class Shape { Circle, Square, Triangle };
constexpr Shape SeriesShapes[3] = {Shape::Circle, Shape::Square, Shape::Triangle};

// Text sizes in points at the default size of a picture.
constexpr double TickPoints = 7, LabelPoints = 8, TitlePoints = 8, KeyPoints = 7;
constexpr double MmPerPoint = 25.4 / 72;
// PLplot's character height in millimetres gives text of about 3.78 points
// a millimetre in its SVG and Cairo devices (the SVG device rounds down).
constexpr double PointsPerCharacterMm = 3.7795;

// Text for PLplot, whose escape character is '#'.
std::string plotText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    escaped += c;
    if (c == '#') escaped += '#';
  }
  return escaped;
}

// The width of a text, estimated: UTF-8 characters of about 0.6 em.
double textWidthMm(const std::string& text, double points) {
  std::size_t characters = 0;
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return static_cast<double>(characters) * 0.6 * points * MmPerPoint;
}

// A rectangle of the page in millimetres from its lower left corner.
struct Box {
  double x0, x1, y0, y1;
};

// One picture: PLplot draws into a memory stream, which it closes at the
// end. Positions are in millimetres of the picture as it is asked for;
// PLplot's PNG device counts 72 pixels to the inch whatever the resolution,
// so its sizes are scaled by `scale_`.
class Page {
 public:
  Page(const PictureLayout& layout, const ResultTables& results, const std::string& fileName, const char* what)
      : width_(layout.widthMm), height_(layout.heightMm) {
    // Text grows with the square root of a picture larger than the default
    // and shrinks, not below four fifths, with a smaller one.
    const double relative = std::min(width_ / DefaultPictureWidth, height_ / DefaultPictureHeight);
    text_ = std::clamp(std::sqrt(relative), 0.8, 3.0);
    const PictureFormatInfo& info = PictureFormats[static_cast<int>(layout.format)];
    const double dpi = layout.format == PictureFormat::Png ? PngResolution : 72;
    scale_ = dpi / 72;
    stream_ = open_memstream(&bytes_, &size_);
    // Without a stream PLplot would ask on the console for a file name.
    if (stream_ == nullptr) throw std::bad_alloc();
    plot_ = std::make_unique<plstream>();
    plot_->sdev(info.device);
    plot_->sfile(stream_);
    plot_->scmap0(Red8, Green8, Blue8, 6);
    plot_->spage(dpi, dpi, static_cast<PLINT>(std::lround(width_ / 25.4 * dpi)),
                 static_cast<PLINT>(std::lround(height_ / 25.4 * dpi)), 0, 0);
    plot_->init();
    plot_->adv(0);
    plot_->smaj(1.3 * scale_ * text_, 1);
    plot_->smin(0.7 * scale_ * text_, 1);
    title_ = fileName + " (" + kindName(results.DataKind) + "): " + what;
  }
  ~Page() { std::free(bytes_); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  plstream& operator*() { return *plot_; }
  plstream* operator->() { return plot_.get(); }

  double width() const { return width_; }
  double height() const { return height_; }
  // A length of text size `points`, in millimetres.
  double em(double points) const { return points * text_ * MmPerPoint; }
  double textScale() const { return text_; }

  void textSize(double points) { plot_->schr(points * text_ * scale_ / PointsPerCharacterMm * 1.0005, 1); }
  void lineWidth(double points) { plot_->width(points * scale_); }

  // Coordinates of the whole page in millimetres.
  void onPage() {
    plot_->vpor(0, 1, 0, 1);
    plot_->wind(0, width_, 0, height_);
  }
  // A panel at `box` (millimetres) with the window `x0`..`x1`, `y0`..`y1`.
  void panel(const Box& box, double x0, double x1, double y0, double y1) {
    plot_->vpor(box.x0 / width_, box.x1 / width_, box.y0 / height_, box.y1 / height_);
    plot_->wind(x0, x1, y0, y1);
  }

  // The title across the top, made smaller where it would not fit.
  double drawTitle() {
    const std::string text = plotText(title_);
    double points = TitlePoints;
    const double room = width_ - 4;
    const double wide = textWidthMm(title_, points * text_);
    if (wide > room) points = std::max(4.0, points * room / wide);
    onPage();
    plot_->col0(Ink);
    textSize(points);
    // PLplot puts the middle of a text's height at the point given.
    const double middle = height_ - 0.8 - 0.5 * em(points);
    plot_->ptex(width_ / 2, middle, 1, 0, 0.5, text.c_str());
    return height_ - middle + 0.5 * em(points);  // the height the title takes
  }

  // Ends the plot (PLplot closes the stream) and hands over the file's bytes.
  std::string finish() {
    plot_.reset();
    return std::string(bytes_, size_);
  }

 private:
  double width_, height_, text_ = 1, scale_ = 1;
  std::string title_;
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<plstream> plot_;
};

// Where a value of a panel lies on the page, in millimetres.
struct Mapping {
  Box box;
  double x0, x1, y0, y1;
  double x(double v) const { return box.x0 + (v - x0) / (x1 - x0) * (box.x1 - box.x0); }
  double y(double v) const { return box.y0 + (v - y0) / (y1 - y0) * (box.y1 - box.y0); }
};

// A marker as a polygon of the page around (x, y) millimetres, `size` wide:
// filled, or its outline alone.
void marker(Page& page, Shape shape, double x, double y, double size, bool filled) {
  PLFLT px[13], py[13];
  int n = 0;
  const double r = size / 2;
  switch (shape) {
    case Shape::Circle:
      // Eight corners: round at the size of a marker, and few coordinates.
      n = 8;
      for (int k = 0; k < n; ++k) {
        px[k] = x + r * std::cos(k * M_PI / 4 + M_PI / 8);
        py[k] = y + r * std::sin(k * M_PI / 4 + M_PI / 8);
      }
      break;
    case Shape::Square: {
      // Of the circle's area.
      const double h = r * 0.886;
      n = 4;
      const double sx[] = {-h, h, h, -h}, sy[] = {-h, -h, h, h};
      for (int k = 0; k < n; ++k) {
        px[k] = x + sx[k];
        py[k] = y + sy[k];
      }
      break;
    }
    case Shape::Triangle: {
      const double c = r * 1.2;  // the distance of the corners from the centre
      n = 3;
      for (int k = 0; k < n; ++k) {
        px[k] = x + c * std::cos(M_PI / 2 + k * 2 * M_PI / 3);
        py[k] = y + c * std::sin(M_PI / 2 + k * 2 * M_PI / 3);
      }
      break;
    }
  }
  if (filled) {
    page->fill(n, px, py);
  } else {
    px[n] = px[0];
    py[n] = py[0];
    page->line(n + 1, px, py);
  }
}

// The line through the finite values of y against x, broken where a value
// is not finite (or not `shown`).
void seriesLine(plstream& plot, const std::vector<PLFLT>& x, const std::vector<PLFLT>& y,
                const std::vector<bool>* shown = nullptr) {
  const std::size_t n = x.size();
  auto ok = [&](std::size_t i) { return std::isfinite(y[i]) && (shown == nullptr || (*shown)[i]); };
  for (std::size_t first = 0; first < n;) {
    if (!ok(first)) {
      ++first;
      continue;
    }
    std::size_t end = first;
    while (end < n && ok(end)) ++end;
    if (end - first >= 2) plot.line(static_cast<PLINT>(end - first), &x[first], &y[first]);
    first = end;
  }
}

// The smallest and largest finite values; false where there are none.
bool finiteRange(const std::vector<PLFLT>& values, PLFLT& low, PLFLT& high) {
  bool any = false;
  for (PLFLT v : values) {
    if (!std::isfinite(v)) continue;
    if (!any || v < low) low = v;
    if (!any || v > high) high = v;
    any = true;
  }
  return any;
}

// A step of 1, 2 or 5 times a power of ten with at most `most` steps in
// `span`, and the minor ticks between two major ones.
double niceStep(double span, double most, int& minor) {
  const double raw = span / most;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (int guard = 0; guard < 3; ++guard) {
    for (double m : {1.0, 2.0, 5.0}) {
      if (m * power >= raw * (1 - 1e-9)) {
        minor = m == 2 ? 2 : 5;
        return m * power;
      }
    }
    power *= 10;
  }
  minor = 5;
  return 10 * power;
}

// The largest step of 1, 2, 2.5 or 5 times a power of ten that leaves one
// labelled tick on each side of zero within `reach` (and 5 minor ticks).
double stepWithin(double reach) {
  const double limit = reach * 0.95;
  double power = std::pow(10.0, std::floor(std::log10(limit)));
  double best = power;
  for (double m : {1.0, 2.0, 2.5, 5.0})
    if (m * power <= limit) best = m * power;
  return best;
}

// Whole-number ticks for the records 1 to n.
double recordStep(int n, int& minor) {
  if (n <= 6) {
    minor = 1;
    return 1;
  }
  const double step = niceStep(n, 5, minor);
  if (step <= 2) minor = static_cast<int>(step);
  return std::max(1.0, step);
}

// "no values" in the middle of a frame.
void noValues(Page& page, const Box& box) {
  page.onPage();
  page->col0(Grey);
  page.textSize(LabelPoints);
  page->ptex((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2, 1, 0, 0.5, "no values");
  page->col0(Ink);
}

// A key: what a series looks like as drawn, then its name.
struct Key {
  const char* name;
  Colour colour;
  Shape shape;
  bool line;     // a line through the values
  bool marked;   // a marker on each value
  bool filled;   // filled or hollow
  bool stem;     // a stem from zero to the value
};

constexpr double KeySample = 6;  // the width of the drawn part, millimetres

double keyWidth(const Page& page, const Key& key) {
  return KeySample * page.textScale() + 1 + textWidthMm(key.name, KeyPoints * page.textScale());
}

// Draws `key` with its drawn part starting at x and its text's middle at y.
void drawKey(Page& page, const Key& key, double x, double y, double markerSize) {
  page.onPage();
  page->col0(key.colour);
  const double sample = KeySample * page.textScale();
  if (key.line) {
    page.lineWidth(0.8);
    const PLFLT lx[] = {x, x + sample}, ly[] = {y, y};
    page->line(2, lx, ly);
  }
  if (key.stem) {
    page.lineWidth(0.6);
    const PLFLT lx[] = {x + sample / 2, x + sample / 2};
    const PLFLT ly[] = {y - 0.45 * page.em(KeyPoints), y + 0.3 * page.em(KeyPoints)};
    page->line(2, lx, ly);
  }
  page.lineWidth(0.4);
  if (key.marked) marker(page, key.shape, x + sample / 2, key.stem ? y + 0.3 * page.em(KeyPoints) : y, markerSize, key.filled);
  page->col0(Ink);
  page.textSize(KeyPoints);
  page->ptex(x + sample + 1, y, 1, 0, 0, plotText(key.name).c_str());
}

// Keys in rows from the left of `left` to `right`, downwards from `top`;
// returns the height they take.
double keyRows(Page& page, const std::vector<Key>& keys, double left, double right, double top, double markerSize) {
  const double row = 1.3 * page.em(KeyPoints), gap = 3 * page.textScale();
  double x = left, y = top - row / 2;
  for (const Key& key : keys) {
    const double wide = keyWidth(page, key);
    if (x > left && x + wide > right) {
      x = left;
      y -= row;
    }
    drawKey(page, key, x, y, markerSize);
    x += wide + gap;
  }
  return top - y + row / 2;
}

// The margins of a picture, in millimetres: room for the tick labels and
// the axis labels.
struct Margins {
  double left, right, bottom;
};

Margins margins(const Page& page, bool rightAxis, bool secondRow) {
  const double label = 1 + 1.2 * page.em(LabelPoints);
  return {label + 2.5 * page.em(TickPoints), rightAxis ? label + 2.1 * page.em(TickPoints) : 2.5,
          label + 1.2 + 1.2 * page.em(TickPoints) * (secondRow ? 2 : 1)};
}

// Three panels one above the other between `top` and `bottom`, each with a
// strip for its key above it.
std::vector<Box> stackedPanels(const Page& page, const Margins& m, double top) {
  const double strip = 1.45 * page.em(KeyPoints);
  const double each = (top - m.bottom) / ScoredComponents;
  std::vector<Box> boxes;
  for (int k = 0; k < ScoredComponents; ++k) {
    const double upper = top - k * each - strip;
    boxes.push_back({m.left, page.width() - m.right, upper - (each - strip), upper});
  }
  return boxes;
}

// The labels of the axes at the edges of the page: upright along the left
// (and right) of the panels between y0 and y1, and below them.
void sideLabel(Page& page, const char* text, double y0, double y1, bool right = false) {
  page.onPage();
  page->col0(Ink);
  page.textSize(LabelPoints);
  const double x = 0.8 + 0.5 * page.em(LabelPoints);
  page->ptex(right ? page.width() - x : x, (y0 + y1) / 2, 0, 1, 0.5, text);
}

void bottomLabel(Page& page, const char* text, const Box& box) {
  page.onPage();
  page->col0(Ink);
  page.textSize(LabelPoints);
  page->ptex((box.x0 + box.x1) / 2, 0.8 + 0.5 * page.em(LabelPoints), 1, 0, 0.5, text);
}

}  // namespace

std::string screePicture(const ResultTables& results, const std::string& fileName, const PictureLayout& layout) {
  // The largest eigenvalue sets what is noise beside it.
  double largest = 0;
  for (float e : results.Eigenvalues)
    if (std::isfinite(e) && e > largest) largest = e;
  std::vector<PLFLT> x(LeadCount), logValue(LeadCount), cumulative(LeadCount);
  std::vector<bool> real(LeadCount), noise(LeadCount);
  for (int k = 0; k < LeadCount; ++k) {
    x[k] = k + 1;
    const double e = results.Eigenvalues[k];
    real[k] = std::isfinite(e) && largest > 0 && e > RoundingNoise * largest;
    noise[k] = std::isfinite(e) && largest > 0 && !real[k] && e != 0;
    logValue[k] = real[k] || noise[k] ? std::log10(std::fabs(e)) : NAN;
    cumulative[k] = results.CumulativeRatios[k];
  }
  const bool anyNoise = std::find(noise.begin(), noise.end(), true) != noise.end();
  PLFLT low = 0, high = 0, cumLow = 0, cumHigh = 0;
  const bool values = finiteRange(logValue, low, high);
  const bool ratios = finiteRange(cumulative, cumLow, cumHigh);
  // A margin of a twentieth of the span, and at least one decade.
  const PLFLT span = std::max<PLFLT>(high - low, 1);
  const PLFLT middle = (low + high) / 2;
  low = std::min(low - span / 20, middle - 0.5);
  high = std::max(high + span / 20, middle + 0.5);
  cumLow = std::min<PLFLT>(0, cumLow);
  cumHigh = std::max<PLFLT>(1, cumHigh) * 1.05;

  Page page(layout, results, fileName, "eigenvalues and cumulative ratio");
  plstream& plot = *page;
  const double top = page.height() - page.drawTitle();
  const Margins m = margins(page, true, false);
  const Box box0 = {m.left, page.width() - m.right, m.bottom, top};
  const double spacing = (box0.x1 - box0.x0) / LeadCount;
  const double size = std::clamp(0.85 * spacing, 0.6, 1.8);

  std::vector<Key> keys = {{"eigenvalue", SeriesColours[0], Shape::Circle, true, true, true, false},
                           {"cumulative ratio", SeriesColours[1], Shape::Square, true, true, true, false}};
  if (anyNoise)
    keys.push_back({"rounding noise: |\u03BB| \u2264 1e-6 of the largest", Grey, Shape::Circle, false, true, false, false});
  const double keysHeight = keyRows(page, keys, box0.x0, box0.x1, top, size);
  const Box box = {box0.x0, box0.x1, box0.y0, top - keysHeight - 0.8 * page.em(TickPoints)};

  page.lineWidth(0.5);
  page.textSize(TickPoints);
  page.panel(box, 0.5, LeadCount + 0.5, low, high);
  plot.col0(Ink);
  // A label at every decade; where they are many, at every second or fifth
  // with a tick at each decade between.
  const double decades = high - low;
  if (values && decades > 7) {
    const int step = decades > 15 ? 5 : 2;
    plot.box("bnst", 10, 2, "bst", step, step);
    for (int decade = static_cast<int>(std::ceil(low / step)) * step; decade <= high; decade += step) {
      const std::string label = "10#u" + std::to_string(decade) + "#d";
      plot.mtex("lv", 0.7, (decade - low) / (high - low), 1, label.c_str());
    }
  } else {
    plot.box("bnst", 10, 2, values ? "bnstvl" : "b", 0, 0);
  }
  page.panel(box, 0.5, LeadCount + 0.5, cumLow, cumHigh);
  plot.box("c", 0, 0, ratios ? "cmstv" : "c", 0, 0);
  sideLabel(page, "eigenvalue (log scale)", box.y0, box.y1);
  sideLabel(page, "cumulative ratio", box.y0, box.y1, true);
  bottomLabel(page, "component", box);
  if (!values && !ratios) noValues(page, box);

  const Mapping eigen = {box, 0.5, LeadCount + 0.5, low, high};
  const Mapping ratio = {box, 0.5, LeadCount + 0.5, cumLow, cumHigh};
  page.panel(box, 0.5, LeadCount + 0.5, low, high);
  plot.col0(SeriesColours[0]);
  page.lineWidth(0.8);
  seriesLine(plot, x, logValue, &real);
  page.panel(box, 0.5, LeadCount + 0.5, cumLow, cumHigh);
  plot.col0(SeriesColours[1]);
  seriesLine(plot, x, cumulative);
  page.onPage();
  page.lineWidth(0.4);
  for (int k = 0; k < LeadCount; ++k) {
    if (noise[k]) {
      plot.col0(Grey);
      marker(page, Shape::Circle, eigen.x(x[k]), eigen.y(logValue[k]), size, false);
    } else if (real[k]) {
      plot.col0(SeriesColours[0]);
      marker(page, Shape::Circle, eigen.x(x[k]), eigen.y(logValue[k]), size, true);
    }
  }
  plot.col0(SeriesColours[1]);
  for (int k = 0; k < LeadCount; ++k)
    if (std::isfinite(cumulative[k])) marker(page, Shape::Square, ratio.x(x[k]), ratio.y(cumulative[k]), size, true);
  return page.finish();
}

std::string sharesPicture(const ResultTables& results, const std::string& fileName, const PictureLayout& layout) {
  const int n = std::clamp<int>(results.RecordCount, 0, MaxRecords);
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
  // Shares lie between 0 and 1: the one scale of the three panels reaches
  // the next tenth above the largest.
  PLFLT low = 0, high = 0;
  if (!finiteRange(all, low, high)) high = 1;
  high = std::max<PLFLT>(0.1, std::ceil(high * 1.02 * 10) / 10);
  int yMinor = 0;
  const double yStep = niceStep(high, 3, yMinor);
  int xMinor = 0;
  const double xStep = recordStep(std::max(n, 1), xMinor);
  const bool marked = n <= MarkedRecords;

  Page page(layout, results, fileName, "shares of components 1 to 3");
  plstream& plot = *page;
  const double top = page.height() - page.drawTitle();
  const Margins m = margins(page, false, false);
  const std::vector<Box> boxes = stackedPanels(page, m, top);
  const double spacing = (boxes[0].x1 - boxes[0].x0) / std::max(n, 1);
  const double size = std::clamp(0.85 * spacing, 0.8, 1.5);
  static const char* const names[] = {"component 1", "component 2", "component 3"};
  for (int k = 0; k < ScoredComponents; ++k) {
    const Box& box = boxes[k];
    const bool last = k == ScoredComponents - 1;
    const bool any = std::any_of(shares[k].begin(), shares[k].end(), [](PLFLT v) { return std::isfinite(v); });
    page.lineWidth(0.5);
    page.textSize(TickPoints);
    page.panel(box, 0.5, std::max(n, 1) + 0.5, 0, high);
    plot.col0(Ink);
    plot.box(last ? "bnst" : "bst", xStep, xMinor, any ? "bnstv" : "b", yStep, yMinor);
    plot.box("c", 0, 0, "c", 0, 0);
    if (!any) noValues(page, box);
    page.panel(box, 0.5, std::max(n, 1) + 0.5, 0, high);
    plot.col0(SeriesColours[k]);
    page.lineWidth(marked ? 0.8 : 0.5);
    seriesLine(plot, x, shares[k]);
    const Mapping map = {box, 0.5, std::max(n, 1) + 0.5, 0, high};
    if (marked) {
      page.onPage();
      page.lineWidth(0.4);
      for (int r = 0; r < n; ++r)
        if (std::isfinite(shares[k][r]))
          marker(page, SeriesShapes[k], map.x(x[r]), map.y(std::clamp<PLFLT>(shares[k][r], 0, high)), size, true);
    }
    const Key key = {names[k], SeriesColours[k], SeriesShapes[k], true, marked, true, false};
    drawKey(page, key, box.x1 - keyWidth(page, key), box.y1 + 0.7 * page.em(KeyPoints), size);
  }
  sideLabel(page, "share of the summed |scores|", boxes.back().y0, boxes.front().y1);
  bottomLabel(page, "record", boxes.back());
  return page.finish();
}

std::string loadingsPicture(const ResultTables& results, const std::string& fileName, const PictureLayout& layout) {
  std::vector<PLFLT> all;
  std::vector<PLFLT> loadings[ScoredComponents];
  for (int k = 0; k < ScoredComponents; ++k) {
    loadings[k].resize(LeadCount);
    for (int j = 0; j < LeadCount; ++j) {
      loadings[k][j] = results.Loadings[k * LeadCount + j];
      all.push_back(loadings[k][j]);
    }
  }
  // One scale, symmetric about zero, for the three panels.
  PLFLT low = 0, high = 0;
  if (!finiteRange(all, low, high)) high = 1;
  double reach = std::max(std::fabs(low), std::fabs(high)) * 1.08;
  if (!(reach > 0) || !std::isfinite(reach)) reach = 1;
  const int yMinor = 5;
  const double yStep = stepWithin(reach);

  Page page(layout, results, fileName, "loadings of components 1 to 3");
  plstream& plot = *page;
  const double top = page.height() - page.drawTitle();
  Margins m = margins(page, false, true);
  m.left += 0.7 * page.em(TickPoints);  // for labels such as "-0.25"
  m.right += 1;                         // for the half of "(64)" beyond the frame
  const std::vector<Box> boxes = stackedPanels(page, m, top);
  const double spacing = (boxes[0].x1 - boxes[0].x0) / LeadCount;
  const double size = std::clamp(0.8 * spacing, 0.6, 1.8);
  static const char* const names[] = {"component 1", "component 2", "component 3"};
  for (int k = 0; k < ScoredComponents; ++k) {
    const Box& box = boxes[k];
    const bool last = k == ScoredComponents - 1;
    const bool any = std::any_of(loadings[k].begin(), loadings[k].end(), [](PLFLT v) { return std::isfinite(v); });
    page.lineWidth(0.5);
    page.textSize(TickPoints);
    page.panel(box, 0.5, LeadCount + 0.5, -reach, reach);
    plot.col0(Ink);
    // As many decimals as the step has (PLplot would show 0.25 as 0.3).
    const double scaled = yStep / std::pow(10.0, std::floor(std::log10(yStep)));
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(yStep) + 1e-9))) +
                         (std::fabs(scaled - 2.5) < 1e-9 ? 1 : 0);
    plot.box(last ? "bnst" : "bst", 10, 2, "", 0, 0);
    plot.prec(1, decimals);
    plot.box("", 0, 0, any ? "bnstv" : "b", yStep, yMinor);
    plot.prec(0, 0);
    plot.box("c", 0, 0, "c", 0, 0);
    const Mapping map = {box, 0.5, LeadCount + 0.5, -reach, reach};
    page.onPage();
    // The line of zero, then a stem and a marker for each lead.
    plot.col0(Grey);
    page.lineWidth(0.4);
    {
      const PLFLT zx[] = {box.x0, box.x1}, zy[] = {map.y(0), map.y(0)};
      plot.line(2, zx, zy);
    }
    if (!any) noValues(page, box);
    plot.col0(SeriesColours[k]);
    for (int j = 0; j < LeadCount; ++j) {
      const PLFLT v = loadings[k][j];
      if (!std::isfinite(v)) continue;
      page.lineWidth(0.6);
      const PLFLT sx[] = {map.x(j + 1), map.x(j + 1)}, sy[] = {map.y(0), map.y(v)};
      plot.line(2, sx, sy);
      page.lineWidth(0.3);
      marker(page, SeriesShapes[k], sx[0], sy[1], size, true);
    }
    const Key key = {names[k], SeriesColours[k], SeriesShapes[k], false, true, true, true};
    drawKey(page, key, box.x1 - keyWidth(page, key), box.y1 + 0.7 * page.em(KeyPoints), size);
  }
  // The channel of the map file below each labelled lead.
  const Box& bottom = boxes.back();
  page.panel(bottom, 0.5, LeadCount + 0.5, -reach, reach);
  plot.col0(Grey);
  page.textSize(TickPoints);
  for (int lead = 10; lead <= LeadCount; lead += 10) {
    char channel[16];
    std::snprintf(channel, sizeof channel, "(%d)", leadChannel(lead));
    plot.mtex("b", 2.6, (lead - 0.5) / LeadCount, 0.5, channel);
  }
  sideLabel(page, "loading (eigenvector element)", boxes.back().y0, boxes.front().y1);
  bottomLabel(page, "lead (channel)", bottom);
  return page.finish();
}

bool plplotHasDevice(PictureFormat format) {
  const char* wanted = PictureFormats[static_cast<int>(format)].device;
  const char* menus[128];
  const char* devices[128];
  const char** menuList = menus;
  const char** deviceList = devices;
  int count = 128;
  plgDevs(&menuList, &deviceList, &count);
  for (int i = 0; i < count; ++i)
    if (std::string(devices[i]) == wanted) return true;
  return false;
}

}  // namespace driver
