// The result files of --export and --plot, made by the program as a user
// runs it: their names beside the score file, their content against the
// run's tables and the score file, the pictures as XML with one marker per
// value, and the runs that must leave them alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/in_process_run.h"
#include "driver/process_runner.h"
#include "driver/result_files.h"
#include "driver/steps.h"
#include "driver/tables.h"

namespace fs = std::filesystem;
using testing_support::readFileBytes;
using testing_support::runProgram;
using testing_support::writeFileBytes;

namespace {

constexpr int Leads = driver::LeadCount;

// ---- A small XML reader: well-formedness, and the text of every <text> ----

struct Xml {
  bool wellFormed = false;
  std::string problem;
  std::string root;
  std::vector<std::string> texts;  // the character data of each <text> element, decoded
};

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
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      char* stop = nullptr;
      const std::string digits = name.substr(hex ? 2 : 1);
      const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
      if (digits.empty() || *stop != '\0' || !appendUtf8(out, code)) return false;
    } else if (auto found = named.find(name); found != named.end()) {
      out += found->second;
    } else {
      return false;
    }
    i = end;
  }
  return true;
}

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '-' || c == '_' || c == '.';
}

Xml readXml(const std::string& doc) {
  Xml xml;
  auto fail = [&](const std::string& why, std::size_t at) {
    xml.problem = why + " at byte " + std::to_string(at);
    return xml;
  };
  std::vector<std::string> open;
  std::vector<std::string> textOf;  // character data gathered for each open element
  std::size_t i = 0;
  bool rootSeen = false;
  while (i < doc.size()) {
    if (doc[i] != '<') {
      const std::size_t end = std::min(doc.find('<', i), doc.size());
      const std::string_view raw(doc.data() + i, end - i);
      if (open.empty()) {
        if (raw.find_first_not_of(" \t\r\n") != std::string_view::npos)
          return fail("text outside the root element", i);
      } else {
        std::string decoded;
        if (!decode(raw, decoded)) return fail("bad character data", i);
        for (std::string& gathered : textOf) gathered += decoded;
      }
      i = end;
      continue;
    }
    if (doc.compare(i, 4, "<!--") == 0) {
      const std::size_t end = doc.find("-->", i + 4);
      if (end == std::string::npos) return fail("unclosed comment", i);
      i = end + 3;
    } else if (doc.compare(i, 2, "<?") == 0) {
      const std::size_t end = doc.find("?>", i + 2);
      if (end == std::string::npos || rootSeen) return fail("bad processing instruction", i);
      i = end + 2;
    } else if (doc.compare(i, 9, "<!DOCTYPE") == 0) {
      if (rootSeen) return fail("late DOCTYPE", i);
      char quote = 0;
      std::size_t j = i + 9;
      for (; j < doc.size() && (quote || doc[j] != '>'); ++j)
        if (doc[j] == '"' || doc[j] == '\'') quote = quote == doc[j] ? 0 : quote ? quote : doc[j];
      if (j == doc.size()) return fail("unclosed DOCTYPE", i);
      i = j + 1;
    } else if (doc.compare(i, 2, "</") == 0) {
      std::size_t j = i + 2;
      while (j < doc.size() && isNameChar(doc[j])) ++j;
      const std::string name = doc.substr(i + 2, j - i - 2);
      while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
      if (j == doc.size() || doc[j] != '>' || open.empty() || open.back() != name)
        return fail("mismatched end tag </" + name + ">", i);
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
        if (rootSeen) return fail("second root element", i);
        rootSeen = true;
        xml.root = name;
      }
      std::set<std::string> attributes;
      for (;;) {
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
        if (!attributes.insert(attribute).second) return fail("repeated attribute " + attribute, j);
        const std::size_t close = doc.find(doc[k + 1], k + 2);
        std::string value;
        if (close == std::string::npos || !decode(std::string_view(doc).substr(k + 2, close - k - 2), value))
          return fail("bad attribute value", j);
        j = close + 1;
      }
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
  if (!rootSeen) return fail("no root element", doc.size());
  if (!open.empty()) return fail("unclosed <" + open.back() + ">", doc.size());
  xml.wellFormed = true;
  return xml;
}

int markers(const Xml& xml, const char* glyph) {
  int count = 0;
  for (const std::string& text : xml.texts) count += text == glyph;
  return count;
}
const char* const Markers[] = {"\u25CF", "\u25A0", "\u25B2"};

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

float real(const std::string& field) { return std::strtof(field.c_str(), nullptr); }

const char* const CsvKinds[] = {"eigen.csv", "loadings.csv", "scores.csv", "leads.csv", "shares.csv"};
const char* const SvgKinds[] = {"scree.svg", "shares.svg", "loadings.svg"};

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// A drive with the map file `name` (from the examples, or given bytes).
fs::path driveWith(const std::string& test, const std::string& file, const std::string& bytes = {}) {
  auto drive = testing_support::makeDrive(test);
  if (bytes.empty())
    fs::copy_file(fs::path(VORLAN4_SOURCE_DIR) / "examples/drive-d/data/map" / file, drive / "data/map" / file);
  else
    writeFileBytes(drive / "data/map" / file, bytes);
  return drive;
}

testing_support::ProcessResult run(const fs::path& drive, const std::string& replies,
                                   std::vector<std::string> options) {
  std::vector<std::string> args = {VORLAN4_EXE, "--drive", "d=" + drive.string()};
  args.insert(args.end(), options.begin(), options.end());
  return runProgram(args, replies, {{"VORLAN4_CONSOLE_ENCODING", "utf-8"}});
}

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
  const driver::RunTables& t = driver::tables;
  const int n = t.RecordCount;

  const Csv eigen = readCsv(readFileBytes(map / (std::string(s.base) + "eigen.csv")));
  ASSERT_EQ(eigen.rows.size(), std::size_t{Leads});
  const Csv loadings = readCsv(readFileBytes(map / (std::string(s.base) + "loadings.csv")));
  ASSERT_EQ(loadings.rows.size(), std::size_t{Leads});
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
    for (int k = 1; k <= Leads; ++k) sum = static_cast<float>(std::fabs(static_cast<double>(real(row[k + 1]))) + sum);
    float share[3];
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
    for (int k = 0; k < 3; ++k) ASSERT_EQ(real(row[k + 2]), t.ScoreRatioTable[k * driver::MaxRecords + (r - 1)]);
    again += driver::scoreRecord(std::stoi(row[0]), std::stoi(row[1]), real(row[2]), real(row[3]), real(row[4])) + "\r\n";
  }
  EXPECT_EQ(again, scoreFile);

  const Csv leads = readCsv(readFileBytes(map / (std::string(s.base) + "leads.csv")));
  ASSERT_EQ(leads.rows.size(), std::size_t{Leads});
  EXPECT_EQ(leads.rows[59][1], "64");
  for (int j = 1; j <= Leads; ++j) {
    EXPECT_EQ(real(leads.rows[j - 1][2]), t.CentringMeans[j - 1]);
    EXPECT_EQ(real(leads.rows[j - 1][3]), t.LeadDeviations[j - 1]);
  }

  if (!pictures) return;
  // One marker per value that the picture can show.
  int positive = 0;
  for (float e : t.Eigenvalues) positive += std::isfinite(e) && e > 0;
  const std::map<std::string, std::vector<int>> shown = {
      {"scree.svg", {positive, Leads}}, {"shares.svg", {n, n, n}}, {"loadings.svg", {Leads, Leads, Leads}}};
  for (const char* kind : SvgKinds) {
    SCOPED_TRACE(kind);
    const Xml xml = readXml(readFileBytes(map / (std::string(s.base) + kind)));
    ASSERT_TRUE(xml.wellFormed) << xml.problem;
    EXPECT_EQ(xml.root, "svg");
    const std::vector<int>& counts = shown.at(kind);
    for (std::size_t series = 0; series < 3; ++series)
      EXPECT_EQ(markers(xml, Markers[series]), series < counts.size() ? counts[series] : 0) << series;
    // The title names the file and the kind; PLplot writes it glyph by glyph.
    std::string all;
    for (const std::string& text : xml.texts) all += text;
    EXPECT_NE(all.find(s.title), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ResultFilesOfASample,
    testing::Values(Sample{"sample.txt", "1\nsample\n", "sample.at.", "sample.pct", "sample.txt (AT)"},
                    Sample{"stt250.stt", "2\nstt250\n", "stt250.stt.", "stt250.pcs", "stt250.stt (STT)"}),
    [](const testing::TestParamInfo<Sample>& param) { return std::string(param.param.score).substr(0, 6); });

TEST(ResultFiles, OneRecordGivesNaNRatiosAndSharesAndPicturesWithGaps) {
  auto drive = driveWith("one", "one.txt", mapFile(1, [](int, int c) { return 7 * c; }));
  std::vector<std::string> options = {"--export"};
  if (driver::picturesBuilt()) options.push_back("--plot");
  auto one = run(drive, "1\none\n", options);
  ASSERT_EQ(one.exitStatus, 0) << one.err;
  const fs::path map = drive / "data/map";
  const Csv eigen = readCsv(readFileBytes(map / "one.at.eigen.csv"));
  ASSERT_EQ(eigen.rows.size(), std::size_t{Leads});
  for (const auto& row : eigen.rows) EXPECT_EQ(row[1] + "," + row[2] + "," + row[3], "0.0,NaN,NaN");
  const Csv scores = readCsv(readFileBytes(map / "one.at.scores.csv"));
  ASSERT_EQ(scores.rows.size(), 1u);
  EXPECT_EQ(scores.rows[0][0] + "," + scores.rows[0][1], "1,101");
  for (int k = 1; k <= Leads; ++k) EXPECT_EQ(real(scores.rows[0][k + 1]), 0.0f);
  EXPECT_EQ(readFileBytes(map / "one.at.shares.csv"), "record,label,share1,share2,share3\n1,101,NaN,NaN,NaN\n");
  if (!driver::picturesBuilt()) return;
  // Nothing to mark on the log scale, nor for the NaN ratios and shares.
  const std::map<std::string, std::vector<int>> shown = {
      {"one.at.scree.svg", {0, 0, 0}}, {"one.at.shares.svg", {0, 0, 0}}, {"one.at.loadings.svg", {Leads, Leads, Leads}}};
  for (const auto& [file, counts] : shown) {
    const Xml xml = readXml(readFileBytes(map / file));
    ASSERT_TRUE(xml.wellFormed) << file << ": " << xml.problem;
    for (int series = 0; series < 3; ++series) EXPECT_EQ(markers(xml, Markers[series]), counts[series]) << file;
  }
}

TEST(ResultFiles, AFailedRunWritesNoneAndLeavesOlderOnesAlone) {
  // The file ends after two of its five records.
  std::string shortFile = mapFile(2, [](int r, int c) { return r * c; });
  shortFile[0] = '5';
  auto drive = driveWith("failed", "m.txt", shortFile);
  const fs::path map = drive / "data/map";
  writeFileBytes(map / "m.at.eigen.csv", "older\n");
  writeFileBytes(map / "m.at.scree.svg", "older\n");
  std::vector<std::string> options = {"--export"};
  if (driver::picturesBuilt()) options.push_back("--plot");
  auto failed = run(drive, "1\nm\n", options);
  EXPECT_EQ(failed.exitStatus, 24);
  EXPECT_EQ(filesIn(map), (std::set<std::string>{"m.txt", "m.at.eigen.csv", "m.at.scree.svg"}));
  EXPECT_EQ(readFileBytes(map / "m.at.eigen.csv"), "older\n");
  EXPECT_EQ(readFileBytes(map / "m.at.scree.svg"), "older\n");
}

TEST(ResultFiles, AResultFileThatCannotBeWrittenIsAWriteFailureNamingIt) {
  auto drive = driveWith("unwritable", "at010.txt");
  const fs::path map = drive / "data/map";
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

  const fs::path folder = testing_support::scratchDirectory("batch-results");
  const fs::path samples = fs::path(VORLAN4_SOURCE_DIR) / "examples/drive-d/data/map";
  for (const char* file : {"sample.txt", "stt250.stt", "at010.txt"}) fs::copy_file(samples / file, folder / file);
  std::string shortFile = mapFile(2, [](int r, int c) { return r * c; });
  shortFile[0] = '5';
  writeFileBytes(folder / "short.txt", shortFile);
  writeFileBytes(folder / "short.at.eigen.csv", "older\n");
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
  for (const std::string& kind : kinds) {
    EXPECT_EQ(readFileBytes(folder / ("sample.at." + kind)), readFileBytes(atDrive / "data/map" / ("sample.at." + kind)))
        << kind;
    EXPECT_EQ(readFileBytes(folder / ("stt250.stt." + kind)),
              readFileBytes(sttDrive / "data/map" / ("stt250.stt." + kind)))
        << kind;
    if (kind != "eigen.csv") {
      EXPECT_FALSE(fs::exists(folder / ("short.at." + kind))) << kind;
    }
  }
  EXPECT_EQ(readFileBytes(folder / "short.at.eigen.csv"), "older\n");
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_NE(entry.path().filename().string().rfind(".vorlan4-", 0), 0u) << entry.path();
}

TEST(ResultFiles, PlotIsRefusedBeforeTheRunWhereThisBuildCannotDraw) {
  auto drive = driveWith("refused", "at010.txt");
  auto plot = run(drive, "1\nat010\n", {"--plot"});
  if (driver::picturesBuilt()) {
    EXPECT_EQ(plot.exitStatus, 0) << plot.err;
    EXPECT_TRUE(fs::exists(drive / "data/map/at010.at.scree.svg"));
    EXPECT_FALSE(fs::exists(drive / "data/map/at010.at.eigen.csv"));
    // The program without its drawing library beside it.
    const fs::path alone = testing_support::scratchDirectory("alone") / "vorlan4";
    fs::copy_file(VORLAN4_EXE, alone);
    auto missing = runProgram({alone.string(), "--drive", "d=" + drive.string(), "--plot"}, "1\nat010\n", {});
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("option '--plot' cannot load the drawing library"), std::string::npos)
        << missing.err;
    auto exported = runProgram({alone.string(), "--drive", "d=" + drive.string(), "--export"}, "1\nat010\n", {});
    EXPECT_EQ(exported.exitStatus, 0) << exported.err;
  } else {
    EXPECT_EQ(plot.exitStatus, 2);
    EXPECT_EQ(plot.out, "");
    EXPECT_NE(plot.err.find("libplplot-dev"), std::string::npos) << plot.err;
    EXPECT_EQ(filesIn(drive / "data/map"), std::set<std::string>{"at010.txt"});
  }
}

}  // namespace
