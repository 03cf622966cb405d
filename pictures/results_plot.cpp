#include "pictures/results_plot.h"

#include <plstream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "driver/map_naming.h"

namespace driver {
namespace {

// Colour map 0: white background, black frame and text, one dark colour per
// series that stays apart from the others in grey, and grey for what is
// shown apart (rounding noise, the zero line, the channels).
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

// ---------------------------------------------------------------------------
// The room a text takes.
//
// Widths: the advance widths of DejaVu Sans, the sans-serif face that
// Fontconfig gives PLplot's Cairo devices on Debian, in 2048ths of an em, for
// the characters 32 to 126; one em for an East Asian wide character and 0.85
// for any other (as wide as the widest of that face). SVG viewers draw with
// their own sans-serif face, which is as wide or narrower.
constexpr unsigned short AsciiAdvance[95] = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,  690,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716, 1716, 1087,
    2048, 1401, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612,
    1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403, 1251, 1403, 799,  690,  799,  1716, 1024,
    1024, 1255, 1300, 1126, 1300, 1260, 721,  1300, 1298, 569,  569,  1186, 569,  1995, 1298, 1253,
    1300, 1300, 842,  1067, 803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716,
};
// Heights, from the point PLplot places a text at (the middle of a digit's
// height): up to the top of its letters, digits and ideographs, and down to
// the bottom of its descenders and brackets, and of digits alone; the top
// of a superscript; in ems.
constexpr double InkAbove = 0.46, InkBelow = 0.64, DigitsBelow = 0.42, SuperscriptAbove = 0.9;
// A superscript's width, as a share of the same text's.
constexpr double SuperscriptWidth = 0.8;

bool eastAsianWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
}

// The characters of UTF-8 text, one after another.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    length = std::min(length, text.size() - i);
    pieces.push_back(text.substr(i, length));
    i += length;
  }
  return pieces;
}

// The width of UTF-8 text, in ems.
double textEms(std::string_view text) {
  double ems = 0;
  for (std::string_view c : characters(text)) {
    const auto lead = static_cast<unsigned char>(c[0]);
    if (c.size() == 1) {
      if (lead >= 32 && lead < 127) ems += AsciiAdvance[lead - 32] / 2048.0;
      else if (lead >= 0x80) ems += 0.85;
      continue;
    }
    char32_t code = lead & (0x7F >> c.size());
    for (std::size_t k = 1; k < c.size(); ++k) code = (code << 6) | (static_cast<unsigned char>(c[k]) & 0x3F);
    ems += eastAsianWide(code) ? 1.0 : 0.85;
  }
  return ems;
}

// Text for PLplot, whose escape character is '#'.
std::string plotText(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    escaped += c;
    if (c == '#') escaped += '#';
  }
  return escaped;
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
  explicit Page(const PictureLayout& layout) : width_(layout.widthMm), height_(layout.heightMm) {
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
  }
  ~Page() { std::free(bytes_); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  plstream& operator*() { return *plot_; }
  plstream* operator->() { return plot_.get(); }

  double width() const { return width_; }
  double height() const { return height_; }
  double textScale() const { return text_; }
  // An em of text size `points`, in millimetres.
  double em(double points) const { return points * text_ * MmPerPoint; }
  double textWidth(std::string_view text, double points) const { return textEms(text) * em(points); }
  // The blank border that no text or line enters.
  double edge() const { return 0.6 * em(LabelPoints); }

  void textSize(double points) { plot_->schr(points * text_ * scale_ / PointsPerCharacterMm * 1.0005, 1); }
  void lineWidth(double points) { plot_->width(points * scale_); }

  // Coordinates of the whole page in millimetres.
  void onPage() {
    plot_->vpor(0, 1, 0, 1);
    plot_->wind(0, width_, 0, height_);
  }
  // A panel at `box` (millimetres) with the window `x0`..`x1`, `y0`..`y1`;
  // lines drawn there are cut at its frame.
  void panel(const Box& box, double x0, double x1, double y0, double y1) {
    plot_->vpor(box.x0 / width_, box.x1 / width_, box.y0 / height_, box.y1 / height_);
    plot_->wind(x0, x1, y0, y1);
  }

  // A text on the page: its middle at height y, starting at x (`justify`
  // 0), centred on it (0.5) or ending there (1). `plot` is the text in
  // PLplot's form where it is not the plain text.
  void text(double x, double y, double justify, std::string_view text, double points, Colour colour,
            const std::string& plot = std::string()) {
    onPage();
    plot_->col0(colour);
    textSize(points);
    plot_->ptex(x, y, 1, 0, justify, plot.empty() ? plotText(text).c_str() : plot.c_str());
  }
  // A text upright (read from below), its middle at (x, y).
  void upright(double x, double y, std::string_view text, double points, Colour colour) {
    onPage();
    plot_->col0(colour);
    textSize(points);
    plot_->ptex(x, y, 0, 1, 0.5, plotText(text).c_str());
  }

  // Ends the plot (PLplot closes the stream) and hands over the file's bytes.
  std::string finish() {
    plot_.reset();
    return std::string(bytes_, size_);
  }

 private:
  double width_, height_, text_ = 1, scale_ = 1;
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<plstream> plot_;
};

// `text` cut in its middle, with an ellipsis there, to fit `room`
// millimetres at `points`.
std::string elided(const Page& page, std::string_view text, double points, double room) {
  const std::vector<std::string_view> pieces = characters(text);
  for (std::size_t keep = pieces.size(); keep > 0; --keep) {
    std::string cut;
    for (std::size_t i = 0; i < (keep + 1) / 2; ++i) cut += pieces[i];
    cut += "\u2026";
    for (std::size_t i = pieces.size() - keep / 2; i < pieces.size(); ++i) cut += pieces[i];
    if (page.textWidth(cut, points) <= room) return cut;
  }
  return "\u2026";
}

// The title across the top: "LEAD: WHAT" on one line, made smaller where
// it would not fit, never below the size of the tick labels; else on two
// lines, "LEAD:" and WHAT, and LEAD cut in its middle where it is still too
// wide. Returns the height of the page below it; the whole height where the
// picture has no title.
double drawTitle(Page& page, const std::string& lead, const char* what) {
  const double edge = page.edge();
  if (lead.empty()) return page.height() - edge;
  const double room = page.width() - 2 * edge;
  const auto fitting = [&](const std::vector<std::string>& lines) {
    double widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, page.textWidth(line, TitlePoints));
    return std::min(TitlePoints, TitlePoints * room / widest);
  };
  std::vector<std::string> lines = {lead + ": " + what};
  double points = fitting(lines);
  if (points < TickPoints) {
    lines = {lead + ":", what};
    points = std::max(TickPoints, fitting(lines));
    if (page.textWidth(lines[0], points) > room) lines[0] = elided(page, lines[0], points, room);
  }
  const double em = page.em(points);
  double middle = page.height() - edge - InkAbove * em;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) middle -= 1.2 * em;
    page.text(page.width() / 2, middle, 0.5, lines[i], points, Ink);
  }
  return middle - InkBelow * em - 0.45 * em;
}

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
  const double raw = span / std::max(most, 1.0);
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
// labelled tick on each side of zero within `reach`.
double stepWithin(double reach) {
  const double limit = reach * 0.95;
  double power = std::pow(10.0, std::floor(std::log10(limit)));
  double best = power;
  for (double m : {1.0, 2.0, 2.5, 5.0})
    if (m * power <= limit) best = m * power;
  return best;
}

// ---------------------------------------------------------------------------
// Axes: the window of values across a panel, its labelled ticks and the
// minor ticks between them.

struct Label {
  double at;
  std::string text;  // as shown, for its width
  std::string plot;  // in PLplot's form where it differs (a superscript)
  double ems;        // its width in ems
};

struct Axis {
  double low = 0, high = 1;
  std::vector<Label> labels;
  std::vector<double> minor;
  bool superscripts = false;
  double widest(const Page& page, double points) const {
    double mm = 0;
    for (const Label& label : labels) mm = std::max(mm, label.ems * page.em(points));
    return mm;
  }
};

Label plainLabel(double at, std::string text) {
  const double ems = textEms(text);
  return {at, std::move(text), std::string(), ems};
}

// The whole numbers 1 to n (components, leads, records), with `pad` more
// on either side: labelled at 1 and every `step` (at 1, 1 + step, ... for a
// step of 1 or 2; at 1 and the multiples of the step for a larger one).
Axis countAxis(int n, double pad, double step, int minorCount) {
  Axis axis;
  axis.low = 1 - pad;
  axis.high = n + pad;
  const bool fromOne = step <= 2;
  std::vector<double> major = {1};
  for (double v = fromOne ? 1 + step : step; v <= n + 1e-9; v += step)
    if (v > 1) major.push_back(v);
  for (double v : major) axis.labels.push_back(plainLabel(v, std::to_string(static_cast<long>(v))));
  const double minorStep = step / minorCount;
  if (minorCount > 1 && minorStep >= 1) {
    for (double v = fromOne ? 1 : minorStep; v <= n + 1e-9; v += minorStep)
      if (std::none_of(major.begin(), major.end(), [&](double m) { return std::fabs(m - v) < 1e-9; }))
        axis.minor.push_back(v);
  }
  return axis;
}

// The 60 components or leads: labelled at 1, 10, 20, ... 60.
Axis sixtyAxis() { return countAxis(LeadCount, 1.5, 10, 2); }

// Records 1 to n: about five steps at most.
Axis recordAxis(int n) {
  const int count = std::max(n, 1);
  int minor = 1;
  double step = 1;
  if (count > 6) {
    step = std::max(1.0, niceStep(count - 1, 5, minor));
    if (step <= 2) minor = static_cast<int>(step);
  }
  const double pad = std::max(0.6, 0.03 * (count - 1));
  return countAxis(count, pad, step, minor);
}

// A number of a linear axis with the decimals of its step.
std::string tickNumber(double v, double step, double largest) {
  if (std::fabs(v) < step * 1e-9) v = 0;
  char text[40];
  if (largest >= 1e6 || step < 1e-4) {
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
    std::snprintf(text, sizeof text, "%.*e", std::fabs(mantissa - std::round(mantissa)) > 1e-6 ? 1 : 0, v);
    return text;
  }
  int decimals = 0;
  while (decimals < 6) {
    const double scaled = step * std::pow(10.0, decimals);
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) break;
    ++decimals;
  }
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Labels at the multiples of `step` from `low` to `high`, with `minor`
// ticks in each step.
Axis linearAxis(double low, double high, double step, int minor) {
  Axis axis;
  axis.low = low;
  axis.high = high;
  const double first = std::ceil(low / step - 1e-9), last = std::floor(high / step + 1e-9);
  const double largest = std::max(std::fabs(first * step), std::fabs(last * step));
  for (double k = first; k <= last; ++k) axis.labels.push_back(plainLabel(k * step, tickNumber(k * step, step, largest)));
  if (minor > 1) {
    const double small = step / minor;
    for (double k = std::ceil(low / small - 1e-9); k <= std::floor(high / small + 1e-9); ++k)
      if (std::fmod(std::fabs(k), minor) > 0.5) axis.minor.push_back(k * small);
  }
  return axis;
}

// Decades from `low` to `high` (powers of ten): a label at every decade, or
// at every second or fifth where the panel has no room for more (`most`),
// with a tick at each decade between; 2 to 9 times each decade where one
// decade is labelled after another and they are few.
Axis decadeAxis(double low, double high, int most) {
  Axis axis;
  axis.low = low;
  axis.high = high;
  axis.superscripts = true;
  const double decades = high - low;
  int step = 1;
  for (int s : {1, 2, 5, 10, 20, 50, 100}) {
    step = s;
    if (decades / s <= std::max(most, 1)) break;
  }
  for (double d = std::ceil(low / step) * step; d <= high; d += step) {
    const std::string power = std::to_string(static_cast<long>(d));
    axis.labels.push_back({d, "10" + power, "10#u" + power + "#d", textEms("10") + SuperscriptWidth * textEms(power)});
  }
  if (step == 1 && decades <= 5) {
    for (double d = std::floor(low); d <= high; ++d)
      for (int m = 2; m <= 9; ++m)
        if (const double v = d + std::log10(m); v >= low && v <= high) axis.minor.push_back(v);
  } else {
    for (double d = std::ceil(low); d <= high; ++d)
      if (std::fmod(std::fabs(d), step) > 0.5) axis.minor.push_back(d);
  }
  return axis;
}

// How many steps between labels of `points` fit above one another in
// `height` millimetres, with room between them.
int stepsThatFit(const Page& page, double height, double points) {
  return std::max(1, static_cast<int>(height / (1.6 * page.em(points))));
}

enum class Side { Bottom, Left, Right };

// The gap between a frame and its tick labels, and between those and an
// axis label.
double tickGap(const Page& page) { return 0.45 * page.em(TickPoints); }
double labelGap(const Page& page) { return 0.5 * page.em(TickPoints); }

// The ticks of `axis` along one side of `box`, pointing in, and their
// labels outside it (none where `labelled` is false), in `colour`.
void drawAxis(Page& page, const Box& box, const Axis& axis, Side side, Colour colour, bool labelled = true) {
  page.onPage();
  page->col0(colour);
  page.lineWidth(0.5);
  const double major = 1.3 * page.textScale(), minor = 0.7 * page.textScale();
  const bool across = side == Side::Bottom;
  const double from = across ? box.x0 : box.y0, to = across ? box.x1 : box.y1;
  const auto place = [&](double v) { return from + (v - axis.low) / (axis.high - axis.low) * (to - from); };
  const auto tick = [&](double v, double length) {
    const double at = place(v);
    PLFLT x[2], y[2];
    if (across) {
      x[0] = x[1] = at;
      y[0] = box.y0;
      y[1] = box.y0 + length;
    } else {
      y[0] = y[1] = at;
      x[0] = side == Side::Left ? box.x0 : box.x1;
      x[1] = side == Side::Left ? box.x0 + length : box.x1 - length;
    }
    page->line(2, x, y);
  };
  for (double v : axis.minor) tick(v, minor);
  for (const Label& label : axis.labels) tick(label.at, major);
  if (!labelled) return;
  const double em = page.em(TickPoints);
  for (const Label& label : axis.labels) {
    const double at = place(label.at);
    switch (side) {
      case Side::Bottom:
        page.text(at, box.y0 - tickGap(page) - InkAbove * em, 0.5, label.text, TickPoints, colour, label.plot);
        break;
      case Side::Left:
        page.text(box.x0 - tickGap(page), at, 1, label.text, TickPoints, colour, label.plot);
        break;
      case Side::Right:
        page.text(box.x1 + tickGap(page), at, 0, label.text, TickPoints, colour, label.plot);
        break;
    }
  }
}

void frame(Page& page, const Box& box) {
  page.onPage();
  page->col0(Ink);
  page.lineWidth(0.5);
  const PLFLT x[] = {box.x0, box.x1, box.x1, box.x0, box.x0}, y[] = {box.y0, box.y0, box.y1, box.y1, box.y0};
  page->line(5, x, y);
}

// The room below a panel for its tick labels (and a second row of them),
// and its axis label at the foot of the page.
double bottomMargin(const Page& page, bool secondRow) {
  const double tick = page.em(TickPoints), label = page.em(LabelPoints);
  double margin = page.edge() + (InkBelow + InkAbove) * label + labelGap(page) + tickGap(page) +
                  (InkAbove + DigitsBelow) * tick;
  if (secondRow) margin += (0.15 + InkAbove + InkBelow) * tick;
  return margin;
}

// The room left of a panel (or right of it) for tick labels `widest`
// millimetres wide and the axis label, upright.
double sideMargin(const Page& page, double widest) {
  return page.edge() + (InkAbove + InkBelow) * page.em(LabelPoints) + labelGap(page) + widest + tickGap(page);
}

// The axis label at the left (or right) edge, upright: centred on the
// height y0 to y1, moved along the edge where it is longer so that it stays
// below `top`, to which that edge of the page is clear. And the axis label
// at the foot of the page below `box`.
void sideLabel(Page& page, const char* text, double y0, double y1, double top, Colour colour, bool right = false) {
  const double em = page.em(LabelPoints), half = page.textWidth(text, LabelPoints) / 2;
  const double middle = std::max(page.edge() + half, std::min((y0 + y1) / 2, top - half));
  // Upright text has its ascenders to the left, its descenders to the right.
  const double x = right ? page.width() - page.edge() - InkBelow * em : page.edge() + InkAbove * em;
  page.upright(x, middle, text, LabelPoints, colour);
}

void bottomLabel(Page& page, const char* text, const Box& box) {
  page.text((box.x0 + box.x1) / 2, page.edge() + InkBelow * page.em(LabelPoints), 0.5, text, LabelPoints, Ink);
}

// The right end of a panel that starts at x0 and whose window reaches
// `padShare` of its width beyond its last value, where a label `half`
// millimetres wide on either side of that value must end within the page.
double panelEnd(const Page& page, double x0, double padShare, double half) {
  const double limit = page.width() - page.edge();
  const double end = (limit - half - padShare * x0) / (1 - padShare);
  return std::min(limit - 0.3 * page.edge(), end);
}

// "no values" in the middle of a frame.
void noValues(Page& page, const Box& box) {
  page.text((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2, 0.5, "no values", LabelPoints, Grey);
}

// A key: what a series looks like as drawn, then its name.
struct Key {
  const char* name;
  Colour colour;
  Shape shape;
  bool line;    // a line through the values
  bool marked;  // a marker on each value
  bool filled;  // filled or hollow
  bool stem;    // a stem from zero to the value
};

constexpr double KeySample = 6;  // the width of the drawn part, millimetres

double keyWidth(const Page& page, const Key& key) {
  return KeySample * page.textScale() + 0.3 * page.em(KeyPoints) + page.textWidth(key.name, KeyPoints);
}
// The height of a row of keys.
double keyRow(const Page& page) { return (InkAbove + InkBelow + 0.25) * page.em(KeyPoints); }

// Draws `key` with its drawn part starting at x and its text's middle at y.
void drawKey(Page& page, const Key& key, double x, double y, double markerSize) {
  page.onPage();
  page->col0(key.colour);
  const double sample = KeySample * page.textScale(), em = page.em(KeyPoints);
  if (key.line) {
    page.lineWidth(0.8);
    const PLFLT lx[] = {x, x + sample}, ly[] = {y, y};
    page->line(2, lx, ly);
  }
  if (key.stem) {
    page.lineWidth(0.6);
    const PLFLT lx[] = {x + sample / 2, x + sample / 2};
    const PLFLT ly[] = {y - 0.4 * em, y + 0.2 * em};
    page->line(2, lx, ly);
  }
  page.lineWidth(0.4);
  if (key.marked) marker(page, key.shape, x + sample / 2, key.stem ? y + 0.2 * em : y, markerSize, key.filled);
  page.text(x + sample + 0.3 * em, y, 0, key.name, KeyPoints, Ink);
}

// The rows that `keys` take within the page's width.
std::vector<std::vector<Key>> keyRows(const Page& page, const std::vector<Key>& keys) {
  const double room = page.width() - 2 * page.edge(), gap = 1.2 * page.em(KeyPoints);
  std::vector<std::vector<Key>> rows(1);
  double wide = 0;
  for (const Key& key : keys) {
    const double w = keyWidth(page, key);
    if (!rows.back().empty() && wide + gap + w > room) {
      rows.emplace_back();
      wide = 0;
    }
    wide += (rows.back().empty() ? 0 : gap) + w;
    rows.back().push_back(key);
  }
  return rows;
}

// Draws the rows of keys downwards from `top`, each starting at `left` or
// as far left of it as it needs to end within the page.
void drawKeyRows(Page& page, const std::vector<std::vector<Key>>& rows, double left, double top, double markerSize) {
  const double gap = 1.2 * page.em(KeyPoints);
  double y = top - keyRow(page) / 2;
  for (const auto& row : rows) {
    double wide = -gap;
    for (const Key& key : row) wide += gap + keyWidth(page, key);
    double x = std::max(page.edge(), std::min(left, page.width() - page.edge() - wide));
    for (const Key& key : row) {
      drawKey(page, key, x, y, markerSize);
      x += keyWidth(page, key) + gap;
    }
    y -= keyRow(page);
  }
}

// Three panels one above the other between `top` and `bottom`, each with a
// strip for its key above it, from x0 to x1.
std::vector<Box> stackedPanels(const Page& page, double x0, double x1, double top, double bottom) {
  const double strip = keyRow(page);
  const double each = (top - bottom) / ScoredComponents;
  std::vector<Box> boxes;
  for (int k = 0; k < ScoredComponents; ++k) {
    const double upper = top - k * each - strip;
    boxes.push_back({x0, x1, upper - (each - strip), upper});
  }
  return boxes;
}

}  // namespace

std::string pictureTitleLead(const ResultTables& results, const char* fileName, const char* title) {
  if (title != nullptr) return title;
  return std::string(fileName) + " (" + kindName(results.DataKind) + ")";
}

std::string screePicture(const ResultTables& results, const PictureLayout& layout) {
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
  // The ratios from 0 (or below) to 1 (or above), with the same margin.
  cumLow = std::min<PLFLT>(0, cumLow);
  cumHigh = std::max<PLFLT>(1, cumHigh);
  const PLFLT cumSpan = cumHigh - cumLow;
  cumLow -= cumSpan / 20;
  cumHigh += cumSpan / 20;

  Page page(layout);
  plstream& plot = *page;
  const double top = drawTitle(page, layout.titleLead, "eigenvalues and cumulative ratio");
  std::vector<Key> keys = {{"eigenvalue", SeriesColours[0], Shape::Circle, true, true, true, false},
                           {"cumulative ratio", SeriesColours[1], Shape::Square, true, true, true, false}};
  if (anyNoise)
    keys.push_back({"rounding noise: |\u03BB| \u2264 1e-6 of the largest", Grey, Shape::Circle, false, true, false, false});
  const auto rows = keyRows(page, keys);
  Box box;
  box.y0 = bottomMargin(page, false);
  box.y1 = top - rows.size() * keyRow(page) - SuperscriptAbove * page.em(TickPoints);
  const int most = stepsThatFit(page, box.y1 - box.y0, TickPoints);
  const Axis components = sixtyAxis();
  const Axis eigen = decadeAxis(low, high, most);
  int minor = 0;
  const double step = niceStep(cumHigh - cumLow, std::min(most, 6), minor);
  const Axis ratio = linearAxis(cumLow, cumHigh, step, minor);
  box.x0 = sideMargin(page, eigen.widest(page, TickPoints));
  box.x1 = page.width() - sideMargin(page, ratio.widest(page, TickPoints));
  const double spacing = (box.x1 - box.x0) / (components.high - components.low);
  const double size = std::clamp(0.85 * spacing, 0.6, 1.8);

  drawKeyRows(page, rows, box.x0, top, size);
  // Each value axis in the colour of its series.
  frame(page, box);
  drawAxis(page, box, components, Side::Bottom, Ink);
  if (values) drawAxis(page, box, eigen, Side::Left, SeriesColours[0]);
  if (ratios) drawAxis(page, box, ratio, Side::Right, SeriesColours[1]);
  // The key rows above the panel may reach either edge.
  const double clear = box.y1 + SuperscriptAbove * page.em(TickPoints);
  sideLabel(page, "eigenvalue (log scale)", box.y0, box.y1, clear, SeriesColours[0]);
  sideLabel(page, "cumulative ratio", box.y0, box.y1, clear, SeriesColours[1], true);
  bottomLabel(page, "component", box);
  if (!values && !ratios) noValues(page, box);

  const Mapping eigenMap = {box, components.low, components.high, low, high};
  const Mapping ratioMap = {box, components.low, components.high, cumLow, cumHigh};
  page.panel(box, components.low, components.high, low, high);
  plot.col0(SeriesColours[0]);
  page.lineWidth(0.8);
  seriesLine(plot, x, logValue, &real);
  page.panel(box, components.low, components.high, cumLow, cumHigh);
  plot.col0(SeriesColours[1]);
  seriesLine(plot, x, cumulative);
  page.onPage();
  page.lineWidth(0.4);
  for (int k = 0; k < LeadCount; ++k) {
    if (noise[k]) {
      plot.col0(Grey);
      marker(page, Shape::Circle, eigenMap.x(x[k]), eigenMap.y(logValue[k]), size, false);
    } else if (real[k]) {
      plot.col0(SeriesColours[0]);
      marker(page, Shape::Circle, eigenMap.x(x[k]), eigenMap.y(logValue[k]), size, true);
    }
  }
  plot.col0(SeriesColours[1]);
  for (int k = 0; k < LeadCount; ++k)
    if (std::isfinite(cumulative[k]))
      marker(page, Shape::Square, ratioMap.x(x[k]), ratioMap.y(cumulative[k]), size, true);
  return page.finish();
}

std::string sharesPicture(const ResultTables& results, const PictureLayout& layout) {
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
  // the next tenth above the largest, with a margin beyond 0 and that.
  PLFLT low = 0, high = 0;
  if (!finiteRange(all, low, high)) high = 1;
  high = std::max<PLFLT>(0.1, std::ceil(high * 1.02 * 10) / 10);
  const double pad = high / 20;
  const bool marked = n <= MarkedRecords;

  Page page(layout);
  plstream& plot = *page;
  const double top = drawTitle(page, layout.titleLead, "shares of components 1 to 3");
  const Axis records = recordAxis(n);
  const double bottom = bottomMargin(page, false);
  std::vector<Box> boxes = stackedPanels(page, 0, 0, top, bottom);
  const int most = stepsThatFit(page, boxes[0].y1 - boxes[0].y0, TickPoints);
  int yMinor = 0;
  const double yStep = niceStep(high, std::min(3, most), yMinor);
  const Axis share = linearAxis(-pad, high + pad, yStep, yMinor);
  const double x0 = sideMargin(page, share.widest(page, TickPoints));
  const double last = records.labels.back().ems * page.em(TickPoints) / 2;
  const double x1 = panelEnd(page, x0, (records.high - std::max(n, 1)) / (records.high - records.low), last);
  boxes = stackedPanels(page, x0, x1, top, bottom);
  const double spacing = (x1 - x0) / (records.high - records.low);
  const double size = std::clamp(0.85 * spacing, 0.8, 1.5);
  static const char* const names[] = {"component 1", "component 2", "component 3"};
  for (int k = 0; k < ScoredComponents; ++k) {
    const Box& box = boxes[k];
    const bool lastPanel = k == ScoredComponents - 1;
    const bool any = std::any_of(shares[k].begin(), shares[k].end(), [](PLFLT v) { return std::isfinite(v); });
    frame(page, box);
    drawAxis(page, box, records, Side::Bottom, Ink, lastPanel);
    if (any) drawAxis(page, box, share, Side::Left, Ink);
    if (!any) noValues(page, box);
    page.panel(box, records.low, records.high, share.low, share.high);
    plot.col0(SeriesColours[k]);
    page.lineWidth(marked ? 0.8 : 0.5);
    seriesLine(plot, x, shares[k]);
    const Mapping map = {box, records.low, records.high, share.low, share.high};
    if (marked) {
      page.onPage();
      page.lineWidth(0.4);
      for (int r = 0; r < n; ++r)
        if (std::isfinite(shares[k][r]))
          marker(page, SeriesShapes[k], map.x(x[r]), map.y(std::clamp<PLFLT>(shares[k][r], 0, high)), size, true);
    }
    const Key key = {names[k], SeriesColours[k], SeriesShapes[k], true, marked, true, false};
    drawKey(page, key, box.x1 - keyWidth(page, key), box.y1 + keyRow(page) / 2, size);
  }
  sideLabel(page, "share of all 60 components", boxes.back().y0, boxes.front().y1, top, Ink);
  bottomLabel(page, "record", boxes.back());
  return page.finish();
}

std::string loadingsPicture(const ResultTables& results, const PictureLayout& layout) {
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
  const double yStep = stepWithin(reach);
  Axis value = linearAxis(-reach, reach, yStep, 5);

  Page page(layout);
  plstream& plot = *page;
  const double top = drawTitle(page, layout.titleLead, "loadings of components 1 to 3");
  const double foot = bottomMargin(page, true);
  // Where the panels are too low for the labels of three ticks, zero alone
  // is labelled.
  const Box first = stackedPanels(page, 0, 0, top, foot)[0];
  if ((first.y1 - first.y0) * yStep / (2 * reach) < 1.3 * page.em(TickPoints)) {
    for (const Label& label : value.labels)
      if (label.at != 0) value.minor.push_back(label.at);
    value.labels.erase(std::remove_if(value.labels.begin(), value.labels.end(), [](const Label& l) { return l.at != 0; }),
                       value.labels.end());
  }
  const Axis leads = sixtyAxis();
  // The channel of the map file below each labelled lead.
  std::vector<std::string> channels;
  double half = 0;
  for (const Label& label : leads.labels) {
    std::string channel(1, '(');
    channel += std::to_string(leadChannel(static_cast<int>(label.at)));
    channels.push_back(channel + ')');
    half = std::max({half, label.ems / 2, textEms(channels.back()) / 2});
  }
  const double x0 = sideMargin(page, value.widest(page, TickPoints));
  const double x1 = panelEnd(page, x0, (leads.high - LeadCount) / (leads.high - leads.low), half * page.em(TickPoints));
  const std::vector<Box> boxes = stackedPanels(page, x0, x1, top, foot);
  const double spacing = (x1 - x0) / (leads.high - leads.low);
  const double size = std::clamp(0.8 * spacing, 0.6, 1.8);
  static const char* const names[] = {"component 1", "component 2", "component 3"};
  for (int k = 0; k < ScoredComponents; ++k) {
    const Box& box = boxes[k];
    const bool lastPanel = k == ScoredComponents - 1;
    const bool any = std::any_of(loadings[k].begin(), loadings[k].end(), [](PLFLT v) { return std::isfinite(v); });
    const Mapping map = {box, leads.low, leads.high, -reach, reach};
    // The line of zero, then a stem and a marker for each lead.
    page.onPage();
    plot.col0(Grey);
    page.lineWidth(0.4);
    {
      const PLFLT zx[] = {box.x0, box.x1}, zy[] = {map.y(0), map.y(0)};
      plot.line(2, zx, zy);
    }
    frame(page, box);
    drawAxis(page, box, leads, Side::Bottom, Ink, lastPanel);
    if (any) drawAxis(page, box, value, Side::Left, Ink);
    if (!any) noValues(page, box);
    page.onPage();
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
    drawKey(page, key, box.x1 - keyWidth(page, key), box.y1 + keyRow(page) / 2, size);
  }
  const Box& bottom = boxes.back();
  const Mapping map = {bottom, leads.low, leads.high, -reach, reach};
  const double em = page.em(TickPoints);
  const double row = bottom.y0 - tickGap(page) - (InkAbove + DigitsBelow + 0.15 + InkAbove) * em;
  for (std::size_t i = 0; i < channels.size(); ++i)
    page.text(map.x(leads.labels[i].at), row, 0.5, channels[i], TickPoints, Grey);
  sideLabel(page, "loading (eigenvector element)", boxes.back().y0, boxes.front().y1, top, Ink);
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
