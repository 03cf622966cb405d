/*
 * Turns the tables of one finished analysis into CSV texts, built whole in memory; nothing here
 * touches a file. The rows of every table go through the same two writers, one for integers and
 * one for reals, so a value is spelled alike wherever it stands. Numbering starts at 1 in the text
 * and at 0 in the arrays, hence the "- 1" in the indexes. The array at the end pairs each text
 * with its file name's ending.
 */
#include "results/results_csv.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace driver {
namespace {

void appendInteger(std::string& text, int value) {
  // The longest int, -2147483648, takes 11 characters, so the conversion cannot run out of room
  // and `error` needs no test.
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, end);
}

void appendHeader(std::string& text, const char* first, const char* second, const char* each) {
  text += first;
  text += ',';
  text += second;
  for (int k = 1; k <= LeadCount; ++k) {
    text += ',';
    text += each;
    appendInteger(text, k);
  }
  text += '\n';
}

}  // namespace

void appendCsvReal(std::string& text, float value) {
  // Handled first because to_chars would spell these "nan" and "inf"; the sign of a NaN is
  // dropped.
  if (std::isnan(value)) {
    text += "NaN";
  } else if (std::isinf(value)) {
    text += value < 0 ? "-Inf" : "Inf";
  } else {
    char digits[32];
    // Without a format or precision, to_chars gives the shortest text that reads back exactly,
    // whatever the locale: 0.1f is "0.1", and -3.4028235e+38 takes 14 of the 32 characters.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, end);
    // A whole number without an exponent would read back as an integer: the
    // point and one zero make it a real for every CSV reader.
    if (std::string_view(digits, static_cast<std::size_t>(end - digits)).find_first_of(".e") ==
        std::string_view::npos)
      text += ".0";
  }
}

std::string eigenCsv(const ResultTables& results) {
  std::string text = "component,eigenvalue,ratio,cumulative\n";
  for (int k = 1; k <= LeadCount; ++k) {
    appendInteger(text, k);
    for (float value : {results.Eigenvalues[k - 1], results.ContributionRatios[k - 1],
                        results.CumulativeRatios[k - 1]}) {
      text += ',';
      appendCsvReal(text, value);
    }
    text += '\n';
  }
  return text;
}

std::string loadingsCsv(const ResultTables& results) {
  std::string text;
  appendHeader(text, "lead", "channel", "c");
  for (int j = 1; j <= LeadCount; ++j) {
    appendInteger(text, j);
    text += ',';
    appendInteger(text, leadChannel(j));
    for (int k = 1; k <= LeadCount; ++k) {
      text += ',';
      // Each eigenvector lies in one piece of LeadCount elements, so a row steps across vectors:
      // lead 2 of c3 is at 2 * 60 + 1 = 121.
      appendCsvReal(text, results.Loadings[(k - 1) * LeadCount + (j - 1)]);
    }
    text += '\n';
  }
  return text;
}

std::string scoresCsv(const ResultTables& results) {
  std::string text;
  // Only a guess at the size, to spare regrowth: 500 records reserve 421024 bytes. A longer text
  // still grows as needed.
  text.reserve(static_cast<std::size_t>(results.RecordCount) * LeadCount * 14 + 1024);
  appendHeader(text, "record", "label", "score");
  for (int r = 1; r <= results.RecordCount; ++r) {
    appendInteger(text, r);
    text += ',';
    appendInteger(text, results.Labels[r - 1]);
    // Scores lie record by record, so one record's row is contiguous, unlike the shares below.
    const float* scores = &results.ComponentScores[(r - 1) * LeadCount];
    for (int k = 0; k < LeadCount; ++k) {
      text += ',';
      appendCsvReal(text, scores[k]);
    }
    text += '\n';
  }
  return text;
}

std::string sharesCsv(const ResultTables& results) {
  std::string text = "record,label,share1,share2,share3\n";
  for (int r = 1; r <= results.RecordCount; ++r) {
    appendInteger(text, r);
    text += ',';
    appendInteger(text, results.Labels[r - 1]);
    for (int k = 0; k < ScoredComponents; ++k) {
      text += ',';
      // Shares lie component by component, MaxRecords apart however few records there are: with
      // 500, share 2 of record 3 is at 502.
      appendCsvReal(text, results.Shares[k * MaxRecords + (r - 1)]);
    }
    text += '\n';
  }
  return text;
}

std::string leadsCsv(const ResultTables& results) {
  std::string text = "lead,channel,mean,sd\n";
  for (int j = 1; j <= LeadCount; ++j) {
    appendInteger(text, j);
    text += ',';
    appendInteger(text, leadChannel(j));
    text += ',';
    appendCsvReal(text, results.CentringMeans[j - 1]);
    text += ',';
    appendCsvReal(text, results.LeadDeviations[j - 1]);
    text += '\n';
  }
  return text;
}

const CsvFile CsvFiles[5] = {{"eigen.csv", eigenCsv},
                             {"loadings.csv", loadingsCsv},
                             {"scores.csv", scoresCsv},
                             {"leads.csv", leadsCsv},
                             {"shares.csv", sharesCsv}};

}  // namespace driver
