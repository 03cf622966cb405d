// The result files of --export and --plot, made by the program as a user
// runs it: their names beside the score file, their content against the
// run's tables and the score file, the pictures as XML with one marker per
// value, and the runs that must leave them alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/in_process_run.h"
#include "driver/process_runner.h"
#include "results/result_files.h"
#include "pictures/results_plot.h"
#include "driver/steps.h"
#include "driver/tables.h"

namespace fs = std::filesystem;
using testing_support::readFileBytes;
using testing_support::runProgram;
using testing_support::writeFileBytes;

namespace {

// Reads back what the program wrote and checks it against the tables of a run made inside the test
// process. driveWith lays out a scratch drive, run starts the built program on it, and readCsv or
// readXml turns the written bytes into fields or elements. For pictures, shapesOf counts markers,
// strokes and texts by colour, and expectPictures derives the same counts from driver::tables.
// Those tables are shared global state, so runInProcess has to finish before anything is compared
// with them. Runs that should write nothing are checked by listing the folder and by their exit
// status and messages.
constexpr int Leads = driver::LeadCount;

// ---- A small XML reader: well-formedness, and the text of every <text> ----

struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;  // decoded
};

// What readXml found. wellFormed turns true only after the whole document has passed, so on a
// failure problem says why and where, and the lists hold just what was read up to that point.
struct Xml {
  bool wellFormed = false;
  std::string problem;
  std::string root;
  std::vector<std::string> texts;  // the character data of each <text> element, decoded
  std::vector<Element> elements;   // every element, in document order
};

// Appends one code point as one to four UTF-8 bytes. It refuses 0, the surrogates and whatever
// lies above 0x10FFFF, and then leaves out as it was. U+25CF, for example, takes the three-byte
// branch and becomes E2 97 8F.
bool appendUtf8(std::string& out, unsigned long code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return true;
}

// Decodes character data or an attribute value; false for a bare '&', an
// unknown entity or a '<'.
bool decode(std::string_view raw, std::string& out) {
  static const std::map<std::string, char> named = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '<') return false;
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    const std::size_t end = raw.find(';', i);
    if (end == std::string_view::npos) return false;
    const std::string name(raw.substr(i + 1, end - i - 1));
    // A numeric reference: "#x25CF" is read in base 16 from "25CF", "#65" in base 10 from "65". A
    // lone "#" is too short for this branch and fails the lookup of named entities instead.
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      char* stop = nullptr;
      const std::string digits = name.substr(hex ? 2 : 1);
      const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
      // Stray characters after the digits leave stop short of the terminator and are refused.
      // appendUtf8 comes last because it is the one test that writes to out.
      if (digits.empty() || *stop != '\0' || !appendUtf8(out, code)) return false;
    } else if (auto found = named.find(name); found != named.end()) {
      out += found->second;
    } else {
      return false;
    }
    // Leaves i on the semicolon; the loop's own step then passes it.
    i = end;
  }
  return true;
}

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '-' || c == '_' || c == '.';
}

// Scans the document once from left to right, each turn taking one run of text, comment,
// processing instruction, DOCTYPE, end tag or start tag at i and moving i past it. The open
// elements form a stack, which an end tag must match from the top. It knows as much XML as these
// checks need; a CDATA section, for instance, fails as a bad tag.
Xml readXml(const std::string& doc) {
  Xml xml;
  // Returns a copy of xml whose wellFormed is still false, so each refusal can be a single return.
  auto fail = [&](const std::string& why, std::size_t at) {
    xml.problem = why + " at byte " + std::to_string(at);
    return xml;
  };
  std::vector<std::string> open;
  // Runs parallel to open: both are pushed at a start tag and popped at an end tag, so
  // textOf.back() belongs to open.back().
  std::vector<std::string> textOf;  // character data gathered for each open element
  std::size_t i = 0;
  bool rootSeen = false;
  while (i < doc.size()) {
    if (doc[i] != '<') {
      // With no further '<', find gives npos, and the minimum makes the text run to the end of the
      // document.
      const std::size_t end = std::min(doc.find('<', i), doc.size());
      const std::string_view raw(doc.data() + i, end - i);
      if (open.empty()) {
        // Outside the root only white space may stand, such as the line end after the closing tag.
        if (raw.find_first_not_of(" \t\r\n") != std::string_view::npos)
          return fail("text outside the root element", i);
      } else {
        std::string decoded;
        if (!decode(raw, decoded)) return fail("bad character data", i);
        // Text goes to every open element, not just the innermost, so a <text> also receives what
        // its <tspan> children hold.
        for (std::string& gathered : textOf) gathered += decoded;
      }
      i = end;
      continue;
    }
    if (doc.compare(i, 4, "<!--") == 0) {
      // The search starts behind the four opening characters, so "<!-->" does not close itself
      // with its own dashes.
      const std::size_t end = doc.find("-->", i + 4);
      if (end == std::string::npos) return fail("unclosed comment", i);
      i = end + 3;
    } else if (doc.compare(i, 2, "<?") == 0) {
      const std::size_t end = doc.find("?>", i + 2);
      // Accepted only before the root element starts, where the XML declaration stands.
      if (end == std::string::npos || rootSeen) return fail("bad processing instruction", i);
      i = end + 2;
    } else if (doc.compare(i, 9, "<!DOCTYPE") == 0) {
      if (rootSeen) return fail("late DOCTYPE", i);
      // Holds the quote character that is open, or 0. A '>' inside a quoted identifier does not
      // end the DOCTYPE, and the other kind of quote inside a quoted part is plain text; only the
      // same character closes it.
      char quote = 0;
      std::size_t j = i + 9;
      for (; j < doc.size() && (quote || doc[j] != '>'); ++j)
        if (doc[j] == '"' || doc[j] == '\'') quote = quote == doc[j] ? 0 : quote ? quote : doc[j];
      if (j == doc.size()) return fail("unclosed DOCTYPE", i);
      i = j + 1;
    } else if (doc.compare(i, 2, "</") == 0) {
      // White space may follow the name in an end tag, but the name must be that of the innermost
      // open element. This is what refuses crossed tags such as <text>x</svg>.
      std::size_t j = i + 2;
      while (j < doc.size() && isNameChar(doc[j])) ++j;
      const std::string name = doc.substr(i + 2, j - i - 2);
      while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
      if (j == doc.size() || doc[j] != '>' || open.empty() || open.back() != name)
        return fail("mismatched end tag </" + name + ">", i);
      // The text is complete only here, so texts is ordered by where the elements end. It has to
      // be taken before textOf is popped.
      if (name == "text") xml.texts.push_back(textOf.back());
      open.pop_back();
      textOf.pop_back();
      i = j + 1;
    } else {
      std::size_t j = i + 1;
      while (j < doc.size() && isNameChar(doc[j])) ++j;
      const std::string name = doc.substr(i + 1, j - i - 1);
      if (name.empty()) return fail("bad tag", i);
      if (open.empty()) {
        // The stack is empty again after the first root has closed, so a further start tag at this
        // level would be a second root.
        if (rootSeen) return fail("second root element", i);
        rootSeen = true;
        xml.root = name;
      }
      Element element{name, {}};
      // Takes one attribute a turn and leaves with j on the '>' or the "/>" that ends the tag.
      for (;;) {
        // If skipping white space does not move j, the attribute touches the tag's name or the
        // value before it, which XML does not allow.
        const std::size_t before = j;
        while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
        if (j >= doc.size()) return fail("unclosed tag", i);
        if (doc[j] == '>' || doc.compare(j, 2, "/>") == 0) break;
        if (j == before) return fail("no space before an attribute", j);
        std::size_t k = j;
        while (k < doc.size() && isNameChar(doc[k])) ++k;
        const std::string attribute = doc.substr(j, k - j);
        if (attribute.empty() || k + 1 >= doc.size() || doc[k] != '=' ||
            (doc[k + 1] != '"' && doc[k + 1] != '\''))
          return fail("bad attribute", j);
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside. The test for npos has to come before the decoding, whose length is computed from
        // close.
        const std::size_t close = doc.find(doc[k + 1], k + 2);
        std::string value;
        if (close == std::string::npos || !decode(std::string_view(doc).substr(k + 2, close - k - 2), value))
          return fail("bad attribute value", j);
        // emplace leaves the map alone and reports false when the name is already there, which is
        // how a repeated attribute shows.
        if (!element.attributes.emplace(attribute, value).second) return fail("repeated attribute " + attribute, j);
        j = close + 1;
      }
      xml.elements.push_back(std::move(element));
      // An element closed in its own tag never enters the stack, as no end tag will come for it.
      // An empty <text/> still adds an empty string to texts.
      if (doc[j] == '/') {
        if (name == "text") xml.texts.emplace_back();
        i = j + 2;
      } else {
        open.push_back(name);
        textOf.emplace_back();
        i = j + 1;
      }
    }
  }
  // Reaching the end is not enough: a document without an element, or with elements left open, is
  // refused here. Only after both tests does wellFormed become true.
  if (!rootSeen) return fail("no root element", doc.size());
  if (!open.empty()) return fail("unclosed <" + open.back() + ">", doc.size());
  xml.wellFormed = true;
  return xml;
}

// ---- What a picture shows ---------------------------------------------------

// The colours of the three series (the components; on the scree, the
// eigenvalues and the cumulative ratio) and of what is shown apart.
const char* const Colours[] = {"#1F4E99", "#C0392B", "#2E8B57"};
const char* const Grey = "#808080";

struct Shapes {
  std::map<std::string, int> filled;   // filled polygons (markers), by colour
  std::map<std::string, int> hollow;   // closed outlines (hollow markers), by colour
  std::map<std::string, int> strokes;  // lines of two points (stems, key lines, the zero line)
  std::map<std::string, std::vector<int>> lines;  // the points of each longer line
  int glyphs = 0;                                  // markers written as characters
  std::map<std::string, int> texts;                // each text as a whole
};

// Sorts the polylines by fill, then by shape. Other elements are passed over, so a marker drawn as
// anything but a polyline is missing from the counts and the expectations fail.
Shapes shapesOf(const Xml& xml) {
  Shapes shapes;
  for (const Element& e : xml.elements) {
    if (e.name != "polyline") continue;
    std::istringstream in(e.attributes.count("points") ? e.attributes.at("points") : "");
    // Each token between white space counts as one point, so a pair "x,y" is one entry. Comparing
    // the first and last tokens as strings then tells whether the outline is closed.
    std::vector<std::string> points{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    const std::string fill = e.attributes.count("fill") ? e.attributes.at("fill") : "none";
    const std::string stroke = e.attributes.count("stroke") ? e.attributes.at("stroke") : "none";
    // The order of the tests matters. A filled marker is counted by its fill whatever its points
    // are; only unfilled shapes are looked at further. A closed triangle repeats its first corner
    // and so has four points, which is why a hollow marker needs more than three. What remains is
    // kept as a line with its length.
    if (fill != "none")
      ++shapes.filled[fill];
    else if (points.size() > 3 && points.front() == points.back())
      ++shapes.hollow[stroke];
    else if (points.size() == 2)
      ++shapes.strokes[stroke];
    else
      shapes.lines[stroke].push_back(static_cast<int>(points.size()));
  }
  for (const std::string& text : xml.texts) {
    // Only a text that consists of the glyph alone counts; the comparison adds 1 or 0.
    for (const char* glyph : {"\u25CF", "\u25A0", "\u25B2"}) shapes.glyphs += text == glyph;
    ++shapes.texts[text];
  }
  return shapes;
}

// The values a line goes through, where PLplot cut it into pieces that share
// their ends (one line of `run` values at most).
int linePoints(const Shapes& shapes, const std::string& colour) {
  // A shared end is counted once in each piece that has it. 250 values cut into pieces of 100, 100
  // and 52 points add up to 252; callers subtract the number of pieces less one, here 2, to get
  // 250 again.
  int points = 0;
  if (shapes.lines.count(colour))
    for (int n : shapes.lines.at(colour)) points += n;
  return points;
}
int linePieces(const Shapes& shapes, const std::string& colour) {
  return shapes.lines.count(colour) ? static_cast<int>(shapes.lines.at(colour).size()) : 0;
}
// A colour or text that never occurred counts as 0, where at() alone would throw.
int count(const std::map<std::string, int>& by, const std::string& colour) {
  return by.count(colour) ? by.at(colour) : 0;
}

// The text of a picture, run together (PLplot writes the characters of a
// text one by one where a run of them changes style).
std::string allText(const Xml& xml) {
  // A phrase split over several <text> elements can be found only in the joined string. Nothing is
  // put between the pieces, so a search may also match across two neighbouring texts.
  std::string all;
  for (const std::string& text : xml.texts) all += text;
  return all;
}

// A PDF picture: its header, its end, and one page of the size asked for
// (in points); a PNG picture: its signature, its size in pixels at 300 dpi
// and its closing chunk.
void expectPdfAndPng(const fs::path& base, double widthMm, double heightMm) {
  for (const char* kind : {"scree", "shares", "loadings"}) {
    SCOPED_TRACE(kind);
    const std::string pdf = readFileBytes(base.string() + kind + ".pdf");
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    // The end mark must lie in the last 16 bytes. The size is tested first because the subtraction
    // is unsigned and would wrap round on a shorter file.
    EXPECT_NE(pdf.find("%%EOF", pdf.size() > 16 ? pdf.size() - 16 : 0), std::string::npos);
    // A point is 1/72 inch and an inch 25.4 mm, so 85 by 75 mm gives 240.9 by 212.6 and the box
    // reads "0 0 241 213".
    const std::string box = "/MediaBox [ 0 0 " + std::to_string(std::lround(widthMm / 25.4 * 72)) + " " +
                            std::to_string(std::lround(heightMm / 25.4 * 72)) + " ]";
    EXPECT_NE(pdf.find(box), std::string::npos) << box;
    EXPECT_GT(pdf.size(), 2000u);
    const std::string png = readFileBytes(base.string() + kind + ".png");
    // 33 bytes are the signature (8) and the whole IHDR chunk (4 length, 4 type, 13 data, 4
    // checksum). The assertion keeps the fixed offsets below inside the string.
    ASSERT_GT(png.size(), 33u);
    // The explicit length of 16 is needed because the expected bytes contain zeros, at which a
    // plain literal would end.
    EXPECT_EQ(png.substr(0, 16), std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16));
    // PNG stores its numbers with the highest byte first, so each step shifts the value up and
    // adds the next byte.
    auto big = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
      return v;
    };
    // Width and height are the first two fields of the IHDR data, at bytes 16 and 20. At 300 dpi,
    // 85 by 75 mm becomes 1004 by 886 pixels.
    EXPECT_EQ(big(16), std::lround(widthMm / 25.4 * 300));
    EXPECT_EQ(big(20), std::lround(heightMm / 25.4 * 300));
    // The closing chunk has no data: length, type and checksum take 12 bytes, so its type begins 8
    // bytes before the end.
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
  }
}

// What the pictures of a run must show, from its tables: a marker for each
// value that can be shown and one in the key of each series, no marker as a
// character, and "no values" in each frame with nothing to show.
void expectPictures(const fs::path& map, const std::string& base, const driver::RunTables& t,
                    const std::string& title) {
  const int n = t.RecordCount;
  // The largest finite positive eigenvalue sets the scale for rounding noise. It stays 0 when
  // there is none, and then neither real nor noise counts anything.
  double largest = 0;
  for (float e : t.Eigenvalues)
    if (std::isfinite(e) && e > largest) largest = e;
  int real = 0, noise = 0, ratios = 0;
  for (int k = 0; k < Leads; ++k) {
    const float e = t.Eigenvalues[k];
    // An eigenvalue is marked as real only above RoundingNoise times the largest. A nonzero one at
    // or below that, negative ones included, counts as noise; an exact 0 gets no marker of either
    // kind.
    const bool isReal = largest > 0 && e > driver::RoundingNoise * largest;
    real += isReal;
    noise += largest > 0 && !isReal && e != 0;
  }
  // The cumulative ratios as the report forms them: NaN where the sum is 0.
  double sum = 0;
  for (float e : t.Eigenvalues) sum += e;
  // The ratios all divide by the same sum, so either every lead has one or none has.
  ratios = sum != 0 ? Leads : 0;

  for (const char* kind : {"scree.svg", "shares.svg", "loadings.svg"}) {
    SCOPED_TRACE(kind);
    const Xml xml = readXml(readFileBytes(map / (base + kind)));
    // A fatal assertion leaves only this function, so the caller's later checks still run after a
    // picture that cannot be read.
    ASSERT_TRUE(xml.wellFormed) << xml.problem;
    EXPECT_EQ(xml.root, "svg");
    const Shapes shapes = shapesOf(xml);
    EXPECT_EQ(shapes.glyphs, 0);
    EXPECT_NE(allText(xml).find(title), std::string::npos);
    const std::string name = kind;
    if (name == "scree.svg") {
      // The key shows the marker on its line; rounding noise is hollow and grey.
      EXPECT_EQ(count(shapes.filled, Colours[0]), real + 1);
      // The key has an entry for noise only when there is noise, hence 0 and not 1 without it. The
      // two main series keep their key entry, and so one marker, even with no values.
      EXPECT_EQ(count(shapes.hollow, Grey), noise > 0 ? noise + 1 : 0);
      EXPECT_EQ(count(shapes.filled, Colours[1]), ratios + 1);
      EXPECT_EQ(shapes.texts.count("eigenvalue"), 1u);
      EXPECT_EQ(shapes.texts.count("cumulative ratio"), 1u);
      EXPECT_EQ(noise > 0, allText(xml).find("rounding noise") != std::string::npos);
      EXPECT_EQ(count(shapes.texts, "no values"), real + noise + ratios == 0 ? 1 : 0);
    } else if (name == "shares.svg") {
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        int shown = 0;
        // The table holds one component after another, each with room for MaxRecords values, so
        // record r of component k, both from 0, is at k * MaxRecords + r.
        for (int r = 0; r < n; ++r) shown += std::isfinite(t.ScoreRatioTable[k * driver::MaxRecords + r]);
        // Markers on few records; past them the line alone, with its key.
        EXPECT_EQ(count(shapes.filled, Colours[k]), n <= driver::MarkedRecords ? shown + 1 : 0);
        if (shown == n) {
          // The key's line has two points and counts as a stroke. With exactly two records the
          // line of the shares has two points as well, so two strokes are expected instead of one.
          EXPECT_EQ(count(shapes.strokes, Colours[k]), n == 2 ? 2 : 1);
        }
        if (shown == n && n > 2) {
          // Takes the shared ends of the pieces out again, so that the line must pass through each
          // record exactly once.
          EXPECT_EQ(linePoints(shapes, Colours[k]) - (linePieces(shapes, Colours[k]) - 1), n);
        }
        EXPECT_EQ(count(shapes.texts, "component " + std::to_string(k + 1)), 1);
      }
      // A single record is its own mean, so its scores are 0 and it has no share in any of the
      // three frames.
      EXPECT_EQ(count(shapes.texts, "no values"), n == 1 ? 3 : 0);
    } else {
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // A stem and a marker for each lead, and one in the key.
        EXPECT_EQ(count(shapes.filled, Colours[k]), Leads + 1);
        EXPECT_EQ(count(shapes.strokes, Colours[k]), Leads + 1);
        EXPECT_EQ(count(shapes.texts, "component " + std::to_string(k + 1)), 1);
      }
      EXPECT_EQ(count(shapes.strokes, Grey), 3);  // the lines of zero
      EXPECT_EQ(count(shapes.texts, "(64)"), 1);  // the channel of lead 60
    }
  }
}

// The refused documents each break one rule: crossed tags, an unquoted value, an unknown entity,
// an unclosed element, a second root, a repeated attribute and a bare '&'. Without this test a
// lenient reader would let damaged pictures pass as well formed.
TEST(ResultFiles, TheXmlReaderRefusesWhatIsNotXml) {
  EXPECT_TRUE(readXml("<?xml version=\"1.0\"?>\n<svg a=\"1\"><text>&#x25CF;</text><g/></svg>\n").wellFormed);
  for (const char* bad : {"<svg><text>x</svg></text>", "<svg a=1></svg>", "<svg>&bogus;</svg>",
                          "<svg><g></svg>", "<svg></svg><svg></svg>", "<svg a=\"1\" a=\"2\"/>",
                          "<svg>a & b</svg>"})
    EXPECT_FALSE(readXml(bad).wellFormed) << bad;
  EXPECT_EQ(readXml("<svg><text><tspan>&#x25CF;</tspan></text></svg>").texts,
            std::vector<std::string>{"\u25CF"});
}

// ---- Runs --------------------------------------------------------------------

struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// The first line becomes the header, the others rows. Fields are split at each comma with no
// regard to quotes, and an empty last field is kept. A carriage return would stay in the last
// field of its line.
Csv readCsv(const std::string& text) {
  Csv csv;
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
      fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    if (first)
      csv.header = fields;
    else
      csv.rows.push_back(fields);
    first = false;
  }
  return csv;
}

// Parses straight to float, so a written value can be compared for equality with the float in the
// tables. Text that is no number gives 0, not a failure.
float real(const std::string& field) { return std::strtof(field.c_str(), nullptr); }

const char* const CsvKinds[] = {"eigen.csv", "loadings.csv", "scores.csv", "leads.csv", "shares.csv"};
const char* const SvgKinds[] = {"scree.svg", "shares.svg", "loadings.svg"};

// Comparing the whole set of names catches both a missing file and one that should not be there.
std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// A drive with the map file `name` (from the examples, or given bytes).
fs::path driveWith(const std::string& test, const std::string& file, const std::string& bytes = {}) {
  // Empty bytes mean "copy the example of that name", so an empty map file cannot be asked for
  // here.
  auto drive = testing_support::makeDrive(test);
  if (bytes.empty())
    fs::copy_file(fs::path(VORLAN4_SOURCE_DIR) / "examples/drive-d/data/map" / file, drive / "data/map" / file);
  else
    writeFileBytes(drive / "data/map" / file, bytes);
  return drive;
}

testing_support::ProcessResult run(const fs::path& drive, const std::string& replies,
                                   std::vector<std::string> options) {
  // Options come after the drive on the command line, and the replies are what a user would type
  // at the prompts. The encoding is fixed so that the console output does not depend on the
  // machine's settings.
  std::vector<std::string> args = {VORLAN4_EXE, "--drive", "d=" + drive.string()};
  args.insert(args.end(), options.begin(), options.end());
  return runProgram(args, replies, {{"VORLAN4_CONSOLE_ENCODING", "utf-8"}});
}

// Writes the record count, then for each record its label (100 + r) and a line of 64 channel
// values. Both arguments of channel count from 1. It is a plain function pointer, so a lambda
// passed here cannot capture anything.
std::string mapFile(int records, int (*channel)(int r, int c)) {
  std::string text = std::to_string(records) + "\n";
  for (int r = 1; r <= records; ++r) {
    text += std::to_string(100 + r) + "\n";
    for (int c = 1; c <= 64; ++c) text += std::to_string(channel(r, c)) + (c < 64 ? " " : "\n");
  }
  return text;
}

struct Sample {
  const char* file;
  const char* replies;
  const char* base;   // the result files' names before the kind
  const char* score;  // the score file
  const char* title;  // what the titles name
};

class ResultFilesOfASample : public testing::TestWithParam<Sample> {};

TEST_P(ResultFilesOfASample, AreWrittenBesideTheScoreFileWithTheRunsValues) {
  const Sample& s = GetParam();
  const bool pictures = driver::picturesBuilt();
  // Two separate drives hold the same map file, so the run without options shows exactly what the
  // options add.
  auto plain = driveWith("plain", s.file), drive = driveWith("results", s.file);
  auto before = run(plain, s.replies, {});
  std::vector<std::string> options = {"--export"};
  if (pictures) options.push_back("--plot");
  auto after = run(drive, s.replies, options);
  ASSERT_EQ(after.exitStatus, 0) << after.err;
  // Nothing else changes: the console, the score file, no other file.
  EXPECT_EQ(after.out, before.out);
  EXPECT_EQ(after.err, "");
  const fs::path map = drive / "data/map";
  const std::string scoreFile = readFileBytes(map / s.score);
  EXPECT_EQ(scoreFile, readFileBytes(plain / "data/map" / s.score));
  EXPECT_EQ(filesIn(plain / "data/map"), (std::set<std::string>{s.file, s.score}));
  std::set<std::string> expected = {s.file, s.score};
  for (const char* kind : CsvKinds) expected.insert(std::string(s.base) + kind);
  if (pictures)
    for (const char* kind : SvgKinds) expected.insert(std::string(s.base) + kind);
  EXPECT_EQ(filesIn(map), expected);

  // The same run in this process leaves its tables to compare with.
  auto tablesRun = testing_support::runInProcess(s.replies, driveWith("tables", s.file));
  ASSERT_EQ(tablesRun.exitStatus, 0);
  // A reference to the global tables, not a copy: another run in this process before the
  // comparisons end would change the expected values.
  const driver::RunTables& t = driver::tables;
  const int n = t.RecordCount;

  const Csv eigen = readCsv(readFileBytes(map / (std::string(s.base) + "eigen.csv")));
  ASSERT_EQ(eigen.rows.size(), std::size_t{Leads});
  const Csv loadings = readCsv(readFileBytes(map / (std::string(s.base) + "loadings.csv")));
  ASSERT_EQ(loadings.rows.size(), std::size_t{Leads});
  // In the loadings file a row is a lead and component k stands in field k + 1, after two leading
  // fields. After the run the rows of CovarianceMatrix hold the components, so component k and
  // lead j are at (k - 1) * Leads + (j - 1).
  for (int k = 1; k <= Leads; ++k) {
    EXPECT_EQ(real(eigen.rows[k - 1][1]), t.Eigenvalues[k - 1]);
    for (int j = 1; j <= Leads; ++j)
      ASSERT_EQ(real(loadings.rows[j - 1][k + 1]), t.CovarianceMatrix[(k - 1) * Leads + (j - 1)])
          << "lead " << j << ", component " << k;
  }

  // The scores give the score file again: its shares formed from them and
  // laid out as its records are.
  const Csv scores = readCsv(readFileBytes(map / (std::string(s.base) + "scores.csv")));
  ASSERT_EQ(scores.rows.size(), static_cast<std::size_t>(n));
  std::string again;
  for (int r = 1; r <= n; ++r) {
    const auto& row = scores.rows[r - 1];
    float sum = 0.0f;
    // The sum is rounded to float after every addition, although each addition is done in double.
    // The records must match the score file byte for byte, and another precision or order of
    // adding could change a last digit.
    for (int k = 1; k <= Leads; ++k) sum = static_cast<float>(std::fabs(static_cast<double>(real(row[k + 1]))) + sum);
    float share[3];
    // k counts from 0 here and from 1 in the sum above, so row[k + 2] is the same first score as
    // row[k + 1] there.
    for (int k = 0; k < 3; ++k) share[k] = static_cast<float>(std::fabs(static_cast<double>(real(row[k + 2]))) / sum);
    again += driver::scoreRecord(std::stoi(row[0]), std::stoi(row[1]), share[0], share[1], share[2]) + "\r\n";
  }
  EXPECT_EQ(again, scoreFile);
  // The shares, laid out as the score file's records, give it too; and they
  // are those the scores give.
  const Csv shares = readCsv(readFileBytes(map / (std::string(s.base) + "shares.csv")));
  ASSERT_EQ(shares.header, (std::vector<std::string>{"record", "label", "share1", "share2", "share3"}));
  ASSERT_EQ(shares.rows.size(), static_cast<std::size_t>(n));
  again.clear();
  for (int r = 1; r <= n; ++r) {
    const auto& row = shares.rows[r - 1];
    ASSERT_EQ(row[1], scores.rows[r - 1][1]);
    // NaN is unequal to itself, so this exact comparison holds only for samples in which every
    // record has shares.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(real(row[k + 2]), t.ScoreRatioTable[k * driver::MaxRecords + (r - 1)]);
    again += driver::scoreRecord(std::stoi(row[0]), std::stoi(row[1]), real(row[2]), real(row[3]), real(row[4])) + "\r\n";
  }
  EXPECT_EQ(again, scoreFile);

  const Csv leads = readCsv(readFileBytes(map / (std::string(s.base) + "leads.csv")));
  ASSERT_EQ(leads.rows.size(), std::size_t{Leads});
  // Row 59 is lead 60, whose channel is 64: lead and channel numbers are not the same throughout.
  EXPECT_EQ(leads.rows[59][1], "64");
  for (int j = 1; j <= Leads; ++j) {
    EXPECT_EQ(real(leads.rows[j - 1][2]), t.CentringMeans[j - 1]);
    EXPECT_EQ(real(leads.rows[j - 1][3]), t.LeadDeviations[j - 1]);
  }

  if (!pictures) return;
  expectPictures(map, s.base, t, s.title);
}

// The name of each case is its score file up to the dot, such as stt250 for stt250.pcs. GoogleTest
// allows no dots in these names and needs them to be unique.
INSTANTIATE_TEST_SUITE_P(
    Samples, ResultFilesOfASample,
    testing::Values(Sample{"sample.txt", "1\nsample\n", "sample.at.", "sample.pct", "sample.txt (AT)"},
                    Sample{"stt250.stt", "2\nstt250\n", "stt250.stt.", "stt250.pcs", "stt250.stt (STT)"},
                    Sample{"at010.txt", "1\nat010\n", "at010.at.", "at010.pct", "at010.txt (AT)"}),
    [](const testing::TestParamInfo<Sample>& param) { const std::string score = param.param.score;
      return score.substr(0, score.find('.'));
    });

TEST(ResultFiles, OneRecordGivesNaNRatiosAndSharesAndPicturesWithGaps) {
  auto drive = driveWith("one", "one.txt", mapFile(1, [](int, int c) { return 7 * c; }));
  std::vector<std::string> options = {"--export"};
  if (driver::picturesBuilt()) options.push_back("--plot");
  auto one = run(drive, "1\none\n", options);
  ASSERT_EQ(one.exitStatus, 0) << one.err;
  const fs::path map = drive / "data/map";
  const Csv eigen = readCsv(readFileBytes(map / "one.at.eigen.csv"));
  ASSERT_EQ(eigen.rows.size(), std::size_t{Leads});
  // Compared as text because NaN equals nothing. With one record the centred values are all 0, so
  // each eigenvalue is 0 and the ratios are 0 divided by 0.
  for (const auto& row : eigen.rows) EXPECT_EQ(row[1] + "," + row[2] + "," + row[3], "0.0,NaN,NaN");
  const Csv scores = readCsv(readFileBytes(map / "one.at.scores.csv"));
  ASSERT_EQ(scores.rows.size(), 1u);
  EXPECT_EQ(scores.rows[0][0] + "," + scores.rows[0][1], "1,101");
  for (int k = 1; k <= Leads; ++k) EXPECT_EQ(real(scores.rows[0][k + 1]), 0.0f);
  EXPECT_EQ(readFileBytes(map / "one.at.shares.csv"), "record,label,share1,share2,share3\n1,101,NaN,NaN,NaN\n");
  if (!driver::picturesBuilt()) return;
  // Nothing to mark on the log scale, nor for the NaN ratios and shares:
  // frames that say so, with the one record as the one tick of its axis.
  auto tablesRun = testing_support::runInProcess("1\none\n", driveWith("one-tables", "one.txt", mapFile(1, [](int, int c) { return 7 * c; })));
  ASSERT_EQ(tablesRun.exitStatus, 0);
  expectPictures(map, "one.at.", driver::tables, "one.txt (AT)");
  const Shapes scree = shapesOf(readXml(readFileBytes(map / "one.at.scree.svg")));
  EXPECT_EQ(count(scree.texts, "no values"), 1);
  const Shapes shares = shapesOf(readXml(readFileBytes(map / "one.at.shares.svg")));
  EXPECT_EQ(count(shares.texts, "no values"), 3);
  // Whole texts are counted, so the 1 in "component 1" does not add to this.
  EXPECT_EQ(count(shares.texts, "1"), 1);
  // No text may be a bare number with a decimal point: a label such as "0.5" would fail, while
  // "one.txt" contains letters and passes.
  for (const auto& [text, times] : shares.texts)
    EXPECT_FALSE(!text.empty() && text.find_first_not_of("0123456789.-") == std::string::npos &&
                 text.find('.') != std::string::npos)
        << text;
}

TEST(ResultFiles, PicturesBreakTheirLinesAtARecordWithNoShares) {
  if (!driver::picturesBuilt()) GTEST_SKIP() << "this build draws no pictures";
  // Record 3 is the mean of the five: its scores are all 0, its shares NaN.
  auto channel = [](int r, int c) {
    // The factors add up to 10, so their mean over five records is 2, the factor of record 3. All
    // values are small whole numbers, so the mean is exact and record 3 becomes exactly 0 after
    // centring.
    const int times[] = {1, 3, 2, 5, -1};
    return times[r - 1] * (c % 7 + 1) * 10;
  };
  auto drive = driveWith("gap", "gap.txt", mapFile(5, channel));
  auto gap = run(drive, "1\ngap\n", {"--plot", "--plot-format", "svg,pdf,png"});
  ASSERT_EQ(gap.exitStatus, 0) << gap.err;
  auto tablesRun = testing_support::runInProcess("1\ngap\n", driveWith("gap-tables", "gap.txt", mapFile(5, channel)));
  ASSERT_EQ(tablesRun.exitStatus, 0);
  const driver::RunTables& t = driver::tables;
  // Makes sure the data really has the gap, at index 2 for record 3; otherwise the checks on the
  // broken lines would prove nothing.
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isnan(t.ScoreRatioTable[k * driver::MaxRecords + 2])) << k;
  const fs::path map = drive / "data/map";
  expectPictures(map, "gap.at.", t, "gap.txt (AT)");
  // No size was given in the options, so 85 by 75 mm is checked here as the default.
  expectPdfAndPng(map / "gap.at.", 85, 75);
  const Shapes shares = shapesOf(readXml(readFileBytes(map / "gap.at.shares.svg")));
  for (int k = 0; k < 3; ++k) {
    // Records 1 and 2, 4 and 5 joined, and the key's line: no line across 3.
    EXPECT_EQ(count(shares.strokes, Colours[k]), 3) << k;
    // Each joined stretch has only two points and is therefore a stroke; any longer line would
    // mean that the gap had been bridged.
    EXPECT_EQ(linePieces(shares, Colours[k]), 0) << k;
  }
}

TEST(ResultFiles, AFailedRunWritesNoneAndLeavesOlderOnesAlone) {
  // The file ends after two of its five records.
  std::string shortFile = mapFile(2, [](int r, int c) { return r * c; });
  // Changes the count in the first line from 2 to 5 and leaves the two records as they are.
  shortFile[0] = '5';
  auto drive = driveWith("failed", "m.txt", shortFile);
  const fs::path map = drive / "data/map";
  writeFileBytes(map / "m.at.eigen.csv", "older\n");
  writeFileBytes(map / "m.at.scree.svg", "older\n");
  std::vector<std::string> options = {"--export"};
  if (driver::picturesBuilt()) options.push_back("--plot");
  auto failed = run(drive, "1\nm\n", options);
  EXPECT_EQ(failed.exitStatus, 24);
  // The exact set also shows that the failed run left no score file.
  EXPECT_EQ(filesIn(map), (std::set<std::string>{"m.txt", "m.at.eigen.csv", "m.at.scree.svg"}));
  EXPECT_EQ(readFileBytes(map / "m.at.eigen.csv"), "older\n");
  EXPECT_EQ(readFileBytes(map / "m.at.scree.svg"), "older\n");
}

TEST(ResultFiles, AResultFileThatCannotBeWrittenIsAWriteFailureNamingIt) {
  auto drive = driveWith("unwritable", "at010.txt");
  const fs::path map = drive / "data/map";
  // /dev/full can be opened, but writing to it fails for lack of space. That makes the write fail
  // rather than the opening, which has its own status further down.
  fs::create_symlink("/dev/full", map / "at010.at.scores.csv");
  auto full = run(drive, "1\nat010\n", {"--export"});
  EXPECT_EQ(full.exitStatus, 38);
  EXPECT_NE(full.err.find("vorlan4: severe (38): error during write, unit 8, file d:\\data\\map\\at010.at.scores.csv"),
            std::string::npos)
      << full.err;
  // The score file was complete before.
  EXPECT_EQ(readFileBytes(map / "at010.pct").size(), 10u * 44);

  // A directory where a result file belongs cannot be opened as one.
  fs::remove(map / "at010.at.scores.csv");
  fs::create_directory(map / "at010.at.leads.csv");
  auto directory = run(drive, "1\nat010\n", {"--export"});
  EXPECT_EQ(directory.exitStatus, 30);
  EXPECT_NE(directory.err.find("open failure, unit 8, file d:\\data\\map\\at010.at.leads.csv"), std::string::npos)
      << directory.err;
}

TEST(ResultFiles, BatchRunsWriteThemBesideEachScoreFileAsTheInteractiveRunDoes) {
  const bool pictures = driver::picturesBuilt();
  std::vector<std::string> options = {"--export"};
  if (pictures) options.push_back("--plot");
  // The interactive runs of the same files are the reference.
  auto atDrive = driveWith("reference-at", "sample.txt"), sttDrive = driveWith("reference-stt", "stt250.stt");
  ASSERT_EQ(run(atDrive, "1\nsample\n", options).exitStatus, 0);
  ASSERT_EQ(run(sttDrive, "2\nstt250\n", options).exitStatus, 0);

  // The batch gets its files by path, without a drive, so its messages name real paths and not
  // ones beginning with d:.
  const fs::path folder = testing_support::scratchDirectory("batch-results");
  const fs::path samples = fs::path(VORLAN4_SOURCE_DIR) / "examples/drive-d/data/map";
  for (const char* file : {"sample.txt", "stt250.stt", "at010.txt"}) fs::copy_file(samples / file, folder / file);
  std::string shortFile = mapFile(2, [](int r, int c) { return r * c; });
  shortFile[0] = '5';
  writeFileBytes(folder / "short.txt", shortFile);
  writeFileBytes(folder / "short.at.eigen.csv", "older\n");
  // A second failure of another kind, in the last file given. As short.txt comes before it, the
  // batch must end with 24 and not with the status of a write failure.
  fs::create_symlink("/dev/full", folder / "at010.at.scores.csv");

  std::vector<std::string> args = {VORLAN4_EXE, "-q", "-j", "3"};
  args.insert(args.end(), options.begin(), options.end());
  for (const char* file : {"sample.txt", "short.txt", "stt250.stt", "at010.txt"}) args.push_back((folder / file).string());
  auto batch = runProgram(args, "", {});
  // The first failure in the order given: the short file's end of file.
  EXPECT_EQ(batch.exitStatus, 24) << batch.err;
  EXPECT_NE(batch.err.find("error during write, unit 8, file " + (folder / "at010.at.scores.csv").string()),
            std::string::npos)
      << batch.err;

  std::vector<std::string> kinds(std::begin(CsvKinds), std::end(CsvKinds));
  if (pictures) kinds.insert(kinds.end(), std::begin(SvgKinds), std::end(SvgKinds));
  // Compares byte for byte, pictures included, so drawing the same data twice has to give
  // identical SVG. The files of at010 are left out because one of them cannot be written.
  for (const std::string& kind : kinds) {
    EXPECT_EQ(readFileBytes(folder / ("sample.at." + kind)), readFileBytes(atDrive / "data/map" / ("sample.at." + kind)))
        << kind;
    EXPECT_EQ(readFileBytes(folder / ("stt250.stt." + kind)),
              readFileBytes(sttDrive / "data/map" / ("stt250.stt." + kind)))
        << kind;
    // The eigen file of the short run is the older one put there before; it is checked for its old
    // content after the loop.
    if (kind != "eigen.csv") {
      EXPECT_FALSE(fs::exists(folder / ("short.at." + kind))) << kind;
    }
  }
  EXPECT_EQ(readFileBytes(folder / "short.at.eigen.csv"), "older\n");
  // rfind with position 0 tests the beginning of the name: no entry beginning with ".vorlan4-" may
  // remain in the folder, even after the failed files.
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_NE(entry.path().filename().string().rfind(".vorlan4-", 0), 0u) << entry.path();
}

TEST(ResultFiles, PicturesAreDrawnInTheFormatsAndTheSizeAsked) {
  if (!driver::picturesBuilt()) GTEST_SKIP() << "this build draws no pictures";
  auto drive = driveWith("formats", "at010.txt");
  // Either option alone asks for pictures.
  auto run1 = run(drive, "1\nat010\n", {"--plot-format", "png", "--plot-format=pdf", "--plot-size", "120x90"});
  ASSERT_EQ(run1.exitStatus, 0) << run1.err;
  EXPECT_EQ(run1.err, "");
  const fs::path map = drive / "data/map";
  expectPdfAndPng(map / "at010.at.", 120, 90);
  EXPECT_FALSE(fs::exists(map / "at010.at.scree.svg"));
  // The smallest width against the largest height.
  auto run2 = run(drive, "1\nat010\n", {"--plot-size=50x1000"});
  ASSERT_EQ(run2.exitStatus, 0) << run2.err;
  const std::string svg = readFileBytes(map / "at010.at.scree.svg");
  EXPECT_TRUE(readXml(svg).wellFormed);
  // 50 mm is 141.7 points and 1000 mm is 2834.6, each rounded to a whole point.
  EXPECT_NE(svg.find("width=\"142pt\""), std::string::npos);  // 50 mm
  EXPECT_NE(svg.find("height=\"2835pt\""), std::string::npos);
}

// The titles begin with the data file's name and kind, or with the text of
// --plot-title (the same for every file of a batch); --plot-title none
// leaves the pictures without one.
TEST(ResultFiles, PictureTitlesAreTheFilesNameOrTheTextGivenOrNone) {
  if (!driver::picturesBuilt()) GTEST_SKIP() << "this build draws no pictures";
  auto drive = driveWith("titles", "at010.txt");
  const fs::path map = drive / "data/map";
  const fs::path other = map / "other.txt";
  fs::copy_file(map / "at010.txt", other);
  // Gives the joined text of each picture in the order of SvgKinds: 0 is the scree, 1 the shares,
  // 2 the loadings. It reads the files anew at each call, so it has to be called after the run
  // whose titles are wanted.
  const auto titles = [&](const std::string& base) {
    std::vector<std::string> all;
    for (const char* kind : SvgKinds) all.push_back(allText(readXml(readFileBytes(map / (base + kind)))));
    return all;
  };
  ASSERT_EQ(run(drive, "1\nat010\n", {"--plot"}).exitStatus, 0);
  std::vector<std::string> texts = titles("at010.at.");
  EXPECT_NE(texts[0].find("at010.txt (AT): eigenvalues and cumulative ratio"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("at010.txt (AT): shares of components 1 to 3"), std::string::npos) << texts[1];
  EXPECT_NE(texts[2].find("at010.txt (AT): loadings of components 1 to 3"), std::string::npos) << texts[2];

  // A batch, the option alone asking for the pictures.
  auto titled = runProgram({VORLAN4_EXE, "-q", "--plot-title", "Patient 12 \u00E9t\u00E9 #2", (map / "at010.txt").string(),
                            other.string()},
                           "", {});
  ASSERT_EQ(titled.exitStatus, 0) << titled.err;
  for (const char* base : {"at010.at.", "other.at."}) {
    texts = titles(base);
    EXPECT_NE(texts[0].find("Patient 12 \u00E9t\u00E9 #2: eigenvalues and cumulative ratio"), std::string::npos)
        << texts[0];
    EXPECT_NE(texts[2].find("Patient 12 \u00E9t\u00E9 #2: loadings of components 1 to 3"), std::string::npos);
    // The given text replaces the file's name instead of being added to it.
    for (const std::string& text : texts) EXPECT_EQ(text.find(".txt"), std::string::npos) << text;
  }

  ASSERT_EQ(run(drive, "1\nat010\n", {"--plot-title=none"}).exitStatus, 0);
  texts = titles("at010.at.");
  for (const char* words : {"eigenvalues and", "shares of", "loadings of", "at010"})
    for (const std::string& text : texts) EXPECT_EQ(text.find(words), std::string::npos) << text;
  // The rest of the picture is there.
  EXPECT_NE(texts[0].find("cumulative ratio"), std::string::npos);
}

TEST(ResultFiles, PictureFormatsAndSizesAreRefusedBeforeTheRun) {
  // Besides malformed values, the list holds sizes just beyond the limits: 49.9x45 and 50x44.9
  // fall short of the smallest size, 50x45, and 85x1001 exceeds the height of 1000 that another
  // test draws.
  const std::vector<std::vector<std::string>> lines = {
      {"--plot-format", "jpeg"},   {"--plot-format", "svg,"},     {"--plot-format", "SVG"},
      {"--plot-format="},          {"--plot-size", "19.9x50"},    {"--plot-size", "85x1001"},
      {"--plot-size", "85"},       {"--plot-size", "85x75mm"},    {"--plot-size", "nanx50"},
      {"--plot-size", "85x-75"},   {"--plot", "--plot-size"},     {"--plot-size", "49.9x45"},
      {"--plot-size", "50x44.9"},  {"--plot-title="}};
  // One drive serves all the runs, since each must leave it with the map file alone.
  auto drive = driveWith("refused-formats", "at010.txt");
  for (const auto& options : lines) {
    // Each line is tried as an interactive run and, with a file named at the end, as a batch. A
    // refusal means status 2, nothing on the console and no score file, so it comes before any
    // work is done.
    for (bool batch : {false, true}) {
      std::vector<std::string> args = options;
      if (batch) args.push_back((drive / "data/map/at010.txt").string());
      auto refused = run(drive, "1\nat010\n", args);
      EXPECT_EQ(refused.exitStatus, 2) << options.back();
      EXPECT_EQ(refused.out, "");
      EXPECT_NE(refused.err.find("--plot"), std::string::npos) << refused.err;
      EXPECT_EQ(filesIn(drive / "data/map"), std::set<std::string>{"at010.txt"});
    }
  }
  // A size below the smallest whose text fits names the smallest.
  for (const char* size : {"40x30", "20x20", "49x80", "85x44"}) {
    // 49x80 fails by its width alone and 85x44 by its height alone, so both limits are tested
    // separately. The whole message is compared.
    auto small = run(drive, "1\nat010\n", {"--plot-size", size});
    EXPECT_EQ(small.exitStatus, 2) << size;
    EXPECT_EQ(small.err, std::string("vorlan4: '--plot-size ") + size +
                             "' is too small for the pictures' text: the smallest size is 50x45 (millimetres)\n"
                             "Try 'vorlan4 --help' for more information.\n")
        << small.err;
  }
}

// A format whose PLplot device is not installed is refused with the Debian
// package that brings it: here PLplot finds its SVG device alone.
TEST(ResultFiles, AFormatWithoutItsDeviceIsRefusedNamingThePackage) {
  if (!driver::picturesBuilt()) GTEST_SKIP() << "this build draws no pictures";
  // Debian's folder of this processor's libraries.
#if defined(__x86_64__)
  const char* folder = "/usr/lib/x86_64-linux-gnu";
#elif defined(__aarch64__)
  const char* folder = "/usr/lib/aarch64-linux-gnu";
#else
  const char* folder = "/usr/lib";
#endif
  fs::path drivers;
  std::error_code error;
  // With the error code a missing folder gives an empty iteration instead of an exception, and the
  // test is then skipped because drivers stays empty.
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().filename().string().rfind("plplot", 0) == 0 && fs::exists(entry.path() / "drivers/svg.so"))
      drivers = entry.path() / "drivers";
  if (drivers.empty()) GTEST_SKIP() << "PLplot's drivers are not where this test looks";
  const fs::path only = testing_support::scratchDirectory("svg-driver-alone");
  // PLplot needs the library and the small file describing it; copying just this pair makes SVG
  // the only device it can find.
  for (const char* file : {"svg.so", "svg.driver_info"}) fs::copy_file(drivers / file, only / file);
  auto drive = driveWith("no-device", "at010.txt");
  std::vector<std::string> args = {VORLAN4_EXE, "--drive", "d=" + drive.string()};
  // PLPLOT_DRV_DIR tells PLplot where to look for its drivers. The helper run has a fixed
  // environment, so this test calls runProgram itself.
  const std::vector<std::pair<std::string, std::string>> environment = {{"PLPLOT_DRV_DIR", only.string()}};
  // In "svg,png" the first format could be drawn, yet the whole run is refused and no SVG is
  // written either.
  for (const char* format : {"pdf", "svg,png"}) {
    std::vector<std::string> line = args;
    line.insert(line.end(), {"--plot-format", format});
    auto refused = runProgram(line, "1\nat010\n", environment);
    EXPECT_EQ(refused.exitStatus, 2) << format;
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("apt-get install plplot-driver-cairo"), std::string::npos) << refused.err;
    // The last three characters are the format that lacks its device, so the message must name
    // pdfcairo for "pdf" and pngcairo for "svg,png".
    EXPECT_NE(refused.err.find(std::string(format).substr(std::string(format).size() - 3) + "cairo"), std::string::npos)
        << refused.err;
    EXPECT_EQ(filesIn(drive / "data/map"), std::set<std::string>{"at010.txt"});
  }
  // args was only copied in the loop and still has no plot option. The default format needs just
  // the SVG device, so this run succeeds in the same reduced environment.
  args.push_back("--plot");
  auto svg = runProgram(args, "1\nat010\n", environment);
  EXPECT_EQ(svg.exitStatus, 0) << svg.err;
  EXPECT_TRUE(fs::exists(drive / "data/map/at010.at.scree.svg"));
}

TEST(ResultFiles, PlotIsRefusedBeforeTheRunWhereThisBuildCannotDraw) {
  auto drive = driveWith("refused", "at010.txt");
  // The same command is run in either build, and picturesBuilt decides which outcome is right.
  auto plot = run(drive, "1\nat010\n", {"--plot"});
  if (driver::picturesBuilt()) {
    EXPECT_EQ(plot.exitStatus, 0) << plot.err;
    EXPECT_TRUE(fs::exists(drive / "data/map/at010.at.scree.svg"));
    EXPECT_FALSE(fs::exists(drive / "data/map/at010.at.eigen.csv"));
    // The program without its drawing library beside it.
    const fs::path alone = testing_support::scratchDirectory("alone") / "vorlan4";
    // Copies the executable alone into an empty folder, so the drawing library is not beside it.
    // --plot must then be refused before the run.
    fs::copy_file(VORLAN4_EXE, alone);
    auto missing = runProgram({alone.string(), "--drive", "d=" + drive.string(), "--plot"}, "1\nat010\n", {});
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("option '--plot' cannot load the drawing library"), std::string::npos)
        << missing.err;
    // Without pictures the drawing library is not needed, so --export has to work even where it is
    // missing.
    auto exported = runProgram({alone.string(), "--drive", "d=" + drive.string(), "--export"}, "1\nat010\n", {});
    EXPECT_EQ(exported.exitStatus, 0) << exported.err;
  } else {
    EXPECT_EQ(plot.exitStatus, 2);
    EXPECT_EQ(plot.out, "");
    // A build that cannot draw names the package needed to build one that can, and the run leaves
    // the folder untouched.
    EXPECT_NE(plot.err.find("libplplot-dev"), std::string::npos) << plot.err;
    EXPECT_EQ(filesIn(drive / "data/map"), std::set<std::string>{"at010.txt"});
  }
}

}  // namespace
